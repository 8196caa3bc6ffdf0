/*
 * Keeps the record of watched swap locks on the wallet's own chain, from registering a lock to
 * judging its coins. Registering a lock at a height already synced leaves the "swap_rescan_from"
 * marker, and scan_swap_locks later reads from there to the synced tip. The scan holds matching
 * blocks in memory until the whole range has checked out, then passes their transactions to
 * record_swap_coins, in chain order, and removes the marker in the same database transaction.
 * swap_coins_of_lock reads the stored rows back, while check_swap_lock_on_chain relies on the
 * wallet's stored block id and a freshly read block instead of those rows.
 */
#include "wallet_core/swap/swap_watch.h"

#include <algorithm>

#include "common/codec.h"
#include "common/hashes.h"
#include "consensus/block/block_filter.h"
#include "wallet_core/db/filter_match.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/swap/swap_numbers.h"
#include "wallet_core/db/block_votes.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::cap_i64;

SwapStore& swaps_of(Wallet& w) {
  return wallet_detail::parts(w).swaps;
}

// A node read: its failure, or a missing item, as the Network error.
template <class T>
Result<T, WalletError> from_node(Result<std::optional<T>, std::string>&& r, const char* what) {
  // Two layers are opened: the Result fails when the call itself failed, and the optional inside
  // it is empty when the node had no such item.
  if (!r) return fail(WalletError::network(std::move(r).error()));
  if (!*r) return fail(WalletError::network(std::string("the network did not return ") + what));
  return std::move(**r);
}

}  // namespace

Result<std::pair<bool, std::uint64_t>, WalletError> upsert_swap_watch(Wallet& w,
                                                                      const Hash256& lock,
                                                                      std::uint64_t from_height) {
  // The old height has to be read before the write below. A lock not watched before yields (false,
  // 0), so callers test the flag before using the height.
  const auto previous = SOLVENBY_TRY(swaps_of(w).watched_from(lock));
  SOLVENBY_TRY(swaps_of(w).watch(lock, cap_i64(from_height)));
  return std::pair{previous.has_value(), previous.value_or(0)};
}

Result<void, WalletError> watch_own_swap_lock(Wallet& w, std::uint32_t n, const Hash256& lock) {
  // The number is marked used before the lock is stored. A failure in between leaves a skipped
  // number, not a watched lock whose number could be given out again.
  SOLVENBY_TRY(raise_swap_next(w, n));
  // With the tip at 500 the lock is watched from 501. The guard below keeps tip + 1 from wrapping
  // to 0 at the largest height.
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  // A new lock: only blocks after the tip can pay it, so no rescan.
  SOLVENBY_TRY(upsert_swap_watch(w, lock, tip == UINT64_MAX ? tip : tip + 1));
  return {};
}

Result<void, WalletError> watch_swap_lock(Wallet& w, const Hash256& lock, std::uint64_t h) {
  const auto [was, previous] = SOLVENBY_TRY(upsert_swap_watch(w, lock, h));
  // A lock already followed from 100 needs nothing more for h = 120, since the earlier
  // registration covers that range.
  if (was && previous <= h) return {};
  // Blocks above the synced tip are still to be applied, and the sync records their swap coins
  // itself.
  if (h > SOLVENBY_TRY(w.meta().tip_height())) return {};
  const auto marker = SOLVENBY_TRY(w.meta().get("swap_rescan_from"));
  // The marker is only ever lowered here: at 90 it stays for h = 120, at 150 it becomes 120. The
  // size test comes first, so a value that isn't 8 bytes long is overwritten, not read as a
  // height.
  if (marker && marker->size() == 8 && SOLVENBY_TRY(w.meta().u64("swap_rescan_from")) <= h)
    return {};
  return w.meta().set_u64("swap_rescan_from", h);
}

Result<void, WalletError> forget_swap_lock(Wallet& w, const Hash256& lock) {
  return swaps_of(w).forget_lock(lock);
}

Result<std::vector<Bytes>, WalletError> swap_watch_list(Wallet& w) {
  // Both kinds are needed for filter matching: a lock finds blocks that pay it, an outpoint finds
  // blocks that spend a coin already recorded.
  std::vector<Bytes> items = SOLVENBY_TRY(swaps_of(w).watched_locks());
  const auto coins = SOLVENBY_TRY(swaps_of(w).unspent_outpoint_keys());
  items.insert(items.end(), coins.begin(), coins.end());
  return items;
}

