// The fee rate of a payment as the nodes give it: the own node alone, or two
// distinct operators whose rates lie within a factor of two of each other
// (the higher one counts). Nodes are asked one after another, and only as
// many as are needed.
//
// A rate above the wallet's ceiling per unit of weight is cut down to it,
// but never below the least rate the network takes at all (the nodes' rate
// at the lowest priority, the floor every daemon checks a transaction
// against): a payment signed below that floor is one no node would relay.
// Where the floor is above the ceiling (a chain whose block reward is still
// large, such as a young test chain), the payment pays the floor; the
// payment's own fee ceiling (sign_payment) still bounds what it can cost.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "xmr/node/monero_node.h"
#include "xmr/send/send_error.h"

namespace solvenby::xmr::send {

inline constexpr std::uint64_t kMaxFeePerWeight = 1'000'000;
inline constexpr std::uint64_t kFeeMask = 10'000;

struct XmrFeeQuote {
  std::uint64_t fee_per_weight = 0;  // 1 to kMaxFeePerWeight, or the network's floor above it
  std::uint64_t fee_mask = kFeeMask;
  bool fee_capped = false;           // the nodes' rate was above kMaxFeePerWeight and was cut down
  bool operator==(const XmrFeeQuote&) const = default;
};

// Nodes with "fee" when too few operators answered, or with the own-node
// sentence for an own node beside others; NodesDisagree when the highest
// answer is more than twice the lowest (a lowest of 0 counting as 1). A
// capped rate asks the nodes that answered for their floor as well (the
// same rule for their answers; nothing more is asked at the lowest
// priority, whose rate is the floor) and raises the rate to it.
Result<XmrFeeQuote, XmrSendError> query_nodes(const MoneroNodeSet& nodes, monero_daemon_rpc::FeePriority priority);

// The quote of a set of agreeing answers (at least one): the rule above
// without the asking, and without the floor.
Result<XmrFeeQuote, XmrSendError> quote_of(const std::vector<std::uint64_t>& rates);

// A capped quote raised to the network's floor (the agreed answers at the
// lowest priority): the rate becomes the floor where that is above it, and
// stays capped only while it is still below the priority's own rate
// (`asked`, the highest answer at the payment's priority).
Result<XmrFeeQuote, XmrSendError> raise_to_floor(XmrFeeQuote quote, std::uint64_t asked,
                                                  const std::vector<std::uint64_t>& floor_rates);

}  // namespace solvenby::xmr::send
