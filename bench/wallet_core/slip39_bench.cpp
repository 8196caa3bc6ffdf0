// The cost of rebuilding a family backup: parsing typed pieces beside the
// whole combination, whose key stretching (20,000 PBKDF2-HMAC-SHA256
// iterations at exponent 1) dominates. Measured in one run so they compare.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "wallet_core/keys/slip39.h"
#include "wallet_core/records/family.h"

namespace solvenby {
namespace {

std::vector<Secret> family_pieces() {
  auto phrase = recovery_phrase::parse(
      "legal winner thank year wave sausage worth useful legal winner thank yellow");
  if (!phrase) std::abort();
  auto pieces = family::split_seed(*phrase, 2, 3);
  if (!pieces) std::abort();
  return std::move(*pieces);
}

void BM_ParsePiece(benchmark::State& state) {
  const auto pieces = family_pieces();
  for (auto _ : state) {
    auto share = slip39::Share::from_words(pieces[0].text());
    benchmark::DoNotOptimize(share);
  }
}
BENCHMARK(BM_ParsePiece);

void BM_RecoverPhraseTwoOfThree(benchmark::State& state) {
  const auto pieces = family_pieces();
  const std::vector<std::string_view> typed = {pieces[0].text(), pieces[2].text()};
  for (auto _ : state) {
    auto phrase = family::recover_phrase(typed);
    if (!phrase) std::abort();
    benchmark::DoNotOptimize(phrase);
  }
}
BENCHMARK(BM_RecoverPhraseTwoOfThree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
