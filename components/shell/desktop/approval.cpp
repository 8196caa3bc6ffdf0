#include "shell/desktop/approval.h"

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

std::string approval_message(const ApprovalRequest& request, bool second_try) {
  if (!second_try) return request.message;
  return std::string(kTooQuickly) + "\n\n" + request.message;
}

Result<bool, std::string> ask_approval(ApprovalPrompt& prompt, const ApprovalRequest& request) {
  using std::chrono::seconds;
  if (!keys_released(prompt)) return fail(std::string(kKeyHeldRefusal));
  const DialogAnswer first = prompt.ask(request, false);
  if (!first.yes) return false;
  if (first.elapsed >= seconds(1)) return true;
  if (!keys_released(prompt)) return fail(std::string(kKeyHeldRefusal));
  const DialogAnswer second = prompt.ask(request, true);
  // The prompt takes no earlier yes; one that came through all the same
  // still counts as no answer given in time.
  return second.yes && second.elapsed >= kSecondTryHold;
}

}  // namespace solvenby::shell
