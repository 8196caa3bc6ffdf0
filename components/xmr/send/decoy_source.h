// The decoy data of a payment, from node A alone (the own node) or from A
// and another operator's node B, whose answers must match A's exactly.
//
// Each query runs on a worker thread started for it alone and joined before
// the query returns, so the node calls inside it never run on the caller's
// thread while that thread is inside the decoy selection; queries never run
// side by side. A worker that throws, or that cannot be started, fails its
// query with InvalidNode "a node request failed" and the caller goes on.
//
// The attempt flag is the one atomic shared with the worker threads; the
// nodes are thread-safe handles. One source serves one payment attempt.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "monero_daemon_rpc/client/decoy_provider.h"
#include "xmr/node/monero_node.h"
#include "xmr/send/send_error.h"

namespace solvenby::xmr::send {

// Runs `body` on a thread of its own and joins it before returning; false
// when no thread could be started (then `body` did not run). `body` must not
// throw.
using RunJoined = bool (*)(const std::function<void()>& body);
bool run_joined(const std::function<void()>& body);

// `query` on a joined worker thread (see above).
template <class T>
Result<T, monero_daemon_rpc::DaemonTransportError> on_worker(
    const std::function<Result<T, monero_daemon_rpc::DaemonTransportError>()>& query, RunJoined run = run_joined) {
  std::optional<Result<T, monero_daemon_rpc::DaemonTransportError>> out;
  const bool ran = run([&]() noexcept {
    try {
      out.emplace(query());
    } catch (...) {
      out.reset();
    }
  });
  if (!ran || !out) {
    return std::unexpected(monero_daemon_rpc::DaemonTransportError::invalid_node("a node request failed"));
  }
  return std::move(*out);
}

// The nodes a payment's decoy data comes from: the own node alone (no B),
// or the first node as A and the first of another operator as B. Nodes with
// the own-node sentence for an own node beside others, "none" for no
// nodes, "only one operator" when every node has A's label.
struct DecoyNodes {
  std::shared_ptr<MoneroNode> a, b;  // b null in own mode
};
Result<DecoyNodes, XmrSendError> choose_decoy_nodes(const MoneroNodeSet& nodes);

class XmrDecoySource final : public monero_daemon_rpc::DecoyProvider {
 public:
  // `b` is null in own mode. `height` is the wallet's last scanned height,
  // the block number the source serves up to.
  XmrDecoySource(std::shared_ptr<MoneroNode> a, std::shared_ptr<MoneroNode> b, std::uint64_t height,
                 RunJoined run = run_joined)
      : a_(std::move(a)), b_(std::move(b)), height_(height), run_(run) {}

  // Set by the payment before it runs the selection; still set afterwards
  // when no outputs were asked for.
  std::atomic<bool>& attempt() { return attempt_; }

  std::uint64_t block_number() const override { return height_; }
  // Only ranges from the first block that end before a height are served
  // (else InvalidNode "range"); A's list must equal B's ("the operators'
  // output distributions differ").
  Result<std::vector<std::uint64_t>, monero_daemon_rpc::DaemonTransportError> output_distribution(
      monero_daemon_rpc::HeightRange range) override;
  // Read with the daemon's "unlocked" flag. Entries are compared pairwise:
  // both locked, or both present with the same key and commitment ("the
  // operators' outputs differ"). On the first request, three or more locked
  // entries are refused ("too many outputs called locked"), counting only
  // those the distribution served places in blocks at least
  // kMinerUnlockBlocks below the height: a newer one may be a miner's
  // output still under the chain's own lock, as most recent outputs of a
  // young or quiet chain are. Before any distribution was served every
  // locked entry counts.
  static constexpr std::uint64_t kMinerUnlockBlocks = 60;
  Result<std::vector<std::optional<monero_daemon_rpc::OutputKeys>>, monero_daemon_rpc::DaemonTransportError>
  unlocked_outputs(const std::vector<std::uint64_t>& indexes, bool first_request) override;
  bool take_first_request() override { return attempt_.exchange(false); }

 private:
  // Whether a locked output at `index` lies in a block no miner's lock
  // still holds (any output, before a distribution was served).
  bool lock_beyond_miners(std::uint64_t index) const;

  const std::shared_ptr<MoneroNode> a_, b_;
  const std::uint64_t height_;
  const RunJoined run_;
  std::atomic<bool> attempt_{false};
  // The cumulative output counts last served, by height: written between
  // the joined queries, read by the next one's worker.
  std::vector<std::uint64_t> distribution_;
};

}  // namespace solvenby::xmr::send
