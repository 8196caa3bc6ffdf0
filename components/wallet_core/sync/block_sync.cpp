// Following the chain source: common block, rollback, forward walk with
// header, filter and block checks, and the end-of-sync steps.
#include <algorithm>
#include <limits>

#include "common/checked_math.h"
#include "consensus/block/block_filter.h"
#include "wallet_core/db/filter_match.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby {

// Counts from both runs add up, stopping at the largest value, while height and caught_up stay as
// the later run left them. 40 filters checked before a restart and 2 after it give 42.
BlockTotals BlockTotals::add(BlockTotals later) const {
  later.filters_checked = checked::sat_add(later.filters_checked, filters_checked);
  later.blocks_fetched = checked::sat_add(later.blocks_fetched, blocks_fetched);
  later.rolled_back = checked::sat_add(later.rolled_back, rolled_back);
  return later;
}

namespace wallet {
namespace {

using wallet_detail::cap_i64;

template <class T>
Result<T, WalletError> from_source(Result<T, std::string>&& r) {
  if (!r) return fail(WalletError::network(std::move(r).error()));
  return std::move(r).value();
}
#define SOURCE(expr) SOLVENBY_TRY(from_source(expr))

template <class T>
Result<T, WalletError> required(std::optional<T>&& v, const char* what) {
  if (!v) return fail(WalletError::network(std::string("the network did not return ") + what));
  return std::move(*v);
}

// The swap tables are undone from `h` upward in both undo forms.
Result<void, WalletError> undo(Wallet& w, std::uint64_t height, bool whole_tail) {
  w.addresses().forget_plans();
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  const std::int64_t h = cap_i64(height);
  auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  SOLVENBY_TRY(p.plan_notes.undo_blocks(h, whole_tail));
  SOLVENBY_TRY(p.swaps.roll_back_from(h));
  SOLVENBY_TRY(p.coin_table.undo_blocks(h, whole_tail));
  SOLVENBY_TRY(p.history_table.undo_blocks(h, whole_tail));
  // A rollback drops the block rows, which moves the tip down. A disconnected block keeps its row
  // and its burned keys, so the walk goes on above it. The row at height 0 is never removed: a
  // rollback from 0 still starts at 1 here.
  if (whole_tail) {
    SOLVENBY_TRY(w.coins().forget_burned_from(h));
    SOLVENBY_TRY(p.blocks.remove_from(std::max<std::int64_t>(h, 1)));
  }
  WALLET_DB(tx.commit());
  return {};
}

// The wallet's own watch items and the swap locks and coins it follows.
Result<std::vector<Bytes>, WalletError> watch_items(Wallet& w) {
  std::vector<Bytes> items = SOLVENBY_TRY(w.addresses().watch_list());
  std::vector<Bytes> swaps = SOLVENBY_TRY(swap_watch_list(w));
  items.insert(items.end(), swaps.begin(), swaps.end());
  return items;
}

bool headers_equal(const BlockHeader& a, const BlockHeader& b) {
  return a == b;
}

// Best effort: a failed read leaves the safety state as it was. Chain time normally only rises, so
// at 900 a median of 850 changes nothing; after a reorganisation the median replaces it, and 850
// is taken.
void chain_clock(Wallet& w, NodeApi& source, bool reorganised_now) {
  auto median = recent_median_time(w, source);
  if (!median || !median->first) return;
  auto state = w.safety().state();
  if (!state) return;
  bool flagged = false;
  if (auto f = w.meta().flag("reorg_unclocked")) flagged = *f;
  const bool reorganised = reorganised_now || flagged;
  if (!reorganised) {
    state->chain_time = std::max(state->chain_time, median->second);
  } else if (median->second > 0) {
    state->chain_time = median->second;
  }
  // A reset's pause runs a day from now, as every other day's wait does:
  // counted from the chain's time alone, a chain whose newest blocks are
  // hours old would end it early.
  if (state->chain_time > 0 && state->pause_from_sync) {
    state->pause_from_sync = false;
    state->paused_until = state->wait_end(w.wall_clock().unix_seconds());
  }
  // The flag goes only once the new state is saved. After a failed save it stays, and the next
  // sync still treats the chain as reorganised.
  if (w.safety().save(std::move(*state)) && reorganised) (void)w.meta().remove("reorg_unclocked");
}

}  // namespace

Result<void, WalletError> rollback_from(Wallet& w, std::uint64_t h) {
  return undo(w, h, true);
}
Result<void, WalletError> disconnect_block(Wallet& w, std::uint64_t h) {
  return undo(w, h, false);
}

bool genesis_differs(const Block& genesis, ByteView stored_hash) {
  if (stored_hash.size() != 32) return true;
  return Hash256::from(stored_hash) != genesis.id();
}

// Takes up to 11 recent block ids and leaves out those whose header the source lacks. Of 11 sorted
// times it returns the sixth, of 4 the third. The bool is false when there was no time at all, and
// the number then means nothing.
Result<std::pair<bool, std::uint64_t>, WalletError> recent_median_time(Wallet& w, NodeApi& source) {
  std::vector<Hash256> hashes;
  for (const Bytes& b : SOLVENBY_TRY(wallet_detail::parts(w).blocks.recent_ids(11)))
    hashes.push_back(SOLVENBY_TRY(hash32_from_blob(b)));
  std::vector<std::uint64_t> times;
  for (const auto& h : hashes) {
    auto header = SOURCE(source.header(h));
    if (header) times.push_back(header->header.time);
  }
  if (times.empty()) return std::pair{false, std::uint64_t{0}};
  std::sort(times.begin(), times.end());
  return std::pair{true, times[times.size() / 2]};
}

// Rolls back to the last block shared with the source, then applies one block per turn up to the
// height the source reports before the walk. Each turn reads the tip from the database again, so
// the next call continues a run that stopped on an error or at the deadline.
Result<BlockTotals, WalletError> sync_blocks(Wallet& w, NodeApi& source, SyncState& state,
                                             std::optional<Clock::TimePoint> deadline) {
  BlockTotals totals;
  const std::uint64_t now = w.wall_clock().unix_seconds();
  const bool recent =
      state.caught_up_at && (*state.caught_up_at > now ? 0 : now - *state.caught_up_at) < 301;

  // Common block.
  for (;;) {
    // Each mismatch removes the top block, so the tip read here gets lower until the ids agree. At
    // height 0 nothing is left to remove.
    const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
    auto id = SOURCE(source.block_id_at(tip.height));
    if (id && *id == tip.hash) break;
    if (tip.height == 0) return fail(WalletError::bad_chain_data("different genesis block"));
    SOLVENBY_TRY(rollback_from(w, tip.height));
    ++totals.rolled_back;
  }
  if (totals.rolled_back > 0) {
    // Stored in the database, not just counted in totals, so a run that ends before chain_clock
    // still leaves word of the rollback for a later one.
    const std::uint8_t one = 1;
    SOLVENBY_TRY(w.meta().set("reorg_unclocked", ByteView(&one, 1)));
    // The last common block is undone too and scanned again.
    const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
    SOLVENBY_TRY(rollback_from(w, tip.height + 1));
    if (tip.height != 0) SOLVENBY_TRY(rollback_from(w, tip.height));
  }

  const ChainTip target = SOURCE(source.tip());
  std::vector<Bytes> watch = SOLVENBY_TRY(watch_items(w));

  for (;;) {
    const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
    totals.height = tip.height;
    if (tip.height >= target.height) {
      state.caught_up_at = now;
      break;
    }
    // The deadline counts only after one filter was checked, so even a call that starts late gets
    // some work done.
    if (deadline && totals.filters_checked > 0 && w.clock().now() >= *deadline) {
      totals.caught_up = false;
      return totals;
    }
    const std::uint64_t next = tip.height + 1;
    auto id_opt = SOURCE(source.block_id_at(next));
    if (!id_opt) break;
    const Hash256 id = *id_opt;
    const HeaderWithProofHash header =
        SOLVENBY_TRY(required(SOURCE(source.header(id)), "a block header"));
    if (BlockHeader::id_with_proof_hash(header) != id)
      return fail(WalletError::bad_chain_data("header does not match its hash"));
    // The inner call looks for the common block again and finishes the walk; its result becomes
    // this call's, with the counts of both.
    if (header.header.prev_id != tip.hash) {
      // The source's chain moved under us: start over.
      auto inner = sync_blocks(w, source, state, deadline);
      if (!inner) return inner;
      return totals.add(*inner);
    }
    // A block the wallet never fetched gave it nothing to undo, so a
    // verdict a light client can't give yet leaves the tip as it is.
    if (tip.height > 0 && SOURCE(source.votes_on_block(tip.hash)) == VoteVerdict::Rejected) {
      // The block row stays, so the tip copied above still holds for the filter check below. The
      // undo also reaches the swap tables, hence the new watch list.
      SOLVENBY_TRY(disconnect_block(w, tip.height));
      watch = SOLVENBY_TRY(watch_items(w));
    }
    // The header commits to a root made from the previous root and this filter's id, so a wrong
    // filter is caught before its answer can make the wallet pass over a block.
    const BlockFilter filter =
        SOLVENBY_TRY(required(SOURCE(source.block_filter(id)), "a block filter"));
    if (filter::header(filter.id(), tip.filter_root) != header.header.filter_root)
      return fail(WalletError::bad_chain_data("block filter does not match the header"));
    ++totals.filters_checked;
    if (matches_any(filter, header.header.prev_id, watch)) {
      const Block block = SOLVENBY_TRY(required(SOURCE(source.block(id)), "a block"));
      if (!headers_equal(block.header, header.header) ||
          block.merkle_root() != header.header.merkle_root)
        return fail(WalletError::bad_chain_data("block does not match its header"));
      ++totals.blocks_fetched;
      const std::uint64_t age = block.header.time > now ? 0 : now - block.header.time;
      // A block stamped ahead of the clock has age 0. One aged 7,200 seconds can still be live,
      // one aged 7,201 cannot.
      const bool live = recent && age <= 7'200;
      SOLVENBY_TRY(scan_block(w, block, next, live, cap_i64(now)));
      // Addresses added after the scan must be in the watch list before the next filter is tested,
      // or payments to them would be missed.
      SOLVENBY_TRY(w.addresses().top_up());
      watch = SOLVENBY_TRY(watch_items(w));
    } else {
      const auto evidence = SOURCE(source.block_transactions(id));
      if (!evidence.empty()) SOLVENBY_TRY(w.coins().record_burned_keys(evidence, next));
    }
    // Adding the row moves the tip, so it comes after the block's effects: if a step above fails,
    // the next run takes the same block again.
    SOLVENBY_TRY(wallet_detail::parts(w).blocks.add(cap_i64(next), id, header.header.filter_root));
    if (next > 1'000)
      SOLVENBY_TRY(wallet_detail::parts(w).blocks.forget_below(cap_i64(next - 1'000)));
  }

  {
    // These steps follow a finished walk even when it found no new block; a return at the deadline
    // skips them.
    const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
    const auto keys = SOURCE(source.finality_keys_at(tip.hash));
    for (const auto& k : keys) SOLVENBY_TRY(w.coins().record_burned_key(k, tip.height));
  }
  // Caught up with the source: locks registered for synced heights are
  // read now.
  SOLVENBY_TRY(scan_swap_locks(w, source));
  SOLVENBY_TRY(apply_mempool(w, source));
  SOLVENBY_TRY(w.coins().replace_withdrawable(source));
  chain_clock(w, source, totals.rolled_back > 0);
  totals.caught_up = true;
  return totals;
}

}  // namespace wallet
}  // namespace solvenby
