/*
 * Runs an update from manifest to replaced program file. Updater::check fetches and reads the
 * manifest, reports the outcome to app::Updates, downloads a newer release, verifies its signature
 * and keeps the bytes in memory under hold_mu_. Updater::install takes those bytes out, locks the
 * wallet, verifies them again and swaps the program file by a rename. The held bytes and the
 * downloaded mark in app::Updates are separate, and an install needs both to agree on the version.
 * Failure details go to standard error, while the user sees fixed messages.
 */
#include "app_core/updates/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <utility>

#include "app_core/updates/minisign.h"
#include "app_core/updates/update_service.h"
#include "common/files.h"
#include "http/json_answer.h"

namespace solvenby::updates {
namespace {

// Gives a pointer into `o`, valid only while `o` lives. A value that isn't an object counts as
// having no members, so callers get a "has no" error instead of an exception.
const nlohmann::json* member(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

Result<std::string, std::string> text_member(const nlohmann::json& o, const char* key) {
  const auto* v = member(o, key);
  if (!v) return fail(fmt::format("the manifest has no \"{}\"", key));
  if (!v->is_string()) return fail(fmt::format("the manifest's \"{}\" is not a text", key));
  return v->get<std::string>();
}

bool rfc3339(const std::string& s) {
  // The matcher recurses once per digit of the seconds' fraction, so a date
  // from the update host is measured before it is matched. A real one is
  // under 40 characters.
  if (s.size() > 64) return false;
  static const std::regex kDate(
      R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)(\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");
  // Checks the shape and each field's range: "2025-01-31T23:59:60Z" passes with its leap second,
  // while month 13 or a missing zone fails.
  return std::regex_match(s, kDate);
}

int write_all(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; with 10 bytes and a
    // first write of 4, the next starts at offset 4. An interrupted call is simply repeated.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint64_t unix_now(const WallClock& clock) { return clock.unix_seconds(); }

}  // namespace

Result<Release, std::string> read_manifest(ByteView body) {
  auto doc = http::read_json_answer(body);
  if (!doc) return fail(std::string("the manifest is not JSON"));
  if (!doc->is_object()) return fail(std::string("the manifest is not a JSON object"));
  Release r;
  r.version = SOLVENBY_TRY(text_member(*doc, "version"));
  // A null member is treated like an absent one, here and for "pub_date" and "platforms".
  if (const auto* notes = member(*doc, "notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return fail(std::string("the manifest's \"notes\" is not a text"));
    r.notes = notes->get<std::string>();
  }
  if (const auto* date = member(*doc, "pub_date"); date && !date->is_null()) {
    // The date is only validated; it isn't stored in the Release.
    if (!date->is_string() || !rfc3339(date->get<std::string>()))
      return fail(std::string("the manifest's \"pub_date\" is not an RFC 3339 date-time"));
  }
  // Without "platforms" the url and signature are read from the top level of the manifest; with
  // it, from this platform's entry, trying the long name before the short one.
  const nlohmann::json* entry = doc.operator->();
  if (const auto* platforms = member(*doc, "platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return fail(std::string("the manifest's \"platforms\" is not an object"));
    entry = member(*platforms, std::string(kPlatform).c_str());
    if (!entry) entry = member(*platforms, std::string(kPlatformShort).c_str());
    if (!entry) return fail(fmt::format("the manifest has no entry for {}", kPlatformShort));
  }
  r.url = SOLVENBY_TRY(text_member(*entry, "url"));
  r.signature = SOLVENBY_TRY(text_member(*entry, "signature"));
  return r;
}

bool is_x86_64_elf(ByteView f) {
  // 64 bytes is the size of a 64-bit ELF header, so the indexes below stay in range.
  if (f.size() < 64) return false;
  if (!(f[0] == 0x7F && f[1] == 'E' && f[2] == 'L' && f[3] == 'F')) return false;
  if (f[4] != 2 || f[5] != 1) return false;  // 64-bit, little-endian
  const unsigned type = f[16] | (f[17] << 8u);
  const unsigned machine = f[18] | (f[19] << 8u);
  // Type 2 is a fixed-address executable and 3 a position-independent one. Machine 62 is x86-64:
  // bytes 0x3E, 0x00 at offsets 18 and 19 give 62 + 0.
  return (type == 2 || type == 3) && machine == 62;
}

Result<void, std::string> replace_program(const std::filesystem::path& program, ByteView file) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0)
    return fail(fmt::format("the program file can't be read: {}", std::strerror(errno)));
  const auto folder = program.parent_path();
  // The temporary file sits in the program's own folder because a rename is atomic only within one
  // file system.
  const auto temp = folder / files::temp_file_name(program.filename().string(), ".update");
  // O_EXCL refuses an existing name and O_NOFOLLOW a symbolic link. The file stays private to its
  // owner until it is fully written and gets the old program's mode.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(fmt::format("the program's folder can't be written: {}", std::strerror(errno)));
  int err = write_all(fd, file);
  if (err == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  // Flushed before the rename, so that a crash can't leave the program's name pointing at data
  // that never reached the disk.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // close runs whatever happened before, but its error counts only if no earlier step failed; the
  // first error is the one reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), program.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fail(fmt::format("the program file couldn't be replaced: {}", std::strerror(err)));
  }
  // A bare program name has an empty parent path, hence ".". Flushing the folder makes the rename
  // itself durable; if the folder can't be opened, this step is skipped.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int synced = ::fsync(dir);
    // Saved before close, which may overwrite errno.
    const int sync_err = errno;
    ::close(dir);
    if (synced != 0)
      return fail(fmt::format("the program's folder couldn't be flushed: {}", std::strerror(sync_err)));
  }
  return {};
}

Updater::Updater(const WallClock& clock, UpdaterOptions options)
    : clock_(clock), options_(std::move(options)), client_(options_.ca_file) {}

Result<Bytes, std::string> download_release(const http::HttpClient& client, const Release& release,
                                            std::string_view key, std::size_t max_download) {
  http::RequestOptions o;
  o.timeout = kDownloadTimeout;
  o.max_body = max_download;
  // The cap holds over the bytes the host really sends, not over what its
  // Content-Length claims.
  o.count_sent_bytes = true;
  o.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", "solvenby-updater/" + std::string(kRunningVersion)}};
  auto answer = client.get(release.url, o);
  if (!answer) {
    if (answer.error().kind == http::HttpError::Kind::too_large)
      return fail(fmt::format("over {} MiB; stopped", max_download / (1024 * 1024)));
    return fail(answer.error().message());
  }
  if (answer->status < 200 || answer->status > 299)
    return fail(fmt::format("Download request failed with status: {}", answer->status));
  // The body is handed back only after its signature is verified for this key and version, so
  // callers never receive unverified bytes.
  SOLVENBY_TRY(minisign::verify_release(key, release.signature, answer->body, release.version));
  return std::move(answer->body);
}

UpdateStatus Updater::check(app::Updates& updates) {
  // Set before anything can fail, so a failed check also counts as an attempt and the next
  // automatic one waits its turn.
  updates.set_update_checked_at(unix_now(clock_));
  if (auto refreshed = updates.refresh_announcements(); !refreshed)
    fmt::print(stderr, "announcements: {}\n", refreshed.error().english());
  auto gate = updates.begin_update_check();
  if (!gate) return updates.update_status();
  const auto& [key, manifest_url] = *gate;

  http::RequestOptions o;
  o.timeout = kCheckTimeout;
  o.max_body = kMaxManifest;
  o.headers = {{"Accept", "application/json"}, {"User-Agent", "solvenby-updater/" + std::string(kRunningVersion)}};
  auto answer = client_.get(manifest_url, o);
  std::optional<Release> release;
  std::string failure;
  if (!answer) {
    failure = answer.error().message();
  } else if (answer->status == 204) {
    // No update.
  } else if (answer->status < 200 || answer->status > 299) {
    failure = fmt::format("the update host answered with status {}", answer->status);
  } else if (auto read = read_manifest(answer->body); !read) {
    failure = std::move(read).error();
  } else if (is_newer_version(kRunningVersion, read->version)) {
    release = std::move(*read);
  }
  const std::uint64_t end = unix_now(clock_);
  if (!failure.empty()) {
    fmt::print(stderr, "update check failed: {}\n", failure);
    return updates.finish_update_check(CheckOutcome::failure(kCheckFailedSaid), end);
  }
  if (!release) return updates.finish_update_check(CheckOutcome::nothing(), end);
  const UpdateStatus found =
      updates.finish_update_check(CheckOutcome::offer(release->version, release->notes), end);
  // Goes on only if the offer was accepted and still needs downloading. An empty result differs
  // from any version, so an ignored or already downloaded release stops here.
  if (updates.update_found_version() != release->version) return found;
  if (!release->url.starts_with("https://")) {
    fmt::print(stderr, "update refused: its download address isn't HTTPS\n");
    updates.update_check_failed(kNotHttpsDownloadSaid);
    return updates.update_status();
  }
  auto bytes = download_release(client_, *release, key, options_.max_download);
  if (!bytes) {
    fmt::print(stderr, "update download failed: {}\n", bytes.error());
    updates.update_check_failed(kDownloadFailedSaid);
    return updates.update_status();
  }
  // Copied first because the release is moved into hold_ below.
  const std::string version = release->version;
  {
    MutexLock lock(hold_mu_);
    // The bytes are stored before the release is marked downloaded, so an install that sees the
    // mark finds something to install. The lock is dropped before calling app::Updates.
    hold_ = Held{std::move(*release), std::move(*bytes)};
  }
  for (const Notice& n : updates.mark_update_downloaded(version)) {
    if (options_.notify) options_.notify(n);
  }
  return updates.update_status();
}

MessageOr<Updater::Held> Updater::take_downloaded(app::Updates& updates) {
  MutexLock lock(hold_mu_);
  if (!hold_) {
    updates.update_needs_download(kDownloadAgainSaid);
    return fail(contract::Message(kDownloadAgainSaid));
  }
  // Runs under hold_mu_, so the version checked is the one taken. A refusal returns before the
  // move and leaves the download held for a later try.
  SOLVENBY_TRY(updates.check_can_install(hold_->release.version));
  Held held = std::move(*hold_);
  hold_.reset();
  return held;
}

void Updater::store_if_empty(Held held) {
  MutexLock lock(hold_mu_);
  // If a check has stored another download while the install was running, that one is kept and the
  // returned one is dropped.
  if (!hold_) hold_ = std::move(held);
}

MessageOr<void> Updater::install(app::Updates& updates) {
  auto held = take_downloaded(updates);
  if (!held) return fail(std::move(held).error());
  updates.lock_wallet_for_install();
  auto installed = [&]() -> Result<void, std::string> {
    // Verified again on the very bytes about to be written, however long they were held since the
    // download.
    SOLVENBY_TRY(minisign::verify_release(updates.update_config().release_key,
                                          held->release.signature, held->bytes,
                                          held->release.version));
    if (!is_x86_64_elf(held->bytes))
      return fail(std::string("the update is not an x86-64 program"));
    return replace_program(options_.program, held->bytes);
  }();
  if (!installed) {
    fmt::print(stderr, "update install failed: {}\n", installed.error());
    // Puts the download back so that the user can try again without fetching it; after a success
    // the hold stays empty.
    store_if_empty(std::move(*held));
    updates.set_update_message(kInstallFailedSaid);
    return fail(contract::Message(kInstallFailedSaid));
  }
  return {};
}

std::optional<std::string> Updater::held_version() const {
  MutexLock lock(hold_mu_);
  if (!hold_) return std::nullopt;
  return hold_->release.version;
}

}  // namespace solvenby::updates
