/*
 * Words confirmation requests in English and lets one at a time through to the approver. run
 * checks and claims the gate under one lock, calls the approver with the lock released, then has
 * close free the gate and turn the answer into a new count and pause.
 */
#include "app_core/context/approval_gate.h"

#include <limits>

#include <fmt/format.h>

#include "common/checked_math.h"
#include "contract/catalog.h"

namespace solvenby {

void word_in_english(ApprovalRequest& request) {
  // Title and button go first, so the worded list has them at 0 and 1 and the paragraphs from 2
  // on.
  std::vector<Phrase> phrases{request.title_phrase, request.button_phrase};
  phrases.insert(phrases.end(), request.paragraphs.begin(), request.paragraphs.end());
  const contract::UserClock clock{request.asked_at, request.utc_offset_minutes};
  std::optional<std::vector<std::string>> said = contract::window_words(phrases, Language::en, clock);
  if (!said) return;
  request.title = std::move((*said)[0]);
  request.button = std::move((*said)[1]);
  request.message.clear();
  for (std::size_t i = 2; i < said->size(); ++i) {
    if (!request.message.empty()) request.message += "\n\n";
    request.message += (*said)[i];
  }
}

ApprovalGate::ApprovalGate(const Clock& clock, std::chrono::nanoseconds base_pause)
    : clock_(clock), base_pause_(base_pause) {}

std::chrono::nanoseconds ApprovalGate::pause_after(std::uint32_t count) const {
  // The cap of 16 keeps the 64-bit shift defined for large counts; with a 5-second base, count 3
  // shifts by 2 and gives 20 seconds.
  const std::uint32_t shift = count - 1 < 16 ? count - 1 : 16;
  const auto base = static_cast<std::uint64_t>(base_pause_.count());
  const auto max = static_cast<std::uint64_t>(std::chrono::nanoseconds(kMaxPause).count());
  // A product that overflows counts as the longest pause too.
  const std::uint64_t pause = checked::mul(base, std::uint64_t{1} << shift).value_or(max);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(pause < max ? pause : max));
}

MessageOr<bool> ApprovalGate::run(Approver& approver, const ApprovalRequest& request) {
  {
    MutexLock lock(mu_);
    if (open_) return fail(contract::Message(kAlreadyOpenSaid));
    if (paused_until_) {
      const Clock::TimePoint now = clock_.now();
      if (*paused_until_ > now) {
        const auto remaining = *paused_until_ - now;
        // The cast truncates, so 4.2 seconds left gives 4 and is raised to 5; a running pause is
        // never reported as 0 seconds.
        auto n = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
        if (remaining > std::chrono::seconds(n)) ++n;
        return fail(contract::Message::of(
            "refusals.approvalPaused",
            {contract::span_part(static_cast<std::uint64_t>(n))}));
      }
    }
    open_ = true;
  }
  MessageOr<bool> answer = false;
  try {
    answer = approver.approve(request);
  } catch (...) {
    // Without this, open_ would stay true and later requests would be refused.
    close(std::nullopt);
    throw;
  }
  close(answer ? std::optional<bool>(*answer) : std::nullopt);
  return answer;
}

void ApprovalGate::close(std::optional<bool> approved) {
  MutexLock lock(mu_);
  open_ = false;
  if (!approved) return;
  if (*approved) {
    cancellations_ = 0;
    paused_until_.reset();
  } else {
    const Clock::TimePoint now = clock_.now();
    // Reads the old pause end before it is overwritten below: if it ended at 100 s, a decline at
    // 160 s brings the count to 1.
    if (paused_until_ && now - *paused_until_ >= kForgetAfter) cancellations_ = 0;
    if (cancellations_ < std::numeric_limits<std::uint32_t>::max()) ++cancellations_;
    paused_until_ = now + pause_after(cancellations_);
  }
}

std::uint32_t ApprovalGate::cancellations() const {
  MutexLock lock(mu_);
  return cancellations_;
}

}  // namespace solvenby
