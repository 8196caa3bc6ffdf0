// The steps the rest of the app core takes as the session's wallet comes and
// goes: every step the core registered with its session is watched, and the
// order they run in at create, restore, unlock, an unlock over an open
// wallet, and lock is compared with the order written out below, each with
// whether the wallet was in reach when it ran.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_core/session/tests/session_access.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/pin_env.h"

namespace solvenby {
namespace {

using app_core_testing::FullNodeCore;
using app_core_testing::PinEnv;
using app_core_testing::SessionAccess;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

struct Seen {
  std::string event;
  std::string step;
  bool wallet_open;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.event << " / " << s.step << (s.wallet_open ? " (open)" : " (locked)");
}

// The steps of one thing that happened, all with the same reach.
std::vector<Seen> at(const std::string& event, bool wallet_open,
                     std::initializer_list<const char*> steps) {
  std::vector<Seen> out;
  for (const char* s : steps) out.push_back({event, s, wallet_open});
  return out;
}

std::vector<Seen> join(std::initializer_list<std::vector<Seen>> parts) {
  std::vector<Seen> out;
  for (const std::vector<Seen>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr bool kInReach = true;
constexpr bool kOutOfReach = false;

// ---- The order of every step, as the session ran them by hand ----
// clang-format off

const std::initializer_list<const char*> kUnlocking = {
    "sends: payments left sending are submitted again",
};
const std::initializer_list<const char*> kOpening = {
    "chat: the wallet's chat opens",
    "settings: a new wallet drops the notices held back over a lock",
};
// The swap book goes first: an open swap of a coin keeps that coin
// available for the openings after it.
const std::initializer_list<const char*> kOpened = {
    "swaps: the swap book loads",
    "coins: Bitcoin opens",
    "coins: Litecoin opens",
    "coins: Monero opens",
    "coins: Solana opens",
    "coins: Ethereum opens",
};
const std::initializer_list<const char*> kUnlocked = {
    "settings: the notices held back over the lock come back",
    "sends: payments still to record are kept",
    "swaps: refused posting fees are told on their offers",
};
// Every prepared payment gives its place under the dollar limits back while
// the wallet is still in reach.
const std::initializer_list<const char*> kLocking = {
    "mining: the miner stops",
    "staking: the helper node on this computer stops",
    "chat: the chat's generation moves on",
    "coins: a prepared Bitcoin payment gives its hold back",
    "coins: a prepared Litecoin payment gives its hold back",
    "coins: a prepared Ethereum payment gives its hold back",
    "coins: a prepared Monero payment gives its hold back",
    "coins: a prepared Solana payment gives its hold back",
};
const std::initializer_list<const char*> kTakenOut = {
    "chat: the chat's file takes a new generation",
};
const std::initializer_list<const char*> kLocked = {
    "chat: the chat closes",
    "settings: the notices are emptied",
    "coins: the coin wallets close",
    "swaps: the swap book closes",
    "activity log: emptied",
    "sync: the sync session is forgotten",
};

// clang-format on

const std::vector<Seen> kCreate = join({
    at("opening new", kOutOfReach, kOpening),
    at("opened new", kInReach, kOpened),
});
const std::vector<Seen> kRestore = join({
    at("opening", kOutOfReach, kOpening),
    at("opened", kInReach, kOpened),
});
const std::vector<Seen> kUnlock = join({
    at("unlocking", kOutOfReach, kUnlocking),
    at("opening", kOutOfReach, kOpening),
    at("opened", kInReach, kOpened),
    at("unlocked", kInReach, kUnlocked),
});
// An unlock over an open wallet: the one open stays in reach until the new
// one replaces it.
const std::vector<Seen> kReplace = join({
    at("unlocking", kInReach, kUnlocking),
    at("opening", kInReach, kOpening),
    at("opened", kInReach, kOpened),
    at("unlocked", kInReach, kUnlocked),
});
const std::vector<Seen> kLock = join({
    at("locking", kInReach, kLocking),
    at("taken out", kOutOfReach, kTakenOut),
    at("locked", kOutOfReach, kLocked),
});
const std::vector<Seen> kLockAgain = join({
    at("locking", kOutOfReach, kLocking),
    at("taken out (none)", kOutOfReach, kTakenOut),
    at("locked", kOutOfReach, kLocked),
});

class LifecycleSteps : public ::testing::Test {
 protected:
  LifecycleSteps() {
    app::SessionSubscribers& s = SessionAccess::subscribers(core.session());
    watch(s.unlocking, [](const app::WalletUnlocking&) { return "unlocking"; });
    watch(s.opening,
          [](const app::WalletOpening& e) { return e.is_new ? "opening new" : "opening"; });
    watch(s.opened, [](const app::WalletOpened& e) { return e.created ? "opened new" : "opened"; });
    watch(s.unlocked, [](const app::WalletUnlocked&) { return "unlocked"; });
    watch(s.locking, [](const app::WalletLocking&) { return "locking"; });
    watch(s.taken_out, [](const app::WalletTakenOut& e) {
      return e.wallet != nullptr ? "taken out" : "taken out (none)";
    });
    watch(s.locked, [](const app::WalletLocked&) { return "locked"; });
  }

  // Each step of `steps`, recorded as it starts and then run as it was.
  template <class Event, class Label>
  void watch(app::SessionSteps<Event>& steps, Label label) {
    for (app::SessionStep<Event>& step : steps) {
      step.run = [this, label, name = step.name, run = std::move(step.run)](const Event& e) {
        seen.push_back({label(e), name, core.session().wallet_open()});
        run(e);
      };
    }
  }

  struct Row {
    const char* what;
    std::function<bool()> act;  // whether it succeeded
    bool succeeds;
    const std::vector<Seen>& steps;
  };

  void run_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      seen.clear();
      EXPECT_EQ(row.act(), row.succeeds);
      EXPECT_EQ(seen, row.steps);
    }
  }

  PinEnv env;  // before the core: the core reads it at its first lifecycle step
  FullNodeCore f;
  AppCore& core = *f.core;
  std::vector<Seen> seen;
};

const std::vector<Seen> kNothing;

TEST_F(LifecycleSteps, CreateLockUnlockAndAnUnlockOverAnOpenWalletRunTheirStepsInOrder) {
  app::WalletSession& s = core.session();
  run_rows({
      {"create", [&] { return s.create_wallet(kPassword).has_value(); }, true, kCreate},
      {"lock",
       [&] {
         s.lock_wallet();
         return true;
       },
       true, kLock},
      {"lock again",
       [&] {
         s.lock_wallet();
         return true;
       },
       true, kLockAgain},
      {"a wrong password", [&] { return s.unlock("not the password").has_value(); }, false,
       kNothing},
      {"unlock", [&] { return s.unlock(kPassword).has_value(); }, true, kUnlock},
      {"unlock over the open wallet", [&] { return s.unlock(kPassword).has_value(); }, true,
       kReplace},
      {"lock after the replace",
       [&] {
         s.lock_wallet();
         return true;
       },
       true, kLock},
  });
}

TEST_F(LifecycleSteps, RestoreRunsTheOpeningStepsOfAnOldWallet) {
  app::WalletSession& s = core.session();
  run_rows({
      {"words that are no phrase",
       [&] { return s.restore_wallet(kPassword, "abandon").has_value(); }, false, kNothing},
      {"restore", [&] { return s.restore_wallet(kPassword, kWords).has_value(); }, true, kRestore},
      {"lock",
       [&] {
         s.lock_wallet();
         return true;
       },
       true, kLock},
  });
}

}  // namespace
}  // namespace solvenby
