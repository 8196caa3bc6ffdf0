// The till's four commands through the dispatcher over a light-mode app
// core on regtest: the texts and the id reach the app core as the page sent
// them, and its answers and sentences come back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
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
// Sends JSON arguments for the till's commands through a Dispatcher and compares the replies as
// text. The fixture registers one LightCore with the services and gives its Bitcoin side a
// QuietChain as client. The first test opens no wallet; the second restores one, sets a price and
// syncs before its sale, because a charge is refused while the wallet is locked or the coin is
// behind its chain. PrintTo lets gtest show a reply readably when a comparison fails.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view kLocked = "The wallet is locked. Enter your password to open it.";

class VenPayCommands : public ::testing::Test {
 protected:
  VenPayCommands() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
    services.network_name = "regtest";
    services.core.register_core(l.core);
    // Must be set before the first sync, so that the Bitcoin wallet gets its chain from this
    // maker. Litecoin gets no maker here.
    l.core->coins().twins().set_client_maker(app::TwinCoin::bitcoin, [] {
      return Result<std::unique_ptr<app::CoinChain>, std::string>(
          std::make_unique<app_core_testing::QuietChain>(app::TwinCoin::bitcoin));
    });
  }
  // A failed ASSERT leaves the test body early and skips the unsetenv at its end; this one still
  // runs, so the switch can't leak into the next test.
  ~VenPayCommands() override { ::unsetenv("SOLVENBY_BTC"); }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return commands_testing::call_command(dispatcher, name, args);
  }
  // A failed ASSERT returns from this helper alone; the calling test goes on with a locked wallet.
  void restore() { ASSERT_TRUE(l.core->session().restore_wallet(kPassword, kWords)); }

  PinEnv pins;
  LightCore l;
  CommandServices services;
  CommandPool pool;
  // Declared last because it is built from services and pool, and so is destroyed before them.
  Dispatcher dispatcher{services, pool};
};

TEST_F(VenPayCommands, ArgumentsReachTheTillAsSent) {
  EXPECT_EQ(call("venpay_total", R"({"lines":[]})"), Reply::success(R"("0.00")"));
  // Spaces and a dollar sign are accepted: 12.50 + 3 gives 15.50. The comma in the next call is
  // not, and its refusal quotes the text as typed.
  EXPECT_EQ(call("venpay_total", R"({"lines":[" $12.50 ","3"]})"), Reply::success(R"("15.50")"));
  EXPECT_EQ(call("venpay_total", R"({"lines":["1,250"]})"),
            Reply::failure(contract::Message(Phrase("refusals.venpayNotAnAmount", {PhraseValue::of_text("1,250")}),
                                             "\"1,250\" isn't an amount in dollars.")));
  // The coin's case is the app core's to judge.
  EXPECT_EQ(call("venpay_charge", R"({"total":"12.50","coin":"btc"})"),
            Reply::failure(
                contract::Message(Phrase("refusals.venpayWrongCoin"), "VenPay takes Bitcoin or Litecoin for now.")));
  // The same charge with the coin in capitals gets past the coin check and stops at the lock, so
  // the coin is judged first.
  EXPECT_EQ(call("venpay_charge", R"({"total":"12.50","coin":"BTC"})"),
            Reply::failure(contract::Message(Phrase("refusals.walletLocked"), std::string(kLocked))));
  const Reply not_kept =
      Reply::failure(contract::Message(Phrase("refusals.venpayNotKept"), "That sale isn't kept any more."));
  EXPECT_EQ(call("venpay_sale", R"({"id":3})"), not_kept);
  EXPECT_EQ(call("venpay_cancel", R"({"id":3})"), not_kept);
  for (const char* name : {"venpay_sale", "venpay_cancel"}) {
    // A negative id fails while the arguments are read. Just the start of the sentence is
    // compared, up to where the detail begins.
    const Reply negative = call(name, R"({"id":-3})");
    EXPECT_FALSE(negative.ok());
    EXPECT_TRUE(negative.text.starts_with(std::string("invalid args `id` for command `") + name + "`: "))
        << negative.text;
  }
  const Reply number = call("venpay_total", R"({"lines":[12.5]})");
  EXPECT_TRUE(number.text.starts_with("invalid args `lines` for command `venpay_total`: ")) << number.text;
}

TEST_F(VenPayCommands, ASaleComesBackAsItsView) {
  ::setenv("SOLVENBY_BTC", "1", 1);
  restore();
  // The price is in millionths of a dollar: 60'000'000'000 is the "60000.00" in the reply below.
  l.core->coins().set_price(FeatureSlot::bitcoin, CoinPrice{60'000'000'000, l.clock.unix_seconds()});
  // The coin wallet has not caught up with its chain yet.
  EXPECT_EQ(call("venpay_charge", R"({"total":"12.50","coin":"BTC"})"),
            Reply::failure(contract::Message::of("refusals.venpayCatchingUp",
                                                 {"Bitcoin"})));
  l.core->coins().twins().sync(app::TwinCoin::bitcoin);
  const Reply charged = call("venpay_charge", R"({"total":"12.50","coin":"BTC"})");
  ASSERT_TRUE(charged.ok()) << charged.text;
  // The sale has id 1, so the refused charge above used up no id.
  const auto address = l.core->coins().venpay().venpay_sale(1)->address;
  // 12.50 / 60000 is 0.000208333..., rounded up at the eighth decimal to 0.00020834, so the buyer
  // doesn't pay too little.
  const std::string head = R"({"id":1,"coin":"BTC","coin_name":"Bitcoin","address":")" + address +
                           R"(","uri":"bitcoin:)" + address + R"(?amount=0.00020834","qr":[[true,)";
  EXPECT_TRUE(charged.text.starts_with(head)) << charged.text;
  EXPECT_TRUE(charged.text.ends_with(
      R"(,"amount":"0.00020834","usd":"12.50","price_usd":"60000.00","hold_left":600,"state":"waiting",)"
      R"("state_words":"Waiting for payment)" "\u2026" R"(","state_phrase":{"key":"coins.line.saleWaiting","values":{}},)"
      R"("received":"0","spend_words":"","spend_phrase":null})"))
      << charged.text;
  const Reply cancelled = call("venpay_cancel", R"({"id":1})");
  ASSERT_TRUE(cancelled.ok()) << cancelled.text;
  EXPECT_NE(cancelled.text.find(R"("state":"cancelled","state_words":"Sale cancelled.")"), std::string::npos);
  // A cancelled sale can still be looked up, and gives the same view as the cancel did.
  EXPECT_EQ(call("venpay_sale", R"({"id":1})"), cancelled);
  ::unsetenv("SOLVENBY_BTC");
  // The coin's switch is read again at each call: the sale from before is no longer shown once the
  // variable is gone.
  EXPECT_EQ(call("venpay_sale", R"({"id":1})"),
            Reply::failure(contract::Message(Phrase("refusals.coinOff", {PhraseValue::of_text("Bitcoin")}),
                                             "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.")));
}

}  // namespace
}  // namespace solvenby::commands
