#include "shell/start/node_resolver.h"

#include <charconv>

#include "shell/start/panic.h"

namespace solvenby::shell {

namespace {

std::optional<SocketAddress> resolve_one(const std::string& text, const SeedResolver& resolver) {
  if (auto literal = SocketAddress::parse(text)) return literal;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string host = text.substr(0, colon);
  if (host.find(':') != std::string::npos) return std::nullopt;  // an IPv6 address needs brackets
  std::string_view digits = std::string_view(text).substr(colon + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size() || port == 0 || port > 65535)
    return std::nullopt;
  const auto found = resolver.resolve(host, static_cast<std::uint16_t>(port));
  if (!found || found->empty()) return std::nullopt;
  const SeedEndpoint& e = found->front();
  return SocketAddress{e.ip, e.port, e.flow_info, e.scope_id};
}

}  // namespace

NodeResolution resolve_nodes(const std::vector<std::string>& texts, const SeedResolver& resolver) {
  NodeResolution out;
  for (const std::string& text : texts) {
    auto address = resolve_one(text, resolver);
    if (!address) {
      out.failed.push_back(text);
      continue;
    }
    bool seen = false;
    for (const ResolvedNode& r : out.resolved) seen = seen || r.address == *address;
    if (!seen) out.resolved.push_back({text, *address});
  }
  return out;
}

NodeResolver::NodeResolver(std::vector<std::string> texts, const SeedResolver& resolver, Apply apply,
                           Report report, const Clock& clock)
    : texts_(std::move(texts)),
      resolver_(resolver),
      apply_(std::move(apply)),
      report_(std::move(report)),
      clock_(clock),
      thread_([this] { run(); }) {}

NodeResolver::~NodeResolver() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

void NodeResolver::run() {
  std::vector<ResolvedNode> applied;
  while (!stop_.stopped()) {
    bool done = false;
    guarded([&] {
      NodeResolution now = resolve_nodes(texts_, resolver_);
      if (now.resolved != applied) {
        apply_(now.resolved);
        applied = std::move(now.resolved);
      }
      done = now.failed.empty();
      if (!done && report_)
        report_("could not look up " + std::to_string(now.failed.size()) +
                " node(s); trying again in a minute");
    });
    // Timed before the pass is counted: whoever sees the count finds the
    // wait for the next pass already running.
    const Clock::TimePoint next = clock_.now() + kResolverRetry;
    passes_.fetch_add(1);
    if (done) {
      finished_.store(true);
      return;
    }
    if (stop_.wait_until(next, clock_) == StopSignal::Wake::stopped) return;
  }
}

}  // namespace solvenby::shell
