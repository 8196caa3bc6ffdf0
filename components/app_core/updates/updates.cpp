/*
 * Turns the services record, updates.json and the result of each check into the update state and
 * the status record the user sees. load_state works out the configuration and reads the file, and
 * save_state writes it back. During a run check_due says whether a check may start, apply_outcome
 * folds its result into UpdateState, and status_of copies that state out for display. An offered
 * version and its notes are outside text, so apply_outcome stores them only after the version
 * comparison and the text filters here. Nothing here takes a lock, so the caller must guard the
 * state it passes in.
 */
#include "app_core/updates/updates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "contract/catalog.h"
#include "contract/json_writer.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::updates {
namespace {

// Far above any file this program writes; a larger one reads as damaged
// (a held announcement is at most 4,096 bytes).
constexpr std::size_t kMaxFileSize = 64 * 1024;

// Unlike std::isspace, this doesn't depend on the locale and is defined for the negative char
// values that UTF-8 bytes can have.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The first `n` Unicode scalar values of UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) aren't counted, so the cut falls just before a lead byte and
    // never splits a character. With n = 1, the bytes C3 A9 21 give C3 A9: C3 counts, A9 is
    // skipped, and 21 meets the limit.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == n) return s.substr(0, i);
    ++count;
  }
  return s;
}

// ---- Semantic Versioning 2.0.0 ----

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero (a lone "0" is fine).
std::optional<std::string_view> numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  return s;
}

// Gives at least one piece and keeps empty ones: "" gives one empty piece, "1..2" gives "1", ""
// and "2". parse_version relies on this to refuse empty identifiers.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// The views point into the text given to parse_version, which must outlive this. Numbers stay as
// text, so one of any length compares without overflow.
struct Version {
  std::array<std::string_view, 3> core;  // numeric texts
  std::vector<std::string_view> pre;
  bool has_build = false;
};

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view rest = text;
  // Build metadata comes off first because it may hold hyphens: in "1.0.0+a-b" the dash would
  // otherwise be taken for the start of a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (const auto id : split(build, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
    }
    v.has_build = true;
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1.2" gives
  // "rc-1" and "2".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto id : split(rest.substr(dash + 1), '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
      // "1.0.0-01" is refused for its leading zero, while "1.0.0-0a" passes because "0a" isn't all
      // digits.
      if (is_digits(id) && !numeric(id)) return std::nullopt;
      v.pre.push_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto parts = split(rest, '.');
  if (parts.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto n = numeric(parts[i]);
    if (!n) return std::nullopt;
    v.core[i] = *n;
  }
  return v;
}

// Numeric texts without leading zeros: longer is larger, else by bytes.
int compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Two numeric identifiers compare by value, so 2 is below 11; a numeric one is below one with
// letters; the rest compare by bytes.
int compare_ident(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) return compare_numeric(a, b);
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

int compare(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (const int c = compare_numeric(a.core[i], b.core[i]); c != 0) return c;
  }
  // With equal cores the version without a pre-release is the higher: 1.0.0 is above 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compare_ident(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list is the higher: alpha is below
  // alpha.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

json::Status read_dismissed(json::Reader& r, UpdatesFile& out) {
  std::vector<std::uint64_t> ids;
  SOLVENBY_TRY(json::read_value(r, ids));
  out.dismissed = std::set<std::uint64_t>(ids.begin(), ids.end());
  return {};
}

// `downloaded` must fall together with `found_version`, since it may be true only while a version
// is set. The check times and `checking` are left alone.
void clear_found(UpdateState& state) {
  state.found_version.reset();
  state.found_notes.reset();
  state.problem.reset();
  state.downloaded = false;
}

}  // namespace

UpdateConfig config(Network network, const OutsideServices& services) {
  UpdateConfig c;
  if (network == Network::testnet && !services.release_key.empty() &&
      !services.update_host.empty()) {
    c.on = true;
    c.release_key = services.release_key;
    c.manifest_url = services.update_host + std::string(kManifestPath);
  } else {
    // The same reason is given whichever of the three conditions failed; the key and the manifest
    // address stay empty.
    const contract::Message off = contract::FixedMessage{kOffReasonKey};
    c.off_reason = off.english();
    c.off_phrase = off.phrase();
  }
  return c;
}

