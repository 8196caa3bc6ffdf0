/*
 * Filters the table of shared connections, and picks out what callers need from node answers and
 * transactions. Only prune and remove_address change the table; the other functions build new
 * lists and leave their inputs alone. A connection counts as open while its closed flag is down,
 * which can change right after a list is built.
 */
#include "light/peer/peer_table.h"

namespace solvenby {
namespace peer_table {

void prune(PeerTable& table, bool need_v30, std::vector<NodeEndpoint>& dropped) {
  // The version decides first: an old closed connection is listed too.
  std::erase_if(table, [&](const std::shared_ptr<LightPeer>& p) {
    if (need_v30 && p->version() < kHeaderV5Version) {
      // Erasing the entry drops just one handle, and others may still hold the peer, so the
      // connection is shut down explicitly. Peers removed merely for being closed aren't added to
      // `dropped`.
      p->shutdown();
      dropped.push_back(p->address());
      return true;
    }
    return p->closed();
  });
}

void remove_address(PeerTable& table, const NodeEndpoint& address) {
  // Removes the table's handle without shutting the connection down; it ends when the last handle
  // goes.
  std::erase_if(table, [&](const auto& p) { return p->address() == address; });
}

PeerTable open_peers(const PeerTable& table) {
  PeerTable out;
  for (const auto& p : table) {
    if (!p->closed()) out.push_back(p);
  }
  return out;
}

std::vector<NodeEndpoint> open_addresses(const PeerTable& table) {
  std::vector<NodeEndpoint> out;
  for (const auto& p : table) {
    if (!p->closed()) out.push_back(p->address());
  }
  return out;
}

std::vector<std::pair<NodeEndpoint, std::array<std::uint8_t, 32>>> open_nodes(
    const PeerTable& table) {
  std::vector<std::pair<NodeEndpoint, std::array<std::uint8_t, 32>>> out;
  for (const auto& p : table) {
    if (!p->closed()) out.emplace_back(p->address(), p->peer_key());
  }
  return out;
}

}  // namespace peer_table

namespace light_select {

std::vector<NodeEndpoint> recent_addresses(const std::map<NodeEndpoint, Clock::TimePoint>& map,
                                           Clock::TimePoint now) {
  std::vector<NodeEndpoint> out;
  for (const auto& [address, at] : map) {
    // A time later than `now` counts as age zero, and so as recent, instead of giving a negative
    // age. An age of exactly kRecentWindow is already too old.
    const auto age = at > now ? Clock::TimePoint::duration::zero() : now - at;
    if (age < kRecentWindow) out.push_back(address);
  }
  return out;
}

std::vector<StatusAmounts> agreeing_extras(const std::vector<StatusReply>& answers,
                                           const StatusReply& chosen) {
  std::vector<StatusAmounts> out;
  for (const StatusReply& a : answers) {
    // An answer must equal the chosen one in every field compared here and also carry an extra, so
    // the result can be shorter than the number of agreeing answers.
    if (a.tip == chosen.tip && a.height == chosen.height && a.amount_a == chosen.amount_a &&
        a.amount_b == chosen.amount_b && a.yield_bps == chosen.yield_bps &&
        a.total_stake == chosen.total_stake && a.rewards_live == chosen.rewards_live && a.extra) {
      out.push_back(*a.extra);
    }
  }
  return out;
}

std::vector<std::tuple<Hash256, std::uint32_t, std::uint64_t>> unbonding_outputs(
    const Transaction& tx, const Hash256& txid) {
  std::vector<std::tuple<Hash256, std::uint32_t, std::uint64_t>> out;
  for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
    if (tx.outputs[i].kind.is<OutputKind::Unbonding>()) {
      // The index is the position among all outputs, not among the matches: if only the second and
      // third of three are unbonding, the result holds 1 and 2.
      out.emplace_back(txid, static_cast<std::uint32_t>(i), tx.outputs[i].amount);
    }
  }
  return out;
}

}  // namespace light_select
}  // namespace solvenby