Result<bool, WalletError> record_swap_coins(Wallet& w, const Transaction& tx, const Hash256& txid,
                                            std::uint64_t h) {
  bool spent_any = false;
  // The whole transaction is stored with a spend, which lets swap_coins_of_lock read the secret
  // out of its input again later.
  const Bytes encoded = codec::encode_to_bytes(tx);
  for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
    const OutPoint& p = tx.inputs[i].prevout;
    const auto lock_blob = SOLVENBY_TRY(swaps_of(w).coin_lock(p.txid, p.index));
    if (!lock_blob) continue;
    const Hash256 lock = SOLVENBY_TRY(lock_from_blob(*lock_blob));
    auto secret = swaps::secret_from_witness(tx.inputs[i], lock);
    // A spend that reveals no secret for this lock is still recorded below, with an empty
    // secret_view.
    if (secret) SOLVENBY_TRY(swaps_of(w).record_secret(ByteView(secret->data(), 32)));
    std::optional<ByteView> secret_view;
    if (secret) secret_view = ByteView(secret->data(), 32);
    SOLVENBY_TRY(swaps_of(w).record_spend(p.txid, p.index, ByteView(encoded),
                                          static_cast<std::int64_t>(i), cap_i64(h), secret_view));
    // secret_view points into this array, so it may be cleared only after record_spend has used
    // it.
    if (secret) secret->fill(0);
    spent_any = true;
  }
  for (std::size_t j = 0; j < tx.outputs.size(); ++j) {
    const TxOutput& out = tx.outputs[j];
    // Outputs without an amount, or of kind tag 4 and up, are never recorded as swap coins, even
    // when they carry a watched lock.
    if (out.amount == 0 || out.kind.tag() >= 4) continue;
    if (!SOLVENBY_TRY(swaps_of(w).is_watched(out.lock))) continue;
    const Bytes enc = codec::encode_to_bytes(out);
    SOLVENBY_TRY(swaps_of(w).record_coin(txid, static_cast<std::int64_t>(j), out.lock, cap_i64(h),
                                         tx.inputs.empty(), ByteView(enc)));
  }
  return spent_any;
}

Result<void, WalletError> scan_swap_locks(Wallet& w, NodeApi& node) {
  if (!SOLVENBY_TRY(w.meta().get("swap_rescan_from"))) return {};
  const SyncedTip tip = SOLVENBY_TRY(w.meta().tip());
  // The scan needs the block before its first one, so a marker of 0 is raised to 1 and from - 1
  // cannot wrap.
  const std::uint64_t from =
      std::max<std::uint64_t>(SOLVENBY_TRY(w.meta().u64("swap_rescan_from")), 1);
  if (from > tip.height) {
    SOLVENBY_TRY(w.meta().remove("swap_rescan_from"));
    return {};
  }
  const auto lock_rows =
      SOLVENBY_TRY(swaps_of(w).watched_locks());
  // The same locks are held twice: as hashes to compare with outputs, and as bytes among the items
  // to match against filters.
  std::vector<Hash256> locks;
  for (const Bytes& b : lock_rows) locks.push_back(SOLVENBY_TRY(lock_from_blob(b)));
  std::vector<Bytes> items = SOLVENBY_TRY(swap_watch_list(w));

  // The parent block supplies the two values the first step of the loop links to: its id and its
  // filter root.
  Hash256 prev_id = SOLVENBY_TRY(from_node(node.block_id_at(from - 1), "a block hash"));
  const HeaderWithProofHash first = SOLVENBY_TRY(from_node(node.header(prev_id), "a block header"));
  if (BlockHeader::id_with_proof_hash(first) != prev_id)
    return fail(WalletError::bad_chain_data("header does not match its hash"));
  Hash256 prev_filter_root = first.header.filter_root;

  std::vector<std::pair<Block, std::uint64_t>> kept;
  for (std::uint64_t h = from; h <= tip.height; ++h) {
    const Hash256 id = SOLVENBY_TRY(from_node(node.block_id_at(h), "a block hash"));
    const HeaderWithProofHash header = SOLVENBY_TRY(from_node(node.header(id), "a block header"));
    if (BlockHeader::id_with_proof_hash(header) != id || header.header.prev_id != prev_id)
      return fail(WalletError::bad_chain_data("headers do not link up; sync and try again"));
    const BlockFilter filter = SOLVENBY_TRY(from_node(node.block_filter(id), "a block filter"));
    // Each filter root commits to the filter and to the root before it, so prev_filter_root must
    // advance for every block, matched or not.
    if (filter::header(filter.id(), prev_filter_root) != header.header.filter_root)
      return fail(WalletError::bad_chain_data("block filter does not match the header"));
    std::optional<Block> fetched;
    // The votes are asked about only for a matching block below the tip. A rejected block adds no
    // coins, yet the header chain still runs through it.
    if (matches_any(filter, header.header.prev_id, items) &&
        !(h < tip.height && SOLVENBY_TRY(rejected_by_votes(node, id, fetched)))) {
      // The votes check may already have filled `fetched`; the block is then not downloaded again.
      Block block =
          fetched ? std::move(*fetched) : SOLVENBY_TRY(from_node(node.block(id), "a block"));
      if (!(block.header == header.header) || block.merkle_root() != header.header.merkle_root)
        return fail(WalletError::bad_chain_data("block does not match its header"));
      // New coins join the watch items, so a later spend of them matches.
      for (const Transaction& tx : block.transactions) {
        const Hash256 txid = tx.txid();
        for (std::size_t j = 0; j < tx.outputs.size(); ++j) {
          if (std::find(locks.begin(), locks.end(), tx.outputs[j].lock) == locks.end()) continue;
          Bytes item(txid.bytes.begin(), txid.bytes.end());
          // The output index goes in as four bytes, lowest first, the layout swap_watch_list
          // gives: index 258 becomes 02 01 00 00.
          for (int k = 0; k < 4; ++k) item.push_back(static_cast<std::uint8_t>(j >> (8 * k)));
          items.push_back(std::move(item));
        }
      }
      kept.emplace_back(std::move(block), h);
    }
    prev_id = id;
    prev_filter_root = header.header.filter_root;
  }
  // Ending on another block than the synced tip means the node's chain moved. Nothing has been
  // written yet and the marker is still set, so a later scan starts over.
  if (prev_id != tip.hash)
    return fail(
        WalletError::bad_chain_data("the chain changed while reading swap locks; sync again"));

  auto db_tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  // Blocks were kept in rising height, so a coin is stored before the transaction that spends it
  // is looked at, even within one block.
  for (const auto& [block, h] : kept)
    for (const Transaction& tx : block.transactions)
      SOLVENBY_TRY(record_swap_coins(w, tx, tx.txid(), h));
  SOLVENBY_TRY(w.meta().remove("swap_rescan_from"));
  WALLET_DB(db_tx.commit());
  return {};
}

