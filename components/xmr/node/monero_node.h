// The Monero wallet's view of its daemons: `MoneroNode`, the interface to
// one daemon, its implementation over the daemon client, the errors of node
// work and scanning, and the agreement rules the scan uses (own node alone
// or two distinct operators, the agreed chain tip).
//
// Node calls are plain blocking functions on the calling thread. A
// MoneroDaemonNode runs one daemon-client call at a time under its lock
// (the opening of its client included); a client that fails to open is
// opened again at the next call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"
#include "common/bytes.h"
#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/client/outputs.h"
#include "monero_daemon_rpc/transport/node_transport.h"

namespace solvenby::xmr {

// The failure of one node operation.
struct XmrNodeError {
  enum class Kind : std::uint8_t { Unreachable, Refused };
  Kind kind = Kind::Unreachable;
  std::string text;
  static XmrNodeError unreachable(std::string t) { return {Kind::Unreachable, std::move(t)}; }
  static XmrNodeError refused(std::string t) { return {Kind::Refused, std::move(t)}; }
  // "the Monero node couldn't be reached or answered badly (...)" or
  // "the Monero node refused the payment (...)".
  std::string message() const;
  bool operator==(const XmrNodeError&) const = default;
};

// The failure of a scan step and of the agreement rules.
struct XmrScanError {
  enum class Kind : std::uint8_t {
    NotEnoughNodes, Node, Disagree, Inconsistent, DeepReorg, NewerProtocol, HeavyBlock,
    KeysUnusable, TooManyOutputs,
  };
  Kind kind = Kind::Disagree;
  std::uint64_t answered = 0, needed = 0;  // NotEnoughNodes
  std::optional<XmrNodeError> node;       // Node
  std::string detail;                     // Inconsistent
  std::uint64_t height = 0;               // HeavyBlock

  static XmrScanError of(Kind k) {
    XmrScanError e;
    e.kind = k;
    return e;
  }
  static XmrScanError not_enough(std::uint64_t answered, std::uint64_t needed);
  static XmrScanError of_node(XmrNodeError e);
  static XmrScanError inconsistent(std::string detail);
  static XmrScanError heavy(std::uint64_t height);
  std::string message() const;
  bool operator==(const XmrScanError&) const = default;
};

// One Monero daemon, shared between threads.
class MoneroNode {
 public:
  virtual ~MoneroNode() = default;
  virtual std::string label() const = 0;
  virtual bool is_own() const = 0;
  // The number of the node's latest block.
  virtual Result<std::uint64_t, XmrNodeError> height() = 0;
  virtual Result<xmr_tx::Hash32, XmrNodeError> block_hash(std::uint64_t height) = 0;
  // Blocks first..last, both included.
  virtual Result<std::vector<monero_daemon_rpc::ScanBlock>, XmrNodeError> scannable_blocks(
      std::uint64_t first, std::uint64_t last) = 0;
  // The node's fee per unit of transaction weight at `priority`.
  virtual Result<std::uint64_t, XmrNodeError> fee_estimate(monero_daemon_rpc::FeePriority priority) = 0;
  // The cumulative count of RingCT outputs at each block from the first
  // block to `last` (included).
  virtual Result<std::vector<std::uint64_t>, XmrNodeError> output_distribution(std::uint64_t last) = 0;
  // Per index, in order: the output's key and commitment, or nothing when
  // it is locked under `eval` (or its key is no curve point).
  virtual Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, XmrNodeError> get_outs(
      const std::vector<std::uint64_t>& indexes, monero_daemon_rpc::UnlockEvaluation eval) = 0;
  // Hands a signed transaction (its whole form) to the node: nothing when
  // it takes it, Refused with the node's reason when it turns it down,
  // Unreachable otherwise.
  virtual Result<void, XmrNodeError> send_raw_transaction(ByteView transaction) = 0;
  // True when the node knows the transaction, false when it reports it
  // missing.
  virtual Result<bool, XmrNodeError> get_transactions(const xmr_tx::Hash32& tx) = 0;
  // True when the node says it is synchronised and not busy syncing.
  virtual Result<bool, XmrNodeError> get_info() = 0;
};

using MoneroNodeSet = std::vector<std::shared_ptr<MoneroNode>>;

// The implementation over the daemon client.
class MoneroDaemonNode final : public MoneroNode {
 public:
  // `expected_genesis` is the network's block 0, checked when the client opens.
  MoneroDaemonNode(std::string label, bool own, xmr::transport::NodeTransport endpoint,
                   xmr_tx::Hash32 expected_genesis);

  std::string label() const override { return label_; }
  bool is_own() const override { return own_; }
  Result<std::uint64_t, XmrNodeError> height() override EXCLUDES(mutex_);
  Result<xmr_tx::Hash32, XmrNodeError> block_hash(std::uint64_t height) override EXCLUDES(mutex_);
  Result<std::vector<monero_daemon_rpc::ScanBlock>, XmrNodeError> scannable_blocks(
      std::uint64_t first, std::uint64_t last) override EXCLUDES(mutex_);
  Result<std::uint64_t, XmrNodeError> fee_estimate(monero_daemon_rpc::FeePriority priority) override
      EXCLUDES(mutex_);
  Result<std::vector<std::uint64_t>, XmrNodeError> output_distribution(std::uint64_t last) override
      EXCLUDES(mutex_);
  Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, XmrNodeError> get_outs(
      const std::vector<std::uint64_t>& indexes, monero_daemon_rpc::UnlockEvaluation eval) override
      EXCLUDES(mutex_);
  Result<void, XmrNodeError> send_raw_transaction(ByteView transaction) override EXCLUDES(mutex_);
  // These two post straight to the daemon, without the lock or the client.
  Result<bool, XmrNodeError> get_transactions(const xmr_tx::Hash32& tx) override;
  Result<bool, XmrNodeError> get_info() override;

 private:
  // The opened client, opening it first when none is held; the opening's
  // failure (nothing kept) otherwise.
  Result<const monero_daemon_rpc::DaemonClient*, XmrNodeError> open_client() REQUIRES(mutex_);

  const std::string label_;
  const bool own_;
  const xmr::transport::NodeTransport endpoint_;
  const xmr_tx::Hash32 genesis_;
  Mutex mutex_;  // serialises the node's daemon-client calls
  std::optional<monero_daemon_rpc::DaemonClient> client_ GUARDED_BY(mutex_);
};

// Own mode (true: the own node alone), public mode (false), or the own-node
// error for an own node beside others or two own nodes.
Result<bool, XmrNodeError> own_node_alone(const MoneroNodeSet& nodes);

// One node's height answer in the tip agreement.
struct NodeHeight {
  std::shared_ptr<MoneroNode> node;
  std::uint64_t height = 0;
};
struct AgreedTip {
  bool own = false;
  std::uint64_t tip = 0;
  std::vector<NodeHeight> answers;  // the nodes that answered, in set order
};
// The highest block that the needed number of distinct operators have (1 in
// own mode, 2 in public mode); a label counts once, claimed by a node that
// answered. NotEnoughNodes with the counts; Node with the own-node error.
Result<AgreedTip, XmrScanError> agreed_tip(const MoneroNodeSet& nodes);

}  // namespace solvenby::xmr
