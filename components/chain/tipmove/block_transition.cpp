// A block's stake, finality and delegation transition on its parent's
// state, and the template and mempool questions answered by running it on
// a provisional block.

#include <algorithm>
#include <unordered_set>

#include "chain/index/chain_lookups.h"
#include "chain/store/ffg_record.h"
#include "chain/tipmove/tip_mover.h"
#include "common/checked_math.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/stake_epoch.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

namespace {

// Works out what a block changes in stakes, finality and delegation, on a coin overlay and a
// delegation view that the caller hands in. apply_block_stakes judges the votes on the parent's
// state, takes the parent's transactions back if the votes cancel it, runs the finality step and
// applies burns; a voter period's first block also gets a new stake root and state pages.
// template_stake_changes runs this on a template for its root alone. failing_pending_records runs
// it on a made-up next block, then replays the pending transactions in order on the result.
ChainError gap() {
  return ChainError::corrupt("block index has a gap");
}
ChainError no_data() {
  return ChainError::corrupt("indexed block has no data");
}


// Sets every record `undo` names to its value on `side`, through the view
// so that the stage journals the change.
void put_undo(ChainDelegationView& v, const DelegationUndo& undo, UndoSide side) {
  const bool old = side == UndoSide::Old;
  for (const auto& c : undo.nodes) v.put_node(c.key, old ? c.old_value : c.new_value);
  for (const auto& c : undo.entries) v.put_entry(c.key, old ? c.old_value : c.new_value);
  for (const auto& c : undo.tombs) v.put_tomb(c.key, old ? c.old_value : c.new_value);
  if (undo.meta) v.put_totals(old ? undo.meta->old_value : undo.meta->new_value);
}

// Reads through the view, so changes staged earlier in the same transition are in the copy.
DelegationState collect_registry(const DelegationView& v) {
  DelegationState s;
  for (auto& [k, r] : v.nodes()) s.put_node(k, std::move(r));
  for (auto& [o, r] : v.entries()) s.upsert(o, std::move(r));
  for (auto& [k, n] : v.tombs()) s.put_tomb(k, n);
  s.set_totals(v.totals());
  return s;
}

}  // namespace

