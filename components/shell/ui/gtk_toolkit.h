// The real toolkit: GTK 3 for the window and its dialogs, WebKitGTK 4.1 for
// the web view, and the desktop parts of shell/desktop/gtk_desktop.h. The
// page comes from our own scheme ("solvenby", registered secure and
// CORS-enabled, so the page's crossorigin module script loads), each
// answer with its content type and, for HTML, the content policy header;
// navigation away from our origin, new windows and the developer tools are
// refused. Web data lives in the folder WindowSpec names.
#pragma once

#include <memory>

#include "shell/ui/toolkit.h"

namespace solvenby::shell {

struct GtkToolkitOptions {
  // Lets a WebDriver (WebKitWebDriver, which starts the program with
  // WEBKIT_INSPECTOR_SERVER set to the address it dials) take the window's
  // web view: automation allowed on the web context, the view made as
  // controlled by automation, and each automation session answered with
  // that view. Off in the program: only the end-to-end tests' build of it
  // (solvenby_automation, never installed) turns it on, so no outside
  // input can give a driver the wallet's page. The page, its content
  // policy and its channel stay as they are.
  bool automation = false;
};

// The signal the web view's script engine stops threads with for its
// collector. The engine's own choice, SIGUSR1, is one an OpenCL driver
// built on LLVM takes for itself when it starts (with SIGUSR2, SIGSEGV,
// SIGTERM and a dozen more, gpu_devices.h): a stop that reaches LLVM's
// handler is never answered and the window freezes at that collection.
// Putting the handlers back after the driver's start leaves the time the
// start takes open, a second on a busy machine. A realtime signal that no
// driver, the C library or the crash records (crash_signals.h) use closes
// it.
int engine_stop_signal();

// Tells the engine its stop signal (the environment's JSC_SIGNAL_FOR_GC,
// which the engine reads once when it starts; it also prints "invalid
// option" for it, as it does for every JSC_ name it has no option of). The
// program calls it first thing, before any thread exists; the toolkit calls
// it again, which then changes nothing.
void set_engine_stop_signal();

// Makes the toolkit. Before it returns, the engine is told its stop signal
// (set_engine_stop_signal): call it before anything else starts the web
// view's engine.
std::unique_ptr<Toolkit> make_gtk_toolkit(GtkToolkitOptions options = {});

}  // namespace solvenby::shell
