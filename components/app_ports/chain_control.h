// ChainControlPort: starting and stopping the chain source as a whole.
//
// start() brings the source's network side up (a full node not yet started
// dials its anchors and starts discovery; the light client dials its
// nodes); on a source that already runs it does nothing. After stop() the
// source does not start again: start() fails with kStopped.
//
// stop() is idempotent and returns once the source's own threads have
// ended (joined), except a thread that calls it itself. All of them may
// be called from any thread at once.
//
// set_count_in_stats(on) switches whether this computer is counted in the
// network statistics: a running full node starts or stops its daily report
// at once (turning it off forgets the day's value); the light client keeps
// no report and takes the choice from the connection settings at its next
// start, so it does nothing here.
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
  virtual void set_count_in_stats(bool on) = 0;
};

}  // namespace solvenby::ports
