// The votes and finality data blocks carry, which a light client learns
// from the nodes and proves against the headers: one block's tail, the vote
// outcomes of a run of (parent, child) pairs, the finality data of a run of
// blocks, and the verdict of the nodes' word on a cancellation.
#include <fmt/format.h>

#include "common/checked_math.h"
#include "consensus/block/merkle.h"
#include "consensus/finality/finality_data.h"
#include "consensus/stake/voter_draw.h"
#include "light/periods/vote_lookups.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

// What the votes of one period are checked against.
struct VotingContext {
  StakeList list;
  stakes::FinalityKeySet burned;
};

}  // namespace

LightResult<msg::BlockSummary> LightClient::fetch_tail(const std::shared_ptr<LightPeer>& peer,
                                                       const Hash256& id,
                                                       const BlockHeader& header) {
  msg::BlockSummary tail = SOLVENBY_TRY(peer->get_tail(id));
  if (!merkle::verify_body_proof(header, tail.votes, tail.summary)) {
    return fail(
        LightError::invalid(peer->address_text() + " sent votes that are not in the block"));
  }
  const auto rejecting = static_cast<std::size_t>(std::count_if(
      tail.votes.begin(), tail.votes.end(), [](const Vote& v) { return !v.approve; }));
  if (tail.flag && rejecting < vote::kCancelVotes) {
    return fail(
        LightError::invalid(peer->address_text() + " claims a cancellation the votes cannot make"));
  }
  return tail;
}

LightResult<void> LightClient::check_block_votes(const HeaderBranch& branch, std::uint64_t from,
                                                 std::uint64_t to) {
  MutexLock lock(store_mutex_);
  // The outcomes are saved together, in one transaction, when the run ends
  // or stops on a failure (what was checked before it is kept, as it was
  // when each was saved on its own).
  std::vector<VoteCheckRow> checked;
  // The run's lookups share one read transaction, ended before the save.
  auto run = [&]() REQUIRES(store_mutex_) -> LightResult<void> {
    return store_reading(
        [&]() REQUIRES(store_mutex_) { return check_vote_run(branch, from, to, checked); });
  };
  LightResult<void> result = run();
  if (auto saved = store_.save_vote_checks(checked); !saved && result) return saved;
  return result;
}

LightResult<void> LightClient::check_vote_run(const HeaderBranch& branch, std::uint64_t from,
                                              std::uint64_t to, std::vector<VoteCheckRow>& checked) {
  const NetworkParams& params = store_.params();
  const std::uint64_t end =
      std::min({checked::sat_add(from, light_client::kVotePairsPerCall), branch.tip_height, to});
  std::map<Hash256, std::optional<VotingContext>> contexts;  // by period start
  std::optional<VotingContext> before_voting;
  for (std::uint64_t h = from; h < end; ++h) {
    const std::optional<Hash256> parent = SOLVENBY_TRY(branch::hash_at(branch, store_, h));
    const std::optional<Hash256> child = SOLVENBY_TRY(branch::hash_at(branch, store_, h + 1));
    if (!parent || !child) continue;
    if (SOLVENBY_TRY(store_.vote_check(*child))) continue;
    const std::optional<stakes::ParentRecord> seed =
        SOLVENBY_TRY(stakes::block_seed(store_, *parent));
    if (!seed) continue;
    const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store_.header(*child));
    if (!rec || rec->header.prev_id != *parent) continue;
    const std::optional<BlockTail> tail = SOLVENBY_TRY(store_.tail(*child));
    if (!tail) continue;

    // The parent lies on the branch, so the block its snapshot height names
    // is the branch's own there: no walk back per pair.
    const std::optional<std::uint64_t> snapshot = stake::snapshot_height(h, params);
    std::optional<Hash256> start;
    if (snapshot) {
      start = SOLVENBY_TRY(branch::hash_at(branch, store_, *snapshot));
      if (!start) continue;
    }
    const VotingContext* context = nullptr;
    if (!start) {
      if (!before_voting) before_voting.emplace();
      context = &*before_voting;
    } else {
      auto it = contexts.find(*start);
      if (it == contexts.end()) {
        std::optional<VotingContext> made;
        const std::optional<PeriodState> state = SOLVENBY_TRY(store_.period_state(*start));
        if (state) {
          made.emplace();
          made->list = stakes::voting_list(*state);
          if (state->finality) {
            state->finality->banned_keys.for_each(
                [&](const FinalityKey& k, ffg::Unit) { made->burned.insert(k); });
          }
        }
        it = contexts.emplace(*start, std::move(made)).first;
      }
      if (!it->second) continue;
      context = &*it->second;
    }
    const std::uint8_t outcome = stakes::check_carried_votes(
        *seed, rec->header, tail->votes, tail->summary, context->burned, context->list, params);
    checked.push_back(VoteCheckRow{*child, h + 1, outcome});
  }
  return {};
}

LightResult<bool> LightClient::fetch_finality_data(
    std::vector<FinalityFetchEntry>& entries,
    const std::map<std::uint64_t, std::pair<Hash256, Hash256>>& roots) {
  const Hash256 no_attestations = ffg::attestations_hash({});
  const Hash256 no_evidence = ffg::evidence_hash({});
  for (FinalityFetchEntry& entry : entries) {
    auto it = roots.find(entry.height);
    if (it == roots.end()) return false;
    const auto& [att_root, ev_root] = it->second;
    if (att_root == no_attestations && ev_root == no_evidence) continue;
    maintain_peers();
    const PeerTable peers = open_peers();
    bool filled = false;
    const std::size_t first = random_start(peers.size());
    for (std::size_t k = 0; k < peers.size() && !filled; ++k) {
      const auto& peer = peers[(first + k) % peers.size()];
      const Message req = Message::GetFinalityData{entry.id};
      auto got = peer->get_finality_data(std::span<const Message>(&req, 1), take_nonce(), entry.id);
      if (!got) {
        if (!drop_on(peer, got.error())) return fail(std::move(got).error());
        continue;
      }
      if (got->empty()) continue;
      msg::FinalityData& d = got->front();
      if (ffg::attestations_hash(d.attestations) == att_root &&
          ffg::evidence_hash(d.evidence) == ev_root) {
        entry.attestations = std::move(d.attestations);
        entry.evidence = std::move(d.evidence);
        filled = true;
      } else {
        drop_peer(peer, true);
      }
    }
    if (!filled) return false;
  }
  return true;
}

LightResult<bool> LightClient::cancellation_verdict(std::uint64_t answered,
                                                    std::uint64_t cancelled) {
  if (answered == 0) {
    return fail(
        LightError::network("no node could say whether a block was cancelled; trying again"));
  }
  return checked::sat_mul(2, cancelled) >= answered;
}

}  // namespace solvenby
