// The spending-safety settings through a full-node AppCore: limit texts
// checked before the wallet, tightening at once, loosening only with the
// password and a day later, no value as no limit (removing one loosens),
// the dollar limits and the price feed, and the dollars left today with no coin
// wallet to count, and the pause after a lost safety record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/text/text_helpers.h"
#include "contract/catalog.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {
namespace {

using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kDay = 86'400;

using Limit = std::optional<std::string_view>;

TEST(SafetyInputs, AreRefusedBeforeTheWalletIsTouched) {
  MinedCore m;
  AppCore& core = *m.core;
  struct Case {
    const char* what;
    Limit daily, large;
    std::string_view answer;
  };
  const Case coin[] = {
      {"a zero daily limit beside a good large-send", "0", "5", contract::english_of("refusals.limitAboveZero")},
      {"a comma", "1,5", std::nullopt, contract::english_of("refusals.limitAboveZero")},
      {"a bad large-send", std::nullopt, "x", contract::english_of("refusals.limitAboveZero")},
      {"good texts reach the wallet", " 5 ", "1.5", contract::english_of("refusals.walletLocked")},
      {"no change at all", std::nullopt, std::nullopt, contract::english_of("refusals.walletLocked")},
  };
  for (const Case& c : coin) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(core.sends().change_safety(c.daily, c.large, std::nullopt).error().english(), c.answer);
  }
  const Case usd[] = {
      {"a plus sign", "+5", std::nullopt, contract::english_of("refusals.wholeDollars")},
      {"cents", "5.50", std::nullopt, contract::english_of("refusals.wholeDollars")},
      {"zero", "0", std::nullopt, contract::english_of("refusals.wholeDollars")},
      {"past a billion", "1000000001", std::nullopt, contract::english_of("refusals.wholeDollars")},
      {"a bad large-send after a good daily", "10", "-1", contract::english_of("refusals.wholeDollars")},
      {"spaces around whole dollars", " 250 ", "1000000000", contract::english_of("refusals.walletLocked")},
  };
  for (const Case& c : usd) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(core.sends().change_usd_safety(c.daily, c.large, std::nullopt).error().english(), c.answer);
  }
  EXPECT_EQ(core.sends().safety_info().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.sends().set_price_feed(false, kPassword).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.sends().cancel_safety_change().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.sends().cancel_usd_safety_change().error().english(), contract::english_of("refusals.walletLocked"));
}

class SafetySettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords)); }
  // The safety state's time follows the chain's median time: a day passes
  // once the blocks a day later that move it have been synced.
  void pass_a_day() {
    m.clock.advance(std::chrono::seconds(kDay));
    m.mine_to_finder(11);
    m.sync_wallet();
  }
  app::SafetyInfo info() {
    auto i = core.sends().safety_info();
    EXPECT_TRUE(i) << (i ? "" : i.error());
    return i ? *i : app::SafetyInfo{};
  }

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(SafetySettings, TheFirstSnapshot) {
  const app::SafetyInfo i = info();
  EXPECT_EQ(i.daily_limit, "1000");
  EXPECT_EQ(i.large_send, "100");
  EXPECT_EQ(i.left_today, "1000");
  EXPECT_FALSE(i.pending);
  EXPECT_EQ(i.usd.daily_limit, "1000");
  EXPECT_EQ(i.usd.large_send, "200");
  // No coin wallet is open to count, and none is busy.
  EXPECT_EQ(i.usd.left_today, "1000");
  EXPECT_FALSE(i.usd.left_today_busy);
  EXPECT_TRUE(i.usd.price_feed);
  EXPECT_FALSE(i.usd.price_feed_off_at);
  EXPECT_FALSE(i.paused);
  EXPECT_FALSE(i.paused_until);
}

