// Whether the node's view of the network can be relied on before the wallet
// signs finality votes: does it hear its own chain from enough independent
// peers, and does a peer follow a branch that split off deep below the tip?
// Pure functions over a snapshot of the peer table (PeerView) and the
// chain's index (ChainIndexView); the node takes each snapshot under its own
// lock, one after the other.
//
// Only outbound full-node peers count: inbound ones anyone can open, and
// light clients follow no chain of their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "chain/chain_view.h"
#include "node/peer/addresses.h"

namespace solvenby {

using NodeKey = std::array<std::uint8_t, 32>;

// One entry of the peer table as these checks read it.
struct PeerView {
  SocketAddress address;
  NodeKey node_key{};  // the static key the peer proved in the handshake
  bool inbound = false;
  bool client = false;
  std::optional<Hash256> announced_tip;  // its last justified-tip message

  bool eligible() const { return !inbound && !client; }
};

// What the checks read of the chain.
class ChainIndexView {
 public:
  virtual ~ChainIndexView() = default;
  // The active chain's length (tip height + 1, never 0).
  virtual std::uint64_t active_length() const = 0;
  virtual Hash256 active_at(std::uint64_t height) const = 0;
  struct Entry {
    std::uint64_t height = 0;
    Hash256 parent{};
  };
  virtual std::optional<Entry> entry(const Hash256& id) const = 0;
};

// ChainIndexView over the chain state; the caller holds the chain lock.
class ChainStateIndexView final : public ChainIndexView {
 public:
  explicit ChainStateIndexView(ChainView chain) : chain_(chain) {}
  std::uint64_t active_length() const override { return chain_.active_ids().size(); }
  Hash256 active_at(std::uint64_t height) const override { return chain_.active_id_at(height); }
  std::optional<Entry> entry(const Hash256& id) const override;

 private:
  ChainView chain_;
};

enum class SigningReadinessKind : std::uint8_t {
  TooFewPeers = 0,
  Conflict = 1,
  Clear = 2,
  KnownNodesInStep = 3,
  WatchedConflict = 4,
  WatchedClear = 5,
};

struct SigningReadiness {
  SigningReadinessKind kind = SigningReadinessKind::Clear;
  // With TooFewPeers: the in-step network groups and known nodes.
  std::uint64_t groups = 0;
  std::uint64_t known_nodes = 0;
  bool operator==(const SigningReadiness&) const = default;
};

struct ReadinessFlags {
  bool peer_check = false;
  bool conflict_watch = false;
  bool conflict_test = false;
};

namespace readiness {

inline constexpr std::uint64_t kInStepDepth = 6;    // the tip and six blocks below
inline constexpr std::uint64_t kEnoughGroups = 4;
inline constexpr std::uint64_t kEnoughKnownNodes = 2;
inline constexpr std::uint64_t kWalkSlack = 64;
inline constexpr std::uint64_t kWalkCap = 4096;

// The announced block is one of the active chain's at heights
// max(t - 6, 0) through t.
bool in_step(const ChainIndexView& chain, const Hash256& announced);
// Whether the announced block lies on a branch that forks 7 or more blocks
// below the tip (or whose walk cannot reach the active chain within its
// bound). An unknown block, or one lagging on the active chain however far,
// is no conflict.
bool on_conflicting_branch(const ChainIndexView& chain, const Hash256& announced);

// Some eligible peer announced a block on a conflicting branch.
bool branch_conflict(std::span<const PeerView> peers, const ChainIndexView& chain);
// Distinct network groups (IPv4 /16, IPv6 /32) of in-step eligible peers.
std::uint64_t in_step_groups(std::span<const PeerView> peers, const ChainIndexView& chain);
// Distinct known node keys of in-step eligible peers.
std::uint64_t in_step_known_keys(std::span<const PeerView> peers, const ChainIndexView& chain,
                                 const std::set<NodeKey>& known);
// Distinct known node keys among eligible peers, in step or not.
std::uint64_t known_key_peers(std::span<const PeerView> peers, const std::set<NodeKey>& known);

// The node keys built into the program for `network`, whose peers count as
// known nodes: two on the test network, none elsewhere.
std::set<NodeKey> built_in_node_keys(Network network);

// The answer for the app core. `needs_peers` is false on the
// regression-test network, which uses no network peers.
SigningReadiness signing_readiness(const ReadinessFlags& flags, bool needs_peers,
                                   std::span<const PeerView> peers, const ChainIndexView& chain,
                                   const std::set<NodeKey>& known);

}  // namespace readiness
}  // namespace solvenby
