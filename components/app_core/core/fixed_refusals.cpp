/*
 * Builds the table that ties each shared English refusal to a phrase key and its values, so a
 * refusal failed with as plain text can still be matched to its phrase. Sentences that need no
 * value sit in a constant array; those that name a coin or a unit, or come from an address check,
 * are put together at run time. keep_fixed_refusals hands both sets, along with the Bitcoin and
 * Litecoin address refusals, to the contract layer. The English is taken from the constants and
 * error types themselves, so rewording one there carries over here, while a new sentence needs its
 * own entry.
 */
#include "app_core/core/fixed_refusals.h"

#include <array>
#include <mutex>

#include "app_core/chat/contact_ops.h"
#include "app_core/coins/btc_ltc/address_refusals.h"
#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/coins/sol/solana.h"
#include "app_core/coins/xmr/monero.h"
#include "app_core/context/context_types.h"
#include "app_core/mining/mining.h"
#include "app_core/settings/preferences.h"
#include "app_core/sends/sends.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/text/small_checks.h"
#include "app_core/text/text_helpers.h"
#include "btc/wallet/btc_error.h"
#include "contract/refusal.h"
#include "eth/payment.h"
#include "sol/address.h"
#include "xmr/monero_keys.h"

namespace solvenby::app {

namespace {

using contract::FixedRefusal;

// The array's size and type are deduced, so every element has to be a FixedRefusal; the offers
// entries ending in Said already are, key included. Being constexpr at namespace scope, it lasts
// as long as the program, which the span from fixed_refusals() relies on.
constexpr std::array kFixed{
    FixedRefusal{"refusals.walletLocked", kWalletLocked},
    FixedRefusal{"refusals.wrongPassword", kWrongPassword},
    FixedRefusal{"refusals.keystoreNotReplaced", kKeystoreNotReplaced},
    FixedRefusal{"refusals.needsFullNode", kNeedsFullNode},
    FixedRefusal{"refusals.chainUnreadable", kChainUnreadable},
    FixedRefusal{"refusals.cannotSave", kCannotSaveText},
    FixedRefusal{"refusals.connectionNotApproved", kConnectionNotApproved},
    FixedRefusal{"refusals.explorerUnreadable", Status::kExplorerUnreadableText},
    FixedRefusal{"refusals.regtestOnly", Mining::kRegtestOnlyText},
    FixedRefusal{"refusals.offerNotOnBoard", offers::kNotOnBoard},
    offers::kLockTimesDifferSaid,
    offers::kLockTimesShortSaid,
    offers::kCopiedAcceptSaid,
    offers::kOwnOfferSaid,
    offers::kMakerOfflineSaid,
    FixedRefusal{"refusals.chatWriteSomething", chat::kWriteSomethingText},
    FixedRefusal{"refusals.chatNameTooLong", chat::kNameTooLongText},
    FixedRefusal{"refusals.chatNoteTooLong", chat::kNoteTooLongText},
    FixedRefusal{"refusals.chatAmount", chat::kAmountText},
    FixedRefusal{"refusals.chatNoSession", chat::kNoSessionText},
    FixedRefusal{"refusals.chatContactGone", chat::kContactGoneText},
    FixedRefusal{"refusals.chatOutboxFull", chat::kOutboxFullText},
    FixedRefusal{"refusals.chatRequestNotHere", chat::kRequestNotHereText},
    FixedRefusal{"refusals.chatNotATxid", chat::kNotATxidText},
    FixedRefusal{"refusals.chatRepeatedRequest", chat::kRepeatedRequestText},
    FixedRefusal{"refusals.chatAlreadyTold", chat::kAlreadyToldText},
    FixedRefusal{"refusals.chatTxidTold", chat::kTxidToldText},
    FixedRefusal{"refusals.chatPaymentMismatch", chat::kPaymentMismatchText},
    FixedRefusal{"refusals.chatNoRelays", chat::kNoRelaysText},
    FixedRefusal{"refusals.chatRandomFailed", chat::kRandomFailedText},
    // Each coin's confirm says these in the same words.
    FixedRefusal{"refusals.sendNotApproved", Sends::kNotSentText},
    FixedRefusal{"refusals.sendNotApprovedReview", Sends::kSendNotApprovedText},
    FixedRefusal{"refusals.notWhatWasShown", Sends::kNotWhatWasShownText},
    // The own coin's confirms (a payment, a stake or a move, a helper's or a
    // delegation's record) with nothing prepared.
    FixedRefusal{"refusals.noPaymentToConfirm", Sends::kNoPaymentText},
    FixedRefusal{"refusals.nothingToConfirmYet", Sends::kNothingPreparedText},
    FixedRefusal{"refusals.amountNumber", Sends::kAmountNumberText},
    FixedRefusal{"refusals.stakeAmountNumber", Staking::kStakeAmountText},
    FixedRefusal{"refusals.solAmountNumber", kSolAmountHelpText},
    FixedRefusal{"refusals.ethAmountNumber", kEthAmountHelpText},
    // Every coin's answer before there is a wallet, in the same words.
    FixedRefusal{"refusals.createWalletFirst", kNoWalletYet},
};

// Copies the view into a string of its own before wrapping it as a phrase value.
PhraseValue text(std::string_view t) { return PhraseValue::of_text(std::string(t)); }

}  // namespace

std::span<const contract::FixedRefusal> fixed_refusals() { return kFixed; }

// Each pair is the full English sentence first, then the phrase. Several sentences may share a key
// and differ only in the value: the ETH and SOL off texts both give refusals.coinOff, one with
// "ETH", the other with "SOL". The list is built anew at each call, and the caller owns it.
std::vector<std::pair<std::string, Phrase>> coin_refusals() {
  std::vector<std::pair<std::string, Phrase>> out;
  // Two entries per coin, four in all. The name comes from the coin's profile, so a third coin of
  // this family would need only its place in this list.
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    const CoinProfile& p = profile_of(coin);
    out.push_back({std::string(p.off_text), Phrase("refusals.coinOff", {text(p.name)})});
    // Not the key used for ETH and SOL below, which is coins.line.opensWhenUnlocked: the two say
    // different sentences and must not be merged.
    out.push_back({std::string(p.not_open_text), Phrase("coins.line.walletOpensWhenUnlocked", {text(p.name)})});
  }
  out.push_back({std::string(kEthOffText), Phrase("refusals.coinOff", {text("ETH")})});
  out.push_back({std::string(kSolOffText), Phrase("refusals.coinOff", {text("SOL")})});
  out.push_back({std::string(kXmrOffText), Phrase("refusals.coinOff", {text("XMR")})});
  out.push_back({std::string(kEthClosedText), Phrase("coins.line.opensWhenUnlocked", {text("ETH")})});
  out.push_back({std::string(kSolClosedText), Phrase("coins.line.opensWhenUnlocked", {text("SOL")})});
  out.push_back({std::string(kSolNothingToConfirm), Phrase("refusals.nothingToConfirm", {text("SOL")})});
  out.push_back({std::string(kSolNoBalanceText), Phrase("refusals.balanceNotChecked", {text("SOL")})});
  // No values: this sentence has nothing to fill in.
  out.push_back({std::string(kSolSystemProgramText), Phrase("refusals.solSystemProgram")});
  // Solana's address check, each of its sentences.
  using SolKind = SolAddressError::Kind;
  // The kind is enough to produce the sentence, so a table of kinds and keys will do. A kind added
  // to the enum needs a row here too; the compiler does not ask for it, and its message would
  // otherwise get no phrase from this list.
  const std::pair<SolKind, const char*> sol_addresses[] = {
      {SolKind::SlvbAddress, "refusals.solAddressSlvb"},
      {SolKind::BitcoinLike, "refusals.solAddressBitcoinLike"},
      {SolKind::Ethereum, "refusals.solAddressEthereum"},
      {SolKind::Invalid, "refusals.solAddressInvalid"},
  };
  // The message is copied into a string within the same statement, so nothing refers to the
  // temporary error afterwards.
  for (const auto& [kind, key] : sol_addresses)
    out.push_back({std::string(SolAddressError{kind}.message()), Phrase(key)});
  // Ethereum's and Monero's the same way.
  using EthKind = ::solvenby::eth::EthAddressError::Kind;
  // Kinds are specific to each coin: BadChecksum and ZeroAddress exist for Ethereum only, so the
  // three tables cannot be folded into one.
  const std::pair<EthKind, const char*> eth_addresses[] = {
      {EthKind::SlvbAddress, "refusals.ethAddressSlvb"},
      {EthKind::BitcoinLike, "refusals.ethAddressBitcoinLike"},
      {EthKind::Solana, "refusals.ethAddressSolana"},
      {EthKind::BadChecksum, "refusals.ethAddressChecksum"},
      {EthKind::ZeroAddress, "refusals.ethAddressZero"},
      {EthKind::Invalid, "refusals.ethAddressInvalid"},
  };
  for (const auto& [kind, key] : eth_addresses)
    out.push_back({std::string(::solvenby::eth::EthAddressError{kind}.message()), Phrase(key)});
  using XmrKind = ::solvenby::xmr::XmrAddressError::Kind;
  // OtherNetwork and UnusualKind have rows only here, for addresses that are refused for their
  // network or their type.
  const std::pair<XmrKind, const char*> xmr_addresses[] = {
      {XmrKind::SlvbAddress, "refusals.xmrAddressSlvb"},
      {XmrKind::OtherNetwork, "refusals.xmrAddressOtherNetwork"},
      {XmrKind::UnusualKind, "refusals.xmrAddressUnusual"},
      {XmrKind::BitcoinLike, "refusals.xmrAddressBitcoinLike"},
      {XmrKind::Ethereum, "refusals.xmrAddressEthereum"},
      {XmrKind::Solana, "refusals.xmrAddressSolana"},
      {XmrKind::Invalid, "refusals.xmrAddressInvalid"},
  };
  for (const auto& [kind, key] : xmr_addresses)
    out.push_back({std::string(::solvenby::xmr::XmrAddressError{kind}.message()), Phrase(key)});
  // Off the test networks: the same sentence whether the wallet or the app
  // refused.
  out.push_back({std::string(::solvenby::eth::EthTestnetOnly{}.message()), Phrase("refusals.ethTestNetworksOnly")});
  out.push_back({std::string(sol_testnet_only_text()), Phrase("refusals.solTestNetworksOnly")});
  out.push_back({std::string(::solvenby::xmr::XmrTestnetOnly{}.message()), Phrase("refusals.xmrTestNetworkOnly")});
  // Bitcoin's wallet errors, which Litecoin says in its own words.
  const std::string too_small = btc::BtcError::of(btc::BtcError::Kind::AmountTooSmall).text();
  // Both Bitcoin sentences are kept in locals because each is used twice: as it is, and as the
  // input of litecoin_wording.
  const std::string fee_range = btc::BtcError::of(btc::BtcError::Kind::FeeRateOutOfRange).text();
  out.push_back({too_small, Phrase("refusals.amountTooSmall", {text("Bitcoin")})});
  // Litecoin's English is derived from Bitcoin's rather than written out, so the two stay in step
  // when the wallet error is reworded. The phrase key stays the same and only the coin's name
  // changes.
  out.push_back({ltc::litecoin_wording(too_small), Phrase("refusals.amountTooSmall", {text("Litecoin")})});
  // The value here is the fee unit, not the coin's name: "sat/vB" for Bitcoin and "lit/vB" for
  // Litecoin.
  out.push_back({fee_range, Phrase("refusals.feeRatePerVbyte", {text("sat/vB")})});
  out.push_back({ltc::litecoin_wording(fee_range), Phrase("refusals.feeRatePerVbyte", {text("lit/vB")})});
  return out;
}

// A second thread calling during the first run waits until it has finished, so all phrases are in
// place when any call returns. Should the first run throw, the flag stays unset and the next call
// starts over from the fixed table.
void keep_fixed_refusals() {
  static std::once_flag once;
  std::call_once(once, [] {
    contract::keep_refusals(kFixed);
    // The returned vector lives until the loop ends, and the bindings are non-const references
    // into it, so the moves take the strings and phrases out instead of copying them.
    for (auto& [english, phrase] : address_refusals()) contract::keep_refusal(std::move(english), std::move(phrase));
    for (auto& [english, phrase] : coin_refusals()) contract::keep_refusal(std::move(english), std::move(phrase));
  });
}

}  // namespace solvenby::app
