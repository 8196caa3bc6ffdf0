// A refused payment of each coin, as its prepare words it (the wallet's
// refusal, the daily limit's price note after it, Litecoin's wording,
// Monero's and the own coin's change on its way), goes to the page with its
// phrase: the reply
// carries the phrase the message was made with, never one found again by
// its English.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_error.h"

namespace solvenby::app {
namespace {

using contract::Message;

// slvb: the own coin's send, which words the wallet's refusal alone (its
// limit counts in SLVB, so no price note follows).
enum class Wording { as_is, litecoin, monero_change, slvb };

WalletError short_of(WalletError::Kind kind, WalletError::Short figures) {
  WalletError e = WalletError::with_text(kind, "not enough can be spent");
  e.short_of = std::move(figures);
  return e;
}

PhraseValue usd(const char* figure) { return PhraseValue::of_amount(figure, "USD"); }
PhraseValue slvb(std::uint64_t units) { return PhraseValue::of_amount(amount::format_amount(units), "SLVB"); }

WalletError slvb_short(std::uint64_t spendable, std::uint64_t needed, std::uint64_t coming_back) {
  WalletError e = WalletError::of(WalletError::Kind::NotEnoughMoney);
  e.first = spendable;
  e.second = needed;
  e.coming_back = coming_back;
  return e;
}
PhraseValue nested(Phrase p) { return PhraseValue::of_phrase(std::move(p)); }

TEST(RefusedPaymentReply, EachCoinsRefusalReachesThePageWithItsPhrase) {
  const PaymentNote note{"Prices are out of date, so your daily limit counts at a safer rate until they update.",
                         Phrase("coins.review.priceOutOfDate")};
  // Over the limit with nothing counted (the limit's own sentence), and with
  // the payment's dollars counted.
  const WalletError over = WalletError::safety(SafetyError::over_usd_limit(5'000'000));
  const WalletError counted = WalletError::safety(SafetyError::over_usd_limit(120'000'009'999, 240'160'001));
  const Phrase limit("refusals.overUsdLimit", {PhraseValue::of_count(5)});
  const Phrase limit_counted("refusals.overUsdLimitCounted", {usd("240.17"), usd("120000.00")});
  const auto with_note = [&](const Phrase& p) {
    return Phrase("coins.line.sentences", {nested(p), nested(note.phrase)});
  };
  const auto amount = [](const char* figure, const char* coin) { return PhraseValue::of_amount(figure, coin); };

  const struct Case {
    const char* name;
    WalletError error;
    std::optional<PaymentNote> note;
    Wording wording;
    Phrase phrase;
  } cases[] = {
      {"SLVB over its own limit", WalletError::safety(SafetyError::over_limit(150'000'000)), std::nullopt,
       Wording::slvb, Phrase("refusals.overLimit", {slvb(150'000'000)})},
      {"SLVB short", slvb_short(100'000'000, 200'000'000, 0), std::nullopt, Wording::slvb,
       Phrase("refusals.notEnoughMoney", {slvb(100'000'000), slvb(200'000'000)})},
      {"SLVB short with change on its way", slvb_short(100'000'000, 200'000'000, 50'000'000), std::nullopt,
       Wording::slvb,
       Phrase("refusals.notEnoughMoneyChange", {slvb(100'000'000), slvb(200'000'000), slvb(50'000'000)})},
      {"BTC over the limit with a price note", over, note, Wording::as_is, with_note(limit)},
      {"BTC over the limit", over, std::nullopt, Wording::as_is, limit},
      {"BTC counted with a price note", counted, note, Wording::as_is, with_note(limit_counted)},
      {"BTC short", short_of(WalletError::Kind::Bitcoin, {"BTC", "0.2", "0.1", "", 0}), note, Wording::as_is,
       Phrase("refusals.btcNotEnough",
              {nested(Phrase("coins.names.bitcoin")), amount("0.2", "BTC"), amount("0.1", "BTC")})},
      {"LTC over the limit with a price note", over, note, Wording::litecoin, with_note(limit)},
      {"LTC short", short_of(WalletError::Kind::Bitcoin, {"BTC", "0.2", "0.1", "", 0}), std::nullopt,
       Wording::litecoin,
       Phrase("refusals.btcNotEnough",
              {nested(Phrase("coins.names.litecoin")), amount("0.2", "LTC"), amount("0.1", "LTC")})},
      {"ETH counted with a price note", counted, note, Wording::as_is, with_note(limit_counted)},
      {"ETH short", short_of(WalletError::Kind::Ethereum, {"ETH", "1.5", "1", "", 0}), note, Wording::as_is,
       Phrase("refusals.ethNotEnough", {amount("1.5", "ETH"), amount("1", "ETH")})},
      {"USDC short", short_of(WalletError::Kind::Ethereum, {"USDC", "", "3", "", 0}), note, Wording::as_is,
       Phrase("refusals.usdcNotEnough", {amount("3", "USDC")})},
      {"SOL over the limit with a price note", over, note, Wording::as_is, with_note(limit)},
      {"SOL short", short_of(WalletError::Kind::Solana, {"SOL", "2", "1", "", 0}), note, Wording::as_is,
       Phrase("refusals.solNotEnough", {amount("2", "SOL"), amount("1", "SOL")})},
      {"XMR over the limit with a price note", over, note, Wording::as_is, with_note(limit)},
      {"XMR short", short_of(WalletError::Kind::Monero, {"XMR", "", "0.4", "", 0}), note, Wording::as_is,
       Phrase("refusals.xmrOnePayment", {amount("0.4", "XMR")})},
      {"XMR short with change on its way", short_of(WalletError::Kind::Monero, {"XMR", "", "0.4", "", 0}), note,
       Wording::monero_change, Phrase("refusals.xmrOnePaymentChange", {amount("0.4", "XMR"), amount("0.25", "XMR")})},
      // Refused for another reason than its figures (over the limit): the
      // refusal keeps its phrase, nested before the change's sentence.
      {"XMR over the limit with change on its way", over, std::nullopt, Wording::monero_change,
       Phrase("refusals.xmrChangeWaiting", {nested(limit), amount("0.25", "XMR")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message said = c.wording == Wording::slvb ? wallet_error_message(c.error) : spend_refusal(c.error, c.note);
    if (c.wording == Wording::litecoin) said = ltc::litecoin_message(said);
    if (c.wording == Wording::monero_change) said = xmr_pay::with_change_waiting(said, c.error, 250'000'000'000);
    const contract::Reply reply = contract::Reply::failure(said);
    EXPECT_EQ(reply.text, said.english());
    // Carried with the reply, not looked up by its sentence.
    EXPECT_EQ(reply.phrase, c.phrase);
    auto written = json::compact(c.phrase);
    ASSERT_TRUE(written);
    EXPECT_NE(reply.bridge_text().find(",\"phrase\":" + *written + "}"), std::string::npos) << reply.bridge_text();
  }
}

// The English is the catalog's words for the phrase the reply carries, not
// the wallet's own sentence ("this would go over your daily sending limit
// for other coins; about $5 ..."): the note after the refusal, Litecoin's
// coin named as Litecoin, the change after the refusal.
TEST(RefusedPaymentReply, TheEnglishIsTheCatalogs) {
  const PaymentNote note{"Prices disagree.", Phrase("coins.review.priceDisputed")};
  const WalletError over = WalletError::safety(SafetyError::over_usd_limit(5'000'000));
  const std::string over_words =
      "This would go over your daily sending limit for other coins. About $5 can still be sent in the next 24 hours.";
  EXPECT_EQ(spend_refusal(over, note).english(),
            over_words + " Price sources disagree, so your daily limit counts at a safer rate until they agree.");

  const WalletError btc = short_of(WalletError::Kind::Bitcoin, {"BTC", "0.2", "0.1", "", 0});
  const Message ltc = ltc::litecoin_message(spend_refusal(btc, std::nullopt));
  EXPECT_EQ(ltc.english(), "Not enough litecoin can be spent: 0.2 LTC is needed, 0.1 LTC can be spent now.");

  const WalletError xmr = short_of(WalletError::Kind::Monero, {"XMR", "", "0.4", "", 0});
  const Message change = xmr_pay::with_change_waiting(spend_refusal(xmr, std::nullopt), xmr, 250'000'000'000);
  const std::string coming =
      " 0.25 XMR of change from a payment on its way comes back with its block and can be spent 10 blocks later, "
      "about 20 minutes after that block.";
  EXPECT_EQ(change.english(),
            "Not enough XMR can be spent now in one payment: 0.4 XMR, and the payment needs its amount and a network "
            "fee." + coming);
  const Message over_change = xmr_pay::with_change_waiting(spend_refusal(over, std::nullopt), over, 250'000'000'000);
  EXPECT_EQ(over_change.english(), over_words + coming);
  // No change on its way: the refusal as it was.
  EXPECT_EQ(xmr_pay::with_change_waiting(spend_refusal(xmr, std::nullopt), xmr, 0), spend_refusal(xmr, std::nullopt));
}

}  // namespace
}  // namespace solvenby::app
