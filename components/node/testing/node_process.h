// NodeProcess: one solvenby_test_node process for the process tests, its
// console on two pipes, with bounded waits on every reply and on its exit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace solvenby::node_testing {

class NodeProcess {
 public:
  NodeProcess(const std::string& folder, const std::string& connect) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("SOLVENBY_CONNECT=", 0) != 0) env.emplace_back(*e);
    }
    if (!connect.empty()) env.push_back("SOLVENBY_CONNECT=" + connect);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = SOLVENBY_TEST_NODE, dir = folder, port = "0";
    char* argv[] = {exe.data(), dir.data(), port.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~NodeProcess() {
    (void)stop();
    if (from_ >= 0) ::close(from_);
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  bool ok() const { return pid_ > 0; }

  // Asks the node to stop and waits up to `limit` for it to exit; a node
  // still running then is killed. Its wait status, or none when it had to
  // be killed (or was never started).
  std::optional<int> stop(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (pid_ <= 0) return status_;
    (void)ask("stop", limit);
    ::close(to_);
    to_ = -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
      ::poll(nullptr, 0, 50);
    }
    if (done == pid_) {
      status_ = status;
    } else {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return status_;
  }

  // Sends one console line; the reply line, or none within `limit`.
  std::optional<std::string> ask(const std::string& line,
                                 std::chrono::milliseconds limit = std::chrono::seconds(120)) {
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
  // The result part of the reply to `line`, or the whole reply when it is
  // an error.
  std::string result(const std::string& line) {
    auto r = ask(line);
    EXPECT_TRUE(r.has_value()) << line;
    if (!r || r->rfind("{\"result\":", 0) != 0) return r.value_or("");
    return r->substr(10, r->size() - 11);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::optional<int> status_;
};

// Asks `line` until the reply is `want` or `limit` passes.
inline bool reaches(NodeProcess& n, const std::string& line, const std::string& want,
                    std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (n.result(line) == want) return true;
    ::poll(nullptr, 0, 50);
  }
  return false;
}

}  // namespace solvenby::node_testing
