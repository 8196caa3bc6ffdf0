// app::Settings's settings files: the preferences in the wallet folder and
// the connection settings in the data folder, the latter changed only
// with the user's approval through the gate.
#include <optional>
#include <string>
#include <utility>

#include "app_core/settings/settings.h"

namespace solvenby {

MessageOr<void> app::Settings::set_preferences(const app::Preferences& prefs) const {
  return app::save_preferences_of_wallet(context_.wallet_folder(), prefs);
}

app::ConnectionSettings app::Settings::connection_settings() const {
  return app::ConnectionSettings::load(context_.data_folder());
}

MessageOr<app::ConnectionSettings> app::Settings::set_connection_settings(
    Approver& approver, const app::ConnectionSettings& requested) {
  auto normalized = app::ConnectionSettings::normalize(requested);
  if (!normalized) return fail(std::move(normalized).error());
  const app::ConnectionSettings old = app::ConnectionSettings::load(context_.data_folder());
  // No app-core lock is held here: the approver may take as long as the
  // user does, and two saves at once end with the later write.
  if (const std::optional<ApprovalRequest> request =
          app::connection_change_request(old, *normalized)) {
    const MessageOr<bool> approved = context_.approval().run(approver, *request);
    if (!approved) return fail(approved.error());
    if (!*approved) return fail(contract::Message(kConnectionNotApprovedSaid));
  }
  auto saved = app::ConnectionSettings::save(*normalized, context_.data_folder());
  if (!saved) return fail(std::move(saved).error());
  // A running full node starts or stops its daily report at once; the
  // light client reads the choice at its next start (its door ignores it).
  context_.chain().control->set_count_in_stats(saved->count_in_stats);
  context_.app_log().push(std::string("Connection settings changed (") +
                          (saved->mode == app::ConnectionMode::Light ? "light" : "full") +
                          " mode next start)");
  return saved;
}

}  // namespace solvenby