// Changes coins and delegation in place, and a failure can leave them half changed, so the caller
// must drop both on error. totals is a private copy: the caller learns of a cancelled issue
// through out.cancel, not through its own totals.
Result<StakeOutcome, ChainError> TipMover::apply_block_stakes(const Block& block, const Hash256& id,
                                                              std::uint64_t h, CoinOverlay& coins,
                                                              ChainDelegationView& delegation,
                                                              const FinalityScratch& pending,
                                                              ChainTotals totals) const {
  const NetworkParams& p = rec().params();
  const std::uint64_t L = p.snapshot_interval;
  const std::uint64_t E = p.epoch_length;
  const Hash256& parent_id = block.header.prev_id;
  auto pe = rec().block_index().find(parent_id);
  if (pe == rec().block_index().end() || h == 0) return fail(gap());
  const IndexEntry& parent = pe->second;
  const std::uint64_t ph = parent.height;

  auto snapshot = SOLVENBY_TRY(
      fin_.load_snapshot(parent_id, ph, stake::snapshot_height(ph, p), &pending.snapshots));
  auto parent_entry = SOLVENBY_TRY(fin_.finality_entry_at(parent_id, &pending));
  const FfgState& parent_state = parent_entry->state;
  // Bans come from the parent's state, before this block's own finality step has run.
  auto verdict = vote::verify_block_votes(
      block.votes, parent_id, parent.work_hash, parent.header.time, block.header.time, *snapshot,
      snapshot->active, p, [&](const FinalityKey& key) { return parent_state.is_banned(key); });
  if (!verdict) return fail(ChainError::invalid(std::move(verdict).error()));
  const bool cancels = *verdict == vote::kParentCancelled;

  StakeOutcome out;
  std::set<OutPoint> restored;
  if (cancels) {
    // The count must be exactly one, so an empty transaction list is refused as well.
    if (block.transactions.size() != 1) {
      return fail(ChainError::invalid(BlockError::cancelling_block_has_transactions()));
    }
    auto pblock = SOLVENBY_TRY(rec().read_block(parent_id));
    if (!pblock) return fail(no_data());
    const BlockUndo pundo = SOLVENBY_TRY(rec().read_undo(parent_id, pending));
    // Walks backwards, so if an outpoint were listed twice its earliest value would be written
    // last and stand.
    for (auto it = pundo.spent.rbegin(); it != pundo.spent.rend(); ++it) {
      coins.insert_or_assign(it->first, it->second);
      restored.insert(it->first);
    }
    for (const Transaction& tx : pblock->transactions) {
      const Hash256 txid = tx.txid();
      for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
        // Runs after the spent coins are back: a coin the parent both created and spent may have
        // been restored above, and must end up absent. The empty value stays in the overlay as a
        // mark that the coin is gone.
        coins.insert_or_assign(OutPoint{txid, n}, std::nullopt);
        restored.erase(OutPoint{txid, n});
      }
    }
    // The parent's transactions are undone but its burns still hold, so their new values are
    // written again. The order matters: a record touched by both must end with the burn's value.
    put_undo(delegation, pundo.tx_delegation, UndoSide::Old);
    put_undo(delegation, pundo.burn_delegation, UndoSide::New);
    // The cancelled issue returns to the reserve: with reserve 900, issued 100 and a parent that
    // issued 10, the copy becomes 910 and 90. Both bounds are checked before either field changes.
    const auto reserve = checked::add(totals.reserve, pundo.issued);
    if (!reserve) return fail(ChainError::corrupt("staking reserve overflow"));
    if (totals.issued < pundo.issued) return fail(ChainError::corrupt("supply totals underflow"));
    totals.reserve = *reserve;
    totals.issued -= pundo.issued;
    out.cancel = StakeOutcome::Cancel{std::move(*pblock), pundo.issued};
  }

  auto step =
      SOLVENBY_TRY(fin_.apply_block_finality(*parent_entry, block, id, h, cancels, true, true));
  out.finality_entry = step.entry;
  out.finality = state_of(step.entry);
  out.burns = step.entry->burns;
  // Only a block that starts an epoch carries the encoded record: with E = 32, block 64 does and
  // block 65 doesn't. E = 0 means no epochs and must be tested before the modulo.
  if (E != 0 && h % E == 0) {
    out.ffg_record = FfgRecord{step.entry->state, step.entry->lists, step.entry->burns}.encode();
  }

  // Burns that hit stakes the cancel has just put back.
  std::vector<OutPoint> unlinked;
  for (const BurnRecord& b : out.burns) {
    // Burns of other coins are passed over here; only coins this cancel put back are handled.
    if (!restored.contains(b.outpoint)) continue;
    auto it = coins.find(b.outpoint);
    if (it == coins.end() || !it->second) {
      return fail(ChainError::corrupt("a restored stake isn't in the coin set"));
    }
    // The coin is copied out before the reset below empties its overlay entry.
    out.restored_burned.push_back(FlaggedCoin{b.outpoint, *it->second, b.same_block});
    it->second.reset();
    unlinked.push_back(b.outpoint);
  }
  delegation::remove_spent(delegation, unlinked);

  out.active = snapshot->active;
  if (snapshot->active) {
    out.reward_snapshot = snapshot;
    stake::count_duties_node(delegation, *snapshot, parent.work_hash, block.votes);
    if (!block.votes.empty()) {
      // Stakes whose validator missed its finality vote vote unpaid, judged
      // on the parent's state advanced through the epoch the block starts,
      // over the parent's own branch: what a template on the parent reads
      // (tip_finality_state, which is that state when the parent is the
      // tip, kept for the next template), so a block taken on the tip is
      // taken again in a reorganisation and the other way round.
      std::shared_ptr<const FfgState> judged_at_tip;
      if (parent_id == rec().tip()) judged_at_tip = SOLVENBY_TRY(fin_.tip_finality_state());
      FfgState judged = judged_at_tip ? *judged_at_tip : parent_state;
      // The state from tip_finality_state is already advanced, so only the parent's own state is
      // moved on here, and only at an epoch start: with E = 32, h = 64 processes epoch 2. The work
      // is done on a copy, since the parent's entry is shared.
      if (!judged_at_tip && E != 0 && h % E == 0) {
        judged.process_epoch(p, h / E, BranchChainView(rec(), parent_id, ph));
      }
      for (const Vote& v : block.votes) {
        if (judged.missed_attestation(p, h, v.stake)) out.unrewarded.insert(v.stake);
      }
    }
  }

  // Outside a period's first block the root is the one already on the parent's branch: with L =
  // 100, block 201 keeps it and block 200 builds a new one.
  if (L == 0 || h % L != 0) {
    out.stake_root =
        SOLVENBY_TRY(fin_.stake_root_record_on_branch(parent_id, ph, &pending.stake_roots));
    return out;
  }

  // The first block of a voter period.
  std::vector<StakeEntry> stakes = SOLVENBY_TRY(stake_set_with(coins));
  // Reached only at period starts, so h must divide by both L and stake_epoch. It has to run
  // before the registry is collected, or the stakes and pages below would miss the changes the
  // epoch makes.
  if (p.stake_epoch != 0 && h % p.stake_epoch == 0) {
    auto done = stake::process_stake_epoch_node(delegation, stakes, h, totals.issued, p);
    if (!done) {
      return fail(ChainError::corrupt("delegation state at an epoch boundary: " +
                                      std::string(message(done.error()))));
    }
  }
  // The registry in memory, read once: the delegation fields of every stake
  // come from it, and so do the state pages below.
  const DelegationState registry = collect_registry(delegation);
  for (StakeEntry& e : stakes) e = stake::fill_delegation_fields_light(registry, std::move(e));
  // The candidate is drawn for one period ahead; the saturating sum keeps a huge height from
  // wrapping round to a small one.
  StakeList candidate = stake::voting_snapshot_light(stakes, checked::sat_add(h, L), p);
  std::shared_ptr<const StakeList> fresh;
  // A new voter list is made only if the period starting at h + L takes its snapshot from this
  // very height. Otherwise fresh stays null and the candidate serves just the root and the pages.
  if (stake::snapshot_height(checked::sat_add(h, L), p) == h) {
    const std::set<OutPoint> absent =
        SOLVENBY_TRY(absent_voters(block.votes, parent_id, ph, candidate, &pending.snapshots));
    // The candidate's entries are not read again once the fresh list holds
    // them: moved, and the absent ones dropped in place.
    StakeList next;
    next.entries = std::move(candidate.entries);
    std::erase_if(next.entries, [&](const StakeEntry& e) { return absent.contains(e.outpoint); });
    next.total = candidate.total;
    next.active = candidate.active;
    fresh = std::make_shared<const StakeList>(std::move(next));
  }
  // Once fresh exists, candidate.entries has been moved from, so the voters must be read from
  // fresh.
  const std::vector<StakeEntry>& voters = fresh ? fresh->entries : candidate.entries;
  std::vector<StakeEntry> rest;
  // The min keeps the unsigned subtraction from wrapping: 5 stakes and 3 voters reserve 2, while 3
  // stakes and 5 voters reserve 0.
  rest.reserve(stakes.size() - std::min(stakes.size(), voters.size()));
  {
    std::unordered_set<OutPoint, OutPointHasher> voting;
    voting.reserve(voters.size());
    for (const StakeEntry& e : voters) voting.insert(e.outpoint);
    for (StakeEntry& e : stakes) {
      // Voters dropped as absent land here too, so they still count among the stakes under the
      // root.
      if (!voting.contains(e.outpoint)) rest.push_back(std::move(e));
    }
  }
  if (!step.snapshot) return fail(ChainError::corrupt("no finality snapshot"));
  const ChunkRoots registry_roots = delegation::root_of(delegation);
  const auto [registry_hash, node_count] = delegation::registry_hash(registry_roots);
  const Hash256 finality_root = step.snapshot->root();
  // Filled by build and handed on to build_pages, so the root must be built first.
  stake_root::StakeLeaves leaves;
  const StakeRootRecord record = stake_root::build(
      voters, rest, candidate.active ? 1 : 0,
      RegistryRecord{totals.issued, registry_hash, node_count, finality_root}, leaves);
  if (record.failed()) return fail(ChainError::corrupt("stake amounts overflow"));

  StakeOutcome::Period period;
  period.state_hash = finality_root;
  for (const StatePageRecord& page :
       serve::build_pages(voters, rest, registry, record, *step.snapshot, registry_roots,
                          step.snapshot->list_roots(), &leaves)) {
    period.state_pages.push_back(page.encode());
  }
  out.period = std::move(period);
  out.new_snapshot = std::move(fresh);
  out.stake_root = record;
  out.stake_root_is_new = true;
  return out;
}

