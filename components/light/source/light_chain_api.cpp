// The wallet's chain interface over the light client.
#include "light/source/light_chain_api.h"

#include <algorithm>
#include <chrono>

#include "common/checked_math.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {
namespace {

// Keeps the value and reduces the error to its message, so the error kind is lost. Code that must
// tell a node's fault from a local one has to look at the kind before this point.
template <class T>
Result<T, std::string> as_text(LightResult<T> r) {
  if (!r) return fail(r.error().message());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace

namespace light_chain_api {

std::uint64_t key_lookup_periods(const NetworkParams& params) {
  // An interval of 0 is raised to 1 so that the division below is defined.
  const std::uint64_t l = std::max<std::uint64_t>(params.snapshot_interval, 1);
  const std::uint64_t span =
      checked::sat_sub(checked::sat_sub(params.unlock_delay, checked::sat_mul(2, l)), 1);
  // A delay of 1000 with an interval of 100 gives 799 / 100 + 3 = 10 periods. When the delay is no
  // longer than two intervals the subtraction stops at 0 and the answer is 3.
  return span / l + 3;
}

}  // namespace light_chain_api

LightChainApi::LightChainApi(std::shared_ptr<LightClient> client, PeriodSync period_sync)
    : client_(std::move(client)), period_sync_(std::move(period_sync)) {
  if (!period_sync_) period_sync_ = [](LightClient& c) { return c.sync_periods(); };
}

// The header sync must come before the period sync, which works on the headers it brought. If
// either fails the caller gets the error, not the old tip.
Result<ChainTip, std::string> LightChainApi::tip() {
  bool news = false;
  for (const auto& peer : client_->open_peers()) {
    if (peer->take_announced()) {
      news = true;
      break;
    }
  }
  bool due = true;
  if (!news) {
    // With no recorded sync, as after approve_fork clears it, the request stays due and syncs at
    // once.
    if (const auto last = client_->last_header_sync()) {
      const auto now = client_->clock().now();
      // The cast drops fractions: 2.9 seconds count as 2 and do not trigger a sync, 3.0 seconds
      // do.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
      due = elapsed >= light_chain_api::kSyncSpacingSeconds;
    }
  }
  if (due) {
    if (auto synced = client_->sync_headers(); !synced) return fail(synced.error().message());
    if (auto moved = period_sync_(*client_); !moved) return fail(moved.error().message());
  }
  auto t = client_->active_tip();
  if (!t) return fail(t.error().message());
  return ChainTip{t->first, t->second};
}

Result<std::optional<Hash256>, std::string> LightChainApi::block_id_at(std::uint64_t height) {
  return as_text(client_->active_hash_at(height));
}

Result<std::optional<HeaderWithProofHash>, std::string> LightChainApi::header(const Hash256& id) {
  auto rec = client_->header(id);
  if (!rec) return fail(rec.error().message());
  if (!rec->has_value()) return std::optional<HeaderWithProofHash>{};
  return std::optional<HeaderWithProofHash>{HeaderWithProofHash{(*rec)->header, (*rec)->proof_hash}};
}

// Tries the cache, then downloads a batch starting at the block's height and reads the cache
// again. That last read can still find nothing, because the active chain may change between the
// height lookup and the download.
Result<std::optional<BlockFilter>, std::string> LightChainApi::block_filter(const Hash256& id) {
  if (auto cached = client_->cached_filter(id)) return std::optional<BlockFilter>{std::move(*cached)};
  auto where = client_->with_store([&](HeaderStore& s) -> LightResult<std::optional<std::uint64_t>> {
    auto rec = SOLVENBY_TRY(s.header(id));
    if (!rec) return std::optional<std::uint64_t>{};
    // The download goes by height on the active chain, so for a block off that chain it would
    // bring some other block's filter.
    if (!SOLVENBY_TRY(s.is_active(id))) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{rec->height};
  });
  if (!where) return fail(where.error().message());
  if (!where->has_value()) return std::optional<BlockFilter>{};
  if (auto fetched = client_->fetch_filters(**where); !fetched) {
    return fail(fetched.error().message());
  }
  return client_->cached_filter(id);
}

Result<std::optional<Block>, std::string> LightChainApi::block(const Hash256& id) {
  auto stored = client_->with_store([&](HeaderStore& s) { return s.header(id); });
  if (!stored) return fail(stored.error().message());
  if (!stored->has_value()) return std::optional<Block>{};
  // The header is copied out so that the requests to nodes can be made outside the store callback.
  const BlockHeader expected = (*stored)->header;

  client_->maintain_peers();
  const PeerTable peers = client_->open_peers();
  if (peers.empty()) return fail(client_->no_peer_error().message());
  const std::size_t start = client_->random_start(peers.size());
  std::optional<LightError> last;
  std::optional<Block> got;
  for (std::size_t i = 0; i < peers.size() && !got; ++i) {
    const auto& peer = peers[(start + i) % peers.size()];
    auto b = peer->get_block(id);
    // Both comparisons are needed. The header must equal the stored one, and the root over the
    // received transactions must match it; otherwise a correct header could arrive with other
    // transactions.
    if (b && (b->header != expected || b->merkle_root() != expected.merkle_root)) {
      // Turning the mismatch into an Invalid error sends it through the same switch as the peer's
      // own failures.
      b = fail(LightError::invalid(peer->address_text() + ", sent a block that does not match its header"));
    }
    if (b) {
      got.emplace(std::move(*b));
      break;
    }
    switch (b.error().kind) {
      case LightError::Kind::Invalid:
        client_->drop_peer(peer, true);
        break;
      case LightError::Kind::Network:
        client_->drop_peer(peer, false);
        break;
      // Other kinds of error are not held against the node, and asking another node is not
      // attempted.
      default:
        return fail(b.error().message());
    }
    last = std::move(b).error();
  }
  // The error is set whenever no block was obtained, since the peer list was not empty and each
  // failed pass stores one.
  if (!got) return fail(last->message());

  std::vector<Hash256> txids;
  txids.reserve(got->transactions.size());
  for (const Transaction& tx : got->transactions) txids.push_back(tx.txid());
  // The ids are saved before the block is handed out, so a failed save fails the request even
  // though a matching block arrived.
  auto saved = client_->with_store([&](HeaderStore& s) { return s.save_downloaded(id, txids); });
  if (!saved) return fail(saved.error().message());
  client_->note_downloaded_block(txids);
  return std::optional<Block>{std::move(*got)};
}

Result<std::vector<EvidenceKeys>, std::string> LightChainApi::block_transactions(const Hash256&) {
  return std::vector<EvidenceKeys>{};
}

Result<CoinStatus, std::string> LightChainApi::coin(const OutPoint&) {
  return CoinStatus{CoinStatus::Kind::Unknown, 0};
}

Result<std::vector<FinalityKey>, std::string> LightChainApi::finality_keys_at(const Hash256& id) {
  auto keys = client_->with_store([&](HeaderStore& s) -> LightResult<std::vector<FinalityKey>> {
    auto rec = SOLVENBY_TRY(s.header(id));
    if (!rec) return std::vector<FinalityKey>{};
    const std::uint64_t h = rec->height;
    // Only a block on the active chain gets an answer. A height without an active block yields
    // nothing, which also differs from the id.
    if (SOLVENBY_TRY(s.active_hash_at(h)) != std::optional<Hash256>{id}) {
      return std::vector<FinalityKey>{};
    }
    const std::uint64_t l = std::max<std::uint64_t>(s.params().snapshot_interval, 1);
    const std::uint64_t n = light_chain_api::key_lookup_periods(s.params());
    // Rounds down to the period start: height 1234 with an interval of 100 gives 1200, and the
    // walk goes on to 1100, 1000 and so on.
    std::uint64_t p = h - h % l;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (auto start = SOLVENBY_TRY(s.active_hash_at(p))) {
        if (auto state = SOLVENBY_TRY(s.period_state(*start))) {
          std::vector<FinalityKey> out;
          // The first stored state ends the walk even when it has no finality, and the list is
          // then empty. LightClient::final_height instead goes on to older periods.
          if (state->finality) {
            state->finality->banned_keys.for_each(
                [&out](const FinalityKey& k, const ffg::Unit&) { out.push_back(k); });
          }
          return out;
        }
      }
      // Stops once the first period has been tried, before the unsigned subtraction could wrap.
      if (p < l) break;
      p -= l;
    }
    return std::vector<FinalityKey>{};
  });
  return as_text(std::move(keys));
}

// Until the mempool has been refreshed once there is no view to fall back on, so a failed sync is
// returned. Later failures are ignored and the previous view is served.
Result<std::vector<Transaction>, std::string> LightChainApi::pending_summaries() {
  if (!client_->mempool_refreshed_at()) {
    if (auto r = client_->sync_mempool(); !r) return fail(r.error().message());
  } else if (client_->mempool_stale()) {
    (void)client_->sync_mempool();  // a failed refresh leaves the last view
  }
  return client_->mempool_transactions();
}

// Success means that at least one send succeeded, not that a node accepted the transaction. It is
// noted locally only after that, so an unsent transaction leaves no trace here.
Result<Hash256, std::string> LightChainApi::submit_transaction(const Transaction& tx) {
  client_->maintain_peers();
  std::size_t sent = 0;
  for (const auto& peer : client_->open_peers()) {
    if (peer->send(Message::Transaction{tx})) ++sent;
  }
  if (sent == 0) return fail(client_->no_peer_error().message() + ", so nothing was sent");
  client_->note_sent_transaction(tx);
  return tx.txid();
}

// The votes on a block are carried by the next one, so the verdict comes from the active block one
// height up. A stored vote check of that child decides at once; otherwise the nodes are asked,
// under narrow conditions.
Result<VoteVerdict, std::string> LightChainApi::votes_on_block(const Hash256& id) {
  struct Child {
    Hash256 id;
    BlockHeader header;
    // The height of the block being judged, one below the child's own height.
    std::uint64_t height;
  };
  struct Found {
    bool downloaded = false;
    std::optional<Child> child;
  };
  auto found = client_->with_store([&](HeaderStore& s) -> LightResult<Found> {
    if (!SOLVENBY_TRY(s.is_downloaded(id))) return Found{};
    auto rec = SOLVENBY_TRY(s.header(id));
    if (!rec) return Found{true, std::nullopt};
    auto c = SOLVENBY_TRY(s.active_hash_at(rec->height + 1));
    if (!c) return Found{true, std::nullopt};
    auto ch = SOLVENBY_TRY(s.block_header(*c));
    if (!ch) return Found{true, std::nullopt};
    return Found{true, Child{*c, *ch, rec->height}};
  });
  if (!found) return fail(found.error().message());
  // A block this client never downloaded is not judged here: a caller that
  // needs the verdict fetches the block first.
  if (!found->downloaded) return VoteVerdict::Unknown;
  if (!found->child) return VoteVerdict::NotRejected;
  const Child child = *found->child;
  const auto verdict = [](bool rejected) {
    return rejected ? VoteVerdict::Rejected : VoteVerdict::NotRejected;
  };
  auto checked = client_->with_store([&](HeaderStore& s) { return s.vote_check(child.id); });
  if (!checked) return fail(checked.error().message());
  // Only outcome 2, the parent cancelled, counts as a rejection. Outcomes 0, 1 and 3 (votes
  // refused) all give NotRejected.
  if (*checked) return verdict(**checked == 2);

  // No stored outcome: only below a compiled-in checkpoint do the nodes'
  // words stand in for the check.
  const auto checkpoint = client_->with_store([](HeaderStore& s) { return s.params().assumed_checkpoint; });
  // The next active block need not be a child of this one when this one is off the active chain,
  // hence the parent comparison. With a checkpoint at 5000, block 4999 is still put to the nodes
  // and block 5000 is not.
  if (!checkpoint || child.header.prev_id != id || child.height >= checkpoint->height)
    return VoteVerdict::NotRejected;
  auto tail = client_->ask_votes(child.id, child.header);
  if (!tail) return fail(tail.error().message());
  const auto rejecting = std::count_if(tail->votes.begin(), tail->votes.end(),
                                       [](const Vote& v) { return !v.approve; });
  // Too few rejecting votes settle the matter without polling every open node.
  if (static_cast<std::size_t>(rejecting) < vote::kCancelVotes) return VoteVerdict::NotRejected;
  std::uint64_t answered = 0;
  std::uint64_t claimed = 0;
  for (const auto& peer : client_->open_peers()) {
    auto t = client_->fetch_tail(peer, child.id, child.header);
    if (!t) {
      if (t.error().kind == LightError::Kind::Invalid) {
        client_->drop_peer(peer, true);
      } else if (t.error().kind == LightError::Kind::Network) {
        client_->drop_peer(peer, false);
      } else {
        return fail(t.error().message());
      }
      continue;
    }
    // Only nodes that delivered a tail are counted, so a failed request weighs neither for nor
    // against cancellation.
    ++answered;
    if (t->flag) ++claimed;
  }
  // If the answers yield no verdict the error is returned and nothing is saved.
  auto cancelled = LightClient::cancellation_verdict(answered, claimed);
  if (!cancelled) return fail(cancelled.error().message());
  auto saved = client_->with_store([&](HeaderStore& s) { return s.save_uncertain(id, child.id, *cancelled); });
  if (!saved) return fail(saved.error().message());
  return verdict(*cancelled);
}

// ---- Branch chain views ----

void BranchViews::keep(LightError e) {
  // Keeps the first error, since later ones may merely follow from it.
  if (!error) error = std::move(e);
}

std::optional<Hash256> BranchViews::hash_at(std::uint64_t height) {
  if (height > branch->fork_height) {
    // With the fork at 100, height 101 is index 0 and height 103 is index 2. The test above keeps
    // the subtraction from wrapping. A height past the branch's end gives none without recording
    // an error.
    const std::uint64_t i = height - branch->fork_height - 1;
    if (i >= branch->hashes.size()) return std::nullopt;
    return branch->hashes[i];
  }
  auto id = client->active_hash_at(height);
  if (!id) {
    keep(std::move(id).error());
    return std::nullopt;
  }
  return *id;
}

// None can mean an absent height, an absent header or a failure, so the caller must look at
// `error` after using the view. Only read failures and a stored header without its seed are
// recorded there.
std::optional<Hash256> BranchViews::seed_at(std::uint64_t height) {
  const auto id = hash_at(height);
  if (!id) return std::nullopt;
  auto rec = client->header(*id);
  if (!rec) {
    keep(std::move(rec).error());
    return std::nullopt;
  }
  if (!rec->has_value()) return std::nullopt;
  if (!(*rec)->seed) {
    keep(LightError::corrupt("a stored header has no draw seed"));
    return std::nullopt;
  }
  return (*rec)->seed;
}

}  // namespace solvenby
