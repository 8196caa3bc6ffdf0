// The program's course on the main thread, over any toolkit: the panic
// records armed and the thread named "main"; no display: kNoDisplay's
// sentence and status 1 before anything is made; in a build whose updates
// are off, their reason (UpdateConfig::off_reason) on stderr; setup (setup.h)
// in its two halves: the data folder made and locked, then the window with
// the embedded page shown, and the node and the app core started on a
// thread of their own while the main loop runs the window's start; a setup
// error:
// "Solvenby could not start: {error}" on stderr and in a modal dialog, then
// status 1 (a folder that cannot be made or is locked shows no window);
// else the main loop. The page's commands reach the dispatcher through the
// window's bridge; those the page sends before the app core is registered
// with the commands wait for it and are handled in their order, so no
// command meets an unregistered core. An exit request while the node
// starts is decided once it has.
//
// After setup come the desktop parts (shell/desktop): the closing rules
// over the app core, the tray (when a tray host is there) with its
// refresher, the swap reminder as the sync loop's last stage, and the
// approver and file dialogs the commands are lent. When the window's page
// loses its process (the engine's crash, its memory limit), the page is
// loaded again; a second loss within a minute shows a message with
// "Restart" (the restart below) instead of a blank window, and closing
// that message is an exit request. With the commands
// comes the update runner (update_runner.h), whenever setup starts the
// app core's loops.
//
// An exit request (SIGINT, SIGTERM) and the window's close request are
// cancelled at once and decided on a short-lived thread (closing.h: a
// close may hide the window in the tray, an open swap asks before
// quitting); an exit that goes ahead runs the exit steps (wallet locked,
// port mapping removed, "closed" in the crash log) once, then the process
// ends with status 0. The Program object owns those threads; the program
// itself never returns from the loop (it ends inside the exit), tests do
// and then join them.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/desktop/approval.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/desktop_core.h"
#include "shell/desktop/facilities.h"
#include "shell/desktop/firewall.h"
#include "shell/desktop/swap_reminder.h"
#include "shell/desktop/tray.h"
#include "shell/desktop/workers.h"
#include "app_core/updates/updater.h"
#include "commands/command_pool.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "shell/start/main_loop_watchdog.h"
#include "shell/start/setup.h"
#include "shell/start/update_runner.h"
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
  // What the desktop parts read of the runtime's app core; none:
  // app_core_desktop over it.
  std::function<std::unique_ptr<DesktopCore>(ShellRuntime&)> desktop_core;
  // Starts the program file again in place of this process (the program:
  // exec_program of restart.h); none: the process ends with status 0.
  std::function<void()> restart;
  // The file an installed update replaces (the program: its own file at
  // start); empty: an install fails before anything is written.
  std::filesystem::path program_file;
  // Whether the main loop's watchdog runs beside the loop
  // (main_loop_watchdog.h; the program: yes).
  bool watch_main_loop = false;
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

  // The desktop parts, once run() has made them (none before).
  Closing* closing() { return closing_.get(); }
  // The approver and the file dialogs the commands are lent.
  Approver* approver() { return approver_.get(); }
  FileDialogs* file_dialogs() { return facilities_.files.get(); }

 private:
  void request_exit();
  void request_close();
  // The exit steps, once, then the end with status 0.
  void finish();
  // The exit steps, once ("closed" included), then the restart hook on the
  // main loop.
  void restart();
  void show_main_window();
  // The window's page lost its process: recorded in diag.log and the crash
  // log, then the page loaded again, or, when it ended again within a
  // minute, the restart message (PageProcessWatch).
  void page_process_ended(PageProcessEnd reason);
  // The sync loop's swap reminder stage.
  std::vector<Notice> remind();
  // Closing, tray and refresher over the runtime; a tray that a host
  // would show but could not be made is the error.
  Result<void, std::string> make_desktop();
  // After setup: the commands' services with the app core registered, the
  // pool and the dispatcher, and the window's bridge handing them the
  // page's messages.
  void start_commands();

  Toolkit& toolkit_;
  SetupConfig config_;
  ProgramHooks hooks_;
  DesktopFacilities facilities_;
  // The language of the approval and quit dialogs, as the page last named
  // it (set_dialog_language).
  LanguageChoice dialog_language_;
  std::unique_ptr<DialogApprover> approver_;
  // The swap reminder's level belongs to the sync loop, its one caller.
  SwapReminder reminder_;
  std::unique_ptr<ShellRuntime> runtime_;
  std::unique_ptr<DesktopCore> desktop_core_;
  // Set once the desktop parts are made; read by the sync loop.
  std::atomic<DesktopCore*> reminder_core_{nullptr};
  std::unique_ptr<Closing> closing_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<TrayRefreshThread> tray_refresher_;
  // The folder dialog lent to the commands (over the file dialogs).
  std::unique_ptr<commands::FolderChooser> folder_chooser_;
  // The firewall lent to the commands.
  firewall::DesktopFirewall firewall_;
  // The page's commands. The pool is last: destroyed first, its tasks
  // ended before the dispatcher and the services go.
  std::unique_ptr<updates::Updater> updater_;
  // The automatic checks over the updater (when the loops run).
  std::unique_ptr<UpdateRunner> update_runner_;
  // Watches the main loop while it runs (when the hooks ask for it).
  std::unique_ptr<MainLoopWatchdog> watchdog_;
  commands::CommandServices command_services_;
  std::optional<commands::Dispatcher> dispatcher_;
  std::optional<commands::CommandPool> command_pool_;
  std::atomic<bool> exiting_{false};
  // While the second half of setup runs (the window already up): the
  // page's messages wait here, on the main thread, for the dispatcher, and
  // an exit request is held until the start is done.
  std::atomic<bool> starting_{false};
  bool exit_waiting_ = false;
  std::vector<std::pair<std::string, commands::Responder>> waiting_messages_;
  // When the page's process ended last; main thread only.
  std::optional<PageProcessWatch> page_watch_;
  // The data folder's crash log, where the page's lost processes are
  // recorded (the process's own log in the program).
  std::filesystem::path crash_log_file_;
  // The close and exit deciders.
  Workers deciders_;
};

// The program's own hooks: _exit and stderr.
ProgramHooks process_hooks();

}  // namespace solvenby::shell
