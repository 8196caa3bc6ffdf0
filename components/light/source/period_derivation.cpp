// The stake state a voter period begins with, proven from what the client
// holds: the window's proven tails and vote checks, a stake diff one node
// serves (checked entry by entry against those tails), and the derivation
// over them. The outcome is stored: the period's state, or a verdict.
#include <fmt/format.h>

#include <algorithm>

#include "common/hex.h"
#include "consensus/block/merkle.h"
#include "consensus/finality/finality_data.h"
#include "consensus/stake/stake_root.h"
#include "light/derive/derive.h"
#include "light/periods/vote_lookups.h"
#include "light/source/light_client.h"

namespace solvenby {

// Turns a window of L stored blocks and one node's list of stake transactions into the next
// period's state. derive_period gathers the window under store_mutex_, lets the lock go, has
// fetch_stake_diff ask the nodes, runs the derivation and takes the lock again to store the
// outcome. This window is what the steps share: fetch_stake_diff checks entries against its blocks
// and Merkle roots and may correct a leaf count, and the body hashes serve the finality data. When
// something needed isn't held or served, no verdict is stored, so the period stays open for a
// later try.
struct LightClient::Window {
  std::vector<derive::WindowBlock> blocks;  // heights w - L .. w - 1
  // height -> (the header's Merkle root, the leaf count its tail states)
  std::map<std::uint64_t, std::pair<Hash256, std::uint32_t>> merkle_by_height;
  // height -> (attestations hash, evidence hash) its tail states
  std::map<std::uint64_t, std::pair<Hash256, Hash256>> bodies_by_height;
};

// `root` is the stake root the node claims, the same on all its pages. fetch_stake_diff doesn't
// prove it; it goes into the derivation as a claim. `txs` holds the accepted transactions by block
// height.
struct LightClient::StakeDiff {
  Hash256 root{};
  derive::StakeTxsByHeight txs;
};

namespace {

bool contains(const std::vector<OutPoint>& v, const OutPoint& o) {
  return std::find(v.begin(), v.end(), o) != v.end();
}

// Whether the transaction is one that the block's proven stake changes
// name, by the rule the block's changes are made with.
bool named_by_changes(const Transaction& tx, const Hash256& txid, const derive::WindowBlock& b) {
  const bool records = !tx.is_coinbase() && tx.carries_records();
  const bool unbonds = tx.creates_unbonding();
  bool stakes = false;
  for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
    if (!tx.outputs[i].kind.is<OutputKind::Stake>()) continue;
    stakes = true;
    // A stake output at index 1 needs OutPoint{txid, 1} among the block's created stakes. One
    // unnamed output refuses the whole transaction.
    if (!contains(b.created, OutPoint{txid, static_cast<std::uint32_t>(i)})) return false;
  }
  // A transaction that does none of the three has no place in a diff, even if its Merkle proof
  // would hold.
  if (!records && !unbonds && !stakes) return false;
  if (records && std::find(b.ids.begin(), b.ids.end(), txid) == b.ids.end()) return false;
  if (unbonds) {
    for (const TxInput& in : tx.inputs) {
      if (!contains(b.spent, in.prevout)) return false;
    }
  }
  return true;
}

// Whether every proven change of every window block is made by an accepted
// transaction of its height.
bool diff_complete(const std::vector<derive::WindowBlock>& blocks,
                   const derive::StakeTxsByHeight& txs) {
  // named_by_changes refuses transactions the changes don't name; this looks the other way, for
  // spent and created stakes that no served transaction accounts for. A height without
  // transactions passes when both its lists are empty.
  for (const derive::WindowBlock& b : blocks) {
    std::vector<OutPoint> unstaked, staked;
    if (auto it = txs.find(b.height); it != txs.end()) {
      for (const Transaction& tx : it->second) {
        const Hash256 txid = tx.txid();
        if (tx.creates_unbonding()) {
          for (const TxInput& in : tx.inputs) unstaked.push_back(in.prevout);
        }
        for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
          if (tx.outputs[i].kind.is<OutputKind::Stake>()) {
            staked.push_back(OutPoint{txid, static_cast<std::uint32_t>(i)});
          }
        }
      }
    }
    for (const OutPoint& o : b.spent) {
      if (!contains(unstaked, o)) return false;
    }
    for (const OutPoint& o : b.created) {
      if (!contains(staked, o)) return false;
    }
  }
  return true;
}

