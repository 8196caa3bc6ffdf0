// The submit of a transaction recorded as sending (a payment or a staking
// step): with no wallet lock held, so the chain source's admission (the
// node's chain lock, then its pool lock) never waits under it.
#pragma once

#include <string>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "contract/message.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::app {

// Sends::submit_to_chain, called with `session`'s wallet lock not held.
MessageOr<void> submit_unlocked(const Sends& sends, WalletSession& session, const Transaction& tx)
    EXCLUDES(session.wallet_mu_);

// The submit's outcome as the wallet's sending record takes it: the
// source's refusal in its English (the wallet keeps words only).
Result<void, std::string> submit_words(const MessageOr<void>& submitted);

// The answer of a send whose recorded outcome failed with `e`: a refusal
// the source gave (`submitted` failed, and the wallet answered with the
// network's kind) keeps the source's own message, nested in the network's
// sentence; any other failure is the wallet's error as it is worded.
contract::Message send_refused(const WalletError& e, const MessageOr<void>& submitted);

}  // namespace solvenby::app
