// The configured nodes' names turned into addresses: the node-connect
// thread (full-node mode) and the light thread (light mode). Each pass
// resolves every configured text (resolve_unique_addrs), applies the list
// when it differs from the last one applied (the node dials each address;
// the light client gets the whole list) and ends the thread when every
// text resolved; otherwise it writes "could not look up {count} node(s);
// trying again in a minute" and waits kResolverRetry on the given clock
// before the next pass. Each pass also tells the texts that gave no address
// (none on the last) to whoever shows them.
//
// Thread-safety: the resolver's thread is its own; the object's public
// operations may be called from any thread. The destructor stops the
// thread, even in its pause, and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/name_lookup.h"
#include "common/node_address.h"
#include "common/socket_address.h"
#include "common/stop_signal.h"

namespace solvenby::shell {

inline constexpr std::chrono::seconds kResolverRetry{60};

class NodeResolver {
 public:
  // The resolved texts with their addresses (ResolvedNodes::resolved).
  using Apply = std::function<void(const std::vector<std::pair<std::string, SocketAddress>>&)>;
  using Report = std::function<void(const std::string&)>;
  // The texts of this pass that gave no address, in the given order; told
  // after the pass's list is applied, on the resolver's thread.
  using Unresolved = std::function<void(const std::vector<std::string>&)>;

  // Starts the thread, whose first pass runs at once. `resolver` and
  // `clock` must outlive the object.
  NodeResolver(std::vector<std::string> texts, const SeedResolver& resolver, Apply apply,
               Report report, const Clock& clock, Unresolved unresolved = {});
  ~NodeResolver();
  NodeResolver(const NodeResolver&) = delete;
  NodeResolver& operator=(const NodeResolver&) = delete;

  // Passes made so far (a pass counts once its list is applied and its
  // line written).
  std::uint64_t passes() const { return passes_.load(); }
  // Every text resolved: the thread has ended.
  bool finished() const { return finished_.load(); }

 private:
  void run();

  const std::vector<std::string> texts_;
  const SeedResolver& resolver_;
  const Apply apply_;
  const Report report_;
  const Clock& clock_;
  const Unresolved unresolved_;
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<bool> finished_{false};
  StopSignal stop_;
  std::jthread thread_;  // last: started when everything above is ready
};

}  // namespace solvenby::shell