Result<std::vector<LockedSwapCoin>, WalletError> swap_coins_of_lock(Wallet& w, const Hash256& lock,
                                                                    std::uint64_t r) {
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  std::vector<LockedSwapCoin> out;
  for (StoredSwapCoin& stored : SOLVENBY_TRY(swaps_of(w).coins_of_lock(lock))) {
    LockedSwapCoin c;
    c.outpoint = stored.outpoint;
    c.output = std::move(stored.output);
    c.height = stored.height;
    c.coinbase = stored.coinbase;
    // With the tip at 100, a coin at 98 has 3 confirmations, one at 100 has 1, and one at 101 has
    // 0 instead of an unsigned wrap.
    c.confirmations = tip + 1 > c.height ? tip + 1 - c.height : 0;
    // For r = 100, a coin at 99 counts only once the tip is at 100 or more; with the tip at 99 the
    // flag stays false.
    c.coin_before_ref = tip >= r && c.height < r;
    if (stored.spend) {
      SwapCoinSpend spend;
      spend.tx = std::move(stored.spend->tx);
      const std::uint64_t spent_input = stored.spend->input;
      spend.input = static_cast<std::uint32_t>(std::min<std::uint64_t>(spent_input, UINT32_MAX));
      spend.height = stored.spend->height;
      // The range test uses the stored index, not the one cut to 32 bits, so a cut index can't
      // pick the wrong input. Out of range, the spend is returned without a secret.
      if (spent_input < spend.tx.inputs.size())
        spend.secret = swaps::secret_from_witness(spend.tx.inputs[spent_input], lock);
      c.spend_before_ref = tip >= r && spend.height < r;
      c.spend = std::move(spend);
    }
    out.push_back(std::move(c));
  }
  return out;
}

Result<void, WalletError> check_swap_lock_on_chain(Wallet& w, NodeApi& node,
                                                   const OutPoint& outpoint, std::uint64_t h,
                                                   const HashLockCondition& condition,
                                                   std::uint64_t amount) {
  const WalletError refused =
      WalletError::with_text(WalletError::Kind::Swap,
                             "the other side's lock isn't on the chain as agreed; not claiming it");
  // The block id comes from the wallet's own stored chain; the node only supplies the contents,
  // which must match that id.
  const auto stored = SOLVENBY_TRY(wallet_detail::parts(w).blocks.id_at(cap_i64(h)));
  if (!stored) return fail(refused);
  const Hash256 id = SOLVENBY_TRY(hash32_from_blob(*stored));
  std::optional<Block> fetched;
  if (SOLVENBY_TRY(rejected_by_votes(node, id, fetched))) return fail(refused);
  const Block block =
      fetched ? std::move(*fetched) : SOLVENBY_TRY(from_node(node.block(id), "a block"));
  if (block.id() != id || block.merkle_root() != block.header.merkle_root)
    return fail(WalletError::bad_chain_data("block does not match its header"));
  for (const Transaction& tx : block.transactions) {
    if (tx.txid() != outpoint.txid) continue;
    // A transaction without inputs is refused here too, so a coinbase output never passes as the
    // other side's lock.
    if (outpoint.index >= tx.outputs.size() || tx.inputs.empty()) return fail(refused);
    const TxOutput& out = tx.outputs[outpoint.index];
    // The lock is worked out from the agreed condition, and the amount must be equal: a larger
    // payment is refused like a smaller one.
    if (out.kind.tag() != 0 || out.lock != condition.lock_id() || out.amount != amount)
      return fail(refused);
    return {};
  }
  return fail(refused);
}

}  // namespace solvenby::wallet
