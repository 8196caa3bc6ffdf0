// A running node (solvenby_test_node, a separate process) against an
// independent peer written with Debian's python3-dissononce: the peer dials
// the node's listening port on loopback, completes the Noise XX handshake,
// exchanges the greeting and gets the Pong to its Ping. A peer of another
// network fails the handshake and the node goes on serving.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/testing/outside_program.h"
#include "consensus/base/network_params.h"
#include "node/testing/node_process.h"

namespace solvenby {
namespace {

using node_testing::NodeProcess;

const char* kPython = "/usr/bin/python3";

bool dissononce_available() {
  std::string cmd = std::string(kPython) + " -c 'import dissononce' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

#define REQUIRE_PEER() \
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(dissononce_available(), "python3-dissononce is not installed")

// The four letters of a network's magic, as they go on the wire.
std::string magic_tag(std::uint32_t magic) {
  std::string t;
  for (int i = 0; i < 4; ++i) t += static_cast<char>((magic >> (8 * i)) & 0xFF);
  return t;
}

struct PeerRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the peer to its end (it bounds its own run to `seconds`).
PeerRun run_peer(const std::string& port, const std::string& magic, int seconds = 20) {
  PeerRun run;
  std::string cmd = std::string(kPython) + " " SOLVENBY_TEST_DATA "/node_greeting_peer.py --port " +
                    port + " --magic " + magic + " --seconds " + std::to_string(seconds);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe)) run.lines.emplace_back(buf);
  run.status = ::pclose(pipe);
  return run;
}

// The value of `key` in one of the peer's JSON lines (strings and numbers).
std::string field(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  at += key.size() + 4;
  if (json[at] == '"') {
    auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  auto end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

std::string all(const PeerRun& r) {
  std::string s;
  for (const auto& l : r.lines) s += l;
  return s;
}

TEST(GreetingInterop, TheirInitiatorGreetsAndPingsARunningNode) {
  REQUIRE_PEER();
  chain_testing::TempDir dir;
  NodeProcess node((dir.path() / "node").string(), "");
  ASSERT_TRUE(node.ok());
  const std::string port = node.result("getlisteningport");
  ASSERT_FALSE(port.empty());
  ASSERT_NE(port, "0");
  ASSERT_EQ(node.result("generate 3").front(), '[');
  ASSERT_EQ(node.result("getblockcount"), "3");

  const std::string regtest = magic_tag(NetworkParams::of(Network::regtest).magic);
  PeerRun run = run_peer(port, regtest);
  EXPECT_EQ(run.status, 0) << all(run);
  ASSERT_EQ(run.lines.size(), 4u) << all(run);
  EXPECT_EQ(field(run.lines[0], "event"), "handshake");
  EXPECT_EQ(field(run.lines[0], "remote_static").size(), 64u);
  EXPECT_EQ(field(run.lines[1], "event"), "hello");
  EXPECT_EQ(field(run.lines[1], "version"), "29");
  EXPECT_EQ(field(run.lines[1], "height"), "3");
  EXPECT_EQ(field(run.lines[1], "word_high"), std::to_string(0x5350001Full));  // protocol 31
  EXPECT_EQ(field(run.lines[1], "role"), "0");
  EXPECT_EQ(field(run.lines[2], "event"), "hello_ack");
  EXPECT_EQ(field(run.lines[3], "event"), "pong");

  // A second peer after the first has gone is served the same way.
  PeerRun again = run_peer(port, regtest);
  EXPECT_EQ(again.status, 0) << all(again);

  EXPECT_EQ(node.result("getblockcount"), "3");
  auto status = node.stop();
  ASSERT_TRUE(status.has_value()) << "the node did not stop in time";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The network magic is in the handshake's prologue: a main-network peer's
// handshake fails against a regtest node, which keeps serving its console
// and the right network.
TEST(GreetingInterop, APeerOfAnotherNetworkFailsTheHandshake) {
  REQUIRE_PEER();
  chain_testing::TempDir dir;
  NodeProcess node((dir.path() / "node").string(), "");
  ASSERT_TRUE(node.ok());
  const std::string port = node.result("getlisteningport");
  ASSERT_FALSE(port.empty());

  PeerRun wrong = run_peer(port, magic_tag(NetworkParams::of(Network::mainnet).magic), 10);
  EXPECT_NE(wrong.status, 0) << all(wrong);
  ASSERT_EQ(wrong.lines.size(), 1u) << all(wrong);
  const std::string event = field(wrong.lines[0], "event");
  EXPECT_TRUE(event == "failed" || event == "closed") << wrong.lines[0];
  EXPECT_EQ(node.result("getpeercount"), "0");

  PeerRun right = run_peer(port, magic_tag(NetworkParams::of(Network::regtest).magic));
  EXPECT_EQ(right.status, 0) << all(right);
  auto status = node.stop();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace solvenby
