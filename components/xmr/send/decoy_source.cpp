#include "xmr/send/decoy_source.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace solvenby::xmr::send {

namespace {

using monero_daemon_rpc::DaemonTransportError;
using monero_daemon_rpc::OutputKeys;
using Outs = std::vector<std::optional<OutputKeys>>;

constexpr std::size_t kLockedOnFirstRequest = 3;

DaemonTransportError node_failure(const XmrNodeError& e) { return DaemonTransportError::interface(e.message()); }

}  // namespace

bool run_joined(const std::function<void()>& body) {
  try {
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
  if (range.first != 0 || !range.end || range.end_included || *range.end == 0)
    return std::unexpected(DaemonTransportError::invalid_node("range"));
  const std::uint64_t last = *range.end - 1;
  using Counts = std::vector<std::uint64_t>;
  return on_worker<Counts>(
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
        const auto locked = static_cast<std::size_t>(
            std::count_if(from_a->begin(), from_a->end(), [](const auto& o) { return !o.has_value(); }));
        if (first_request && locked >= kLockedOnFirstRequest)
          return std::unexpected(DaemonTransportError::invalid_node("too many outputs called locked"));
        return std::move(*from_a);
      },
      run_);
}

}  // namespace solvenby::xmr::send
