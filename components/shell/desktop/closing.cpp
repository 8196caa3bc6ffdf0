#include "shell/desktop/closing.h"

#include "app_core/swaps/swap_times.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/tray.h"

namespace solvenby::shell {

Closing::Closing(DesktopCore* core, Notifier& notifier, QuitDialog& dialog, ClosingHooks hooks,
                 const LanguageChoice* language)
    : core_(core), notifier_(notifier), dialog_(dialog), hooks_(std::move(hooks)), language_(language) {}

CloseOutcome Closing::close_request() {
  if (!core_) return CloseOutcome::go_ahead;
  const std::optional<SwapHold> hold = core_->swap_hold();
  if (!hold && !core_->keep_in_tray()) return CloseOutcome::go_ahead;
  if (tray_ready_.load()) {
    if (hooks_.hide_window) hooks_.hide_window();
    const std::vector<MiningLane> lanes = core_->mining_menu_state();
    if (!lanes.empty()) {
      close_notice_shown_.store(true);
      std::string labels;
      for (const MiningLane& lane : lanes) labels += (labels.empty() ? "" : " · ") + lane.label;
      std::string body = "Mining is still on (" + labels +
                         "). Stop it, or quit Solvenby, from the tray icon.";
      if (hold) body += " It also keeps your swap going (" + hold->until + ").";
      notifier_.notify(kStillMiningTitle, body);
    } else if (!close_notice_shown_.exchange(true)) {
      notifier_.notify(kStillRunningTitle,
                       hold ? "Solvenby keeps running in the tray to finish your swap (" + hold->until +
                                  "). Quit it from the tray icon."
                            : std::string("Solvenby keeps running in the tray. Quit it from the tray icon."));
    }
    return CloseOutcome::hidden;
  }
  if (hold && !quitting_.load()) {
    confirm_quit();
    return CloseOutcome::confirming;
  }
  return CloseOutcome::go_ahead;
}

bool Closing::exit_request() {
  if (core_ && !quitting_.load() && core_->swap_hold()) {
    confirm_quit();
    return false;
  }
  return true;
}

void Closing::confirm_quit() {
  workers_.start("unnamed thread", [this] { quit_confirmation(); });
}

void Closing::quit_confirmation() {
  if (core_) {
    if (const std::optional<SwapHold> hold = core_->swap_hold()) {
      if (!dialog_.confirm_quit(quit_question(*hold, language_ ? language_->get() : Language::en))) return;
    }
  }
  quitting_.exchange(true);
  if (core_) core_->lock_wallet();
  if (hooks_.exit) hooks_.exit();
}

void Closing::on_menu(std::string_view id) {
  if (id == kMenuStopMining) {
    workers_.start("unnamed thread", [this] {
      if (core_) core_->stop_mining();
    });
  } else if (id == kMenuOpen) {
    if (hooks_.show_main_window) hooks_.show_main_window();
  } else if (id == kMenuQuit) {
    confirm_quit();
  }
}

std::string Closing::quit_message(const SwapHold& hold) {
  const std::string count =
      hold.open == 1 ? std::string("A swap is open") : std::to_string(hold.open) + " swaps are open";
  // No deadline to name: the swap runs until it ends.
  if (hold.until == swaps::kUntilItFinishes)
    return count + (hold.open == 1 ? ". Solvenby must keep running until it finishes"
                                   : ". Solvenby must keep running until they finish") +
           ", or you can lose the coins you locked.\n\nQuit anyway?";
  const std::string when = swaps::joined_time("until", "for", hold.until);
  return count + ". Solvenby must be running to finish it, " + when +
         ". If it isn't running then, you can lose the coins you locked.\n\nQuit anyway?";
}

QuitQuestion Closing::quit_question(const SwapHold& hold, Language language) {
  const std::string english = quit_message(hold);
  std::optional<std::string> message = translated_message(english, language);
  // All in one language: a message no pattern says keeps the whole
  // question English.
  if (!message) {
    message = english;
    language = Language::en;
  }
  return QuitQuestion{std::string(dialog_text(DialogText::quit_title, language)), std::move(*message),
                      std::string(dialog_text(DialogText::quit_anyway, language)),
                      std::string(dialog_text(DialogText::keep_running, language))};
}

}  // namespace solvenby::shell
