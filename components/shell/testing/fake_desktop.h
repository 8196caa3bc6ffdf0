// Scripted desktop parts for tests: a core whose answers the test sets, a
// notifier, quit dialog, approval prompt, file dialogs and tray that record
// what they were asked and answer from a script. Each is safe to use from
// several threads at once.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"
#include "shell/desktop/facilities.h"

namespace solvenby::shell_testing {

class FakeDesktopCore final : public shell::DesktopCore {
 public:
  // What the core answers; set by the test.
  struct State {
    Result<bool, std::string> unlocked = false;
    std::optional<shell::SwapHold> hold;
    std::optional<shell::SwapsDue> due;
    bool keep_in_tray = false;
    std::optional<std::vector<shell::MiningLane>> tray_lanes = std::vector<shell::MiningLane>();
    std::vector<shell::MiningLane> menu_lanes;
    bool helper = false;
  };

  void set(std::function<void(State&)> change) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    change(state_);
  }
  int locks() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return locks_;
  }
  int stops() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return stops_;
  }

  Result<bool, std::string> wallet_unlocked() override { return read().unlocked; }
  std::optional<shell::SwapHold> swap_hold() override { return read().hold; }
  std::optional<shell::SwapsDue> swaps_due() override { return read().due; }
  bool keep_in_tray() override { return read().keep_in_tray; }
  std::optional<std::vector<shell::MiningLane>> tray_mining_lanes() override { return read().tray_lanes; }
  std::vector<shell::MiningLane> mining_menu_state() override { return read().menu_lanes; }
  bool helper_node_running() override { return read().helper; }
  void stop_mining() override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++stops_;
  }
  void lock_wallet() override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++locks_;
    state_.unlocked = false;
  }

 private:
  State read() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return state_;
  }
  mutable Mutex mutex_;
  State state_ GUARDED_BY(mutex_);
  int locks_ GUARDED_BY(mutex_) = 0;
  int stops_ GUARDED_BY(mutex_) = 0;
};

class FakeNotifier final : public shell::Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    shown_.emplace_back(std::string(title), std::string(body));
  }
  std::vector<std::pair<std::string, std::string>> shown() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return shown_;
  }

 private:
  mutable Mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_ GUARDED_BY(mutex_);
};

// Answers each question with the next scripted answer ("Keep running" when
// the script is used up) and keeps the messages.
class FakeQuitDialog final : public shell::QuitDialog {
 public:
  void answer(bool quit) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    answers_.push_back(quit);
  }
  bool confirm_quit(const shell::QuitQuestion& question) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    asked_.push_back(question.message);
    questions_.push_back(question);
    if (answers_.empty()) return false;
    const bool quit = answers_.front();
    answers_.pop_front();
    return quit;
  }
  std::vector<std::string> asked() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return asked_;
  }
  std::vector<shell::QuitQuestion> questions() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return questions_;
  }

 private:
  mutable Mutex mutex_;
  std::deque<bool> answers_ GUARDED_BY(mutex_);
  std::vector<std::string> asked_ GUARDED_BY(mutex_);
  std::vector<shell::QuitQuestion> questions_ GUARDED_BY(mutex_);
};

// Over a manual clock: a key held until the clock reaches `held_until`,
// pauses that move the clock, and dialogs answered from a script (each
// answer after its delay on the clock from the dialog's showing; "Cancel"
// when the script is used up). As the real dialog does, a second try
// passes over a yes before kSecondTryHold and stays open: the script's
// next answer is then given to the same dialog.
class FakeApprovalPrompt final : public shell::ApprovalPrompt {
 public:
  explicit FakeApprovalPrompt(ManualClock& clock) : clock_(clock) {}

  struct Asked {
    std::string message;
    bool second_try = false;
    int passed_over = 0;  // early yeses the dialog stayed open through
    shell::ApprovalDialog dialog;
  };

