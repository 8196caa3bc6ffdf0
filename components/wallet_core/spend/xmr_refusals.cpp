/*
 * Turns a Monero send error into the wallet's own error type. xmr_send_phrase picks a phrase key
 * by the error's kind and fills in its amounts, text or input limit; xmr_send_refusal joins that
 * phrase with the error's plain message.
 */
#include "wallet_core/spend/xmr_refusals.h"

#include "common/amount.h"

namespace solvenby::wallet {

Phrase xmr_send_phrase(const xmr::send::XmrSendError& error) {
  using K = xmr::send::XmrSendError::Kind;
  // Amounts arrive in piconero, 10^12 to one XMR, so 2,500,000,000,000 stands for 2.5 XMR.
  const auto xmr = [](std::uint64_t piconero) {
    return PhraseValue::of_amount(amount::format_units(piconero, 12), "XMR");
  };
  // There is no default case, which lets a compiler warn when a new kind has no phrase. A value
  // outside the listed kinds falls through to the return below.
  switch (error.kind) {
    case K::NotEnough: return Phrase("refusals.xmrNotEnoughNow", {xmr(error.needed), xmr(error.spendable)});
    case K::ZeroAmount: return Phrase("refusals.zeroAmount");
    case K::Nodes: return Phrase("refusals.xmrNodesAnswered", {PhraseValue::of_text(error.text)});
    case K::NodesDisagree: return Phrase("refusals.xmrNodesDisagree");
    case K::FeeTooHigh: return Phrase("refusals.xmrFeeTooHigh", {xmr(error.fee)});
    case K::Build: return Phrase("refusals.xmrNotBuilt", {PhraseValue::of_text(error.text)});
    case K::RecordMismatch: return Phrase("refusals.xmrRecordMismatch");
    case K::RingRetryNeeded: return Phrase("refusals.xmrRingRetryAsk");
    case K::Behind: return Phrase("refusals.xmrBehind");
    case K::NotCovered: return Phrase("refusals.xmrNotCovered");
    case K::TooManyInputs:
      return Phrase("refusals.xmrTooManyInputs", {PhraseValue::of_count(xmr::send::kMaxInputs)});
    case K::GivenUpUnspendable: return Phrase("refusals.xmrGivenUpUnspendable");
  }
  return Phrase("refusals.xmrNotBuilt", {PhraseValue::of_text(error.text)});
}

WalletError xmr_send_refusal(const xmr::send::XmrSendError& error) {
  return WalletError::worded(WalletError::Kind::Monero, error.message(), xmr_send_phrase(error));
}

}  // namespace solvenby::wallet
