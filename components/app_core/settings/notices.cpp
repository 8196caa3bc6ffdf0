// Notices, the activity log's reply, the payment events of the sync loop
// and the UTC offset.
#include "app_core/settings/notices.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/settings/notices_part.h"
#include "app_core/settings/settings.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {
namespace {

// What the payment events read of one history row.
struct EventRow {
  std::string txid;
  std::int64_t time = 0;
  bool outgoing = false;
  bool mined = false;
  bool staking_reward = false;
  bool staking = false;  // locks or releases a stake
  bool confirmed = false;
  std::string amount;
};

// The newest `limit` rows of the wallet's history, newest first with the
// unconfirmed first, as the history view lists them.
Result<std::vector<EventRow>, std::string> event_rows(const Wallet& wallet, std::uint32_t limit) {
  auto entries = wallet.history().entries(limit);
  if (!entries) return fail(app::wallet_error_text(std::move(entries).error()));
  std::vector<EventRow> rows;
  rows.reserve(entries->size());
  for (const HistoryEntry& e : *entries) {
    EventRow r;
    r.txid = app::hash_hex(e.txid);
    r.time = e.time;
    r.outgoing = e.sent != 0;
    r.mined = e.coinbase;
    r.staking_reward = e.reward;
    r.staking = e.kind.kind != HistoryKind::Kind::Other;
    r.confirmed = e.height.has_value();
    r.amount = amount::format_amount(r.staking ? e.kind.amount : e.received);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return n == 1 ? std::string("1 ") + std::string(one)
                : std::to_string(n) + " " + std::string(many);
}

}  // namespace

app::Settings::Settings(AppCore& core) : core_(core) {}

std::optional<std::int32_t> app::Settings::utc_offset() const {
  const std::int32_t v = utc_offset_.load();
  if (v == kUtcOffsetUnset) return std::nullopt;
  return v;
}

void app::Settings::set_utc_offset(std::int32_t minutes) {
  if (minutes < -kUtcOffsetLimit || minutes > kUtcOffsetLimit) return;
  utc_offset_.store(minutes);
}

std::string_view notice_kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::received:
      return "received";
    case NoticeKind::reward:
      return "reward";
    case NoticeKind::security:
      return "security";
    case NoticeKind::chat:
      return "chat";
    case NoticeKind::swap:
      return "swap";
    case NoticeKind::update:
      return "update";
  }
  return "security";
}

std::vector<Notice> app::Settings::record_notices(std::vector<NewNotice> fresh) {
  std::vector<Notice> out;
  if (fresh.empty()) return out;
  out.reserve(fresh.size());
  const std::uint64_t now = core_.wall_clock().unix_seconds();
  MutexLock lock(notices_mu_);
  for (NewNotice& n : fresh) {
    Notice r{take_notice_id(), now, n.kind, std::move(n.title), std::move(n.body), false};
    notices_.push_back(r);
    out.push_back(std::move(r));
  }
  while (notices_.size() > kMaxNotices) notices_.pop_front();
  return out;
}

std::vector<Notice> app::Settings::notices() const {
  MutexLock lock(notices_mu_);
  return {notices_.rbegin(), notices_.rend()};
}

void app::Settings::mark_notices_read() {
  MutexLock lock(notices_mu_);
  for (Notice& n : notices_) n.read = true;
}

void app::Settings::clear_notices() {
  MutexLock lock(notices_mu_);
  notices_.clear();
}

Result<std::vector<LogLine>, std::string> app::Settings::logs() const {
  if (!core_.session().wallet_open()) return fail(std::string(kWalletLocked));
  return core_.app_log().lines();
}