json::Read<UpdatesFile> UpdatesFile::deserialize(json::Reader& r) {
  using json::Absent;
  using json::field;
  // "dismissed" has its own reader because the file holds an array and the record a set.
  static constexpr std::array<json::Field<UpdatesFile>, 6> kFields{
      field<&UpdatesFile::auto_check>("auto_check", Absent::Default),
      field<&UpdatesFile::announcement>("announcement", Absent::Default),
      field<&UpdatesFile::highest_id>("highest_id", Absent::Default),
      field<&UpdatesFile::highest_issued>("highest_issued", Absent::Default),
      json::Field<UpdatesFile>{"dismissed", Absent::Default, &read_dismissed},
      field<&UpdatesFile::notified_version>("notified_version", Absent::Default),
  };
  return json::read_record(r, "UpdatesFile", kFields);
}

// The names must match those in deserialize: a key it doesn't know is skipped on load, and the
// field would fall back to its default.
void UpdatesFile::serialize(json::Writer& w) const {
  w.begin_object()
      .field("auto_check", auto_check)
      .field("announcement", announcement)
      .field("highest_id", highest_id)
      .field("highest_issued", highest_issued)
      .field("dismissed", dismissed)
      .field("notified_version", notified_version)
      .end_object();
}

void ReleaseNotes::serialize(json::Writer& w) const {
  w.begin_object().field("version", version).field("notes", notes).end_object();
}

void UpdateStatus::serialize(json::Writer& w) const {
  w.begin_object()
      .field("current_version", current_version)
      .field("configured", configured)
      .field("off_reason", off_reason)
      .field("off_phrase", off_phrase)
      .field("auto_check", auto_check)
      .field("checking", checking)
      .field("last_checked", last_checked)
      .field("available", available)
      .field("downloaded", downloaded)
      .field("problem", problem)
      .field("problem_phrase", problem_phrase)
      .field("install_note", install_note)
      .end_object();
}

Loaded load_state(const std::filesystem::path& wallet_folder, Network network,
                  const OutsideServices& services, std::uint64_t now) {
  // Path and configuration are filled in before the file is read, so each early return below still
  // gives a usable record.
  Loaded out{wallet_folder / kUpdatesFile, config(network, services), {}};
  const auto bytes = files::read_file(out.path, kMaxFileSize);
  if (!bytes) {
    if (bytes.error().code == ENOENT) return out;
    fmt::print(stderr,
               "updates.json couldn't be read ({}); announcements issued before now are refused\n",
               std::strerror(bytes.error().code));
    // Once the stored mark is lost, the default 0 would put no lower bound on issue times.
    out.file.highest_issued = now;
    return out;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto file = json::read_whole(text, [](json::Reader& r) { return UpdatesFile::deserialize(r); });
  if (!file) {
    fmt::print(stderr, "updates.json is damaged; announcements issued before now are refused\n");
    out.file.highest_issued = now;
    return out;
  }
  out.file = std::move(*file);
  return out;
}

namespace {

// The system's (or the JSON writer's) words as they are, the page's
// sentence around them.
contract::Message not_saved(std::string reason) {
  return contract::Message::of("refusals.updatesNotSaved", {std::move(reason)});
}

}  // namespace

MessageOr<void> save_state(const std::filesystem::path& path, const UpdatesFile& file) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(not_saved(ec.message()));
  // The text is built in full before the file is touched, so a failure here leaves the stored one
  // as it was.
  auto text = json::pretty(file);
  if (!text) return fail(not_saved(std::move(text).error().text));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (auto written = files::replace_file(path, ByteView(data, text->size())); !written)
    return fail(not_saved(std::strerror(written.error().code)));
  return {};
}

