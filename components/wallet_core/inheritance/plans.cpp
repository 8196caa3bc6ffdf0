/*
 * Works out which locks belong to inheritance plans and claims, and totals the wallet's coins
 * against them. Locks are derived from the stored plans on each call. inheritance_info describes
 * the plan that is on and puts each coin into at most one total, while plan_leftovers sums what
 * still sits on plans that are ending or ended, which the first leaves out.
 */
#include "wallet_core/inheritance/plans.h"

#include <algorithm>
#include <optional>

#include "common/checked_math.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/coin_selection.h"

namespace solvenby::inheritance {

// Covers plans in every state as well as claims, because a coin on an ended plan's lock is still
// counted as an inheritance input when fees are computed. One plan whose condition cannot be built
// fails the whole call.
Result<std::vector<Hash256>, WalletError> inheritance_locks(Wallet& w) {
  std::vector<Hash256> locks;
  for (const auto& plan : SOLVENBY_TRY(w.addresses().inheritance_plans()))
    locks.push_back(SpendCondition::lock_v1_of(SOLVENBY_TRY(plan_condition(w, plan))));
  for (const auto& claim : w.addresses().claims()) locks.push_back(claim.lock);
  return locks;
}

Result<std::vector<Hash256>, WalletError> ended_plan_locks(Wallet& w) {
  std::vector<Hash256> locks;
  for (const auto& plan : SOLVENBY_TRY(w.addresses().inheritance_plans()))
    if (plan.ending || plan.ended)
      locks.push_back(SpendCondition::lock_v1_of(SOLVENBY_TRY(plan_condition(w, plan))));
  return locks;
}

namespace {

// An amount that would overflow the sum is left out, so the total never wraps.
void add_to(std::uint64_t& sum, std::uint64_t amount) {
  if (sum <= UINT64_MAX - amount) sum += amount;
}

// Keeps the earliest height seen: the first coin to unlock decides.
void add_unlock(std::optional<std::uint64_t>& unlock, std::uint64_t at) {
  unlock = unlock ? std::min(*unlock, at) : at;
}

bool contains(const std::vector<Hash256>& locks, const Hash256& lock) {
  return std::find(locks.begin(), locks.end(), lock) != locks.end();
}

}  // namespace

Result<std::optional<PlanInfo>, WalletError> inheritance_info(Wallet& w) {
  const auto plans = SOLVENBY_TRY(w.addresses().inheritance_plans());
  const InheritancePlan* current = nullptr;
  for (const auto& p : plans)
    if (!p.ending && !p.ended) current = &p;
  // Having no plan on is an ordinary answer, not an error.
  if (current == nullptr) return std::optional<PlanInfo>{};
  const InheritancePlan plan = *current;
  const Hash256 lock = SpendCondition::lock_v1_of(SOLVENBY_TRY(plan_condition(w, plan)));
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  PlanInfo info;
  info.number = plan.number;
  info.wait_blocks = plan.wait;
  info.confirmed = plan.confirmed;
  info.heir_key = plan.heir_key;
  auto address = address::encode(w.params().address_prefix, lock);
  if (!address) return fail(WalletError::address(address.error()));
  info.address = std::move(*address);
  info.claim_code = SOLVENBY_TRY(claim_code_for(w, plan));

  const std::vector<Hash256> ended = SOLVENBY_TRY(ended_plan_locks(w));
  const wallet::StatedCoins stated = SOLVENBY_TRY(wallet::stated_coins(w));
  for (std::size_t i = 0; i < stated.coins.size(); ++i) {
    const WalletCoin& c = stated.coins[i];
    const CoinState s = stated.states[i];
    // Coins held through someone else's plan are not the owner's to cover, so they enter no total.
    if (s == CoinState::Unusable || s == CoinState::ClaimWaiting || s == CoinState::ClaimReady)
      continue;
    if (contains(ended, c.output.lock)) continue;
    const std::uint64_t amount = c.output.amount;
    if (c.output.lock == lock) {
      const std::uint64_t height = c.height < 0 ? 0 : static_cast<std::uint64_t>(c.height);
      // A coin at height 1,000 with a wait of 50,000 unlocks at 51,000. The addition saturates, so
      // a huge wait cannot wrap to an early height.
      const std::uint64_t unlock = checked::sat_add(height, plan.wait);
      // Stakes keep their own unlock height, because a refresh does not move them; they must not
      // affect refresh_from below.
      if (c.output.kind.is<OutputKind::Stake>()) {
        add_to(info.staked, amount);
        add_unlock(info.staked_unlock, unlock);
      } else {
        add_to(info.covered, amount);
        add_unlock(info.covered_unlock, unlock);
      }
    } else if (s == CoinState::Spendable) {
      add_to(info.uncovered, amount);
    } else if (s == CoinState::Staked) {
      add_to(info.uncovered_staked, amount);
    } else {
      // Takes every remaining state, so a coin that is neither spendable nor staked is still
      // shown.
      add_to(info.uncovered_later, amount);
    }
  }
  if (info.covered_unlock) {
    // Thirty days ahead on the real networks; a third of the wait on regtest,
    // whose waits are a few dozen blocks.
    const std::uint64_t margin = w.network() == Network::regtest ? plan.wait / 3 : 43'200;
    // With the first unlock at 100,000 and a margin of 43,200 this gives 56,800, and the refresh
    // is due from tip 56,799, since the next block is the one that counts. An unlock within the
    // margin gives 0, due at once.
    info.refresh_from = *info.covered_unlock > margin ? *info.covered_unlock - margin : 0;
    info.refresh_due = tip + 1 >= *info.refresh_from;
  }
  return std::optional<PlanInfo>{std::move(info)};
}

Result<std::uint64_t, WalletError> plan_leftovers(Wallet& w) {
  const std::vector<Hash256> ended = SOLVENBY_TRY(ended_plan_locks(w));
  const wallet::StatedCoins stated = SOLVENBY_TRY(wallet::stated_coins(w));
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < stated.coins.size(); ++i) {
    const WalletCoin& c = stated.coins[i];
    // Stakes and coins not yet spendable count too, so the sum can exceed what could be moved
    // right now.
    if (stated.states[i] == CoinState::Unusable || !contains(ended, c.output.lock)) continue;
    // An overflow gives 0 for the whole sum, unlike add_to, which keeps what it had.
    if (sum > UINT64_MAX - c.output.amount) return std::uint64_t{0};
    sum += c.output.amount;
  }
  return sum;
}

}  // namespace solvenby::inheritance
