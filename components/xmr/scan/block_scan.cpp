/*
 * Moves a wallet's scan state along the Monero chain one batch at a time, finding outputs the keys
 * own and marking those that get spent. scan_blocks agrees on a tip, picks the range and tries the
 * nodes in turn as the source, with the others as witnesses. try_batch checks the fetched blocks
 * against the state and the witnesses, scans them into a copy of the outputs, and commits that
 * copy at the end. When the chain no longer joins the newest recorded batch, pop_block takes that
 * batch back instead, and the caller scans again from its first block. Calls on one state must not
 * overlap, since they change it without a lock.
 */
#include "xmr/scan/block_scan.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "common/checked_math.h"

namespace solvenby::xmr::scan {
namespace {

using monero_daemon_rpc::ScanBlock;

UnlockTime lock_of(const xmr_tx::Timelock& t) {
  switch (t.kind) {
    case xmr_tx::Timelock::Kind::Block: return {UnlockTime::Kind::Block, t.value};
    case xmr_tx::Timelock::Kind::Time: return {UnlockTime::Kind::Time, t.value};
    case xmr_tx::Timelock::Kind::None: break;
  }
  return {};
}

// The block's RingCT outputs (those of version-2 transactions, miner
// transaction included): the ones the global RingCT numbering counts. A
// version-1 block (the genesis block) has outputs but no RingCT index.
std::uint64_t output_count(const ScanBlock& b) {
  std::uint64_t n = b.block.miner_tx.version() == 2 ? b.block.miner_tx.prefix.outputs.size() : 0;
  for (const auto& t : b.transactions)
    if (t.tx.version() == 2) n = checked::sat_add(n, t.tx.prefix.outputs.size());
  return n;
}

// Sums the scanning cost before any of it is spent, so that scan_batch can stop ahead of an
// expensive block. The sums saturate, so a huge count can't wrap round to a small one.
std::uint64_t work_of(const ScanBlock& b) {
  const auto& m = b.block.miner_tx.prefix;
  std::uint64_t w = block_work(m.outputs.size(), m.extra);
  for (const auto& t : b.transactions) w = checked::sat_add(w, block_work(t.tx.prefix.outputs.size(), t.tx.prefix.extra));
  return w;
}

// The first witness (in order) whose block hash at `height` satisfies `pred`.
template <class Pred>
bool some_witness(const std::vector<std::shared_ptr<MoneroNode>>& witnesses, std::uint64_t height,
                  Pred pred) {
  for (const auto& w : witnesses) {
    auto h = w->block_hash(height);
    if (h && pred(*h)) return true;
  }
  return false;
}

// Adds the found outputs of one transaction to the working list.
Result<void, XmrScanError> take_outputs(std::vector<xmr_tx::FoundOutput>& found, std::vector<Owned>& work,
                                        const MoneroKeys& keys, std::uint64_t h, bool miner) {
  for (xmr_tx::FoundOutput& f : found) {
    // try_batch may scan the same blocks several times into one working list when the lookahead
    // grows, so outputs found by an earlier pass turn up again here.
    if (std::any_of(work.begin(), work.end(), [&](const Owned& o) { return o.tx == f.tx && o.index == f.index; }))
      continue;
    // Two outputs with the same key have the same key image, so the chain accepts a spend of just
    // one of them. The list therefore holds one entry per key, and an unspent entry moves to the
    // larger amount: after 1 and then 5 it stands for the 5.
    auto same_key = std::find_if(work.begin(), work.end(), [&](const Owned& o) { return o.key == f.key; });
    if (same_key != work.end()) {
      if (!same_key->spent && same_key->amount < f.amount) {
        same_key->tx = f.tx;
        same_key->index = f.index;
        same_key->global_index = f.global_index;
        same_key->amount = f.amount;
        same_key->height = h;
        same_key->wallet_output = f.record;
        // A ring chosen for the earlier output doesn't fit the one that takes its place.
        same_key->ring.reset();
        same_key->ring_tip = 0;
        same_key->ring_tries = 0;
      }
      continue;
    }
    if (!xmr_tx::is_canonical_scalar(f.key_offset.view()))
      return std::unexpected(XmrScanError::inconsistent("an output that isn't the wallet's"));
    Secret x(32);
    // The output's private key is the wallet's spend key plus the offset, modulo the group order.
    // Multiplying it by the base point must give back the output's key; an output that fails this
    // can't be spent with these keys and is passed over.
    crypto_core_ed25519_scalar_add(x.data(), keys.spend.data(), f.key_offset.data());
    f.key_offset.clear();
    Key32 xg{};
    if (crypto_scalarmult_ed25519_base_noclamp(xg.data(), x.data()) != 0 || xg != f.key) continue;
    auto image = xmr_tx::key_image(x, f.key);
    x.clear();
    if (!image) continue;
    // Tested just before an entry is added, so repeats and outputs with a known key don't count
    // towards the limit.
    if (work.size() >= kMaxOwnedOutputs) return std::unexpected(XmrScanError::of(XmrScanError::Kind::TooManyOutputs));
    Owned o;
    o.tx = f.tx;
    o.index = f.index;
    o.global_index = f.global_index;
    o.amount = f.amount;
    if (f.subaddress) {
      o.major = f.subaddress->account;
      o.minor = f.subaddress->index;
    }
    o.height = h;
    o.miner = miner;
    o.lock = lock_of(f.lock);
    o.key = f.key;
    o.key_image = *image;
    o.wallet_output = std::move(f.record);
    work.push_back(std::move(o));
  }
  return {};
}

// What try_batch needs of a block besides its contents, worked out once before scanning: the
// numbering check and the commit both read it.
struct BlockRecord {
  std::optional<std::uint64_t> first_index;
  xmr_tx::Hash32 hash{};
  std::uint64_t outputs = 0;
};

// Scans blocks [0, kept) of the batch into `work` at heights from `next`;
// may lower `kept` where a heavy block or the running total cuts the batch.
Result<void, XmrScanError> scan_batch(const std::vector<ScanBlock>& blocks, std::size_t& kept,
                                      std::uint64_t next, const ScanState& state,
                                      const xmr_tx::OutputScanner& scanner, const MoneroKeys& keys,
                                      std::vector<Owned>& work, std::uint64_t& tip_time) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    const ScanBlock& b = blocks[i];
    const std::uint64_t h = next + i;
    const std::uint64_t w = work_of(b);
    // A heavy block is scanned only when state.allow_heavy names its height. Further on in a batch
    // it ends the batch just before itself, so it comes first next time, and then the error
    // reports its height.
    if (w > kHeavyBlockWork && state.allow_heavy != h) {
      if (i == 0) return std::unexpected(XmrScanError::heavy(h));
      kept = i;
      break;
    }
    total = checked::sat_add(total, w);
    // The first block is exempt, so a batch keeps at least one block and the scan can't stand
    // still.
    if (total > kBatchWork && i != 0) {
      kept = i;
      break;
    }
    tip_time = b.block.header.timestamp;
    // Spends.
    const std::size_t paired = std::min(b.transactions.size(), b.block.tx_hashes.size());
    for (std::size_t t = 0; t < paired; ++t) {
      for (const xmr_tx::InputView& spend : b.transactions[t].tx.prefix.inputs) {
        if (spend.generating) continue;
        // Collects the given-up hashes of outputs this input has just spent. They are then erased
        // from the other unspent outputs too, so a transaction recorded on several outputs is
        // forgotten on all the unspent ones together.
        std::vector<Hash32> dropped;
        for (Owned& o : work) {
          if (o.key_image != spend.key_image || o.spent) continue;
          o.spent = SpentBy{b.block.tx_hashes[t], h, b.transactions[t].tx.fee};
          o.pending.reset();
          dropped.insert(dropped.end(), o.given_up.begin(), o.given_up.end());
        }
        if (dropped.empty()) continue;
        for (Owned& o : work) {
          if (o.spent) continue;
          std::erase_if(o.given_up, [&](const Hash32& g) {
            return std::find(dropped.begin(), dropped.end(), g) != dropped.end();
          });
        }
      }
    }
    // Outputs, miner transaction first, with their global indexes.
    monero_daemon_rpc::blocks_bin::OutputNumbering numbering{b.first_rct_output_index, std::nullopt};
    auto scan_tx = [&](const xmr_tx::TxView& tx, const Hash32& hash, bool miner) -> Result<void, XmrScanError> {
      std::optional<std::uint64_t> first;
      // Read before add_output_index moves the numbering past this transaction, since the scanner
      // needs the index of its first output. Version 1 outputs have no RingCT index, so first
      // stays empty for them.
      if (tx.version() == 2) first = numbering.running;
      if (!monero_daemon_rpc::blocks_bin::add_output_index(numbering, tx.version(), tx.prefix.outputs.size()))
        return std::unexpected(XmrScanError::inconsistent("a block that couldn't be scanned"));
      auto found = scanner.scan(tx, hash, first);
      if (!found) {
        if (found.error() == xmr_tx::ScanFailure::Unsupported)
          return std::unexpected(XmrScanError::of(XmrScanError::Kind::NewerProtocol));
        return std::unexpected(XmrScanError::inconsistent("a block that couldn't be scanned"));
      }
      return take_outputs(*found, work, keys, h, miner);
    };
    // A block lists the hashes of its other transactions but not of the miner transaction, so this
    // one is computed.
    auto miner_hash = xmr_tx::transaction_hash(b.block.miner_tx);
    if (!miner_hash) return std::unexpected(XmrScanError::inconsistent("a block that couldn't be scanned"));
    if (auto r = scan_tx(b.block.miner_tx, *miner_hash, true); !r) return r;
    for (std::size_t t = 0; t < b.transactions.size(); ++t) {
      if (t >= b.block.tx_hashes.size())
        return std::unexpected(XmrScanError::inconsistent("a block that couldn't be scanned"));
      if (auto r = scan_tx(b.transactions[t].tx, b.block.tx_hashes[t], false); !r) return r;
    }
  }
  return {};
}

