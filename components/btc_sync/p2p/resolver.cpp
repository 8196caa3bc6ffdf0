/*
 * Runs the blocking getaddrinfo on a helper thread and bounds only the caller's wait for it.
 * Caller and helper meet in a shared Lookup: the helper stores the addresses, sets done and
 * notifies, and the caller takes them or returns empty at its deadline. The resolver's own mutex
 * guards the list of helpers and is released before that wait, so lookups from several threads can
 * overlap.
 */
#include "btc_sync/p2p/resolver.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

namespace solvenby::p2p {

namespace {

// What one lookup hands back to its waiter; shared, so that a helper that
// finishes after its waiter gave up writes into something that still lives.
struct Lookup {
  Mutex mutex;
  CondVar done_cv;
  bool done GUARDED_BY(mutex) = false;
  std::vector<SocketAddress> addresses GUARDED_BY(mutex);
};

std::vector<SocketAddress> getaddrinfo_all(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list an address once per type, as duplicates.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<SocketAddress> out;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    auto sa = SocketAddress::from_sockaddr(a->ai_addr, a->ai_addrlen);
    if (!sa) continue;
    sa->port = port;
    out.push_back(*sa);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace

SystemResolver::~SystemResolver() {
  MutexLock lock(mutex_);
  helpers_.clear();  // joins every helper
}

std::vector<SocketAddress> SystemResolver::resolve(const std::string& host, std::uint16_t port,
                                                   std::chrono::milliseconds limit) {
  auto lookup = std::make_shared<Lookup>();
  {
    MutexLock lock(mutex_);
    // A finished helper has at most its notify and unlock left, so joining it here is brief.
    std::erase_if(helpers_, [](const Helper& h) { return h.finished(); });
    Helper& h = helpers_.emplace_back();
    h.finished = [lookup] {
      MutexLock g(lookup->mutex);
      return lookup->done;
    };
    h.thread = std::jthread([lookup, host, port] {
      ::pthread_setname_np(::pthread_self(), "dns-lookup");
      auto found = getaddrinfo_all(host, port);
      MutexLock g(lookup->mutex);
      lookup->addresses = std::move(found);
      lookup->done = true;
      lookup->done_cv.notify_all();
    });
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  MutexLock g(lookup->mutex);
  // Checking done and the fixed deadline again after each wake keeps spurious wakeups from ending
  // or extending the wait.
  while (!lookup->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return {};  // the helper finishes on its own; joined later
    lookup->done_cv.wait_for(g, until - now);
  }
  return std::move(lookup->addresses);
}

}  // namespace solvenby::p2p
