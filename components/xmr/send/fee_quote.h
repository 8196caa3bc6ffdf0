// The fee rate of a payment as the nodes give it: the own node alone, or two
// distinct operators whose rates lie within a factor of two of each other
// (the higher one counts). Nodes are asked one after another, and only as
// many as are needed.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "xmr/node/monero_node.h"
#include "xmr/send/send_error.h"

namespace solvenby::xmr::send {

inline constexpr std::uint64_t kMaxFeePerWeight = 1'000'000;
inline constexpr std::uint64_t kFeeMask = 10'000;

struct XmrFeeQuote {
  std::uint64_t fee_per_weight = 0;  // 1 to kMaxFeePerWeight
  std::uint64_t fee_mask = kFeeMask;
  bool fee_capped = false;           // the nodes' rate was above kMaxFeePerWeight
  bool operator==(const XmrFeeQuote&) const = default;
};

// Nodes with "fee" when too few operators answered, or with the own-node
// sentence for an own node beside others; NodesDisagree when the highest
// answer is more than twice the lowest (a lowest of 0 counting as 1).
Result<XmrFeeQuote, XmrSendError> query_nodes(const MoneroNodeSet& nodes, monero_daemon_rpc::FeePriority priority);

// The quote of a set of agreeing answers (at least one): the rule above
// without the asking.
Result<XmrFeeQuote, XmrSendError> quote_of(const std::vector<std::uint64_t>& rates);

}  // namespace solvenby::xmr::send
