// What the node keeps for finding peers: the address book and the
// bookkeeping of feeler, report and seed connections. Each field group sits
// under its own lock and every lock is taken alone, never across a
// connection attempt. Owned by Node; shared by the discovery thread and the
// peer sessions (which mark peers good, add announced addresses, and clear a
// registered peer's feeler or report entry).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "node/discovery/addr_book.h"

namespace solvenby {

class DiscoveryState {
 public:
  explicit DiscoveryState(AddrBook book) : book_(std::move(book)) {}

  // Runs `f(AddrBook&)` under the book's lock.
  template <class F>
  decltype(auto) with_book(F&& f) {
    std::lock_guard lock(book_mutex_);
    return std::forward<F>(f)(book_);
  }
  void replace_book(AddrBook book) {
    std::lock_guard lock(book_mutex_);
    book_ = std::move(book);
  }

  // Feeler connections: address -> Unix second the attempt started.
  void set_feeler(const SocketAddress& a, std::uint64_t now);
  bool erase_feeler(const SocketAddress& a);
  // Drops entries older than 59 s and returns the addresses left.
  std::set<SocketAddress> prune_feelers(std::uint64_t now);
  std::set<SocketAddress> feelers();

  // Report connections: address -> Unix second the attempt started.
  void set_report(const SocketAddress& a, std::uint64_t now);
  bool erase_report(const SocketAddress& a);
  bool has_report(const SocketAddress& a);
  void prune_reports(std::uint64_t now);

  void note_seeds(const std::vector<SocketAddress>& seeds);
  bool is_seed(const SocketAddress& a);

 private:
  std::mutex book_mutex_;  // guards book_
  AddrBook book_;
  std::mutex feeler_mutex_;  // guards feeler_attempts_
  std::map<SocketAddress, std::uint64_t> feeler_attempts_;
  std::mutex report_mutex_;  // guards report_attempts_
  std::map<SocketAddress, std::uint64_t> report_attempts_;
  std::mutex seed_mutex_;  // guards seed_addresses_
  std::set<SocketAddress> seed_addresses_;
};

}  // namespace solvenby
