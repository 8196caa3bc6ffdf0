// The light client's table of open node connections and the small
// selections it makes from its own data. None of these locks anything: the
// light client calls them with the lock of the data concerned held. Every
// operation keeps the input's order; the table operations move the entries
// that stay towards the front and release the others.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/hash256.h"
#include "consensus/primitives/transaction.h"
#include "light/peer/light_peer.h"
#include "light/peer/node_endpoint.h"
#include "wire/payload_records.h"

namespace solvenby {

using PeerTable = std::vector<std::shared_ptr<LightPeer>>;

namespace peer_table {

// The first protocol version that carries version-5 headers.
inline constexpr std::uint32_t kHeaderV5Version = 30;

// With `need_v30` set, shuts down every entry below version 30, appends its
// address to `dropped` and removes it (closed or not); otherwise, and for
// the rest, removes the closed entries.
void prune(PeerTable& table, bool need_v30, std::vector<NodeEndpoint>& dropped);
// Removes every entry whose address equals `address`.
void remove_address(PeerTable& table, const NodeEndpoint& address);
// Keeps only the entries whose address is a key of `keep`.
template <class V>
void keep_addresses(PeerTable& table, const std::map<NodeEndpoint, V>& keep) {
  std::erase_if(table, [&](const auto& p) { return !keep.contains(p->address()); });
}

// The open entries (closed flag clear), in table order.
PeerTable open_peers(const PeerTable& table);
std::vector<NodeEndpoint> open_addresses(const PeerTable& table);
std::vector<std::pair<NodeEndpoint, std::array<std::uint8_t, 32>>> open_nodes(
    const PeerTable& table);

}  // namespace peer_table

namespace light_select {

inline constexpr auto kRecentWindow = std::chrono::seconds(3600);

// The addresses recorded less than 3,600 s before `now` (an instant after
// `now` counts as 0 s old), in the map's order.
std::vector<NodeEndpoint> recent_addresses(const std::map<NodeEndpoint, Clock::TimePoint>& map,
                                           Clock::TimePoint now);
// The optional pairs of the answers equal to `chosen` in every other field.
std::vector<StatusAmounts> agreeing_extras(const std::vector<StatusReply>& answers,
                                           const StatusReply& chosen);
// The outpoint of each record (anything with an `outpoint` member) not in
// `have`, in the records' order.
template <class Record>
std::vector<OutPoint> missing_outpoints(const std::vector<Record>& records,
                                        const std::set<OutPoint>& have) {
  std::vector<OutPoint> out;
  for (const Record& r : records) {
    if (!have.contains(r.outpoint)) out.push_back(r.outpoint);
  }
  return out;
}
// For each unbonding output of `tx`: (txid, its position, its amount).
std::vector<std::tuple<Hash256, std::uint32_t, std::uint64_t>> unbonding_outputs(
    const Transaction& tx, const Hash256& txid);

}  // namespace light_select
}  // namespace solvenby
