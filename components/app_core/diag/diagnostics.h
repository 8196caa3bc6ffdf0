// Diagnostics: the always-on record of what the app was doing when it
// seemed to hang. One object holds the four pieces: the diagnostics log
// (diag_log.h), the in-flight command table (in_flight_commands.h), the
// registry of the loops' stage recorders (stage_recorder.h) and the
// watchdog thread, which every 5 seconds on the given clock looks at the
// recorders and the table and writes a line for any step or command running
// 30 seconds or more. It never changes what the app does; it only writes
// lines, and none of its operations fails to the caller.
//
// Lines written, each after the Unix seconds and the program version:
//   "started"                                    when the object is made
//   "{loop} stuck {seconds}s in {step}"          watchdog, once per step
//   "{loop} {step} ended after {seconds}s"       a step that had a stuck line ends
//   "command {name} waiting {seconds}s"          watchdog, once per command
//   "command {name} took {seconds}s"             a command ran 5 s or more
//   "command {name} answered after {seconds}s"   a command that had a waiting line ends
//   "{count} commands in flight for {seconds}s"  watchdog, once per crowd episode
//   "page error on {screen}: {message} | {stack}"  the page's report, limited
//   "{count} more page errors were not written"  the reports the limit held back
//                                                (page_errors.h)
//
// The program's setup calls diag::start once, right after choosing the data
// folder, and keeps the handle it returns for as long as the program runs;
// the free functions below (diag::log, begin_command, ...) go to that
// installed object and drop their requests silently while none is
// installed. Tests make their own, uninstalled objects.
//
// Thread-safety: every operation may be called from any thread at once.
// The object has five kinds of lock (the log's, the registry's, each
// recorder's, the table's, the page limit's) and no path holds two of them
// at once: a pass
// copies the registry before it touches a recorder, takes the recorders'
// locks one at a time, and writes its lines after releasing the table's.
// The clocks must outlive the object and every recorder made from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app_core/diag/diag_log.h"
#include "app_core/diag/in_flight_commands.h"
#include "app_core/diag/page_errors.h"
#include "app_core/diag/stage_recorder.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/stop_signal.h"

namespace solvenby::diag {

// The watchdog thread's name; the operating system is given its first 15
// bytes, as much as it keeps.
inline constexpr std::string_view kWatchdogThreadName = "solvenby-watchdog";
// The watchdog's pause before each pass, the first one included.
inline constexpr std::chrono::seconds kWatchdogPeriod{5};
// A command that took this long gets a "took" line.
inline constexpr std::chrono::seconds kSlowCommand{5};

enum class WatchdogMode {
  thread,   // the watchdog thread runs a pass every kWatchdogPeriod
  by_hand,  // no thread: passes run only through watchdog_pass (tests)
};

class Diagnostics {
 public:
  // Writes "started" to `data_folder`/diag.log and, in thread mode, starts
  // the watchdog thread (a thread that cannot be started is done without).
  Diagnostics(const std::filesystem::path& data_folder, const Clock& clock, const WallClock& wall,
              WatchdogMode mode = WatchdogMode::thread);
  // Stops the watchdog at once, even in the middle of its pause, and joins
  // it; the installed object is uninstalled.
  ~Diagnostics();
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  const std::filesystem::path& log_path() const { return log_->path(); }
  const Clock& clock() const { return clock_; }

  // Writes one line with `text`.
  void log(std::string_view text);
  // Registers the command `name` as started now; its id for end_command.
  std::uint64_t begin_command(std::string_view name);
  // Removes the command; one that had its waiting line gets its "answered
  // after" line, with the whole seconds since it began. An unknown id
  // (ended already, or kNoCommand) does nothing.
  void end_command(std::uint64_t id);
  // "command {name} took {seconds}s" when `seconds` (the whole seconds a
  // command took) is 5 or more; nothing below.
  void log_slow_command(std::string_view name, std::uint64_t seconds);
  // The page's error report, as one bounded line under the page limit
  // (page_errors.h), with the count of those held back before it.
  void page_error(std::string_view screen, std::string_view message, std::string_view stack)
      EXCLUDES(page_mutex_);
  // Runs `body()` as the command `name` under the timing wrapper (see
  // CommandTimer) and returns what it returns.
  template <class Body>
  decltype(auto) time_command(std::string_view name, Body&& body);

