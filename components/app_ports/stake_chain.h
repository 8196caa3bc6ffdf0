// StakeChainPort: the chain facts the wallet's staking reads at the full
// node, and the block votes it hands in there: the tip height, the
// staked total and the delegation state (helper records, delegations and
// stakes) each under one hold of the chain lock, the pool's waiting
// transactions, the block votes due from the wallet's stakes, and what the
// node's readiness check says about signing the finality duty now. A light
// client has no stake chain port: it keeps no stake or delegation state.
//
// Errors are values: a read the chain cannot answer gives the chain's
// sentence; a block vote the node refuses gives the refusal's sentence.
// Every operation may be called from any thread; each takes the node's
// locks only while it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "consensus/primitives/witness.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby::ports {

// The chain's stake side at its tip, read under one hold of the chain
// lock.
struct DelegationCopy {
  std::uint64_t tip_height = 0;
  std::uint64_t staked = 0;  // the fund totals' staked amount
  DelegationState state;
  // Every stake, when asked for; empty otherwise.
  std::vector<StakeEntry> stakes;
};

// The wallet's stakes drawn to vote on the tip and due now, in draw order.
struct BlockVoteDuties {
  Hash256 tip{};
  std::vector<StakeEntry> due;
};

// The wallet's facts the readiness check reads.
struct ReadinessFlags {
  bool peer_check = false;      // the long check is needed
  bool conflict_watch = false;  // the watch is registered
  bool conflict_test = false;   // the wallet's long-check flag
  bool operator==(const ReadinessFlags&) const = default;
};

enum class ReadinessKind : std::uint8_t {
  too_few_peers,
  conflict,
  clear,
  known_nodes_in_step,
  watched_conflict,
  watched_clear,
};

// Whether the node sees the network well enough to sign now.
struct SigningReadiness {
  ReadinessKind kind = ReadinessKind::clear;
  // With too_few_peers: the in-step network groups and known nodes.
  std::uint64_t groups = 0;
  std::uint64_t known_nodes = 0;
  bool operator==(const SigningReadiness&) const = default;
};

// The tip's height and the epoch of its justified checkpoint.
struct JustifiedAtTip {
  std::uint64_t tip_height = 0;
  std::uint64_t source_epoch = 0;
  bool operator==(const JustifiedAtTip&) const = default;
};

class StakeChainPort {
 public:
  virtual ~StakeChainPort() = default;

  // The active tip's height, read under the chain lock.
  virtual std::uint64_t tip_height() = 0;
  // The staked amount of the tip's fund totals.
  virtual std::uint64_t staked_total() = 0;
  // The delegation state with the tip height and staked amount; with
  // `with_stakes`, every stake too.
  virtual Result<DelegationCopy, std::string> delegations(bool with_stakes) = 0;
  // Whether the delegation state holds a helper record for `key`, or else
  // whether some stake's voting key is `key`; false when neither read
  // works.
  virtual bool helper_key_on_chain(const PublicKey& key) = 0;
  // The transactions waiting in the node's pool.
  virtual std::vector<Transaction> pending_transactions() = 0;

  // The block votes due now (none while voting is closed).
  virtual Result<BlockVoteDuties, std::string> block_vote_duties() = 0;
  // True when the vote was new to the node, stored and relayed.
  virtual Result<bool, std::string> hand_in_block_vote(const Vote& vote) = 0;

  virtual SigningReadiness signing_readiness(const ReadinessFlags& flags) = 0;
  // The connected peers with a known key; none while the node knows no
  // keys.
  virtual std::optional<std::uint64_t> known_key_peers() = 0;
  // Whether the network asks for peers before signing (every network but
  // the regression test network).
  virtual bool needs_peers() = 0;
  virtual Result<JustifiedAtTip, std::string> justified_at_tip() = 0;
};

}  // namespace solvenby::ports
