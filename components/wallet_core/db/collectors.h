// Collectors: turn lists of wallet records into the lists other operations
// need. None touches the database; every one keeps the input order.
// Pure functions; safe on any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "wallet_core/db/address_store.h"
#include "wallet_core/db/coin_store.h"

namespace solvenby {

// An entry of the staking view's stake list.
struct StakeRow {
  std::uint64_t amount = 0;
  std::uint64_t height = 0;
  std::uint64_t counts_from = 0;  // height plus the network's stake age
  std::uint32_t vout = 0;
  Hash256 txid{};
  bool operator==(const StakeRow&) const = default;
};

// An unbonding coin and the height it can be spent from.
struct UnbondingCoin {
  Hash256 txid{};
  std::uint64_t amount = 0;
  std::uint64_t spendable_at = 0;
  bool operator==(const UnbondingCoin&) const = default;
};

// An unspent coin with its state at the tip and, for an unbonding coin,
// its withdrawable height (read by whoever builds the list).
struct StatedCoin {
  WalletCoin coin;
  CoinState state = CoinState::Spendable;
  std::optional<std::uint64_t> withdrawable;
};

}  // namespace solvenby

namespace solvenby::collect {

// The coin list's entry of a coin: shown in states Spendable, Maturing,
// Unlocking (with its withdrawable height) and BurnedStake; nothing for the
// others.
std::optional<WalletCoinView> coin_view(const StatedCoin& c);
std::vector<WalletCoinView> coin_list(std::span<const StatedCoin> coins);

// The stake outputs not on a remembered claim's lock and not burned;
// counts_from is the height plus `stake_age`, saturating.
std::vector<StakeRow> stakes(std::span<const StatedCoin> coins,
                             std::span<const InheritanceClaim> claims, std::uint64_t stake_age);

// The coins in state Unlocking not on a remembered claim's lock, with their
// withdrawable height (0 when the caller gave none).
std::vector<UnbondingCoin> unbonding(std::span<const StatedCoin> coins,
                                     std::span<const InheritanceClaim> claims);

// The items whose paired flag is not set (coins the dropped-payment rule
// holds back are left out of selection).
template <class T>
std::vector<T> unflagged(std::span<const std::pair<T, bool>> items) {
  std::vector<T> out;
  for (const auto& [item, flagged] : items)
    if (!flagged) out.push_back(item);
  return out;
}

// First the items whose key (outpoint_of(item)) is in `first`, then the
// others, each group in input order.
template <class T, class Key, class KeyOf>
std::vector<T> listed_first(std::span<const T> items, std::span<const Key> first,
                            KeyOf outpoint_of) {
  std::vector<T> head, tail;
  for (const T& item : items) {
    const auto key = outpoint_of(item);
    const bool listed = std::find(first.begin(), first.end(), key) != first.end();
    (listed ? head : tail).push_back(item);
  }
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The unpaid addresses whose lock has no label: the addresses a payment
// request may rotate through.
std::vector<ReusableAddress> request_candidates(std::span<const ReusableAddress> unpaid,
                                                std::span<const Bytes> labelled);

// The stored claim-chain locks that are not exactly the 32-byte lock of a
// remembered claim (a stored value of another length is kept).
std::vector<Bytes> unclaimed_claim_locks(std::span<const Bytes> stored,
                                         std::span<const InheritanceClaim> claims);

}  // namespace solvenby::collect
