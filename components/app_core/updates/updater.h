// The program's updater: the release manifest's check on the update host,
// the download with its byte cap and signature check, the hold of the one
// verified download, and its install over the program file.
//
// Every request goes through the project's HTTP client: HTTPS only, no
// redirects, 30 s for the manifest and 1,800 s for the download, at most
// kMaxDownload bytes (one byte more stops it, whatever Content-Length
// said). A found release is downloaded only when the app core took its
// version; the file must carry a minisign signature by the release key
// naming that version (minisign.h), checked after the download and again
// before the install.
//
// Thread-safety: check() and install() may run on any threads at once; the
// hold is behind its own lock, taken before the app core's update locks and
// never the other way round; no lock is held across a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/updates/updates.h"
#include "common/bytes.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "http/http_client.h"

namespace solvenby {
namespace app {
class Updates;  // updates/update_service.h
}  // namespace app
struct Notice;

namespace updates {

inline constexpr std::size_t kMaxDownload = 209'715'200;
inline constexpr std::chrono::seconds kCheckTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{1'800};
inline constexpr std::size_t kMaxManifest = 65'536;
inline constexpr std::string_view kPlatform = "linux-x86_64-bin";
inline constexpr std::string_view kPlatformShort = "linux-x86_64";

inline constexpr contract::FixedMessage kCheckFailedSaid{"refusals.updateCheckFailed"};
inline constexpr contract::FixedMessage kNotHttpsDownloadSaid{"refusals.updateNotHttps"};
inline constexpr contract::FixedMessage kDownloadFailedSaid{"refusals.updateDownloadFailed"};
inline constexpr contract::FixedMessage kDownloadAgainSaid{"refusals.updateDownloadAgain"};
inline constexpr contract::FixedMessage kInstallFailedSaid{"refusals.updateInstallFailed"};

// What the manifest offers this platform.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  bool operator==(const Release&) const = default;
};

// The manifest's JSON: "version" (required), "notes", "pub_date" (RFC 3339
// when present), and the entry under "platforms" named kPlatform, else
// kPlatformShort, else the top-level "url" and "signature". The failure's
// text names what is wrong.
Result<Release, std::string> read_manifest(ByteView body);

// An x86-64 ELF executable: the ELF magic, 64-bit, little-endian, machine
// 62, type executable or shared object.
bool is_x86_64_elf(ByteView file);

// Replaces `program` with `file` keeping its mode: a temporary beside it
// (O_CREAT|O_EXCL|O_NOFOLLOW, 0600, written and flushed, given the old
// mode), renamed over it, the folder flushed. On failure nothing changed.
Result<void, std::string> replace_program(const std::filesystem::path& program, ByteView file);

// Downloads the release's file over `client` (1,800 s, at most
// `max_download` bytes: one more stops it as "over {MiB} MiB; stopped",
// whatever Content-Length said) and checks its signature by `key` for the
// release's version. The failure's text is for the standard error line.
Result<Bytes, std::string> download_release(const http::HttpClient& client, const Release& release,
                                            std::string_view key, std::size_t max_download = kMaxDownload);

struct UpdaterOptions {
  // Roots of the HTTPS requests: the system's unless given (tests).
  std::optional<std::string> ca_file;
  std::size_t max_download = kMaxDownload;
  // The file the install replaces (the program's path at start).
  std::filesystem::path program;
  // Shows the notices of a finished download (the desktop notifier).
  std::function<void(const Notice&)> notify;
};

class Updater {
 public:
  Updater(const WallClock& clock, UpdaterOptions options);

  // One check: the start time, the announcements' refresh, the app core's
  // gate, the manifest, the version rule, the download and the hold. Never
  // fails: every problem is a stored message; the status after it.
  UpdateStatus check(app::Updates& updates) EXCLUDES(hold_mu_);

  // Takes the held update (the app core says whether it may be installed
  // now), locks the wallet, checks the signature again and replaces the
  // program file. Success: the caller restarts the program. Failure: the
  // sentence to reply; after the wallet was locked the update is held again
  // (unless a newer download took its place) and the message stored.
  MessageOr<void> install(app::Updates& updates) EXCLUDES(hold_mu_);

  // The version held, if any.
  std::optional<std::string> held_version() const EXCLUDES(hold_mu_);

 private:
  struct Held {
    Release release;
    Bytes bytes;
  };
  MessageOr<Held> take_downloaded(app::Updates& updates) EXCLUDES(hold_mu_);
  void store_if_empty(Held held) EXCLUDES(hold_mu_);

  const WallClock& clock_;
  const UpdaterOptions options_;
  const http::HttpClient client_;
  mutable Mutex hold_mu_;
  std::optional<Held> hold_ GUARDED_BY(hold_mu_);
};

}  // namespace updates
}  // namespace solvenby
