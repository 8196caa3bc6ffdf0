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
#include "common/dialog_language.h"
#include "common/result.h"

namespace solvenby::shell {

struct DialogAnswer {
  bool yes = false;
  // From the moment the dialog became visible (from the start of the
  // asking when that moment wasn't seen) to the answer.
  std::chrono::nanoseconds elapsed{0};
};

// What an approval dialog shows, in the language it asks in.
struct ApprovalDialog {
  std::string title;
  // The request's message, after the "too quickly" sentence and a blank
  // line on a second try.
  std::string message;
  std::string confirm;  // the request's confirming button
  std::string cancel;   // "Cancel"
  // On a second try, the confirming button's label while no yes is taken,
  // with "{2}" for the whole seconds left ("Read it first: Send works in
  // {2} s"); empty on a first try.
  std::string waiting;
  bool operator==(const ApprovalDialog&) const = default;
};

// The confirming button's label `shown_for` after the dialog appeared: the
// waiting label with the seconds left (rounded up) while a yes isn't taken
// yet, else the button's own name.
std::string confirm_label(const ApprovalDialog& dialog, std::chrono::nanoseconds shown_for);

// What the asking needs of the desktop.
class ApprovalPrompt {
 public:
  virtual ~ApprovalPrompt() = default;
  // Whether Return, keypad Enter or space is held down in our windows now.
  virtual bool key_held() = 0;
  // Waits `duration` on the calling thread.
  virtual void pause(std::chrono::nanoseconds duration) = 0;
  // The dialog with its texts as given; blocks until answered. On a second
  // try a yes before kSecondTryHold from the dialog's showing isn't an
  // answer: the dialog stays, and its elapsed time counts from the showing.
  virtual DialogAnswer ask(const ApprovalDialog& dialog, bool second_try) = 0;
};

inline constexpr contract::FixedMessage kKeyHeldSaid{"refusals.keyHeld"};
inline constexpr std::string_view kTooQuickly =
    "That was answered too quickly to have been read. Read it, then answer again: an answer in the next 3 "
    "seconds isn't taken.";
inline constexpr std::string_view kReadFirst = "Read it first: {1} works in {2} s";
inline constexpr std::chrono::seconds kSecondTryHold{3};
inline constexpr std::chrono::milliseconds kKeyPause{20};
inline constexpr std::chrono::seconds kKeyWaitLimit{2};

// The dialog shown for `request` in `language` (the request all in it or
// all as it came, dialog_texts.h): its message behind the "too quickly"
// sentence and a blank line on a second try.
ApprovalDialog approval_dialog(const ApprovalRequest& request, bool second_try, Language language = Language::en);

// Approved (true), not approved (false), or the key-held refusal. The
// dialog asks in `language`.
MessageOr<bool> ask_approval(ApprovalPrompt& prompt, const ApprovalRequest& request,
                             Language language = Language::en);

// The approver handed to the app core: ask_approval over `prompt`, in the
// language `language` holds when it asks (English without one); both must
// outlive it.
class DialogApprover final : public Approver {
 public:
  explicit DialogApprover(ApprovalPrompt& prompt, const LanguageChoice* language = nullptr)
      : prompt_(prompt), language_(language) {}
  MessageOr<bool> approve(const ApprovalRequest& request) override {
    return ask_approval(prompt_, request, language_ ? language_->get() : Language::en);
  }

 private:
  ApprovalPrompt& prompt_;
  const LanguageChoice* const language_;
};

}  // namespace solvenby::shell
