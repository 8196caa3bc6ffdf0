#include "shell/desktop/approval.h"

#include "shell/desktop/dialog_texts.h"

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

}  // namespace

ApprovalDialog approval_dialog(const ApprovalRequest& request, bool second_try, Language language) {
  ApprovalRequest shown = translated_request(request, language);
  ApprovalDialog dialog{std::move(shown.title), std::move(shown.message), std::move(shown.button),
                        std::string(dialog_text(DialogText::cancel, language))};
  if (second_try) dialog.message = std::string(dialog_text(DialogText::too_quickly, language)) + "\n\n" + dialog.message;
  return dialog;
}

Result<bool, std::string> ask_approval(ApprovalPrompt& prompt, const ApprovalRequest& request, Language language) {
  using std::chrono::seconds;
  if (!keys_released(prompt)) return fail(std::string(kKeyHeldRefusal));
  const DialogAnswer first = prompt.ask(approval_dialog(request, false, language), false);
  if (!first.yes) return false;
  if (first.elapsed >= seconds(1)) return true;
  if (!keys_released(prompt)) return fail(std::string(kKeyHeldRefusal));
  const DialogAnswer second = prompt.ask(approval_dialog(request, true, language), true);
  // The prompt takes no earlier yes; one that came through all the same
  // still counts as no answer given in time.
  return second.yes && second.elapsed >= kSecondTryHold;
}

}  // namespace solvenby::shell
