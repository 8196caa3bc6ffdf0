// The program's knowledge of its own updates: the update configuration of
// this build, "updates.json" in the wallet folder (the automatic-check
// choice, the held announcement and what was already notified), the
// in-memory state of the current run's checks, and the status record the
// front-end shows. The manifest fetch, the download and the installer are
// the shell's; it reports every step to app::Updates (update_service.h),
// which keeps these records behind its locks.
//
// Everything here is pure or touches only the one file; safe on any
// thread (the caller serialises saves of one file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app_core/context/outside_services.h"
#include "app_core/text/said.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby {
namespace json {
class Writer;
}

namespace updates {

// The version of this program; every version comparison is made with it.
inline constexpr std::string_view kRunningVersion = "0.2.4";
inline constexpr std::string_view kUpdatesFile = "updates.json";
inline constexpr std::string_view kManifestPath = "/testnet/latest.json";
// Why updates are off in a build without a release key, in the page's tables.
inline constexpr std::string_view kOffReasonKey = "tools.updates.offNoReleaseKey";
// What an install pauses, said before it starts; the page says it in the
// user's language.
inline constexpr std::string_view kInstallNoteKey = "tools.updates.installNote";
inline constexpr contract::FixedMessage kAlreadyCheckingSaid{"refusals.alreadyCheckingUpdates"};
inline constexpr contract::FixedMessage kNotNewerSaid{"refusals.updateNotNewer"};
inline constexpr contract::FixedMessage kNotDownloadedSaid{"refusals.updateNotDownloaded"};
inline constexpr contract::FixedMessage kSwapRunningSaid{"refusals.updateSwapRunning"};
inline constexpr std::uint64_t kCheckEvery = 43'200;     // seconds between automatic checks
inline constexpr std::size_t kMaxVersionBytes = 32;      // of an offered version text
inline constexpr std::size_t kMaxNotesChars = 1'000;     // of the cleaned release notes
inline constexpr std::size_t kMaxDismissed = 64;         // dismissed announcement ids kept

// Whether and how this build can update itself: only the test network,
// and only with a release key and an update host in the services record.
struct UpdateConfig {
  bool on = false;
  std::string release_key;
  std::string manifest_url;
  std::string off_reason;  // when off
  std::optional<Phrase> off_phrase;  // when off: off_reason as a phrase
  // The off reason with its phrase, as a refusal.
  contract::Message off_message() const {
    return app::worded_message(off_phrase, off_reason);
  }
  bool operator==(const UpdateConfig&) const = default;
};
UpdateConfig config(Network network, const OutsideServices& services);

// The content of "updates.json".
struct UpdatesFile {
  bool auto_check = true;
  std::optional<std::string> announcement;  // raw text of the held announcement
  std::uint64_t highest_id = 0;
  std::uint64_t highest_issued = 0;  // Unix seconds
  std::set<std::uint64_t> dismissed;
  std::optional<std::string> notified_version;

  // Each key may be missing; other keys are skipped; a key twice or a value
  // of the wrong type refuses the whole text. "dismissed" is an array of
  // integers (repeats read as one).
  static json::Read<UpdatesFile> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const UpdatesFile&) const = default;
};

// The state of this run's checks; empty at every start. `downloaded` is
// true only while `found_version` is set.
struct UpdateState {
  std::optional<std::uint64_t> last_attempt;  // Unix seconds the last check started
  std::optional<std::uint64_t> last_checked;  // Unix seconds the last check finished
  std::optional<std::string> found_version;
  std::optional<std::string> found_notes;
  std::optional<contract::Message> problem;
  bool checking = false;
  bool downloaded = false;
};

// What the shell's manifest check found.
struct CheckOutcome {
  enum class Kind : std::uint8_t { failed, nothing_offered, offered };
  Kind kind = Kind::nothing_offered;
  std::string text;                  // offered: the version
  std::optional<std::string> notes;  // offered: the release notes
  contract::Message problem;         // failed: what the user is told
  static CheckOutcome failure(contract::Message problem) {
    return {Kind::failed, {}, {}, std::move(problem)};
  }
  static CheckOutcome nothing() { return {}; }
  static CheckOutcome offer(std::string version, std::optional<std::string> notes = {}) {
    return {Kind::offered, std::move(version), std::move(notes), {}};
  }
};

struct ReleaseNotes {
  std::string version;
  std::optional<std::string> notes;
  void serialize(json::Writer& w) const;
  bool operator==(const ReleaseNotes&) const = default;
};

// The record the front-end shows.
struct UpdateStatus {
  std::string current_version;
  bool configured = false;
  std::optional<std::string> off_reason;
  std::optional<Phrase> off_phrase;  // off_reason for the page to say
  bool auto_check = true;
  bool checking = false;
  std::optional<std::uint64_t> last_checked;
  std::optional<ReleaseNotes> available;  // only once downloaded
  bool downloaded = false;
  std::optional<std::string> problem;
  std::optional<Phrase> problem_phrase;  // problem for the page to say
  std::string install_note;
  void serialize(json::Writer& w) const;
  bool operator==(const UpdateStatus&) const = default;
};

// "updates.json" as read when the AppCore is built. A missing file gives
// the defaults; an unreadable or damaged one the defaults with
// highest_issued = `now` (so announcements issued before now are refused),
// and a line on the standard error stream.
struct Loaded {
  std::filesystem::path path;
  UpdateConfig config;
  UpdatesFile file;
};
Loaded load_state(const std::filesystem::path& wallet_folder, Network network,
                  const OutsideServices& services, std::uint64_t now);

// Writes the file whole (pretty, two blanks, absent texts as null) through a
// temporary beside it, making the folder when missing; fails with the
// system's reason, the page's sentence around it as its phrase.
MessageOr<void> save_state(const std::filesystem::path& path, const UpdatesFile& file);

// Whether `candidate` is a newer version than `current` by Semantic
// Versioning 2.0.0 precedence; false when either does not parse or either
// carries build metadata.
bool is_newer_version(std::string_view current, std::string_view candidate);

// The offered notes as shown: lines cleaned and trimmed, empty ones
// dropped, "- " and "* " markers as "• ", joined by single spaces, cut to
// 1,000 characters; none when empty or when the text looks suspicious.
std::optional<std::string> release_notes_text(const std::optional<std::string>& notes);

// Pure rules of the state machine, applied by app::Updates under its locks.
// The check is due: never while checking, at once with no earlier
// attempt, else once 12 hours have passed (a clock that went back counts
// as no time passed).
bool check_due(const UpdateState& state, std::uint64_t now);
// A finished check applied to the state; `now` is its end time. Returns
// the cleaned offered version when an offer was ignored (for the caller's
// standard-error line), else none.
std::optional<std::string> apply_outcome(UpdateState& state, const CheckOutcome& outcome,
                                         std::uint64_t now);
UpdateStatus status_of(const UpdateConfig& config, bool auto_check, const UpdateState& state);

}  // namespace updates
}  // namespace solvenby
