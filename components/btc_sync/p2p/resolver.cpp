#include "btc_sync/p2p/resolver.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>

namespace solvenby::p2p {

namespace {

// What one lookup hands back to its waiter; shared, so that a helper that
// finishes after its waiter gave up writes into something that still lives.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<SocketAddress> addresses;
};

std::vector<SocketAddress> getaddrinfo_all(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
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
    std::erase_if(helpers_, [](const Helper& h) { return h.finished(); });
    Helper& h = helpers_.emplace_back();
    h.lookup = lookup;
    h.finished = [lookup] {
      std::lock_guard g(lookup->mutex);
      return lookup->done;
    };
    h.thread = std::jthread([lookup, host, port] {
      ::pthread_setname_np(::pthread_self(), "dns-lookup");
      auto found = getaddrinfo_all(host, port);
      std::lock_guard g(lookup->mutex);
      lookup->addresses = std::move(found);
      lookup->done = true;
      lookup->done_cv.notify_all();
    });
  }
  std::unique_lock g(lookup->mutex);
  if (!lookup->done_cv.wait_for(g, limit, [&] { return lookup->done; })) return {};
  return std::move(lookup->addresses);
}

}  // namespace solvenby::p2p
