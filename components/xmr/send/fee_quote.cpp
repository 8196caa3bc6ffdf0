#include "xmr/send/fee_quote.h"

#include <algorithm>
#include <string>

namespace solvenby::xmr::send {

Result<XmrFeeQuote, XmrSendError> quote_of(const std::vector<std::uint64_t>& rates) {
  if (rates.empty()) return std::unexpected(XmrSendError::nodes("fee"));
  const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
  const std::uint64_t low = std::max<std::uint64_t>(*lo, 1), high = *hi;
  // A low of 2^63 or more always agrees (twice it does not fit).
  if (low < (std::uint64_t{1} << 63) && high > 2 * low)
    return std::unexpected(XmrSendError::of(XmrSendError::Kind::NodesDisagree));
  XmrFeeQuote q;
  q.fee_per_weight = std::clamp<std::uint64_t>(high, 1, kMaxFeePerWeight);
  q.fee_capped = high > kMaxFeePerWeight;
  return q;
}

Result<XmrFeeQuote, XmrSendError> query_nodes(const MoneroNodeSet& nodes, monero_daemon_rpc::FeePriority priority) {
  auto mode = own_node_alone(nodes);
  if (!mode) return std::unexpected(XmrSendError::nodes(mode.error().message()));
  const std::size_t needed = *mode ? 1 : 2;
  std::vector<std::string> answered;
  std::vector<std::uint64_t> rates;
  for (const auto& n : nodes) {
    if (rates.size() >= needed) break;
    const std::string label = n->label();
    if (std::find(answered.begin(), answered.end(), label) != answered.end()) continue;
    auto rate = n->fee_estimate(priority);
    if (!rate) continue;
    answered.push_back(label);
    rates.push_back(*rate);
  }
  if (rates.size() < needed) return std::unexpected(XmrSendError::nodes("fee"));
  return quote_of(rates);
}

}  // namespace solvenby::xmr::send