// The leaf count takes part in the proof, so a wrong count can make a true entry fail. An empty
// result compares unequal to any root, so callers see it as a failed proof too.
std::optional<Hash256> leaf_root(const TxEntry& e, std::uint32_t leaf_count) {
  return merkle::verify_leaf(e.tx.wtxid(), e.index, leaf_count, e.branch);
}

}  // namespace

// Asks the nodes in turn from a random start (3 nodes from 2: 2, 0, 1) until one serves a complete
// diff. An empty result means none did. It locks store_mutex_ itself for short reads and writes,
// so the caller must not hold it.
LightResult<std::optional<LightClient::StakeDiff>> LightClient::fetch_stake_diff(
    const Hash256& period_id, Window& window) {
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return std::optional<StakeDiff>{};
  // Pages count from 0: for 100 blocks the limit is 601, and page 602 is refused before it is
  // asked for. Without a limit, a node that marks no page as the last could keep the loop going
  // forever.
  const std::uint64_t page_limit = 6 * static_cast<std::uint64_t>(window.blocks.size()) + 1;
  std::map<std::uint64_t, const derive::WindowBlock*> by_height;
  // The map points into window.blocks, which must not grow or be reordered while it is in use.
  for (const derive::WindowBlock& b : window.blocks) by_height[b.height] = &b;

  const std::size_t first = random_start(peers.size());
  for (std::size_t k = 0; k < peers.size(); ++k) {
    const auto& peer = peers[(first + k) % peers.size()];
    const std::string& who = peer->address_text();
    // The node's answer: a diff, nothing to hold against it (next node), or
    // a fault; Network and Invalid drop the node, any other error ends the
    // derivation.
    enum class Verdict { Diff, Skip };
    // The diff, the root and the order marks live inside this lambda, so a node's partial answer
    // vanishes with it and the next node starts at page 0.
    auto ask = [&]() -> LightResult<std::pair<Verdict, StakeDiff>> {
      StakeDiff diff;
      std::optional<Hash256> root;
      std::optional<std::pair<std::uint64_t, std::uint32_t>> last_entry;
      std::set<std::pair<std::uint64_t, Hash256>> seen;
      const auto skip = std::pair<Verdict, StakeDiff>{Verdict::Skip, {}};
      for (std::uint32_t p = 0;; ++p) {
        if (p > page_limit) {
          return fail(LightError::invalid(
              fmt::format("{} sent more stake diff pages than the window could hold", who)));
        }
        const Message req = Message::GetTxPage{period_id, p};
        auto pages = SOLVENBY_TRY(
            peer->get_tx_page(std::span<const Message>(&req, 1), take_nonce(), period_id, p));
        if (pages.empty()) return skip;
        msg::TxPage& page = pages.front();
        // The first page fixes the root. A later page with another root would mix two diffs, so it
        // is a fault.
        if (!root) {
          root = page.root;
        } else if (*root != page.root) {
          return fail(
              LightError::invalid(fmt::format("{} sent stake diff pages that disagree", who)));
        }
        for (TxEntry& e : page.entries) {
          const std::pair<std::uint64_t, std::uint32_t> at{e.position, e.index};
          // Entries must rise strictly by (height, index), across pages too: after (10, 3), (11,
          // 0) is fine, while (10, 3) or (10, 2) is refused.
          if (last_entry && at <= *last_entry) {
            return fail(LightError::invalid(fmt::format("{} sent a stake diff out of order", who)));
          }
          last_entry = at;
          const Hash256 txid = e.tx.txid();
          // The order check would let one transaction through at two indexes of a block; this
          // doesn't. The same id at another height is allowed.
          if (!seen.insert({e.position, txid}).second) {
            return fail(LightError::invalid(
                fmt::format("{} sent a stake diff with a transaction twice in a block", who)));
          }
          auto block = by_height.find(e.position);
          auto merkle = window.merkle_by_height.find(e.position);
          if (block == by_height.end() || merkle == window.merkle_by_height.end()) {
            return fail(
                LightError::invalid(fmt::format("{} sent a stake diff outside the window", who)));
          }
          if (!named_by_changes(e.tx, txid, *block->second)) {
            return fail(LightError::invalid(fmt::format(
                "{} sent a stake diff with a transaction its block's stake changes don't name",
                who)));
          }
          if (leaf_root(e, merkle->second.second) != merkle->second.first) {
            // The stored tail may state another leaf count than the block
            // has; a fresh proven tail from this node settles it.
            const Hash256 id = block->second->id;
            std::optional<BlockHeader> header;
            {
              // The lock covers the store read alone and is released before the node is asked for
              // its tail.
              MutexLock lock(store_mutex_);
              header = SOLVENBY_TRY(store_.block_header(id));
            }
            if (!header) return skip;
            const Message ask_tail = Message::GetBlockSummary{id};
            auto tails = SOLVENBY_TRY(
                peer->get_tails(std::span<const Message>(&ask_tail, 1), take_nonce(), id));
            if (tails.empty()) return skip;
            msg::BlockSummary& tail = tails.front();
            // The fresh tail comes from the node under test, so its leaf count is used only once
            // the tail is proven against the stored header.
            if (!merkle::verify_body_proof(*header, tail.votes, tail.summary)) {
              return fail(LightError::invalid(
                  fmt::format("{} sent votes or stake changes that are not in the block", who)));
            }
            // Even the proven count doesn't make the entry fit. The node is passed over without
            // being dropped, and the tail isn't saved.
            if (leaf_root(e, tail.summary.leaf_count) != header->merkle_root) return skip;
            // Later entries at this height, and later nodes, are checked with the corrected count.
            // It must be read here, before the summary is moved into the store call below.
            merkle->second = {header->merkle_root, tail.summary.leaf_count};
            MutexLock lock(store_mutex_);
            SOLVENBY_TRY(store_.save_tail(
                id, e.position, BlockTail{std::move(tail.votes), std::move(tail.summary)}));
          }
          // The transaction is moved away here, so the checks that read it, its id and its proof
          // must come before.
          diff.txs[e.position].push_back(std::move(e.tx));
        }
        if (page.last) break;
      }
      // Each entry may be right and the list still too short. That isn't held against the node,
      // but the next one is asked.
      if (!diff_complete(window.blocks, diff.txs)) return skip;
      diff.root = *root;
      return std::pair<Verdict, StakeDiff>{Verdict::Diff, std::move(diff)};
    };
    auto got = ask();
    if (!got) {
      // drop_on tells whether the error was the node's. If so, the loop goes on to the next node;
      // otherwise the error goes up to derive_period's caller.
      if (!drop_on(peer, got.error())) return fail(std::move(got).error());
      continue;
    }
    if (got->first == Verdict::Diff) return std::optional<StakeDiff>{std::move(got->second)};
  }
  return std::optional<StakeDiff>{};
}

