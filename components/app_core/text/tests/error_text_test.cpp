// The app core's refusals cross to the page as phrases, their English the
// catalog's words for them: each kind of error its key with its values
// (amounts as SLVB with their decimals, the moment a pause ends as a time),
// every key one of the page's tables, and an error the page has no words
// for as the wallet's English alone.
#include "app_core/text/error_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/address_refusals.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/context/context_types.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/mining/mining.h"
#include "app_core/sends/sends.h"
#include "app_core/settings/preferences.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/swaps/board_view.h"
#include "app_core/text/text_helpers.h"
#include "contract/catalog.h"
#include "contract/reply.h"

namespace solvenby::app {
namespace {

// The page's keys, one a line.
std::set<std::string> page_keys() {
  std::ifstream in(std::string(SOLVENBY_SOURCE_DIR) + "/frontend/src/i18n/keys.txt");
  std::set<std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.insert(line);
  return keys;
}

// Every key of `p` and of the phrases within it.
void collect_keys(const Phrase& p, std::vector<std::string>& out) {
  out.push_back(p.key);
  for (const PhraseValue& v : p.values)
    for (const Phrase& n : v.nested) collect_keys(n, out);
}

Phrase refusal(std::string key, std::vector<PhraseValue> values = {}) {
  return Phrase("refusals." + key, std::move(values));
}
PhraseValue slvb(std::string amount) { return PhraseValue::of_amount(std::move(amount), "SLVB"); }

struct Case {
  WalletError error;
  std::optional<Phrase> phrase;  // none: the wallet's own sentence goes alone
  std::string english;           // with a phrase: the catalog's words for it
};

// Another coin's refusal of an amount it can't spend now, with its figures.
WalletError short_of(WalletError::Kind kind, WalletError::Short figures) {
  WalletError e = WalletError::with_text(kind, "not enough can be spent");
  e.short_of = std::move(figures);
  return e;
}

std::vector<Case> cases() {
  using K = WalletError::Kind;
  using S = SafetyError::Kind;
  const auto btc = [](const char* units) { return PhraseValue::of_amount(units, "BTC"); };
  const PhraseValue bitcoin = PhraseValue::of_phrase(Phrase("coins.names.bitcoin"));
  const std::string btc_short = "Not enough bitcoin can be spent: 1 BTC is needed, 0 BTC can be spent now. 0.25000000 BTC "
                                "of change from a payment on its way can be spent ";
  const std::string paused = "Sending is paused because the safety record was reset. It starts again ";
  const std::string paused_why = " This happens when these wallet files are opened on another computer or by another "
                                 "user account, or when the safety record is lost, damaged or an older copy.";
  const std::string not_enough = "Not enough money: you can spend 0 SLVB, but this needs 1.0001 SLVB including the "
                                 "network fee. ";
  return {
      {short_of(K::Bitcoin, {"BTC", "0.50000000", "0.25000000", "", 0}),
       refusal("btcNotEnough", {bitcoin, btc("0.50000000"), btc("0.25000000")}),
       "Not enough bitcoin can be spent: 0.50000000 BTC is needed, 0.25000000 BTC can be spent now."},
      {short_of(K::Bitcoin, {"BTC", "1", "0", "0.25000000", 0}),
       refusal("btcNotEnoughChangeInABlock", {bitcoin, btc("1"), btc("0"), btc("0.25000000")}),
       btc_short + "once a block holds that payment."},
      {short_of(K::Bitcoin, {"BTC", "1", "0", "0.25000000", 1}),
       refusal("btcNotEnoughChangeNextBlock", {bitcoin, btc("1"), btc("0"), btc("0.25000000")}),
       btc_short + "in 1 more block."},
      {short_of(K::Bitcoin, {"BTC", "1", "0", "0.25000000", 5}),
       refusal("btcNotEnoughChangeBlocks",
               {bitcoin, btc("1"), btc("0"), btc("0.25000000"), PhraseValue::of_count(5)}),
       btc_short + "in 5 more blocks."},
      {short_of(K::Solana, {"SOL", "0.000006", "0.000005999", "", 0}),
       refusal("solNotEnough", {PhraseValue::of_amount("0.000006", "SOL"), PhraseValue::of_amount("0.000005999", "SOL")}),
       "Not enough SOL can be spent: 0.000006 SOL is needed with the network fee, 0.000005999 SOL can be spent now "
       "(Solana's rent minimum stays in the account)."},
      {short_of(K::Ethereum, {"ETH", "0.05021", "0.04979", "", 0}),
       refusal("ethNotEnough", {PhraseValue::of_amount("0.05021", "ETH"), PhraseValue::of_amount("0.04979", "ETH")}),
       "Not enough ETH can be spent: 0.05021 ETH is needed with the network fee, 0.04979 ETH can be spent now (ETH "
       "received can be spent once final, in about 13 minutes)."},
      {short_of(K::Ethereum, {"USDC", "", "1.5", "", 0}), refusal("usdcNotEnough", {PhraseValue::of_amount("1.5", "USDC")}),
       "Not enough USDC can be spent: 1.5 USDC can be spent now (USDC received can be spent once final, in about 13 "
       "minutes)."},
      {short_of(K::Monero, {"XMR", "", "2", "", 0}), refusal("xmrOnePayment", {PhraseValue::of_amount("2", "XMR")}),
       "Not enough XMR can be spent now in one payment: 2 XMR, and the payment needs its amount and a network fee."},
      {WalletError::not_enough_money(221'103'970, 500'004'540),
       refusal("notEnoughMoney", {slvb("2.2110397"), slvb("5.0000454")}),
       "Not enough money: you can spend 2.2110397 SLVB, but this needs 5.0000454 SLVB including the network fee."},
      {WalletError::not_enough_money(0, 100'010'000, 250'000'000, 0),
       refusal("notEnoughMoneyArriving", {slvb("0"), slvb("1.0001"), slvb("2.5")}),
       not_enough + "2.5 SLVB on its way to you can be spent once a block holds it, in about a minute."},
      {WalletError::not_enough_money(0, 100'010'000, 0, 349'999'036),
       refusal("notEnoughMoneyChange", {slvb("0"), slvb("1.0001"), slvb("3.49999036")}),
       not_enough + "3.49999036 SLVB of change coming back from your payment can be spent once a block holds that "
                    "payment, in about a minute."},
      {WalletError::not_enough_money(0, 100'010'000, 250'000'000, 349'999'036),
       refusal("notEnoughMoneyBoth", {slvb("0"), slvb("1.0001"), slvb("2.5"), slvb("3.49999036")}),
       not_enough + "2.5 SLVB on its way to you and 3.49999036 SLVB of change coming back from your payment can be "
                    "spent once a block holds them, in about a minute."},
      {WalletError::stake_too_small(1'000'000'000), refusal("stakeTooSmall", {slvb("10")}),
       "The smallest amount you can stake is 10 SLVB."},
      {WalletError::too_many_small_coins(1'234'000'000), refusal("tooManySmallCoins", {slvb("12.34")}),
       "Your money is spread over too many small coins for one payment (at most 500 fit), so up to 12.34 SLVB can be "
       "used now. To use it all, first combine small coins on the Send screen."},
      {WalletError::of(K::ZeroAmount), refusal("zeroAmount"), "The amount must be more than zero."},
      {WalletError::of(K::NoWallet), refusal("noWallet"), "There is no wallet on this computer yet."},
      {WalletError::sign_message(1), refusal("signTooLong"), "A message can be at most 1,000 characters."},
      {WalletError::sign_message(3), refusal("signApproval"),
       "This looks like an approval request (EIP-712). This tool only signs words you wrote yourself."},
      {WalletError::family_names(2), refusal("familyNameCount"), "There must be one name per piece."},
      {WalletError::inheritance_code(1), refusal("inheritanceCodeNetwork"), "That code is for a different network."},
      {WalletError::of(K::DroppedPaymentPending), refusal("droppedPaymentPending"),
       "An earlier payment that the network dropped could still go through, and the money it used cannot be spent "
       "again until that is ruled out. Try again once that money is spendable."},
      // The network's own reason stays plain text inside the sentence.
      {WalletError::network("timed out"), refusal("networkUnreachable", {PhraseValue::of_text("timed out")}),
       "Could not reach the network: timed out"},
      {WalletError::keystore(KeystoreError::of(KeystoreError::Kind::PasswordTooShort)),
       refusal("passwordTooShort", {PhraseValue::of_count(8)}), "The password must be at least 8 characters."},
      {WalletError::keystore(KeystoreError::of(KeystoreError::Kind::WrongPassword)),
       refusal("wrongPasswordOrDamaged"),
       "That password is not right. Check Caps Lock and the keyboard layout, then type it again."},
      {WalletError::address(AddressError::wrong_network("slvbrt")),
       refusal("addressNetwork", {PhraseValue::of_text("slvbrt")}),
       "This address is for a different network (addresses here start with slvbrt)."},
      {WalletError::address(AddressError::unsupported_version(9)),
       refusal("addressVersion", {PhraseValue::of_count(9)}),
       "This address uses a kind this version of Solvenby does not know (version 9)."},
      {WalletError::address(AddressError::wrong_length()), refusal("addressBad"),
       "This is not a valid Solvenby address. Check every character."},
      {WalletError::safety(SafetyError::over_limit(50'000'000)), refusal("overLimit", {slvb("0.5")}),
       "This would go over your sending limit. You can still send 0.5 SLVB in the next 24 hours."},
      {WalletError::safety(SafetyError::over_usd_limit(250'500'000)),
       refusal("overUsdLimit", {PhraseValue::of_count(250)}),
       "This would go over your daily sending limit for other coins. About $250 can still be sent in the next 24 "
       "hours."},
      {WalletError::safety(SafetyError{S::Paused, 1'800'000'000, {}}),
       refusal("pausedUntil", {PhraseValue::of_time(1'800'000'000)}),
       paused + "on 2027-01-15 08:00 UTC." + paused_why},
      {WalletError::safety(SafetyError{S::Paused, std::numeric_limits<std::uint64_t>::max(), {}}),
       refusal("pausedUntilCatchUp"), paused + "24 hours after the wallet next catches up with the network." + paused_why},
      {WalletError::safety(SafetyError::of(S::TooManyOpenSwaps)), refusal("tooManyOpenSwaps"),
       "Too many swaps were set up that never went ahead, so a new one can't be set up safely. Finish or end the open "
       "ones first."},
      // What only names a file or a database's own reason stays English.
      {WalletError::safety(SafetyError::io("disk full")), std::nullopt, ""},
      {WalletError::damaged("bad row"), std::nullopt, ""},
      {WalletError::with_text(K::Monero, "the Monero node refused the payment"), std::nullopt, ""},
  };
}

// Each error reaches the page as its phrase and says the catalog's words
// for it, not the wallet layer's own sentence (which differs in wording and
// figures: "this would go over your sending limit; you can still send
// 0.50000000 ..."); an error without a phrase says the wallet's sentence.
TEST(ErrorTextTest, WalletErrorsSayTheCatalogsWordsForTheirPhrase) {
  const std::set<std::string> keys = page_keys();
  ASSERT_FALSE(keys.empty());
  for (const Case& c : cases()) {
    const std::string own = c.error.message();
    SCOPED_TRACE(own);
    const contract::Message said = wallet_error_text(c.error);
    EXPECT_EQ(said.english(), c.phrase ? c.english : own);
    const std::optional<Phrase>& phrase = said.phrase();
    EXPECT_EQ(phrase, c.phrase);
    if (!phrase) continue;
    std::vector<std::string> named;
    collect_keys(*phrase, named);
    for (const std::string& k : named) EXPECT_TRUE(keys.contains(k)) << k << " is not one of the page's keys";
  }
}

// A phrase's values in English: each kind as the page's English says it
// (the catalog's renderer), a moment in UTC, a nested phrase by its own
// words; a key the catalog lacks (a phrase kept by another release) leaves
// the English given.
TEST(ErrorTextTest, PhrasesSayTheirValuesInEnglish) {
  const struct {
    PhraseValue value;
    const char* english;
  } values[] = {
      {PhraseValue::of_amount("12.50", "USD"), "$12.50"},
      {PhraseValue::of_amount("1234.50", "USD"), "$1,234.50"},
      {PhraseValue::of_amount("0.5", "LTC"), "0.5 LTC"},
      {PhraseValue::of_amount("1234.5", "LTC"), "1,234.5 LTC"},
      {PhraseValue::of_count(1001), "1001"},
      {PhraseValue::of_time(0), "1970-01-01 00:00 UTC"},
      {PhraseValue::of_time(-5), "1970-01-01 00:00 UTC"},
      // A span as the page says one: about its minutes, from 90 minutes on
      // about its hours.
      {PhraseValue::of_span(1), "about 1 minute"},
      {PhraseValue::of_span(59), "about 1 minute"},
      {PhraseValue::of_span(150), "about 3 minutes"},
      {PhraseValue::of_span(7'199), "about 2 hours"},
      {PhraseValue::of_span(172'800), "about 48 hours"},
      {PhraseValue::of_phrase(refusal("noWallet")), "There is no wallet on this computer yet."},
  };
  for (const auto& v : values) {
    EXPECT_EQ(value_english(v.value), v.english);
    // The page's English for it is the same, where the page can say it
    // without the user's clock.
    if (v.value.kind != PhraseValue::Kind::time) {
      EXPECT_EQ(contract::value_words(v.value, Language::en, {}), std::optional<std::string>(v.english));
    }
  }

  const contract::Message kept = worded_message(refusal("overLimit", {PhraseValue::of_phrase(refusal("notAKey"))}),
                                                 "Kept words.");
  EXPECT_EQ(kept.english(), "Kept words.");
  EXPECT_EQ(kept.phrase(), refusal("overLimit", {PhraseValue::of_phrase(refusal("notAKey"))}));
  EXPECT_EQ(worded_message(std::nullopt, "A node's words."), contract::Message("A node's words."));
  // Short of a value its English names: no empty place is said.
  EXPECT_EQ(worded_message(refusal("overLimit"), "Kept words.").english(), "Kept words.");
  const contract::Message known = worded_message(refusal("overLimit", {slvb("2")}), "stale words");
  EXPECT_EQ(known.english(), "This would go over your sending limit. You can still send 2 SLVB in the next 24 hours.");
  EXPECT_EQ(known.phrase(), refusal("overLimit", {slvb("2")}));
}

TEST(ErrorTextTest, RecoveryPhraseAndAddressErrorsCrossAsPhrases) {
  EXPECT_EQ(phrase_error_text(PhraseError::word_count(13)).phrase(),
            refusal("phraseWordCount", {PhraseValue::of_count(13)}));
  EXPECT_EQ(phrase_error_text(PhraseError::unknown_word("zzz")).phrase(),
            refusal("phraseUnknownWord", {PhraseValue::of_text("zzz")}));
  EXPECT_EQ(address_error_text(AddressError::bad_encoding()).phrase(), refusal("addressBad"));
  // The reply carries the phrase on to the page.
  EXPECT_EQ(contract::Reply::failure(address_error_text(AddressError::bad_encoding())).failure_phrase(),
            refusal("addressBad"));
}

// The sentences many callers fail with are one message each, its key one
// of the page's, and no two of them the same words with other keys.
TEST(ErrorTextTest, SharedRefusalsAreThePagesKeys) {
  const std::set<std::string> keys = page_keys();
  const contract::FixedMessage shared[] = {
      kWalletLockedSaid, kWrongPasswordSaid, kKeystoreNotReplacedSaid, kNeedsFullNodeSaid, kChainUnreadableSaid,
      kCannotSaveSaid, kConnectionNotApprovedSaid, kNoWalletYetSaid, Status::kExplorerUnreadableSaid,
      Mining::kRegtestOnlySaid, offers::kNotOnBoardSaid, offers::kLockTimesDifferSaid, offers::kLockTimesShortSaid,
      offers::kCopiedAcceptSaid, offers::kOwnOfferSaid, offers::kMakerOfflineSaid, Sends::kNotSentSaid,
      Sends::kSendNotApprovedSaid, Sends::kNotWhatWasShownSaid, Sends::kNoPaymentSaid, Sends::kNothingPreparedSaid,
      Sends::kAmountNumberSaid, Staking::kStakeAmountSaid, kSolAmountSaid, kEthAmountSaid,
      // A coin's confirm that words its own copy of a shared sentence.
      kSolDeclinedSaid, kSolChangedSaid,
  };
  std::map<std::string, std::string> key_of;
  for (const contract::FixedMessage& f : shared) {
    SCOPED_TRACE(f.key);
    EXPECT_TRUE(keys.contains(std::string(f.key))) << f.key;
    const contract::Message said = f;
    // The English is the catalog's, never the key shown as a sentence.
    EXPECT_NE(said.english(), f.key);
    EXPECT_FALSE(said.english().empty());
    EXPECT_EQ(contract::Reply::failure(said).failure_phrase(), Phrase(std::string(f.key)));
    const auto [at, added] = key_of.emplace(said.english(), std::string(f.key));
    if (!added) {
      EXPECT_EQ(at->second, f.key);
    }
  }
}

// The Bitcoin and Litecoin wallets' refusals of an address, an amount or a
// fee rate: each kind its own phrase, the coin a value of it.
TEST(ErrorTextTest, CoinRefusalsCarryTheirCoin) {
  const std::set<std::string> keys = page_keys();
  using B = btc::BtcAddressError;
  using L = btc::LtcAddressError;
  std::vector<contract::Message> addresses;
  for (const B::Kind kind : {B::Kind::OwnChain, B::Kind::Invalid, B::Kind::Litecoin})
    addresses.push_back(address_refusal(B{kind, {}}));
  for (const btc::BtcNetwork network : {btc::BtcNetwork::Bitcoin, btc::BtcNetwork::Testnet, btc::BtcNetwork::Testnet4,
                                        btc::BtcNetwork::Signet, btc::BtcNetwork::Regtest})
    addresses.push_back(address_refusal(B{B::Kind::OtherNetwork, network}));
  for (const L::Kind kind : {L::Kind::OwnChain, L::Kind::Bitcoin, L::Kind::Invalid, L::Kind::OtherNetwork})
    addresses.push_back(address_refusal(L{kind}));
  std::set<std::string> said;
  for (const contract::Message& m : addresses) {
    SCOPED_TRACE(m.english());
    ASSERT_TRUE(m.phrase());
    EXPECT_TRUE(keys.contains(m.phrase()->key)) << m.phrase()->key;
    said.insert(m.english());
  }
  EXPECT_EQ(said.size(), addresses.size());

  const auto text = [](const char* t) { return PhraseValue::of_text(t); };
  using BK = btc::BtcError::Kind;
  const struct {
    TwinCoin coin;
    BK kind;
    std::string english;
    Phrase phrase;
  } named[] = {
      {TwinCoin::bitcoin, BK::AmountTooSmall, "The amount is too small to send on the Bitcoin network.",
       refusal("amountTooSmall", {text("Bitcoin")})},
      {TwinCoin::litecoin, BK::AmountTooSmall, "The amount is too small to send on the Litecoin network.",
       refusal("amountTooSmall", {text("Litecoin")})},
      {TwinCoin::bitcoin, BK::FeeRateOutOfRange, "The fee must be between 1 and 1000 sat/vB.",
       refusal("feeRatePerVbyte", {text("sat/vB")})},
      {TwinCoin::litecoin, BK::FeeRateOutOfRange, "The fee must be between 1 and 1000 lit/vB.",
       refusal("feeRatePerVbyte", {text("lit/vB")})},
  };
  for (const auto& c : named) {
    const std::optional<contract::Message> m = payment_refusal(c.coin, btc::BtcError::of(c.kind));
    ASSERT_TRUE(m) << c.english;
    EXPECT_EQ(m->english(), c.english);
    EXPECT_EQ(contract::Reply::failure(*m).failure_phrase(), c.phrase) << c.english;
  }
}

}  // namespace
}  // namespace solvenby::app
