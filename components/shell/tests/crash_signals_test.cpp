// The crash log's stacks: a crash's record and its frames, written by the
// crashing thread before the process ends as it would have; the stacks of
// every thread on request, a thread that blocks the request skipped; and
// the main loop's watchdog over a moved clock.
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "common/testing/eventually.h"
#include "shell/start/crash_log.h"
#include "shell/start/crash_signals.h"
#include "shell/start/main_loop_watchdog.h"
#include "shell/start/panic.h"
#include "shell/testing/desktop_session.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;
using common_testing::eventually;
using shell_testing::read;

// `text` after a run of one or more decimal digits at its start, or none.
std::optional<std::string_view> after_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  return text.substr(n);
}

// `text` after `head` at its start, or none.
std::optional<std::string_view> after(std::string_view text, std::string_view head) {
  if (!text.starts_with(head)) return std::nullopt;
  return text.substr(head.size());
}

// The log's records, each a line ending in a newline: "{seconds}
// {version} {text}", their texts; a line of another form, none.
std::vector<std::optional<std::string_view>> records_of(std::string_view log) {
  std::vector<std::optional<std::string_view>> out;
  for (std::size_t end = log.find('\n'); end != std::string_view::npos; end = log.find('\n')) {
    const std::string_view line = log.substr(0, end);
    log.remove_prefix(end + 1);
    std::optional<std::string_view> text = after_digits(line);
    if (text) text = after(*text, " ");
    const std::size_t space = text ? text->find(' ') : std::string_view::npos;
    out.push_back(text && space != 0 && space != std::string_view::npos ? std::optional(text->substr(space + 1))
                                                                          : std::nullopt);
  }
  return out;
}

// The records whose text is `text`.
int records_saying(std::string_view log, std::string_view text) {
  int n = 0;
  for (const std::optional<std::string_view>& record : records_of(log)) n += record == text ? 1 : 0;
  return n;
}

// A frame of `thread`'s stack ("{thread} {tid}: #{n} {where}"), its where,
// or none.
std::optional<std::string_view> frame_of(std::string_view record, std::string_view thread) {
  std::optional<std::string_view> rest = after(record, thread);
  if (rest) rest = after(*rest, " ");
  if (rest) rest = after_digits(*rest);
  if (rest) rest = after(*rest, ": #");
  if (rest) rest = after_digits(*rest);
  if (rest) rest = after(*rest, " ");
  return rest;
}

// The records of `log` that are frames of `thread`'s stack.
int frames_of(std::string_view log, std::string_view thread) {
  int n = 0;
  for (const std::optional<std::string_view>& record : records_of(log)) n += record && frame_of(*record, thread) ? 1 : 0;
  return n;
}

// Whether a frame's where starts with its module and offset: "{module}+0x{hex}".
bool names_module_and_offset(std::string_view where) {
  const std::string_view word = where.substr(0, where.find(' '));
  const std::size_t plus = word.rfind("+0x");
  if (plus == 0 || plus == std::string_view::npos || plus + 3 >= word.size()) return false;
  const char digit = word[plus + 3];
  return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
}

// The process's one crash log, in a folder that outlives every test here.
const fs::path& log_file() {
  static chain_testing::TempDir* dir = new chain_testing::TempDir;
  static const fs::path file = [] {
    const fs::path f = dir->path() / "crash.log";
    set_crash_log_path(f);
    install_crash_records();
    return f;
  }();
  return file;
}

