// The test bridge: which HTTP requests it refuses before reading them as
// commands, and whole calls over loopback.
#include "commands/test_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fd.h"

namespace solvenby::commands {
namespace {

// Builds a request directly, without the parser, with a target and method the bridge accepts. A
// case therefore spells out only what it changes, and header names have to be given in lower case
// here.
HttpRequest request(std::vector<std::pair<std::string, std::string>> headers,
                    std::string target = "/ipc/status", std::string method = "POST") {
  return HttpRequest{std::move(method), std::move(target), std::move(headers), "{}"};
}

TEST(TestBridge, RefusesRequestsWithoutTheTokenTheHostOrTheOrigin) {
  const std::pair<std::string, std::string> token{"x-solvenby-token", "s3cret"};
  const std::pair<std::string, std::string> host{"host", "127.0.0.1:4100"};
  struct Case {
    HttpRequest r;
    int status;  // 0: accepted
  };
  // The first row is the accepted request, and each refused row departs from it in one respect. A
  // missing origin passes, but a given one must match the bridge's own address and port. The
  // near-miss tokens differ in the last letter, by a trailing space or by being empty, so a prefix
  // match or a trimmed comparison would show up here. The host must be the numeric loopback
  // address with the port: `localhost:4100` gets 403.
  const Case cases[] = {
      {request({token, host}), 0},
      {request({token, host, {"origin", "http://127.0.0.1:4100"}}), 0},
      {request({host}), 403},
      {request({{"x-solvenby-token", "s3crex"}, host}), 403},
      {request({{"x-solvenby-token", "s3cret "}, host}), 403},
      {request({{"x-solvenby-token", ""}, host}), 403},
      {request({token}), 403},
      {request({token, {"host", "localhost:4100"}}), 403},
      {request({token, {"host", "127.0.0.1:4101"}}), 403},
      {request({token, {"host", "127.0.0.1"}}), 403},
      {request({token, host, {"origin", "http://evil.example"}}), 403},
      {request({token, host, {"origin", "null"}}), 403},
      {request({token, host}, "/index.html"), 404},
      {request({token, host}, "/ipc/status", "GET"), 405},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // An empty result means the request may go on, which the table writes as 0.
    const auto refused = check_bridge_request(cases[i].r, 4100, "s3cret");
    EXPECT_EQ(refused ? refused->status : 0, cases[i].status);
  }
}

TEST(TestBridge, ReadsOneBoundedRequest) {
  struct Case {
    std::string data;
    int status;  // 0: read; -1: more bytes needed
  };
  // Incomplete input is not an error: a content-length of 5 with two body bytes asks for more. The
  // size limits apply before everything has arrived: 1048577, one byte over 1 MiB, is refused with
  // no body sent, and 17 KiB of header without its closing blank line gets 413 instead of -1.
  const Case cases[] = {
      {"POST /ipc/x HTTP/1.1\r\nHost: a\r\ncontent-length: 2\r\n\r\n{}", 0},
      {"POST /ipc/x HTTP/1.1\r\ncontent-length: 5\r\n\r\n{}", -1},
      {"POST /ipc/x HTTP/1.1\r\nHost: a", -1},
      {"POST /ipc/x HTTP/1.0\r\n\r\n", 400},
      {"garbage\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\nno colon\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\ncontent-length: -1\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\ncontent-length: 99999999999999999999\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", 400},
      {"POST /ipc/x HTTP/1.1\r\ncontent-length: 1048577\r\n\r\n", 413},
      {"POST /ipc/x HTTP/1.1\r\nx: " + std::string(17 * 1024, 'a'), 413},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto r = parse_http_request(cases[i].data);
    // Two layers are unpacked: the outer one holds a refusal with its status, the inner one is
    // empty while the request is still incomplete.
    const int got = !r ? r.error().status : (*r ? 0 : -1);
    EXPECT_EQ(got, cases[i].status);
  }
  // Header names are looked up in lower case and values lose their surrounding spaces. The body
  // stops at content-length, so 2 of the 4 bytes in `abcd` are kept.
  const auto r = parse_http_request("POST /ipc/x HTTP/1.1\r\nX-Width:  3 \r\ncontent-length: 2\r\n\r\nabcd");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->header("x-width"), "3");
  EXPECT_EQ((*r)->body, "ab");
}

class BridgeOverLoopback : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which the tests read back from the bridge. A
  // constructor can't use the fatal assertions, so each test first checks that `bridge` is set.
  BridgeOverLoopback() {
    services.seed_nodes = {"a:29333"};
    auto b = TestBridge::start(dispatcher, 0, "tok3n");
    EXPECT_TRUE(b.has_value());
    if (b) bridge = std::move(*b);
  }
  // The bridge goes first because it calls into the dispatcher, then the pool while the dispatcher
  // and services still exist. Plain member destruction would end the dispatcher before the pool it
  // refers to.
  ~BridgeOverLoopback() override {
    bridge.reset();
    pool.reset();
  }

