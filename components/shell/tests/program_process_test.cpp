// The real solvenby as a user starts it: under Xvfb and dbus-run-session
// (both started here), on regtest in a temporary folder, its node dialling
// a solvenby_test_node on loopback. The window shows the page (a screenshot
// with the page's colours: its own script's data: picture, none of the red
// its inline script would paint, and the blue square its script draws once
// the program answered it through the window's bridge), "started" is in the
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

extern char** environ;

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using common_testing::eventually;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A child program with its output in files, waited for with deadlines.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& unset, const std::vector<std::string>& add,
        const fs::path& output, int extra_fd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      bool dropped = false;
      for (const std::string& name : unset) dropped = dropped || entry.rfind(name + "=", 0) == 0;
      for (const std::string& a : add) dropped = dropped || entry.rfind(a.substr(0, a.find('=') + 1), 0) == 0;
      if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), add.begin(), add.end());
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&fa, extra_fd, 3);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The wait status once it ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = status;
        return status_;
      }
      ::poll(nullptr, 0, 20);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a short program to its end; its exit status, or none.
std::optional<int> run_briefly(const std::vector<std::string>& argv, const fs::path& output,
                               std::chrono::milliseconds limit = 30s) {
  Child c(argv, {}, {}, output);
  auto status = c.wait(limit);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

// The X server of the test, on a display number it picks itself.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten",
                                             "tcp"},
                    std::vector<std::string>{}, std::vector<std::string>{}, log, fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        name_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(fds[0]);
  }
  const std::string& name() const { return name_; }

 private:
  std::optional<Child> server_;
  std::string name_;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  std::size_t count(auto&& match) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += match(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    return n;
  }
  bool one_colour() const {
    for (std::size_t i = 3; i + 2 < rgb.size(); i += 3)
      if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return false;
    return true;
  }
};

// The whole screen through ImageMagick's import, read as a binary PPM.
std::optional<Screenshot> screenshot(const std::string& display, const fs::path& folder) {
  const fs::path file = folder / "screen.ppm";
  fs::remove(file);
  if (run_briefly({"import", "-display", display, "-window", "root", "-depth", "8", "ppm:" + file.string()},
                  folder / "import.txt") != 0)
    return std::nullopt;
  const std::string data = read(file);
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return std::nullopt;
  Screenshot s{w, h, {}};
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  if (data.size() < start + static_cast<std::size_t>(w) * h * 3) return std::nullopt;
  s.rgb.assign(data.begin() + start, data.begin() + start + static_cast<std::size_t>(w) * h * 3);
  return s;
}

bool is_mark_green(int r, int g, int b) { return std::abs(r - 0x2e) < 12 && std::abs(g - 0xcc) < 12 && std::abs(b - 0x71) < 12; }
bool is_answer_blue(int r, int g, int b) { return std::abs(r - 0x34) < 12 && std::abs(g - 0x78) < 12 && std::abs(b - 0xf6) < 12; }
bool is_red(int r, int g, int b) { return r > 200 && g < 60 && b < 60; }
bool is_background(int r, int g, int b) { return std::abs(r - 0x10) < 6 && std::abs(g - 0x20) < 6 && std::abs(b - 0x30) < 6; }

// The process of `name` whose parent is `parent` (dbus-run-session's child).
std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(e.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
  }
  return std::nullopt;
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
        std::vector<std::string>{"DISPLAY=" + display, "SOLVENBY_NETWORK=regtest", "SOLVENBY_DATA_DIR=" + base.string(),
                                 "SOLVENBY_CONNECT=" + connect, "NO_AT_BRIDGE=1"},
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

    // The page's colours: its background, the data: picture drawn by its
    // module script, no red from the inline script the policy refuses.
    std::optional<Screenshot> shot;
    const bool shown = eventually(
        [&] {
          shot = screenshot(display.name(), dir.path());
          return shot && shot->count(is_mark_green) >= 100 * 100 && shot->count(is_background) > 10'000;
        },
        120s);
    ASSERT_TRUE(shot.has_value()) << read(dir.path() / "import.txt");
    EXPECT_TRUE(shown) << "green " << shot->count(is_mark_green) << ", background " << shot->count(is_background)
                       << "\n" << read(out);
    EXPECT_FALSE(shot->one_colour());
    EXPECT_EQ(shot->count(is_red), 0u);

    // The page asked the program's version through the window's bridge
    // and drew its blue square on the answer.
    const bool answered = eventually(
        [&] {
          shot = screenshot(display.name(), dir.path());
          return shot && shot->count(is_answer_blue) >= 100 * 100;
        },
        120s);
    EXPECT_TRUE(answered) << "blue " << (shot ? shot->count(is_answer_blue) : 0) << "\n" << read(out);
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
