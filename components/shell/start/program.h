// The program's course on the main thread, over any toolkit: the panic
// records armed and the thread named "main"; no display: R105's sentence
// and status 1 before anything is made; setup (setup.h); a setup error:
// "Solvenby could not start: {error}" on stderr and in a modal dialog, then
// status 1; else the window with the embedded page, and the main loop.
// The page's commands reach the dispatcher through the window's bridge;
// the app core is registered with the commands before the window is
// made, so no command meets an unregistered core.
//
// An exit request (SIGINT, SIGTERM, closing the window) is decided on a
// short-lived thread: the exit steps (wallet locked, port mapping removed,
// "closed" in the crash log), then the process ends with status 0. The
// Program object owns that thread; the program itself never returns from
// the loop (it ends inside the exit), tests do and then join it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/command_pool.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "shell/start/setup.h"
#include "shell/ui/toolkit.h"

namespace solvenby::shell {

inline constexpr std::string_view kNoDisplay =
    "Solvenby could not start: no display to show its window on";
inline constexpr std::string_view kCouldNotStart = "Solvenby could not start";

struct ProgramHooks {
  // Ends the process with the status (the program: _exit).
  std::function<void(int)> end_process;
  // One line on stderr.
  std::function<void(const std::string&)> report;
};

// The one window's id in the commands' requests.
inline constexpr commands::WindowId kMainWindow = 1;

class Program {
 public:
  Program(Toolkit& toolkit, SetupConfig config, ProgramHooks hooks);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The course above; the status to end with when the loop returns or the
  // start failed.
  int run();

  // What setup made (none before it, or after a failed one).
  ShellRuntime* runtime() { return runtime_.get(); }
  // What the page's commands reach.
  commands::CommandServices& command_services() { return command_services_; }

 private:
  void request_exit();
  // After setup: the commands' services with the app core registered, the
  // pool and the dispatcher, and the window's bridge handing them the
  // page's messages.
  void start_commands();

  Toolkit& toolkit_;
  SetupConfig config_;
  ProgramHooks hooks_;
  std::unique_ptr<ShellRuntime> runtime_;
  // The page's commands. The pool is last: destroyed first, its tasks
  // ended before the dispatcher and the services go.
  commands::CommandServices command_services_;
  std::optional<commands::Dispatcher> dispatcher_;
  std::optional<commands::CommandPool> command_pool_;
  std::atomic<bool> exiting_{false};
  std::jthread exit_decider_;
};

// The program's own hooks: _exit and stderr.
ProgramHooks process_hooks();

}  // namespace solvenby::shell