Result<std::vector<Notice>, std::string> app::Settings::check_events() {
  const app::Preferences prefs = app::Preferences::load(core_.wallet_folder());
  const std::uint64_t now = core_.wall_clock().unix_seconds();
  std::vector<NewNotice> out;
  auto seen = core_.session().with_open<app::NoticesPart>([&](Wallet& w, app::NoticesPart& told)
                                                              -> Result<void, std::string> {
    auto rows = event_rows(w, 200);
    if (!rows) return fail(std::move(rows).error());

    std::optional<safety::SafetyState> snapshot;
    if (auto s = wallet::safety_snapshot(w); s) snapshot = std::move(*s);
    auto seen_until = w.meta().notices_seen_until();
    if (!seen_until) return fail(app::wallet_error_text(std::move(seen_until).error()));

    if (told.events_primed) {
      for (const EventRow& r : *rows) {
        const bool is_new = told.seen_payments.insert(r.txid).second;
        if (!is_new || r.outgoing) continue;
        const std::string& amount = r.amount.empty() ? std::string("an unknown amount of") : r.amount;
        if (!r.mined && !r.staking_reward) {
          if (r.staking || !prefs.notify_received) continue;
          if (!r.confirmed) {
            out.push_back({"Payment on its way", NoticeKind::received,
                           prefs.notify_amounts
                               ? "On its way to you: " + amount + " SLVB."
                               : "A payment is on its way to you. Open Solvenby to see it."});
          } else {
            out.push_back({"Money received", NoticeKind::received,
                           prefs.notify_amounts
                               ? "You received " + amount + " SLVB."
                               : "You received a payment. Open Solvenby to see it."});
          }
        } else if (prefs.notify_rewards) {
          out.push_back({"Reward earned", NoticeKind::reward,
                         prefs.notify_amounts ? "You earned " + amount + " SLVB."
                                              : "You earned a reward. Open Solvenby to see it."});
        }
      }
    } else {
      told.events_primed = true;
      if (*seen_until) {
        const auto since = static_cast<std::int64_t>(std::min<std::uint64_t>(**seen_until, INT64_MAX));
        std::size_t payments = 0, rewards = 0;
        for (const EventRow& r : *rows) {
          if (r.time <= since || r.outgoing) continue;
          if (r.mined || r.staking_reward) {
            ++rewards;
          } else if (!r.staking) {
            ++payments;
          }
        }
        if (prefs.notify_received && payments > 0)
          out.push_back({"Money received", NoticeKind::received,
                         "While the wallet was closed you received " +
                             counted(payments, "payment", "payments") + "."});
        if (prefs.notify_rewards && rewards > 0)
          out.push_back({"Rewards earned", NoticeKind::reward,
                         "While the wallet was closed you earned " +
                             counted(rewards, "reward", "rewards") + "."});
      }
      told.seen_payments.clear();
      for (const EventRow& r : *rows) told.seen_payments.insert(r.txid);
    }

    if (snapshot) {
      for (const safety::ScheduledSend& s : snapshot->scheduled) {
        if (!snapshot->due(s.ready_at, now)) continue;
        if (!told.ready_notified.insert(std::to_string(s.id)).second) continue;
        out.push_back({"A scheduled payment is ready", NoticeKind::security,
                       "Its 24-hour wait is over. Open Send money to check it once more and send "
                       "it, or cancel it."});
      }
      if (snapshot->pending) {
        const std::uint64_t effective = snapshot->pending->effective_at;
        if (told.pending_loosening != effective) {
          told.pending_loosening = effective;
          out.push_back({"Safety settings are being made looser", NoticeKind::security,
                         "This takes effect in 24 hours. If you did not ask for it, or someone "
                         "told you to, open Settings and cancel it."});
        }
      } else if (told.pending_loosening) {
        const std::uint64_t effective = *std::exchange(told.pending_loosening, std::nullopt);
        if (now >= effective)
          out.push_back({"Looser safety settings are now in effect", NoticeKind::security,
                         "The change you asked for a day ago now applies. You can make the "
                         "settings stricter again at any time."});
      }
    }
    const bool paused =
        snapshot && snapshot->paused_until && !snapshot->due(*snapshot->paused_until, now);
    if (paused && !told.pause_notified)
      out.push_back({"Sending is paused for a day", NoticeKind::security,
                     "The wallet's safety record was reset, so sending waits 24 hours. Your "
                     "money is safe."});
    told.pause_notified = paused;

    if (!rows->empty()) {
      std::int64_t newest = 0;
      for (const EventRow& r : *rows) newest = std::max(newest, r.time);
      const auto mark = static_cast<std::uint64_t>(std::max<std::int64_t>(newest, 0));
      if (!*seen_until || **seen_until < mark) {
        if (auto set = w.meta().set_notices_seen_until(mark); !set)
          return fail(app::wallet_error_text(std::move(set).error()));
      }
    }
    return {};
  });
  if (!seen) return fail(std::move(seen).error());
  return record_notices(std::move(out));
}

}  // namespace solvenby
