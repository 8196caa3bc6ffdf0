/*
 * Looks up a fixed list of texts on its own thread, pass after pass, until each has an address or
 * the destructor stops it. The callbacks run on that thread inside guarded(), so one that throws
 * cuts its pass short but not the thread.
 */
#include "shell/start/node_resolver.h"

#include "shell/start/panic.h"

namespace solvenby::shell {

NodeResolver::NodeResolver(std::vector<std::string> texts, const SeedResolver& resolver, Apply apply,
                           Report report, const Clock& clock, Unresolved unresolved)
    : texts_(std::move(texts)),
      resolver_(resolver),
      apply_(std::move(apply)),
      report_(std::move(report)),
      clock_(clock),
      unresolved_(std::move(unresolved)),
      thread_([this] { run(); }) {}

NodeResolver::~NodeResolver() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

void NodeResolver::run() {
  std::vector<std::pair<std::string, SocketAddress>> applied;
  while (!stop_.stopped()) {
    bool done = false;
    guarded([&] {
      ResolvedNodes now = resolve_unique_addrs(texts_, resolver_);
      // The applied list starts empty, so a first pass that resolves nothing calls no apply_.
      if (now.resolved != applied) {
        apply_(now.resolved);
        // Reached only once apply_ has returned: if it throws, the next pass still sees a
        // difference and applies again.
        applied = std::move(now.resolved);
      }
      done = now.unresolved.empty();
      if (unresolved_) unresolved_(now.unresolved);
      if (!done && report_)
        report_("could not look up " + std::to_string(now.unresolved.size()) +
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