  void hold_key_for(std::chrono::nanoseconds d) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    held_until_ = clock_.now() + d;
  }
  void answer(bool yes, std::chrono::nanoseconds after) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    answers_.emplace_back(yes, after);
  }
  std::vector<Asked> asked() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return asked_;
  }

  bool key_held() override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return held_until_ && clock_.now() < *held_until_;
  }
  void pause(std::chrono::nanoseconds d) override { clock_.advance(d); }
  shell::DialogAnswer ask(const shell::ApprovalDialog& dialog, bool second_try) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    asked_.push_back({dialog.message, second_try, 0, dialog});
    const Clock::TimePoint shown = clock_.now();
    while (!answers_.empty()) {
      const auto [yes, after] = answers_.front();
      answers_.pop_front();
      if (shown + after > clock_.now()) clock_.advance(shown + after - clock_.now());
      if (second_try && yes && after < shell::kSecondTryHold) {
        ++asked_.back().passed_over;
        continue;
      }
      return {yes, after};
    }
    return {false, clock_.now() - shown};
  }

 private:
  ManualClock& clock_;
  mutable Mutex mutex_;
  std::optional<Clock::TimePoint> held_until_ GUARDED_BY(mutex_);
  std::deque<std::pair<bool, std::chrono::nanoseconds>> answers_ GUARDED_BY(mutex_);
  std::vector<Asked> asked_ GUARDED_BY(mutex_);
};

class FakeFileDialogs final : public shell::FileDialogs {
 public:
  void answer(std::optional<std::filesystem::path> path) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    answer_ = std::move(path);
  }
  std::optional<std::filesystem::path> choose(const shell::FileDialogRequest& request) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    requests_.push_back(request);
    return answer_;
  }
  std::vector<shell::FileDialogRequest> requests() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return requests_;
  }

 private:
  mutable Mutex mutex_;
  std::optional<std::filesystem::path> answer_ GUARDED_BY(mutex_);
  std::vector<shell::FileDialogRequest> requests_ GUARDED_BY(mutex_);
};

// Records every call as one line: "tooltip: ...", "badged: 1", "label: ...",
// "stop: 0", "menu: {stop} | {open} | {quit}".
class FakeTray final : public shell::TrayIcon {
 public:
  void set_tooltip(std::string_view t) override { add("tooltip: " + std::string(t)); }
  void set_badged(bool b) override { add(std::string("badged: ") + (b ? "1" : "0")); }
  void set_mining_label(std::string_view t) override { add("label: " + std::string(t)); }
  void set_stop_enabled(bool e) override { add(std::string("stop: ") + (e ? "1" : "0")); }
  void set_menu_labels(std::string_view stop, std::string_view open,
                       std::string_view quit) override {
    add("menu: " + std::string(stop) + " | " + std::string(open) + " | " + std::string(quit));
  }

  std::vector<std::string> calls() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return calls_;
  }
  void clear() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string line) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    calls_.push_back(std::move(line));
  }
  mutable Mutex mutex_;
  std::vector<std::string> calls_ GUARDED_BY(mutex_);
};

// All of them together, as a toolkit hands them out; `with_tray` false is a
// desktop without a tray host.
struct FakeDesktop {
  explicit FakeDesktop(ManualClock& clock) : approval(std::make_shared<FakeApprovalPrompt>(clock)) {}

  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeQuitDialog> quit = std::make_shared<FakeQuitDialog>();
  std::shared_ptr<FakeApprovalPrompt> approval;
  std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
  bool with_tray = true;
  // The tray made, its pictures and the menu handler it was given.
  FakeTray* tray = nullptr;
  std::optional<shell::TrayImages> tray_images;
  shell::TrayMenuHandler on_menu;

  shell::DesktopFacilities facilities() {
    shell::DesktopFacilities f;
    f.notifier = notifier;
    f.quit_dialog = quit;
    f.approval = approval;
    f.files = files;
    f.make_tray = [this](const shell::TrayImages& images, shell::TrayMenuHandler handler,
                         shell::TrayShownHandler shown) -> Result<std::unique_ptr<shell::TrayIcon>, std::string> {
      if (!with_tray) return std::unique_ptr<shell::TrayIcon>();
      auto made = std::make_unique<FakeTray>();
      tray = made.get();
      tray_images = images;
      on_menu = std::move(handler);
      if (shown) shown();
      return std::unique_ptr<shell::TrayIcon>(std::move(made));
    };
    return f;
  }
};

}  // namespace solvenby::shell_testing
