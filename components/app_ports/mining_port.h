// MiningPort: where the miner takes its work when it mines for the app
// core's own chain source: the full node's WorkSource, or none in light
// mode (where only pool mining is possible).
//
// The source keeps the WorkSource; it lives as long as the port.
// Thread-safe, as WorkSource itself is.
#pragma once

#include "work_api/work_source.h"

namespace solvenby::ports {

class MiningPort {
 public:
  virtual ~MiningPort() = default;

  virtual WorkSource* work_source() = 0;
};

}  // namespace solvenby::ports
