// app::Updates: the program's updates and the signed announcements as the
// running wallet keeps them: the update configuration of this build,
// "updates.json" (read when the AppCore was built) behind the file lock and
// this run's check state behind the state lock. The records and their pure
// rules are in updates.h, the feed's fetch in announcements.h, the shell's
// check, download and install in updater.h.
//
// Built by the AppCore at its construction (no thread, no I/O, never
// fails) and reached as core.updates(). Thread-safety: any thread may call
// any operation; each takes the file lock or the state lock, one at a time
// and after the wallet lock, and none holds a lock across a request or
// another service's call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/records/notices.h"
#include "app_core/settings/settings.h"
#include "app_core/updates/announcements.h"
#include "app_core/updates/updates.h"
#include "app_core/session/wallet_session.h"
#include "common/bytes.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby {
namespace app {

// What an install asks of the services above the updates.
struct UpdatesPeers {
  // An open swap needs the program running (Swaps::swap_hold).
  std::function<bool()> swap_running;
  // Both mining engines stopped (Mining::miner_stop).
  std::function<void()> stop_mining;
};

class Updates {
 public:
  // `file` is "updates.json" as read at the AppCore's construction; the
  // update notices are recorded in `settings`. `context` and `settings`
  // outlive this, as does `session`, whose wallet an install locks.
  Updates(AppContext& context, WalletSession& session, Settings& settings, UpdatesPeers peers,
          updates::UpdatesFile file);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // ---- Updates (update_checks.cpp) ----
  // The update configuration of this build (on only on the test network
  // with a release key), "updates.json" behind the file lock and this run's
  // check state behind the state lock; each operation takes one of the two
  // at a time and saves the file under the file lock. The shell makes one
  // check as: set_update_checked_at, refresh_announcements,
  // begin_update_check, its manifest fetch, finish_update_check, then
  // update_found_version and, after its download,
  // mark_update_downloaded or update_check_failed.
  const updates::UpdateConfig& update_config() const { return update_config_; }
  // An automatic check is due now (Unix seconds): auto_check on, no check
  // running, and 12 hours since the last attempt (at once without one).
  bool update_check_due(std::uint64_t now) const EXCLUDES(update_file_mu_, update_state_mu_);
  // The start time of a check; it sets the automatic rhythm.
  void set_update_checked_at(std::uint64_t now) EXCLUDES(update_state_mu_);
  // The release key and manifest address, or the off reason, or
  // updates::kAlreadyCheckingSaid while a check runs (one check at a time).
  MessageOr<std::pair<std::string, std::string>> begin_update_check()
      EXCLUDES(update_state_mu_);
  // Ends the running check with the manifest check's outcome at `now`; an
  // offer is taken only when it is a plain newer version of at most 32
  // bytes that looks harmless (otherwise a line on the standard error
  // stream and the found release is cleared).
  updates::UpdateStatus finish_update_check(const updates::CheckOutcome& outcome,
                                            std::uint64_t now)
      EXCLUDES(update_file_mu_, update_state_mu_);
  // The found release still to download; none when none is found or it is
  // downloaded already.
  std::optional<std::string> update_found_version() const EXCLUDES(update_state_mu_);
  // The download or its check failed: the found release is dropped.
  void update_check_failed(contract::Message message) EXCLUDES(update_state_mu_);
  // The found release `version` is downloaded and checked: the "Update
  // ready" notice once per version across restarts (notified_version in
  // the file; a failed save still gives it). Another version: nothing.
  // Records the notice through the settings' notices.
  std::vector<Notice> mark_update_downloaded(const std::string& version)
      EXCLUDES(update_file_mu_, update_state_mu_);
  // Before installing `version`: the install note (all mining stopped), or
  // why not (off, not newer, not downloaded, a swap running).
  // Stopping the miners takes the mining engine slots.
  MessageOr<std::string> check_can_install(const std::string& version)
      EXCLUDES(update_state_mu_);
  void set_update_message(contract::Message message) EXCLUDES(update_state_mu_);
  // The shell lost the downloaded release: it has to be downloaded again.
  void update_needs_download(contract::Message message) EXCLUDES(update_state_mu_);
  updates::UpdateStatus update_status() const EXCLUDES(update_file_mu_, update_state_mu_);
  // Turns automatic checks on or off and saves the file: the save's error
  // (the choice stays in memory), else the status.
  MessageOr<updates::UpdateStatus> set_update_auto_check(bool on)
      EXCLUDES(update_file_mu_, update_state_mu_);
  // A copy of the file as held now.
  updates::UpdatesFile updates_file() const EXCLUDES(update_file_mu_);

  // ---- Announcements (announcements.cpp) ----
  // One signed announcement at a time, held in "updates.json" and shown
  // until it expires, the running version reaches its minimum, or (info
  // only) it is dismissed. Nothing on the main network.
  // Fetches the network's feed (4,096 bytes at most) and accepts it:
  // whether it is the one held now; false without a feed or a usable key;
  // updates::kNotHttpsSaid for an address that may not be fetched; the
  // fetch's error text.
  MessageOr<bool> refresh_announcements() EXCLUDES(update_file_mu_);
  // Verifies `bytes` at `now` and takes it when its id and issue time are
  // newer than any seen (ids and times never go back); true when it is the
  // held one (the same text again changes nothing). Refusals are lines on
  // the standard error stream.
  bool store_announcements(ByteView bytes, std::uint64_t now) EXCLUDES(update_file_mu_);
  // The held announcement as shown at `now` (re-verified), or nothing.
  std::vector<AnnouncementView> announcements_view(std::uint64_t now) const
      EXCLUDES(update_file_mu_);
  std::vector<AnnouncementView> announcements() const EXCLUDES(update_file_mu_);
  // Dismisses the shown info announcement `id` (the 64 largest dismissed
  // ids are kept): updates::kNotDismissableSaid for an important or
  // critical one, the save's error; an id not shown changes nothing.
  MessageOr<void> dismiss_announcement(std::uint64_t id) EXCLUDES(update_file_mu_);

  // Locks the wallet (WalletSession::lock_wallet) before an install
  // replaces the program file.
  void lock_wallet_for_install();


 private:
  AppContext& context_;
  WalletSession& session_;
  Settings& settings_;
  const UpdatesPeers peers_;
  const updates::UpdateConfig update_config_;
  const std::filesystem::path updates_path_;
  // Taken after the wallet lock, never together with the state lock.
  mutable Mutex update_file_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  updates::UpdatesFile update_file_ GUARDED_BY(update_file_mu_);
  mutable Mutex update_state_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  updates::UpdateState update_state_ GUARDED_BY(update_state_mu_);
};

}  // namespace app
}  // namespace solvenby
