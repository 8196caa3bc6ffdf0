// Notices, the activity log's reply, the payment events of the sync loop
// and the UTC offset.
#include "app_core/records/notices.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/settings/notices_part.h"
#include "app_core/settings/preferences.h"
#include "app_core/settings/settings.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hashes.h"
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
  bool inheritance = false;  // the plan owner's move of a claimed coin: no money received
  bool heir_claim = false;   // the heir took coins of this wallet's plan
  bool confirmed = false;
  std::string amount;
};

// The newest `limit` rows of the wallet's history, newest first with the
// unconfirmed first, as the history view lists them.
MessageOr<std::vector<EventRow>> event_rows(const Wallet& wallet, std::uint32_t limit) {
  auto entries = wallet.history().entries(limit);
  if (!entries) return fail(app::wallet_error_message(entries.error()));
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
    r.inheritance = e.inheritance;
    r.heir_claim = e.heir_claim;
    r.amount = amount::format_amount(r.staking  ? e.kind.amount
                                     : r.heir_claim ? e.sent
                                                    : e.received);
    rows.push_back(std::move(r));
  }
  return rows;
}

// A notice's phrase: a text of the readers' notice tables.
Phrase said(std::string_view name, std::vector<PhraseValue> values = {}) {
  return notice_said(name, std::move(values));
}

// The payment notices, for the wallet's own coin and the others alike. An
// amount the history doesn't know leaves the amount out.
NewNotice on_its_way(const std::string& amount, std::string_view ticker, bool with_amount) {
  if (!with_amount || amount.empty())
    return {said("onItsWay"), NoticeKind::received, said("onItsWayBody")};
  return {said("onItsWay"), NoticeKind::received,
          said("onItsWayAmount", {PhraseValue::of_amount(amount, std::string(ticker))})};
}

NewNotice money_received(const std::string& amount, std::string_view ticker, bool with_amount) {
  if (!with_amount || amount.empty())
    return {said("received"), NoticeKind::received, said("receivedBody")};
  return {said("received"), NoticeKind::received,
          said("receivedAmount", {PhraseValue::of_amount(amount, std::string(ticker))})};
}

NewNotice reward_earned(const std::string& amount, bool with_amount) {
  if (!with_amount || amount.empty())
    return {said("rewardEarned"), NoticeKind::reward, said("earnedBody")};
  return {said("rewardEarned"), NoticeKind::reward,
          said("earnedAmount", {PhraseValue::of_amount(amount, "SLVB")})};
}

// The owner's notice of the heir's claim: told whatever the preferences,
// as it is money leaving the wallet that the owner did not send.
NewNotice heir_claim_notice(const std::string& amount, const app::Preferences& prefs) {
  if (prefs.notify_amounts)
    return {said("heirClaimed"), NoticeKind::security,
            said("heirClaimedAmount", {PhraseValue::of_amount(amount, "SLVB")})};
  return {said("heirClaimed"), NoticeKind::security, said("heirClaimedBody")};
}

constexpr std::uint32_t kCoinRows = 200;
// The wallet's record of the coin payments already told of: fingerprints
// of 8 bytes each, the newest last, at most kMaxCoinMarks of them.
constexpr std::string_view kCoinMarksKey = "coin_notices_seen";
constexpr std::size_t kMaxCoinMarks = 4'096;
// A coin payment first listed with a time older than this (a restore's
// scan, a history read again) is recorded without a notice.
constexpr std::uint64_t kCoinNoticeWindow = 24 * 3'600;

// When this copy of the wallet first looked for payments (a new wallet's
// or a restore's first round), Unix seconds: a payment dated more than
// kNewsSlack before it is one a restore's scan found, not news. A block's
// time may trail the clock, hence the slack.
constexpr std::string_view kNoticesSinceKey = "notices_since";
constexpr std::uint64_t kNewsSlack = 3'600;

bool before_this_copy(std::optional<std::uint64_t> time, std::uint64_t since) {
  return time && *time + kNewsSlack < since;
}

