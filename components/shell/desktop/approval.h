// The approval the app core's gate asks for (signing, sends, swaps,
// protective settings), asked in a blocking warning dialog with two guards
// that make a yes mean the question was read: a key (Return, keypad Enter,
// space) still held when the dialog would appear refuses, once it has been
// held 2 s; and a yes within the first second is asked again, with the
// "too quickly" sentence in front, in a dialog that takes no yes for its
// first 3 s: its confirming button is off until then, and a yes that still
// comes earlier is passed over while the dialog stays open for the real
// answer.
//
// Thread-safety: ask_approval runs on the command's worker and blocks it
// until the user answers; the prompt's dialog is shown by the main loop.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/result.h"

namespace solvenby::shell {

struct DialogAnswer {
  bool yes = false;
  // From the moment the dialog became visible (from the start of the
  // asking when that moment wasn't seen) to the answer.
  std::chrono::nanoseconds elapsed{0};
};

// What the asking needs of the desktop.
class ApprovalPrompt {
 public:
  virtual ~ApprovalPrompt() = default;
  // Whether Return, keypad Enter or space is held down in our windows now.
  virtual bool key_held() = 0;
  // Waits `duration` on the calling thread.
  virtual void pause(std::chrono::nanoseconds duration) = 0;
  // The dialog: title, the message (after the "too quickly" sentence and a
  // blank line on a second try), the request's confirming button and
  // "Cancel"; blocks until answered. On a second try a yes before
  // kSecondTryHold from the dialog's showing isn't an answer: the dialog
  // stays, and its elapsed time counts from the showing.
  virtual DialogAnswer ask(const ApprovalRequest& request, bool second_try) = 0;
};

inline constexpr std::string_view kKeyHeldRefusal =
    "This was refused because a key was held down when it would have asked you. Take your hands off the "
    "keyboard and try again.";
inline constexpr std::string_view kTooQuickly =
    "That was answered too quickly to have been read. Read it, then answer again: an answer in the next 3 "
    "seconds isn't taken.";
inline constexpr std::chrono::seconds kSecondTryHold{3};
inline constexpr std::chrono::milliseconds kKeyPause{20};
inline constexpr std::chrono::seconds kKeyWaitLimit{2};

// The message shown: the request's, behind kTooQuickly and a blank line on
// a second try.
std::string approval_message(const ApprovalRequest& request, bool second_try);

// Approved (true), not approved (false), or the key-held refusal.
Result<bool, std::string> ask_approval(ApprovalPrompt& prompt, const ApprovalRequest& request);

// The approver handed to the app core: ask_approval over `prompt`, which
// must outlive it.
class DialogApprover final : public Approver {
 public:
  explicit DialogApprover(ApprovalPrompt& prompt) : prompt_(prompt) {}
  Result<bool, std::string> approve(const ApprovalRequest& request) override {
    return ask_approval(prompt_, request);
  }

 private:
  ApprovalPrompt& prompt_;
};

}  // namespace solvenby::shell
