// The light client's view of the nodes' unconfirmed transactions.
//
// `known` holds what a node listed and this client fetched, and what this
// client sent itself. An entry leaves when a downloaded block confirms it,
// or when the node that answered last no longer lists it and this client
// did not send it within the last 600 s. A list of 5,000 ids or more is the
// reply's limit, so the node may have left some out: then an unlisted entry
// stays while a node listed it within the last 600 s. The view holds at
// most 20,000,000 bytes of fetched transactions; sent ones always stay.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/clock.h"
#include "common/hash256.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

namespace mempool_watch {
// How old the view may be before a read refreshes it.
inline constexpr auto kMaxAge = std::chrono::seconds(30);
// A sent or listed mark lasts this many whole seconds and no more.
inline constexpr std::int64_t kMarkSeconds = 599;
// An id list this long may have been cut at the reply's limit.
inline constexpr std::size_t kCappedList = 5000;
// Ids asked per transactions request.
inline constexpr std::size_t kFetchBatch = 500;
// The most bytes of fetched transactions the view keeps (the node
// mempool's own cap).
inline constexpr std::uint64_t kMaxKnownBytes = 20'000'000;
}  // namespace mempool_watch

// A pending transaction the client knows of from the nodes it asks (or sent
// itself).
struct WatchedMempoolTx {
  Transaction tx;
  std::uint64_t size = 0;  // its encoded length
  // When a node last listed it; none for one only sent by this client.
  std::optional<Clock::TimePoint> listed_at;
};

struct MempoolView {
  std::optional<Clock::TimePoint> refreshed_at;
  std::map<Hash256, WatchedMempoolTx> known;
  std::map<Hash256, Clock::TimePoint> sent;
  bool capped = false;
  std::uint64_t known_bytes = 0;  // the sum of the entries' sizes

  // A transaction this client handed to a node.
  void add_sent(const Transaction& tx, Clock::TimePoint now);
  // The transactions of a downloaded block leave the view.
  void remove_confirmed(const std::vector<Hash256>& txids);
  // Merges one node's answer: `listed` its id list, `fetched` the
  // transactions fetched from it, `confirmed` the entries of `known` a
  // downloaded block holds.
  void merge(const std::vector<Hash256>& listed, std::vector<Transaction> fetched,
             const std::set<Hash256>& confirmed, Clock::TimePoint now);
  // Whether a read should refresh the view first.
  bool stale(Clock::TimePoint now) const;
  std::vector<Transaction> transactions() const;

 private:
  void put(const Hash256& id, Transaction tx, std::optional<Clock::TimePoint> listed_at);
  void erase(std::map<Hash256, WatchedMempoolTx>::iterator it);
};

}  // namespace solvenby