// Tallies the votes on each block of the parent's period, walking back from the parent. Votes on a
// block sit in its child, hence the offset: with L = 100 and a parent at 199, the given votes are
// counted for block 199, those inside 199 for 198, and so on to block 100. Nobody is dropped if
// the candidate or the governing snapshot is inactive.
Result<std::set<OutPoint>, ChainError> TipMover::absent_voters(
    std::span<const Vote> votes, const Hash256& parent_id, std::uint64_t parent_height,
    const StakeList& candidate,
    const std::map<Hash256, std::shared_ptr<const StakeList>>* overlay) const {
  std::set<OutPoint> none;
  if (!candidate.active) return none;
  auto governing = SOLVENBY_TRY(fin_.load_snapshot(
      parent_id, parent_height, stake::snapshot_height(parent_height, rec().params()), overlay));
  if (!governing->active) return none;
  const std::uint64_t L = rec().params().snapshot_interval;
  const std::uint64_t start = L == 0 ? 0 : parent_height / L * L;
  AbsentCounters counters;
  std::vector<Vote> on_block(votes.begin(), votes.end());
  Hash256 voted = parent_id;
  for (std::uint64_t height = parent_height;; --height) {
    auto it = rec().block_index().find(voted);
    if (it == rec().block_index().end())
      return fail(ChainError::corrupt("a voted block isn't indexed"));
    vote::tally_absent(counters, *governing, it->second.work_hash, on_block);
    // Leaving before the decrement keeps the unsigned height from wrapping when the period starts
    // at 0.
    if (height <= start) break;
    auto b = SOLVENBY_TRY(rec().read_block(voted));
    if (!b) return fail(no_data());
    on_block = std::move(b->votes);
    voted = b->header.prev_id;
  }
  return vote::absent_to_drop(counters, candidate, rec().params());
}

