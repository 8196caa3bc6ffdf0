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

std::unique_ptr<Toolkit> make_gtk_toolkit();

}  // namespace solvenby::shell
