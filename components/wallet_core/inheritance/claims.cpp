/*
 * Adds an inheritance claim to the wallet and later builds the payment that moves its matured
 * coins. A ClaimScan carries the decoded code and the search progress from add_claim_record
 * through scan_blocks to add_claim, which repeats the lock checks and catches up to the current
 * tip before storing. Coins and history go into the database first and the code into the safety
 * state second, so a failure there has to take the rows out again. prepare_claim works from the
 * stored claims: it picks coins, computes the fee, reserves it and builds the spend.
 */
#include "wallet_core/inheritance/claims.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/codec.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/inheritance/plans.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::inheritance {
namespace {

constexpr std::string_view kChainChanged = "the network's chain changed; sync and try again";
constexpr std::string_view kLabel = "inheritance";

WalletError refused(std::string text) {
  return WalletError::with_text(WalletError::Kind::Inheritance, std::move(text));
}

// Amounts, heights and times are unsigned here but stored signed. Clamping keeps a huge value from
// turning negative: UINT64_MAX becomes INT64_MAX.
std::int64_t capped(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

OutPoint outpoint_of(const WalletCoin& c) {
  return OutPoint{c.txid, c.vout};
}

// Takes the rows of the scan's transactions out again, for a claim whose
// code could not be remembered.
Result<void, WalletError> undo_rows(Wallet& w, const ClaimScan& scan) {
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  // Coins are forgotten only where they sit on this scan's lock, so other coins of the same
  // transaction stay.
  for (const auto& hit : scan.search.hits) {
    SOLVENBY_TRY(p.history_table.forget_claim_entry(hit.txid));
    SOLVENBY_TRY(p.coin_table.forget_coins_at(hit.txid, scan.search.lock));
  }
  return {};
}

}  // namespace

Result<void, WalletError> ClaimScan::scan_blocks(NodeApi& node) {
  return wallet::advance_claim_search(search, search.target, search.target, node);
}

// The target only grows: a lower height leaves it where it was.
void ClaimScan::extend_to(std::uint64_t height) {
  search.target = std::max(search.target, height);
}

// Runs once before the scan and again in add_claim, because claims and plans can change while the
// scan runs without the lock.
Result<Hash256, WalletError> claim_lock(Wallet& w, const ClaimCode& claim) {
  const Hash256 lock = SOLVENBY_TRY(claim_lock_of(w, claim));
  for (const auto& c : w.addresses().claims())
    if (c.lock == lock) return fail(refused("that inheritance is already added"));
  // The lock alone matches only a plan made for this wallet's own heir key;
  // the owner's key in the code tells this wallet's plans apart whoever the
  // heir is.
  for (const auto& plan : SOLVENBY_TRY(w.addresses().inheritance_plans())) {
    auto cond = plan_condition(w, plan);
    // A plan whose condition cannot be built is passed over, so it does not stop a claim from
    // being added.
    if (!cond) continue;
    const auto& owner = cond->branches.front().keys.keys;
    const bool own_key = owner.size() == 1 && owner.front() == claim.claim_key;
    if (own_key || SpendCondition::lock_v1_of(*cond) == lock)
      return fail(refused("that is this wallet's own plan"));
  }
  return lock;
}

Result<ClaimScan, WalletError> add_claim_record(Wallet& w, std::string_view code_text) {
  auto code = decode_claim(w.params(), code_text);
  if (!code) return fail(WalletError::inheritance_code(code.error().kind));
  const Hash256 lock = SOLVENBY_TRY(claim_lock(w, *code));
  const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
  return ClaimScan{*code, ClaimSearch::start(lock, code->start_height, tip.height)};
}

Result<void, WalletError> add_claim(Wallet& w, ClaimScan& scan, NodeApi& node) {
  const Hash256 lock = SOLVENBY_TRY(claim_lock(w, scan.claim));
  if (lock != scan.search.lock)
    return fail(refused("the wallet changed while looking; add the code again"));
  const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
  // Before the search has started its height says nothing, hence the first test. Afterwards, a
  // scan that reached block 100 while the wallet's tip is at 98 has read blocks the wallet does
  // not have.
  if (scan.search.started && scan.search.height > tip.height)
    return fail(WalletError::bad_chain_data(kChainChanged));
  // A block the scan passed over (or used) on the node's word must still
  // get the same word once the wallet has seen beyond it.
  const bool answered =
      scan.search.checked_verdict != 2 && scan.search.checked_height == scan.search.height;
  // The tip comparison, block and verdict are taken before the search advances, because advancing
  // can overwrite these fields. A verdict of 1 is read as rejected and 2 as no answer.
  const bool tip_above = tip.height > scan.search.height;
  const Hash256 checked = scan.search.checked_block;
  const bool was_rejected = scan.search.checked_verdict == 1;
  scan.extend_to(tip.height);
  SOLVENBY_TRY(wallet::advance_claim_search(scan.search, tip.height, tip.height, node));
  // Equal height is not enough: the last block scanned must also be the wallet's tip block, or the
  // coins found could belong to another branch.
  if (scan.search.height != tip.height || scan.search.last_id != tip.hash)
    return fail(WalletError::bad_chain_data(kChainChanged));
  if (answered) {
    // If the scan stopped at 100 and the tip is now 103, the node is asked about block 100 again
    // and must repeat its verdict. If the tip is still 100, the wallet itself holds that block, so
    // an earlier rejection contradicts it.
    if (tip_above) {
      std::optional<Block> fetched;
      const bool again = SOLVENBY_TRY(wallet::rejected_by_votes(node, checked, fetched));
      if (again != was_rejected) return fail(WalletError::bad_chain_data(kChainChanged));
    } else if (was_rejected) {
      return fail(WalletError::bad_chain_data(kChainChanged));
    }
  }

  auto stored = record_claim_coins(w, scan);
  if (stored) stored = remember_claim_code(w, scan.claim);
  // Reached when either step failed. The first error is returned once the rows are out; if taking
  // them out fails, that error is returned instead.
  if (!stored) {
    SOLVENBY_TRY(undo_rows(w, scan));
    return fail(std::move(stored).error());
  }
  // The claims are reloaded from the saved state before the addresses are rebuilt. The flag is
  // cleared last, so a failure in either step leaves it as it was.
  SOLVENBY_TRY(load_claims(w));
  SOLVENBY_TRY(w.addresses().rebuild());
  SOLVENBY_TRY(w.meta().clear_claims_lost());
  return {};
}

Result<void, WalletError> record_claim_coins(Wallet& w, const ClaimScan& scan) {
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  // Any failing row returns before the commit below, so a partly written scan is not committed.
  auto guard = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  const Hash256& lock = scan.search.lock;
  for (const auto& hit : scan.search.hits) {
    for (const auto& op : hit.spends)
      SOLVENBY_TRY(p.coin_table.mark_spent_at(op, hit.txid, capped(hit.height)));
    for (const auto& [vout, out] : hit.pays) {
      // A new writer for each output, so the stored bytes hold that output alone.
      codec::Writer wr;
      out.encode(wr);
      SOLVENBY_TRY(p.coin_table.add_claim_coin(hit.txid, vout, capped(out.amount), lock,
                                               capped(hit.height), hit.coinbase, out.kind.tag(),
                                               wr.view()));
    }
    SOLVENBY_TRY(
        p.history_table.add_claim_entry(hit.txid, capped(hit.height), capped(hit.time), kLabel));
  }
  SOLVENBY_TRY(p.address_table.mark_used(lock));
  WALLET_DB(guard.commit());
  return {};
}

Result<void, WalletError> remember_claim_code(Wallet& w, const ClaimCode& claim) {
  SafetyState state = SOLVENBY_TRY(w.safety().state());
  // The code is encoded anew from its decoded fields, so what is stored does not depend on how the
  // text was typed.
  state.claims.push_back(encode_claim(claim.claim_key, claim.heir_key_index, claim.wait,
                                      claim.start_height, w.params()));
  return w.safety().save(state);
}

Result<PreparedPayment, WalletError> prepare_claim(Wallet& w, std::uint64_t index,
                                                   SpendLimits& limits) {
  if (index >= w.addresses().claims().size()) return fail(refused("no such inheritance"));
  // A copy, so the steps below do not depend on the wallet's claims list staying unchanged.
  const ClaimRecord claim = w.addresses().claims()[static_cast<std::size_t>(index)];
  const Hash256 destination = SOLVENBY_TRY(wallet::receive_or_plan_address(w));
  // Wrapped in a lambda so that its plain refusals can be replaced by one sentence at the end;
  // errors of other kinds pass through unchanged. The index check stays outside and keeps its own
  // message.
  auto built = [&]() -> Result<PreparedPayment, WalletError> {
    // A claim still being sent holds its coins until it settles.
    const wallet::StatedCoins stated = SOLVENBY_TRY(wallet::coins_to_spend(w));
    // Forced coins may not be dropped, so too many of them is an error, while surplus claim coins
    // are simply cut off below.
    if (stated.must_spend.size() > kMaxInputs)
      return fail(WalletError::of(WalletError::Kind::TooManyCoins));
    std::vector<WalletCoin> chosen;
    for (const auto& op : stated.must_spend)
      for (const auto& c : stated.coins)
        if (outpoint_of(c) == op) chosen.push_back(c);
    for (std::size_t i = 0; i < stated.coins.size(); ++i) {
      const WalletCoin& c = stated.coins[i];
      // states[i] belongs to coins[i]. This filter applies to the added coins only; the forced
      // ones above may sit on any lock.
      if (c.output.lock != claim.lock || stated.states[i] != CoinState::ClaimReady) continue;
      if (std::find(stated.must_spend.begin(), stated.must_spend.end(), outpoint_of(c)) !=
          stated.must_spend.end())
        continue;
      chosen.push_back(c);
    }
    // Forced coins come first in the list, so the cut removes only claim coins, which are left for
    // a later call.
    if (chosen.size() > kMaxInputs) chosen.resize(kMaxInputs);
    if (chosen.empty()) return fail(refused("there is no spendable money to move yet"));
    const std::uint64_t total = SOLVENBY_TRY(wallet::coin_total(chosen));
    const std::vector<Hash256> special = SOLVENBY_TRY(inheritance_locks(w));
    // Inputs on plan or claim locks are counted apart from ordinary ones, because the fee function
    // takes the two counts separately. Forced coins can make the mix uneven.
    std::uint64_t on_locks = 0;
    for (const auto& c : chosen)
      if (std::find(special.begin(), special.end(), c.output.lock) != special.end()) ++on_locks;
    const std::uint64_t fee =
        wallet::own_chain_fee(chosen.size() - on_locks, on_locks, kPaymentOutputBytes, 2);
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (total < fee || total - fee < kMinChange)
      return fail(refused("there is too little money to cover the fee"));
    const std::uint64_t id = SOLVENBY_TRY(limits.reserve(w, fee, destination, true));
    return wallet::finish_or_release(
        wallet::build_spend(w, destination, total - fee, std::move(chosen), fee, 0, {}, id,
                            std::nullopt),
        w, limits, id);
  }();
  // To the heir every plain refusal from here means the same: not yet.
  if (!built && built.error().kind == WalletError::Kind::Inheritance)
    return fail(refused("nothing can be claimed yet"));
  return built;
}

Result<bool, WalletError> claims_lost(const Wallet& w) {
  return w.meta().claims_lost();
}

Result<std::optional<std::uint64_t>, WalletError> coin_amount(const Wallet& w, const Hash256& txid,
                                                              std::uint32_t vout) {
  const auto amount = SOLVENBY_TRY(wallet_detail::parts(w).coin_table.amount_of(txid, vout));
  if (!amount) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{*amount < 0 ? 0 : static_cast<std::uint64_t>(*amount)};
}

}  // namespace solvenby::inheritance