// One batch from `source`, confirmed by `witnesses`; the state is written
// only on success.
Result<ScanProgress, XmrScanError> try_batch(ScanState& state, const MoneroKeys& keys,
                                             const XmrViewPair& pair, ScannerCache& cache,
                                             MoneroNode& source,
                                             const std::vector<std::shared_ptr<MoneroNode>>& witnesses,
                                             bool own, std::uint64_t last) {
  // The caller guarantees next <= last. With the size check below, that makes blocks and records
  // non-empty, which the front() and back() calls rely on.
  const std::uint64_t next = state.next;
  auto fetched = source.scannable_blocks(next, last);
  if (!fetched) return std::unexpected(XmrScanError::of_node(fetched.error()));
  std::vector<ScanBlock>& blocks = *fetched;
  if (blocks.size() != last - next + 1)
    return std::unexpected(XmrScanError::inconsistent("not the blocks asked for"));
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].block.number() != next + i)
      return std::unexpected(XmrScanError::inconsistent("a block with the wrong number"));

  std::vector<BlockRecord> records;
  // The hash is computed from the block received, so the comparisons with witnesses cover the data
  // that is scanned.
  for (const ScanBlock& b : blocks) records.push_back({b.first_rct_output_index, xmr_tx::block_hash(b.block), output_count(b)});

  // The end.
  if (!own) {
    // With public nodes, another node must give the same hash for the last block. A source without
    // witnesses therefore ends in Disagree; the user's own node is taken at its word.
    const Hash32 end = records.back().hash;
    if (!some_witness(witnesses, last, [&](const Hash32& h) { return h == end; }))
      return std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
  }
  // The link.
  const Hash32 prev = blocks.front().block.header.prev_id;
  // The batch must continue from the newest recorded one. If it doesn't, either the chain was
  // reorganised or this source is on a different branch. The state steps back when the node is the
  // user's own or a witness also no longer has the recorded hash; otherwise the source is refused.
  if (!state.recent.empty() && state.recent.back().last + 1 == next) {
    const RecentBatch& newest = state.recent.back();
    if (newest.hash != prev) {
      if (own || some_witness(witnesses, newest.last, [&](const Hash32& h) { return h != newest.hash; }))
        return pop_block(state);
      return std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
    }
  } else if (state.recent.empty() && next > state.start) {
    return std::unexpected(XmrScanError::of(XmrScanError::Kind::DeepReorg));
  } else if (!own && next != 0) {
    if (!some_witness(witnesses, next - 1, [&](const Hash32& h) { return h == prev; }))
      return std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
  }
  // Output numbering.
  std::optional<std::uint64_t> expected = state.next_ringct;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const BlockRecord& r = records[i];
    if ((r.outputs > 0) != r.first_index.has_value())
      return std::unexpected(XmrScanError::inconsistent("output indexes missing or extra"));
    if (!r.first_index) continue;
    if (expected) {
      if (*r.first_index != *expected)
        return std::unexpected(XmrScanError::inconsistent("output indexes don't follow on"));
    } else if (!own) {
      bool confirmed = false;
      for (const auto& w : witnesses) {
        auto one = w->scannable_blocks(next + i, next + i);
        if (one && !one->empty() && one->front().first_rct_output_index == r.first_index) {
          confirmed = true;
          break;
        }
      }
      if (!confirmed) return std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
    }
    expected = checked::sat_add(*r.first_index, r.outputs);
  }

  // Scan, growing the lookahead until it stands.
  std::vector<Owned> work = state.outputs;
  std::uint32_t n = subaddress_lookahead(state.outputs, state.issued);
  std::size_t kept = blocks.size();
  std::uint64_t tip_time = state.tip_time;
  // A payment to a high subaddress can widen the range to watch, and the wider range may reveal
  // more outputs in the same blocks. The batch is scanned again until the range stops growing.
  // kept is reset on each pass because scan_batch lowers it.
  for (;;) {
    const xmr_tx::OutputScanner* scanner = cache.scanner_for(pair, n);
    if (!scanner) return std::unexpected(XmrScanError::of(XmrScanError::Kind::KeysUnusable));
    kept = blocks.size();
    if (auto r = scan_batch(blocks, kept, next, state, *scanner, keys, work, tip_time); !r)
      return std::unexpected(r.error());
    const std::uint32_t grown = subaddress_lookahead(work, state.issued);
    if (grown <= n) break;
    n = grown;
  }

  // Commit.
  const std::uint64_t end = next + kept - 1;
  for (std::size_t i = 0; i < kept; ++i)
    if (records[i].first_index) state.next_ringct = checked::sat_add(*records[i].first_index, records[i].outputs);
  state.outputs = std::move(work);
  state.restore_kept_marks();
  // The number of batches held here bounds how far pop_block can step back.
  state.recent.push_back({next, end, records[kept - 1].hash});
  while (state.recent.size() > kRecentBatches) state.recent.erase(state.recent.begin());
  state.next = end + 1;
  state.tip_time = tip_time;
  return ScanProgress{ScanProgress::Kind::Scanned, next, end, 0};
}

}  // namespace

