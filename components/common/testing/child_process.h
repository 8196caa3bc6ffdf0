// The one way the test harnesses start a program: TiedChild runs it in a
// process group of its own that dies with the test's process, however that
// process ends (a failed assertion that exits, a crash, a SIGKILL from
// ctest's timeout or from a person).
//
// Two ties hold it:
//   - the child asks the kernel for SIGKILL when its parent goes
//     (PR_SET_PDEATHSIG, checking getppid() afterwards for a parent that was
//     already gone);
//   - a watchdog, forked beside it into the child's group, holds the read
//     end of a pipe only this process writes to. At end of file (this
//     process closed it or died) the watchdog kills the whole group, so the
//     grandchildren a program starts (Node.js and Python start their own,
//     and those re-parent away from the child) go with it.
// The object's end kills the group and reaps the child and the watchdog.
//
// The kernel's parent-death signal follows the thread that forked: start a
// child from a thread that lives as long as the child (the watchdog does
// not depend on it).
//
// Nothing here needs a test framework, so benchmarks use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

extern char** environ;

namespace solvenby::process_testing {

// What a child starts with.
struct ChildPlan {
  // The program (a path, or a name looked up in PATH) and its arguments.
  std::vector<std::string> argv;
  // The environment ("NAME=value"); none: this process's.
  std::optional<std::vector<std::string>> env = std::nullopt;
  // Opens `path` as descriptor `fd`.
  struct Open {
    int fd;
    std::string path;
    int flags;
    mode_t mode = 0600;
  };
  // Makes descriptor `to` a copy of this process's `from`.
  struct Dup {
    int from;
    int to;
  };
  // Applied in order in the child before the program starts.
  std::vector<std::variant<Open, Dup>> files = {};
};

// This process's environment without the names in `unset` and those `add`
// sets, then `add` ("NAME=value" entries).
inline std::vector<std::string> environment_with(const std::vector<std::string>& unset,
                                                 const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool dropped = false;
    for (const std::string& name : unset) dropped = dropped || entry.rfind(name + "=", 0) == 0;
    for (const std::string& a : add) dropped = dropped || entry.rfind(a.substr(0, a.find('=') + 1), 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

namespace child_detail {

// `name` found in PATH (or itself when it holds a slash or is not found:
// the start then fails in the child with 127).
inline std::string resolve(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return name;
}

// Closes every descriptor from `first` on.
inline void close_from(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
  const long most = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 ? most : 65536); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace child_detail

// For a child just forked (without a program of its own): SIGKILL when
// `parent` (its parent's getpid() before the fork) goes, and an end at once
// when it already went.
inline void die_with_parent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
}

// For a launcher that passes SIGTERM, SIGINT and SIGHUP on to its child:
// blocks them and sets `handler` for them, so that one arriving before the
// child's pid is known waits. Returns the mask to restore (SIG_SETMASK) once
// the handler can pass them on.
inline sigset_t hold_passed_signals(void (*handler)(int)) {
  sigset_t passed, old_mask;
  sigemptyset(&passed);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&passed, sig);
  ::sigprocmask(SIG_BLOCK, &passed, &old_mask);
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  return old_mask;
}

// Ends this process by the signal that ended its child, as a launcher that
// stands in for the child must: the default action, unblocked, without a
// core file of the launcher. Returns the shell's code for it should the
// signal not end the process.
inline int end_by_signal(int sig) {
  std::fflush(stderr);
  struct rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  return 128 + sig;
}

class TiedChild {
 public:
  TiedChild() = default;
  explicit TiedChild(const ChildPlan& plan) { start(plan); }
  ~TiedChild() { end(); }
  TiedChild(const TiedChild&) = delete;
  TiedChild& operator=(const TiedChild&) = delete;
  TiedChild(TiedChild&& other) noexcept { *this = std::move(other); }
  TiedChild& operator=(TiedChild&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      group_ = std::exchange(other.group_, -1);
      watchdog_ = std::exchange(other.watchdog_, -1);
      watch_fd_ = std::exchange(other.watch_fd_, -1);
      start_error_ = std::exchange(other.start_error_, 0);
      status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
  }

  // Whether the program was started (it may have ended since).
  bool started() const { return group_ > 0; }
  // The child's process id while it is not reaped, else -1.
  pid_t pid() const { return pid_; }
  // The child's process group (its first process id), -1 if never started.
  pid_t group() const { return group_; }
  // The errno of a program that could not be started (0 otherwise).
  int start_error() const { return start_error_; }
  // The wait status once reaped.
  std::optional<int> status() const { return status_; }

  // False once the child has ended (reaping it).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Waits up to `limit` for the child's end; its wait status, or none
  // while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 20);
    if (running()) return std::nullopt;
    return status_;
  }

  // Sends `sig` to the child alone.
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Sends `sig` to every process of the child's group.
  void signal_group(int sig) {
    if (watchdog_ > 0 || pid_ > 0) ::killpg(group_, sig);
  }

  // `sig` to the child, up to `grace` for its end, then the group killed;
  // the child's wait status, or none when it had to be killed.
  std::optional<int> stop(int sig = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(30)) {
    if (pid_ > 0) {
      ::kill(pid_, sig);
      (void)wait(grace);
    }
    const bool ended_itself = pid_ <= 0;
    end();
    return ended_itself ? status_ : std::nullopt;
  }

  // Kills the group and reaps the child and the watchdog.
  void end() {
    if (group_ > 0 && (watchdog_ > 0 || pid_ > 0)) ::killpg(group_, SIGKILL);
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      if (!status_) status_ = status;
      pid_ = -1;
    }
    if (watch_fd_ >= 0) ::close(watch_fd_);
    watch_fd_ = -1;
    if (watchdog_ > 0) {
      while (::waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    watchdog_ = -1;
  }

 private:
  void start(const ChildPlan& plan) {
    if (plan.argv.empty()) return;
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only system calls are safe.
    const std::string program = child_detail::resolve(plan.argv[0]);
    std::vector<std::string> words = plan.argv;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = plan.env ? *plan.env : std::vector<std::string>{};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const* envv = plan.env ? envp.data() : environ;
    std::vector<std::string> paths;
    for (const auto& f : plan.files) {
      if (const auto* o = std::get_if<ChildPlan::Open>(&f)) paths.push_back(o->path);
    }

    // The child's errno when it could not start the program; end of file
    // when the program started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(report[0]);
      ::close(report[1]);
      return;
    }
    if (pid == 0) {
      // Above the descriptors the plan sets.
      const int report_fd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 64);
      const auto fail = [&] {
        const int why = errno;
        (void)!::write(report_fd, &why, sizeof why);
        ::_exit(127);
      };
      if (report_fd < 0) fail();
      ::setpgid(0, 0);
      die_with_parent(parent);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      std::size_t opened = 0;
      for (const auto& f : plan.files) {
        if (const auto* o = std::get_if<ChildPlan::Open>(&f)) {
          const int fd = ::open(paths[opened++].c_str(), o->flags, o->mode);
          if (fd < 0) fail();
          if (fd != o->fd) {
            ::dup2(fd, o->fd);
            ::close(fd);
          }
        } else {
          const auto& d = std::get<ChildPlan::Dup>(f);
          if (d.from == d.to) {
            ::fcntl(d.to, F_SETFD, 0);  // kept across exec
          } else {
            ::dup2(d.from, d.to);
          }
        }
      }
      ::execve(program.c_str(), argv.data(), envv);
      fail();
    }
    ::setpgid(pid, pid);  // also here, so that the group exists before the watchdog joins
    ::close(report[1]);
    int why = 0;
    ssize_t got;
    while ((got = ::read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
      start_error_ = why;
      return;
    }
    pid_ = pid;
    group_ = pid;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t watchdog = ::fork();
    if (watchdog < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (watchdog == 0) {
      // Only the read end: a copy of another child's pipe held here would
      // keep that child from seeing its end of file.
      if (fds[0] != 0) {
        ::dup2(fds[0], 0);
      }
      child_detail::close_from(1);
      const int null = ::open("/dev/null", O_RDWR);  // 1, then 2
      if (null >= 0) ::dup2(null, 2);
      struct sigaction ignore{};
      ignore.sa_handler = SIG_IGN;
      for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2}) ::sigaction(sig, &ignore, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setpgid(0, pid);
      ::prctl(PR_SET_NAME, "test_child_tie");
      char byte;
      while (::read(0, &byte, 1) < 0 && errno == EINTR) {
      }
      ::killpg(pid, SIGKILL);
      ::_exit(0);
    }
    ::close(fds[0]);
    watchdog_ = watchdog;
    watch_fd_ = fds[1];
  }

  pid_t pid_ = -1;
  pid_t group_ = -1;
  pid_t watchdog_ = -1;
  int watch_fd_ = -1;
  int start_error_ = 0;
  std::optional<int> status_;
};

}  // namespace solvenby::process_testing
