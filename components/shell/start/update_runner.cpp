#include "shell/start/update_runner.h"

#include "app_core/core/app_core.h"
#include "app_core/updates/updater.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

UpdateRunner::UpdateRunner(AppCore& core, updates::Updater& updater, const Clock& clock,
                           const WallClock& wall)
    : core_(core), updater_(updater), clock_(clock), wall_(wall), thread_([this] { run(); }) {}

UpdateRunner::~UpdateRunner() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

void UpdateRunner::run() {
  while (!stop_.stopped()) {
    guarded([this] {
      if (!core_.updates().update_check_due(wall_.unix_seconds())) return;
      checks_.fetch_add(1);
      (void)updater_.check(core_.updates());
    });
    // The pause is measured from the pass's end, read before the pass
    // counts, so a clock moved once a pass is seen moves this pause.
    const Clock::TimePoint next = clock_.now() + kUpdatePass;
    passes_.fetch_add(1);
    if (stop_.wait_until(next, clock_) == StopSignal::Wake::stopped) return;
  }
}

}  // namespace solvenby::shell
