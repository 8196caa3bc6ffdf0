// The tied children of the test harnesses (testing/child_process.h and the
// ConsoleProcess built on it): a harness started in a child process that is
// then killed outright leaves no process of the groups it made, nor does one
// that ends without unwinding; the object's own end takes the program's
// grandchildren too; and the watchdog beside a child holds no copy of
// another child's pipes.
#include "common/testing/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/console_process.h"
#include "common/testing/owned_port.h"

namespace {

using solvenby::process_testing::ChildPlan;
using solvenby::process_testing::ConsoleProcess;
using solvenby::port_testing::proc_text;
using solvenby::process_testing::TiedChild;
using namespace std::chrono_literals;

// What a child wrote on the pipe `fd` up to its first line's end (or the
// pipe's end); closes `fd`.
std::string first_line_of(int fd) {
  std::string text;
  char buf[64];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<std::size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  ::close(fd);
  return text;
}

// The live processes (zombies are dead) whose group is one of `groups`, one
// line each: pid, state and command line.
std::vector<std::string> left_in(const std::set<pid_t>& groups) {
  std::vector<std::string> left;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {"cannot read /proc"};
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text("/proc/" + name + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = '?';
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (!groups.contains(pgrp) || state == 'Z' || state == 'X') continue;
    std::string line = proc_text("/proc/" + name + "/cmdline");
    for (char& c : line) c = c == '\0' ? ' ' : c;
    left.push_back(name + " (" + state + ", group " + std::to_string(pgrp) + "): " + line);
  }
  ::closedir(proc);
  return left;
}

// Polls until nothing is left in `groups` or `limit` passes; what was left.
std::vector<std::string> left_after(const std::set<pid_t>& groups, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> left = left_in(groups);
  while (!left.empty() && std::chrono::steady_clock::now() < end) {
    ::poll(nullptr, 0, 20);
    left = left_in(groups);
  }
  return left;
}

// Whether `count` processes run in `group` within `limit`.
bool eventually_running(pid_t group, std::size_t count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (left_in({group}).size() < count && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 20);
  return left_in({group}).size() >= count;
}

std::string lines(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += "\n  " + s;
  return out;
}

// A program that starts grandchildren which outlive it when it is killed
// (re-parented away from it, as Node.js and Python workers are), then waits.
ChildPlan tree() {
  return ChildPlan{.argv = {"/bin/sh", "-c", "sleep 600 & sleep 600 & wait"},
                   .env = std::nullopt,
                   .files = {ChildPlan::Open{0, "/dev/null", O_RDONLY}}};
}

// How the process holding the harness ends.
enum class End { kKilled, kExitsWithoutUnwinding };

struct Case {
  const char* name;
  End end;
  bool console;  // the harness is a ConsoleProcess beside the tied tree
};

class HarnessDeath : public ::testing::TestWithParam<Case> {};

// A child process starts the harness, writes the groups it made to a pipe
// and waits; then it is killed (or ends itself with _exit). Nothing of those
// groups may remain.
TEST_P(HarnessDeath, LeavesNoProcessOfItsGroups) {
  const Case c = GetParam();
  int fds[2], go[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(fds[0]);
    ::close(go[1]);
    TiedChild child(tree());
    std::string groups = std::to_string(child.group());
    std::optional<ConsoleProcess> console;
    if (c.console) {
      console.emplace("/bin/sh", std::vector<std::string>{"-c", "sleep 600 & read line; echo got $line; wait"});
      groups += " " + std::to_string(console->group());
    }
    groups += "\n";
    if (::write(fds[1], groups.data(), groups.size()) < 0) ::_exit(3);
    // Until killed, or until told to end.
    char byte;
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  ::close(go[0]);
  const std::string text = first_line_of(fds[0]);
  std::vector<pid_t> group_list;  // the tree's, then the console's
  std::istringstream words(text);
  for (pid_t g; words >> g;) group_list.push_back(g);
  const std::set<pid_t> groups(group_list.begin(), group_list.end());
  ASSERT_EQ(groups.size(), c.console ? 2u : 1u) << "the harness reported: " << text;
  for (pid_t g : groups) ASSERT_GT(g, 0) << "a harness child did not start";
  // Each group: the shell, its sleeps and the watchdog.
  ASSERT_TRUE(eventually_running(group_list.front(), 4, 10s) &&
              eventually_running(group_list.back(), 3, 10s))
      << "the harness's children never ran:" << lines(left_in(groups));

  if (c.end == End::kKilled) ::kill(holder, SIGKILL);
  ::close(go[1]);  // the end of file tells the holder to end itself
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  const std::vector<std::string> left = left_after(groups, 10s);
  EXPECT_TRUE(left.empty()) << "still running 10 s after the harness's process ended:" << lines(left);
  // Nothing is left for the next test either way.
  for (pid_t g : groups) ::killpg(g, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, HarnessDeath,
                         ::testing::Values(Case{"Killed", End::kKilled, false},
                                           Case{"ExitsWithoutUnwinding", End::kExitsWithoutUnwinding, false},
                                           Case{"KilledBesideAConsole", End::kKilled, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A harness that cannot tie its children itself (Node.js, Python) starts
// them through solvenby_test_tie with a plain fork and exec; killed, it
// leaves nothing of the program's group, the program's own children
// included. The program says its group (its shell's pid) on its output.
TEST(TestTie, AKilledStarterLeavesNothingOfTheProgramsGroup) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const std::string parent = "SOLVENBY_TIE_PARENT=" + std::to_string(::getpid());
    const pid_t starter = ::fork();
    if (starter == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::putenv(const_cast<char*>(parent.c_str()));
      ::execl(SOLVENBY_TEST_TIE, SOLVENBY_TEST_TIE, "/bin/sh", "-c", "echo $$; sleep 600 & sleep 600 & wait",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (;;) ::pause();
  }
  ::close(fds[1]);
  const std::string text = first_line_of(fds[0]);
  const pid_t group = std::atoi(text.c_str());
  ASSERT_GT(group, 0) << "the tied program said: " << text;
  // The shell, its two sleeps and the watchdog.
  ASSERT_TRUE(eventually_running(group, 4, 10s)) << "the tied program's children never ran:" << lines(left_in({group}));

  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  const std::vector<std::string> left = left_after({group}, 10s);
  EXPECT_TRUE(left.empty()) << "still running 10 s after the tie's starter was killed:" << lines(left);
  ::killpg(group, SIGKILL);
}

TEST(TiedChild, EndTakesTheGrandchildren) {
  TiedChild child(tree());
  ASSERT_TRUE(child.started());
  const pid_t group = child.group();
  ASSERT_TRUE(eventually_running(group, 4, 10s)) << "the children never ran:" << lines(left_in({group}));
  child.end();
  const std::vector<std::string> left = left_after({group}, 10s);
  EXPECT_TRUE(left.empty()) << "still running after end():" << lines(left);
}

TEST(TiedChild, StopGivesTheExitStatusOfAProgramThatEndsOnTheSignal) {
  TiedChild child(ChildPlan{.argv = {"sleep", "600"}});
  ASSERT_TRUE(child.started());
  const auto status = child.stop(SIGTERM, 10s);
  ASSERT_TRUE(status.has_value()) << "sleep did not end on SIGTERM within 10 s";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_EQ(child.pid(), -1);
}

TEST(TiedChild, AProgramThatCannotStartIsNotStarted) {
  TiedChild missing(ChildPlan{.argv = {"/nonexistent/program"}});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error(), ENOENT);
  TiedChild unopenable(ChildPlan{.argv = {"true"}, .files = {ChildPlan::Open{1, "/nonexistent/log", O_WRONLY}}});
  EXPECT_FALSE(unopenable.started());
  EXPECT_EQ(unopenable.start_error(), ENOENT);
}

// A console child sees the end of its input when the console closes, with a
// second tied child (and its watchdog) started after it: no copy of the
// console's pipe may stay open in another process.
TEST(TiedChild, WatchdogsHoldNoCopyOfAnotherChildsPipe) {
  ConsoleProcess cat("/bin/cat", {});
  ASSERT_TRUE(cat.ok());
  TiedChild other(tree());
  ASSERT_TRUE(other.started());
  ASSERT_EQ(cat.ask("ping", 10s).value_or("no reply"), "ping");
  // stop() sends "stop", closes the console and waits for the exit, which
  // cat makes only at the end of its input.
  const auto status = cat.stop(10s);
  ASSERT_TRUE(status.has_value()) << "cat did not see the end of its input within 10 s";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
