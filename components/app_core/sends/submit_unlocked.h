// The submit of a transaction recorded as sending (a payment or a staking
// step): with no wallet lock held, so the chain source's admission (the
// node's chain lock, then its pool lock) never waits under it.
#pragma once

#include <string>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::app {

// Sends::submit_to_chain, called with `session`'s wallet lock not held.
MessageOr<void> submit_unlocked(const Sends& sends, WalletSession& session, const Transaction& tx)
    EXCLUDES(session.wallet_mu_);

}  // namespace solvenby::app
