/*
 * Decides what a window close, an exit request or a tray menu click leads to. The swap state is
 * read from the core when it is needed and not kept. close_request and exit_request answer their
 * caller without waiting for the user: when a question is due, they leave it to quit_confirmation
 * on a worker thread. A yes there sets quitting_, which lets later exit requests pass while the
 * swap is still open. Notices and the question are built as phrases first and worded afterwards.
 */
#include "shell/desktop/closing.h"

#include "app_core/swaps/swap_times.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/dialog_words.h"
#include "shell/desktop/tray.h"

namespace solvenby::shell {

Closing::Closing(DesktopCore* core, Notifier& notifier, QuitDialog& dialog, ClosingHooks hooks,
                 const LanguageChoice* language)
    : core_(core), notifier_(notifier), dialog_(dialog), hooks_(std::move(hooks)), language_(language) {}

namespace {

// How long an open swap keeps the program running: until the first moment
// one must be acted on (on the user's clock when it is known, else as the
// time left), or without one until it finishes.
Phrase hold_time(const SwapHold& hold) {
  // Both times are unsigned, so this test must come before the subtraction below: act_by 1000 with
  // now 1600 would wrap to a huge span. With act_by 9600 and now 6000 the span is 3600.
  if (!hold.act_by || *hold.act_by <= hold.now) return Phrase("desktop.notice.swap_time.until_done");
  if (hold.utc_offset)
    return Phrase("desktop.notice.swap_time.until", {PhraseValue::of_time(static_cast<std::int64_t>(*hold.act_by))});
  return Phrase("desktop.notice.swap_time.for", {PhraseValue::of_span(*hold.act_by - hold.now)});
}

// An unknown offset becomes 0 here, but hold_time then picks the time left, so no time of day is
// worded with it.
UserClock clock_of(const std::optional<SwapHold>& hold) {
  if (!hold) return {};
  return UserClock{static_cast<std::int64_t>(hold->now), hold->utc_offset.value_or(0)};
}

}  // namespace

CloseOutcome Closing::close_request() {
  if (!core_) return CloseOutcome::go_ahead;
  const std::optional<SwapHold> hold = core_->swap_hold();
  // An open swap overrides the tray setting, which is read only when there is no hold.
  if (!hold && !core_->keep_in_tray()) return CloseOutcome::go_ahead;
  // The window is hidden only once the tray is there, since its menu offers the way back.
  if (tray_ready_.load()) {
    if (hooks_.hide_window) hooks_.hide_window();
    const Language language = language_ ? language_->get() : Language::en;
    const UserClock clock = clock_of(hold);
    auto show = [&](std::string_view title, const Phrase& body) {
      const WordedNotice said = worded_notice(Phrase(std::string(title)), body, language, clock);
      notifier_.notify(said.title, said.body);
    };
    const std::vector<MiningLane> lanes = core_->mining_menu_state();
    if (!lanes.empty()) {
      // Set here too, so a later close after mining has stopped doesn't bring the first "still
      // running" notice.
      close_notice_shown_.store(true);
      std::string labels;
      for (const MiningLane& lane : lanes) labels += (labels.empty() ? "" : " · ") + lane_label(lane.label, language);
      const PhraseValue on = PhraseValue::of_text(std::move(labels));
      const Phrase body = hold ? Phrase("desktop.notice.still_mining.swap", {on, PhraseValue::of_phrase(hold_time(*hold))})
                               : Phrase("desktop.notice.still_mining.text", {on});
      show("desktop.notice.still_mining.title", body);
    } else if (!close_notice_shown_.exchange(true)) {
      const Phrase body = hold ? Phrase("desktop.notice.still_running.swap", {PhraseValue::of_phrase(hold_time(*hold))})
                               : Phrase("desktop.notice.still_running.text");
      show("desktop.notice.still_running.title", body);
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
  // quitting_ is tested before swap_hold, so an exit already confirmed doesn't wait on the swap
  // lock.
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
    // Read again, not passed in: a swap that ended since the request needs no question, and one
    // opened since does.
    if (const std::optional<SwapHold> hold = core_->swap_hold()) {
      if (!dialog_.confirm_quit(quit_question(*hold, language_ ? language_->get() : Language::en))) return;
    }
  }
  // Must be set before the exit hook runs, or an exit request arriving during the exit would find
  // the swap open and ask again. A no has returned above, so the next request asks anew.
  quitting_.exchange(true);
  // The window goes at once; locking the wallet and the exit steps after
  // it take their time behind it.
  if (hooks_.hide_window) hooks_.hide_window();
  if (core_) core_->lock_wallet();
  if (hooks_.exit) hooks_.exit();
}

void Closing::on_menu(std::string_view id) {
  // Clicks arrive on the main thread and stopping can take a while, so the work moves to a worker.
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

// Makes the same three-way choice as hold_time, so change the two together or the notice and the
// question will disagree.
std::vector<Phrase> Closing::quit_paragraphs(const SwapHold& hold) {
  const PhraseValue open = PhraseValue::of_count(hold.open);
  Phrase swaps;
  if (!hold.act_by || *hold.act_by <= hold.now) {
    // No deadline to name: the swap runs until it ends.
    swaps = Phrase("desktop.quit.swaps_open.until_done", {open});
  } else if (hold.utc_offset) {
    swaps = Phrase("desktop.quit.swaps_open.until", {open, PhraseValue::of_time(static_cast<std::int64_t>(*hold.act_by))});
  } else {
    swaps = Phrase("desktop.quit.swaps_open.for", {open, PhraseValue::of_span(*hold.act_by - hold.now)});
  }
  return {std::move(swaps), Phrase("desktop.quit.anyway")};
}

namespace {

std::string quit_words(const SwapHold& hold, Language language) {
  const UserClock clock{static_cast<std::int64_t>(hold.now), hold.utc_offset.value_or(0)};
  // The question's paragraphs in one language: the user's, else English.
  const std::vector<Phrase> paragraphs = Closing::quit_paragraphs(hold);
  const std::optional<std::vector<std::string>> said = contract::window_words(paragraphs, language, clock);
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (!out.empty()) out += "\n\n";
    // Without a rendering the bare keys are shown, so the question still appears.
    out += said ? (*said)[i] : paragraphs[i].key;
  }
  return out;
}

}  // namespace

std::string Closing::quit_message(const SwapHold& hold) { return quit_words(hold, Language::en); }

QuitQuestion Closing::quit_question(const SwapHold& hold, Language language) {
  // The fields are filled by position and all are strings: swapping the last two would compile,
  // yet put the staying label on the button that quits.
  return QuitQuestion{std::string(contract::text_of("desktop.dialog.quit_title", language)), quit_words(hold, language),
                      std::string(contract::text_of("desktop.dialog.quit_anyway", language)),
                      std::string(contract::text_of("desktop.dialog.keep_running", language))};
}

}  // namespace solvenby::shell
