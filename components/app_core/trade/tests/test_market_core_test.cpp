// The test market as the app core serves it: built by the first market
// command on a test network and never on the main one, its figures right
// after creation, the previews' refusals in their order, confirmations
// through a scripted approver with moved clocks, and market commands
// running while another waits in its approval.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_core/testing/core_fixture.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using namespace std::chrono_literals;

// A confirm gives this answer whenever the id is not the one pending preview of the right kind:
// already used, replaced by a later preview, dropped as too old, or zero.
constexpr std::string_view kGone = "That preview is gone. Look again.";

// The fixture gives each test its own core and so its own market, which stays unbuilt until a
// test's first market command. The helpers go through the same public commands as the tests, so
// calling one is itself a market command. A preview helper replaces whatever preview was pending,
// so a test must confirm an id before it asks for another.
class TestMarketCore : public ::testing::Test {
 protected:
  LightCore l;
  app::Market& market() { return l.core->market(); }

  // The default price lies below the seeded pool price of 0.000000789677 BTC, so a confirmed order
  // waits in the book instead of trading at once. With an amount of 1 SLVB, the BTC set aside
  // equals the price.
  std::uint64_t preview_buy(std::string_view price = "0.0000005", std::uint64_t days = 30) {
    auto p = market().preview_order("SLVB/BTC", "buy", "limit", "1", price, std::nullopt, days);
    EXPECT_TRUE(p) << p.error();
    // Preview ids skip zero, so a failed preview yields an id that no confirm will accept. EXPECT
    // is used above because ASSERT can't return from a function that has a value to return.
    return p ? p->id : 0;
  }
  // The 50 is the allowed price change in hundredths of a percent, so 0.5%. The limit is 500, or
  // 5%.
  std::uint64_t preview_swap(std::string_view amount = "100") {
    auto p = market().preview_trade("SLVB", "BTC", amount, 50);
    EXPECT_TRUE(p) << p.error();
    return p ? p->id : 0;
  }
  std::string balance(std::string_view coin) {
    auto b = market().market_balances();
    EXPECT_TRUE(b) << b.error();
    for (const auto& line : *b) {
      if (line.coin == coin) return line.balance;
    }
    // A coin without a row gives a text that equals no real balance, so the comparison in the test
    // fails and shows it.
    return "?";
  }
};

// This test stands outside the fixture because it needs a core opened with the main network's
// parameters.
TEST(TestMarketMainnet, EveryCommandRefusesAndNothingIsBuilt) {
  LightCore l;
  app_core_testing::DataFolder folder;
  // The new core borrows the client and the clock of `l`, and the one clock object fills both
  // clock places. `l` and `folder` are declared first so that they are destroyed after the core
  // that uses them.
  auto core = AppCore::open_light(l.client, NetworkParams::of(Network::mainnet), folder.wallet(),
                                  app_core_testing::fast_kdf(), app_core_testing::loopback_services(),
                                  AppClocks{&l.clock, &l.clock});
  app::Market& m = core->market();
  const std::string only = "The test market runs on test networks only.";
  ScriptedApprover approver;
  EXPECT_EQ(m.market_info().error().english(), only);
  EXPECT_EQ(m.markets().error().english(), only);
  EXPECT_EQ(m.market_balances().error().english(), only);
  EXPECT_EQ(m.market_book("SLVB/BTC").error().english(), only);
  EXPECT_EQ(m.market_opening().error().english(), only);
  EXPECT_EQ(m.my_orders().error().english(), only);
  // The arguments from here on are mostly well formed and the ids were never handed out, yet the
  // answer stays the same: the network is checked before anything else is looked at, so a confirm
  // says this and not that the preview is gone.
  EXPECT_EQ(m.preview_order("SLVB/BTC", "buy", "limit", "1", "1", std::nullopt, 1).error().english(), only);
  EXPECT_EQ(m.preview_trade("SLVB", "BTC", "1", 0).error().english(), only);
  EXPECT_EQ(m.confirm_order(approver, 1).error().english(), only);
  EXPECT_EQ(m.confirm_trade(approver, 1).error().english(), only);
  EXPECT_EQ(m.cancel_order("1").error().english(), only);
  // Both confirms refused before asking the user.
  EXPECT_TRUE(approver.shown().empty());
  // Even a refused command must not leave a market behind in the core's slot.
  EXPECT_FALSE(core->slot_filled(FeatureSlot::market));
}

