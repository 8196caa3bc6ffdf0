// Collectors: turn lists of wallet records into the lists other operations
// need. None touches the database; every one keeps the input order.
// Pure functions; safe on any thread.
#pragma once

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "wallet_core/db/address_store.h"

namespace solvenby::collect {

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