  // One whole exchange; the answer's text.
  std::string exchange(const std::string& text) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(bridge->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(write_all(fd.get(), ByteView(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size())));
    std::string out;
    char buf[4096];
    // Reads until the other end closes, so this relies on the bridge closing the connection after
    // its answer; one kept open would block here.
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // `extra` is pasted in before content-length, so it must be whole header lines, each ending in
  // CRLF. The host carries the port actually bound, since any other is refused.
  std::string post(std::string_view cmd, std::string_view body, std::string_view token = "tok3n",
                   std::string_view extra = "") {
    return exchange(std::string("POST /ipc/") + std::string(cmd) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(bridge->port()) + "\r\nx-solvenby-token: " + std::string(token) +
                    "\r\n" + std::string(extra) + "content-length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + std::string(body));
  }

  CommandServices services;
  // Declared before the dispatcher, which takes a reference to it, and optional so that the
  // destructor can end it early.
  std::optional<CommandPool> pool{std::in_place};
  Dispatcher dispatcher{services, *pool};
  std::unique_ptr<TestBridge> bridge;
};

TEST_F(BridgeOverLoopback, CarriesCommandsAndRefusesStrangers) {
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(post("app_version", "{}").ends_with(
      "\r\n\r\n{\"ok\":{\"version\":\"0.2.4\",\"network\":\"testnet\"}}"));
  EXPECT_TRUE(post("seed_nodes", "[]").ends_with("{\"ok\":[\"a:29333\"]}"));
  // The body is always the arguments' JSON text: an empty one does not read.
  EXPECT_TRUE(post("seed_nodes", "").ends_with("{\"err\":\"EOF while parsing a value\"}"));
  // The fixture registers no core, so a command that needs one answers with an error in the body.
  EXPECT_TRUE(post("lock_wallet", "{}").ends_with(
      "{\"err\":\"The app core is not registered yet, so command `lock_wallet` cannot get its "
      "field `core`.\"}"));
  EXPECT_TRUE(post("Status", "{}").ends_with("{\"err\":\"Command Status not found\"}"));
  EXPECT_TRUE(post("status", "{\"a\":1,\"a\":2}").ends_with("{\"err\":\"duplicate field `a`\"}"));
  EXPECT_TRUE(post("set_screen_protected", "\x01\x02", "tok3n",
                   "content-type: application/octet-stream\r\nx-width: 2\r\nx-height: 1\r\n")
                  .find("but the IPC call used a bytes payload") != std::string::npos);
  // A wrong token must give 403 and also reveal nothing of the command's answer, here the version.
  const std::string refused = post("app_version", "{}", "wrong");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused;
  EXPECT_EQ(refused.find("0.2.4"), std::string::npos);
}

// Descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  // The iterator's own descriptor is counted too, but equally in both counts, so it cancels out in
  // a comparison.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A page polls several commands a second for as long as it shows: each
// answered connection must be let go, or a long session runs out of
// descriptors and the bridge stops answering.
TEST_F(BridgeOverLoopback, LetsGoOfEachAnsweredConnection) {
  ASSERT_TRUE(bridge);
  // One call before counting, so whatever is opened on first use is already included.
  ASSERT_TRUE(post("app_version", "{}").ends_with("\"network\":\"testnet\"}}"));
  const std::size_t before = open_descriptors();
  // A leak of one descriptor per call would add about 500, far beyond the slack of 2 allowed
  // below.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(post("seed_nodes", "[]").ends_with("{\"ok\":[\"a:29333\"]}"));
  // The last connection's own thread may not have closed it yet.
  EXPECT_LE(open_descriptors(), before + 2);
}

// With every descriptor taken, a waiting connection stays in the backlog and
// is answered once descriptors are free again: the bridge never stops
// accepting.
TEST_F(BridgeOverLoopback, AcceptsAgainOnceDescriptorsAreFree) {
  ASSERT_TRUE(bridge);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(bridge->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto connect_to_bridge = [&](const UniqueFd& fd) {
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  };
  // Both clients' sockets first, then every other descriptor below a low
  // limit taken.
  UniqueFd idle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  UniqueFd asking(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(idle && asking);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit tight = old;
  // Only the soft limit is lowered, never raised, which keeps the loop that takes descriptors
  // short. The bridge runs in this same process, so the limit binds its accept as well.
  tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, 4'096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<UniqueFd> taken;
  for (int d; (d = ::dup(STDERR_FILENO)) >= 0;) taken.emplace_back(d);
  // The waiting accept holds the descriptor it will give out, so the first
  // connection is taken; it sends nothing and keeps it. The next accept
  // finds none.
  const bool idle_connected = connect_to_bridge(idle);
  const std::string text = "POST /ipc/seed_nodes HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(bridge->port()) +
                           "\r\nx-solvenby-token: tok3n\r\ncontent-length: 2\r\n\r\n[]";
  // Connecting and writing succeed without an accept: the kernel completes the connection in the
  // backlog and buffers the bytes.
  const bool sent =
      connect_to_bridge(asking) &&
      write_all(asking.get(),
                ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  pollfd p{asking.get(), POLLIN, 0};
  const int early = ::poll(&p, 1, 300);
  // Descriptors and limit are restored before any check on the results, because a fatal assertion
  // returns at once and would leave the later tests under the low limit.
  taken.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(idle_connected && sent);
  EXPECT_EQ(early, 0) << "answered with no descriptor free";
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd q{asking.get(), POLLIN, 0};
    // Waits at most 10 seconds for each read, so a bridge that had stopped accepting fails the
    // test instead of hanging it. `idle` is still open and silent meanwhile, so it must not hold
    // up this answer.
    if (::poll(&q, 1, 10'000) != 1) break;
    const ssize_t n = ::read(asking.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(out.ends_with("{\"ok\":[\"a:29333\"]}")) << out;
}

}  // namespace
}  // namespace solvenby::commands
