// The real solvenby as a user starts it: under Xvfb and dbus-run-session
// (both started here), on regtest in a temporary folder, its node dialling
// a solvenby_test_node on loopback. The window shows the page (a screenshot
// with the page's colours: its background and the coin mark its script
// draws, and then, once the program answered the page's first command
// through the window's bridge, the welcome screen's large coin mark or the
// error line with the program's sentence), "started" is in the
// crash log, the node connects; SIGTERM ends it with "closed" and status
// 0; after SIGKILL the next start records the last run; a second copy on
// the same folder and a start without a display are refused with their
// sentences.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/testing/console_process.h"
#include "common/testing/eventually.h"
#include "common/testing/owned_port.h"
#include "shell/testing/desktop_session.h"

extern char** environ;

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using common_testing::eventually;
using shell_testing::Child;
using shell_testing::child_named;
using shell_testing::read;
using shell_testing::Screenshot;
using shell_testing::screenshot;
using shell_testing::VirtualDisplay;

// The coin mark's greens (and the page's green buttons).
bool is_mark_green(int r, int g, int b) { return g - r > 60 && g > b; }
// The error line's red, and the page's light and dark backgrounds.
bool is_error_red(int r, int g, int b) { return std::abs(r - 0xb3) < 30 && g < 0x50 && b < 0x50; }
bool is_background(int r, int g, int b) {
  return (std::abs(r - 0xf6) < 6 && std::abs(g - 0xf8) < 6 && std::abs(b - 0xf7) < 6) ||
         (std::abs(r - 0x0f) < 6 && std::abs(g - 0x15) < 6 && std::abs(b - 0x13) < 6);
}

class ProgramProcessTest : public ::testing::Test {
 protected:
  chain_testing::TempDir dir;
  const fs::path base = dir.path() / "data";
  const fs::path folder = base / "regtest";
  const fs::path out = dir.path() / "output.txt";

  // One run of the program in the test's folder.
  struct Session {
    std::unique_ptr<Child> bus;  // dbus-run-session, whose child is solvenby
    pid_t program = -1;
  };

  Session start(const std::string& display, const std::string& connect, const fs::path& output) {
    Session s;
    s.bus = std::make_unique<Child>(
        std::vector<std::string>{"dbus-run-session", "--", SOLVENBY_PROGRAM},
        std::vector<std::string>{"WAYLAND_DISPLAY", "SOLVENBY_CONNECT"},
        // Its node listens on a port of its own: regtest's may be a program's beside it.
        std::vector<std::string>{"DISPLAY=" + display, "SOLVENBY_NETWORK=regtest", "SOLVENBY_TEST_NODE_PORT=0",
                                 "SOLVENBY_DATA_DIR=" + base.string(),
                                 "SOLVENBY_CONNECT=" + connect, "NO_AT_BRIDGE=1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"},
        output);
    eventually(
        [&] {
          auto pid = child_named(s.bus->pid(), "solvenby");
          if (pid) s.program = *pid;
          return pid.has_value();
        },
        30s);
    return s;
  }

  bool crash_log_ends_with(const std::string& text) {
    return eventually([&] { return read(folder / "crash.log").ends_with(" " + text + "\n"); }, 120s);
  }
};