// Each priced coin with the rate the dollar limit counts it at: today's
// price, or the floor doubled in a coin's first days, with why.
TEST_F(SafetySettings, TheRatesTheDollarLimitCountsAt) {
  EXPECT_TRUE(info().usd.rates.empty());
  ASSERT_TRUE(core.session().with_open([&](Wallet& w) -> Result<void, std::string> {
    if (!wallet::note_price(w, "XMR", 16'000'000)) return fail(std::string("price"));
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    // ETH has been priced for long, above its floor.
    safety::PriceMark eth;
    eth.asset = "ETH";
    eth.per_coin = 2'000'000'000;
    eth.time = s->record_time(m.clock.unix_seconds());
    eth.seen_wall = m.clock.unix_seconds();
    eth.first_seen = 0;
    s->usd.latest.push_back(eth);
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  const auto rates = info().usd.rates;
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0], (app::UsdLimitRate{"XMR", "360", "16",
                                         std::string("Your daily limit counts XMR at $360.00 a coin rather than "
                                                     "today's $16.00: the lowest price this wallet counts XMR at "
                                                     "is $180.00, doubled for the first 3 days this wallet tracks "
                                                     "XMR's price."),
                                         Phrase("coins.review.countedLimit",
                                                {PhraseValue::of_text("XMR"), PhraseValue::of_amount("360.00", "USD"),
                                                 PhraseValue::of_amount("16.00", "USD"),
                                                 PhraseValue::of_phrase(Phrase(
                                                     "coins.review.doubledYoung",
                                                     {PhraseValue::of_phrase(Phrase(
                                                          "coins.review.rateFloor",
                                                          {PhraseValue::of_text("XMR"),
                                                           PhraseValue::of_amount("180.00", "USD")})),
                                                      PhraseValue::of_text("XMR")}))})}));
  EXPECT_EQ(rates[1], (app::UsdLimitRate{"ETH", "2000", "2000", std::nullopt, std::nullopt}));
}

// Beside the dollars left, the snapshot says when more can be sent: a day
// after the first of today's payments, as the window moves past it; nothing
// once the whole limit is back.
TEST_F(SafetySettings, WhenMoreCanBeSentFollowsTheWindow) {
  EXPECT_EQ(info().usd.more_from, std::nullopt);  // nothing sent today
  std::uint64_t first = 0, second = 0;
  m.mine_to_finder(11);
  m.sync_wallet();
  auto pay = [&](std::uint64_t piconero, std::uint64_t& at) {
    auto paid = core.session().with_open([&](Wallet& w) -> Result<void, std::string> {
      if (!wallet::note_price(w, "XMR", 200'000'000)) return fail(std::string("price"));
      const safety::CoinPayment p{"XMR", "4xmr", piconero, 0, 0, 12, false};
      auto held = wallet::check_coin_payment(w, p);
      if (!held) return fail(held.error().message());
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      at = s->usd.spends.back().time;
      return {};
    });
    ASSERT_TRUE(paid) << paid.error();
  };
  pay(100'000'000'000, first);  // 0.1 XMR
  m.clock.advance(std::chrono::hours(5));
  pay(200'000'000'000, second);
  ASSERT_GT(second, first);
  const app::SafetyInfo i = info();
  ASSERT_TRUE(i.usd.left_today);
  EXPECT_NE(i.usd.left_today, "1000");
  EXPECT_EQ(i.usd.more_from, first + kDay);
  // 25 hours after the first payment, 20 after the second: the first left
  // the window, the second one still counts.
  m.clock.advance(std::chrono::hours(20));
  m.mine_to_finder(11);
  m.sync_wallet();
  EXPECT_EQ(info().usd.more_from, second + kDay);
  pass_a_day();
  EXPECT_EQ(info().usd.left_today, "1000");
  EXPECT_EQ(info().usd.more_from, std::nullopt);
}

TEST_F(SafetySettings, TighteningAppliesAtOnceAndLooseningWaitsWithThePassword) {
  const std::uint64_t now = m.clock.unix_seconds();
  struct Step {
    const char* what;
    Limit daily, large, password;
    std::optional<std::uint64_t> waits_until;  // none: applied at once
    std::string_view refusal;                  // empty: accepted
    const char* daily_after;
    const char* large_after;
  };
  const Step steps[] = {
      {"lower the daily limit with no large-send: removing it needs the password", "500",
       std::nullopt, std::nullopt, std::nullopt, contract::english_of("refusals.looserNeedsPassword"), "1000", "100"},
      {"lower the daily limit, the large-send sent as it is", "500", "100", std::nullopt,
       std::nullopt, "", "500", "100"},
      {"lower the large-send with no daily limit: removing it needs the password", std::nullopt,
       "50", std::nullopt, std::nullopt, contract::english_of("refusals.looserNeedsPassword"), "500", "100"},
      {"lower the large-send, the daily limit sent as it is", "500", "50", std::nullopt,
       std::nullopt, "", "500", "50"},
      {"raise without a password", "2000", std::nullopt, std::nullopt, std::nullopt,
       contract::english_of("refusals.looserNeedsPassword"), "500", "50"},
      {"raise with a wrong password", "2000", std::nullopt, "not it", std::nullopt,
       contract::english_of("refusals.looserWrongPassword"), "500", "50"},
      {"raise with the password: waits a day", "2000", std::nullopt, kPassword, now + kDay, "",
       "500", "50"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    auto r = core.sends().change_safety(s.daily, s.large, s.password);
    if (s.refusal.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, s.waits_until);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().english(), s.refusal);
    }
    const app::SafetyInfo i = info();
    EXPECT_EQ(i.daily_limit, s.daily_after);
    EXPECT_EQ(i.large_send, s.large_after);
  }
  app::SafetyInfo i = info();
  ASSERT_TRUE(i.pending);
  EXPECT_EQ(i.pending->daily_limit, "2000");
  EXPECT_EQ(i.pending->large_send, std::nullopt);
  EXPECT_EQ(i.pending->effective_at, now + kDay);
  ASSERT_TRUE(core.sends().cancel_safety_change());
  EXPECT_FALSE(info().pending);

  ASSERT_TRUE(core.sends().change_safety("2000", "50", kPassword));
  pass_a_day();
  i = info();
  EXPECT_EQ(i.daily_limit, "2000");
  EXPECT_EQ(i.large_send, "50");
  EXPECT_FALSE(i.pending);
}

// "No limit" on the settings page sends no value: the limit goes, as a
// loosening, so only with the password and a day later, while the other
// limit's tightening applies at once.
TEST_F(SafetySettings, NoValueRemovesTheLimitOnlyWithThePasswordAfterADay) {
  const std::uint64_t now = m.clock.unix_seconds();
  using Change = MessageOr<std::optional<std::uint64_t>> (app::Sends::*)(
      std::optional<std::string_view>, std::optional<std::string_view>,
      std::optional<std::string_view>);
  struct View {
    std::optional<std::string> daily_limit, large_send;
    std::optional<app::PendingSafetyChange> pending;
  };
  struct Kind {
    const char* what;
    Change change;
    const char* large_lower;
    View (*view)(const app::SafetyInfo&);
  };
  const Kind kinds[] = {
      {"SLVB", &app::Sends::change_safety, "50",
       [](const app::SafetyInfo& i) {
         return View{i.daily_limit, i.large_send, i.pending};
       }},
      {"dollars", &app::Sends::change_usd_safety, "150",
       [](const app::SafetyInfo& i) {
         return View{i.usd.daily_limit, i.usd.large_send, i.usd.pending};
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    app::Sends& sends = core.sends();
    const auto before = k.view(info());
    ASSERT_TRUE(before.daily_limit && before.large_send);
    const Limit large_now = *before.large_send;
    EXPECT_EQ((sends.*k.change)(std::nullopt, large_now, std::nullopt).error().english(),
              contract::english_of("refusals.looserNeedsPassword"));
    EXPECT_EQ((sends.*k.change)(std::nullopt, large_now, "not it").error().english(),
              contract::english_of("refusals.looserWrongPassword"));
    EXPECT_EQ(k.view(info()).daily_limit, before.daily_limit);
    // The large-send lowered in the same change applies at once all the same.
    auto r = (sends.*k.change)(std::nullopt, k.large_lower, kPassword);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, now + kDay);
    const auto waiting = k.view(info());
    EXPECT_EQ(waiting.daily_limit, before.daily_limit);
    EXPECT_EQ(waiting.large_send, k.large_lower);
    ASSERT_TRUE(waiting.pending);
    EXPECT_EQ(waiting.pending->daily_limit, std::nullopt);
    EXPECT_EQ(waiting.pending->large_send, k.large_lower);
  }
  pass_a_day();
  const app::SafetyInfo after = info();
  EXPECT_EQ(after.daily_limit, std::nullopt);
  EXPECT_EQ(after.left_today, std::nullopt);
  EXPECT_FALSE(after.pending);
  EXPECT_EQ(after.usd.daily_limit, std::nullopt);
  EXPECT_FALSE(after.usd.pending);
  // With no limit in force, sending none again changes nothing and waits for nothing.
  const auto again = core.sends().change_safety(std::nullopt, "50", std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, std::nullopt);
}

TEST_F(SafetySettings, DollarLimitsAndThePriceFeed) {
  const std::uint64_t now = m.clock.unix_seconds();
  EXPECT_EQ(core.sends().change_usd_safety("500", std::nullopt, std::nullopt).error().english(),
            contract::english_of("refusals.looserNeedsPassword"));
  EXPECT_EQ(*core.sends().change_usd_safety("500", "200", std::nullopt), std::nullopt);
  app::SafetyInfo i = info();
  EXPECT_EQ(i.usd.daily_limit, "500");
  EXPECT_EQ(i.usd.large_send, "200");
  EXPECT_EQ(i.usd.left_today, "500");
  EXPECT_EQ(core.sends().change_usd_safety(std::nullopt, "300", std::nullopt).error().english(),
            contract::english_of("refusals.looserNeedsPassword"));
  EXPECT_EQ(*core.sends().change_usd_safety(std::nullopt, "300", kPassword), now + kDay);
  i = info();
  ASSERT_TRUE(i.usd.pending);
  EXPECT_EQ(i.usd.pending->large_send, "300");
  EXPECT_EQ(i.usd.pending->daily_limit, std::nullopt);
  ASSERT_TRUE(core.sends().cancel_usd_safety_change());
  EXPECT_FALSE(info().usd.pending);

  EXPECT_EQ(core.sends().set_price_feed(false, std::nullopt).error().english(), contract::english_of("refusals.looserNeedsPassword"));
  EXPECT_EQ(*core.sends().set_price_feed(false, kPassword), now + kDay);
  i = info();
  EXPECT_TRUE(i.usd.price_feed);
  EXPECT_EQ(i.usd.price_feed_off_at, now + kDay);
  pass_a_day();
  i = info();
  EXPECT_FALSE(i.usd.price_feed);
  EXPECT_FALSE(i.usd.price_feed_off_at);
  EXPECT_EQ(*core.sends().set_price_feed(true, std::nullopt), std::nullopt);
  EXPECT_TRUE(info().usd.price_feed);
}

// A safety record lost while the wallet is locked: sending is paused, with
// no end until the wallet next catches up, then until a day after that on
// the wall clock, however old the chain's newest blocks are by then.
TEST_F(SafetySettings, ALostRecordPausesSendingForADayFromTheNextCatchUp) {
  m.mine_to_finder(11);
  m.sync_wallet();
  ASSERT_FALSE(info().paused);
  // Five hours with no block: the chain's time stays behind the wall clock.
  m.clock.advance(std::chrono::hours(5));
  core.session().lock_wallet();
  std::filesystem::remove(m.folder.wallet() / "safety.json");
  ASSERT_TRUE(core.session().unlock(kPassword));
  app::SafetyInfo i = info();
  EXPECT_TRUE(i.paused);
  EXPECT_EQ(i.paused_until, std::nullopt);
  m.sync_wallet();
  i = info();
  EXPECT_TRUE(i.paused);
  EXPECT_EQ(i.paused_until, m.clock.unix_seconds() + kDay);
}

}  // namespace
}  // namespace solvenby
