// The eleven test-market commands through the dispatcher over a light-mode
// app core on regtest: arguments read by their JSON kinds and handed over
// unchanged (the app core judges the values), the records as the page
// reads them, a confirmation on the blocking pool through a scripted
// approval, and market commands answered on other pool threads while that
// approval waits.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/testing/light_core.h"
#include "app_core/testing/scripted_approver.h"
#include "commands/testing/call_command.h"
#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/command_request.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::LightCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using contract::Reply;

class MarketCommands : public ::testing::Test {
 protected:
  MarketCommands() {
    services.network_name = "regtest";
    services.approver = &approver;
    services.core.register_core(l.core);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  // The request handed to the dispatcher, answered on a pool thread.
  void send(std::string_view name, std::string_view args, std::function<void(Reply)> done) {
    auto payload = contract::read_arguments(args);
    ASSERT_TRUE(payload.has_value()) << args;
    CommandRequest request{std::string(name), std::move(*payload), 1, Responder(std::move(done))};
    ASSERT_TRUE(dispatcher.invoke(request)) << name;
  }

  static Reply failure(std::string_view text) { return Reply::failure(std::string(text)); }
  // The app core's refusal, in the page's words too.
  static Reply said(std::string key, std::string_view text, std::vector<PhraseValue> values = {}) {
    return Reply::failure(contract::Message(Phrase(std::move(key), std::move(values)), std::string(text)));
  }

  LightCore l;
  ScriptedApprover approver;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

TEST_F(MarketCommands, ArgumentsReachTheAppCoreAsSent) {
  const std::string stop = R"("market":"SLVB/BTC","side":"sell","kind":"stop","amount":"1","price":"0.0000007")";
  // An absent or null trigger is none; an empty one stays an empty text.
  EXPECT_EQ(call("preview_order", "{" + stop + R"(,"expiresDays":30})"), said("refusals.marketStopPrice", "Enter the price to sell at."));
  EXPECT_EQ(call("preview_order", "{" + stop + R"(,"trigger":null,"expiresDays":30})"),
            said("refusals.marketStopPrice", "Enter the price to sell at."));
  EXPECT_EQ(call("preview_order", "{" + stop + R"(,"trigger":"","expiresDays":30})"),
            said("refusals.marketEnterPrice", "Enter a price, like 0.0000025."));
  // Days and slippage are the app core's to judge.
  for (const char* days : {"0", "500"}) {
    EXPECT_EQ(call("preview_order", "{" + stop + R"(,"trigger":"0.0000007","expiresDays":)" + days + "}"),
              said("refusals.marketOrderDays", "An order lasts between 1 and 90 days."));
  }
  EXPECT_EQ(call("preview_trade", R"({"from":"SLVB","to":"BTC","amount":"1","maxSlippageBps":600})"),
            said("refusals.marketSlippage", "Allow at most 5% price change."));
  EXPECT_EQ(call("preview_trade", R"({"from":"SLVB ","to":"BTC","amount":"1","maxSlippageBps":6})"),
            said("refusals.marketAssetUnknown", "SLVB  isn't traded here.", {PhraseValue::of_text("SLVB ")}));
  // Both sides missing: the first key read is named.
  EXPECT_EQ(call("preview_order", R"({"market":"SLVB/BTC"})"),
            failure("invalid args `side` for command `preview_order`: command preview_order missing required key side"));
  // The market text keeps its spaces, which the app core allows.
  EXPECT_EQ(call("market_book", R"({"market":" SLVB / BTC "})"), Reply::success(R"({"asks":[],"bids":[]})"));
  EXPECT_EQ(call("cancel_order", R"({"id":"7"})"), said("refusals.marketOrderNotWaiting", "That order isn't waiting any more."));
  EXPECT_EQ(call("confirm_trade", R"({"id":"7"})"),
            failure("invalid args `id` for command `confirm_trade`: invalid type: string \"7\", expected u64"));
  EXPECT_EQ(call("confirm_trade", R"({"id":7})"), said("refusals.marketPreviewGone", "That preview is gone. Look again."));
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(MarketCommands, TheViewsAsThePageReadsThem) {
  EXPECT_EQ(call("market_info"),
            Reply::success(R"({"fee_rate":"0.004","pool_fee_rate":"0.003","protocol_fee_rate":"0.001","test_market":true})"));
  const Reply markets = call("markets");
  ASSERT_TRUE(markets.ok()) << markets.text;
  EXPECT_TRUE(markets.text.starts_with(
            R"([{"base":"SLVB","quote":"BTC","trading":true,"price":"0.000000789677","reserve_base":"110000",)"
            R"("reserve_quote":"0.08686447","depth_usd":"10999.99"},)")) << markets.text;
  EXPECT_NE(markets.text.find(R"({"base":"SLVB","quote":"XMR","trading":false,"price":null,)"), std::string::npos);
  const Reply balances = call("market_balances");
  ASSERT_TRUE(balances.ok()) << balances.text;
  EXPECT_TRUE(balances.text.starts_with(R"([{"coin":"SLVB","balance":"10000","usd":"0.05"},{"coin":"BTC",)"))
      << balances.text;
  const Reply opening = call("market_opening");
  ASSERT_TRUE(opening.ok()) << opening.text;
  EXPECT_TRUE(opening.text.starts_with(R"([{"market":"SLVB/XMR","open_height":13896,)")) << opening.text;
  EXPECT_EQ(call("my_orders"), Reply::success("[]"));
}

TEST_F(MarketCommands, AnOrderIsConfirmedOnTheBlockingPoolWhileOthersAreAnswered) {
  const Reply preview = call(
      "preview_order",
      R"({"market":"SLVB/BTC","side":"buy","kind":"limit","amount":"1","price":"0.0000005","trigger":null,"expiresDays":3})");
  ASSERT_TRUE(preview.ok()) << preview.text;
  EXPECT_TRUE(preview.text.starts_with(R"({"id":1,"kind":"limit-buy")")) << preview.text;

  approver.push(ScriptedAnswer::approve().held());
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Reply> confirmed;
  std::vector<Reply> others;
  send("confirm_order", R"({"id":1})", [&](Reply r) {
    std::lock_guard lock(mu);
    confirmed = std::move(r);
    cv.notify_all();
  });
  approver.wait_until_held();
  // While the user is asked, the market answers on other pool threads.
  for (const char* name : {"markets", "market_balances", "my_orders", "market_info"}) {
    send(name, "{}", [&](Reply r) {
      std::lock_guard lock(mu);
      others.push_back(std::move(r));
      cv.notify_all();
    });
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return others.size() == 4; });
    EXPECT_FALSE(confirmed.has_value());
  }
  for (const Reply& r : others) EXPECT_TRUE(r.ok()) << r.text;
  approver.release();
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return confirmed.has_value(); });
  }
  EXPECT_EQ(*confirmed, Reply::success(R"("1")"));
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(approver.shown()[0].button, "Place order");
  EXPECT_EQ(call("my_orders"),
            Reply::success(R"([{"id":"1","kind":"limit-buy","market":"SLVB/BTC","amount":"0.0000005 BTC",)"
                           R"("trigger_price":"0.0000005 BTC","expires":"3 days"}])"));
  EXPECT_EQ(call("cancel_order", R"({"id":"+1"})"), Reply::success(R"("0.0000005 BTC")"));

  // A trade confirmed the same way answers its record.
  const Reply trade = call("preview_trade", R"({"from":"SLVB","to":"USDC","amount":"10","maxSlippageBps":0})");
  ASSERT_TRUE(trade.ok()) << trade.text;
  approver.push(ScriptedAnswer::approve());
  const Reply result = call("confirm_trade", R"({"id":2})");
  ASSERT_TRUE(result.ok()) << result.text;
  EXPECT_TRUE(result.text.starts_with(R"({"paid":"10","paid_coin":"SLVB","received":")")) << result.text;
  // An approver that throws is answered with the frame's sentence.
  ASSERT_TRUE(call("preview_trade", R"({"from":"SLVB","to":"USDC","amount":"10","maxSlippageBps":0})").ok());
  approver.push(ScriptedAnswer::raise("the dialog broke"));
  EXPECT_EQ(call("confirm_trade", R"({"id":3})"), failure("Something went wrong. Please try again."));
}

}  // namespace
}  // namespace solvenby::commands