bool is_newer_version(std::string_view current, std::string_view candidate) {
  const auto a = parse_version(current);
  const auto b = parse_version(candidate);
  // A running version that doesn't parse also ends here, and then no offer would ever count as
  // newer.
  if (!a || !b || a->has_build || b->has_build) return false;
  // From 0.2.4, 0.2.10 is newer because "10" has more digits than "4"; 0.2.5-rc.1 is newer too,
  // but 0.2.4-rc.1 is not.
  return compare(*b, *a) > 0;
}

// Where cleaning leaves plain text as it is, the lines "Fixed:", "", "* a" and "- b" become
// "Fixed: • a • b".
std::optional<std::string> release_notes_text(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  std::string joined;
  for (std::string_view line : split(*notes, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string cleaned = link::clean_text(line);
    const std::string_view t = trim(cleaned);
    if (t.empty()) continue;
    if (t.size() >= 2 && (t.starts_with("- ") || t.starts_with("* "))) {
      joined += "• ";
      joined += trim(t.substr(2));
    } else {
      joined += t;
    }
    joined += ' ';
  }
  // Runs on the joined text before the cut, so a suspicious passage that spans lines or lies
  // beyond the limit still drops the notes. The version is offered without them.
  if (scam::suspicious_reason(joined)) return std::nullopt;
  const std::string_view cut = first_chars(trim(joined), kMaxNotesChars);
  if (cut.empty()) return std::nullopt;
  return std::string(cut);
}

bool check_due(const UpdateState& state, std::uint64_t now) {
  if (state.checking) return false;
  if (!state.last_attempt) return true;
  // A plain unsigned subtraction would wrap when the clock went back and make the check due at
  // once: an attempt at 1,000 and now at 900 must give 0.
  const std::uint64_t passed = now >= *state.last_attempt ? now - *state.last_attempt : 0;
  return passed >= kCheckEvery;
}

std::optional<std::string> apply_outcome(UpdateState& state, const CheckOutcome& outcome,
                                         std::uint64_t now) {
  state.checking = false;
  state.last_checked = now;
  switch (outcome.kind) {
    case CheckOutcome::Kind::failed:
      // What was found earlier stays, so a downloaded update is still shown beside the problem.
      state.problem = outcome.problem;
      return std::nullopt;
    case CheckOutcome::Kind::nothing_offered:
      clear_found(state);
      return std::nullopt;
    case CheckOutcome::Kind::offered:
      break;
  }
  const std::string& version = outcome.text;
  // Length is tested first, so the later tests only see short text.
  const bool taken = version.size() <= kMaxVersionBytes && !scam::suspicious_reason(version) &&
                     is_newer_version(kRunningVersion, version);
  if (!taken) {
    clear_found(state);
    // Here the limit counts characters, not bytes.
    return std::string(first_chars(link::clean_text(version), kMaxVersionBytes));
  }
  // Must run before `found_version` is overwritten. Offering the same version again keeps its
  // download; if 0.2.5 was downloaded and 0.2.6 is offered, the flag falls.
  if (state.found_version != version) state.downloaded = false;
  state.found_version = version;
  state.found_notes = release_notes_text(outcome.notes);
  state.problem.reset();
  return std::nullopt;
}

UpdateStatus status_of(const UpdateConfig& config, bool auto_check, const UpdateState& state) {
  UpdateStatus s;
  s.current_version = std::string(kRunningVersion);
  s.configured = config.on;
  if (!config.on) {
    s.off_reason = config.off_reason;
    s.off_phrase = config.off_phrase;
  }
  s.auto_check = auto_check;
  s.checking = state.checking;
  s.last_checked = state.last_checked;
  // A version found but not yet downloaded is left out of the status.
  if (state.downloaded && state.found_version)
    s.available = ReleaseNotes{*state.found_version, state.found_notes};
  s.downloaded = state.downloaded;
  if (state.problem) {
    s.problem = state.problem->english();
    s.problem_phrase = state.problem->phrase();
  }
  s.install_note = std::string(contract::english_of(kInstallNoteKey));
  return s;
}

}  // namespace solvenby::updates
