// Closing the window, quitting and the exit request, with the tray's menu
// clicks. One rule runs through it: while a swap is open the program keeps
// running (its deadlines act on the user's coins), so a close hides the
// window in the tray, and quitting asks first and says what is at stake.
//
// Three flags, each false at start and never cleared: tray_ready (the tray
// was built), close_notice_shown (the first "still running" notice was
// shown, or any "still mining" one) and quitting (the user confirmed, or no
// confirmation was needed).
//
// The close and exit requests are decided here on a thread of the caller's
// (never the main one: swap_hold may wait on the swap lock); the quit
// confirmation and the mining stop run on threads this object starts and
// owns. The window itself is reached only through the hooks, which hand
// their work to the main loop.
//
// Thread-safety: every operation may be called from any thread at once;
// the flags are sequentially consistent atomics, and close_notice_shown and
// quitting are set by exchange, so two racing closes show at most one first
// "still running" notice.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dialog_language.h"
#include "contract/phrase.h"
#include "shell/desktop/desktop_core.h"
#include "shell/desktop/notifier.h"
#include "shell/desktop/workers.h"

namespace solvenby::shell {

// The quit question's texts, in the language it asks in.
struct QuitQuestion {
  std::string title;    // "Quit Solvenby?"
  std::string message;  // quit_message
  std::string quit;     // "Quit anyway"
  std::string keep;     // "Keep running"
  bool operator==(const QuitQuestion&) const = default;
};

// The blocking question before quitting with a swap open: a warning dialog
// with the question's title, message and two buttons; true only for its
// quit button. Called off the main thread.
class QuitDialog {
 public:
  virtual ~QuitDialog() = default;
  virtual bool confirm_quit(const QuitQuestion& question) = 0;
};

struct ClosingHooks {
  // Hides the main window (kept in the tray).
  std::function<void()> hide_window;
  // Shows the main window, un-minimized and focused.
  std::function<void()> show_main_window;
  // The exit: its steps (wallet locked, port mapping removed, "closed"),
  // then the process ends with status 0.
  std::function<void()> exit;
};

enum class CloseOutcome {
  go_ahead,    // the window closes; the exit request follows
  hidden,      // kept in the tray
  confirming,  // cancelled; the quit confirmation runs
};

class Closing {
 public:
  static constexpr std::string_view kQuitTitle = "Quit Solvenby?";
  static constexpr std::string_view kStillMiningTitle = "Solvenby is still mining";
  static constexpr std::string_view kStillRunningTitle = "Solvenby is still running";

  // `core` (none: the app core isn't there yet) and `notifier` must outlive
  // it; `dialog` and `language` (none: the question is asked, and the
  // notices said, in English) too.
  Closing(DesktopCore* core, Notifier& notifier, QuitDialog& dialog, ClosingHooks hooks,
          const LanguageChoice* language = nullptr);
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;
  // Joins the threads it started (an open quit dialog holds it up).
  ~Closing() = default;

  void set_tray_ready() { tray_ready_.store(true); }
  bool tray_ready() const { return tray_ready_.load(); }
  bool quitting() const { return quitting_.load(); }
  bool close_notice_shown() const { return close_notice_shown_.load(); }

  // The window's close request: without a swap and without keep_in_tray it
  // goes ahead; with the tray the window hides (with the "still mining"
  // notice on every such close while a lane runs, else the first "still
  // running" notice once, each in the language named last and the swap's
  // time as the quit question says it); without the tray a swap not yet
  // quit asks.
  CloseOutcome close_request();

  // The exit request (the last window closed, SIGINT, SIGTERM): held up,
  // with the quit confirmation started, while a swap is open and quitting
  // isn't set; true when the exit goes ahead.
  bool exit_request();

  // Starts the quit confirmation on its own thread and returns at once.
  void confirm_quit();
  // The confirmation itself: with a swap open the dialog asks, and
  // "Keep running" changes nothing; else (or on "Quit anyway") quitting is
  // set, the wallet locked and the exit asked for.
  void quit_confirmation();

  // Waits for the confirmations and mining stops started so far.
  void join_threads() { workers_.join_all(); }

  // A tray menu click: "stop_mining" stops the miner on a thread of its
  // own, "open" shows the window, "quit" confirms; other ids do nothing.
  void on_menu(std::string_view id);

  // The question's paragraphs as phrases: the open swaps with the first
  // moment one must be acted on (on the user's clock when it is known,
  // else as the time left), or without one until they finish; then "Quit
  // anyway?".
  static std::vector<Phrase> quit_paragraphs(const SwapHold& hold);
  // The message in English: "{count}. Solvenby must be running to finish
  // it, {when}. If it isn't running then, you can lose the coins you
  // locked.\n\nQuit anyway?", or without a deadline "{count}. Solvenby
  // must keep running until it finishes (they finish), or you can lose the
  // coins you locked.\n\nQuit anyway?"
  static std::string quit_message(const SwapHold& hold);
  // The question in `language`, worded from the dialogs' table.
  static QuitQuestion quit_question(const SwapHold& hold, Language language);

 private:
  DesktopCore* const core_;
  Notifier& notifier_;
  QuitDialog& dialog_;
  const ClosingHooks hooks_;
  const LanguageChoice* const language_;
  std::atomic<bool> tray_ready_{false};
  std::atomic<bool> close_notice_shown_{false};
  std::atomic<bool> quitting_{false};
  // Last, so that its threads are joined before the rest goes.
  Workers workers_;
};

}  // namespace solvenby::shell
