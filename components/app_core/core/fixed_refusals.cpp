#include "app_core/core/fixed_refusals.h"

#include <array>
#include <mutex>

#include "app_core/chat/contact_ops.h"
#include "app_core/coins/btc_ltc/address_refusals.h"
#include "app_core/context/context_types.h"
#include "app_core/mining/mining.h"
#include "app_core/sends/sends.h"
#include "app_core/status/status.h"
#include "app_core/swaps/board_messages.h"
#include "contract/refusal.h"

namespace solvenby::app {

namespace {

using contract::FixedRefusal;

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
    FixedRefusal{"refusals.acceptLockTimesDiffer", offers::kLockTimesDiffer},
    FixedRefusal{"refusals.acceptLockTimesShort", offers::kLockTimesShort},
    FixedRefusal{"refusals.acceptCopied", offers::kCopiedAccept},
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
};

}  // namespace

std::span<const contract::FixedRefusal> fixed_refusals() { return kFixed; }

void keep_fixed_refusals() {
  static std::once_flag once;
  std::call_once(once, [] {
    contract::keep_refusals(kFixed);
    for (auto& [english, phrase] : address_refusals()) contract::keep_refusal(std::move(english), std::move(phrase));
  });
}

}  // namespace solvenby::app