// Returns true only when the period's state was saved. False covers both a stored verdict and a
// period that can't be derived yet; the store tells which. The caller must not hold store_mutex_.
LightResult<bool> LightClient::derive_period(const HeaderBranch& branch, std::uint64_t w) {
  Window window;
  Hash256 period_id;
  BlockHeader period_header;
  PeriodState previous;
  StakeList governing;
  std::optional<std::string> detail;
  const NetworkParams& params = params_;
  const std::uint64_t L = params.snapshot_interval;
  // Heights are unsigned, so w - L would wrap for w < L.
  if (L == 0 || w < L) return false;
  {
    MutexLock lock(store_mutex_);
    // The window's reads share one read transaction.
    const bool gathered =
        SOLVENBY_TRY(store_reading([&]() REQUIRES(store_mutex_) -> LightResult<bool> {
          const std::optional<Hash256> id_w = SOLVENBY_TRY(branch::hash_at(branch, store_, w));
          const std::optional<Hash256> id_prev =
              SOLVENBY_TRY(branch::hash_at(branch, store_, w - L));
          // From here on, a missing row ends the gathering with false and no verdict, so the
          // period can be tried again once the row is there.
          if (!id_w || !id_prev) return false;
          const std::optional<BlockHeader> header_w = SOLVENBY_TRY(store_.block_header(*id_w));
          std::optional<PeriodState> prev = SOLVENBY_TRY(store_.period_state(*id_prev));
          if (!header_w || !prev) return false;
          period_id = *id_w;
          period_header = *header_w;
          previous = std::move(*prev);
          const std::optional<Hash256> id_last =
              SOLVENBY_TRY(branch::hash_at(branch, store_, w - 1));
          if (!id_last) return false;
          std::optional<StakeList> voters =
              SOLVENBY_TRY(stakes::period_stake_list(store_, *id_last, w - 1));
          if (!voters) return false;
          governing = std::move(*voters);

          for (std::uint64_t h = w - L; h < w; ++h) {
            // The votes kept with block h come from its child's tail. With L = 100 and w = 500, h
            // runs from 400 to 499 and c from 401 to 500, so the period's own first block must be
            // held as well.
            const std::uint64_t c = h + 1;
            const std::optional<Hash256> id_h = SOLVENBY_TRY(branch::hash_at(branch, store_, h));
            const std::optional<Hash256> id_c = SOLVENBY_TRY(branch::hash_at(branch, store_, c));
            if (!id_h || !id_c) return false;
            const std::optional<HeaderRecord> rec_c = SOLVENBY_TRY(store_.header(*id_c));
            // The child's header must name block h as its parent, otherwise its votes would be put
            // with the wrong block.
            if (!rec_c || rec_c->header.prev_id != *id_h) return false;
            const std::optional<BlockTail> tail_h = SOLVENBY_TRY(store_.tail(*id_h));
            const std::optional<BlockTail> tail_c = SOLVENBY_TRY(store_.tail(*id_c));
            const std::optional<BlockHeader> header_h = SOLVENBY_TRY(store_.block_header(*id_h));
            const std::optional<Hash256> seed_h = SOLVENBY_TRY(store_.draw_seed(*id_h));
            if (!tail_h || !tail_c || !header_h || !seed_h) return false;
            const std::optional<std::uint8_t> outcome = SOLVENBY_TRY(store_.vote_check(*id_c));
            if (!outcome) return false;
            // The first broken rule is the one reported. The loop still goes on, so the verdict is
            // saved only if the whole window is held.
            if (!detail && *outcome == stakes::kVotesRefused) {
              detail = fmt::format("block {} carries invalid votes", c);
            }
            const StakeChanges& changes = tail_h->summary.stake_changes;
            if (!detail && changes.staked.size() > light_client::kMaxNewStakesPerBlock) {
              detail = fmt::format("block {} breaks the finality data rules", h);
            }
            window.merkle_by_height[h] = {header_h->merkle_root, tail_h->summary.leaf_count};
            window.bodies_by_height[h] = {tail_h->summary.attestations_hash,
                                          tail_h->summary.evidence_hash};
            derive::WindowBlock b;
            b.spent = changes.unstaked;
            b.created = changes.staked;
            sort::sort_outpoints(b.spent);
            sort::sort_outpoints(b.created);
            b.ids = changes.record_txids;
            b.child_votes = tail_c->votes;
            b.height = h;
            b.id = *id_h;
            b.seed = *seed_h;
            b.rejected = *outcome == 2;
            window.blocks.push_back(std::move(b));
          }
          return true;
        }));
    if (!gathered) return false;
  }
  if (detail) {
    MutexLock lock(store_mutex_);
    // Status 2 is what sync_periods reads as proven wrong: it marks the period's first block
    // invalid. So it is stored for broken rules, not for missing data.
    SOLVENBY_TRY(store_.save_derivation(period_id, w, 2, *detail));
    return false;
  }
  const bool finality = previous.finality.has_value();
  if (!finality) {
    // Without finality in the previous state, a block must state the hash of an empty evidence
    // list. Any other hash stops here without a verdict.
    const Hash256 no_evidence = ffg::evidence_hash({});
    for (const auto& [h, roots] : window.bodies_by_height) {
      if (roots.second != no_evidence) return false;
    }
  }
  std::optional<StakeDiff> diff = SOLVENBY_TRY(fetch_stake_diff(period_id, window));
  if (!diff) return false;
  if (finality) {
    std::vector<FinalityFetchEntry> entries;
    entries.reserve(window.blocks.size());
    for (const derive::WindowBlock& b : window.blocks) entries.push_back({b.height, b.id, {}, {}});
    if (!SOLVENBY_TRY(fetch_finality_data(entries, window.bodies_by_height))) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The entries were built in the order of window.blocks, so the same index means the same
      // block. A change that reorders one list must reorder the other.
      window.blocks[i].attestations = std::move(entries[i].attestations);
      window.blocks[i].evidence = std::move(entries[i].evidence);
    }
  }

  derive::ChainView view;
  // The view's callbacks take store_mutex_ themselves, so the derivation has to run without it.
  // They also refer to this call's locals and must not outlive it.
  view.block_id_at = [&](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
    MutexLock lock(store_mutex_);
    return branch::hash_at(branch, store_, h);
  };
  view.draw_seed_at = [&](std::uint64_t h) -> LightResult<std::optional<Hash256>> {
    MutexLock lock(store_mutex_);
    const std::optional<Hash256> id = SOLVENBY_TRY(branch::hash_at(branch, store_, h));
    if (!id) return std::optional<Hash256>{};
    return store_.draw_seed(*id);
  };
  // The claimed root is the one input that changes between runs, so another claim can be tried
  // without fetching the diff again.
  const auto derive_with = [&](const Hash256& claimed) {
    return derive::derive_branch(params, previous, window.blocks, diff->txs, governing, w,
                                 period_header.stake_root, claimed, view);
  };
  derive::DerivationOutcome outcome = derive_with(diff->root);
  if (auto* e = std::get_if<LightError>(&outcome)) return fail(std::move(*e));
  // Noted after the error check, so a run that failed with an error doesn't use up the root.
  // period_state_for compares against these notes before it reopens a period.
  note_tried_root(period_id, diff->root);
  if (finality) {
    // With finality, the other claimed roots aren't tried here, and this mark makes
    // period_state_for leave a stored mismatch as it is.
    set_no_root_retry(period_id);
  } else if (std::holds_alternative<derive::RootMismatch>(outcome)) {
    std::set<Hash256> tried;
    {
      MutexLock lock(tried_mutex_);
      tried = tried_roots_[period_id];
    }
    for (const Hash256& root : claimed_roots(period_id)) {
      if (tried.contains(root)) continue;
      note_tried_root(period_id, root);
      derive::DerivationOutcome again = derive_with(root);
      if (auto* e = std::get_if<LightError>(&again)) return fail(std::move(*e));
      // The first claim that gives something other than a mismatch decides, be it a state or a
      // broken rule. If none does, the first outcome stands.
      if (!std::holds_alternative<derive::RootMismatch>(again)) {
        outcome = std::move(again);
        break;
      }
    }
  }

  MutexLock lock(store_mutex_);
  if (auto* d = std::get_if<derive::Derived>(&outcome)) {
    SOLVENBY_TRY(store_.save_period(period_id, w, d->state));
    return true;
  }
  if (auto* r = std::get_if<derive::RuleBroken>(&outcome)) {
    SOLVENBY_TRY(store_.save_derivation(period_id, w, 2, r->text));
    return false;
  }
  if (auto* m = std::get_if<derive::RootMismatch>(&outcome)) {
    const Hash256 root = stake_root::root_v3(m->record);
    // Status 3 is softer than 2: sync_periods stops below the period without marking it invalid,
    // and period_state_for may clear the verdict when a node claims an untried root.
    SOLVENBY_TRY(store_.save_derivation(
        period_id, w, 3,
        fmt::format("derived root {} differs from the header's", hex::encode(root.view()))));
    return false;
  }
  // No verdict is stored, because another node's transactions may still fit.
  return false;  // the served transactions do not make the proven changes
}

}  // namespace solvenby
