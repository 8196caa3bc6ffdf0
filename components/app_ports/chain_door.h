// ChainDoorPort: the wallet's one long-lived door into its chain source:
// the chain interface the own-chain sync, the inheritance claim scan and
// the sends submit through (a full node relays what is submitted to its
// full-node peers; the light client sends it to every open node), with the
// few reads and the reconnect the sync and the transaction view need
// beside it.
//
// Errors are values: a read the source cannot answer gives its sentence.
// Every operation, and the chain interface itself, may be called from any
// thread at once; each takes the source's locks only while it runs. The
// chain interface lives as long as the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/name_lookup.h"
#include "common/result.h"
#include "common/socket_address.h"
#include "consensus/primitives/transaction.h"
#include "node_api/node_api.h"

namespace solvenby::ports {

// One connection as the activity notes read it.
struct PeerNote {
  std::uint64_t id = 0;  // the full node's number for the peer
  bool inbound = false;
  bool client = false;  // a light client connected to the full node
  bool operator==(const PeerNote&) const = default;
};

// Under one hold of the chain lock: whether the source's block index holds
// a block, and the active tip's height.
struct TipCheck {
  bool knows = false;
  std::uint64_t height = 0;
  bool operator==(const TipCheck&) const = default;
};

class ChainDoorPort {
 public:
  virtual ~ChainDoorPort() = default;

  virtual NodeApi& chain_api() = 0;

  // None where the source keeps no block index (the light client).
  virtual std::optional<TipCheck> tip_check(const Hash256& id) = 0;
  // The full node's peers in its table's order; the light client keeps no
  // peer table and answers none.
  virtual std::vector<PeerNote> peer_notes() = 0;
  // The transaction `txid` of the active block at `height`; none when no
  // such block or transaction is there.
  virtual Result<std::optional<Transaction>, std::string> block_transaction(
      std::uint64_t height, const Hash256& txid) = 0;
  // The transaction from the pending pool (the full node's own, or what
  // the light client's nodes report).
  virtual Result<std::optional<Transaction>, std::string> pending_transaction(
      const Hash256& txid) = 0;
  // Once a sync caught up: the light client refreshes the status its nodes
  // agreed on; a full node does nothing.
  virtual void after_sync() = 0;
  // The saved nodes, each with its text: a full node dials each in order
  // (any failure ignored, until it stops), keeps those with a text
  // connected from then on and dials again, at once, every node it keeps
  // that is not connected and the other nodes it knows (its last anchors
  // and address book); the light client uses them in place of the nodes
  // it had.
  virtual void reconnect(const std::vector<std::pair<std::string, SocketAddress>>& nodes) = 0;
  // The seed hosts, looked up with `resolver`, that a reconnect dials
  // beside the saved nodes: a full node's on the test network (each host's
  // first IPv4 and first IPv6 address); none elsewhere, and none from the
  // light client, which keeps to the nodes it was given.
  virtual std::vector<SocketAddress> seed_addresses(const SeedResolver& resolver) = 0;
};

}  // namespace solvenby::ports
