// The light client's side of the app core's status reads (status_reads.h).
#include "app_core/status/status_reads.h"
#include "light/source/light_client.h"
#include "transport/noise_handshake.h"

namespace solvenby::app_core_detail {

// Walks back from `tip` by prev_id, so the samples run newest first, up to kMaxLaneSamples of
// them. A lookup that fails drops the samples already gathered and answers with the error text.
Result<std::vector<app::LaneSample>, std::string> light_lane_samples(LightClient& client,
                                                                     const Hash256& tip) {
  std::vector<app::LaneSample> samples;
  Hash256 id = tip;
  while (samples.size() < app::kMaxLaneSamples) {
    auto record = client.header(id);
    if (!record) return fail(LightClient::error_text(std::move(record).error()));
    // A lookup that works but finds no header ends the walk without an error: the caller gets the
    // samples down to that point, or an empty list when `tip` itself isn't held.
    if (!*record) break;
    const BlockHeader& h = (*record)->header;
    if (h.prev_id.is_zero()) break;  // the genesis block
    samples.push_back({h.time, h.bits, h.algo});
    id = h.prev_id;
  }
  return samples;
}

// The ids count from 1 in the order connected_nodes() gives, so an id has meaning only within one
// reply.
Result<LightPeers, std::string> light_peers(LightClient& client) {
  LightPeers out;
  std::uint64_t id = 0;
  for (const auto& [address, key] : client.connected_nodes()) {
    out.peers.push_back(app::PeerView{++id, address.to_string(), false, false, std::nullopt,
                                      transport::key_fingerprint(key)});
  }
  for (const NodeEndpoint& a : client.banned_addresses()) out.banned_nodes.push_back(a.to_string());
  for (const auto& [node, key] : client.key_mismatches()) {
    out.key_changed_nodes.push_back(app::NodeKeyChange{node, transport::key_fingerprint(key)});
  }
  // The one read here whose failure is passed on; it then discards the lists filled above.
  auto uncertain = client.uncertain_blocks();
  if (!uncertain) return fail(LightClient::error_text(std::move(uncertain).error()));
  out.uncertain_blocks = uncertain->size();
  out.queue_incomplete = client.mempool_list_capped();
  return out;
}

std::uint64_t light_key_changes(LightClient& client) { return client.key_mismatches().size(); }

}  // namespace solvenby::app_core_detail
