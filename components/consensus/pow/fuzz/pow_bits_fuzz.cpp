// Arbitrary compact bits and lane histories: decoding never overflows,
// targets re-encode losslessly, and a retarget always gives bits whose target
// is nonzero and no easier than the limit (or the limit bits themselves,
// unchanged, when the history is too short to retarget).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fuzz_check.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/retarget.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t limit = 0;
  std::memcpy(&limit, data, 4);
  if (auto t = pow::bits_to_target(limit)) {
    FUZZ_CHECK(pow::bits_to_target(pow::target_to_bits(*t)) == t);
    FUZZ_CHECK(!pow::work_from_bits(limit).is_zero());
  } else {
    FUZZ_CHECK(pow::work_from_bits(limit).is_zero());
  }
  std::vector<LaneEntry> history;
  for (std::size_t at = 4; at + 12 <= size; at += 12) {
    LaneEntry e;
    std::memcpy(&e.time, data + at, 8);
    std::memcpy(&e.bits, data + at + 8, 4);
    history.push_back(e);
  }
  const std::uint32_t next = pow::lwma_next_bits(history, 60, 240, limit);
  const auto target = pow::bits_to_target(next);
  if (!target) {
    // Only the limit itself, handed back unchanged, may lack a target.
    FUZZ_CHECK(next == limit);
    return 0;
  }
  const auto limit_target = pow::bits_to_target(limit);
  FUZZ_CHECK(!limit_target || *target <= *limit_target);
  return 0;
}
