// Reading a full safety state at the sizes the safety rules allow (4,096
// paid recipients, 1,024 signed transactions, 256 price marks), and beside it
// nlohmann-json parsing the same bytes into its tree, the bare-library figure.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "wallet_core/safety/safety_records.h"

namespace {

// Builds one large JSON safety state as text and times two readers on it: the wallet's own
// SafetyState reader and nlohmann-json. The hash helper supplies the 32-number arrays that the
// state builder places in its paid and signed lists. Each benchmark builds the text before its
// timed loop, so only the parsing is measured.
std::string hash_text(unsigned seed) {
  std::string s = "[";
  for (unsigned i = 0; i < 32; ++i) {
    if (i) s += ',';
    // The mask keeps each number within a byte: seed 1 starts 31, 38, 45, while seed 9 starts at
    // 279, which becomes 23.
    s += std::to_string((seed * 31 + i * 7) & 0xFF);
  }
  return s + "]";
}

// The lists are built separately and then joined, with a comma before each element except the
// first, as JSON allows no trailing comma.
std::string full_state() {
  std::string paid, signed_txs, marks;
  for (unsigned i = 0; i < 4096; ++i)
    paid += (i ? "," : "") + std::string("{\"to\":") + hash_text(i) +
            ",\"time\":" + std::to_string(1'700'000'000u + i) + "}";
  for (unsigned i = 0; i < 1024; ++i)
    signed_txs += (i ? "," : "") + std::string("{\"asset\":\"ETH\",\"txid\":") + hash_text(i) + "}";
  for (unsigned i = 0; i < 256; ++i) {
    marks += (i ? "," : "") + std::string("{\"asset\":\"A") + std::to_string(i) +
             "\",\"per_coin\":123456789,\"time\":1700000000,\"seen_wall\":1700000001,\"highs\":[";
    // Each price mark carries seven daily highs, for days 19000 to 19006.
    for (unsigned d = 0; d < 7; ++d)
      marks += (d ? "," : "") + std::string("{\"day\":") + std::to_string(19000 + d) +
               ",\"per_coin\":99}";
    marks += "],\"disputed\":false,\"first_seen\":1}";
  }
  // The paid list goes in twice, at the top level and again under usd, so the reader handles 4,096
  // entries in each place.
  return "{\"settings\":{\"daily_limit\":100000000000,\"large_send\":10000000000},"
         "\"spends\":[],\"paid\":[" +
         paid + "],\"scheduled\":[],\"next_id\":1,\"chain_time\":1700000000,\"usd\":{\"paid\":[" +
         paid + "],\"latest\":[" + marks + "],\"signed\":[" + signed_txs + "]}}";
}

void BM_SafetyStateRead(benchmark::State& state) {
  const std::string text = full_state();
  for (auto _ : state) {
    auto s = solvenby::safety::SafetyState::read_text(text);
    if (!s) state.SkipWithError(s.error().text().c_str());
    benchmark::DoNotOptimize(s);
  }
  // Counting bytes gives a throughput that can be compared directly with the other reader, as both
  // parse identical text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SafetyStateRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseSameBytes(benchmark::State& state) {
  const std::string text = full_state();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