TEST_F(TestMarketCore, RightAfterCreationTheFiguresAreTheSeededOnes) {
  // Opening the core does not build the market. The first command below does, which is why the
  // slot is filled only after it.
  EXPECT_FALSE(l.core->slot_filled(FeatureSlot::market));
  auto info = market().market_info();
  ASSERT_TRUE(info) << info.error();
  // The first figure is the whole fee rate, 0.4%, and the other two add up to it. A trade of 100
  // SLVB is charged 0.4 SLVB by it.
  EXPECT_EQ(*info, (trade::MarketInfo{"0.004", "0.003", "0.001", true}));
  EXPECT_TRUE(l.core->slot_filled(FeatureSlot::market));

  auto balances = market().market_balances();
  ASSERT_TRUE(balances) << balances.error();
  // The rows are compared in order as well as by value. The BTC amount is 380 dollars at 63317
  // each, cut to whole satoshis: 600154.77 becomes 600154. SLVB has its dollar price from the USDC
  // pool, 5500 / 110000 = 0.05.
  const std::vector<trade::MarketBalance> want_balances = {
      {"SLVB", "10000", "0.05"}, {"BTC", "0.00600154", "63317"}, {"ETH", "0", "3351"}, {"XMR", "0", "162"},
      {"LTC", "0", "68"},        {"DOGE", "0", "0.11"},           {"USDC", "100", "1"},
  };
  EXPECT_EQ(*balances, want_balances);

  auto views = market().markets();
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 5u);
  // DOGE has a balance row but no pool, so it is missing here. The later checks by index rely on
  // this order.
  const char* quotes[] = {"BTC", "ETH", "XMR", "LTC", "USDC"};
  for (std::size_t i = 0; i < 5; ++i) {
    const trade::MarketView& v = views->at(i);
    EXPECT_EQ(v.base, "SLVB");
    EXPECT_EQ(v.quote, quotes[i]);
    EXPECT_EQ(v.trading, v.quote != "XMR") << v.quote;
    // A price is present exactly when the pool trades, so a reader must not take it for granted.
    EXPECT_EQ(v.price.has_value(), v.trading) << v.quote;
  }
  // The price is the ratio of the reserves, 0.08686447 / 110000. The BTC side at 63317 dollars is
  // worth a little under 5500, so both sides together fall just short of 11000, and the depth is
  // cut to cents, not rounded up.
  EXPECT_EQ(views->at(0), (trade::MarketView{"SLVB", "BTC", true, "0.000000789677", "110000", "0.08686447",
                                             "10999.99"}));
  EXPECT_EQ(views->at(4).reserve_base, "110000");
  EXPECT_EQ(views->at(4).reserve_quote, "5500");
  // Here both sides are worth exactly 5500 dollars, so nothing is lost to cutting.
  EXPECT_EQ(views->at(4).depth_usd, "11000");
  // Still in its opening: its reserves are empty and it has no price.
  EXPECT_EQ(views->at(2).reserve_base, "0");

  auto opening = market().market_opening();
  ASSERT_TRUE(opening) << opening.error();
  // A pool that already trades has no place in this list, which leaves only XMR.
  ASSERT_EQ(opening->size(), 1u);
  const trade::MarketOpening& xmr = opening->at(0);
  EXPECT_EQ(xmr.market, "SLVB/XMR");
  EXPECT_EQ(xmr.open_height, 13'896u);
  EXPECT_EQ(xmr.depositors_needed, 10u);
  EXPECT_EQ(xmr.slvb, "30000");
  // The last digit is 3 because the sum equals three amounts of 300 dollars, each cut to whole
  // units first: 3 x 1.851851851851. Converting 900 dollars in one go would end in 5.
  EXPECT_EQ(xmr.other, "5.555555555553");
  EXPECT_EQ(xmr.other_coin, "XMR");

  // A known pair without a pool has an empty book and no error, while an order preview on the same
  // pair is refused. The reversed pair and the unknown ticker below are errors here too.
  auto book = market().market_book("SLVB/DOGE");
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->asks.empty());
  EXPECT_TRUE(book->bids.empty());
  EXPECT_EQ(market().market_book("BTC/SLVB").error().english(), "That market isn't known.");
  EXPECT_EQ(market().market_book("SLVB/XYZ").error().english(), "XYZ isn't traded here.");
  auto orders = market().my_orders();
  ASSERT_TRUE(orders) << orders.error();
  EXPECT_TRUE(orders->empty());
  // The page's market screens stay on their sample figures in this release.
  auto status = l.core->status().app_status();
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->market_open);
}

