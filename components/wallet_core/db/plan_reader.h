// The inheritance plans and claims as the wallet reads them back: plans
// from the sealed plan notes of its own transactions with the safety
// state's ended list, claims from the claim codes the safety state
// remembers; their spend conditions and the codes handed between owner and
// heir. The wallet's open installs the plan reader and loads the claims
// (attach), and the safety store rebuilds a lost state from the notes, so
// this sits beside the stores; the plans' transactions and views are
// inheritance/.
//
// Errors pass through as WalletError (Database, Safety, Key). One thread at
// a time, like the Wallet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/spend_condition.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/inheritance_code.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {

// One claim this wallet holds as heir.
using ClaimRecord = InheritanceClaim;

namespace inheritance {

// The plans from the plan notes, ascending by number. Notes are taken with
// a height first (by height), then those without, ties by note bytes; the
// first note of a number fixes the plan's terms and later notes with other
// terms are ignored. When the safety state cannot be loaded every noted
// plan counts as ended (the caller must not cache that answer; see attach).
struct PlanRead {
  std::vector<InheritancePlan> plans;
  bool cacheable = true;
};
Result<PlanRead, WalletError> read_plans(Wallet& w);

// The reset safety state whose ended list holds every plan ever noted, for
// a safety file that is lost or cannot be believed. Drops the plan cache.
Result<SafetyState, WalletError> plan_notes_state(Wallet& w);

Result<Policy, WalletError> plan_condition(const Wallet& w, const InheritancePlan& plan);
Result<Policy, WalletError> claim_condition(const Wallet& w, const ClaimCode& claim);
// lock_v1_of the claim condition.
Result<Hash256, WalletError> claim_lock_of(const Wallet& w, const ClaimCode& claim);

// Replaces the wallet's claim list from the safety state's claim codes, in
// order; codes that no longer decode are skipped. A condition that cannot
// be built fails the call and leaves the old list. Saves nothing.
Result<void, WalletError> load_claims(Wallet& w);

// Installs the plan reader on the wallet and loads its claims.
Result<void, WalletError> attach(Wallet& w);

// A new heir code with a fresh random heir index below 2^31 (never stored).
Result<std::string, WalletError> heir_code(const Wallet& w);

// The claim code the heir needs for `plan`.
Result<std::string, WalletError> claim_code_for(const Wallet& w, const InheritancePlan& plan);

}  // namespace inheritance
}  // namespace solvenby
