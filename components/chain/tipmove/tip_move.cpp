/*
 * Moves the active chain's tip in two phases. Preparing a move walks from the target back to the
 * active chain, undoes blocks down to that fork and connects the branch, gathering the result in a
 * change set: a coin overlay, delegation changes, running totals, pending records and a store
 * batch. Each step reads through what earlier steps left in the set, so undoing comes before
 * connecting and blocks go in chain order. Committing turns the set into one batch with the new
 * tip, writes it, and only then brings memory into line. Checking a block on the tip runs the same
 * connection on a set that is thrown away.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "chain/store/record_decoders.h"
#include "chain/tipmove/tip_mover.h"
#include "common/checked_math.h"
#include "common/worker_pool.h"
#include "consensus/base/subsidy.h"
#include "consensus/stake/delegation_records.h"

namespace solvenby {

namespace {

// The limit on issued and reserve taken together. connect_given turns down a block that goes above
// it; a sum exactly equal is allowed.
constexpr std::uint64_t kSupplyCap = 2'100'000'000'000'000;

// Corrupt and not invalid: missing data says nothing against the block, so prepare_tip_move passes
// the error on without naming the branch invalid.
ChainError no_data() {
  return ChainError::corrupt("indexed block has no data");
}
ChainError underflow() {
  return ChainError::corrupt("supply totals underflow");
}
ChainError overflow() {
  return ChainError::corrupt("supply totals overflow");
}


// Ends one stage's view and takes the undo part it gathered. A store failure met inside the view
// surfaces here as a store error.
Result<DelegationUndo, ChainError> close_stage(ChainDelegationView& view) {
  auto u = view.finish();
  if (!u) return fail(ChainError::store(std::move(u).error()));
  return std::move(*u);
}

// The coin under `op` after the overlay; a spent mark is absent.
Result<std::optional<Coin>, ChainError> coin_through(const ChainRecord& cs,
                                                     const CoinOverlay& coins, const OutPoint& op) {
  // An entry in the overlay decides even when it is empty. Falling through to the store would find
  // a coin again that an earlier block of the move has spent.
  if (auto it = coins.find(op); it != coins.end()) return it->second;
  return cs.read_coin(op);
}

}  // namespace

Result<std::vector<StakeEntry>, ChainError> TipMover::stake_set_with(
    const CoinOverlay& coins) const {
  // Decoded straight from the store's iterator: no copy of the pairs.
  std::vector<StakeEntry> stored;
  // The store's estimate and a tenth more, capped: a wrong estimate costs
  // growth, never unbounded room.
  stored.reserve(std::min<std::size_t>(rec().store().estimated_size(ColumnFamily::Stakes) / 10 * 11,
                                       std::size_t{2'000'000}));
  // The visitor can only say stop or go on, so a decode error is kept here and looked at after the
  // scan's own failure has been ruled out.
  std::optional<ChainError> bad;
  auto scanned = rec().store().visit(ColumnFamily::Stakes, [&](ByteView, ByteView value) {
    auto e = codec::decode_whole(value, [](codec::Reader& r) { return StakeEntry::decode(r); });
    if (!e) {
      bad = ChainError::from_decode(e.error());
      return false;
    }
    stored.push_back(std::move(*e));
    return true;
  });
  if (!scanned) return fail(ChainError::store(std::move(scanned).error()));
  if (bad) return fail(std::move(*bad));
  // Ordered by outpoint, the last of equal outpoints kept (the store's keys
  // are the outpoints' encodings, whose index bytes order differently).
  const auto by_outpoint = [](const StakeEntry& a, const StakeEntry& b) {
    return a.outpoint < b.outpoint;
  };
  // The sort has to be stable: entries with equal outpoints keep the store's order, which is what
  // makes the last of them well defined for the merge below.
  if (!std::is_sorted(stored.begin(), stored.end(), by_outpoint))
    std::stable_sort(stored.begin(), stored.end(), by_outpoint);

  // Equal outpoints are neighbours after the sort. If there are any, the shortcut below isn't
  // taken, since only the merge drops the extra ones.
  const auto unique = [&] {
    return std::adjacent_find(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
             return a.outpoint == b.outpoint;
           }) == stored.end();
  };
  // Most blocks change no stake: the overlay's outpoints are then neither
  // stake outputs nor in the set, and the stored list is the answer.
  const auto touches = [&](const OutPoint& op, const CoinChange& change) {
    // True when the change makes a stake or hits a stored one. With 1:1, 1:256 and 3:0 stored, a
    // payment at 2:0 finds 3:0 as its lower bound, which isn't equal, so it touches nothing.
    if (change && change->output.kind.get<OutputKind::Stake>() != nullptr) return true;
    const auto at = std::lower_bound(
        stored.begin(), stored.end(), op,
        [](const StakeEntry& e, const OutPoint& o) { return e.outpoint < o; });
    return at != stored.end() && at->outpoint == op;
  };
  if (std::none_of(coins.begin(), coins.end(),
                   [&](const auto& c) { return touches(c.first, c.second); }) &&
      unique())
    return stored;

  // One merge with the overlay, which is ordered too: a stake output there
  // replaces or adds its entry, any other change removes it.
  std::vector<StakeEntry> out;
  // An upper bound: a stored entry and a change each yield at most one entry.
  out.reserve(stored.size() + coins.size());
  auto it = stored.begin();
  // Moves over the stored entries below the bound and then steps past those equal to it, because
  // the overlay decides about that outpoint. A null bound takes all that is left.
  const auto take_stored_below = [&](const OutPoint* bound) {
    while (it != stored.end() && (bound == nullptr || it->outpoint < *bound)) {
      auto next = std::next(it);
      // In a run of equal outpoints only the last has a different neighbour, so only that one is
      // kept.
      if (next == stored.end() || next->outpoint != it->outpoint) out.push_back(std::move(*it));
      it = next;
    }
    while (bound != nullptr && it != stored.end() && it->outpoint == *bound) ++it;
  };
  for (const auto& [op, change] : coins) {
    take_stored_below(&op);
    const OutputKind::Stake* s = change ? change->output.kind.get<OutputKind::Stake>() : nullptr;
    // A spend or a payment adds nothing here, and the stored entry at its outpoint has just been
    // passed over, which is how a stake leaves the set.
    if (s != nullptr) {
      out.push_back(StakeEntry::from_output(op, change->output.amount, change->output.lock, *s,
                                            change->height));
    }
  }
  take_stored_below(nullptr);
  return out;
}

// The hooks keep the bare pointer, so the pool must outlive them or be taken away again with null.
// Null clears both hooks together, leaving no hold on a pool whose loop is gone.
void TipMoveHooks::run_on(WorkerPool* pool) {
  if (pool == nullptr) {
    parallel = nullptr;
    hold_parallel = nullptr;
    return;
  }
  parallel = [pool](std::size_t n, const std::function<void(std::size_t)>& body) {
    pool->parallel_for(n, body);
  };
  // Handed out as shared_ptr<void> so that callers can keep and release the hold without knowing
  // its type. It ends with the last reference.
  hold_parallel = [pool]() -> std::shared_ptr<void> {
    return std::make_shared<WorkerPool::Hold>(*pool);
  };
}

Result<BlockTxOutcome, ChainError> TipMover::apply_block_txs(
    const Block& block, std::uint64_t height, CoinOverlay& coins,
    const std::optional<RewardLimits>& reward) const {
  // Every input's coin, read through the parallel loop (the store takes any
  // number of readers and nothing writes the overlay meanwhile), then put in
  // the view in block order; the first failed read in that order is the
  // error.
  std::shared_ptr<void> hold = rec().hooks().hold();
  // Pointers into the block's own inputs, in block order. The same position links an input, its
  // read result and its place in the view.
  std::vector<const OutPoint*> spent;
  for (const Transaction& tx : block.transactions)
    for (const TxInput& in : tx.inputs) spent.push_back(&in.prevout);
  // One slot for each input, so the parallel bodies write to different elements and need no lock.
  std::vector<Result<std::optional<Coin>, ChainError>> read(spent.size());
  signatures::run_loop(rec().hooks().parallel, spent.size(),
                       [&](std::size_t i) { read[i] = coin_through(rec(), coins, *spent[i]); });
  CoinView view;
  // A coin that isn't found is no error here. The view simply lacks it, and the validation that
  // follows judges the input.
  for (std::size_t i = 0; i < spent.size(); ++i) {
    auto coin = SOLVENBY_TRY(std::move(read[i]));
    if (coin) view.add(*spent[i], std::move(*coin));
  }
  // The keys add_block's body check parsed, when this is its block.
  std::span<const validate::ParsedTxKeys> keys;
  // Compared by address, not by id: the keys belong to that very object. A block read back from
  // the store gets an empty span.
  if (rec().block_in_hand() && rec().block_in_hand()->block == &block)
    keys = rec().block_in_hand()->keys;
  auto out = validate::block_transactions(block, height, view, rec().params(), rec().genesis_id(),
                                          reward, keys, rec().hooks().parallel);
  hold.reset();
  // The overlay hasn't been written up to this point, so a block that fails its checks leaves the
  // coins as they were.
  if (!out) return fail(ChainError::invalid(std::move(out).error()));
  // A spent coin stays in the overlay as an empty mark. Erasing it would let a later read reach
  // the store's copy.
  for (const auto& [op, coin] : out->spent) coins.insert_or_assign(op, std::nullopt);
  // The view's entries come in outpoint order: each goes in just past the
  // one before.
  auto hint = coins.begin();
  for (const auto& [op, entry] : view.entries()) {
    if (entry) hint = std::next(coins.insert_or_assign(hint, op, *entry));
  }
  return std::move(*out);
}

// The set starts as a copy of the active tip's figures with nothing connected. Its height is
// fork_height plus the size of new_active throughout: from a tip at 100, undoing two blocks gives
// 98, and connecting three gives 101.
std::unique_ptr<ChangeSet> TipMover::begin_move() const {
  auto set = std::make_unique<ChangeSet>();
  set->target = rec().tip();
  set->fork_height = rec().tip_height();
  set->issued = rec().totals().issued;
  set->reserve = rec().totals().reserve;
  return set;
}

// Gives a change set, a list of invalid blocks with the reason, or a plain error. With the tip at
// 100 and a target at 103 on a branch leaving at 98, the walk collects 103 down to 99, then 100
// and 99 of the old chain are undone and the five collected blocks connected. Neither the store
// nor the active chain changes.
ConnectOutcome TipMover::prepare_tip_move(const Hash256& target) const {
  std::vector<Hash256> branch;
  std::uint64_t fork_height = 0;
  for (Hash256 id = target;;) {
    auto it = rec().block_index().find(id);
    if (it == rec().block_index().end()) return no_data();
    const IndexEntry& e = it->second;
    // A block is active when the active chain holds its id at its own height. The bound comes
    // first because a branch may be higher than the current tip.
    if (e.height < rec().active_ids().size() && rec().active_ids()[e.height] == id) {
      fork_height = e.height;
      break;
    }
    // Loading checked that heights fall by one per parent, so this ends.
    branch.push_back(id);
    id = e.header.prev_id;
  }
  // Collected from the target down, but each block can only be connected on top of its parent.
  std::reverse(branch.begin(), branch.end());
  for (std::size_t i = 0; i < branch.size(); ++i) {
    // Looked at for the whole branch before a block is undone or read, so a branch known to be bad
    // costs no work. The walk above found each id in the index, so the lookup can't miss.
    if (rec().block_index().at(branch[i]).invalid) {
      return BranchInvalid{{branch.begin() + static_cast<std::ptrdiff_t>(i), branch.end()},
                           ChainError::invalid_parent()};
    }
  }

  auto set = begin_move();
  while (set->fork_height > fork_height) {
    if (auto d = disconnect_block(*set); !d) return std::move(d).error();
  }
  for (std::size_t i = 0; i < branch.size(); ++i) {
    auto c = connect_block(*set, branch[i]);
    if (!c) {
      // Only a broken rule condemns the block and its descendants. A store failure or damaged
      // record is returned as it is, since the same blocks may connect once the store is well.
      if (c.error().kind == ChainError::Kind::Invalid) {
        return BranchInvalid{{branch.begin() + static_cast<std::ptrdiff_t>(i), branch.end()},
                             std::move(c).error()};
      }
      return std::move(c).error();
    }
  }
  set->target = target;
  return set;
}

Result<void, ChainError> TipMover::disconnect_block(ChangeSet& set) const {
  // Undoing works on blocks of the active chain only, so it is refused at genesis and once the
  // move has connected a block of its own.
  if (set.fork_height == 0 || !set.new_active.empty() ||
      set.fork_height >= rec().active_ids().size()) {
    return fail(ChainError::refused("nothing to disconnect"));
  }
  const std::uint64_t h = set.fork_height;
  // A reference into the active chain, which stays put while a move is prepared: only commit
  // shortens or extends it.
  const Hash256& id = rec().active_ids()[h];
  auto block = SOLVENBY_TRY(rec().read_block(id));
  if (!block) return fail(no_data());
  const BlockUndo undo = SOLVENBY_TRY(rec().read_undo(id, set.pending));

  // Run backwards so that, for an outpoint listed twice, the coin recorded first is the one that
  // stands.
  for (auto it = undo.spent.rbegin(); it != undo.spent.rend(); ++it) {
    set.coins.insert_or_assign(it->first, it->second);
  }
  // Comes after the spent coins are put back: if the undo record lists an output this very block
  // made, the loop above revives it and this one removes it again.
  for (const Transaction& tx : block->transactions) {
    const Hash256 txid = tx.txid();
    for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
      set.coins.insert_or_assign(OutPoint{txid, n}, std::nullopt);
    }
  }
  // A flagged coin isn't put back here. When a cancelled parent is applied again below, the same
  // flag picks out the coins to remove once more.
  for (const FlaggedCoin& f : undo.burned) {
    if (!f.flag) set.coins.insert_or_assign(f.outpoint, f.coin);
  }
  // Connecting made these changes in the order stake step, transactions, burns. They are taken
  // back in reverse, so that each part meets the records as its own stage left them.
  set.delegation.apply_undo(undo.burn_delegation, UndoSide::Old);
  set.delegation.apply_undo(undo.tx_delegation, UndoSide::Old);
  set.delegation.apply_undo(undo.stake_delegation, UndoSide::Old);

  if (set.issued < undo.issued) return fail(underflow());
  set.issued -= undo.issued;
  // Adding first keeps the unsigned arithmetic from wrapping on the way. With a reserve of 5, 10
  // paid out and 12 taken in, 5 + 10 - 12 gives 3, while 5 - 12 would already have wrapped.
  const auto carried = checked::add(set.reserve, undo.reserve_out);
  if (!carried || *carried < undo.reserve_in) return fail(underflow());
  set.reserve = *carried - undo.reserve_in;

  // This block had cancelled its parent when it was connected. Undoing it therefore has to give
  // the parent its coins, delegation changes and issue back, since the parent becomes the tip of
  // the move.
  if (undo.cancelled_parent) {
    // Even a broken rule is reported as corrupt here: the parent connected once, so a failure now
    // points to the stored data and must not mark a branch invalid.
    const auto restoring = [](const ChainError& e) {
      return ChainError::corrupt("restoring a cancelled block: " + e.message());
    };
    auto parent = SOLVENBY_TRY(rec().read_block(block->header.prev_id));
    if (!parent) return fail(no_data());
    const BlockUndo pundo = SOLVENBY_TRY(rec().read_undo(block->header.prev_id, set.pending));
    // The reward limits come from the parent's own undo record and aren't worked out again, so no
    // stake step has to be repeated for it.
    auto applied = apply_block_txs(*parent, h - 1, set.coins, pundo.reward);
    if (!applied) return fail(restoring(applied.error()));
    for (const FlaggedCoin& f : pundo.burned) {
      if (f.flag) set.coins.insert_or_assign(f.outpoint, std::nullopt);
    }
    // Forward again, so transactions come before burns, the reverse of the order used for undoing.
    set.delegation.apply_undo(pundo.tx_delegation, UndoSide::New);
    set.delegation.apply_undo(pundo.burn_delegation, UndoSide::New);
    // The reverse of the shift connect_given makes for a cancel: the parent's issue leaves the
    // reserve and counts as issued again, and the sum of the two stays the same.
    const auto issued = checked::add(set.issued, pundo.issued);
    if (!issued || set.reserve < pundo.issued) return fail(underflow());
    set.issued = *issued;
    set.reserve -= pundo.issued;
    // The parent is reported as connected although the move goes down and its id never left the
    // active chain: its transactions count again.
    set.connected.push_back(std::move(*parent));
  }

  set.batch.del(ColumnFamily::Undo, record_key::id(id));
  set.batch.del(ColumnFamily::Meta, meta_key::ffg(id));
  set.batch.del(ColumnFamily::Serve, serve_key::votes(id));
  // The page keys are built from these counts, so they must be read before the pending entry is
  // erased below.
  const PageCounts counts = SOLVENBY_TRY(rec().serve_page_counts(id, set.pending));
  for (std::uint32_t p = 0; p < counts.tx_pages; ++p) {
    set.batch.del(ColumnFamily::Serve, serve_key::page('d', id, p));
  }
  for (std::uint32_t p = 0; p < counts.state_pages; ++p) {
    set.batch.del(ColumnFamily::Serve, serve_key::page('s', id, p));
  }
  set.batch.del(ColumnFamily::Serve, serve_key::counts(id));
  // Later steps of the move must not find the records just removed.
  set.pending.undo.erase(id);
  set.pending.finality.erase(id);
  set.pending.finality_effects.erase(id);
  set.pending.page_counts.erase(id);

  set.disconnected.push_back(std::move(*block));
  set.fork_height = h - 1;
  // Fork height and target step down together, so the set describes a complete move after each
  // call and the next call undoes the parent.
  set.target = rec().active_ids()[h - 1];
  return {};
}

namespace {

// The block's light-client summary, from the wtxids add_block's body check
// hashed when this is the block it holds.
BlockSummary summary_of(const ChainRecord& cs, const Block& block) {
  // The held hashes are used only for the very same block object and only when there is one for
  // each transaction. Otherwise the block hashes its own.
  if (cs.block_in_hand() && cs.block_in_hand()->block == &block &&
      cs.block_in_hand()->wtxids.size() == block.transactions.size())
    return block.merkle_proofs(
        {cs.block_in_hand()->wtxids.begin(), cs.block_in_hand()->wtxids.end()});
  return block.merkle_proofs();
}

// The per-block records of a connected block that light clients and the
// finality code read: "ffg:", "snapshot:", "stakeroot:", "v" and, at the
// start of a voter period, its pages.
Result<void, ChainError> write_block_records(const ChainRecord& cs, ChangeSet& set,
                                             const Block& block, const Hash256& id, std::uint64_t h,
                                             const StakeOutcome& stake) {
  const NetworkParams& p = cs.params();
  const std::uint64_t E = p.epoch_length;
  // Only the first block of an epoch carries this record. The test for zero also guards the
  // remainder.
  if (E != 0 && h % E == 0) {
    if (!stake.ffg_record.empty())
      set.batch.put(ColumnFamily::Meta, meta_key::ffg(id), stake.ffg_record);
    if (h > 64 * E) {
      const std::uint64_t old = h - 64 * E;
      // One record in 64 is kept for good. With epochs of 10 blocks, height 650 removes the record
      // at 10, while height 1280 keeps the one at 640, because 640 / 10 is a multiple of 64. Above
      // the fork height the active chain still names blocks this move has undone, so those heights
      // are left alone.
      if (old <= set.fork_height && (old / E) % 64 != 0 && old < cs.active_ids().size()) {
        set.batch.del(ColumnFamily::Meta, meta_key::ffg(cs.active_id_at(old)));
      }
    }
  }
  // The pending maps serve the later blocks of the same move, and commit reads the target's
  // finality from here.
  if (stake.finality) set.pending.finality.insert_or_assign(id, stake.finality);
  if (stake.finality_entry) set.pending.finality_effects.insert_or_assign(id, stake.finality_entry);
  // Goes to both places: the batch can't be read before it is written, and a later block of this
  // move may need the snapshot.
  if (stake.new_snapshot) {
    set.batch.put(ColumnFamily::Meta, meta_key::snapshot(id),
                  codec::encode_to_bytes(*stake.new_snapshot));
    set.pending.snapshots.insert_or_assign(id, stake.new_snapshot);
  }
  // A root that isn't new is left unwritten.
  if (stake.stake_root && stake.stake_root_is_new) {
    const auto bytes = stake.stake_root->encode();
    set.batch.put(ColumnFamily::Meta, meta_key::stakeroot(id), Bytes(bytes.begin(), bytes.end()));
    set.pending.stake_roots.insert_or_assign(id, *stake.stake_root);
  }
  set.batch.put(
      ColumnFamily::Serve, serve_key::votes(id),
      ServeVotes{block.votes, summary_of(cs, block), stake.cancel.has_value()}.to_bytes());
  // What follows is for blocks at which the stake step closed a period.
  if (!stake.period) return {};

  // Transaction pages over the blocks of the period just closed.
  const std::uint64_t I = p.snapshot_interval;
  // The pages cover heights h - n to h - 1. With an interval of 100, height 250 covers 150 to 249,
  // and height 50 covers 0 to 49, since there aren't 100 blocks before it.
  const std::uint64_t n = std::min(h, I);
  std::vector<Hash256> ids;
  ids.reserve(n);
  // Followed by parent links and not through the active chain, which doesn't yet hold the blocks
  // this move has connected.
  Hash256 cur = block.header.prev_id;
  for (std::uint64_t k = 0; k < n; ++k) {
    ids.push_back(cur);
    cur = SOLVENBY_TRY(cs.indexed_header(cur)).prev_id;
  }
  // After this, ids[k] is the block at height h - n + k, the position its entries are given below.
  std::reverse(ids.begin(), ids.end());
  std::vector<TxEntry> entries;
  for (std::uint64_t k = 0; k < n; ++k) {
    auto b = SOLVENBY_TRY(cs.read_block(ids[k]));
    if (!b) return fail(no_data());
    for (std::size_t i = 0; i < b->transactions.size(); ++i) {
      if (!serve::is_served_transaction(b->transactions[i])) continue;
      auto proof = b->tx_proof(i);
      if (!proof) return fail(ChainError::corrupt("transaction index out of range"));
      TxEntry e;
      e.position = h - n + k;
      e.tx = b->transactions[i];
      e.index = static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX));
      e.branch = proof->branch;
      entries.push_back(std::move(e));
    }
  }
  const auto pages = serve::paginate_tx_entries(std::move(entries), stake.period->state_hash);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    set.batch.put(ColumnFamily::Serve, serve_key::page('d', id, static_cast<std::uint32_t>(i)),
                  pages[i].encode());
  }
  for (std::size_t i = 0; i < stake.period->state_pages.size(); ++i) {
    set.batch.put(ColumnFamily::Serve, serve_key::page('s', id, static_cast<std::uint32_t>(i)),
                  stake.period->state_pages[i]);
  }
  // Undoing the block and the clean-up below build page keys from these counts, so they have to
  // match the pages just written.
  const PageCounts counts{
      static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), UINT32_MAX)),
      static_cast<std::uint32_t>(
          std::min<std::size_t>(stake.period->state_pages.size(), UINT32_MAX))};
  set.batch.put(ColumnFamily::Serve, serve_key::counts(id), counts.encode());
  set.pending.page_counts.insert_or_assign(id, counts);

  // State pages of old periods go; transaction pages stay.
  const std::uint64_t U = p.unlock_delay;
  // The comparison keeps the subtraction from wrapping when the delay is short. With a delay of
  // 1000 and an interval of 100, x is 799. At height 1000 that leaves 201, rounded down to y =
  // 200, so the state pages of the block at height 100 go.
  const std::uint64_t x = U > 2 * I + 1 ? U - 2 * I - 1 : 0;
  if (I == 0 || h < x) return {};
  const std::uint64_t y = (h - x) / I * I;
  // Below two intervals nothing is old enough. From here on q is at least one full interval, so
  // genesis is never picked.
  if (y < 2 * I) return {};
  const std::uint64_t q = y - I;
  // From the parent down: the block itself may not be indexed (a template
  // being checked).
  Hash256 q_id = block.header.prev_id;
  for (std::uint64_t at = h - 1; at > q; --at) {
    q_id = SOLVENBY_TRY(cs.indexed_header(q_id)).prev_id;
  }
  // Read through the pending records because the old block may itself have been connected by this
  // move.
  const PageCounts old = SOLVENBY_TRY(cs.serve_page_counts(q_id, set.pending));
  for (std::uint32_t s = 0; s < old.state_pages; ++s) {
    set.batch.del(ColumnFamily::Serve, serve_key::page('s', q_id, s));
  }
  // The count of transaction pages must survive, or undoing that block later couldn't find them.
  // Zero state pages tells a later pass there are none left to remove.
  const PageCounts kept{old.tx_pages, 0};
  set.batch.put(ColumnFamily::Serve, serve_key::counts(q_id), kept.encode());
  set.pending.page_counts.insert_or_assign(q_id, kept);
  return {};
}

}  // namespace

Result<void, ChainError> TipMover::connect_block(ChangeSet& set, const Hash256& id) const {
  auto entry = rec().block_index().find(id);
  if (entry == rec().block_index().end()) return fail(no_data());
  // Where the move stands now: the last block it connected, or the fork block if it has connected
  // none.
  const Hash256& working_tip =
      set.new_active.empty() ? rec().active_ids()[set.fork_height] : set.new_active.back();
  if (entry->second.header.prev_id != working_tip) {
    return fail(ChainError::refused("block doesn't extend the move"));
  }
  // The block add_block holds is taken as it is; any other is read back.
  const bool in_hand = rec().block_in_hand() && rec().block_in_hand()->id == id;
  // Owned here and passed along, so that connect_given can move the block into the set at the end.
  // It stays empty when the block is the held one.
  std::optional<Block> read;
  if (!in_hand) {
    read = SOLVENBY_TRY(rec().read_block(id));
    if (!read) return fail(no_data());
  }
  const Block& block = in_hand ? *rec().block_in_hand()->block : *read;
  return connect_given(set, block, id, read);
}

// Runs the full connection against a throwaway set, so the block is held to the same rules as in a
// real move while its batch is never written. The block needn't be in the index, but its parent
// must be the active tip.
Result<void, ChainError> TipMover::check_on_tip(const Block& block) const {
  auto set = begin_move();
  if (block.header.prev_id != rec().tip()) {
    return fail(ChainError::refused("block doesn't extend the move"));
  }
  std::optional<Block> none;
  return connect_given(*set, block, block.id(), none);
}

// Applies one block to the set in a fixed order: stake step, reward limits, transactions, records,
// burns, totals, undo record. An error part of the way leaves some of the block's changes in the
// overlay, so the caller has to drop the set and not go on with it.
Result<void, ChainError> TipMover::connect_given(ChangeSet& set, const Block& block,
                                                 const Hash256& id,
                                                 std::optional<Block>& read) const {
  // With the fork at 98 and two blocks connected so far, this block is at height 101.
  const std::uint64_t h = set.fork_height + 1 + set.new_active.size();

  // Stake step.
  StakeOutcome stake;
  DelegationUndo stake_part;
  {
    // Each stage opens its own view over the set's delegation changes and closes it before the
    // next one starts. That gives three undo parts, which disconnect_block takes back one by one.
    ChainDelegationView view(rec().store(), set.delegation);
    if (rec().hooks().stake_step) {
      StakeStepInput in{block, id, h, set.coins, view, set.pending, {set.issued, set.reserve}};
      stake = SOLVENBY_TRY(rec().hooks().stake_step(rec().face(), in));
    }
    stake_part = SOLVENBY_TRY(close_stage(view));
  }
  // Compared before the transactions are applied, and only when the stake step worked out a root.
  if (stake.stake_root && stake_root::root_v3(*stake.stake_root) != block.header.stake_root) {
    return fail(ChainError::invalid(BlockError::bad_stake_root()));
  }

  // Staking reward.
  std::optional<RewardLimits> reward;
  // The votes in this block are weighed against the parent, so its index entry supplies the work
  // hash. When the stake step isn't active, the limits stay unset.
  if (stake.active) {
    auto parent = rec().block_index().find(block.header.prev_id);
    if (parent == rec().block_index().end())
      return fail(ChainError::corrupt("a voted block isn't indexed"));
    // A named object, because the reference below must have something that lives on when there is
    // no snapshot.
    const StakeList empty;
    const StakeList& snapshot = stake.reward_snapshot ? *stake.reward_snapshot : empty;
    // A cancel hands the parent's issue back to the reserve before the
    // reward is taken from it, as the template on the parent reckoned.
    const std::uint64_t reserve_now =
        stake.cancel ? checked::sat_add(set.reserve, stake.cancel->issued) : set.reserve;
    // With a reserve of 100 and a cancelled parent that issued 30, the reward is reckoned from
    // 130. The sum saturates here because the real addition further down is checked and reports an
    // overflow.
    reward = reward::block_staking_reward(snapshot, parent->second.work_hash, block.votes,
                                          subsidy::block_subsidy(h, rec().params()).staking_share,
                                          reserve_now, rec().params(), stake.unrewarded);
  }

  // Stake set, only for blocks carrying delegation or service-node records.
  const bool records =
      std::any_of(block.transactions.begin(), block.transactions.end(),
                  [](const Transaction& tx) { return tx.carries_records(); });
  // Taken before the transactions are laid over the coins, so it still holds the stakes this block
  // spends. The loop below then updates it one transaction at a time.
  std::optional<std::map<OutPoint, StakeEntry>> stakes;
  if (records) {
    stakes.emplace();
    for (StakeEntry& e : SOLVENBY_TRY(stake_set_with(set.coins))) {
      const OutPoint op = e.outpoint;
      stakes->emplace(op, std::move(e));
    }
  }

  const BlockTxOutcome txs = SOLVENBY_TRY(apply_block_txs(block, h, set.coins, reward));

  // Delegation and service-node records of the transactions.
  DelegationUndo tx_part;
  {
    ChainDelegationView view(rec().store(), set.delegation);
    std::uint64_t total = 0;
    KeyWeights weights;
    if (stakes) {
      std::vector<StakeEntry> all;
      all.reserve(stakes->size());
      for (const auto& [op, e] : *stakes) {
        all.push_back(e);
        // Saturates at the largest value instead of wrapping round to a small total.
        total = checked::add(total, e.amount).value_or(UINT64_MAX);
      }
      // When the hook is there, its figure replaces the sum over the current stakes.
      if (rec().hooks().snapshot_total) {
        total = SOLVENBY_TRY(
            rec().hooks().snapshot_total(rec().face(), block.header.prev_id, h, set.pending));
      }
      weights = stake::apply_delegations_node(view, all);
    }
    // Reads the stake map without a check, so it may be called only when the map was built. The
    // loop reaches its one use after skipping the case without stakes.
    const delegation::StakeLookup lookup = [&](const OutPoint& op) -> const StakeEntry* {
      auto it = stakes->find(op);
      return it == stakes->end() ? nullptr : &it->second;
    };
    // Starts at 1 because transaction 0 is the coinbase.
    for (std::size_t i = 1; i < block.transactions.size(); ++i) {
      const Transaction& tx = block.transactions[i];
      // In a block without records only a transaction that creates an unbonding output has work
      // here: its inputs' delegation records must go.
      if (!stakes && !tx.creates_unbonding()) continue;
      const Hash256 txid = tx.txid();
      if (tx.creates_unbonding()) {
        for (const TxInput& in : tx.inputs) {
          if (stakes) {
            if (auto it = stakes->find(in.prevout); it != stakes->end()) {
              // The weights are adjusted while the entry and its delegation record still exist.
              // The two removals that follow would take away what this needs.
              stake::merge_delegation(weights, view, it->second);
              stakes->erase(it);
            }
          }
          const OutPoint spent[1] = {in.prevout};
          delegation::remove_spent(view, spent);
        }
      }
      if (!stakes) continue;
      // New stakes join the map before this transaction's records are applied, so those records
      // and the ones of later transactions can refer to them.
      for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
        const OutputKind::Stake* s = tx.outputs[n].kind.get<OutputKind::Stake>();
        if (!s) continue;
        const OutPoint op{txid, n};
        StakeEntry e = StakeEntry::from_output(op, tx.outputs[n].amount, tx.outputs[n].lock, *s, h);
        stake::apply_changes(weights, e);
        stakes->insert_or_assign(op, std::move(e));
      }
      const auto record_error = [&](RecordError e) -> ChainError {
        // A failed store read inside the view can look like a bad record. It is asked for first,
        // so that a disk error doesn't make the block invalid.
        if (view.error()) return ChainError::store(*view.error());
        return ChainError::invalid(BlockError::tx(i, txid, TxError::record(e)));
      };
      auto recs = delegation::records_of_tx(tx);
      if (!recs) return fail(record_error(recs.error()));
      // Records act in the name of the outpoint spent by the first input, so a transaction without
      // inputs has nothing to apply them to.
      if (!recs->empty() && !tx.inputs.empty()) {
        auto applied = delegation::apply_records_node(view, *recs, tx.inputs.front().prevout,
                                                      lookup, weights, rec().params(), h, total);
        if (!applied) return fail(record_error(applied.error()));
      }
    }
    tx_part = SOLVENBY_TRY(close_stage(view));
  }

  // Burns of the finality transition.
  std::vector<FlaggedCoin> burned = stake.restored_burned;
  DelegationUndo burn_part;
  {
    std::set<OutPoint> done;
    for (const FlaggedCoin& f : burned) done.insert(f.outpoint);
    std::vector<OutPoint> removed;
    for (const BurnRecord& b : stake.burns) {
      if (done.contains(b.outpoint)) continue;
      // Looked up through the overlay, so a coin this very block created can be burned too. The
      // transactions have to be applied before this point.
      auto coin = SOLVENBY_TRY(coin_through(rec(), set.coins, b.outpoint));
      if (!coin) return fail(ChainError::corrupt("a burned coin isn't in the coin set"));
      set.coins.insert_or_assign(b.outpoint, std::nullopt);
      // The full coin is kept, because undoing the block has nowhere else to take its amount and
      // lock from.
      burned.push_back(FlaggedCoin{b.outpoint, std::move(*coin), b.same_block});
      removed.push_back(b.outpoint);
    }
    ChainDelegationView view(rec().store(), set.delegation);
    delegation::remove_spent(view, removed);
    burn_part = SOLVENBY_TRY(close_stage(view));
  }

  // Worked out in locals and stored in the set at the end, next to the block's id.
  std::uint64_t issued = set.issued;
  std::uint64_t reserve = set.reserve;
  if (stake.cancel) {
    // The cancelled parent's issue goes back to the reserve. From 100 issued and a reserve of 20,
    // cancelling 30 gives 70 and 50, with the sum still 120.
    const auto back = checked::add(reserve, stake.cancel->issued);
    if (issued < stake.cancel->issued || !back) return fail(underflow());
    issued -= stake.cancel->issued;
    reserve = *back;
  }

  SOLVENBY_TRY(write_block_records(rec(), set, block, id, h, stake));

  const auto new_issued = checked::add(issued, txs.issued);
  const auto with_in = checked::add(reserve, txs.reserve_in);
  if (!new_issued || !with_in || *with_in < txs.reserve_out) return fail(overflow());
  issued = *new_issued;
  reserve = *with_in - txs.reserve_out;
  const auto supply = checked::add(issued, reserve);
  // A sum too large for 64 bits counts as over the cap. This is the block's fault and makes it
  // invalid, unlike the overflow above, which is reported as corrupt.
  if (!supply || *supply > kSupplyCap) {
    return fail(ChainError::invalid(BlockError::supply_cap_exceeded()));
  }

  BlockUndo undo;
  undo.spent = txs.spent;
  undo.issued = txs.issued;
  undo.reserve_in = txs.reserve_in;
  undo.reserve_out = txs.reserve_out;
  // Kept because a later block may cancel this one. Undoing that later block applies this one
  // again with the same limits.
  undo.reward = std::move(reward);
  undo.cancelled_parent = stake.cancel.has_value();
  undo.stake_delegation = std::move(stake_part);
  undo.tx_delegation = std::move(tx_part);
  undo.burned = std::move(burned);
  undo.burn_delegation = std::move(burn_part);
  // Encoded before the next line moves the record away. The pending copy serves later steps, which
  // can't read the batch.
  set.batch.put(ColumnFamily::Undo, record_key::id(id), undo.encode());
  set.pending.undo.insert_or_assign(id, std::move(undo));

  set.issued = issued;
  set.reserve = reserve;
  // The cancelled parent is reported as disconnected, yet its id stays in the chain as this
  // block's parent.
  if (stake.cancel) set.disconnected.push_back(std::move(stake.cancel->parent));
  // A block read back by connect_block is moved, and then the reference to it names an emptied
  // object, so this has to be its last use. A block owned by someone else is copied.
  set.connected.push_back(read ? std::move(*read) : block);
  set.new_active.push_back(id);
  set.target = id;
  return {};
}

namespace {

// One coin's share of the fund totals, added or taken out; false when the
// arithmetic leaves the u64 range.
bool shift_funds(FundTotals& t, const Coin& c, const NetworkParams& p, bool add) {
  // Checks before it changes a total, so a single step never wraps. A failure in a later step
  // leaves the earlier ones in place, and the caller must then drop the totals and recount.
  const auto step = [add](std::uint64_t& total, std::uint64_t amount) {
    if (add) {
      auto s = checked::add(total, amount);
      if (!s) return false;
      total = *s;
    } else {
      if (total < amount) return false;
      total -= amount;
    }
    return true;
  };
  const std::uint8_t kind = c.output.kind.tag();
  const std::uint64_t amount = c.output.amount;
  // The shares aren't exclusive: a coin of kind 1 with the development fund's lock counts in both
  // dev_fund and staked.
  if (kind <= 2) {
    if (c.output.lock == p.dev_fund_lock && !step(t.dev_fund, amount)) return false;
    if (c.output.lock == p.lp_fund_lock && !step(t.liquidity_pool, amount)) return false;
  }
  if (kind == 1 && !step(t.staked, amount)) return false;
  return true;
}

}  // namespace

Result<CommitReport, ChainError> TipMover::commit(std::unique_ptr<ChangeSet> set) {
  // Counted here and once more after the write, so a count taken while the commit is running no
  // longer matches afterwards.
  rec().count_coin_commit();
  StoreBatch batch = std::move(set->batch);
  // A copy, so that a failed write leaves the totals in memory as they were.
  FundTotals funds = rec().fund_totals();
  bool funds_valid = !rec().fund_totals_stale();
  std::uint64_t floor = rec().final_epoch_floor();
  // Reading the coins, building the batch and writing it change nothing in
  // memory: readers go on beside them (set_beside_readers), seeing the
  // store as it was until the lock is held for writing again.
  const auto build_and_write = [&]() -> Result<void, ChainError> {
    // Every touched coin as stored, read through the parallel loop (the
    // store takes any number of readers and nothing writes meanwhile); the
    // first failed read in outpoint order is the error.
    std::vector<const CoinOverlay::value_type*> touched;
    touched.reserve(set->coins.size());
    for (const auto& entry : set->coins) touched.push_back(&entry);
    // One slot for each touched coin, as in apply_block_txs, so the parallel reads share nothing
    // they write to.
    std::vector<Result<std::optional<Coin>, ChainError>> stored_coins(touched.size());
    signatures::run_loop(rec().hooks().parallel, touched.size(), [&](std::size_t i) {
      stored_coins[i] = rec().read_coin(touched[i]->first);
    });
    for (std::size_t i = 0; i < touched.size(); ++i) {
      const auto& [op, change] = *touched[i];
      Bytes key = record_key::coin(op);
      // The stored coin must still decode: a broken one is reported, not
      // overwritten blindly.
      const std::optional<Coin> stored = SOLVENBY_TRY(std::move(stored_coins[i]));
      if (funds_valid) {
        // The stored coin is taken out and the new one added, so only the net change of the whole
        // move counts. A coin made and spent within the move has neither and changes nothing. Once
        // the arithmetic fails the totals are given up, but the loop goes on, because the batch
        // needs the remaining coins.
        if (stored && !shift_funds(funds, *stored, rec().params(), false)) funds_valid = false;
        if (funds_valid && change && !shift_funds(funds, *change, rec().params(), true))
          funds_valid = false;
      }
      const OutputKind::Stake* s = change ? change->output.kind.get<OutputKind::Stake>() : nullptr;
      if (s) {
        const StakeEntry e = StakeEntry::from_output(op, change->output.amount,
                                                     change->output.lock, *s, change->height);
        // The key is copied here because the coin column uses the same one and moves it away just
        // below.
        batch.put(ColumnFamily::Stakes, key, codec::encode_to_bytes(e));
      } else if (stored && stored->output.kind.is<OutputKind::Stake>()) {
        // Only a stored stake has an entry there to remove.
        batch.del(ColumnFamily::Stakes, key);
      }
      if (change) {
        batch.put(ColumnFamily::Utxo, std::move(key), codec::encode_to_bytes(*change));
      } else {
        batch.del(ColumnFamily::Utxo, std::move(key));
      }
    }
    set->delegation.write_batch(batch);
    // Tip and totals share one batch with the coins and undo records, so the store never shows a
    // new tip over old coins.
    batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), record_key::id(set->target));
    batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kTotals),
              meta::encode_totals({set->issued, set->reserve}));
    // The record carries the target it was counted for. When the totals were given up it isn't
    // written here, and the recount after the write supplies it.
    if (funds_valid) {
      batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFundTotals),
                funds.encode(set->target));
    }
    if (auto it = set->pending.finality.find(set->target); it != set->pending.finality.end()) {
      // The floor only rises: with a floor of 7, a target whose finalized epoch is 5 leaves it at
      // 7.
      if (it->second && it->second->finalized.epoch > floor) {
        floor = it->second->finalized.epoch;
        batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgFinal),
                  meta::encode_u64(floor));
      }
    }
    if (auto w = rec().store_write(std::move(batch)); !w)
      return fail(ChainError::store(std::move(w).error()));
    return {};
  };
  // Empty until the callback has run, because the result has to be carried out of it.
  std::optional<Result<void, ChainError>> written;
  rec().beside_readers([&] { written = build_and_write(); });
  // A failed write returns here, before the totals, the floor or the active chain in memory are
  // touched.
  SOLVENBY_TRY(std::move(*written));
  rec().written_to_store();
  // The stored coins changed: a count read before now no longer vouches
  // for coins read before it.
  rec().count_coin_commit();

  // The chain has moved in the store: from here memory follows whatever happens.
  rec().note_fund_recount_error(std::nullopt);
  // Counts afresh from the store, which already holds the new tip's coins, and so has to come
  // after the write.
  if (!funds_valid) {
    auto recounted = rec().recompute_fund_totals(rec().store(), rec().params());
    if (recounted) {
      StoreBatch second;
      second.put(ColumnFamily::Meta, meta_key::name(meta_key::kFundTotals),
                 recounted->encode(set->target));
      if (auto w = rec().write_store(std::move(second)); w) {
        funds = *recounted;
        funds_valid = true;
      } else {
        rec().note_fund_recount_error(ChainError::store(std::move(w).error()));
      }
    } else {
      // The move is already in the store, so a failed recount can't fail the commit. It is noted,
      // the totals are marked stale below, and the next commit, seeing them stale, counts again.
      rec().note_fund_recount_error(recounted.error());
    }
  }

  rec().set_final_epoch_floor(floor);
  // Cut back to the fork before the new ids are added, so that each id lands at the index equal to
  // its height.
  rec().truncate_active_chain(set->fork_height);
  rec().append_active(set->new_active);
  rec().set_totals(ChainTotals{set->issued, set->reserve});
  rec().finality_caches().keep_connected(set->new_active, set->pending);
  rec().note_fund_totals(funds, !funds_valid);
  // Comes after the active chain, totals and caches have all been brought to the new tip, so what
  // is published agrees with them.
  publish_tip();
  return CommitReport{std::move(set->connected), std::move(set->disconnected)};
}

}  // namespace solvenby