  // A new idle recorder for `loop_name`, added to the registry for good
  // (registry order is creation order).
  std::shared_ptr<StageRecorder> create_recorder(std::string_view loop_name)
      EXCLUDES(registry_mutex_);

  // One watchdog pass at `now`, as the thread makes after each pause:
  // stuck lines of the recorders in registry order, then the table's
  // waiting lines and crowd line (InFlightCommands::watch), written in that
  // order. With WatchdogMode::by_hand the caller's passes are the only ones.
  void watchdog_pass(Clock::TimePoint now) EXCLUDES(registry_mutex_);

 private:
  std::vector<std::shared_ptr<StageRecorder>> recorders() EXCLUDES(registry_mutex_);
  void pass(const std::vector<std::shared_ptr<StageRecorder>>& recorders, Clock::TimePoint now);
  // The thread's body: a pass at `first`, then one kWatchdogPeriod after
  // each pass, until stopped.
  void run_watchdog(Clock::TimePoint first);

  const Clock& clock_;
  const std::shared_ptr<DiagLog> log_;  // shared only by weak references of the recorders
  InFlightCommands commands_;
  Mutex registry_mutex_;
  std::vector<std::shared_ptr<StageRecorder>> recorders_ GUARDED_BY(registry_mutex_);
  Mutex page_mutex_;
  PageErrorLimit page_limit_ GUARDED_BY(page_mutex_);
  StopSignal stop_;
  std::jthread watchdog_;  // last: started when everything above is ready
};

// The timing wrapper of one command: registers it at construction, and at
// destruction (after the body returned or threw) writes the slow line with
// the whole seconds it took and then ends it, so a "took" line always comes
// before an "answered after" line. With no Diagnostics it times nothing;
// the Diagnostics must outlive the timer.
class CommandTimer {
 public:
  CommandTimer(Diagnostics* diag, std::string_view name);
  ~CommandTimer();
  CommandTimer(const CommandTimer&) = delete;
  CommandTimer& operator=(const CommandTimer&) = delete;

 private:
  Diagnostics* const diag_;
  const std::string name_;
  std::uint64_t id_ = kNoCommand;
  Clock::TimePoint started_{};
};

template <class Body>
decltype(auto) Diagnostics::time_command(std::string_view name, Body&& body) {
  CommandTimer timer(this, name);
  return std::invoke(std::forward<Body>(body));
}

// Makes and installs the program's Diagnostics over `data_folder` with the
// watchdog thread, and returns it. While one is installed a further start
// changes nothing and returns the installed one (its folder kept, no second
// watchdog). The installed object is held only by the handles returned:
// the caller keeps one for as long as diagnostics should run, and the last
// handle dropped stops, joins and uninstalls it (a later start installs
// anew).
[[nodiscard]] std::shared_ptr<Diagnostics> start(const std::filesystem::path& data_folder,
                                                 const Clock& clock, const WallClock& wall);
// The installed Diagnostics, or none.
std::shared_ptr<Diagnostics> installed();

// The operations of the installed Diagnostics; with none installed they do
// nothing, and begin_command answers kNoCommand.
void log(std::string_view text);
std::uint64_t begin_command(std::string_view name);
void end_command(std::uint64_t id);
void log_slow_command(std::string_view name, std::uint64_t seconds);
// Runs `body()` under the timing wrapper of the installed Diagnostics (with
// none, just runs it) and returns what it returns.
template <class Body>
decltype(auto) time_command(std::string_view name, Body&& body) {
  const std::shared_ptr<Diagnostics> diag = installed();
  CommandTimer timer(diag.get(), name);
  return std::invoke(std::forward<Body>(body));
}

}  // namespace solvenby::diag
