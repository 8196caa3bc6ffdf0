/*
 * Builds the transactions that start, refresh and end an inheritance plan. Each entry point makes
 * its own checks, chooses a destination lock and an optional note, and hands both to
 * build_plan_transaction, which gathers coins, seals the note, works out the fee, reserves it and
 * builds the spend. Starting and refreshing pay to the lock derived from the plan, while ending
 * pays to a change address. Refusals come before the reservation, so only a failed build has a
 * reservation to give back.
 */
#include "wallet_core/inheritance/plan_transactions.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/checked_math.h"
#include "consensus/primitives/spend_condition.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/inheritance/plans.h"
#include "wallet_core/keys/inheritance_code.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/spend/coin_selection.h"

namespace solvenby::inheritance {
namespace {

WalletError refused(std::string text) {
  return WalletError::with_text(WalletError::Kind::Inheritance, std::move(text));
}

OutPoint outpoint_of(const WalletCoin& c) {
  return OutPoint{c.txid, c.vout};
}

// The lock is computed from the plan's fields each time, so a refresh pays to the same lock as the
// start did.
Result<Hash256, WalletError> plan_lock(const Wallet& w, const InheritancePlan& plan) {
  return SpendCondition::lock_v1_of(SOLVENBY_TRY(plan_condition(w, plan)));
}

Result<InheritancePlan, WalletError> plan_that_is_on(Wallet& w) {
  auto plan = SOLVENBY_TRY(w.addresses().active_plan());
  if (!plan) return fail(refused("no plan is on"));
  return *plan;
}

// The note carries the plan's number but not its key_index; prepare_plan sets the two equal.
PlanNote note_of(const InheritancePlan& plan, PlanNoteKind kind) {
  PlanNote n;
  n.kind = kind;
  n.plan_number = plan.number;
  n.heir_key = plan.heir_key;
  n.heir_key_index = plan.heir_index;
  n.wait = plan.wait;
  n.start_height = plan.made_at;
  return n;
}

}  // namespace

Result<PreparedPayment, WalletError> build_plan_transaction(Wallet& w, const Hash256& destination,
                                                            const std::optional<PlanNote>& note,
                                                            SpendLimits& limits) {
  const wallet::StatedCoins stated = SOLVENBY_TRY(wallet::coins_to_spend(w));
  // All forced coins must fit into one transaction, so their number is checked before any other
  // coin is considered.
  if (stated.must_spend.size() > kMaxInputs)
    return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  std::vector<WalletCoin> chosen;
  for (const auto& op : stated.must_spend)
    for (const auto& c : stated.coins)
      if (outpoint_of(c) == op) chosen.push_back(c);
  for (std::size_t i = 0; i < stated.coins.size(); ++i) {
    const WalletCoin& c = stated.coins[i];
    // Only coins in the Spendable state are added, so staked or still waiting coins stay where
    // they are.
    if (stated.states[i] != CoinState::Spendable) continue;
    // A forced coin can also be listed as spendable; without this check it would become an input
    // twice.
    if (std::find(stated.must_spend.begin(), stated.must_spend.end(), outpoint_of(c)) !=
        stated.must_spend.end())
      continue;
    chosen.push_back(c);
  }
  // The forced coins lead the list and survive the cut. With a limit of 500, 3 forced and 600
  // other coins, the 3 and the first 497 others are moved.
  if (chosen.size() > kMaxInputs) chosen.resize(kMaxInputs);
  if (chosen.empty()) return fail(refused("there is no spendable money to move yet"));

  std::vector<TxOutput> extra;
  if (note) {
    // The sealing key is derived from the wallet's own keys, so no separate key has to be stored
    // to open the note again.
    const Secret key = hd::plan_note_key(w.keys());
    auto sealed = plan_note::seal(*note, key.view());
    if (!sealed) return fail(WalletError::key(sealed.error()));
    auto data = DataOutput::create(ByteView(sealed->data(), sealed->size()));
    if (!data) return fail(WalletError::damaged("plan note does not fit a data output"));
    extra.push_back(std::move(*data));
  }

  const std::uint64_t total = SOLVENBY_TRY(wallet::coin_total(chosen));
  const std::vector<Hash256> special = SOLVENBY_TRY(inheritance_locks(w));
  std::uint64_t on_locks = 0;
  for (const auto& c : chosen)
    if (std::find(special.begin(), special.end(), c.output.lock) != special.end()) ++on_locks;
  // The fee is fixed before the transaction exists, so these bytes must match the outputs handed
  // to build_spend: the payment, plus 124 bytes when there is a note.
  const std::uint64_t extra_bytes = kPaymentOutputBytes + (note ? kNoteOutputBytes : 0);
  const std::uint64_t fee =
      wallet::own_chain_fee(chosen.size() - on_locks, on_locks, extra_bytes, kPlanFeeRate);
  // Comparing total with fee first keeps the unsigned subtraction from wrapping. What remains
  // becomes the single payment output and must reach kMinChange.
  if (total < fee || total - fee < kMinChange)
    return fail(refused("there is too little money to cover the fee"));

  // The coins stay the wallet's: only the fee leaves it.
  const std::uint64_t id = SOLVENBY_TRY(limits.reserve(w, fee, destination, true));
  return wallet::finish_or_release(
      wallet::build_spend(w, destination, total - fee, std::move(chosen), fee, 0, std::move(extra),
                          id, std::nullopt),
      w, limits, id);
}

Result<PreparedPayment, WalletError> prepare_plan(Wallet& w, std::string_view heir_code_text,
                                                  std::uint32_t wait_blocks, SpendLimits& limits) {
  if (!SOLVENBY_TRY(w.meta().backup_confirmed()))
    return fail(WalletError::of(WalletError::Kind::PhraseNotConfirmed));
  const auto plans = SOLVENBY_TRY(w.addresses().inheritance_plans());
  // Stricter than asking for an active plan: one that is being ended but not yet marked ended also
  // blocks a new start.
  if (std::any_of(plans.begin(), plans.end(), [](const InheritancePlan& p) { return !p.ended; }))
    return fail(refused("a plan is already on, or still being set up or ended"));
  const std::uint32_t least = min_claim_wait(w.params());
  if (wait_blocks < least)
    return fail(refused(fmt::format("the wait must be at least {} blocks", least)));
  auto code = decode_heir(w.params(), heir_code_text);
  if (!code) return fail(WalletError::inheritance_code(code.error().kind));
  {
    // The code names an heir key index, so this wallet's heir key at that same index is the one to
    // compare. For index 4 that is heir key 4.
    auto own = hd::derive_key(w.keys(), KeyKind::Heir, code->heir_key_index);
    if (!own) return fail(WalletError::key(own.error()));
    const PublicKey own_key = keys::public_key_33(*own);
    // Erased before the comparison, so neither the refusal nor the normal path keeps the private
    // key.
    keys::erase_secret(*own);
    if (own_key == code->heir_key)
      return fail(refused("that is this wallet's own heir code; ask your heir for theirs"));
  }

  const SafetyState state = SOLVENBY_TRY(w.safety().state());
  // Empty means no plan number was ever used, which differs from a highest number of 0: the first
  // gives plan 0, the second plan 1.
  std::optional<std::uint32_t> highest;
  for (const auto& p : plans) highest = std::max(highest.value_or(0), p.number);
  // The safety state can list ended plans that the address table does not. With plans 0 and 1 in
  // the table and 3 in this list, the next number is 4.
  for (std::uint32_t n : state.ended_plans) highest = std::max(highest.value_or(0), n);
  // Adding 1 to the largest number would wrap to 0 and reuse it. An empty value never equals a
  // number, so a first plan passes.
  if (highest == UINT32_MAX) return fail(refused("no plan numbers left"));

  InheritancePlan plan;
  plan.number = highest ? *highest + 1 : 0;
  // A new number thus also means a new key index, so a later plan does not share one with an ended
  // plan.
  plan.key_index = plan.number;
  plan.heir_index = code->heir_key_index;
  plan.heir_key = code->heir_key;
  plan.wait = wait_blocks;
  plan.made_at = plan_note::height_field(SOLVENBY_TRY(w.meta().tip_height()));
  // Comes after the assignments above, because the lock is derived from the filled plan. The plan
  // lives only in this local value and in the note.
  const Hash256 lock = SOLVENBY_TRY(plan_lock(w, plan));
  return build_plan_transaction(w, lock, note_of(plan, PlanNoteKind::SetUp), limits);
}

Result<PreparedPayment, WalletError> prepare_plan_refresh(Wallet& w, SpendLimits& limits) {
  const InheritancePlan plan = SOLVENBY_TRY(plan_that_is_on(w));
  const Hash256 lock = SOLVENBY_TRY(plan_lock(w, plan));
  // No note goes along, because a refresh changes nothing about the plan; the fee is smaller by
  // the note's bytes.
  return build_plan_transaction(w, lock, std::nullopt, limits);
}

Result<PreparedPayment, WalletError> prepare_end_plan(Wallet& w, SpendLimits& limits) {
  const InheritancePlan plan = SOLVENBY_TRY(plan_that_is_on(w));
  const Hash256 lock = SOLVENBY_TRY(plan_lock(w, plan));
  // The end note must be the last word on the plan: a pending payment could
  // still land on its lock after it.
  const auto pending = SOLVENBY_TRY(wallet_detail::parts(w).history_table.unconfirmed_count());
  // Counts every unconfirmed transaction of the wallet, whether or not it pays to the plan.
  if (pending > 0) return fail(refused("wait until your pending transactions are in a block"));
  const wallet::StatedCoins stated = SOLVENBY_TRY(wallet::stated_coins(w));
  // build_plan_transaction takes only spendable coins, so a stake on this lock would be left
  // behind.
  for (const auto& c : stated.coins)
    if (c.output.lock == lock && c.output.kind.is<OutputKind::Stake>())
      return fail(
          refused("unstake the plan's stakes first: their rewards would keep going to the plan"));
  const Hash256 destination = SOLVENBY_TRY(w.addresses().first_unused(KeyKind::Change));
  return build_plan_transaction(w, destination, note_of(plan, PlanNoteKind::Ended), limits);
}

}  // namespace solvenby::inheritance
