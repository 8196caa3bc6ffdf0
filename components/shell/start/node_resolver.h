// The configured nodes' names turned into addresses: the node-connect
// thread (full-node mode) and the light thread (light mode). Each pass
// resolves every configured text, applies the list when it differs from
// the last one applied (the node dials each address; the light client gets
// the whole list) and ends the thread when every text resolved; otherwise
// it writes "could not look up {count} node(s); trying again in a minute"
// and waits kResolverRetry on the given clock before the next pass.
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
#include <vector>

#include "common/clock.h"
#include "common/socket_address.h"
#include "common/stop_signal.h"
#include "node/discovery/seed_lookup.h"

namespace solvenby::shell {

inline constexpr std::chrono::seconds kResolverRetry{60};

struct ResolvedNode {
  std::string text;       // as configured
  SocketAddress address;  // the first address it resolved to
  bool operator==(const ResolvedNode&) const = default;
};

struct NodeResolution {
  // In the configured order; a text whose address equals an earlier
  // entry's is left out.
  std::vector<ResolvedNode> resolved;
  std::vector<std::string> failed;  // the texts that did not resolve
};

// Each text as a socket address ("a.b.c.d:port", "[v6]:port"), else as
// host:port split at the last ":" (port 1 to 65535) looked up by
// `resolver`; a text of neither form fails.
NodeResolution resolve_nodes(const std::vector<std::string>& texts, const SeedResolver& resolver);

class NodeResolver {
 public:
  using Apply = std::function<void(const std::vector<ResolvedNode>&)>;
  using Report = std::function<void(const std::string&)>;

  // Starts the thread, whose first pass runs at once. `resolver` and
  // `clock` must outlive the object.
  NodeResolver(std::vector<std::string> texts, const SeedResolver& resolver, Apply apply,
               Report report, const Clock& clock);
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
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<bool> finished_{false};
  StopSignal stop_;
  std::jthread thread_;  // last: started when everything above is ready
};

}  // namespace solvenby::shell
