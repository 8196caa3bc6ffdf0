/*
 * Settles one fee rate from the nodes' answers. query_nodes gathers as many answers as the mode
 * needs, quote_of checks that they agree and cuts the highest to the ceiling, and raise_to_floor
 * lifts a cut rate back to what the network accepts. An uncapped quote skips that last step.
 */
#include "xmr/send/fee_quote.h"

#include <algorithm>
#include <string>

namespace solvenby::xmr::send {

Result<XmrFeeQuote, XmrSendError> quote_of(const std::vector<std::uint64_t>& rates) {
  if (rates.empty()) return std::unexpected(XmrSendError::nodes("fee"));
  const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
  // Answers of 0 and 2 agree, because the 0 counts as 1; 0 and 3 do not.
  const std::uint64_t low = std::max<std::uint64_t>(*lo, 1), high = *hi;
  // A low of 2^63 or more always agrees (twice it does not fit).
  if (low < (std::uint64_t{1} << 63) && high > 2 * low)
    return std::unexpected(XmrSendError::of(XmrSendError::Kind::NodesDisagree));
  XmrFeeQuote q;
  q.fee_per_weight = std::clamp<std::uint64_t>(high, 1, kMaxFeePerWeight);
  q.fee_capped = high > kMaxFeePerWeight;
  return q;
}

Result<XmrFeeQuote, XmrSendError> raise_to_floor(XmrFeeQuote quote, std::uint64_t asked,
                                                  const std::vector<std::uint64_t>& floor_rates) {
  if (!quote.fee_capped) return quote;
  // The floor's answers must agree as any rate's do; the floor is the highest.
  auto agreed = quote_of(floor_rates);
  if (!agreed) return std::unexpected(agreed.error());
  const std::uint64_t least = *std::max_element(floor_rates.begin(), floor_rates.end());
  // If 5,000,000 was asked, a floor of 2,000,000 lifts the rate from 1,000,000 to 2,000,000, still
  // capped. A floor of 6,000,000 gives 5,000,000, no longer capped.
  if (least > quote.fee_per_weight) quote.fee_per_weight = std::min(least, asked);
  quote.fee_capped = quote.fee_per_weight < asked;
  return quote;
}

Result<XmrFeeQuote, XmrSendError> query_nodes(const MoneroNodeSet& nodes, monero_daemon_rpc::FeePriority priority) {
  auto mode = own_node_alone(nodes);
  if (!mode) return std::unexpected(XmrSendError::nodes(mode.error().message()));
  const std::size_t needed = *mode ? 1 : 2;
  std::vector<std::string> labels;
  MoneroNodeSet answered;
  std::vector<std::uint64_t> rates;
  for (const auto& n : nodes) {
    if (rates.size() >= needed) break;
    const std::string label = n->label();
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
    auto rate = n->fee_estimate(priority);
    if (!rate) continue;
    // A label is claimed only by an answer, so another node of the same operator can step in for
    // one that failed.
    labels.push_back(label);
    answered.push_back(n);
    rates.push_back(*rate);
  }
  if (rates.size() < needed) return std::unexpected(XmrSendError::nodes("fee"));
  const XmrFeeQuote quote = SOLVENBY_TRY(quote_of(rates));
  if (!quote.fee_capped) return quote;
  const std::uint64_t asked = *std::max_element(rates.begin(), rates.end());
  using Kind = monero_daemon_rpc::FeePriority::Kind;
  const bool lowest = priority.kind == Kind::Unimportant || (priority.kind == Kind::Custom && priority.custom == 1);
  if (lowest) return raise_to_floor(quote, asked, rates);
  std::vector<std::uint64_t> floor_rates;
  for (const auto& n : answered) {
    auto rate = n->fee_estimate(monero_daemon_rpc::FeePriority{Kind::Unimportant, 0});
    // Each operator behind the rate must also give its floor; one failure ends the whole quote.
    if (!rate) return std::unexpected(XmrSendError::nodes("fee"));
    floor_rates.push_back(*rate);
  }
  return raise_to_floor(quote, asked, floor_rates);
}

}  // namespace solvenby::xmr::send
