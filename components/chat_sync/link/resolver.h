// How relay names become addresses. A relay is named "host:port"; an
// address literal ("a.b.c.d:port", "[v6]:port") needs no name service.
//
// SystemResolver asks the system's resolver on a thread "relay-lookup" that
// it owns and waits at most its wait (5 s) for the answer; an answer that
// comes later is dropped. Finished threads are joined at the next use, the
// rest when the resolver is destroyed, and at most one lookup per name runs
// at a time: a caller asking for a name still being looked up waits for that
// lookup instead of starting another. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby::chat_sync {

class RelayResolver {
 public:
  virtual ~RelayResolver() = default;
  // The name's addresses in the resolver's order (possibly none); nothing
  // when it could not be resolved in time; an error text when no lookup
  // could be started.
  virtual Result<std::optional<std::vector<SocketAddress>>, std::string> resolve(
      std::string_view name) = 0;
};

// Splits "host:port" (the host of "[v6]:port" without its brackets); nothing
// without a port.
std::optional<std::pair<std::string, std::string>> split_host_port(std::string_view name);

class SystemResolver final : public RelayResolver {
 public:
  static constexpr std::chrono::milliseconds kWait{5000};

  explicit SystemResolver(std::chrono::milliseconds wait = kWait) : wait_(wait) {}
  ~SystemResolver() override;
  SystemResolver(const SystemResolver&) = delete;
  SystemResolver& operator=(const SystemResolver&) = delete;

  Result<std::optional<std::vector<SocketAddress>>, std::string> resolve(
      std::string_view name) override EXCLUDES(mu_);

 private:
  struct Pending;
  struct Running {
    std::string name;
    std::shared_ptr<Pending> pending;
    std::thread thread;
  };
  void reap() REQUIRES(mu_);

  const std::chrono::milliseconds wait_;
  Mutex mu_;
  std::vector<Running> running_ GUARDED_BY(mu_);
};

}  // namespace solvenby::chat_sync