TEST_F(TestMarketCore, LockingAndUnlockingTheWalletKeepsTheMarket) {
  app_core_testing::PinEnv env;
  const std::uint64_t id = preview_swap();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  // The trade goes through before any wallet exists, so the test market does not depend on one.
  ASSERT_TRUE(market().confirm_trade(approver, id));
  ASSERT_TRUE(l.core->session().create_wallet("correct horse battery"));
  l.core->session().lock_wallet();
  ASSERT_TRUE(l.core->session().unlock("correct horse battery"));
  // 10000 less the 100 traded. A market rebuilt by creating, locking or unlocking the wallet would
  // show the seeded 10000 again.
  EXPECT_EQ(balance("SLVB"), "9900");
}

// Each row gets past the checks of the rows before it and keeps later fields wrong where it can,
// so the message shows which check runs first. Moving a check in the preview code changes which
// message a row gets.
TEST_F(TestMarketCore, OrderPreviewRefusalsComeInTheirOrder) {
  struct Case {
    const char* market;
    const char* side;
    const char* kind;
    const char* amount;
    const char* price;
    // An absent trigger and an empty one are different cases: the first asks for the price to sell
    // at, the second is refused as text that is not a price.
    std::optional<std::string_view> trigger;
    std::uint64_t days;
    const char* error;
  };
  const std::optional<std::string_view> none;
  // The order runs: pair, days, amount text, price text, zero price, price too fine for the pair,
  // side and kind, trigger, lowest price against stop price, size, balance. The USDC row shows the
  // rounding: a buy price of one unit at 18 decimals is divided by 100 and cut to 0, so it doesn't
  // fit, and that is said before the unknown kind is noticed.
  const Case cases[] = {
      {"BTC/SLVB", "?", "?", "x", "x", none, 0, "That market isn't known."},
      {"SLVB/doge", "?", "?", "x", "x", none, 0, "doge isn't traded here."},
      {"SLVB/DOGE", "?", "?", "x", "x", none, 0, "That market isn't known."},
      {"SLVB/BTC", "?", "?", "x", "x", none, 0, "An order lasts between 1 and 90 days."},
      {"SLVB/BTC", "?", "?", "x", "x", none, 91, "An order lasts between 1 and 90 days."},
      {"SLVB/BTC", "?", "?", "1.000000001", "x", none, 90, "Enter an amount, like 0.25."},
      {"SLVB/BTC", "?", "?", "1", "x", none, 1, "Enter a price, like 0.0000025."},
      {"SLVB/BTC", "?", "?", "1", "+0", none, 1, "Enter a price above zero."},
      {"SLVB/USDC", "buy", "?", "1", "0.000000000000000001", none, 1, "That price doesn't fit this market."},
      {"SLVB/BTC", "buy", "stop", "1", "0.1", none, 1, "Choose a limit buy, a limit sell or a stop-loss."},
      {"SLVB/BTC", "Sell", "limit", "1", "0.1", none, 1, "Choose a limit buy, a limit sell or a stop-loss."},
      {"SLVB/BTC", "sell", "stop", "1", "0.1", none, 1, "Enter the price to sell at."},
      {"SLVB/BTC", "sell", "stop", "1", "0.1", "", 1, "Enter a price, like 0.0000025."},
      {"SLVB/BTC", "sell", "stop", "1", "0.1", "0.09", 1, "The lowest price to accept can't be above the stop price."},
      {"SLVB/BTC", "sell", "limit", "0", "0.1", none, 1, "That amount is too small to trade."},
      {"SLVB/BTC", "buy", "limit", "0", "0.00000001", none, 1, "That amount is too small to trade."},
      {"SLVB/BTC", "sell", "limit", "10000.00000001", "0.1", none, 1, "You don't have enough SLVB in the test market."},
      {"SLVB/ETH", "buy", "limit", "1", "0.1", none, 1, "You don't have enough ETH in the test market."},
      {"SLVB/BTC", "buy", "limit", "1", "99999999999999999999", none, 1, "You don't have enough BTC in the test market."},
  };
  for (const Case& c : cases) {
    // Every preview, refused or not, drops the one before it.
    const std::uint64_t before = preview_swap("1");
    auto r = market().preview_order(c.market, c.side, c.kind, c.amount, c.price, c.trigger, c.days);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().english(), c.error);
    EXPECT_TRUE(r.error().phrase()) << c.error;  // each in the page's words
    ScriptedApprover approver;
    // The swap was valid until the refused order preview came, so only the drop can explain this
    // answer. The approver has no answers scripted and is never shown anything.
    EXPECT_EQ(market().confirm_trade(approver, before).error().english(), kGone) << c.error;
    EXPECT_TRUE(approver.shown().empty());
  }
}

