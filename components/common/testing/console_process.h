// The child processes of the process tests: ConsoleProcess runs a program
// with its line console on two pipes, with bounded waits on every reply and
// on its exit; NodeProcess is the regtest test node (solvenby_test_node)
// run that way, for every component whose tests talk to a real node;
// resident_memory reads a child's resident set.
//
// A program that runs the test node gets the executable's path as
// SOLVENBY_TEST_NODE from its CMakeLists.txt (never by linking the node).
// Nothing here needs a test framework, so benchmarks use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/socket_address.h"
#include "common/testing/child_process.h"

namespace solvenby::process_testing {

class ConsoleProcess {
 public:
  // Starts `exe` with `args` after its own name. The child gets this
  // process's environment without the names in `unset`, then `add`
  // ("NAME=value" entries).
  ConsoleProcess(const std::string& exe, const std::vector<std::string>& args,
                 const std::vector<std::string>& unset = {},
                 const std::vector<std::string>& add = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    ChildPlan plan{.argv = {exe},
                   .env = environment_with(unset, add),
                   .files = {ChildPlan::Dup{in[0], 0}, ChildPlan::Dup{out[1], 1}}};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    child_ = TiedChild(plan);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~ConsoleProcess() {
    (void)stop();
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
  }
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  bool ok() const { return child_.pid() > 0; }
  // The child's process id while it runs.
  pid_t pid() const { return child_.pid(); }
  // The child's process group (it and what it started).
  pid_t group() const { return child_.group(); }

  // Sends "stop", closes the console and waits up to `limit` for the exit;
  // a process still running then is killed, with the rest of its group.
  // Its wait status, or none when it had to be killed (or was never
  // started).
  std::optional<int> stop(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (child_.pid() <= 0) return status_;
    (void)ask("stop", limit);
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    status_ = child_.wait(limit);
    child_.end();
    return status_;
  }

  // Sends one console line; the reply line, or none within `limit`.
  std::optional<std::string> ask(const std::string& line,
                                 std::chrono::milliseconds limit = std::chrono::seconds(180)) {
    if (to_ < 0) return std::nullopt;
    const std::string l = line + "\n";
    if (::write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string reply;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(from_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return reply;
      reply += c;
    }
    return std::nullopt;
  }
  // The result part of a {"result":...} reply to `line`, the whole reply
  // when it is anything else (an error), or "no reply to <line>".
  std::string result(const std::string& line) {
    auto r = ask(line);
    if (!r) return "no reply to " + line;
    if (r->rfind("{\"result\":", 0) != 0) return *r;
    return r->substr(10, r->size() - 11);
  }
  // The result part of a {"result":...} reply to `line`; none for no reply
  // or an error, whose text then is in `why`.
  std::optional<std::string> result_only(const std::string& line, std::string& why) {
    auto r = ask(line);
    if (!r) {
      why = "no reply to " + line;
      return std::nullopt;
    }
    if (r->rfind("{\"result\":", 0) != 0) {
      why = *r;
      return std::nullopt;
    }
    return r->substr(10, r->size() - 11);
  }

 private:
  TiedChild child_;
  int to_ = -1;
  int from_ = -1;
  std::optional<int> status_;
};

// A process's resident memory now and at its peak so far (VmRSS and VmHWM
// of /proc/<pid>/status), in bytes; none when it cannot be read.
struct ResidentMemory {
  std::uint64_t now = 0;
  std::uint64_t peak = 0;
};
inline std::optional<ResidentMemory> resident_memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  ResidentMemory m;
  bool rss = false, hwm = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    std::uint64_t kib = 0;
    if (!(words >> key >> kib)) continue;
    if (key == "VmRSS:") m.now = kib * 1024, rss = true;
    if (key == "VmHWM:") m.peak = kib * 1024, hwm = true;
  }
  if (!rss || !hwm) return std::nullopt;
  return m;
}

// solvenby_test_node on the data folder `folder`, listening on loopback at
// `port` (0: a port of its choosing; a node restarted on the port it had
// keeps its address), dialling the SOLVENBY_CONNECT list `connect` (none
// when empty, whatever this process's environment says).
class NodeProcess : public ConsoleProcess {
 public:
  NodeProcess(const std::string& exe, const std::string& folder, const std::string& connect,
              std::uint16_t port = 0)
      : ConsoleProcess(exe, {folder, std::to_string(port)}, {"SOLVENBY_CONNECT"},
                       connect.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{"SOLVENBY_CONNECT=" + connect}) {}
#ifdef SOLVENBY_TEST_NODE
  NodeProcess(const std::string& folder, const std::string& connect, std::uint16_t port = 0)
      : NodeProcess(SOLVENBY_TEST_NODE, folder, connect, port) {}
#endif

  // The node's listening address on loopback.
  std::optional<SocketAddress> endpoint() {
    return SocketAddress::parse("127.0.0.1:" + result("getlisteningport"));
  }
};

// Asks `line` until the result is `want` or `limit` passes.
inline bool reaches(ConsoleProcess& p, const std::string& line, const std::string& want,
                    std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p.result(line) == want) return true;
    ::poll(nullptr, 0, 50);
  }
  return false;
}

// Asks `line` until the result differs from `other` or `limit` passes; the
// differing result, or none. No reply and an error reply are not results:
// they are asked again.
inline std::optional<std::string> reaches_other_than(
    ConsoleProcess& p, const std::string& line, const std::string& other,
    std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string why;
  while (std::chrono::steady_clock::now() < end) {
    std::optional<std::string> got = p.result_only(line, why);
    if (got && *got != other) return got;
    ::poll(nullptr, 0, 50);
  }
  return std::nullopt;
}

}  // namespace solvenby::process_testing
