#include "shell/start/crash_signals.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/version.h"
#include "shell/start/crash_log.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr auto kThreadAnswer = std::chrono::milliseconds(200);
// The longest record line.
constexpr std::size_t kLineMax = 512;
// A crash's record and stack (the stack may pass its budget by one line)
// fit in the room the crash log keeps for writers in a signal handler.
static_assert(2 * kLineMax + kStackBudget <= kCrashLogRoom);

// One record's line in a fixed buffer: nothing here allocates.
class Line {
 public:
  Line() { reset(); }
  void reset() {
    size_ = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    number(now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec));
    text(" ");
    text(kProgramVersion);
    text(" ");
  }
  Line& text(std::string_view s) {
    for (char c : s) {
      if (size_ + 2 >= sizeof buf_) break;
      // A record is one line.
      buf_[size_++] = c == '\n' || c == '\r' ? ' ' : c;
    }
    return *this;
  }
  Line& number(std::uint64_t n) {
    char digits[24];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (i > 0) text(std::string_view(&digits[--i], 1));
    return *this;
  }
  Line& hex(std::uintptr_t n) {
    text("0x");
    char digits[20];
    int i = 0;
    do {
      digits[i++] = "0123456789abcdef"[n & 0xf];
      n >>= 4;
    } while (n != 0);
    while (i > 0) text(std::string_view(&digits[--i], 1));
    return *this;
  }
  // Appends the line to the crash log; the bytes written (0 when the log is
  // not set, full or not writable).
  std::size_t write() {
    const char* path = crash_log_path_text();
    if (path == nullptr) return 0;
    buf_[size_++] = '\n';
    struct stat st{};
    if (::stat(path, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kCrashLogLimit) return 0;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const ssize_t n = ::write(fd, buf_, size_);
    ::close(fd);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

 private:
  char buf_[kLineMax];
  std::size_t size_ = 0;
};

// "{name} {tid}": the program's name of the thread, else the system's.
void thread_label(Line& line) {
  std::string_view name = plain_thread_name();
  char system_name[17] = {};
  if (name.empty() && ::prctl(PR_GET_NAME, system_name, 0, 0, 0) == 0) name = system_name;
  line.text(name.empty() ? kUnnamedThread : name).text(" ").number(static_cast<std::uint64_t>(::gettid()));
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// This thread's stack, a record per frame, within `budget` bytes; the bytes
// written. `skip` leaves out the handler's own frames.
std::size_t write_own_stack(int skip, std::size_t budget) {
  void* frames[kMaxFrames + 4];
  const int n = ::backtrace(frames, kMaxFrames + 4);
  std::size_t spent = 0;
  for (int i = skip; i < n && i < kMaxFrames + skip; ++i) {
    Line line;
    thread_label(line);
    line.text(": #").number(static_cast<std::uint64_t>(i - skip)).text(" ");
    const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
    Dl_info info{};
    if (::dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
      line.text(base_name(info.dli_fname)).text("+").hex(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      if (info.dli_sname != nullptr) {
        line.text(" (").text(info.dli_sname).text("+").hex(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr)).text(")");
      }
    } else {
      line.hex(at);
    }
    spent += line.write();
    if (spent >= budget) break;
  }
  return spent;
}

std::string_view signal_name(int s) {
  switch (s) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "a signal";
  }
}

struct sigaction g_previous[NSIG];
std::atomic<bool> g_crashed{false};

void on_crash(int s, siginfo_t* info, void*) {
  const int saved = errno;
  if (!g_crashed.exchange(true)) {
    Line line;
    thread_label(line);
    line.text(": crashed with ").text(signal_name(s));
    line.write();
    write_own_stack(1, kStackBudget);
  }
  // On to the handler that was there before; the default one ends the
  // process. A fault repeats when the handler returns, so it reaches that
  // handler as it was; a sent signal or a trap is raised again.
  ::sigaction(s, &g_previous[s], nullptr);
  errno = saved;
  if (info != nullptr && info->si_code > 0 && s != SIGTRAP && s != SIGABRT) return;
  ::raise(s);
}

// The thread asked to write its stack, and how many did.
std::atomic<pid_t> g_asked{0};
std::atomic<int> g_answers{0};
std::atomic<std::size_t> g_budget{0};

void on_stack_request(int, siginfo_t*, void*) {
  const int saved = errno;
  if (g_asked.load() == ::gettid()) {
    const std::size_t left = g_budget.load();
    const std::size_t spent = left > 0 ? write_own_stack(1, left) : 0;
    g_budget.store(spent >= left ? 0 : left - spent);
    g_asked.store(0);
    g_answers.fetch_add(1);
  }
  errno = saved;
}

std::once_flag g_installed;
Mutex g_writing;

}  // namespace

int stack_signal() { return SIGRTMAX - 2; }

void install_crash_records() {
  std::call_once(g_installed, [] {
    // The first stack walk loads the unwinder; done here, not in a handler.
    void* warm[2];
    ::backtrace(warm, 2);
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&install_crash_records), &info);
    for (int s : kCrashSignals) {
      struct sigaction a{};
      a.sa_sigaction = &on_crash;
      a.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&a.sa_mask);
      ::sigaction(s, &a, &g_previous[s]);
    }
    struct sigaction a{};
    a.sa_sigaction = &on_stack_request;
    a.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&a.sa_mask);
    ::sigaction(stack_signal(), &a, nullptr);
  });
}

int write_thread_stacks(std::string_view heading) {
  MutexLock one_at_a_time(g_writing);
  // The stacks are written in the threads' signal handlers, which cannot
  // cut the log: room for the heading and all of them is made here.
  make_crash_log_room(2 * kLineMax + kStackBudget);
  Line head;
  head.text(heading);
  head.write();
  const pid_t self = ::gettid();
  const pid_t main = ::getpid();
  std::vector<pid_t> threads{main};
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      const long tid = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && tid != main) threads.push_back(static_cast<pid_t>(tid));
    }
    ::closedir(dir);
  }
  g_budget.store(kStackBudget);
  int answered = 0;
  for (pid_t tid : threads) {
    if (g_budget.load() == 0) break;
    if (tid == self) {
      const std::size_t left = g_budget.load();
      const std::size_t spent = write_own_stack(1, left);
      g_budget.store(spent >= left ? 0 : left - spent);
      ++answered;
      continue;
    }
    const int before = g_answers.load();
    g_asked.store(tid);
    if (::syscall(SYS_tgkill, main, tid, stack_signal()) != 0) {
      g_asked.store(0);
      continue;
    }
    const auto until = std::chrono::steady_clock::now() + kThreadAnswer;
    while (g_answers.load() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A thread that blocks the signal never answers; its request is
    // withdrawn, so a late answer writes nothing.
    if (g_answers.load() != before)
      ++answered;
    else
      g_asked.store(0);
  }
  return answered;
}

}  // namespace solvenby::shell
