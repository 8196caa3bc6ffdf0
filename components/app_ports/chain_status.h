// ChainStatusPort: what the app core's views read of its chain source (the
// built-in full node or the light client): the tip, the final height, the
// peers, how far the source lies behind them, and its warnings.
//
// Errors are values: a read the source cannot answer (its store failed)
// gives the failure's text. Implementations may be called from several
// threads at once and answer from records published for readers wherever
// they have one (the full node's tip record), so a status read does not
// wait for the node's chain lock while a block is being connected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"

namespace solvenby::ports {

// The active chain's tip.
struct TipStatus {
  Hash256 id{};
  std::uint64_t height = 0;
  std::uint64_t time = 0;  // the tip header's time, Unix seconds
  U512 chain_work;         // the work of the chain up to the tip; zero when unknown
  bool operator==(const TipStatus&) const = default;
};

// One connected peer (a full node's peer, or a node the light client uses).
struct PeerStatus {
  std::string address;  // "host:port"
  // The height it announced; none where the source keeps none.
  std::optional<std::uint64_t> height;
  bool inbound = false;
  bool operator==(const PeerStatus&) const = default;
};

// How far the source lies behind what its peers have shown it.
struct SyncState {
  std::uint64_t tip_height = 0;
  // The highest tip height a peer showed; none while no peer has.
  std::optional<std::uint64_t> best_peer_height;
  // best_peer_height above tip_height (0 when not above, or unknown): the
  // blocks a full node still has to fetch and connect, or the headers a
  // light client has yet to check and follow.
  std::uint64_t behind = 0;
  bool operator==(const SyncState&) const = default;
};

// The source's standing warnings.
struct ChainWarnings {
  // The sentence about a recorded conflicting final branch.
  std::optional<std::string> conflict;
  // Offline so long that a newer release's checkpoint should settle which
  // chain is real (latched once raised).
  bool offline_too_long = false;
  // How far block times of recent tip changes trail real time, in seconds,
  // while the source warns of it.
  std::optional<std::uint64_t> block_time_lag;
  bool operator==(const ChainWarnings&) const = default;
};

class ChainStatusPort {
 public:
  virtual ~ChainStatusPort() = default;

  virtual Result<TipStatus, std::string> tip() = 0;
  // The height up to which the chain is final; none while the source cannot
  // tell (a full node whose tip finality state can't be read).
  virtual Result<std::optional<std::uint64_t>, std::string> final_height() = 0;
  virtual std::size_t peer_count() = 0;
  virtual std::vector<PeerStatus> peers() = 0;
  virtual Result<SyncState, std::string> sync_state() = 0;
  // A source that has no measure for a warning leaves it unset.
  virtual ChainWarnings warnings() = 0;
};

}  // namespace solvenby::ports
