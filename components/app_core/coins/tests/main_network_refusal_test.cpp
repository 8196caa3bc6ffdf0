// On the main network every other coin is refused, both when it is turned on
// and when it is used, and the page words the refusal from its phrase.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_core/coins/btc_ltc/coin_settings.h"
#include "app_core/coins/coins.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "contract/message.h"
#include "contract/reply.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";

// Runs one table of five coins through the same two steps: turn the coin on, then use it. Both
// must fail, and the second failure must equal the first.
TEST(MainNetworkRefusal, EachCoinIsRefusedWithItsPhrase) {
  PinEnv pins;
  LightCore lc({}, app_core_testing::loopback_services(), Network::mainnet);
  // Fatal, so no coin is tried unless the wallet this test sets up exists.
  ASSERT_TRUE(lc.core->session().create_wallet(kPassword));
  Coins& coins = lc.core->coins();
  // Fills the shared phrase with the coin's name as its one argument. The ETH row does without it,
  // since its phrase is its own and takes no arguments.
  const auto coin_said = [](const char* name) {
    return Phrase("refusals.coinMainNetwork", {PhraseValue::of_text(name)});
  };
  // Both steps return MessageOr<void>, so one loop can run coins whose setters differ; each
  // turn_on lambda hands on the setter's error and drops its success value.
  const struct Case {
    const char* coin;
    std::function<MessageOr<void>()> turn_on;
    std::function<MessageOr<void>()> use;
    Phrase phrase;
  } cases[] = {
      {"BTC",
       [&]() -> MessageOr<void> {
         SOLVENBY_TRY(coins.twins().set_btc_settings(BtcSettings{true, false}, std::nullopt));
         return {};
       },
       [&] { return coins.twins().available(TwinCoin::bitcoin); }, coin_said("Bitcoin")},
      {"LTC",
       [&]() -> MessageOr<void> {
         SOLVENBY_TRY(coins.twins().set_ltc_settings(LtcSettings{true}, std::nullopt));
         return {};
       },
       [&] { return coins.twins().available(TwinCoin::litecoin); }, coin_said("Litecoin")},
      {"ETH",
       [&]() -> MessageOr<void> {
         EthSettings on;
         on.enabled = true;
         SOLVENBY_TRY(coins.ethereum().set_settings(on));
         return {};
       },
       [&] { return coins.ethereum().availability(); }, Phrase("refusals.ethMainNetwork")},
      {"SOL",
       [&]() -> MessageOr<void> {
         SolSettings on;
         on.enabled = true;
         SOLVENBY_TRY(coins.solana().set_settings(on));
         return {};
       },
       [&] { return coins.solana().availability(); }, coin_said("SOL")},
      {"XMR",
       [&]() -> MessageOr<void> {
         SOLVENBY_TRY(coins.monero().set_enabled(true));
         return {};
       },
       [&] { return coins.monero().availability(); }, coin_said("XMR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coin);
    const MessageOr<void> on = c.turn_on();
    // Must stop here if turning on succeeds: the lines below read on.error(), which exists only
    // after a failure. Stopping ends the whole test, so later coins are not tried.
    ASSERT_FALSE(on);
    EXPECT_EQ(contract::Reply::failure(on.error()).failure_phrase(), c.phrase);
    // The same English fragment is expected for each row, ETH's separate phrase included.
    EXPECT_NE(on.error().english().find("available on the main network yet"), std::string::npos)
        << on.error().english();
    // Asked after turning on was refused, so the coin was never switched on. The answer must still
    // be the network refusal, not one about the coin being off.
    const MessageOr<void> used = c.use();
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error(), on.error());
  }
}

}  // namespace
}  // namespace solvenby::app
