// ChainReadsPort: what the app core's status views read of its chain
// source beyond ChainStatusPort: the tip as the views show it, the chain's
// status figures, the peers the views count and list, the recent headers
// the lane figures are taken from, and the counts of the network version
// warning.
//
// Errors are values: a read the source cannot answer gives the source's
// sentence. Implementations may be called from several threads at once;
// each read takes the source's locks only while it runs, and the full
// node answers what it can from its published tip record.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_ports/chain_status.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/crypto/keys.h"
#include "consensus/primitives/transaction.h"
#include "consensus/rules/activation.h"
#include "consensus/stake/delegation_state.h"

namespace solvenby::ports {

// The chain's status figures at a tip, as a node answers a status request.
struct StakeFigures {
  Hash256 tip{};
  std::uint64_t height = 0;
  std::uint64_t dev_fund = 0;        // base units paid to the development fund
  std::uint64_t liquidity_pool = 0;  // base units paid to the liquidity pool
  std::uint64_t apr_bp = 0;          // yearly staking yield, basis points
  std::uint64_t voting_stake = 0;    // the voting snapshot's total, base units
  bool rewards_live = false;
  // Present together; absent in answers of nodes that do not send them.
  std::optional<std::uint64_t> issued;
  std::optional<std::uint64_t> staked;
  // True when the figures are the source's own (the full node's chain);
  // false when they are what the light client's nodes agreed on.
  bool verified = false;
  bool operator==(const StakeFigures&) const = default;
};

// One block header's part in the lanes' figures.
struct LaneSample {
  std::uint64_t time = 0;
  std::uint32_t bits = 0;
  std::uint8_t lane = 0;
  bool operator==(const LaneSample&) const = default;
};

// One connection as the node information lists it.
struct PeerDetail {
  std::uint64_t id = 0;
  std::string address;
  bool inbound = false;
  bool client = false;  // a light client connected to the full node
  std::optional<std::uint64_t> height_at_connect;
  std::string key;  // the key's fingerprint text
  bool operator==(const PeerDetail&) const = default;
};

// The next block waits for stake votes on the tip: fewer than `needed`
// have arrived, and a block without them may come only from `from` (the
// tip's time plus the longest vote wait).
struct VoteWait {
  std::uint64_t height = 0;  // the block that waits
  std::uint64_t votes = 0;   // votes on the tip so far
  std::uint64_t needed = 0;
  std::uint64_t from = 0;  // Unix seconds
  bool operator==(const VoteWait&) const = default;
};

// What the source knows of its network beside its peers.
struct NetworkNotes {
  // The nodes of the network it knows (a full node's set peers, anchors,
  // address book and looked-up seeds; the nodes of a light client's list);
  // none when it can't tell.
  std::optional<std::uint64_t> known_nodes;
  // The nodes it keeps connected because it was told of them from outside
  // the program's settings (the SOLVENBY_CONNECT list), as address texts.
  std::vector<std::string> set_outside;
  // The highest chain a connected full node told of when it connected; 0
  // when none did.
  std::uint64_t best_peer_height = 0;
  // None while the next block does not wait for votes, or the source
  // can't tell.
  std::optional<VoteWait> vote_wait;
  bool operator==(const NetworkNotes&) const = default;
};

// A stake whose votes a helper node signs, as the chain's delegation state
// has it: the helper's key and, while the helper is registered, its name
// as it registered it and its commission.
struct StakeHolder {
  OutPoint stake;
  PublicKey helper;
  Bytes helper_name;
  std::optional<std::uint16_t> commission_bp;
  bool operator==(const StakeHolder&) const = default;
};

// The helpers of the asked stakes (a stake its own key votes for is not
// listed), read at `height`: the full node's tip, or the start of the
// newest voter period the light client derived, where every delegation
// change takes effect.
struct StakeHolders {
  std::uint64_t height = 0;
  std::vector<StakeHolder> held;
  bool operator==(const StakeHolders&) const = default;
};

// The holders of `stakes` in `state`, read at `height`: each stake whose
// entry names a current helper, in the order asked.
inline StakeHolders holders_in(const DelegationState& state, const std::vector<OutPoint>& stakes,
                               std::uint64_t height) {
  StakeHolders out;
  out.height = height;
  for (const OutPoint& o : stakes) {
    const DelegationRecord* entry = state.find(o);
    if (entry == nullptr || !entry->current_node) continue;
    StakeHolder h{o, *entry->current_node, {}, std::nullopt};
    if (const ServiceNodeRecord* node = state.node(h.helper)) {
      h.helper_name = node->name;
      h.commission_bp = node->commission;
    }
    out.held.push_back(std::move(h));
  }
  return out;
}

// A configured node that showed another key than the one pinned for it.
struct KeyChange {
  std::string node;
  std::string key;      // the fingerprint text of the key it showed
  std::string old_key;  // that of the key trusted before; empty if unknown
  bool operator==(const KeyChange&) const = default;
};

// The source's part of the node information.
struct PeerDetails {
  // The full node's peers sorted by their numbers; the light client's
  // nodes numbered 1, 2, 3 ... in connection order.
  std::vector<PeerDetail> peers;
  std::string own_key;                    // the full node's key; empty in light mode
  std::uint64_t waiting_transactions = 0;  // in the full node's pool
  std::vector<std::string> banned_nodes;  // the light client's set-aside nodes
  std::vector<KeyChange> key_changed_nodes;
  std::uint64_t uncertain_blocks = 0;     // the light client's doubted blocks
  bool queue_incomplete = false;          // its pending list was cut short
  bool operator==(const PeerDetails&) const = default;
};

class ChainReadsPort {
 public:
  virtual ~ChainReadsPort() = default;