// What an order sets aside must cover it in full, so a fraction of a unit is rounded up. Previews
// also restate what was typed: spaces around the pair's parts and a leading plus sign don't reach
// the result.
TEST_F(TestMarketCore, OrderPreviewsSetAsideRoundedUp) {
  auto buy = market().preview_order("SLVB/BTC", "buy", "limit", "1", "0.0000025", std::nullopt, 1);
  ASSERT_TRUE(buy) << buy.error();
  // 1 SLVB at 0.0000025 BTC is 250 satoshis, with nothing to round. The first preview of a new
  // market has id 1.
  EXPECT_EQ(*buy, (trade::OrderPreview{1, "limit-buy", "SLVB/BTC", "0.0000025", "BTC", "0.0000025", std::nullopt, 1,
                                       "Sets aside 0.0000025 BTC from your test balance to buy 1 SLVB at 0.0000025 "
                                       "BTC or less, for up to 1 day."}));
  auto up = market().preview_order("SLVB/BTC", "buy", "limit", "0.00000001", "0.5", std::nullopt, 90);
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up->holds, "0.00000001");  // half a satoshi, rounded up
  EXPECT_EQ(up->id, 2u);

  // The lowest price may equal the stop price, since only one above it is refused. A sale sets
  // aside the SLVB itself, so no price enters the amount held.
  auto stop = market().preview_order(" SLVB / BTC ", "sell", "stop", "2.5", "0.0000007", "0.0000007", 30);
  ASSERT_TRUE(stop) << stop.error();
  EXPECT_EQ(stop->kind, "stop-loss");
  EXPECT_EQ(stop->trigger, "0.0000007");
  EXPECT_EQ(stop->sentence,
            "Sets aside 2.5 SLVB from your test balance to sell if the price falls to 0.0000007 BTC, at no less "
            "than 0.0000007 BTC, for up to 30 days.");
  auto sell = market().preview_order("SLVB/USDC", "sell", "limit", "+1", "0.5", std::nullopt, 7);
  ASSERT_TRUE(sell) << sell.error();
  EXPECT_EQ(sell->sentence, "Sets aside 1 SLVB from your test balance to sell at 0.5 USDC or more, for up to 7 days.");
}

