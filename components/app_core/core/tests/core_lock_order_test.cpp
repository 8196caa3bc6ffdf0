// The app core's own lock pairs under the lock-order recorder (the
// sanitizer build's): each pair taken in the core's order (core/app_core.h)
// is fine and kept once; the same two locks taken the other way round stop
// the program, naming where each of the two was taken. The locks are taken
// through the services' own operations, so the places named are theirs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/swap_book_probe.h"
#include "common/lock_order.h"

// The Clang lock check refuses the inverted orders below at compile time;
// they are what it cannot see across the services, so it looks away here.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";

// Takes one lock of the core, running `then` while it is held.
using Take = std::function<void(AppCore&, const std::function<void()>& then)>;

void lifecycle(AppCore& core, const std::function<void()>& then) {
  core.session().between_lifecycle_steps([&] { then(); });
}
void wallet(AppCore& core, const std::function<void()>& then) {
  (void)core.session().with_open([&](Wallet&) { then(); });
}
void chat(AppCore& core, const std::function<void()>& then) {
  (void)app_core_testing::ChatAccess::with_open(core.chat(), [&](app::chat::ChatState&) -> Result<void, std::string> {
    then();
    return {};
  });
}
void book(AppCore& core, const std::function<void()>& then) {
  app_core_testing::with_book(core.swaps(), [&](SwapBookSlot*) { then(); });
}
void bitcoin(AppCore& core, const std::function<void()>& then) {
  app_core_testing::with_coin_wallet(core.coins().twins(), app::TwinCoin::bitcoin,
                                     [&](app::CoinWalletState*) { then(); });
}
void litecoin(AppCore& core, const std::function<void()>& then) {
  app_core_testing::with_coin_wallet(core.coins().twins(), app::TwinCoin::litecoin,
                                     [&](app::CoinWalletState*) { then(); });
}

struct Pair {
  const char* name;
  Take first;
  Take second;
};

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = {
      {"the lifecycle lock, then the wallet lock", lifecycle, wallet},
      {"the lifecycle lock, then the chat lock", lifecycle, chat},
      {"the wallet lock, then the Bitcoin slot", wallet, bitcoin},
      {"the Bitcoin slot, then the Litecoin slot", bitcoin, litecoin},
      {"the Litecoin slot, then the swap book", litecoin, book},
      {"the wallet lock, then the swap book", wallet, book},
  };
  return all;
}

class CoreLockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lock_order::kOn) GTEST_SKIP() << "this build has no lock-order recorder";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// A core with its wallet (and so its chat) open.
void open(app_core_testing::LightCore& c) {
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  ASSERT_TRUE(c.core->chat().filled());
}

TEST_F(CoreLockOrder, EachPairInTheCoresOrderIsFineAgainAndAgain) {
  app_core_testing::LightCore c;
  ASSERT_NO_FATAL_FAILURE(open(c));
  for (const Pair& p : pairs()) {
    bool inner = false;
    for (int i = 0; i < 2; ++i) p.first(*c.core, [&] { p.second(*c.core, [&] { inner = true; }); });
    EXPECT_TRUE(inner) << p.name;
  }
}

TEST_F(CoreLockOrder, EachPairTakenTheOtherWayRoundStopsTheProgramNamingBothPlaces) {
  for (const Pair& p : pairs()) {
    auto run = [&p] {
      app_core_testing::LightCore c;
      if (!c.core->session().create_wallet(kPassword)) return;
      p.first(*c.core, [&] { p.second(*c.core, [] {}); });
      p.second(*c.core, [&] { p.first(*c.core, [] {}); });
    };
    EXPECT_DEATH(run(), "lock order inverted(.|\n)*this order:(.|\n)*app_core/[a-z_/]+\\.(h|cpp):[0-9]+"
                        "(.|\n)*the order kept earlier:(.|\n)*app_core/[a-z_/]+\\.(h|cpp):[0-9]+")
        << p.name;
  }
}

}  // namespace
}  // namespace solvenby