using CoinMark = std::array<std::uint8_t, 8>;

// A payment's fingerprint under a key of the wallet's own, so the record
// names no payment to whoever reads the file.
CoinMark coin_mark(const Hash256& key, const app::CoinArrival& a) {
  const Hash256 h = hashes::hmac_sha256(
      key.view(), {as_bytes(a.ticker), as_bytes(std::string_view(":")), as_bytes(a.id)});
  CoinMark m{};
  std::copy_n(h.view().begin(), m.size(), m.begin());
  return m;
}

// More payments received than this, newly found of one coin in one round,
// are a history being read (a restore's scan catching up, a coin turned on),
// not news one by one: they are told as one notice.
constexpr std::size_t kReceivedAtOnce = 3;

// The "Money received" notices of `told` (each of `ticker`'s), as they
// are, or as one that counts them when there are more than kReceivedAtOnce.
void add_received(std::vector<NewNotice>& out, std::vector<NewNotice> told, std::string_view ticker) {
  const auto received = static_cast<std::size_t>(std::count_if(
      told.begin(), told.end(), [](const NewNotice& n) { return n.title.phrase() == said("received"); }));
  if (received <= kReceivedAtOnce) {
    for (NewNotice& n : told) out.push_back(std::move(n));
    return;
  }
  for (NewNotice& n : told)
    if (n.title.phrase() != said("received")) out.push_back(std::move(n));
  out.push_back({said("received"), NoticeKind::received,
                 said("receivedFound", {PhraseValue::of_count(received),
                                        PhraseValue::of_text(std::string(ticker))})});
}

// The coin payments' notices, told once per payment whatever the restarts:
// each payment listed is recorded in the wallet; one not recorded before is
// told (unless it was listed first with a time more than a day old, or from
// before this copy's first round: a restore's past), except
// in the very first round of a wallet, which records what is listed. When
// the record can't be read or saved, this round tells none of them: the next
// one finds them new again.
void coin_events(Wallet& w, const std::vector<app::CoinArrival>& arrivals,
                 const app::Preferences& prefs, std::uint64_t now, std::uint64_t since,
                 std::vector<NewNotice>& out) {
  auto stored = w.meta().get(kCoinMarksKey);
  if (!stored) return;
  const bool first = !stored->has_value();
  std::vector<CoinMark> marks;
  if (*stored) {
    const Bytes& b = **stored;
    for (std::size_t at = 0; at + 8 <= b.size(); at += 8) {
      CoinMark m{};
      std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 8, m.begin());
      marks.push_back(m);
    }
  }
  std::set<CoinMark> known(marks.begin(), marks.end());
  const Hash256 key =
      hashes::hmac_sha256(w.keys().seed.view(), as_bytes(std::string_view("coin payment notices")));
  bool changed = first;
  std::vector<std::pair<std::string, std::vector<NewNotice>>> told;  // by coin, in the order first listed
  for (const app::CoinArrival& a : arrivals) {
    const CoinMark m = coin_mark(key, a);
    if (!known.insert(m).second) continue;
    marks.push_back(m);
    changed = true;
    if (first || !prefs.notify_received) continue;
    if (a.time && *a.time + kCoinNoticeWindow < now) continue;
    if (before_this_copy(a.time, since)) continue;
    auto coin = std::find_if(told.begin(), told.end(), [&](const auto& c) { return c.first == a.ticker; });
    if (coin == told.end()) coin = told.insert(told.end(), {a.ticker, {}});
    coin->second.push_back(a.confirmed ? money_received(a.amount, a.ticker, prefs.notify_amounts)
                                       : on_its_way(a.amount, a.ticker, prefs.notify_amounts));
  }
  if (!changed) return;
  if (marks.size() > kMaxCoinMarks)
    marks.erase(marks.begin(),
                marks.begin() + static_cast<std::ptrdiff_t>(marks.size() - kMaxCoinMarks));
  Bytes value;
  value.reserve(marks.size() * 8);
  for (const CoinMark& m : marks) value.insert(value.end(), m.begin(), m.end());
  if (!w.meta().set(kCoinMarksKey, value)) return;
  for (auto& [ticker, notices] : told) add_received(out, std::move(notices), ticker);
}

}  // namespace

