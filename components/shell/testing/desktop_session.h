// What the shell's process tests run the program in: a child program with
// its output in a file and deadlines on its end, the X server (Xvfb, on a
// display number it picks itself), and screenshots of the whole screen
// (ImageMagick's import) read as RGB.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/child_process.h"

namespace solvenby::shell_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A child program with its output in files, waited for with deadlines; it
// and what it starts die with the test (common/testing/child_process.h).
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& unset, const std::vector<std::string>& add,
        const fs::path& output, int extra_fd = -1) {
    using process_testing::ChildPlan;
    ChildPlan plan{.argv = std::move(argv),
                   .env = process_testing::environment_with(unset, add),
                   .files = {ChildPlan::Open{0, "/dev/null", O_RDONLY},
                             ChildPlan::Open{1, output.string(), O_WRONLY | O_CREAT | O_APPEND, 0600},
                             ChildPlan::Dup{1, 2}}};
    if (extra_fd >= 0) plan.files.push_back(ChildPlan::Dup{extra_fd, 3});
    child_ = process_testing::TiedChild(plan);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return child_.pid(); }
  // The wait status once it ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (child_.pid() <= 0) return child_.status();
    return child_.wait(limit);
  }

 private:
  process_testing::TiedChild child_;
};

// Runs a short program to its end; its exit status, or none.
inline std::optional<int> run_briefly(const std::vector<std::string>& argv, const fs::path& output,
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
inline std::optional<Screenshot> screenshot(const std::string& display, const fs::path& folder) {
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

// The process of `name` whose parent is `parent` (dbus-run-session's child).
inline std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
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

}  // namespace solvenby::shell_testing