TEST_F(TestMarketCore, ATradeIsConfirmedAfterApproval) {
  // A single ticker is matched exactly, spaces included, unlike the two parts of a pair name,
  // which are trimmed.
  EXPECT_EQ(market().preview_trade("SLVB", " BTC", "1", 0).error().english(), " BTC isn't traded here.");
  // 501 is one step past the limit, and the calls below show that 500 gets through to the later
  // checks.
  EXPECT_EQ(market().preview_trade("SLVB", "BTC", "1", 501).error().english(), "Allow at most 5% price change.");
  EXPECT_EQ(market().preview_trade("SLVB", "BTC", "1.000000001", 500).error().english(), "Enter an amount, like 0.25.");
  EXPECT_EQ(market().preview_trade("SLVB", "BTC", "10001", 500).error().english(),
            "You don't have enough SLVB in the test market.");
  EXPECT_EQ(market().preview_trade("SLVB", "BTC", "0", 500).error().english(), "That amount is too small to trade.");
  EXPECT_EQ(market().preview_trade("SLVB", "DOGE", "1", 500).error().english(), "There's no way to trade SLVB for DOGE yet.");

  auto p = market().preview_trade("SLVB", "BTC", "100", 500);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->route, (std::vector<std::string>{"SLVB", "BTC"}));
  EXPECT_EQ(p->pay, "100");
  // The fee is taken in the coin paid: 100 x 0.004 = 0.4 SLVB.
  EXPECT_EQ(p->fees, (std::vector<trade::TradeFee>{{"SLVB/BTC", "0.4", "SLVB"}}));
  EXPECT_FALSE(p->impact_warning);
  EXPECT_EQ(p->sentence, "You pay 100 SLVB from your test balance and get about " + p->receive +
                             " BTC, at least " + p->minimum + " BTC.");

  // The answers are used up in order, one for each time the approver is asked.
  ScriptedApprover approver({ScriptedAnswer::decline(), ScriptedAnswer::approve()});
  EXPECT_EQ(market().confirm_trade(approver, p->id).error().english(), "Cancelled. Nothing was traded.");
  auto done = market().confirm_trade(approver, p->id);  // the decline left it pending
  ASSERT_TRUE(done) << done.error();
  // The result equals the estimate because nothing else touched the pool between preview and
  // confirm. With other trades in between, only the minimum would be promised.
  EXPECT_EQ(*done, (trade::TradeResult{"100", "SLVB", p->receive, "BTC"}));
  const auto shown = approver.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Trade in the test market");
  // The question names the minimum and not the estimate, so the user agrees to the worst outcome
  // allowed.
  EXPECT_EQ(shown[0].message, "Trade 100 SLVB for at least " + p->minimum +
                                  " BTC, from your test balance. These are test coins in a test market, not your "
                                  "wallet's coins.");
  EXPECT_EQ(shown[0].button, "Trade");
  EXPECT_EQ(balance("SLVB"), "9900");
  EXPECT_EQ(market().confirm_trade(approver, p->id).error().english(), kGone);  // once only, nothing asked
  EXPECT_EQ(approver.shown().size(), 2u);
}

