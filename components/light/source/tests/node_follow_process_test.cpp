// A light client following real regtest full nodes run as separate
// processes (solvenby_test_node) on loopback: it catches up with the chain
// one node mined and the other synced, derives every voter period from what
// the nodes serve before it follows the chain, follows new blocks, and moves
// to a heavier branch the other node mined while cut off.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/socket_address.h"
#include "light/source/light_client.h"
#include "light/testing/store_fixture.h"

extern char** environ;

namespace solvenby {
namespace {

// One test node process with its console on two pipes.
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
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;
  ~NodeProcess() { stop(); }

  bool ok() const { return pid_ > 0; }

  // Asks the node to stop and waits a bounded time; a node still running
  // then is ended.
  void stop() {
    if (pid_ > 0) {
      (void)ask("stop", std::chrono::seconds(30));
      ::close(to_);
      to_ = -1;
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        ::poll(nullptr, 0, 50);
      }
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ADD_FAILURE() << "a test node did not stop";
      }
      pid_ = -1;
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
  }

  // Sends one console line; the reply line, or none within `limit`.
  std::optional<std::string> ask(const std::string& line,
                                 std::chrono::milliseconds limit = std::chrono::seconds(180)) {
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
  // The result part of the reply, or the whole reply when it is an error.
  std::string result(const std::string& line) {
    auto r = ask(line);
    EXPECT_TRUE(r.has_value()) << line;
    if (!r || r->rfind("{\"result\":", 0) != 0) return r.value_or("");
    return r->substr(10, r->size() - 11);
  }
  // The node's listening address on loopback.
  std::optional<NodeEndpoint> endpoint() {
    const std::string port = result("getlisteningport");
    return SocketAddress::parse("127.0.0.1:" + port);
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

// The light client's best stored header as the console writes a block id.
// Header sync moves the best header; the active chain follows it through
// the branch checks, which this test does not run.
std::string light_tip(LightClient& client) {
  auto tip = client.with_store([](HeaderStore& s) { return s.best(); });
  if (!tip) return "error: " + tip.error().message();
  return "\"" + tip->hex() + "\"";
}

std::optional<std::uint64_t> light_height(LightClient& client) {
  auto h = client.with_store([](HeaderStore& s) -> LightResult<std::optional<std::uint64_t>> {
    auto best = s.best();
    if (!best) return std::unexpected(best.error());
    return s.height_of(*best);
  });
  if (!h) return std::nullopt;
  return *h;
}

// Syncs until the light client's tip is `want` or `limit` passes; the last
// sync error, if any, goes to `last_error`.
bool light_reaches(LightClient& client, const std::string& want, std::string& last_error,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto synced = client.sync_headers();
    last_error = synced ? "" : synced.error().message();
    if (light_tip(client) == want) return true;
    ::poll(nullptr, 0, 100);
  }
  return false;
}

// Runs the period sync (after a header sync) until the active chain is at
// `want` or `rounds` calls have run; the last error goes to `last_error`.
bool light_follows(LightClient& client, const std::string& want, std::string& last_error,
                   int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    auto synced = client.sync_headers();
    if (synced) synced = client.sync_periods();
    last_error = synced ? "" : synced.error().message();
    auto tip = client.active_tip();
    if (tip && "\"" + tip->second.hex() + "\"" == want) return true;
  }
  return false;
}

TEST(NodeFollowProcessTest, FollowsTwoNodesAndMovesToTheHeavierBranch) {
  light_testing::TempFolder dir;
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  const auto a_at = a.endpoint();
  ASSERT_TRUE(a_at);
  ASSERT_EQ(a.result("generate 3000").front(), '[');
  ASSERT_EQ(a.result("getblockcount"), "3000");

  auto b = std::make_unique<NodeProcess>((dir.path() / "b").string(), a_at->to_string());
  ASSERT_TRUE(b->ok());
  const std::string tip = a.result("getbestblockhash");
  ASSERT_TRUE(reaches(*b, "getbestblockhash", tip));
  auto b_at = b->endpoint();
  ASSERT_TRUE(b_at);

  const auto& params = NetworkParams::of(Network::regtest);
  auto store = HeaderStore::open(dir.path() / "headers.db", params);
  ASSERT_TRUE(store) << store.error().message();
  LightClient client(std::move(*store), {*a_at, *b_at});

  std::string err;
  EXPECT_TRUE(light_reaches(client, tip, err)) << light_tip(client) << " " << err;
  EXPECT_EQ(light_height(client), std::optional<std::uint64_t>(3000));
  EXPECT_EQ(client.connected_addresses().size(), 2u);
  // The active chain follows once every period is derived from what the
  // nodes serve, with the roots their headers commit to.
  EXPECT_TRUE(light_follows(client, tip, err)) << err;
  EXPECT_EQ(client.sync_status(), SyncStatus{});

  // New blocks on the first node reach the light client.
  ASSERT_EQ(a.result("generate 3").front(), '[');
  const std::string next = a.result("getbestblockhash");
  ASSERT_TRUE(reaches(*b, "getbestblockhash", next));
  EXPECT_TRUE(light_reaches(client, next, err)) << light_tip(client) << " " << err;

  // The second node restarts cut off and mines a longer branch from the
  // same parent the first one extends by fewer blocks.
  b->stop();
  ASSERT_EQ(a.result("generate 2").front(), '[');
  const std::string a_tip = a.result("getbestblockhash");
  EXPECT_TRUE(light_reaches(client, a_tip, err)) << light_tip(client) << " " << err;

  b = std::make_unique<NodeProcess>((dir.path() / "b").string(), "");
  ASSERT_TRUE(b->ok());
  ASSERT_EQ(b->result("getbestblockhash"), next);
  ASSERT_EQ(b->result("generate 5").front(), '[');
  const std::string heavier = b->result("getbestblockhash");
  b_at = b->endpoint();
  ASSERT_TRUE(b_at);
  client.replace_nodes({{a_at->to_string(), *a_at}, {b_at->to_string(), *b_at}});
  EXPECT_TRUE(light_reaches(client, heavier, err)) << light_tip(client) << " " << err;
  EXPECT_EQ(light_height(client), std::optional<std::uint64_t>(3008));
  EXPECT_TRUE(light_follows(client, heavier, err)) << err;

  b->stop();
  a.stop();
}

}  // namespace
}  // namespace solvenby
