// ApprovalGate: the one door in front of the user's confirmation dialog.
//
// Every app-core function that asks the user directly (signing a message,
// confirming a send, saving the connection settings, ...) builds an
// ApprovalRequest and runs it through the AppCore's one gate with the
// Approver the caller was handed (the shell's native dialog; a script in
// tests). The gate lets one request reach the approver at a time, and after
// a declined request it refuses further ones for a pause that doubles with
// each decline in a row: base, 2 x base, 4 x base, ... at most 20 seconds
// (with the 5-second base: 5, 10, then 20 for every further decline), so
// a page cannot pile dialogs on the user while someone changing their mind
// a few times loses only seconds. One approval resets the sequence, and so
// does a decline that comes a minute or more after the last pause ended.
//
// Thread-safety: run() may be called from any thread at once. The gate's
// lock is held only for its short checks and updates, never while the
// approver runs, so a second request during an open dialog is refused at
// once instead of waiting. Times are read from the injected monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby {

// What the approver shows, passed through the gate untouched: its kind's
// phrases, which the shell words from its own tables in the user's
// language, and the same request in English for the logs and scripts. A
// request whose kind gives no phrases yet (an empty title key) is shown from
// its English.
struct ApprovalRequest {
  std::string title;    // e.g. "Sign a message"
  std::string message;  // the body, paragraphs separated by a blank line
  std::string button;   // the confirming button's label, e.g. "Sign"
  Phrase title_phrase{};
  std::vector<Phrase> paragraphs{};  // the message's, in order
  Phrase button_phrase{};
  // The user's clock its time values are said on: the moment it was asked
  // (Unix seconds) and the UTC offset in minutes east of UTC.
  std::int64_t asked_at{};
  std::int32_t utc_offset_minutes{};
  bool operator==(const ApprovalRequest&) const = default;
};

// Fills `request`'s English title, message and button from its phrases:
// the catalog's English for them, the paragraphs parted by a blank line, a moment said on the
// request's clock. A request whose phrases the catalog can't word keeps its
// English.
void word_in_english(ApprovalRequest& request);

// The user's confirmation dialog, implemented by the shell.
class Approver {
 public:
  virtual ~Approver() = default;
  // True when the user confirmed, false when they declined or cancelled; a
  // message when the request was not shown or got no answer (the caller
  // passes it on). May block for as long as the user takes.
  virtual MessageOr<bool> approve(const ApprovalRequest& request) = 0;
};

class ApprovalGate {
 public:
  static constexpr contract::FixedMessage kAlreadyOpenSaid{"refusals.approvalOpen"};
  static constexpr std::chrono::seconds kDefaultBasePause{5};
  static constexpr std::chrono::seconds kMaxPause{20};
  // A decline this long after the previous pause ended counts as the first.
  static constexpr std::chrono::seconds kForgetAfter{60};

  // `clock` must outlive the gate.
  explicit ApprovalGate(const Clock& clock,
                        std::chrono::nanoseconds base_pause = kDefaultBasePause);
  ApprovalGate(const ApprovalGate&) = delete;
  ApprovalGate& operator=(const ApprovalGate&) = delete;

  // Shows `request` through `approver` unless another request is open
  // (kAlreadyOpenSaid) or a pause after a decline is still running ("Approval
  // paused for {n} second{s} after a cancelled request.", n the remaining
  // time rounded up to whole seconds); refused requests change nothing and
  // never reach the approver. The approver's answer is returned: true
  // resets the decline count and the pause; false adds one to the count
  // (saturating; starting from 0 again when the last pause ended at least
  // kForgetAfter ago) and pauses for base x 2^min(count - 1, 16), at most
  // kMaxPause; a refusal from the approver is returned and touches
  // neither. An exception out of the approver propagates to the caller
  // after the gate is open again, with count and pause as they were.
  MessageOr<bool> run(Approver& approver, const ApprovalRequest& request) EXCLUDES(mu_);

  // The declines in a row so far (0 after an approval).
  std::uint32_t cancellations() const EXCLUDES(mu_);

 private:
  // Ends the open request: an approval or a decline updates the count and
  // the pause; none (a refusal, an exception) leaves them.
  void close(std::optional<bool> approved) EXCLUDES(mu_);
  // The pause after the `count`-th decline in a row (count >= 1).
  std::chrono::nanoseconds pause_after(std::uint32_t count) const;

  const Clock& clock_;
  const std::chrono::nanoseconds base_pause_;

  mutable Mutex mu_;
  // True only while one call is with the approver.
  bool open_ GUARDED_BY(mu_) = false;
  // No request is shown before this instant; kept after it has passed.
  std::optional<Clock::TimePoint> paused_until_ GUARDED_BY(mu_);
  std::uint32_t cancellations_ GUARDED_BY(mu_) = 0;
};

}  // namespace solvenby
