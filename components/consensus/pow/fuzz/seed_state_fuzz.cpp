// Arbitrary bytes through the seed-state decoder, then admissions and
// applications at fuzz-chosen heights: no crash, decoded states re-encode to
// the same bytes, and applied states keep at most three seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/codec.h"
#include "consensus/pow/randomx_seeds.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codec::Reader r(ByteView(data, size));
  auto state = SeedState::decode(r);
  if (!state) return 0;
  const std::size_t used = r.position();
  const Bytes again = state->encode();
  if (again.size() != used || std::memcmp(again.data(), data, used) != 0) std::abort();
  // The rest drives (seed byte, height) steps.
  SeedState s = *state;
  ByteView rest = r.rest();
  while (rest.size() >= 9) {
    Hash256 seed;
    seed.bytes.fill(rest[0]);
    std::uint64_t height = 0;
    std::memcpy(&height, rest.data() + 1, 8);
    rest = rest.subspan(9);
    const auto a = s.admit(seed, height);
    auto next = s.apply(seed, height);
    if (a.has_value() != next.has_value()) std::abort();
    if (!next) continue;
    if (next->seeds.size() > s.seeds.size() + 1) std::abort();
    if (s.seeds.size() <= seeds::kMaxSeeds && next->seeds.size() > seeds::kMaxSeeds) std::abort();
    s = std::move(*next);
  }
  return 0;
}
