// The X server of a test that shows real windows: Xvfb on a display number
// it picks itself (-displayfd), no TCP, killed and reaped when the object
// goes, and with the test's process when that dies first (common/testing/
// child_process.h). name() is ":N", or empty when the server did not come up within
// 30 seconds (its output is in the given log).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/child_process.h"

namespace solvenby::shell_testing {

class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::filesystem::path& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The server dies with the test's process, however that ends (a test
    // that found the window frozen ends itself without unwinding).
    using process_testing::ChildPlan;
    server_ = process_testing::TiedChild(ChildPlan{
        .argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
        .env = std::nullopt,
        .files = {ChildPlan::Open{0, "/dev/null", O_RDONLY},
                  ChildPlan::Open{1, log.string(), O_WRONLY | O_CREAT | O_APPEND, 0600}, ChildPlan::Dup{1, 2},
                  ChildPlan::Dup{fds[1], 3}}});
    ::close(fds[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_.pid() > 0 && std::chrono::steady_clock::now() < end) {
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
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

  // Points this process's windows at the server: X11, no Wayland, no
  // accessibility bus. The web view paints on the processor: on the
  // server's software GL, the engine's GPU painting threads have crashed
  // inside the driver under load, taking the page's process with them.
  void use_in_this_process() const {
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }

 private:
  process_testing::TiedChild server_;
  std::string name_;
};

}  // namespace solvenby::shell_testing