TEST_F(ProgramProcessTest, TheWindowShowsThePageTheNodeConnectsAndTheProgramClosesAndRecovers) {
  VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty()) << read(dir.path() / "xvfb.txt");
  chain_testing::TempDir node_dir;
  process_testing::NodeProcess node(SOLVENBY_TEST_NODE, node_dir.path().string(), "");
  ASSERT_TRUE(node.ok());
  auto endpoint = node.endpoint();
  ASSERT_TRUE(endpoint.has_value());

  {
    Session s = start(display.name(), endpoint->to_string(), out);
    ASSERT_GT(s.program, 0) << read(out);
    ASSERT_TRUE(crash_log_ends_with("started")) << read(out);
    EXPECT_TRUE(process_testing::reaches(node, "getpeercount", "1")) << read(out);

    // The page's colours: its background and the coin mark drawn by its
    // module script (a page without its script would show neither).
    std::optional<Screenshot> shot;
    const bool shown = eventually(
        [&] {
          shot = screenshot(display.name(), dir.path());
          return shot && shot->count(is_mark_green) >= 500 && shot->count(is_background) > 10'000;
        },
        120s);
    ASSERT_TRUE(shot.has_value()) << read(dir.path() / "import.txt");
    EXPECT_TRUE(shown) << "green " << shot->count(is_mark_green) << ", background " << shot->count(is_background)
                       << "\n" << read(out);
    EXPECT_FALSE(shot->one_colour());

    // The page asked the program's status through the window's bridge and
    // showed the answer: the welcome screen with its large mark, or the
    // error line with the program's sentence.
    const bool answered = eventually(
        [&] {
          shot = screenshot(display.name(), dir.path());
          return shot && (shot->count(is_mark_green) >= 90 * 90 || shot->count(is_error_red) >= 150);
        },
        120s);
    EXPECT_TRUE(answered) << "green " << (shot ? shot->count(is_mark_green) : 0) << ", red "
                          << (shot ? shot->count(is_error_red) : 0) << "\n" << read(out);
    EXPECT_TRUE(fs::is_directory(folder / "webview"));

    // A second copy on the same folder: its sentence, then (its dialog
    // closed by SIGTERM) status 1; the first runs on.
    const fs::path second_out = dir.path() / "second.txt";
    Session second = start(display.name(), "", second_out);
    const std::string sentence =
        "Solvenby could not start: Solvenby is already running with this data folder (" + folder.string() + ").";
    EXPECT_TRUE(eventually([&] { return read(second_out).find(sentence) != std::string::npos; }, 60s))
        << read(second_out);
    if (second.program > 0) ::kill(second.program, SIGTERM);
    auto second_status = second.bus->wait(60s);
    ASSERT_TRUE(second_status.has_value());
    EXPECT_TRUE(WIFEXITED(*second_status) && WEXITSTATUS(*second_status) == 1) << *second_status;

    ASSERT_EQ(::kill(s.program, SIGTERM), 0);
    auto status = s.bus->wait(120s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << read(out);
    EXPECT_TRUE(crash_log_ends_with("closed"));
  }

  // Killed outright: nothing closes, and the next start says so.
  {
    Session s = start(display.name(), endpoint->to_string(), out);
    ASSERT_GT(s.program, 0);
    ASSERT_TRUE(eventually([&] {
      const std::string log = read(folder / "crash.log");
      return std::count(log.begin(), log.end(), '\n') == 3 && log.ends_with(" started\n");
    }, 120s)) << read(folder / "crash.log");
    ::kill(s.program, SIGKILL);
    ASSERT_TRUE(s.bus->wait(60s).has_value());
  }
  {
    Session s = start(display.name(), endpoint->to_string(), out);
    ASSERT_GT(s.program, 0);
    ASSERT_TRUE(eventually([&] {
      const std::string log = read(folder / "crash.log");
      return std::count(log.begin(), log.end(), '\n') == 5;
    }, 120s)) << read(folder / "crash.log");
    const std::string log = read(folder / "crash.log");
    EXPECT_NE(log.find(" the last run ended without closing (no panic recorded)\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" started\n")) << log;
    ::kill(s.program, SIGTERM);
    auto status = s.bus->wait(120s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

// The program's node finds the network again on its own: a run told of two
// nodes through SOLVENBY_CONNECT keeps them as its anchors and in its
// address book; the next start on the same folder, told of none, is their
// peer again within 30 s and passes the first node's new block on to the
// second, which has no other way to it.
TEST_F(ProgramProcessTest, ASecondStartWithoutTheConnectListFindsTheLastRunsPeersAndFollowsTheirBlocks) {
  VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty()) << read(dir.path() / "xvfb.txt");
  chain_testing::TempDir first_dir, second_dir;
  process_testing::NodeProcess first(SOLVENBY_TEST_NODE, first_dir.path().string(), "");
  process_testing::NodeProcess second(SOLVENBY_TEST_NODE, second_dir.path().string(), "");
  ASSERT_TRUE(first.ok() && second.ok());
  const auto a = first.endpoint(), b = second.endpoint();
  ASSERT_TRUE(a && b);

  {
    Session s = start(display.name(), a->to_string() + "," + b->to_string(), out);
    ASSERT_GT(s.program, 0) << read(out);
    EXPECT_TRUE(process_testing::reaches(first, "getpeercount", "1")) << read(out);
    EXPECT_TRUE(process_testing::reaches(second, "getpeercount", "1")) << read(out);
    // Two anchors: a count of 2 and two 26-byte addresses.
    EXPECT_TRUE(eventually([&] {
      const std::string anchors = read(folder / "anchors.dat");
      return anchors.size() == 4 + 2 * 26 && anchors[0] == 2;
    }, 60s)) << read(out);
    ASSERT_EQ(::kill(s.program, SIGTERM), 0);
    auto status = s.bus->wait(120s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << read(out);
  }
  EXPECT_TRUE(fs::exists(folder / "peers.dat"));
  ASSERT_TRUE(process_testing::reaches(first, "getpeercount", "0"));
  ASSERT_TRUE(process_testing::reaches(second, "getpeercount", "0"));

  const fs::path again_out = dir.path() / "again.txt";
  const auto began = std::chrono::steady_clock::now();
  Session s = start(display.name(), "", again_out);
  ASSERT_GT(s.program, 0) << read(again_out);
  EXPECT_TRUE(process_testing::reaches(first, "getpeercount", "1", 30s)) << read(again_out);
  EXPECT_TRUE(process_testing::reaches(second, "getpeercount", "1", 30s)) << read(again_out);
  std::printf("the second start had both peers after %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

  ASSERT_NE(first.result("generate 1"), "");
  EXPECT_TRUE(process_testing::reaches(second, "getblockcount", "1", 60s)) << read(again_out);
  ::kill(s.program, SIGTERM);
  auto status = s.bus->wait(120s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A start whose only known peer is down finds it again soon after it is
// back: a run told of one node through SOLVENBY_CONNECT keeps it as its
// anchor and in its address book; that node is stopped, the program
// started again told of none (its dials fail, and the address book would
// not try the address again for ten minutes), and the node started again
// on its port is the program's peer within a minute.
TEST_F(ProgramProcessTest, AStartWhoseOnlyPeerWasDownIsItsPeerAgainWithinAMinuteOfItsReturn) {
  VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty()) << read(dir.path() / "xvfb.txt");
  chain_testing::TempDir node_dir;
  auto node = std::make_unique<process_testing::NodeProcess>(SOLVENBY_TEST_NODE,
                                                              node_dir.path().string(), "");
  ASSERT_TRUE(node->ok());
  const auto at = node->endpoint();
  ASSERT_TRUE(at);

  {
    Session s = start(display.name(), at->to_string(), out);
    ASSERT_GT(s.program, 0) << read(out);
    EXPECT_TRUE(process_testing::reaches(*node, "getpeercount", "1")) << read(out);
    EXPECT_TRUE(eventually([&] {
      const std::string anchors = read(folder / "anchors.dat");
      return anchors.size() == 4 + 26 && anchors[0] == 1;
    }, 60s)) << read(out);
    ASSERT_EQ(::kill(s.program, SIGTERM), 0);
    auto status = s.bus->wait(120s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << read(out);
  }
  node.reset();
  // Its port is held while it is down, so that no other test is given it,
  // and it comes back on it.
  const port_testing::RefusingPort held(at->port);
  ASSERT_EQ(held.port(), at->port);

  const fs::path again_out = dir.path() / "again.txt";
  Session s = start(display.name(), "", again_out);
  ASSERT_GT(s.program, 0) << read(again_out);
  // The peer stays down while the program's first dials and its address
  // book's first try fail.
  ::poll(nullptr, 0, 20'000);
  node = std::make_unique<process_testing::NodeProcess>(SOLVENBY_TEST_NODE, node_dir.path().string(),
                                                         "", at->port);
  ASSERT_TRUE(node->ok());
  const auto back = std::chrono::steady_clock::now();
  const bool found = process_testing::reaches(*node, "getpeercount", "1", 60s);
  EXPECT_TRUE(found) << read(again_out);
  if (found)
    std::printf("the program was the peer's again %.1f s after its return\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
  ::kill(s.program, SIGTERM);
  auto status = s.bus->wait(120s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(ProgramProcessTest, WithoutADisplayItSaysSoWithStatusOneAndMakesNothing) {
  Child c({SOLVENBY_PROGRAM}, {"DISPLAY", "WAYLAND_DISPLAY"},
          {"SOLVENBY_NETWORK=regtest", "SOLVENBY_DATA_DIR=" + base.string()}, out);
  auto status = c.wait(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(read(out), "Solvenby could not start: no display to show its window on\n");
  EXPECT_FALSE(fs::exists(base));
}

}  // namespace
}  // namespace solvenby
