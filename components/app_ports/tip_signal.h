// TipSignalPort: a generation counter the chain source bumps each time it
// publishes a changed tip (a full node's tip record, the light client's
// active chain), with a wait for the next bump, so the app core's tick can
// sleep until the chain moved instead of polling for it.
//
// A caller reads generation() first, then what it needs of the chain, and
// later waits with that generation: any change after the read wakes it.
// The deadline is read on `clock`, so tests move a ManualClock instead of
// sleeping. Thread-safe; waiting holds none of the source's locks.
#pragma once

#include <cstdint>
#include <optional>

#include "common/clock.h"

namespace solvenby::ports {

class TipSignalPort {
 public:
  virtual ~TipSignalPort() = default;

  virtual std::uint64_t generation() = 0;
  // The new generation once it differs from `last_seen` (at once when it
  // already does); none when `deadline` on `clock` comes first.
  virtual std::optional<std::uint64_t> wait_for_change(std::uint64_t last_seen,
                                                       Clock::TimePoint deadline,
                                                       const Clock& clock) = 0;
};

}  // namespace solvenby::ports
