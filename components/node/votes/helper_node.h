// The helper-node runtime: when this computer runs a helper node, a thread
// named "service-node" signs and submits the block votes due from every
// stake whose effective voting key is the helper's (its own stakes and
// those delegated to it), notices which of its votes later blocks carried,
// and keeps the counters the app core and the console show.
//
// The helper's secret never enters the node: the runtime signs through
// HelperKey, which the app core implements over the wallet's helper key.
//
// Lock order: the chain lock (through the ChainRunner) before the runtime
// lock whenever both are held; BlockVotes is called with no lock of the
// runtime held; the slot lock before the runtime lock. Stopping releases
// the slot lock before it waits for the thread.
//
// Threads: the runtime owns its thread and joins it in stop() and in its
// destructor. The thread holds no reference to the runtime (only the
// runtime's address, valid until the join), so it never runs the runtime's
// destructor; the runtime must not be destroyed on its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>

#include "common/mutex.h"
#include "node/votes/block_votes.h"

namespace solvenby {

// The helper's key as the runtime uses it. Implementations must be safe to
// call from the helper's thread while the caller's thread holds the object.
class HelperKey {
 public:
  virtual ~HelperKey() = default;
  // The voting key stakes handed to this helper name.
  virtual const PublicKey& public_key() const = 0;
  // The compact low-S ECDSA signature of `hash`; none when signing fails.
  virtual std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const = 0;
  // Overwrites the secret; the key signs nothing afterwards.
  virtual void wipe() = 0;
};

namespace service_key {
// The stake's approving vote on `block`, signed with `key`; none when the
// stake's effective voting key is not the helper's or signing fails.
std::optional<Vote> sign_vote(const HelperKey& key, const StakeEntry& stake, const Hash256& block,
                              std::uint32_t magic);
}  // namespace service_key

// What the runtime reads of the node beyond its votes and its chain.
class HelperHost {
 public:
  virtual ~HelperHost() = default;
  // The node's stop flag.
  virtual bool node_stopping() const = 0;
  struct Peers {
    bool any = false;
    bool outbound_full_node = false;  // an outbound peer that is not a light client
  };
  virtual Peers peers() = 0;
};

struct HelperDeps {
  const NetworkParams& params;
  ChainRunner chain;
  BlockVotes& votes;
  HelperHost& host;
  const WallClock& wall;
};

struct ServiceNodeStatus {
  std::uint64_t started_at = 0;
  std::uint64_t rounds = 0;
  std::uint64_t rounds_with_peers = 0;
  std::uint64_t votes_signed = 0;
  std::uint64_t votes_carried = 0;
  PublicKey node_key{};

  // rounds_with_peers and votes_carried in basis points of their whole;
  // 0 before the first round and the first vote.
  std::uint64_t connected_bp() const;
  std::uint64_t carried_bp() const;
  bool operator==(const ServiceNodeStatus&) const = default;
};

class HelperNode {
 public:
  static constexpr std::size_t kPendingLimit = 1024;
  static constexpr std::size_t kCarriedWalk = 16;
  static constexpr std::uint64_t kFreshTip = 1800;
  static constexpr std::chrono::milliseconds kPause{250};

  // The runtime with its thread started; without one when the thread could
  // not start.
  static std::shared_ptr<HelperNode> start(HelperDeps deps, std::unique_ptr<HelperKey> key);
  // A runtime with no thread, for driving rounds by hand.
  static std::shared_ptr<HelperNode> create(HelperDeps deps, std::unique_ptr<HelperKey> key);
  ~HelperNode();
  HelperNode(const HelperNode&) = delete;
  HelperNode& operator=(const HelperNode&) = delete;

  // One round: carried votes, then (with a fresh tip and, off the
  // regression-test network, an outbound full-node peer) the due votes.
  void run_round();
  // Asks the thread to end and waits for it. Called on the thread itself it
  // only asks; the join is left to a later stop() or the destructor.
  void stop();
  ServiceNodeStatus status();
  // Waits until `rounds` rounds have run or the thread ended; whether they
  // ran. For the node's shutdown checks and tests.
  bool wait_for_rounds(std::uint64_t rounds, std::chrono::milliseconds limit);
  bool has_thread();

  using PendingVote = std::tuple<Hash256, std::uint32_t, Hash256>;  // txid, index, block

 private:
  HelperNode(HelperDeps deps, std::unique_ptr<HelperKey> key);
  void run(std::stop_token stop);

  HelperDeps deps_;
  std::unique_ptr<HelperKey> key_;

  Mutex mutex_;  // the runtime lock: the fields below
  CondVar changed_;
  std::deque<PendingVote> pending_ GUARDED_BY(mutex_);
  std::uint64_t started_at_ GUARDED_BY(mutex_) = 0;
  std::uint64_t rounds_ GUARDED_BY(mutex_) = 0;
  std::uint64_t rounds_with_peers_ GUARDED_BY(mutex_) = 0;
  std::uint64_t votes_signed_ GUARDED_BY(mutex_) = 0;
  std::uint64_t votes_carried_ GUARDED_BY(mutex_) = 0;
  Hash256 last_tip_ GUARDED_BY(mutex_){};
  bool ended_ GUARDED_BY(mutex_) = false;

  // Taken before the runtime lock when both are held (a start that could
  // not make its thread marks the runtime ended).
  Mutex handle_mutex_ ACQUIRED_BEFORE(mutex_);
  std::jthread thread_ GUARDED_BY(handle_mutex_);
};

// The node's one helper-node slot.
class HelperNodeSlot {
 public:
  HelperNodeSlot() = default;
  ~HelperNodeSlot() { stop(); }
  HelperNodeSlot(const HelperNodeSlot&) = delete;
  HelperNodeSlot& operator=(const HelperNodeSlot&) = delete;

  // Starts a runtime when none runs; otherwise returns the running one and
  // wipes and drops `key`.
  std::shared_ptr<HelperNode> start(HelperDeps deps, std::unique_ptr<HelperKey> key)
      EXCLUDES(mutex_);
  // Takes the runtime out and stops it (with the slot's lock let go);
  // nothing when none runs.
  void stop() EXCLUDES(mutex_);
  std::optional<ServiceNodeStatus> status() EXCLUDES(mutex_);

 private:
  // The helper-node lock: taken with no node lock held; the runtime's own
  // locks are taken under it, never the other way round.
  Mutex mutex_;
  std::shared_ptr<HelperNode> running_ GUARDED_BY(mutex_);
};

}  // namespace solvenby
