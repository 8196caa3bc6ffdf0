// Two answers read without the network: the network status the nodes last
// agreed on, while the chain has not moved since, and whether the point
// this release follows the chain from lies too far in the past.
#include "light/source/light_client.h"

namespace solvenby {

std::optional<StatusReply> LightClient::cached_network_status() {
  Hash256 tip;
  {
    MutexLock lock(store_mutex_);
    auto active = store_.active_tip();
    if (!active) return std::nullopt;
    tip = active->second;
  }
  std::optional<StatusReply> cached;
  {
    MutexLock lock(status_mutex_);
    if (!status_cache_) return std::nullopt;
    cached = status_cache_->second;
  }
  if (!cached || cached->tip != tip) return std::nullopt;
  return cached;
}

LightResult<bool> LightClient::anchor_is_stale(std::uint64_t now) {
  MutexLock lock(store_mutex_);
  const NetworkParams& params = store_.params();
  if (params.network == Network::regtest) return false;
  std::uint64_t anchor = params.genesis_time;
  if (params.assumed_checkpoint) {
    auto rec = SOLVENBY_TRY(store_.header(params.assumed_checkpoint->hash));
    if (rec) anchor = rec->header.time;
  }
  const std::uint64_t age = now > anchor ? now - anchor : 0;
  return age > light_client::kAnchorMaxAge;
}

}  // namespace solvenby
