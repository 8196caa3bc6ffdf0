// The desktop's facilities as the toolkit makes them: notifications, the
// quit and approval dialogs, the file dialogs and the tray. The real ones
// are GTK's and libnotify's (gtk_desktop.h); tests use scripted fakes
// (shell/testing/fake_desktop.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/desktop/approval.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/file_dialogs.h"
#include "shell/desktop/notifier.h"
#include "shell/desktop/tray.h"

namespace solvenby::shell {

// Menu clicks by entry id, on the main thread.
using TrayMenuHandler = std::function<void(std::string_view id)>;

// Said once, on the main thread, when the tray host has taken the tray.
using TrayShownHandler = std::function<void()>;

// Builds the tray with the menu of tray.h, tooltip "Solvenby", the plain
// picture and clicks going to the handler; `on_shown` is called once the
// tray host shows it, which may come well after the tray was made (the host
// is asked without holding the window) or never. A null icon when there is
// no session bus to find a host on; an error when the tray can't be made.
using TrayMaker = std::function<Result<std::unique_ptr<TrayIcon>, std::string>(
    const TrayImages& images, TrayMenuHandler on_menu, TrayShownHandler on_shown)>;

struct DesktopFacilities {
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<QuitDialog> quit_dialog;
  std::shared_ptr<ApprovalPrompt> approval;
  std::shared_ptr<FileDialogs> files;
  TrayMaker make_tray;
};

}  // namespace solvenby::shell