// A thread that waits until it is let go, under a name of the program's.
class Sleeper {
 public:
  Sleeper(std::string name, bool block_requests) {
    thread_ = std::thread([this, name = std::move(name), block_requests] {
      set_thread_name(name);
      if (block_requests) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, stack_signal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
      }
      std::unique_lock l(mu_);
      ready_ = true;
      changed_.notify_all();
      changed_.wait(l, [this] { return done_; });
    });
    std::unique_lock l(mu_);
    changed_.wait(l, [this] { return ready_; });
  }
  ~Sleeper() {
    {
      std::lock_guard l(mu_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool done_ = false;
  std::thread thread_;
};

TEST(CrashSignals, EveryThreadWritesItsStackAndOneThatBlocksTheRequestIsSkipped) {
  const fs::path& file = log_file();
  set_thread_name("main");
  Sleeper named("sleeper one", false);
  Sleeper deaf("deaf sleeper", true);
  const auto before = read(file).size();
  const int answered = write_thread_stacks("main: not answering for 10 s; the threads' stacks follow");
  const std::string written = read(file).substr(before);
  EXPECT_GE(answered, 2);
  EXPECT_EQ(records_saying(written, "main: not answering for 10 s; the threads' stacks follow"), 1) << written;
  // The main thread first, each frame a record with the module and offset.
  const auto records = records_of(written);
  ASSERT_GE(records.size(), 2u) << written;
  std::optional<std::string_view> first = records[1] ? after(*records[1], "main ") : std::nullopt;
  if (first) first = after_digits(*first);
  if (first) first = after(*first, ": #0 ");
  ASSERT_TRUE(first) << written;
  EXPECT_TRUE(names_module_and_offset(*first)) << written;
  EXPECT_GE(frames_of(written, "sleeper one"), 3) << written;
  EXPECT_EQ(written.find("deaf sleeper"), std::string::npos) << written;
  EXPECT_LE(written.size(), kStackBudget + 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerTakesFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerTakesFaults = true;
#else
constexpr bool kSanitizerTakesFaults = false;
#endif
#else
constexpr bool kSanitizerTakesFaults = false;
#endif

TEST(CrashSignals, ACrashWritesItsRecordAndStackThenEndsTheProcessAsBefore) {
  const fs::path& file = log_file();
  struct Case {
    const char* name;
    std::function<void()> crash;
    int signal;
    // Whether the address sanitizer's own handler comes next (it reports
    // and ends the process its own way).
    bool sanitizer_next;
  } cases[] = {
      {"SIGSEGV", [] { *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1; }, SIGSEGV, kSanitizerTakesFaults},
      {"SIGABRT", [] { std::abort(); }, SIGABRT, false},
      {"SIGILL", [] { __builtin_trap(); }, SIGILL, false},
      {"SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS, kSanitizerTakesFaults},
  };
  for (const auto& c : cases) {
    const auto before = read(file).size();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_thread_name("crasher");
      c.crash();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.sanitizer_next) {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << c.name;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
      }
    }
    const std::string written = read(file).substr(before);
    int crashed = 0;
    for (const std::optional<std::string_view>& record : records_of(written)) {
      std::optional<std::string_view> rest = record ? after(*record, "crasher ") : std::nullopt;
      if (rest) rest = after_digits(*rest);
      if (rest && *rest == ": crashed with " + std::string(c.name)) ++crashed;
    }
    EXPECT_EQ(crashed, 1) << written;
    EXPECT_GE(frames_of(written, "crasher"), 2) << c.name << "\n" << written;
  }
}

// The main loop of the watchdog's tests: posted beats wait until it runs.
class Loop {
 public:
  void post(std::function<void()> work) {
    std::lock_guard l(mu_);
    queue_.push_back(std::move(work));
  }
  void run_posted() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard l(mu_);
      now.swap(queue_);
    }
    for (auto& w : now) w();
  }
  std::size_t waiting() {
    std::lock_guard l(mu_);
    return queue_.size();
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> queue_;
};

TEST(MainLoopWatchdog, AStallOfTenSecondsWritesTheStacksOnceAndTheRecoveryIsRecorded) {
  ManualClock clock;
  Loop loop;
  std::mutex mu;
  std::vector<std::string> dumps, records;
  MainLoopWatchdog watchdog([&](std::function<void()> w) { loop.post(std::move(w)); }, clock,
                            [&](std::string_view h) {
                              std::lock_guard l(mu);
                              dumps.emplace_back(h);
                            },
                            [&](std::string_view r) {
                              std::lock_guard l(mu);
                              records.emplace_back(r);
                            });
  auto dump_count = [&] {
    std::lock_guard l(mu);
    return dumps.size();
  };
  auto record_count = [&] {
    std::lock_guard l(mu);
    return records.size();
  };
  // A second at a time; the loop answers each beat as it comes.
  auto seconds = [&](int n, bool loop_answers) {
    for (int i = 0; i < n; ++i) {
      const std::size_t posted = loop.waiting();
      clock.advance(std::chrono::seconds(1));
      ASSERT_TRUE(eventually([&] { return loop.waiting() > posted; })) << "no beat after a second";
      if (loop_answers) loop.run_posted();
    }
  };
  ASSERT_TRUE(eventually([&] { return loop.waiting() == 1; }));
  loop.run_posted();
  seconds(30, true);
  EXPECT_EQ(dump_count(), 0u);
  // Stalled: the dump comes once at 10 s, not again while it lasts.
  seconds(9, false);
  EXPECT_EQ(dump_count(), 0u);
  seconds(2, false);
  ASSERT_TRUE(eventually([&] { return dump_count() == 1; }));
  EXPECT_EQ(dumps[0], "main: not answering for 10 s; the threads' stacks follow");
  seconds(20, false);
  EXPECT_EQ(dump_count(), 1u);
  EXPECT_EQ(watchdog.stalls(), 1u);
  // The loop runs again: every waiting beat at once.
  loop.run_posted();
  seconds(1, true);
  ASSERT_TRUE(eventually([&] { return record_count() == 1; }));
  {
    std::optional<std::string_view> rest = after(records[0], "main: answering again after ");
    if (rest) rest = after_digits(*rest);
    EXPECT_TRUE(rest && *rest == " s") << records[0];
  }
  // A second and a third stall: the third writes no stacks.
  for (int stall = 2; stall <= 3; ++stall) {
    seconds(12, false);
    ASSERT_TRUE(eventually([&] { return watchdog.stalls() == static_cast<std::uint64_t>(stall); }));
    loop.run_posted();
    seconds(2, true);
  }
  EXPECT_EQ(dump_count(), static_cast<std::size_t>(kMaxStallDumps));
}

}  // namespace
}  // namespace solvenby::shell
