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

// Makes the toolkit. The web view's script engine stops threads for its
// collector with SIGUSR1 and takes that signal when its first view is
// made: an OpenCL driver that takes it too (gpu_devices.h) is started
// before, so that the engine's handler is the one that stays. The
// engine's environment is left as it is: it has no option naming another
// signal, and it refuses, with "invalid option" on stderr, every JSC_ name
// that is not one of its options.
std::unique_ptr<Toolkit> make_gtk_toolkit(GtkToolkitOptions options = {});

}  // namespace solvenby::shell
