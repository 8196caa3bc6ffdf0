// RingCT outputs by global index, with whether each may be spent, and the
// cumulative RingCT output distribution from the genesis block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc {

inline constexpr std::size_t kOutsChunk = 5'000;

// How an output's lock is judged: the daemon's "unlocked" flag as it is
// (plain), or from its height and its transaction's timelock at block N
// (deterministic, the same on every node).
struct UnlockEvaluation {
  bool deterministic = false;
  std::uint64_t block = 0;  // N, deterministic only
};

struct OutputKeys {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> commitment{};
  bool operator==(const OutputKeys&) const = default;
};

// One result per index, in request order: absent when locked or when the
// key is not a curve point.
Result<std::vector<std::optional<OutputKeys>>, TransactionsError> get_outs(
    const DaemonClient& c, UnlockEvaluation eval, const std::vector<std::uint64_t>& indexes);

// Whether an output at height h whose transaction has `unlock_time` is
// unlocked at block n (deterministic evaluation).
bool unlocked_at(std::uint64_t n, std::uint64_t h, std::uint64_t unlock_time);

// The cumulative RingCT output counts from the daemon's start height up to
// `to` (inclusive).
Result<std::vector<std::uint64_t>, DaemonTransportError> output_distribution(const DaemonClient& c,
                                                                             std::uint64_t to);

// The request bodies.
Bytes get_outs_body(const std::vector<std::uint64_t>& indexes, std::size_t from, std::size_t n);
Bytes distribution_body(std::uint64_t to_height);

}  // namespace solvenby::monero_daemon_rpc
