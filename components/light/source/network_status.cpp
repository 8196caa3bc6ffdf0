// The network status the nodes agree on, the work-only point and the
// reports of refused node keys.
#include <algorithm>

#include "light/source/light_client.h"

namespace solvenby {
namespace {

// Settles on one status that at least two nodes report alike, keeps it for a short time, and
// answers a few questions about stored marks and node keys. network_status reads the active tip,
// tries the cache, then asks the open nodes; believable replies at that same tip go to agree,
// which groups them with this comparison. The optional pair in `extra` stays out of it, so nodes
// that differ just there still back the same main figures. No lock is held while the nodes are
// asked.
bool same_main_fields(const StatusReply& a, const StatusReply& b) {
  return a.tip == b.tip && a.height == b.height && a.amount_a == b.amount_a &&
         a.amount_b == b.amount_b && a.yield_bps == b.yield_bps && a.total_stake == b.total_stake &&
         a.rewards_live == b.rewards_live;
}

// Whether a reply at the active tip can be believed.
bool believable(const StatusReply& r, std::uint64_t tip_height) {
  using namespace light_client;
  if (r.height != tip_height) return false;
  if (r.amount_a > kMaxAmount || r.amount_b > kMaxAmount || r.total_stake > kMaxAmount) {
    return false;
  }
  if (r.yield_bps > kMaxYield) return false;
  if (r.yield_bps != 0 && !r.rewards_live) return false;
  // The pair's first amount must not be below its second: {50, 50} passes, {40, 50} doesn't.
  if (r.extra && (r.extra->first > kMaxAmount || r.extra->first < r.extra->second)) return false;
  return true;
}

// The reply most kept replies agree with (at least two; ties go to the
// earlier), with the pair most of them carry when one pair leads.
std::optional<StatusReply> agree(const std::vector<StatusReply>& kept) {
  std::optional<std::size_t> chosen;
  // A reply counts itself, so a lone one can't win. With replies A, B, B, A, index 0 is chosen
  // with 2, and B's 2 doesn't beat it.
  std::size_t best = 1;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto n =
        static_cast<std::size_t>(std::count_if(kept.begin(), kept.end(), [&](const StatusReply& o) {
          return same_main_fields(o, kept[i]);
        }));
    if (n >= 2 && n > best) {
      chosen = i;
      best = n;
    }
  }
  if (!chosen) return std::nullopt;
  StatusReply out = kept[*chosen];
  // One reply's own pair shows no agreement, so it is cleared and set again below only when a pair
  // leads.
  out.extra.reset();
  const std::vector<StatusAmounts> pairs = light_select::agreeing_extras(kept, out);
  std::optional<StatusAmounts> lead;
  std::size_t lead_count = 0;
  bool tied = false;
  for (const StatusAmounts& p : pairs) {
    const auto n = static_cast<std::size_t>(std::count(pairs.begin(), pairs.end(), p));
    // For P, Q, Q the lead passes from P with 1 to Q with 2. For P, P, Q, Q the tie mark stays and
    // the result carries no pair.
    if (n > lead_count) {
      lead = p;
      lead_count = n;
      tied = false;
    } else if (n == lead_count && lead && !(p == *lead)) {
      tied = true;
    }
  }
  if (lead && lead_count >= 2 && !tied) out.extra = lead;
  return out;
}

}  // namespace

std::optional<StatusReply> LightClient::network_status() {
  std::optional<std::pair<std::uint64_t, Hash256>> tip;
  {
    MutexLock lock(store_mutex_);
    if (auto t = store_.active_tip()) tip = *t;
  }
  {
    // A kept answer serves only while the chain has not moved past it: one
    // of an older tip would leave the figures unknown until it expired.
    MutexLock lock(status_mutex_);
    if (status_cache_) {
      const auto age = env_.clock->now() - status_cache_->first;
      const bool same_tip =
          tip && status_cache_->second && status_cache_->second->tip == tip->second;
      // Whole seconds are compared, so an answer 29.9 s old still serves. A kept empty answer
      // serves at any tip, which spares asking the nodes on each call.
      if (std::chrono::duration_cast<std::chrono::seconds>(age).count() <= 29 &&
          (same_tip || !status_cache_->second)) {
        return status_cache_->second;
      }
    }
  }
  maintain_peers();
  std::optional<StatusReply> result;
  if (tip) {
    std::vector<StatusReply> kept;
    for (const auto& peer : open_peers()) {
      auto reply = peer->get_status();
      if (!reply) {
        drop_peer(peer, false);
        continue;
      }
      if (reply->tip != tip->second) continue;  // another tip: neither used nor punished
      if (!believable(*reply, tip->first)) {
        drop_peer(peer, true);
        continue;
      }
      kept.push_back(std::move(*reply));
    }
    result = agree(kept);
  }
  MutexLock lock(status_mutex_);
  // Stored even when empty, and stamped after the nodes answered, so slow replies don't use up its
  // time.
  status_cache_.emplace(env_.clock->now(), result);
  return result;
}

LightResult<std::pair<bool, std::optional<std::uint64_t>>> LightClient::work_only_from() {
  MutexLock lock(store_mutex_);
  const std::optional<std::uint64_t> stored = SOLVENBY_TRY(store_.meta("work_only_from"));
  const auto& checkpoint = store_.params().assumed_checkpoint;
  const std::uint64_t checkpoint_height = checkpoint ? checkpoint->height : 0;
  // With a checkpoint at 1000, a stored 1000 gives {false, 1000} and 1001 gives {true, 1001}.
  return std::pair<bool, std::optional<std::uint64_t>>{stored && *stored > checkpoint_height,
                                                       stored};
}

std::vector<std::pair<std::string, std::array<std::uint8_t, 32>>> LightClient::key_mismatches()
    const {
  MutexLock lock(mismatches_mutex_);
  return {key_mismatches_.begin(), key_mismatches_.end()};
}

std::optional<std::array<std::uint8_t, 32>> LightClient::trusted_node_key(const std::string& text) {
  MutexLock lock(store_mutex_);
  auto pinned = store_.node_key(text);
  // A store error and an absent key both come back as none; a caller can't tell them apart.
  if (!pinned || !*pinned) return std::nullopt;
  return (*pinned)->bytes;
}

LightError LightClient::no_peer_error() const {
  bool mismatch = false;
  {
    MutexLock lock(mismatches_mutex_);
    mismatch = !key_mismatches_.empty();
  }
  // One refused key is enough for this message, even when other nodes merely failed to answer.
  if (mismatch) {
    return LightError::network(
        "a node you use shows a different key than before, so it isn't used (someone may be in "
        "between); see the Node tab");
  }
  return LightError::network("no Solvenby node is reachable; check the node addresses in Settings");
}

}  // namespace solvenby
