#include "shell/desktop/approval.h"

#include "shell/desktop/dialog_texts.h"

#include <string>

namespace solvenby::shell {

namespace {

// Waits out a held key in 20 ms pauses, 2 s in all; whether it was let go.
bool keys_released(ApprovalPrompt& prompt) {
  constexpr auto kLooks = kKeyWaitLimit / kKeyPause;
  for (long i = 0; i < kLooks; ++i) {
    if (!prompt.key_held()) return true;
    prompt.pause(kKeyPause);
  }
  return !prompt.key_held();
}

// The refusal while a key is held.
contract::Message key_held_refusal() { return kKeyHeldSaid; }

}  // namespace

ApprovalDialog approval_dialog(const ApprovalRequest& request, bool second_try, Language language) {
  ApprovalRequest shown = translated_request(request, language);
  ApprovalDialog dialog{std::move(shown.title), std::move(shown.message), std::move(shown.button),
                        std::string(contract::text_of("desktop.dialog.cancel", language)), std::string()};
  if (second_try) {
    dialog.message = std::string(contract::text_of("desktop.dialog.too_quickly", language)) + "\n\n" + dialog.message;
    dialog.waiting = std::string(contract::text_of("desktop.dialog.read_first", language));
    if (const auto at = dialog.waiting.find("{1}"); at != std::string::npos)
      dialog.waiting.replace(at, 3, dialog.confirm);
  }
  return dialog;
}

std::string confirm_label(const ApprovalDialog& dialog, std::chrono::nanoseconds shown_for) {
  if (dialog.waiting.empty() || shown_for >= kSecondTryHold) return dialog.confirm;
  const auto left = std::chrono::ceil<std::chrono::seconds>(kSecondTryHold - shown_for).count();
  std::string label = dialog.waiting;
  if (const auto at = label.find("{2}"); at != std::string::npos) label.replace(at, 3, std::to_string(left));
  return label;
}

MessageOr<bool> ask_approval(ApprovalPrompt& prompt, const ApprovalRequest& request, Language language) {
  using std::chrono::seconds;
  if (!keys_released(prompt)) return fail(key_held_refusal());
  const DialogAnswer first = prompt.ask(approval_dialog(request, false, language), false);
  if (!first.yes) return false;
  if (first.elapsed >= seconds(1)) return true;
  if (!keys_released(prompt)) return fail(key_held_refusal());
  const DialogAnswer second = prompt.ask(approval_dialog(request, true, language), true);
  // The prompt takes no earlier yes; one that came through all the same
  // still counts as no answer given in time.
  return second.yes && second.elapsed >= kSecondTryHold;
}

}  // namespace solvenby::shell