// Returns a scanner that watches the main address and at least subaddresses 1 to n of account 0,
// adding just those still missing. A smaller n later on doesn't narrow it. The pointer leads into
// the cache and is good until the scanner is rebuilt. After a failure scanner_ is empty, so the
// next call starts afresh and sets watched_ back to 0.
const xmr_tx::OutputScanner* ScannerCache::scanner_for(const XmrViewPair& pair, std::uint32_t n) {
  if (!scanner_ || spend_public_ != pair.spend_public) {
    scanner_ = xmr_tx::OutputScanner::make(pair.spend_public, pair.view);
    spend_public_ = pair.spend_public;
    watched_ = 0;
    if (!scanner_) return nullptr;
  }
  for (; watched_ < n; ++watched_)
    if (!scanner_->add_subaddress(0, watched_ + 1)) {
      scanner_.reset();
      return nullptr;
    }
  return &*scanner_;
}

// Estimates the cost as outputs times one more than the keys in extra: 3 outputs and 2 keys give 3
// * (1 + 2) = 9. Many keys in extra thus make a block heavy even with few outputs.
std::uint64_t block_work(std::uint64_t outputs, ByteView extra) {
  return checked::sat_mul(outputs, checked::sat_add(1, xmr_tx::extra_keys(extra).count()));
}

