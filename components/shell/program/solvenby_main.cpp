// solvenby: the desktop wallet with its built-in node.
//
// The same file, compiled with SOLVENBY_AUTOMATION, is solvenby_automation:
// the program the end-to-end tests drive through WebKitWebDriver, built
// for them only and never installed. It alone reads "--automation" (the
// tests have the driver start it so) and lets the driver take its web view
// (gtk_toolkit.h). The program itself has no switch for it: neither an
// argument nor the environment can hand its page to a driver. The
// automation build never asks the public price services either: its
// prices come from the test's own host when the test names one
// (test_price_host.h), and otherwise from a closed loopback port.
#include <algorithm>
#include <csignal>

#include <string>
#include <string_view>
#include <vector>

#include "miner/gpu/gpu_devices.h"
#ifdef SOLVENBY_AUTOMATION
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/test_price_host.h"
#endif
#include "shell/start/crash_signals.h"
#include "shell/start/program.h"
#include "shell/start/restart.h"
#include "shell/start/shipped_services.h"
#include "shell/ui/desktop_notifier.h"
#include "shell/ui/gtk_toolkit.h"

int main(int argc, char** argv) {
  // Before any thread starts: a peer that hangs up is an error value, not
  // the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace solvenby::shell;
  // A crash's stack goes to the crash log; these handlers come before any
  // library's, which hand on to them what they do not take.
  install_crash_records();
  // Before any thread or web view: an OpenCL driver that starts changes
  // the process's signal handlers, SIGUSR1 among them, which the web
  // view's engine takes for itself when its first view is made
  // (gpu_devices.h); started now, it is put right at once, and the
  // engine's handlers come after it.
  solvenby::gpu::start_opencl();
  GtkToolkitOptions options;
#ifdef SOLVENBY_AUTOMATION
  options.automation = std::find(argv + 1, argv + argc, std::string_view("--automation")) != argv + argc;
#endif
  const std::unique_ptr<Toolkit> toolkit = make_gtk_toolkit(options);
  SetupConfig config;
  config.env = ShellEnvironment::of_process();
  config.notify = desktop_notifier();
  config.services = shipped_services();
#ifdef SOLVENBY_AUTOMATION
  {
    const solvenby::OutsideServices closed = solvenby::app_core_testing::loopback_services();
    config.services.prices = closed.prices;
    if (const auto prices = solvenby::app_core_testing::test_price_host())
      solvenby::app_core_testing::use_test_price_host(config.services, *prices);
  }
#endif
  // The program's file and arguments as they are now: a restart runs the
  // same file again (an installed update has replaced it by then).
  const std::filesystem::path self = own_program_path();
  const std::vector<std::string> args(argv, argv + argc);
  ProgramHooks hooks = process_hooks();
  hooks.program_file = self;
  hooks.restart = [self, args] { exec_program(self, args); };
  Program program(*toolkit, std::move(config), std::move(hooks));
  const int status = program.run();
  // The loop returned or the start failed: end as the exit steps would,
  // without destroying what runs (threads are never joined here).
  process_hooks().end_process(status);
}