  // The tip as the views show it: its id, height and header time (0 when
  // the source holds no header for it; chain_work is not read).
  virtual Result<TipStatus, std::string> view_tip() = 0;
  // The status figures; none while the source has none yet (the light
  // client before its nodes agreed on them).
  virtual Result<std::optional<StakeFigures>, std::string> stake_figures() = 0;
  // The connections the views count: a full node's peers that are full
  // nodes themselves, or the nodes the light client has open.
  virtual std::uint64_t view_peer_count() = 0;
  // Whether the source has nodes it should be connected to: the light
  // client always, a full node once it has anyone to dial (set peers,
  // anchors, an address book with entries, seeds; a regtest node with
  // none is a network of its own).
  virtual bool expects_peers() = 0;
  // The height up to which the chain is final; 0 when the source can't
  // tell.
  virtual std::uint64_t view_final_height() = 0;
  // The heights of blocks the source doubts (the light client's); empty
  // for a full node.
  virtual Result<std::set<std::uint64_t>, std::string> uncertain_heights() = 0;
  // Up to `max` headers walked back from `tip`, newest first; a header the
  // source does not hold, or the genesis header, ends the walk.
  virtual Result<std::vector<LaneSample>, std::string> lane_samples(const Hash256& tip,
                                                                    std::size_t max) = 0;
  virtual Result<PeerDetails, std::string> peer_details() = 0;
  // The configured nodes that showed another key (none for a full node).
  virtual std::uint64_t key_change_count() = 0;
  // The unexpected upgrade signals when the source counts them itself (the
  // full node's chain state, at its published tip); none when the caller
  // counts them over active_chain().
  virtual std::optional<std::vector<std::uint8_t>> own_upgrade_signals() = 0;
  // The active chain's ids and versions; a failed read counts as unknown.
  virtual const activation::ChainView& active_chain() = 0;

  // Whether peers can reach the full node, as far as its probes know: none
  // while they know nothing yet, and in light mode.
  virtual std::optional<bool> reachable() = 0;
  // Makes the full node probe its reachability again; nothing in light
  // mode.
  virtual void recheck_reachability() = 0;
  // The source's notes on its network at Unix second `now`; a source that
  // keeps none answers the empty notes.
  virtual NetworkNotes network_notes(std::uint64_t now) {
    (void)now;
    return {};
  }
  // Which of `stakes` a helper node votes for; none while the source can't
  // tell (a light client that has derived no voter period yet, or a source
  // that keeps no delegation state).
  virtual Result<std::optional<StakeHolders>, std::string> stake_holders(
      const std::vector<OutPoint>& stakes) {
    (void)stakes;
    return std::optional<StakeHolders>();
  }
};

}  // namespace solvenby::ports
