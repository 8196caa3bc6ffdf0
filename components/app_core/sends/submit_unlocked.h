// The submit of a transaction recorded as sending (a payment or a staking
// step): with no wallet lock held, so the chain source's admission (the
// node's chain lock, then its pool lock) never waits under it.
#pragma once

#include <string>

#include "app_core/core/app_core.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::app {

Result<void, std::string> submit_unlocked(AppCore& core, const Transaction& tx)
    EXCLUDES(core.session().wallet_mu_);

}  // namespace solvenby::app