// Starts no later than kRescanDepth below the tip, or at 0 on a shorter chain. If the depth were
// 10, a wanted height of 95 with the tip at 100 would give 90, while a wanted 50 would stay 50.
std::uint64_t rescan_start(std::uint64_t wanted, std::uint64_t tip) {
  return std::min(wanted, tip < kRescanDepth ? 0 : tip - kRescanDepth);
}

// Undoes the newest recorded batch as a whole. With batches 100 to 119 and 120 to 139 recorded,
// next goes back to 120 and the following call tests the link to block 119. With nothing recorded
// it fails and leaves the state as it was.
Result<ScanProgress, XmrScanError> pop_block(ScanState& state) {
  if (state.recent.empty()) return std::unexpected(XmrScanError::of(XmrScanError::Kind::DeepReorg));
  const std::uint64_t p = state.recent.back().first;
  state.recent.pop_back();
  // Has to run before the erase below: the given-up hashes are saved by output key, since the same
  // output may be found again at another height.
  for (const Owned& o : state.outputs)
    if (o.height >= p && !o.given_up.empty()) state.kept_marks.push_back({o.key, o.given_up});
  std::erase_if(state.outputs, [&](const Owned& o) { return o.height >= p; });
  for (Owned& o : state.outputs) {
    if (o.spent && o.spent->height >= p) {
      // The spending transaction has lost its block but may be mined again, so the output becomes
      // pending rather than free to spend.
      o.pending = PendingMark{o.spent->tx, state.tip_time};
      o.spent.reset();
    }
    // A ring chosen when the tip was at or above p may refer to outputs in the blocks taken back.
    if (o.ring && o.ring_tip >= p) {
      o.ring.reset();
      o.ring_tip = 0;
      o.ring_tries = 0;
    }
  }
  state.next = p;
  // Makes the next batch confirm its first output index anew instead of trusting a number from the
  // removed blocks.
  state.next_ringct.reset();
  return ScanProgress{ScanProgress::Kind::SteppedBack, 0, p, 0};
}

