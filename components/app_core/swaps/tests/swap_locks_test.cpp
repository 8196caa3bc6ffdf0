/*
 * Checks that SwapLocks runs a body only with an open wallet, and hands it the right coin wallets
 * and swap book. The fixture builds a core with only Litecoin on; one test leaves the wallet
 * locked and expects a refusal at every entry point, the other creates a wallet and compares the
 * pointers each body receives with ones fetched beforehand. Entry points differ in how much they
 * take: everything at once, a coin, the book, or the wallet first and the rest in steps inside the
 * body.
 */
#include "app_core/swaps/swap_locks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/sends/sends_part.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"

namespace solvenby::app {
namespace {

constexpr const char* kPassword = "correct horse battery";

// Only Litecoin is on, so a body handed the two coin wallets the wrong way
// round sees the Litecoin wallet where the Bitcoin one belongs.
class SwapLocksTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the core already exists when the variables are
  // set. The tests rely on them being read later, when the wallet is created.
  SwapLocksTest() {
    ::unsetenv("SOLVENBY_BTC");
    ::setenv("SOLVENBY_LTC", "1", 1);
  }
  // The environment belongs to the whole process, so a variable left set would reach the tests
  // that run after this one.
  ~SwapLocksTest() override { ::unsetenv("SOLVENBY_LTC"); }

  // Has to come before a test creates its wallet, since that is what opens the Litecoin wallet and
  // asks for a chain.
  void SetUp() override {
    twins().set_client_maker(TwinCoin::litecoin, []() -> Result<std::unique_ptr<CoinChain>, std::string> {
      return std::unique_ptr<CoinChain>(std::make_unique<app_core_testing::QuietChain>(TwinCoin::litecoin));
    });
  }

  AppCore& core() { return *lc.core; }
  TwinWallets& twins() { return core().coins().twins(); }
  SwapLocks locks() { return SwapLocks(core().session(), twins(), core().swaps()); }
  // The pointer outlives the callback that gave it, so it serves only to compare addresses and is
  // never followed.
  const CoinWalletState* slot(TwinCoin coin) {
    return app_core_testing::with_coin_wallet(
        twins(), coin, [](CoinWalletState* cw) -> const CoinWalletState* { return cw; });
  }
  SwapBookSlot* book() {
    return app_core_testing::with_book(core().swaps(), [](SwapBookSlot* s) { return s; });
  }

  // Declared before the core, so it is built first and torn down last.
  app_core_testing::PinEnv pins;
  app_core_testing::LightCore lc;
};

TEST_F(SwapLocksTest, ALockedWalletRunsNoBodyAndGivesItsSentence) {
  // Shared by every body in this test and checked once at the end, so a single body that runs by
  // mistake fails it.
  bool ran = false;
  auto all =
      locks().all([&](Wallet&, SwapCoinAccess*, SwapCoinAccess*, SwapBookSlot*) { ran = true; });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), contract::Message(kWalletLockedSaid));
  // A body's own answer type comes back with the same sentence.
  auto opened = locks().open([&](Wallet&, SwapLocks::WalletHeld&) -> Result<int, std::string> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), contract::Message(kWalletLockedSaid));
  // And each prefix of the ladder.
  const auto coin = locks().open_coin(TwinCoin::litecoin, [&](Wallet&, SwapCoinAccess*) { ran = true; });
  const auto book = locks().open_book([&](Wallet&, SwapBookSlot*) { ran = true; });
  const auto both =
      locks().open_coin_book(TwinCoin::litecoin, [&](Wallet&, SwapCoinAccess*, SwapBookSlot*) { ran = true; });
  for (const auto* answer : {&coin, &book, &both}) {
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), contract::Message(kWalletLockedSaid));
  }
  EXPECT_FALSE(ran);
}

TEST_F(SwapLocksTest, EachBodySeesEachCoinsWalletInItsPlaceAndTheBook) {
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  ASSERT_FALSE(twins().is_open(TwinCoin::bitcoin));
  const CoinWalletState* const ltc_wallet = slot(TwinCoin::litecoin);
  SwapBookSlot* const loaded = book();
  ASSERT_NE(loaded, nullptr);

  int bodies = 0;
  // Bitcoin comes before Litecoin in the arguments. A coin whose wallet isn't open arrives as null
  // and doesn't stop the body, so bodies must check before use.
  auto all = locks().all([&](Wallet&, SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* b) {
    ++bodies;
    EXPECT_EQ(btc, nullptr);
    EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(ltc), ltc_wallet);
    EXPECT_EQ(b, loaded);
  });
  EXPECT_TRUE(all);
  // Takes the wallet first and the rest in two separate steps, showing that one hold of the wallet
  // can serve several steps in turn.
  auto staged = locks().open([&](Wallet&, SwapLocks::WalletHeld& held) {
    held.coins_and_book([&](SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* b) {
      ++bodies;
      EXPECT_EQ(btc, nullptr);
      EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(ltc), ltc_wallet);
      EXPECT_EQ(b, loaded);
    });
    held.book([&](SwapBookSlot* b) {
      ++bodies;
      EXPECT_EQ(b, loaded);
    });
  });
  EXPECT_TRUE(staged);
  // One body from all and two from open. Without the count, a body that was never called would
  // pass, as its checks would never run.
  EXPECT_EQ(bodies, 3);

  // The prefixes with one coin: the coin asked for, in its place.
  for (const TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    SCOPED_TRACE(coin == TwinCoin::bitcoin ? "bitcoin" : "litecoin");
    // Bitcoin is off, so null is the right answer for it; a mix-up of the coins would show the
    // Litecoin wallet here.
    const CoinWalletState* const wanted = coin == TwinCoin::litecoin ? ltc_wallet : nullptr;
    bodies = 0;
    EXPECT_TRUE(locks().open_coin(coin, [&](Wallet&, SwapCoinAccess* cw) {
      ++bodies;
      EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(cw), wanted);
    }));
    EXPECT_TRUE(locks().open_coin_book(coin, [&](Wallet&, SwapCoinAccess* cw, SwapBookSlot* b) {
      ++bodies;
      EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(cw), wanted);
      EXPECT_EQ(b, loaded);
    }));
    EXPECT_TRUE(locks().open([&](Wallet&, SwapLocks::WalletHeld& held) {
      held.coin(coin, [&](SwapCoinAccess* cw) {
        ++bodies;
        EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(cw), wanted);
      });
      held.coin_and_book(coin, [&](SwapCoinAccess* cw, SwapBookSlot* b) {
        ++bodies;
        EXPECT_EQ(app_core_testing::CoinWalletProbe::wallet_of(cw), wanted);
        EXPECT_EQ(b, loaded);
      });
    }));
    // Two prefixes and two steps inside open, counted afresh for each coin.
    EXPECT_EQ(bodies, 4);
  }
  // The book with the wallet's parts, no coin.
  const auto sends = locks().open_book<SendsPart>([&](Wallet&, SendsPart&, SwapBookSlot* b) {
    EXPECT_EQ(b, loaded);
    return 7;
  });
  ASSERT_TRUE(sends);
  EXPECT_EQ(*sends, 7);
}

}  // namespace
}  // namespace solvenby::app
