// What the node keeps for finding peers: the address book and the
// bookkeeping of feeler, report and seed connections. Each field group sits
// under its own lock and every lock is taken alone, never across a
// connection attempt. Owned by Node; shared by the discovery thread and the
// peer sessions (which mark peers good, add announced addresses, and clear a
// registered peer's feeler or report entry).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "node/discovery/addr_book.h"

namespace solvenby {

class DiscoveryState {
 public:
  explicit DiscoveryState(AddrBook book) : book_(std::move(book)) {}

  // Runs `f(AddrBook&)` under the book's lock.
  template <class F>
  decltype(auto) with_book(F&& f) EXCLUDES(book_mutex_) {
    MutexLock lock(book_mutex_);
    return std::forward<F>(f)(book_);
  }
  void replace_book(AddrBook book) EXCLUDES(book_mutex_) {
    MutexLock lock(book_mutex_);
    book_ = std::move(book);
  }

  // Feeler connections: address -> Unix second the attempt started.
  void set_feeler(const SocketAddress& a, std::uint64_t now) EXCLUDES(feeler_mutex_);
  bool erase_feeler(const SocketAddress& a) EXCLUDES(feeler_mutex_);
  // Drops entries older than 59 s and returns the addresses left.
  std::set<SocketAddress> prune_feelers(std::uint64_t now) EXCLUDES(feeler_mutex_);
  std::set<SocketAddress> feelers() EXCLUDES(feeler_mutex_);

  // Report connections: address -> Unix second the attempt started.
  void set_report(const SocketAddress& a, std::uint64_t now) EXCLUDES(report_mutex_);
  bool erase_report(const SocketAddress& a) EXCLUDES(report_mutex_);
  bool has_report(const SocketAddress& a) EXCLUDES(report_mutex_);
  void prune_reports(std::uint64_t now) EXCLUDES(report_mutex_);

  void note_seeds(const std::vector<SocketAddress>& seeds) EXCLUDES(seed_mutex_);
  bool is_seed(const SocketAddress& a) EXCLUDES(seed_mutex_);
  bool has_seeds() EXCLUDES(seed_mutex_);
  std::set<SocketAddress> seeds() EXCLUDES(seed_mutex_);

  // The last anchors: those the node started with, then each set the
  // discovery loop saves. The file is emptied as it is read, so this is
  // where they stay known for dialling again while no outbound peer is
  // left.
  void set_anchors(std::vector<SocketAddress> anchors) EXCLUDES(anchor_mutex_);
  std::vector<SocketAddress> anchors() EXCLUDES(anchor_mutex_);

 private:
  Mutex book_mutex_;
  AddrBook book_ GUARDED_BY(book_mutex_);
  Mutex feeler_mutex_;
  std::map<SocketAddress, std::uint64_t> feeler_attempts_ GUARDED_BY(feeler_mutex_);
  Mutex report_mutex_;
  std::map<SocketAddress, std::uint64_t> report_attempts_ GUARDED_BY(report_mutex_);
  Mutex seed_mutex_;
  std::set<SocketAddress> seed_addresses_ GUARDED_BY(seed_mutex_);
  Mutex anchor_mutex_;
  std::vector<SocketAddress> anchors_ GUARDED_BY(anchor_mutex_);
};

}  // namespace solvenby
