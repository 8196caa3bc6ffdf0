// The stake changes a block's served stake transactions make, and whether
// they are the changes the block's proven summary names. A node that
// serves transactions that do not make the proven changes is wrong about
// the block, not the chain: the caller asks again elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consensus/block/block.h"
#include "consensus/primitives/transaction.h"

namespace solvenby::derive {

// One stake change: the inputs of an unstaking transaction, or one new
// stake output.
struct StakeChange {
  enum class Kind : std::uint8_t { Spend, Create };
  Kind kind = Kind::Spend;
  std::vector<OutPoint> spent;  // Spend: the transaction's inputs, in order
  OutPoint created{};           // Create: the stake output
  std::uint64_t amount = 0;
  std::array<std::uint8_t, 48> finality_key{};
  bool operator==(const StakeChange&) const = default;
};

// In transaction order; within one transaction its spend before its
// creates, in output order.
std::vector<StakeChange> stake_changes_of(std::span<const Transaction> txs);

// The changes the transactions make, as a block summary lists them.
StakeChanges summary_changes(std::span<const Transaction> txs);

// None when the transactions make exactly `proven`; else the sentence
// "the stake transactions of block {height} don't match its stake changes".
std::optional<std::string> match_changes(std::span<const Transaction> txs,
                                         const StakeChanges& proven, std::uint64_t height);

}  // namespace solvenby::derive
