// SessionSubscribers: what the wallet session tells the rest of the app
// core as a wallet comes and goes, and the little it asks of it.
//
// The session names no other service. Whoever makes it (AppCore, once)
// hands it one SessionSubscribers: for each thing that happens, the named
// steps to run, in the order they run; the order of a list is the order
// of the steps, written once. Every step runs on the caller's thread under
// the session's lifecycle lock and with no other session lock held, so a
// step may reach the open wallet through with_open, but takes no lifecycle
// step itself. A step must not fail the lifecycle: what it cannot do it
// logs or leaves.
//
// A create or restore runs `opening`, installs the wallet, then `opened`.
// An unlock runs `unlocking`, `opening`, installs the wallet (its parts of
// one still open are closed first), then `opened` and `unlocked`. A lock
// runs `locking`, takes the wallet out of every service's reach, runs
// `taken_out`, closes the wallet's parts and the wallet, then `locked`;
// locking a locked wallet runs the same lists again.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/records/notices.h"
#include "common/clock.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby {
class Wallet;
}  // namespace solvenby

namespace solvenby::app {

// An unlock's wallet, before anyone else can reach it.
struct WalletUnlocking {
  Wallet& wallet;
};
// A created, restored or unlocked wallet, before it is installed; a wallet
// still open is still in reach.
struct WalletOpening {
  Wallet& wallet;
  bool is_new;  // made just now (create)
};
// The wallet is installed and in reach through with_open.
struct WalletOpened {
  // The instant a wallet made just now was made; empty for a restore or an
  // unlock.
  std::optional<Clock::TimePoint> created;
};
// An unlock's wallet is installed and every `opened` step has run.
struct WalletUnlocked {};
// A lock, with the wallet (if one is open) still in reach.
struct WalletLocking {};
// The wallet is out of every service's reach, its parts not closed yet;
// null when none was open.
struct WalletTakenOut {
  Wallet* wallet;
};
// The wallet is closed and its record dropped.
struct WalletLocked {};

template <class Event>
struct SessionStep {
  std::string name;  // what the step does, in a few words
  std::function<void(const Event&)> run;
};

template <class Event>
using SessionSteps = std::vector<SessionStep<Event>>;

struct SessionSubscribers {
  SessionSteps<WalletUnlocking> unlocking;
  SessionSteps<WalletOpening> opening;
  SessionSteps<WalletOpened> opened;
  SessionSteps<WalletUnlocked> unlocked;
  SessionSteps<WalletLocking> locking;
  SessionSteps<WalletTakenOut> taken_out;
  SessionSteps<WalletLocked> locked;

  // Records the notices the session's own checks found for the user.
  std::function<void(std::vector<NewNotice>)> record_notices;
  // Moves a damaged coin store aside with its companions (as "<name>.<label>-
  // <unix time>"): the moved path, or the system's words for why not.
  std::function<MessageOr<std::filesystem::path>(const std::filesystem::path&,
                                                 std::string_view label)>
      set_aside_store;
};

// Runs each step of `steps` in order.
template <class Event>
void run_steps(const SessionSteps<Event>& steps, const Event& event) {
  for (const SessionStep<Event>& step : steps) step.run(event);
}

}  // namespace solvenby::app
