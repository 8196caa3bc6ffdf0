// ChainControlPort: starting and stopping the chain source as a whole.
//
// start() brings the source's network side up (a full node not yet started
// dials its anchors and starts discovery; the light client dials its
// nodes); on a source that already runs it does nothing. After stop() the
// source does not start again: start() fails with kStopped.
//
// stop() is idempotent and returns once the source's own threads have
// ended (joined), except a thread that calls it itself. All three may be
// called from any thread at once.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace solvenby::ports {

class ChainControlPort {
 public:
  static constexpr std::string_view kStopped = "the chain source has stopped";

  virtual ~ChainControlPort() = default;

  virtual Result<void, std::string> start() = 0;
  virtual void stop() = 0;
  virtual bool stopped() = 0;
};

}  // namespace solvenby::ports
