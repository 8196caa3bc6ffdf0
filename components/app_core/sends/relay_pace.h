// RelayPace: when the own transactions on their way go to the chain
// source's peers again. A pool's older entries are not announced to a peer
// that connects later, so a payment handed to a source with no peers would
// stay there: it goes out at the first look that finds peers after one that
// found none (and at the very first look with peers), and again every
// kEvery while there are peers. Not locked: one caller at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "common/clock.h"

namespace solvenby {
class AppContext;
}

namespace solvenby::app {

class WalletSession;

class RelayPace {
 public:
  static constexpr std::chrono::minutes kEvery{10};

  // Whether to relay now, the source having `peers` peers at `now`.
  bool due(std::size_t peers, Clock::TimePoint now) {
    if (peers == 0) {
      had_peers_ = false;
      return false;
    }
    if (had_peers_ && last_ && now - *last_ < kEvery) return false;
    had_peers_ = true;
    last_ = now;
    return true;
  }

 private:
  bool had_peers_ = false;
  std::optional<Clock::TimePoint> last_;
};

// The sync loop's step for the own transactions on their way: handed to
// the chain source's peers again (ports::TxRelayPort on its chain door)
// when `pace` says so on the context's clock, from the source's peer count.
// They are read from the open wallet; nothing while it is locked, nor
// where the door offers no relay. Takes the wallet lock, never across the
// relay.
void relay_on_their_way(const AppContext& context, WalletSession& session, RelayPace& pace);

}  // namespace solvenby::app
