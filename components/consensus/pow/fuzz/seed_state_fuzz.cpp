// Arbitrary bytes through the seed-state decoder, then admissions and
// applications at fuzz-chosen heights: no crash, decoded states re-encode to
// the same bytes, and applied states keep at most three seeds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/codec.h"
#include "common/fuzz_check.h"
#include "consensus/pow/randomx_seeds.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  codec::Reader r(in);
  auto state = SeedState::decode(r);
  if (!state) return 0;
  FUZZ_CHECK(fuzz::same_bytes(in.first(r.position()), state->encode()));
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
    FUZZ_CHECK(a.has_value() == next.has_value());
    if (!next) continue;
    FUZZ_CHECK(next->seeds.size() <= s.seeds.size() + 1);
    FUZZ_CHECK(s.seeds.size() > seeds::kMaxSeeds || next->seeds.size() <= seeds::kMaxSeeds);
    s = std::move(*next);
  }
  return 0;
}