Result<Hash256, ChainError> TipMover::template_stake_changes(const Block& block,
                                                             std::uint64_t h) const {
  const std::uint64_t L = rec().params().snapshot_interval;
  if (h == 0) return fail(gap());
  if (L == 0 || h % L != 0) {
    // Must agree with the early return of apply_block_stakes, which gives such a block its
    // parent's record; h - 1 is valid because 0 was refused above.
    return stake_root::root_v3(
        SOLVENBY_TRY(fin_.stake_root_record_on_branch(block.header.prev_id, h - 1)));
  }
  CoinOverlay coins;
  DelegationChanges changes;
  const FinalityScratch scratch;
  ChainDelegationView view(rec().store(), changes);
  auto out =
      SOLVENBY_TRY(apply_block_stakes(block, block.id(), h, coins, view, scratch, rec().totals()));
  // Store errors met by the view surface here, so the root is given out only after this check.
  if (auto u = view.finish(); !u) return fail(ChainError::store(std::move(u).error()));
  if (!out.stake_root) return fail(ChainError::corrupt("a period's first block has no root"));
  return stake_root::root_v3(*out.stake_root);
}

Result<std::set<Hash256>, ChainError> TipMover::failing_pending_records(
    std::span<const Vote> votes, std::uint64_t time,
    std::span<const Transaction> transactions) const {
  std::set<Hash256> failing;
  // Without records nothing can be refused, and the scan of the stake set is spared.
  if (std::none_of(transactions.begin(), transactions.end(),
                  [](const Transaction& tx) { return tx.carries_records(); })) return failing;
  auto tip_entry = rec().block_index().find(rec().tip());
  if (tip_entry == rec().block_index().end())
    return fail(ChainError::corrupt("the tip isn't indexed"));
  const std::uint64_t h = rec().tip_height() + 1;

  CoinOverlay coins;
  DelegationChanges changes;
  {
    Block next;
    next.header = tip_entry->second.header;
    next.header.prev_id = rec().tip();
    next.header.time = time;
    next.votes.assign(votes.begin(), votes.end());
    // A bare coinbase, so that votes cancelling the tip take its records
    // back here as the next block will.
    Transaction coinbase;
    coinbase.lock_time = static_cast<std::uint32_t>(h);
    next.transactions.push_back(std::move(coinbase));
    const FinalityScratch scratch;
    ChainDelegationView view(rec().store(), changes);
    auto out = apply_block_stakes(next, next.id(), h, coins, view, scratch, rec().totals());
    auto closed = view.finish();
    // The transition may have stopped halfway, so its coin and delegation changes are both dropped
    // and the transactions are judged on the tip's state as it stands.
    if (!out || !closed) {
      coins.clear();
      changes = DelegationChanges{};
    }
  }

  std::map<OutPoint, StakeEntry> stakes;
  for (StakeEntry& e : SOLVENBY_TRY(stake_set_with(coins))) {
    const OutPoint op = e.outpoint;
    stakes.emplace(op, std::move(e));
  }
  auto snapshot = SOLVENBY_TRY(fin_.stake_snapshot_at(rec().tip()));
  KeyWeights weights;
  {
    ChainDelegationView view(rec().store(), changes);
    std::vector<StakeEntry> all;
    all.reserve(stakes.size());
    for (const auto& [op, e] : stakes) all.push_back(e);
    weights = stake::apply_delegations_node(view, all);
    if (auto u = view.finish(); !u) return fail(ChainError::store(std::move(u).error()));
  }
  // Captures stakes by reference, so each lookup sees the stakes as the replay has left them so
  // far.
  const delegation::StakeLookup lookup = [&](const OutPoint& op) -> const StakeEntry* {
    auto it = stakes.find(op);
    return it == stakes.end() ? nullptr : &it->second;
  };

  for (const Transaction& tx : transactions) {
    const Hash256 txid = tx.txid();
    // Needs parents listed before children: if A fails, B spending A fails, and then C spending B.
    // A skipped transaction leaves the replayed state untouched.
    if (std::any_of(tx.inputs.begin(), tx.inputs.end(),
                    [&](const TxInput& in) { return failing.contains(in.prevout.txid); })) {
      failing.insert(txid);
      continue;
    }
    auto records = delegation::records_of_tx(tx);
    if (!records) {
      failing.insert(txid);
      continue;
    }
    // The view's rollback covers delegation records only, so the two plain containers need copies
    // of their own.
    const std::map<OutPoint, StakeEntry> stakes_before = stakes;
    const KeyWeights weights_before = weights;
    ChainDelegationView view(rec().store(), changes);
    if (tx.creates_unbonding()) {
      for (const TxInput& in : tx.inputs) {
        if (auto it = stakes.find(in.prevout); it != stakes.end()) {
          // Must come before the erase, which ends the entry's lifetime.
          stake::merge_delegation(weights, view, it->second);
          stakes.erase(it);
        }
        const OutPoint spent[1] = {in.prevout};
        delegation::remove_spent(view, spent);
      }
    }
    for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
      const OutputKind::Stake* s = tx.outputs[n].kind.get<OutputKind::Stake>();
      if (!s) continue;
      const OutPoint op{txid, n};
      StakeEntry e = StakeEntry::from_output(op, tx.outputs[n].amount, tx.outputs[n].lock, *s, h);
      // New stakes are entered before the records are applied, so a record can find a stake
      // created by its own transaction.
      stake::apply_changes(weights, e);
      stakes.insert_or_assign(op, std::move(e));
    }
    bool refused = false;
    if (!records->empty()) {
      // The empty test comes first because front() on an empty vector is undefined.
      refused = tx.inputs.empty() ||
                !delegation::apply_records_node(view, *records, tx.inputs.front().prevout, lookup,
                                                weights, rec().params(), h, snapshot->total);
    }
    if (refused) {
      if (auto r = view.rollback(); !r) return fail(ChainError::store(std::move(r).error()));
      stakes = stakes_before;
      weights = weights_before;
      failing.insert(txid);
      continue;
    }
    // Closing the view keeps this transaction's changes in the shared set, where the next
    // transaction's view starts from them.
    if (auto u = view.finish(); !u) return fail(ChainError::store(std::move(u).error()));
  }
  return failing;
}

}  // namespace solvenby
