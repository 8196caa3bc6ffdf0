// A checkpoint's stake and finality state from one node: its finality
// snapshot, then its state pages, rebuilt and checked against the name it
// was asked by; and the period state that stake set gives.
#include <algorithm>

#include "common/checked_math.h"

#include "light/periods/stake_set.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

LightError stake_set_fault(const LightPeer& peer, std::string_view words) {
  return LightError::invalid(peer.address_text() + " sent a stake set " + std::string(words));
}

}  // namespace

// Asks the open nodes one after another until one yields a set that passes the checks. An empty
// optional is a normal result, for no open node or none that delivered; an error comes back only
// when drop_on declines to handle a failed request.
LightResult<std::optional<StakeSet>> LightClient::fetch_snapshot(const Hash256& name) {
  maintain_peers();
  const PeerTable peers = open_peers();
  if (peers.empty()) return std::optional<StakeSet>{};
  // A node whose stake set does not check is banned for it.
  const auto fault = [this](const std::shared_ptr<LightPeer>& peer, LightError e) {
    {
      // Held only for the write: the inner block releases the mutex before drop_peer runs.
      MutexLock lock(snapshot_mutex_);
      snapshot_fault_ = e.message();
    }
    drop_peer(peer, true);
  };
  const std::size_t first = random_start(peers.size());
  for (std::size_t k = 0; k < peers.size(); ++k) {
    // Wraps around from a random start, so each node gets one turn: with 3 nodes and first = 2 the
    // order is 2, 0, 1.
    const auto& peer = peers[(first + k) % peers.size()];
    const Message ask = Message::GetFinalitySnapshot{name};
    auto replies =
        peer->get_finality_snapshot(std::span<const Message>(&ask, 1), take_nonce(), name);
    if (!replies) {
      if (!drop_on(peer, replies.error())) return fail(std::move(replies).error());
      continue;
    }
    if (replies->empty()) continue;
    if (!replies->front().snapshot) {
      MutexLock lock(snapshot_mutex_);
      // Kept by address in a member, so refusals add up across calls. Reaching two sets the flag
      // but doesn't end this loop; the remaining nodes are still asked.
      snapshot_refusers_.insert(peer->address());
      if (snapshot_refusers_.size() >= 2) snapshot_given_up_ = true;
      continue;
    }
    auto started =
        stakes::start_stake_set(std::move(*replies->front().snapshot), name, stakes::kMaxStakes);
    if (auto* e = std::get_if<StakeSetError>(&started)) {
      // A set over kMaxStakes is not blamed on the node, which stays connected; every other start
      // error gets it banned.
      if (*e == StakeSetError::OverLimits) {
        MutexLock lock(snapshot_mutex_);
        snapshot_given_up_ = true;
      } else {
        fault(peer, stake_set_fault(*peer, stake_set_words(*e)));
      }
      continue;
    }
    StakeSetBuilder builder = std::move(std::get<StakeSetBuilder>(started));
    // What this node's pages came to: the set, a node fault, or nothing.
    std::optional<StakeSet> done;
    bool dropped = false;
    // Leaves with done set, with dropped set, or with neither when the node answers a page with
    // nothing; that last case moves on to the next node without penalty.
    for (std::uint32_t page = 0; page <= stakes::kLastPage && !done && !dropped; ++page) {
      const Message req = Message::GetStatePage{name, page};
      auto got = peer->get_state_page(std::span<const Message>(&req, 1), take_nonce(), name, page);
      if (!got) {
        if (!drop_on(peer, got.error())) return fail(std::move(got).error());
        dropped = true;
        break;
      }
      if (got->empty()) break;
      msg::StatePage& p = got->front();
      const bool last = p.last;
      const std::uint8_t code =
          stakes::add_state_page(builder, std::move(p.voting_stakes), std::move(p.other_stakes),
                                 std::move(p.delegation), std::move(p.ffg));
      if (code != stakes::kPageAccepted) {
        fault(peer, stake_set_fault(*peer, stake_set_words(static_cast<StakeSetError>(code))));
        dropped = true;
        break;
      }
      if (last) {
        auto finished = stakes::finish_stake_set(std::move(builder));
        if (auto* e = std::get_if<StakeSetError>(&finished)) {
          fault(peer, stake_set_fault(*peer, stake_set_words(*e)));
          dropped = true;
          break;
        }
        done = std::move(std::get<StakeSet>(finished));
        break;
      }
      // Only reached when an accepted page lacked the last mark. A set that ends exactly on
      // kLastPage has already left the loop above.
      if (page == stakes::kLastPage) {
        fault(peer, stake_set_fault(*peer, "with too many pages"));
        dropped = true;
      }
    }
    if (done) return std::optional<StakeSet>{std::move(*done)};
  }
  return std::optional<StakeSet>{};
}

// Rebuilds a period's state from a checked set: unspent holds the set's stakes and the rest
// together, while drawn keeps the first group alone.
PeriodState LightClient::snapshot_period_state(const StakeSet& set, std::uint64_t height,
                                               std::uint64_t minted_step,
                                               const NetworkParams& params) {
  PeriodState out;
  out.root = set.root;
  out.unspent = set.stakes;
  out.unspent.insert(out.unspent.end(), set.rest.begin(), set.rest.end());
  std::sort(out.unspent.begin(), out.unspent.end(),
            [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; });
  // Voting is worked out one interval ahead: height 100 with an interval of 10 gives 110. sat_add
  // stops at the maximum instead of wrapping to a low height.
  const StakeList voting = stake::voting_snapshot_light(
      out.unspent, checked::sat_add(height, params.snapshot_interval), params);
  std::set<OutPoint> first;
  for (const StakeEntry& e : set.stakes) first.insert(e.outpoint);
  for (const StakeEntry& e : voting.entries) {
    // Entries in the voting list for that later height that weren't among the set's own stakes.
    if (!first.contains(e.outpoint)) out.sits_out.push_back(e.outpoint);
  }
  out.drawn = set.stakes;
  out.delegation = set.delegation;
  out.minted_step = minted_step;
  out.finality = set.finality;
  return out;
}

std::optional<std::string> LightClient::last_snapshot_fault() const {
  MutexLock lock(snapshot_mutex_);
  return snapshot_fault_;
}

bool LightClient::snapshot_given_up() const {
  MutexLock lock(snapshot_mutex_);
  return snapshot_given_up_;
}

}  // namespace solvenby
