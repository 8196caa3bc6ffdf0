// The chain questions of a daemon: the newest block's number, the hash of
// the block at a height, and the fee rate.
#pragma once

#include <cstdint>
#include <variant>

#include "common/result.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc {

// The number of the newest block (the daemon's height - 1); InvalidNode
// "node claimed the blockchain didn't even have the genesis block" for a
// height of 0.
Result<std::uint64_t, DaemonTransportError> get_height(const DaemonClient& c);

// The hash of block `number`; Interface "requested hash for block N, which
// the interface did not have" when the daemon answers 32 zero bytes.
Result<xmr_tx::Hash32, DaemonTransportError> block_hash(const DaemonClient& c,
                                                        std::uint64_t number);

struct FeePriority {
  enum class Kind : std::uint8_t { Unimportant, Normal, Elevated, Priority, Custom };
  Kind kind = Kind::Normal;
  std::uint32_t custom = 0;
};

struct FeeRate {
  std::uint64_t per_weight = 0;
  std::uint64_t quantization_mask = 0;
  bool operator==(const FeeRate&) const = default;
};

// The fee rate of a priority from the daemon's estimate (grace blocks 10).
Result<FeeRate, FeeError> fee_estimate(const DaemonClient& c, FeePriority priority);
// The choice of a rate from a read estimate (the list when there is one,
// else the single fee times the priority's factor).
Result<FeeRate, FeeError> choose_fee(const struct FeeResponse& r, FeePriority priority);

}  // namespace solvenby::monero_daemon_rpc
