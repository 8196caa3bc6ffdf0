// MiningPort: where the miner takes its work when it mines for the app
// core's own chain source (the full node's WorkSource, or none in light
// mode, where only pool mining is possible), how much room the lane caps
// leave a capped engine, and the regression test network's development
// blocks.
//
// The source keeps the WorkSource; it lives as long as the port.
// Thread-safe, as WorkSource itself is; each operation takes the source's
// locks only while it runs.
#pragma once

#include <optional>
#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "work_api/work_source.h"

namespace solvenby::ports {

// Whether a block of each engine's lane built on the active tip stays
// under the lane cap.
struct LaneRoom {
  bool cpu = false;  // RandomX
  bool gpu = false;  // KawPoW
  bool operator==(const LaneRoom&) const = default;
};

class MiningPort {
 public:
  virtual ~MiningPort() = default;

  virtual WorkSource* work_source() = 0;
  // None where the proof-of-work state at the tip can't be built, and in
  // light mode.
  virtual std::optional<LaneRoom> lane_room() = 0;
  // One block paying `payout` built, its nonce ground (the regression test
  // target is easy) and handed to the chain: nothing, or the sentence of
  // the step that failed. The light client mines nothing and refuses.
  virtual Result<void, std::string> mine_dev_block(const Hash256& payout) = 0;
};

}  // namespace solvenby::ports