TEST_F(TestMarketCore, APreviewLivesFor120Seconds) {
  ScriptedApprover approver;
  // Only two of these answers are used. The third is left over because confirming a dropped
  // preview refuses before it asks.
  for (int i = 0; i < 3; ++i) approver.push(ScriptedAnswer::approve());
  std::uint64_t id = preview_swap();
  // Exactly 120 seconds still counts as fresh, and one second more does not.
  l.clock.advance(120s);
  EXPECT_TRUE(market().confirm_trade(approver, id));

  id = preview_swap();
  l.clock.advance(121s);
  EXPECT_EQ(market().confirm_trade(approver, id).error().english(), "That preview is too old: prices move. Look again.");
  ASSERT_EQ(approver.shown().size(), 2u);  // asked before the age is known
  // Finding a preview too old also drops it, so a second try gets the other message.
  EXPECT_EQ(market().confirm_trade(approver, id).error().english(), kGone);
  EXPECT_EQ(approver.shown().size(), 2u);

  // A slow answer makes it old too.
  ScriptedApprover slow({ScriptedAnswer::approve().held()});
  id = preview_swap();
  // The confirm blocks this thread until it is answered, so a second thread has to move the clock.
  // It waits for the question first, which puts the whole delay between asking and answering.
  std::thread answer([&] {
    slow.wait_until_held();
    l.clock.advance(121s);
    slow.release();
  });
  EXPECT_EQ(market().confirm_trade(slow, id).error().english(), "That preview is too old: prices move. Look again.");
  answer.join();
  // Only the first of the three swaps went through, and the two stale ones moved nothing.
  EXPECT_EQ(balance("SLVB"), "9900");
}

