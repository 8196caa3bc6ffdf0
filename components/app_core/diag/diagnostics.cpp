#include "app_core/diag/diagnostics.h"

#include <pthread.h>

#include <fmt/format.h>

#include <system_error>

namespace solvenby::diag {

namespace {

// The one installed Diagnostics. It holds no reference of its own: the
// object lives as long as the handles start gave out.
struct Slot {
  Mutex mutex;
  CondVar changed;
  std::weak_ptr<Diagnostics> current GUARDED_BY(mutex);
  bool starting GUARDED_BY(mutex) = false;  // a start is making the object
};

Slot& slot() {
  static Slot s;
  return s;
}

// Clears a start's mark when it goes out of scope and wakes the starts
// waiting for it.
class StartingMark {
 public:
  explicit StartingMark(Slot& s) : s_(s) {}
  ~StartingMark() { clear(s_); }
  StartingMark(const StartingMark&) = delete;
  StartingMark& operator=(const StartingMark&) = delete;

 private:
  static void clear(Slot& s) {
    {
      MutexLock lock(s.mutex);
      s.starting = false;
    }
    s.changed.notify_all();
  }
  Slot& s_;
};

}  // namespace

Diagnostics::Diagnostics(const std::filesystem::path& data_folder, const Clock& clock,
                         const WallClock& wall, WatchdogMode mode)
    : clock_(clock), log_(std::make_shared<DiagLog>(data_folder, wall)) {
  log_->write("started");
  if (mode != WatchdogMode::thread) return;
  // The first pass is due a period after the start, however late the
  // thread gets going.
  const Clock::TimePoint first = clock_.now() + kWatchdogPeriod;
  try {
    watchdog_ = std::jthread([this, first] { run_watchdog(first); });
  } catch (const std::system_error&) {
    // Diagnostics go on without the watchdog: the log and the table still work.
  }
}

Diagnostics::~Diagnostics() {
  stop_.stop();
  if (watchdog_.joinable()) watchdog_.join();
  // Uninstalls: an installed object's slot reads expired by now. A live
  // one there is another object (installed in this one's place, or this one
  // was never installed) and stays.
  Slot& s = slot();
  MutexLock lock(s.mutex);
  if (s.current.expired()) s.current.reset();
}

void Diagnostics::log(std::string_view text) { log_->write(text); }

std::uint64_t Diagnostics::begin_command(std::string_view name) {
  return commands_.begin(name, clock_.now());
}

void Diagnostics::end_command(std::uint64_t id) {
  if (const std::optional<std::string> line = commands_.end(id, clock_.now())) log_->write(*line);
}

void Diagnostics::log_slow_command(std::string_view name, std::uint64_t seconds) {
  if (seconds < static_cast<std::uint64_t>(kSlowCommand.count())) return;
  log_->write(fmt::format("command {} took {}s", name, seconds));
}

void Diagnostics::page_error(std::string_view screen, std::string_view message,
                             std::string_view stack) {
  PageErrorLimit::Pass pass;
  {
    MutexLock lock(page_mutex_);
    pass = page_limit_.admit(clock_.now());
  }
  if (pass.untold != 0) log_->write(page_errors_held_text(pass.untold));
  if (pass.write) log_->write(page_error_text(screen, message, stack));
}

std::shared_ptr<StageRecorder> Diagnostics::create_recorder(std::string_view loop_name) {
  std::shared_ptr<StageRecorder> recorder(new StageRecorder(loop_name, clock_, log_));
  MutexLock lock(registry_mutex_);
  recorders_.push_back(recorder);
  return recorder;
}

std::vector<std::shared_ptr<StageRecorder>> Diagnostics::recorders() {
  MutexLock lock(registry_mutex_);
  return recorders_;
}

void Diagnostics::watchdog_pass(Clock::TimePoint now) { pass(recorders(), now); }

void Diagnostics::pass(const std::vector<std::shared_ptr<StageRecorder>>& recorders,
                       Clock::TimePoint now) {
  std::vector<std::string> lines;
  for (const std::shared_ptr<StageRecorder>& recorder : recorders) {
    if (std::optional<std::string> line = watchdog::stall_text(now, *recorder))
      lines.push_back(std::move(*line));
  }
  commands_.watch(now, lines);
  for (const std::string& line : lines) log_->write(line);
}

void Diagnostics::run_watchdog(Clock::TimePoint first) {
  const std::string os_name(kWatchdogThreadName.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), os_name.c_str());
  Clock::TimePoint due = first;
  while (stop_.wait_until(due, clock_) == StopSignal::Wake::deadline) {
    // The registry is copied before the clock is read, so the pass's now is
    // never older than the recorders it looks at.
    const std::vector<std::shared_ptr<StageRecorder>> copy = recorders();
    const Clock::TimePoint now = clock_.now();
    pass(copy, now);
    // Counted from the pass's own moment (a pass takes microseconds), so a
    // clock moved while the pass ran cannot put the next one off.
    due = now + kWatchdogPeriod;
  }
}

CommandTimer::CommandTimer(Diagnostics* diag, std::string_view name) : diag_(diag), name_(name) {
  if (!diag_) return;
  id_ = diag_->begin_command(name_);
  started_ = diag_->clock().now();
}

CommandTimer::~CommandTimer() {
  if (!diag_) return;
  diag_->log_slow_command(name_, whole_seconds(started_, diag_->clock().now()));
  diag_->end_command(id_);
}

std::shared_ptr<Diagnostics> start(const std::filesystem::path& data_folder, const Clock& clock,
                                   const WallClock& wall) {
  Slot& s = slot();
  {
    MutexLock lock(s.mutex);
    for (;;) {
      if (std::shared_ptr<Diagnostics> current = s.current.lock()) return current;
      if (!s.starting) break;
      s.changed.wait(lock);  // another start is making it: take that one
    }
    s.starting = true;
  }
  // Made with no lock of the slot held, since making it writes a line. The
  // mark is cleared however the making ends, so waiting starts go on.
  const StartingMark mark(s);
  auto made = std::make_shared<Diagnostics>(data_folder, clock, wall, WatchdogMode::thread);
  MutexLock lock(s.mutex);
  s.current = made;
  return made;
}

std::shared_ptr<Diagnostics> installed() {
  Slot& s = slot();
  MutexLock lock(s.mutex);
  return s.current.lock();
}

void log(std::string_view text) {
  if (const std::shared_ptr<Diagnostics> diag = installed()) diag->log(text);
}

std::uint64_t begin_command(std::string_view name) {
  const std::shared_ptr<Diagnostics> diag = installed();
  return diag ? diag->begin_command(name) : kNoCommand;
}

void end_command(std::uint64_t id) {
  if (const std::shared_ptr<Diagnostics> diag = installed()) diag->end_command(id);
}

void log_slow_command(std::string_view name, std::uint64_t seconds) {
  if (const std::shared_ptr<Diagnostics> diag = installed()) diag->log_slow_command(name, seconds);
}

}  // namespace solvenby::diag
