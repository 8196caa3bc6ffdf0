// The owner's inheritance plans and the heir's claims as the wallet keeps
// them: plans are read back from the sealed plan notes of the wallet's own
// transactions ("plan_notes") with the safety state's ended list, claims are
// rebuilt from the claim codes the safety state remembers. Both lists are
// cached by the wallet's AddressStore; attach() installs the plan reader and
// loads the claims when a wallet opens.
//
// A plan's lock has two branches: the owner's Claim key at the plan number
// (lock time 0) and the heir's key after `wait` blocks. A claim rebuilds the
// same lock from its claim code, with this wallet's Heir key as branch 1.
// Errors pass through as WalletError (Database, Safety, Key). One thread at
// a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>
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

// Locks spent through an inheritance condition: every plan's, then every
// claim's; and the locks of plans that are ending or ended.
Result<std::vector<Hash256>, WalletError> inheritance_locks(Wallet& w);
Result<std::vector<Hash256>, WalletError> ended_plan_locks(Wallet& w);

// A new heir code with a fresh random heir index below 2^31 (never stored).
Result<std::string, WalletError> heir_code(const Wallet& w);

// The claim code the heir needs for `plan`.
Result<std::string, WalletError> claim_code_for(const Wallet& w, const InheritancePlan& plan);

// The owner's view of the current plan (the highest-numbered one neither
// ending nor ended). Sums that would overflow stay where they were.
struct PlanInfo {
  std::uint32_t number = 0;
  std::uint32_t wait_blocks = 0;
  bool confirmed = false;
  PublicKey heir_key{};
  std::string address;                          // the plan lock as an address
  std::string claim_code;                       // for the heir
  std::uint64_t covered = 0;                    // non-stake coins on the plan lock
  std::optional<std::uint64_t> covered_unlock;  // earliest coin height + wait among them
  std::uint64_t staked = 0;
  std::optional<std::uint64_t> staked_unlock;
  std::uint64_t uncovered = 0;         // other coins spendable now
  std::uint64_t uncovered_staked = 0;  // other coins staked
  std::uint64_t uncovered_later = 0;   // other coins maturing, unlocking or burned
  std::optional<std::uint64_t> refresh_from;
  bool refresh_due = false;
};
Result<std::optional<PlanInfo>, WalletError> inheritance_info(Wallet& w);

// What is still on the locks of ending or ended plans (coins not locked);
// 0 when the sum would overflow.
Result<std::uint64_t, WalletError> plan_leftovers(Wallet& w);

}  // namespace inheritance
}  // namespace solvenby