app::Settings::Settings(AppContext& context, WalletSession& session, SettingsPeers peers)
    : context_(context), session_(session), peers_(std::move(peers)) {}

std::optional<std::int32_t> app::Settings::utc_offset() const {
  const std::int32_t v = utc_offset_.load();
  if (v == kUtcOffsetUnset) return std::nullopt;
  return v;
}

void app::Settings::set_utc_offset(std::int32_t minutes) {
  if (minutes < -kUtcOffsetLimit || minutes > kUtcOffsetLimit) return;
  utc_offset_.store(minutes);
}

std::vector<Notice> app::Settings::record_notices(std::vector<NewNotice> fresh) {
  std::vector<Notice> out;
  if (fresh.empty()) return out;
  out.reserve(fresh.size());
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  MutexLock lock(notices_mu_);
  for (NewNotice& n : fresh) {
    Notice r = recorded_notice(std::move(n), take_notice_id(), now);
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

std::vector<Notice> app::Settings::record_notices_until_read(std::vector<NewNotice> notices) {
  std::vector<Notice> recorded = record_notices(std::move(notices));
  MutexLock lock(notices_mu_);
  for (const Notice& n : recorded) until_read_.insert(n.id);
  return recorded;
}

void app::Settings::clear_notices() {
  MutexLock lock(notices_mu_);
  for (const Notice& n : notices_)
    if (!n.read && until_read_.contains(n.id)) held_.push_back(n);
  if (held_.size() > kMaxNotices)
    held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(kMaxNotices));
  until_read_.clear();
  for (const Notice& n : held_) until_read_.insert(n.id);
  notices_.clear();
}

void app::Settings::bring_back_held_notices() {
  MutexLock lock(notices_mu_);
  if (held_.empty()) return;
  for (Notice& n : held_) notices_.push_back(std::move(n));
  held_.clear();
  std::stable_sort(notices_.begin(), notices_.end(), [](const Notice& a, const Notice& b) { return a.id < b.id; });
  while (notices_.size() > kMaxNotices) notices_.pop_front();
}

void app::Settings::drop_held_notices() {
  MutexLock lock(notices_mu_);
  held_.clear();
  until_read_.clear();
}

MessageOr<std::vector<LogLine>> app::Settings::logs() const {
  if (!session_.wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  return context_.app_log().lines();
}

MessageOr<std::vector<Notice>> app::Settings::check_events() {
  const app::Preferences prefs = app::Preferences::load(context_.wallet_folder());
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  std::vector<NewNotice> out;
  const std::vector<app::CoinArrival> arrivals = peers_.coin_arrivals(kCoinRows);
  auto seen = session_.with_open<app::NoticesPart>([&](Wallet& w, app::NoticesPart& told)
                                                       -> MessageOr<void> {
    auto rows = event_rows(w, 200);
    if (!rows) return fail(std::move(rows).error());

    std::optional<safety::SafetyState> snapshot;
    if (auto s = wallet::safety_snapshot(w); s) snapshot = std::move(*s);
    auto seen_until = w.meta().notices_seen_until();
    if (!seen_until) return fail(app::wallet_error_message(seen_until.error()));
    auto first_look = w.meta().u64(kNoticesSinceKey);
    if (!first_look) return fail(app::wallet_error_message(first_look.error()));
    if (*first_look == 0) {
      if (auto set = w.meta().set_u64(kNoticesSinceKey, now); !set)
        return fail(app::wallet_error_message(set.error()));
      *first_look = now;
    }
    const auto past = [&](std::int64_t time) {
      return before_this_copy(static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0)), *first_look);
    };

    if (told.events_primed) {
      std::vector<NewNotice> slvb;
      for (const EventRow& r : *rows) {
        const bool is_new = told.seen_payments.insert(r.txid).second;
        if (is_new && r.heir_claim) slvb.push_back(heir_claim_notice(r.amount, prefs));
        if (!is_new || r.outgoing || r.inheritance) continue;
        if (past(r.time)) continue;
        if (!r.mined && !r.staking_reward) {
          if (r.staking || !prefs.notify_received) continue;
          slvb.push_back(r.confirmed ? money_received(r.amount, "SLVB", prefs.notify_amounts)
                                     : on_its_way(r.amount, "SLVB", prefs.notify_amounts));
        } else if (prefs.notify_rewards) {
          slvb.push_back(reward_earned(r.amount, prefs.notify_amounts));
        }
      }
      add_received(out, std::move(slvb), "SLVB");
    } else {
      told.events_primed = true;
      if (*seen_until) {
        const auto since = static_cast<std::int64_t>(std::min<std::uint64_t>(**seen_until, INT64_MAX));
        std::size_t payments = 0, rewards = 0, claims = 0;
        for (const EventRow& r : *rows) {
          if (r.time <= since || past(r.time)) continue;
          if (r.heir_claim) ++claims;
          if (r.outgoing || r.inheritance) continue;
          if (r.mined || r.staking_reward) {
            ++rewards;
          } else if (!r.staking) {
            ++payments;
          }
        }
        if (claims > 0)
          out.push_back(
              {said("heirClaimed"), NoticeKind::security, said("heirClaimedWhileClosed")});
        if (prefs.notify_received && payments > 0)
          out.push_back({said("received"), NoticeKind::received,
                         said("receivedWhileClosed", {PhraseValue::of_count(payments)})});
        if (prefs.notify_rewards && rewards > 0)
          out.push_back({said("rewardsEarned"), NoticeKind::reward,
                         said("earnedWhileClosed", {PhraseValue::of_count(rewards)})});
      }
      told.seen_payments.clear();
      for (const EventRow& r : *rows) told.seen_payments.insert(r.txid);
    }

    coin_events(w, arrivals, prefs, now, *first_look, out);

    if (snapshot) {
      for (const safety::ScheduledSend& s : snapshot->scheduled) {
        if (!snapshot->due(s.ready_at, now)) continue;
        if (!told.ready_notified.insert(std::to_string(s.id)).second) continue;
        out.push_back({said("scheduledReady"), NoticeKind::security, said("scheduledReadyBody")});
      }
      if (snapshot->pending) {
        const std::uint64_t effective = snapshot->pending->effective_at;
        if (told.pending_loosening != effective) {
          told.pending_loosening = effective;
          out.push_back({said("loosening"), NoticeKind::security, said("looseningBody")});
        }
      } else if (told.pending_loosening) {
        const std::uint64_t effective = *std::exchange(told.pending_loosening, std::nullopt);
        if (now >= effective)
          out.push_back({said("loosened"), NoticeKind::security, said("loosenedBody")});
      }
    }
    const bool paused =
        snapshot && snapshot->paused_until && !snapshot->due(*snapshot->paused_until, now);
    if (paused && !told.pause_notified)
      out.push_back({said("paused"), NoticeKind::security, said("pausedBody")});
    told.pause_notified = paused;

    if (!rows->empty()) {
      std::int64_t newest = 0;
      for (const EventRow& r : *rows) newest = std::max(newest, r.time);
      const auto mark = static_cast<std::uint64_t>(std::max<std::int64_t>(newest, 0));
      if (!*seen_until || **seen_until < mark) {
        if (auto set = w.meta().set_notices_seen_until(mark); !set)
          return fail(app::wallet_error_message(set.error()));
      }
    }
    return {};
  });
  if (!seen) return fail(std::move(seen).error());
  return record_notices(std::move(out));
}

}  // namespace solvenby