Result<ScanProgress, XmrScanError> scan_blocks(ScanState& state, const MoneroKeys& keys,
                                               const MoneroNodeSet& nodes, ScannerCache* cache) {
  auto tip = agreed_tip(nodes);
  if (!tip) return std::unexpected(tip.error());
  if (state.next > tip->tip) {
    state.caught_up = true;
    return ScanProgress{ScanProgress::Kind::UpToDate, 0, 0, tip->tip};
  }
  const std::uint64_t last = std::min(checked::sat_add(state.next, kBatchBlocks - 1), tip->tip);
  std::vector<std::shared_ptr<MoneroNode>> candidates;
  // A node that hasn't reached last can neither supply the batch nor confirm its end.
  for (const auto& a : tip->answers)
    if (a.height >= last) candidates.push_back(a.node);
  auto pair = view_pair_from_keys(keys);
  if (!pair) return std::unexpected(XmrScanError::of(XmrScanError::Kind::KeysUnusable));
  ScannerCache local;
  ScannerCache& c = cache ? *cache : local;
  std::optional<XmrScanError> failure;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<std::shared_ptr<MoneroNode>> witnesses;
    for (std::size_t j = 0; j < candidates.size(); ++j)
      if (j != i) witnesses.push_back(candidates[j]);
    auto r = try_batch(state, keys, *pair, c, *candidates[i], witnesses, tip->own, last);
    if (r) return r;
    // These errors come from the chain, the state or the keys, so another source isn't tried.
    // After any other error the next candidate gets its turn, which is possible because a failed
    // try_batch leaves the state unchanged. If all fail, the last error is returned.
    switch (r.error().kind) {
      case XmrScanError::Kind::DeepReorg:
      case XmrScanError::Kind::NewerProtocol:
      case XmrScanError::Kind::HeavyBlock:
      case XmrScanError::Kind::TooManyOutputs:
      case XmrScanError::Kind::KeysUnusable: return r;
      default: failure = r.error();
    }
  }
  if (failure) return std::unexpected(*failure);
  // Reached when no node was tall enough to be a candidate.
  return std::unexpected(XmrScanError::of(XmrScanError::Kind::Disagree));
}

}  // namespace solvenby::xmr::scan
