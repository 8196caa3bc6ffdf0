/*
 * Fetches decoy data for one payment and accepts it only when both operators, if there are two,
 * answer alike. choose_decoy_nodes settles who is asked; each query then runs on its own joined
 * worker. The distribution has to be fetched before the outputs for the locked-output check to
 * tell young blocks from old ones, because output_distribution keeps the counts that
 * lock_beyond_miners reads.
 */
#include "xmr/send/decoy_source.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "common/checked_math.h"

namespace solvenby::xmr::send {

namespace {

using monero_daemon_rpc::DaemonTransportError;
using monero_daemon_rpc::OutputKeys;
using Outs = std::vector<std::optional<OutputKeys>>;

constexpr std::size_t kLockedOnFirstRequest = 3;

// A node that fails to answer becomes an interface error, while operators that contradict each
// other give invalid_node.
DaemonTransportError node_failure(const XmrNodeError& e) { return DaemonTransportError::interface(e.message()); }

}  // namespace

bool run_joined(const std::function<void()>& body) {
  try {
    // The jthread joins when the try block ends, so body and what it refers to outlive the worker,
    // and true is returned only after body has finished.
    std::jthread worker([&body] { body(); });
  } catch (const std::exception&) {
    return false;  // no thread: nothing ran
  }
  return true;
}

Result<DecoyNodes, XmrSendError> choose_decoy_nodes(const MoneroNodeSet& nodes) {
  auto own = own_node_alone(nodes);
  if (!own) return std::unexpected(XmrSendError::nodes(own.error().message()));
  if (nodes.empty()) return std::unexpected(XmrSendError::nodes("none"));
  if (*own) return DecoyNodes{nodes.front(), nullptr};
  const std::string label = nodes.front()->label();
  const auto other = std::find_if(nodes.begin() + 1, nodes.end(), [&](const auto& n) { return n->label() != label; });
  if (other == nodes.end()) return std::unexpected(XmrSendError::nodes("only one operator"));
  return DecoyNodes{nodes.front(), *other};
}

Result<std::vector<std::uint64_t>, DaemonTransportError> XmrDecoySource::output_distribution(
    monero_daemon_rpc::HeightRange range) {
  // The node calls take an inclusive last height, so an exclusive end of 0 is refused before 1 is
  // subtracted from it.
  if (range.first != 0 || !range.end || range.end_included || *range.end == 0)
    return std::unexpected(DaemonTransportError::invalid_node("range"));
  const std::uint64_t last = *range.end - 1;
  using Counts = std::vector<std::uint64_t>;
  auto counts = on_worker<Counts>(
      [&]() -> Result<Counts, DaemonTransportError> {
        auto from_a = a_->output_distribution(last);
        if (!from_a) return std::unexpected(node_failure(from_a.error()));
        if (!b_) return std::move(*from_a);
        auto from_b = b_->output_distribution(last);
        if (!from_b) return std::unexpected(node_failure(from_b.error()));
        if (*from_a != *from_b)
          return std::unexpected(DaemonTransportError::invalid_node("the operators' output distributions differ"));
        return std::move(*from_a);
      },
      run_);
  if (counts) distribution_ = *counts;
  return counts;
}

bool XmrDecoySource::lock_beyond_miners(std::uint64_t index) const {
  // With cumulative counts 3, 5, 5, 9, output 4 lies in block 1 and output 5 in block 3, since
  // block 2 added none.
  if (distribution_.empty()) return true;
  // The block of an output is the first whose cumulative count passes it.
  const auto block = static_cast<std::uint64_t>(
      std::upper_bound(distribution_.begin(), distribution_.end(), index) - distribution_.begin());
  // An index beyond the last count can't be placed in a block, so it is not held against the node.
  if (block >= distribution_.size()) return false;
  // At height 100 a locked output in block 40 counts, one in block 41 does not.
  return checked::sat_add(block, kMinerUnlockBlocks) <= height_;
}

Result<Outs, DaemonTransportError> XmrDecoySource::unlocked_outputs(const std::vector<std::uint64_t>& indexes,
                                                                    bool first_request) {
  return on_worker<Outs>(
      [&]() -> Result<Outs, DaemonTransportError> {
        const monero_daemon_rpc::UnlockEvaluation plain{};
        auto from_a = a_->get_outs(indexes, plain);
        if (!from_a) return std::unexpected(node_failure(from_a.error()));
        if (b_) {
          auto from_b = b_->get_outs(indexes, plain);
          if (!from_b) return std::unexpected(node_failure(from_b.error()));
          if (*from_a != *from_b)
            return std::unexpected(DaemonTransportError::invalid_node("the operators' outputs differ"));
        }
        std::size_t locked = 0;
        for (std::size_t i = 0; i < from_a->size() && i < indexes.size(); ++i)
          if (!(*from_a)[i] && lock_beyond_miners(indexes[i])) ++locked;
        // Later requests may hold any number of locked entries; they are passed on as empty.
        if (first_request && locked >= kLockedOnFirstRequest)
          return std::unexpected(DaemonTransportError::invalid_node("too many outputs called locked"));
        return std::move(*from_a);
      },
      run_);
}

}  // namespace solvenby::xmr::send
