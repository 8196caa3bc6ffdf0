// solvenby: the desktop wallet with its built-in node.
#include <csignal>

#include "shell/start/program.h"
#include "shell/ui/desktop_notifier.h"
#include "shell/ui/gtk_toolkit.h"

int main() {
  // Before any thread starts: a peer that hangs up is an error value, not
  // the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace solvenby::shell;
  const std::unique_ptr<Toolkit> toolkit = make_gtk_toolkit();
  SetupConfig config;
  config.env = ShellEnvironment::of_process();
  config.notify = desktop_notifier();
  Program program(*toolkit, std::move(config), process_hooks());
  const int status = program.run();
  // The loop returned or the start failed: end as the exit steps would,
  // without destroying what runs (threads are never joined here).
  process_hooks().end_process(status);
}
