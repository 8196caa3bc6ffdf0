// solvenby_test_tie: runs a program tied to the process that started this
// one, for test harnesses that cannot tie their children themselves (those
// in Node.js and Python).
//
//   SOLVENBY_TIE_PARENT=<the starter's pid> solvenby_test_tie <program> [arguments...]
//
// Dies with its starter (PR_SET_PDEATHSIG, and an end at once when the pid
// given is no longer its parent, for a starter that went first), and runs
// the program as a TiedChild (common/testing/child_process.h): in a process
// group of its own that a watchdog kills when this process goes, so the
// program's own children go too. The program keeps this process's standard
// streams; SIGTERM, SIGINT and SIGHUP are passed on to it; this process
// ends as the program did (a program killed by a signal: the same signal).
// Without SOLVENBY_TIE_PARENT the parent at start is taken.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/testing/child_process.h"

namespace {

volatile sig_atomic_t g_child = 0;

void forward(int sig) {
  const int saved = errno;
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kName = "solvenby_test_tie";
  if (argc < 2) {
    std::fprintf(stderr, "usage: SOLVENBY_TIE_PARENT=<pid> %s <program> [arguments...]\n", kName);
    return 2;
  }
  pid_t parent = ::getppid();
  if (const char* given = std::getenv("SOLVENBY_TIE_PARENT"); given && given[0] != '\0') {
    char* end = nullptr;
    const long pid = std::strtol(given, &end, 10);
    if (*end != '\0' || pid <= 1) {
      std::fprintf(stderr, "%s: SOLVENBY_TIE_PARENT is not a process id: %s\n", kName, given);
      return 2;
    }
    parent = static_cast<pid_t>(pid);
  }
  ::unsetenv("SOLVENBY_TIE_PARENT");
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 125;  // the starter is gone already

  const sigset_t old_mask = solvenby::process_testing::hold_passed_signals(forward);

  solvenby::process_testing::TiedChild child(
      solvenby::process_testing::ChildPlan{.argv = std::vector<std::string>(argv + 1, argv + argc)});
  if (!child.started()) {
    std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, argv[1], std::strerror(child.start_error()));
    return 127;
  }
  g_child = child.pid();
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  std::optional<int> status;
  while (!(status = child.wait(std::chrono::hours(24)))) {
  }
  g_child = 0;
  child.end();  // what the program left in its group goes now

  if (WIFSIGNALED(*status)) {
    return solvenby::process_testing::end_by_signal(WTERMSIG(*status));
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1;
}
