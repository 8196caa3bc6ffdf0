// The desktop facilities on Linux: libnotify's notifications, GTK 3's
// modal message dialogs (quit and approval) and GtkFileChooserNative, and
// the Ayatana AppIndicator tray. Made once on the main thread after GTK is
// up; every GTK call they make runs on the main loop (a worker's call
// posts its work there and waits for the answer).
//
// The approval's visible instant is the dialog's first map event; "a key
// held" is Return, keypad Enter or space pressed in one of our windows and
// not yet released (focus loss clears it), read from GDK's key events.
#pragma once

#include <functional>

#include "common/clock.h"
#include "shell/desktop/facilities.h"

namespace solvenby::shell {

// `main_window` gives the window the dialogs sit over (a GtkWindow*, null
// when there is none), read on the main thread; `clock` times the
// approval's answers. Both must outlive the facilities.
DesktopFacilities gtk_desktop_facilities(std::function<void*()> main_window, const Clock& clock);

// Runs `work` on the main loop, from any thread (always queued, never run
// in place).
void post_to_main_loop(std::function<void()> work);

}  // namespace solvenby::shell
