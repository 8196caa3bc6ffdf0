// app::Updates's update operations over updates.h: the check state machine
// under the state lock, "updates.json" under the file lock, one lock at a
// time.
#include "app_core/updates/update_service.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "contract/catalog.h"

namespace solvenby {

// Keeps two separately locked records, the update choices saved to disk and this run's check
// state, and moves the check state from started to found, downloaded or failed. A check opens with
// begin_update_check and closes with finish_update_check; a download then reports through
// mark_update_downloaded or update_check_failed. check_can_install lets an install through only
// for the release that path left marked as downloaded. Methods needing both records release one
// lock before taking the other.
app::Updates::Updates(AppContext& context, WalletSession& session, Settings& settings,
                      UpdatesPeers peers, updates::UpdatesFile file)
    : context_(context),
      session_(session),
      settings_(settings),
      peers_(std::move(peers)),
      update_config_(updates::config(context.params().network, context.services())),
      updates_path_(context.wallet_folder() / updates::kUpdatesFile),
      update_file_(std::move(file)) {}

bool app::Updates::update_check_due(std::uint64_t now) const {
  {
    MutexLock lock(update_file_mu_);
    if (!update_file_.auto_check) return false;
  }
  MutexLock lock(update_state_mu_);
  return updates::check_due(update_state_, now);
}

void app::Updates::set_update_checked_at(std::uint64_t now) {
  MutexLock lock(update_state_mu_);
  update_state_.last_attempt = now;
}

MessageOr<std::pair<std::string, std::string>> app::Updates::begin_update_check() {
  if (!update_config_.on) return fail(update_config_.off_message());
  MutexLock lock(update_state_mu_);
  // Testing and setting the flag under one lock lets just one of two simultaneous callers through;
  // the other gets the already-checking message.
  if (update_state_.checking) return fail(contract::Message(updates::kAlreadyCheckingSaid));
  update_state_.checking = true;
  return std::pair{update_config_.release_key, update_config_.manifest_url};
}

updates::UpdateStatus app::Updates::finish_update_check(const updates::CheckOutcome& outcome,
                                                   std::uint64_t now) {
  // Declared outside the locked block so that the line is printed after the state lock is
  // released.
  std::optional<std::string> ignored;
  {
    MutexLock lock(update_state_mu_);
    ignored = updates::apply_outcome(update_state_, outcome, now);
  }
  if (ignored) {
    fmt::print(stderr, "update check: offered version {} is not newer, or not a plain version; "
                       "ignored\n",
               *ignored);
  }
  // update_status takes the state lock itself, so it has to run after the block above has ended.
  return update_status();
}

std::optional<std::string> app::Updates::update_found_version() const {
  MutexLock lock(update_state_mu_);
  if (update_state_.downloaded) return std::nullopt;
  return update_state_.found_version;
}

void app::Updates::update_check_failed(contract::Message message) {
  MutexLock lock(update_state_mu_);
  update_state_.downloaded = false;
  update_state_.found_version.reset();
  update_state_.found_notes.reset();
  update_state_.problem = std::move(message);
}

std::vector<Notice> app::Updates::mark_update_downloaded(const std::string& version) {
  {
    MutexLock lock(update_state_mu_);
    // A late download result for a release that has since been dropped or replaced changes
    // nothing; an empty found_version equals no version.
    if (update_state_.found_version != version) return {};
    update_state_.downloaded = true;
  }
  {
    MutexLock lock(update_file_mu_);
    // The state is already marked downloaded here, so a release fetched again after a restart can
    // be installed but gives no second notice.
    if (update_file_.notified_version == version) return {};
    update_file_.notified_version = version;
    // The notice is given even when the choice could not be kept.
    (void)updates::save_state(updates_path_, update_file_);
  }
  return settings_.record_notices(
      {NewNotice{notice_said("updateReady", {PhraseValue::of_text(version)}), NoticeKind::update,
                 notice_said("updateSigned")}});
}

MessageOr<std::string> app::Updates::check_can_install(const std::string& version) {
  if (!update_config_.on) return fail(update_config_.off_message());
  if (!updates::is_newer_version(updates::kRunningVersion, version))
    return fail(contract::Message(updates::kNotNewerSaid));
  {
    MutexLock lock(update_state_mu_);
    if (!update_state_.downloaded || update_state_.found_version != version)
      return fail(contract::Message(updates::kNotDownloadedSaid));
  }
  // An open swap needs the program running until it is done.
  if (peers_.swap_running()) return fail(contract::Message(updates::kSwapRunningSaid));
  // Comes after all the refusals, so an install that is turned down leaves the miners running.
  peers_.stop_mining();
  return std::string(contract::english_of(updates::kInstallNoteKey));
}

void app::Updates::lock_wallet_for_install() {
  session_.lock_wallet();
}

void app::Updates::set_update_message(contract::Message message) {
  MutexLock lock(update_state_mu_);
  update_state_.problem = std::move(message);
}

void app::Updates::update_needs_download(contract::Message message) {
  MutexLock lock(update_state_mu_);
  // Unlike update_check_failed, this keeps found_version, so update_found_version offers the same
  // release for download again.
  update_state_.downloaded = false;
  update_state_.problem = std::move(message);
}

updates::UpdateStatus app::Updates::update_status() const {
  bool auto_check = true;
  {
    MutexLock lock(update_file_mu_);
    auto_check = update_file_.auto_check;
  }
  // The two records are read one after the other, so the status can pair an auto_check value with
  // a slightly later check state.
  MutexLock lock(update_state_mu_);
  return updates::status_of(update_config_, auto_check, update_state_);
}

MessageOr<updates::UpdateStatus> app::Updates::set_update_auto_check(bool on) {
  {
    MutexLock lock(update_file_mu_);
    update_file_.auto_check = on;
    // Saving under the file lock keeps concurrent changes in order, so an older choice can't
    // overwrite a newer one on disk.
    SOLVENBY_TRY(updates::save_state(updates_path_, update_file_));
  }
  return update_status();
}

updates::UpdatesFile app::Updates::updates_file() const {
  MutexLock lock(update_file_mu_);
  return update_file_;
}

}  // namespace solvenby