// The question is built before the kind is checked: title and message come from the pending
// preview, the button from the command that was called. After approval the kind doesn't match,
// nothing is done and the preview is dropped.
TEST_F(TestMarketCore, AnIdOfTheOtherKindIsAskedThenGone) {
  ScriptedApprover approver({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  const std::uint64_t trade_id = preview_swap();
  EXPECT_EQ(market().confirm_order(approver, trade_id).error().english(), kGone);
  EXPECT_EQ(approver.shown().at(0).title, "Trade in the test market");
  EXPECT_EQ(approver.shown().at(0).button, "Place order");
  EXPECT_EQ(market().confirm_trade(approver, trade_id).error().english(), kGone);  // dropped

  const std::uint64_t order_id = preview_buy();
  EXPECT_EQ(market().confirm_trade(approver, order_id).error().english(), kGone);
  EXPECT_EQ(approver.shown().at(1).title, "Order in the test market");
  EXPECT_EQ(approver.shown().at(1).button, "Trade");
  EXPECT_EQ(approver.shown().size(), 2u);
  auto orders = market().my_orders();
  ASSERT_TRUE(orders);
  EXPECT_TRUE(orders->empty());
  EXPECT_EQ(market().confirm_order(approver, 0).error().english(), kGone);
  // The approver's own refusal is the answer.
  ScriptedApprover refusing({ScriptedAnswer::refuse("A key was held down.")});
  EXPECT_EQ(market().confirm_order(refusing, preview_buy()).error().english(), "A key was held down.");
}

TEST_F(TestMarketCore, AnOrderIsPlacedShownInTheBookAndCancelled) {
  ScriptedApprover approver({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  const std::uint64_t id = preview_buy();
  auto placed = market().confirm_order(approver, id);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, "1");
  EXPECT_EQ(approver.shown().at(0).message,
            "Sets aside 0.0000005 BTC from your test balance to buy 1 SLVB at 0.0000005 BTC or less, for up to 30 "
            "days. These are test coins in a test market, not your wallet's coins.");
  EXPECT_EQ(approver.shown().at(0).button, "Place order");
  // 600154 satoshis less the 50 set aside. The amount leaves the balance when the order is placed,
  // not when it fills.
  EXPECT_EQ(balance("BTC"), "0.00600104");

  auto orders = market().my_orders();
  ASSERT_TRUE(orders) << orders.error();
  EXPECT_EQ(*orders, (std::vector<trade::OrderView>{
                         {"1", "limit-buy", "SLVB/BTC", "0.0000005 BTC", "0.0000005 BTC", "30 days"}}));
  auto book = market().market_book("SLVB/BTC");
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->asks.empty());
  // A bid level states its size in SLVB, the coin wanted, not in the BTC set aside for it.
  EXPECT_EQ(book->bids, (std::vector<trade::BookLevel>{{"0.0000005", "1"}}));

  // A sell above the market waits as an ask.
  auto sell = market().preview_order("SLVB/BTC", "sell", "limit", "3", "0.000001", std::nullopt, 2);
  ASSERT_TRUE(sell) << sell.error();
  // The pool stands at about 0.00000079 BTC, below the 0.000001 asked, so the order can't fill
  // yet.
  ASSERT_TRUE(market().confirm_order(approver, sell->id));
  book = market().market_book("SLVB/BTC");
  EXPECT_EQ(book->asks, (std::vector<trade::BookLevel>{{"0.000001", "3"}}));

  // Unreadable ids and ids of no order get the same answer. The long number is 2^64, one more than
  // 64 bits can hold, and must not wrap round to 0. "9" reads well but names no order.
  for (const char* bad : {"-1", "1x", "", "+", "18446744073709551616", "9"}) {
    EXPECT_EQ(market().cancel_order(bad).error().english(), "That order isn't waiting any more.") << bad;
  }
  // A leading plus is accepted, so this cancels order 1 and returns the full amount set aside.
  auto back = market().cancel_order("+1");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, "0.0000005 BTC");
  EXPECT_EQ(balance("BTC"), "0.00600154");
  EXPECT_EQ(market().cancel_order("1").error().english(), "That order isn't waiting any more.");
}

TEST_F(TestMarketCore, AWallClockSetBackNeverMovesTheMarketBack) {
  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_TRUE(market().confirm_order(approver, preview_buy("0.0000005", 1)));
  // The market keeps the latest time it has seen. Had it followed the clock back, 25 hours would
  // be left, and as part days are rounded up the view would say 2 days.
  l.clock.set_unix_seconds(l.clock.unix_seconds() - 3'600);
  auto orders = market().my_orders();
  ASSERT_TRUE(orders) << orders.error();
  ASSERT_EQ(orders->size(), 1u);
  EXPECT_EQ(orders->at(0).expires, "1 day");
  // A day on the market's clock lets it expire and hands the amount back.
  l.clock.set_unix_seconds(l.clock.unix_seconds() + 3'600 + 86'400);
  // The clock now stands exactly one day after the order was placed, and that is already enough to
  // expire it. Reading the orders is what brings the market up to date.
  orders = market().my_orders();
  ASSERT_TRUE(orders) << orders.error();
  EXPECT_TRUE(orders->empty());
  EXPECT_EQ(balance("BTC"), "0.00600154");
}

TEST_F(TestMarketCore, CommandsRunWhileAConfirmationWaitsForItsAnswer) {
  ScriptedApprover approver({ScriptedAnswer::approve().held()});
  const std::uint64_t id = preview_swap();
  // The other thread writes this without a lock, so it may be read only after the join.
  std::optional<MessageOr<trade::TradeResult>> answer;
  std::thread confirming([&] { answer = market().confirm_trade(approver, id); });
  approver.wait_until_held();
  // The market lock is not held while the user is asked.
  std::vector<std::thread> others;
  // If the confirm kept the market lock while waiting, these commands would block and the joins
  // below would never return.
  for (int i = 0; i < 4; ++i) {
    others.emplace_back([&] {
      EXPECT_TRUE(market().markets());
      EXPECT_TRUE(market().market_balances());
    });
  }
  for (std::thread& t : others) t.join();
  // Nothing has moved yet, because the trade is carried out only after approval.
  EXPECT_EQ(balance("SLVB"), "10000");
  // This takes the place of the preview the user is being asked about at this moment.
  const std::uint64_t replacing = preview_buy();
  EXPECT_NE(replacing, id);
  approver.release();
  confirming.join();
  ASSERT_TRUE(answer.has_value());
  // The approval came, but the pending preview is looked up again afterwards and its id no longer
  // matches. Trading on the copy that was shown would carry out a preview already replaced.
  EXPECT_EQ(answer->error().english(), kGone);
  EXPECT_EQ(balance("SLVB"), "10000");
}

}  // namespace
}  // namespace solvenby
