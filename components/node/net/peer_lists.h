// Lists drawn from the node's peer table, each in one pass in peer-number
// order with nothing sorted: full-node handles, outbound keys and tips, the
// in-step counts' inputs and the peers too old for header format 5.
//
// The table builders expect the caller to hold the peer-table lock; the tip
// builders read each peer's reported best block through `best_block`, which
// may take that peer's own lock (always after the table lock). Pure
// functions otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "node/peer/send_queue.h"

namespace solvenby::peers {

using PeerTable = std::map<std::uint64_t, std::shared_ptr<PeerHandle>>;
using BestBlockOf = std::function<std::optional<Hash256>(const PeerHandle&)>;
using BlockTest = std::function<bool(const Hash256&)>;

struct KeyTip {
  noise::PublicKey key{};
  std::optional<Hash256> best_block;
};
struct AddressTip {
  SocketAddress address;
  std::optional<Hash256> best_block;
};

// Every peer that is not a light client, inbound ones included.
std::vector<std::shared_ptr<PeerHandle>> full_node_handles(const PeerTable& table);
// Keys of outbound full-node peers that are among `listed`.
std::vector<noise::PublicKey> listed_outbound_keys(const PeerTable& table,
                                                   std::span<const noise::PublicKey> listed);
std::vector<KeyTip> outbound_key_tips(const PeerTable& table, const BestBlockOf& best_block);
std::vector<AddressTip> outbound_address_tips(const PeerTable& table,
                                              const BestBlockOf& best_block);
// Keys among `listed` whose best block is present and passes `in_sync`.
std::vector<noise::PublicKey> listed_keys_in_sync(std::span<const KeyTip> tips,
                                                  std::span<const noise::PublicKey> listed,
                                                  const BlockTest& in_sync);
// Network groups (IPv4 /16, IPv6 /32) of the addresses whose best block is
// present and passes `in_sync`.
std::vector<Bytes> in_sync_net_groups(std::span<const AddressTip> tips, const BlockTest& in_sync);
// Ids of peers of any kind whose protocol version is 29 or lower.
std::vector<std::uint64_t> legacy_peer_ids(const PeerTable& table);

}  // namespace solvenby::peers
