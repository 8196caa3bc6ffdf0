// app::Settings: the settings files (the preferences in the wallet folder,
// the connection settings in the data folder), the notices kept for the
// user with their ids, the activity log's reply, the sync loop's payment
// and safety events, and the offset from UTC used to show times.
//
// Built by the AppCore at its construction (no thread, no I/O, never
// fails) and reached as core.settings(). Thread-safety: any thread may call
// any operation; the notices sit behind a leaf lock of their own (nothing
// is taken under it), the id counter and the UTC offset are atomics, and no
// lock is held while a settings file is read or written or the approver
// runs.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/records/notices.h"
#include "app_core/settings/preferences.h"
#include "app_core/session/wallet_session.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby {
namespace app {

// One payment to this wallet in another coin, as the events read it.
struct CoinArrival {
  std::string ticker;  // "BTC", "LTC", "ETH", "USDC", "SOL", "XMR"
  std::string id;      // the coin's own id of the payment
  std::string amount;
  bool confirmed = false;
  std::optional<std::uint64_t> time;
};

// What the notices read of the coins above them (coins/coins.h).
struct SettingsPeers {
  // The newest payments to this wallet of every coin that is open, at most
  // `rows` history rows of each read, with no lock of the caller held
  // (each coin takes its own).
  std::function<std::vector<CoinArrival>(std::uint32_t rows)> coin_arrivals;
};

class Settings {
 public:
  static constexpr std::int32_t kUtcOffsetUnset = INT32_MIN;
  static constexpr std::int32_t kUtcOffsetLimit = 840;  // minutes either side of UTC

  // `context` and `session` outlive this.
  Settings(AppContext& context, WalletSession& session, SettingsPeers peers);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // ---- Notices and the activity log ----
  // Records the notices in order with the next ids, the wall clock's time
  // and read false, keeps the newest kMaxNotices, and gives the recorded
  // ones (for the caller to show).
  std::vector<Notice> record_notices(std::vector<NewNotice> notices) EXCLUDES(notices_mu_);
  // The same for notices that must be read: one still unread when the
  // wallet locks is held back, out of sight while locked, and comes back
  // with the next unlock (bring_back_held_notices).
  std::vector<Notice> record_notices_until_read(std::vector<NewNotice> notices) EXCLUDES(notices_mu_);
  // The kept notices, newest first; works while locked.
  std::vector<Notice> notices() const EXCLUDES(notices_mu_);
  // The activity log, oldest first, or kWalletLockedSaid; takes the wallet
  // lock to see whether a wallet is open.
  MessageOr<std::vector<LogLine>> logs() const;
  // The sync loop's step that turns the open wallet's history and safety
  // state into payment, reward and safety notices: each new incoming
  // payment or reward once per session (an unconfirmed payment as "Payment
  // on its way", never again as received), on the first round after an
  // open one summary of what came while the wallet was closed, scheduled
  // sends that became ready, safety loosenings announced and in effect,
  // and a sending pause. Gives the recorded notices, or the history's or
  // wallet's sentence, or kWalletLockedSaid. Takes the wallet lock, then the
  // notices' lock after letting it go.
  MessageOr<std::vector<Notice>> check_events() EXCLUDES(notices_mu_);

  // Every kept notice marked read. Never fails.
  void mark_notices_read() EXCLUDES(notices_mu_);
  // Empties the kept notices (the wallet was locked), holding back the
  // unread ones recorded to be read. Never fails.
  void clear_notices() EXCLUDES(notices_mu_);
  // The held-back notices kept again, in their order among the others
  // (the wallet was unlocked). Never fails.
  void bring_back_held_notices() EXCLUDES(notices_mu_);
  // Drops the held-back notices (the wallet was taken out). Never fails.
  void drop_held_notices() EXCLUDES(notices_mu_);
  // The id of the next recorded notice: 1, 2, 3 ... never reused.
  std::uint64_t take_notice_id() { return next_notice_id_.fetch_add(1); }

  // ---- Settings files (no app-core lock is held while they are read or
  // written: two saves at once end with the later write) ----
  // Writes "preferences.json" into the wallet folder; app::kNoWalletYetSaid
  // while the folder holds no wallet, else the save's own failure text.
  MessageOr<void> set_preferences(const app::Preferences& prefs) const;
  // What "connection.json" in the data folder holds, or the defaults.
  app::ConnectionSettings connection_settings() const;
  // Saves `requested` (normalized) into the data folder's
  // "connection.json" for the next start. A change that needs the user's
  // approval (app::connection_change_request against the saved settings)
  // is run through the approval gate with `approver` first: the gate's
  // refusal, or kConnectionNotApprovedSaid when declined, and nothing is
  // written. Once saved, a full node counts itself in the network
  // statistics, or stops, at once (the light client at its next start), and
  // the activity log gets "Connection settings changed (light|full mode
  // next start)". Fails with normalize's or the save's text otherwise.
  MessageOr<app::ConnectionSettings> set_connection_settings(
      Approver& approver, const app::ConnectionSettings& requested);

  // The offset from UTC in minutes used to show times; none until set.
  std::optional<std::int32_t> utc_offset() const;
  // Sets it when `minutes` is within -840..840; other values are ignored.
  void set_utc_offset(std::int32_t minutes);

 private:
  AppContext& context_;
  WalletSession& session_;
  const SettingsPeers peers_;
  // A leaf lock: nothing is taken under it.
  mutable Mutex notices_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::deque<Notice> notices_ GUARDED_BY(notices_mu_);
  // The ids of kept notices recorded to be read, and those held back over
  // a lock.
  std::set<std::uint64_t> until_read_ GUARDED_BY(notices_mu_);
  std::vector<Notice> held_ GUARDED_BY(notices_mu_);
  std::atomic<std::uint64_t> next_notice_id_{1};
  std::atomic<std::int32_t> utc_offset_{kUtcOffsetUnset};
};

}  // namespace app
}  // namespace solvenby
