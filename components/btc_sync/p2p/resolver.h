// Name lookups for DNS seeds behind an interface, so that tests replace
// them and no test resolves a name. SystemResolver runs getaddrinfo on a
// helper thread and waits for it at most the given time; a lookup that runs
// past that keeps its thread, which the resolver joins when it is destroyed
// (never detached). Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/socket_address.h"
#include "common/thread_annotations.h"

namespace solvenby::p2p {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The IPv4 and IPv6 addresses of `host` with `port`; empty when the lookup
  // fails or takes longer than `limit`.
  virtual std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port,
                                             std::chrono::milliseconds limit) = 0;
};

class SystemResolver final : public Resolver {
 public:
  SystemResolver() = default;
  ~SystemResolver() override;
  std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port,
                                     std::chrono::milliseconds limit) override;

 private:
  struct Helper {
    std::function<bool()> finished;  // the helper has handed its result over
    std::jthread thread;
  };
  Mutex mutex_;
  // Helpers not yet joined: finished ones are joined at the next lookup,
  // the rest when the resolver goes.
  std::vector<Helper> helpers_ GUARDED_BY(mutex_);
};

}  // namespace solvenby::p2p
