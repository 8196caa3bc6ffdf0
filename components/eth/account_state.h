// The reads the wallet's Ethereum view and payments rest on, through the
// server set and its quorums (rpc_client.h): the account state (ETH
// balance, nonce and USDC balance at a finalized block the agreeing
// servers share, and at each server's latest block), the fee data for new
// payments, and the USDC transfer logs of a block range; and the figures
// derived from the state (spendable, incoming, next nonce).
//
// Every request goes to the deduplicated servers in order, each after its
// chain check, one after another on the caller's thread. Nothing is
// retried or cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "eth/address.h"
#include "eth/payment.h"
#include "eth/rpc_answers.h"
#include "eth/rpc_client.h"
#include "eth/rpc_errors.h"

namespace solvenby::eth {

// One of the wallet's own payments signed but not yet final: what it can
// take from the account, its nonce and the USDC it sends.
struct EthOutflow {
  U128 eth_out = 0;
  std::uint64_t nonce = 0;
  std::uint64_t usdc_out = 0;
};

struct EthAccountState {
  std::optional<U128> latest_eth;
  std::optional<std::uint64_t> latest_usdc;
  // The lowest and highest latest transaction counts, raised to
  // finalized_nonce; both present or both absent.
  std::optional<std::uint64_t> latest_nonce;
  std::optional<std::uint64_t> latest_nonce_max;
  U128 finalized_eth = 0;
  // The only finalized figure that may fail without failing the state.
  Result<std::uint64_t, EthQuorumError> finalized_usdc = 0;
  EthBlockRef finalized_block;
  std::uint64_t finalized_nonce = 0;
  // Servers in the finalized ETH balance's winning group.
  std::size_t agreeing = 0;
  // Some latest transaction count is above finalized_nonce.
  bool unfinal_outgoing = false;
  // A finalized read (block, ETH, count, USDC) had a differing answer.
  bool disputed = false;

  // All subtraction saturates at 0, sums at the type's maximum; an
  // outflow counts from a nonce when its own is that nonce or higher.
  U128 incoming_eth() const;
  std::optional<std::uint64_t> incoming_usdc() const;
  std::uint64_t next_nonce(std::span<const EthOutflow> outflows) const;
  U128 spendable_eth(std::span<const EthOutflow> outflows) const;
  std::optional<std::uint64_t> spendable_usdc(std::span<const EthOutflow> outflows) const;
};

struct UsdcTransfers {
  std::vector<UsdcLog> logs;  // sorted by log_order
  // No single server's list was backed by enough others: the list holds
  // each transfer enough servers reported.
  bool merged = false;
  bool disputed = false;  // some server's list differed
  bool operator==(const UsdcTransfers&) const = default;
};

namespace rpc {

// 1,000 blocks at most per log search (last - first <= 999).
inline constexpr std::uint64_t kMaxLogSpan = 999;

// The 36 bytes of balanceOf(account).
Bytes balance_of_call(const EthAddress& account);

// The account's state. Fails only on the finalized block, ETH balance or
// transaction count; the USDC balance and the latest values are then
// merely unknown.
Result<EthAccountState, EthQuorumError> account_state(const EthServerSet& set,
                                                      const EthAddress& account);

// The latest base fee and the suggested tip, each the fee pick of the
// servers' answers; NotEnough when either has too few.
Result<EthFeeData, EthQuorumError> fee_data(const EthServerSet& set);

// The Unix time of block `height` (its "timestamp"), as enough servers
// agree on it.
Result<std::uint64_t, EthQuorumError> block_time(const EthServerSet& set, std::uint64_t height);

// The account's USDC transfers both ways in first..last (NotARange unless
// first <= last and last - first <= 999): outgoing, then incoming, a
// transfer to oneself kept once.
Result<UsdcTransfers, EthRangeError> usdc_transfers(const EthServerSet& set,
                                                    const EthAddress& account, std::uint64_t first,
                                                    std::uint64_t last);

// One direction, asked in turn. A refused request (TooLong or Refused, or
// more than 200 entries) counts toward TooManyBlocks when too few lists
// came; enough lists none of which enough servers back are merged.
Result<UsdcTransfers, EthRangeError> get_logs(const EthServerSet& set, const EthAddress& account,
                                              std::uint64_t first, std::uint64_t last,
                                              LogDirection direction);

}  // namespace rpc
}  // namespace solvenby::eth
