/*
 * Turns a relay name into socket addresses and limits how long a caller waits for the name
 * service. resolve() answers literals at once; for other names it joins a running lookup or starts
 * a worker thread, and the worker hands its answer over through a shared Pending. mu_ guards the
 * list of lookups and each Pending's own mutex guards its answer; where both are held, mu_ is
 * taken first.
 */
#include "chat_sync/link/resolver.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <system_error>
#include <utility>

namespace solvenby::chat_sync {

// Shared by the worker, the list and the waiting callers, so a late answer still has a place to
// go. `done` is needed because `found` is empty both while the lookup runs and after it failed.
struct SystemResolver::Pending {
  Mutex mu;
  CondVar cv;
  bool done GUARDED_BY(mu) = false;
  std::optional<std::vector<SocketAddress>> found GUARDED_BY(mu);
};

std::optional<std::pair<std::string, std::string>> split_host_port(std::string_view name) {
  std::string_view host;
  std::string_view port;
  if (name.starts_with('[')) {
    const auto close = name.find(']');
    if (close == std::string_view::npos || close + 1 >= name.size() || name[close + 1] != ':')
      return std::nullopt;
    // For "[::1]:80" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and the port starts at index 6.
    host = name.substr(1, close - 1);
    port = name.substr(close + 2);
  } else {
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = name.substr(0, colon);
    port = name.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // a bare IPv6 address
  }
  if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  return std::pair{std::string(host), std::string(port)};
}

namespace {

std::optional<std::vector<SocketAddress>> system_lookup(const std::string& host,
                                                        const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return std::nullopt;
  std::vector<SocketAddress> out;
  // Entries that don't convert are skipped, so a lookup that worked can still give an empty list,
  // which differs from the nothing of a failed one.
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next)
    if (auto s = SocketAddress::from_sockaddr(a->ai_addr, a->ai_addrlen)) out.push_back(*s);
  ::freeaddrinfo(list);
  return out;
}

}  // namespace

SystemResolver::~SystemResolver() {
  // The threads are joined after mu_ is released. getaddrinfo can't be cancelled, so destruction
  // lasts as long as the slowest lookup still running.
  std::vector<Running> left;
  {
    MutexLock lock(mu_);
    left.swap(running_);
  }
  for (Running& r : left) r.thread.join();
}

void SystemResolver::reap() {
  for (auto it = running_.begin(); it != running_.end();) {
    bool done = false;
    {
      MutexLock lock(it->pending->mu);
      done = it->pending->done;
    }
    // The Pending's lock is released by now, as it must be: erasing may free the Pending and its
    // mutex.
    if (done) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

Result<std::optional<std::vector<SocketAddress>>, std::string> SystemResolver::resolve(
    std::string_view name) {
  if (auto literal = SocketAddress::parse(name)) return std::vector<SocketAddress>{*literal};
  auto parts = split_host_port(name);
  if (!parts) return std::nullopt;
  std::shared_ptr<Pending> pending;
  {
    MutexLock lock(mu_);
    // Runs before the search so that a finished lookup isn't picked up again and its old answer
    // reused.
    reap();
    for (const Running& r : running_)
      if (r.name == name) pending = r.pending;
    if (!pending) {
      pending = std::make_shared<Pending>();
      try {
        // The worker captures copies and neither `this` nor the `name` view, because it can
        // outlive this call.
        std::thread t([pending, host = parts->first, port = parts->second] {
          ::pthread_setname_np(::pthread_self(), "relay-lookup");
          auto found = system_lookup(host, port);
          MutexLock l(pending->mu);
          pending->found = std::move(found);
          pending->done = true;
          pending->cv.notify_all();
        });
        running_.push_back(Running{std::string(name), pending, std::move(t)});
      } catch (const std::system_error& e) {
        return fail(std::string(e.what()));
      }
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  MutexLock lock(pending->mu);
  // A wait can wake early, so `done` is checked again; the fixed deadline keeps such wakes from
  // extending the wait.
  while (!pending->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    pending->cv.wait_for(lock, deadline - now);
  }
  return pending->found;
}

}  // namespace solvenby::chat_sync
