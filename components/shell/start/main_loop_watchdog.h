// The main loop's watchdog: a thread that posts a beat to the main loop
// every kBeat and, when no beat has come back for kMainLoopStall, writes
// "main: not answering for 10 s; the threads' stacks follow" and every
// thread's stack to the crash log (crash_signals.h), once per stall; when
// a beat comes back after that, "main: answering again after {n} s". A
// window that stops answering thus leaves the place it stopped at behind,
// even when the process is killed afterwards.
//
// The dump is written at most kMaxStallDumps times a run, so that a
// machine that keeps the program stalled cannot fill the crash log.
//
// Thread-safety: the thread is the watchdog's own; the destructor stops
// and joins it. `post` must hand its work to the main loop from any
// thread (Toolkit::post).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace solvenby::shell {

inline constexpr std::chrono::seconds kBeat{1};
inline constexpr std::chrono::seconds kMainLoopStall{10};
inline constexpr int kMaxStallDumps = 2;

class MainLoopWatchdog {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // `write_stacks` writes the heading and the stacks (write_thread_stacks
  // in the program). `clock` must outlive the object.
  MainLoopWatchdog(Post post, const Clock& clock,
                   std::function<void(std::string_view heading)> write_stacks,
                   std::function<void(std::string_view record)> record);
  ~MainLoopWatchdog();
  MainLoopWatchdog(const MainLoopWatchdog&) = delete;
  MainLoopWatchdog& operator=(const MainLoopWatchdog&) = delete;

  // Stalls seen so far.
  std::uint64_t stalls() const { return stalls_.load(); }

 private:
  void run();

  Post post_;
  const Clock& clock_;
  std::function<void(std::string_view)> write_stacks_;
  std::function<void(std::string_view)> record_;
  // The clock's time of the last beat the main loop ran, as nanoseconds
  // since the clock's start; shared with the posted beats, which may run
  // after the watchdog is gone.
  std::shared_ptr<std::atomic<std::int64_t>> last_beat_;
  std::atomic<std::uint64_t> stalls_{0};
  StopSignal stop_;
  std::jthread thread_;  // last: started when everything above is ready
};

}  // namespace solvenby::shell
