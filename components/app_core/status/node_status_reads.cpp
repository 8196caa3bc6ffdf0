// The full node's side of the app core's status reads (status_reads.h).
#include <algorithm>

#include "app_core/status/status_reads.h"
#include "node/net/node.h"
#include "transport/noise_handshake.h"

namespace solvenby::app_core_detail {

// The conflict is read from the chain view and the other two values are asked of the node
// afterwards, so the three need not describe the same instant.
NodeWarnings node_warnings(Node& node) {
  NodeWarnings w;
  w.finality_conflict =
      node.read_chain([](const ChainView& c) { return c.finality_conflict().has_value(); });
  w.offline_too_long = node.offline_too_long();
  w.clock_lag_seconds = node.block_time_lag();
  return w;
}

std::vector<app::LaneSample> node_lane_samples(Node& node, const Hash256& tip) {
  // The whole walk runs inside one read_chain call, so the chain can't change between steps.
  // Samples run newest first.
  return node.read_chain([&](const ChainView& c) {
    std::vector<app::LaneSample> samples;
    Hash256 id = tip;
    while (samples.size() < app::kMaxLaneSamples) {
      const IndexEntry* entry = c.index_entry(id);
      // The genesis block, at height 0, is never sampled. An id without an entry ends the walk
      // too, so an unknown `tip` gives an empty list, not an error.
      if (entry == nullptr || entry->height == 0) break;
      samples.push_back({entry->header.time, entry->header.bits, entry->header.algo});
      id = entry->header.prev_id;
    }
    return samples;
  });
}

NodePeers node_peers(Node& node) {
  NodePeers out;
  std::vector<PeerRow> rows = node.peer_list();
  // Fixes the order by peer number, whatever order peer_list() gives; rows with equal numbers keep
  // their relative order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PeerRow& a, const PeerRow& b) { return a.number < b.number; });
  for (const PeerRow& row : rows) {
    out.peers.push_back(app::PeerView{row.number, row.address.to_string(), row.inbound, row.client,
                                      row.height, transport::key_fingerprint(row.static_key)});
  }
  out.own_key = transport::key_fingerprint(node.public_key());
  // The size is taken while with_pool gives access to the pool, and only the number leaves the
  // callback.
  out.waiting_transactions = node.mempool().with_pool([](const Mempool& m) {
    return static_cast<std::uint64_t>(m.txids().size());
  });
  return out;
}

}  // namespace solvenby::app_core_detail
