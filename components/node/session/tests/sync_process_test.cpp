// Two full nodes as separate processes (solvenby_test_node) on loopback: a
// node started empty with SOLVENBY_CONNECT naming the other catches up with
// the chain the other mined through its work service, then follows the
// blocks it mines next.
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

#include "chain/testing/temp_dir.h"

extern char** environ;

namespace {

// One test node process with its console on two pipes.
class NodeProcess {
 public:
  NodeProcess(const std::string& folder, const std::string& connect) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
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
    if (pid_ > 0) {
      (void)ask("stop");
      ::close(to_);
      int status = 0;
      // A node that does not stop within the bound is ended.
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::poll(nullptr, 0, 50);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (from_ >= 0) ::close(from_);
  }
  bool ok() const { return pid_ > 0; }

  // Sends one console line; the reply line, or none within `limit`.
  std::optional<std::string> ask(const std::string& line,
                                 std::chrono::milliseconds limit = std::chrono::seconds(120)) {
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
};

// Asks `line` until the reply is `want` or `limit` passes.
bool reaches(NodeProcess& n, const std::string& line, const std::string& want,
             std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (n.result(line) == want) return true;
    ::poll(nullptr, 0, 50);
  }
  return false;
}

TEST(SyncProcessTest, AnEmptyNodeCatchesUpAndFollowsAnotherProcess) {
  solvenby::chain_testing::TempDir dir;
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  const std::string port = a.result("getlisteningport");
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(a.result("generate 2100").front(), '[');
  ASSERT_EQ(a.result("getblockcount"), "2100");

  NodeProcess b((dir.path() / "b").string(), "127.0.0.1:" + port + ",not-an-address");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.ask("bogus").value_or("").rfind("{\"error\":", 0), 0u);
  const std::string tip = a.result("getbestblockhash");
  EXPECT_TRUE(reaches(b, "getbestblockhash", tip));

  EXPECT_EQ(a.result("generate 3").front(), '[');
  const std::string next = a.result("getbestblockhash");
  EXPECT_NE(next, tip);
  EXPECT_TRUE(reaches(b, "getbestblockhash", next));
  EXPECT_EQ(b.result("getblockcount"), "2103");
}

}  // namespace
