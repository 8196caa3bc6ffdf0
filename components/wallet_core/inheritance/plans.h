// The owner's inheritance plans and the heir's claims as the wallet keeps
// them: the plans and claims are read back (db/plan_reader.h) and cached by
// the wallet's AddressStore; here are the locks they spend through, the
// owner's view of the current plan and what ended plans left behind.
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
#include "wallet_core/db/plan_reader.h"
#include "wallet_core/db/wallet.h"

namespace solvenby {
namespace inheritance {

// Locks spent through an inheritance condition: every plan's, then every
// claim's; and the locks of plans that are ending or ended.
Result<std::vector<Hash256>, WalletError> inheritance_locks(Wallet& w);
Result<std::vector<Hash256>, WalletError> ended_plan_locks(Wallet& w);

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
