// The payment notices of the other coins: a Litecoin payment to the wallet,
// in a light-mode core whose coin wallet a scripted client serves, is told
// once, as the own coin's are ("Payment on its way" while unconfirmed, no
// second notice once it confirms), never again after the wallet is locked
// and opened, and not at all for one first listed with an old time or in a
// wallet's very first round.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/settings/preferences.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "btc/testing/fake_chain.h"

namespace solvenby {

void PrintTo(const NewNotice& n, std::ostream* os) {
  *os << "{" << notice_kind_name(n.kind) << ", \"" << n.title << "\", \"" << n.body << "\"}";
}

namespace app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PayChain;
using app_core_testing::PayScript;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class CoinNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SOLVENBY_LTC", "1", 1);
    auto script = std::make_shared<PayScript>();
    twins().set_client_maker(
        TwinCoin::litecoin, [script]() -> Result<std::unique_ptr<CoinChain>, std::string> {
          return std::unique_ptr<CoinChain>(std::make_unique<PayChain>(TwinCoin::litecoin, script));
        });
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  }
  void TearDown() override { ::unsetenv("SOLVENBY_LTC"); }

  TwinWallets& twins() { return lc.core->coins().twins(); }
  std::vector<NewNotice> round() {
    auto got = lc.core->settings().check_events();
    EXPECT_TRUE(got) << (got ? "" : got.error());
    std::vector<NewNotice> out;
    if (!got) return out;
    for (const Notice& n : *got) out.push_back({n.title, n.kind, n.body});
    return out;
  }
  void prefs(bool received, bool amounts) {
    Preferences p;
    p.notify_received = received;
    p.notify_amounts = amounts;
    ASSERT_TRUE(lc.core->settings().set_preferences(p));
  }
  // A payment of `value` to the coin wallet from a stranger, unconfirmed.
  btc::Transaction seen_unconfirmed(std::uint64_t value, std::uint8_t tag) {
    btc::Transaction tx;
    app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
      auto address = cw->wallet.reveal_address();
      auto recipient = cw->wallet.parse_recipient(*address);
      tx = btc::test::foreign_payment(recipient->script, value, tag);
      ASSERT_TRUE(cw->wallet.apply_and_persist(tx, lc.clock.unix_seconds()));
    });
    return tx;
  }
  void mined(const btc::Transaction& tx) {
    app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
      ASSERT_TRUE(cw->wallet.apply_update(btc::test::next_block(cw->wallet, {tx})));
    });
  }

  app_core_testing::PinEnv pins;
  LightCore lc;
};

TEST_F(CoinNotices, EachCoinPaymentIsToldOnceAcrossLocking) {
  prefs(true, true);
  // What a wallet's first round lists is recorded, not told.
  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 1'000'000, 1);
  EXPECT_TRUE(round().empty());

  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 2'000'000, 2);
  EXPECT_EQ(
      round(),
      (std::vector<NewNotice>{{"Money received", NoticeKind::received, "You received 0.02 LTC."}}));
  EXPECT_TRUE(round().empty());

  // Seen on its way, then in a block: one notice.
  const btc::Transaction coming = seen_unconfirmed(3'000'000, 3);
  EXPECT_EQ(round(), (std::vector<NewNotice>{{"Payment on its way", NoticeKind::received,
                                              "On its way to you: 0.03 LTC."}}));
  mined(coming);
  EXPECT_TRUE(round().empty());

  // A new session tells none of them again.
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  ASSERT_TRUE(twins().is_open(TwinCoin::litecoin));
  EXPECT_TRUE(round().empty());

  // Without amounts the body names none; switched off, nothing is told, and
  // the payment is not told later either.
  prefs(true, false);
  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 4'000'000, 4);
  EXPECT_EQ(round(),
            (std::vector<NewNotice>{{"Money received", NoticeKind::received,
                                     "You received a payment. Open Solvenby to see it."}}));
  prefs(false, true);
  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 5'000'000, 5);
  EXPECT_TRUE(round().empty());
  prefs(true, true);
  EXPECT_TRUE(round().empty());
}

TEST_F(CoinNotices, APaymentFirstListedWithAnOldTimeIsNotTold) {
  prefs(true, true);
  EXPECT_TRUE(round().empty());
  // A restore's scan lists payments of long ago: their blocks' times are
  // more than a day before now.
  lc.clock.advance(std::chrono::hours(48));
  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 1'000'000, 1);
  EXPECT_TRUE(round().empty());
  // One that arrives now is told.
  seen_unconfirmed(2'000'000, 2);
  EXPECT_EQ(round(), (std::vector<NewNotice>{{"Payment on its way", NoticeKind::received,
                                              "On its way to you: 0.02 LTC."}}));
}

TEST_F(CoinNotices, PaymentsFromBeforeThisCopysFirstRoundAreNotTold) {
  prefs(true, true);
  // The wallet restored three hours after a payment: its scan lists it
  // after the first round, still within a day.
  lc.clock.advance(std::chrono::hours(3));
  EXPECT_TRUE(round().empty());
  app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 1'000'000, 1);
  EXPECT_TRUE(round().empty());
  seen_unconfirmed(2'000'000, 2);
  EXPECT_EQ(round(), (std::vector<NewNotice>{{"Payment on its way", NoticeKind::received,
                                              "On its way to you: 0.02 LTC."}}));
}

// A restore within the hour of its payments: its scan lists them after the
// first round, with times too close to tell them from news. Found more than
// three at once, they are one notice that counts them, not one each; three
// are told each, and one that comes later is told as it is.
TEST_F(CoinNotices, ManyPaymentsFoundAtOnceAreOneNotice) {
  prefs(true, true);
  EXPECT_TRUE(round().empty());
  for (std::uint8_t tag = 1; tag <= 10; ++tag)
    app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 1'000'000, tag);
  EXPECT_EQ(round(), (std::vector<NewNotice>{{"Money received", NoticeKind::received,
                                              "10 LTC payments were found at once as this wallet read its history. "
                                              "Open Solvenby to see them."}}));
  const auto told = lc.core->settings().notices();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front().body_phrase,
            notice_said("receivedFound", {PhraseValue::of_count(10), PhraseValue::of_text("LTC")}));
  EXPECT_TRUE(round().empty());

  for (std::uint8_t tag = 11; tag <= 13; ++tag)
    app_core_testing::fund_coin_wallet(twins(), TwinCoin::litecoin, 2'000'000, tag);
  EXPECT_EQ(round(), std::vector<NewNotice>(3, {"Money received", NoticeKind::received, "You received 0.02 LTC."}));
}

}  // namespace
}  // namespace app
}  // namespace solvenby
