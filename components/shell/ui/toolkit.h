// The window toolkit as the shell uses it: a small interface over GTK 3
// and WebKitGTK 4.1 (gtk_toolkit.h), so that the program's start, its
// error path and its exit can be tested with a scripted fake
// (shell/testing/fake_toolkit.h). Every call is made on the main thread;
// other threads never touch the toolkit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "shell/desktop/facilities.h"
#include "shell/assets/asset_server.h"
#include "shell/ui/app_icon.h"
#include "shell/ui/page_bridge.h"

namespace solvenby::shell {

// The one window and its web view.
struct WindowSpec {
  std::string title = "Solvenby";
  int width = 960;
  int height = 720;
  int min_width = 640;
  int min_height = 560;
  std::string url = std::string(kPageUrl);
  // Where the web view keeps its data (local storage included): "webview"
  // (0700) in the per-network data folder.
  std::filesystem::path web_data_folder;
  // The window's icon, also the program's default icon (app_icon.h); none
  // when empty.
  IconImage icon;
};

// Why the page's process ended, as the web engine tells it.
enum class PageProcessEnd { crashed, exceeded_memory, ended_by_program };

// The reason in the records' words: "crashed", "exceeded its memory
// limit", "was ended by the program".
std::string_view page_process_end_text(PageProcessEnd reason);

// What the window does when its page's process ends: the first end loads
// the page again; another within kPageProcessRepeat of the last one offers
// a restart instead, since a page that keeps losing its process would only
// leave the window blank again. Main thread only.
inline constexpr std::chrono::seconds kPageProcessRepeat{60};

class PageProcessWatch {
 public:
  enum class Step { reload, offer_restart };
  // `clock` must outlive the watch.
  explicit PageProcessWatch(const Clock& clock) : clock_(clock) {}
  // The page's process ended now: what to do about it.
  Step ended();

 private:
  const Clock& clock_;
  std::optional<Clock::TimePoint> last_;
};

// Answers a request of the web view for "solvenby://app/<path>".
using AssetSource = std::function<Result<AssetAnswer, std::string>(std::string_view path)>;

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  // Connects to the display; false when there is none.
  virtual bool init() = 0;
  // From now on SIGINT and SIGTERM call `on_exit`, on the main loop, except
  // while an error dialog shows, which they close instead.
  virtual void on_exit_request(std::function<void()> on_exit) = 0;
  // Shows `text` in a modal error dialog and returns when it is closed.
  virtual void show_error(std::string_view title, std::string_view text) = 0;
  // Builds the window with its web view on `spec`, loads the page from
  // `assets` and shows it; closing the window calls the exit request.
  virtual Result<void, std::string> show_window(const WindowSpec& spec, AssetSource assets) = 0;
  // The page's command channel (page_bridge.h): messages the page posts
  // go to `handler`, on the main thread. Set before show_window; without
  // it the window's page gets no bridge.
  virtual void on_page_message(PageMessageHandler handler) = 0;
  // Tells the page that what its overview and status show moved, as the
  // window event "solvenby-changed" (detail: `generation`), so it asks for
  // them at once instead of at its next poll; nothing without a bridge or
  // while the view shows anything but our own page. Main thread only.
  virtual void tell_page_changed(std::uint64_t generation) { (void)generation; }
  // From now on `handler` hears, on the main loop, that the window's page
  // lost its process (the window then shows nothing until the page is
  // loaded again). Set before show_window.
  virtual void on_page_process_ended(std::function<void(PageProcessEnd)> handler) = 0;
  // Loads the window's page again, in a new process when the last one
  // ended; nothing without a window.
  virtual void reload_page() = 0;
  // Shows `text` in a modal message with a button named `restart`; whether
  // it was pressed (false when the message was closed instead, or the exit
  // request closed it).
  virtual bool ask_restart(std::string_view title, std::string_view text, std::string_view restart) = 0;
  // Runs the main loop until quit() (the program ends from its exit steps
  // instead).
  virtual void run() = 0;
  // Runs the main loop until `ready` holds its value (or exception), so
  // that the window starts and the page loads while another thread works;
  // that thread post()s once it has set the value, to wake the loop.
  virtual void run_until(std::future<void>& ready) = 0;
  virtual void quit() = 0;

  // ---- The desktop parts (shell/desktop) ----
  // From now on closing the window calls `on_close` instead of the exit
  // request (the close is cancelled at once; `on_close` decides).
  virtual void on_close_request(std::function<void()> on_close) = 0;
  // Hides the window; shows it again un-minimized and focused (nothing
  // without a window). Main thread only.
  virtual void hide_window() = 0;
  virtual void present_window() = 0;
  // From now on a file the page asks for (its file inputs) is chosen in
  // the shell's own dialog, worded by `words` when it opens: its title,
  // buttons and filter's name (the page's accepted types are the filter's
  // own); one local file, or none when closed without one. Without it the
  // web engine's own dialog shows. Set before show_window.
  virtual void on_page_file_chooser(std::function<FileDialogRequest()> words) { (void)words; }
  // Runs `work` on the main loop; from any thread.
  virtual void post(std::function<void()> work) = 0;
  // The notifier, dialogs and tray of this desktop, made on the main thread
  // after init(); `clock` times the approval's answers and must outlive
  // them.
  virtual DesktopFacilities desktop_facilities(const Clock& clock) = 0;
};

// The web view's preferred languages from the system's language names
// (g_get_language_names' order): "C" and "POSIX" left out, the codeset
// (".UTF-8") and modifier ("@euro") dropped, "_" written "-", each once.
std::vector<std::string> preferred_languages(const std::vector<std::string>& names);

// Whether the web view may navigate to `uri`: our own page's origin only.
bool navigation_allowed(std::string_view uri);

}  // namespace solvenby::shell
