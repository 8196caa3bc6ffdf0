// The US-dollar side of the safety state: remembered prices, the
// pessimistic valuation of a payment and the dollar limit checks.
#include <algorithm>
#include <limits>

#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hashes.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::safety {
namespace {

using checked::sat_add;
using checked::sat_sub;
using Kind = SafetyError::Kind;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// In seconds, so one hour. PriceReading::pessimistic compares strictly: a price aged exactly 3,600
// is still fresh, 3,601 is stale.
constexpr std::uint64_t kStaleAfter = 3'600;
constexpr std::uint64_t kYoungFor = 259'200;  // three days
constexpr std::uint64_t kUsdcPeg = 1'000'000;

// The pointer leads into the vector itself, so it must not be kept across anything that adds or
// removes marks. Null means the asset has no mark.
const PriceMark* find_mark(const std::vector<PriceMark>& marks, std::string_view asset) {
  auto it = std::find_if(marks.begin(), marks.end(),
                         [&](const PriceMark& m) { return m.asset == asset; });
  return it == marks.end() ? nullptr : &*it;
}

bool known_recipient(const SafetyState& s, const CoinPayment& p, const Hash32& key,
                     std::uint64_t now) {
  if (!p.paid_before) return false;
  // Taking the earlier of the two clocks means one clock running ahead can't age a payment early.
  // With chain_time still 0, no entry is old enough and nobody counts as known.
  const std::uint64_t both = std::min(now, s.chain_time);
  return std::any_of(s.usd.paid.begin(), s.usd.paid.end(),
                     [&](const Paid& e) { return e.to == key && both >= sat_add(e.time, kDay); });
}

}  // namespace

// Floors are in millionths of a dollar per whole coin, so 20'000'000'000 is $20,000. Names must
// match exactly; an unlisted asset gets 0, which changes nothing where the highest price is taken.
std::uint64_t usd_price_floor(std::string_view asset) {
  static constexpr std::pair<std::string_view, std::uint64_t> kFloors[] = {
      {"BTC", 20'000'000'000}, {"LTC", 20'000'000}, {"XMR", 180'000'000}, {"ETH", 600'000'000},
      {"SOL", 25'000'000},     {"DOGE", 20'000},    {"USDC", 1'000'000},
  };
  for (const auto& [name, floor] : kFloors)
    if (name == asset) return floor;
  return 0;
}

Hash32 recipient_hash(std::string_view asset, std::string_view recipient) {
  // USDC shares ETH's key space, so an address already paid in one is recognised when the other is
  // sent to it.
  const std::string_view chain = asset == "USDC" ? std::string_view("ETH") : asset;
  Bytes msg(chain.begin(), chain.end());
  // The zero byte marks where the chain name ends; without it, different splits of the same joined
  // text would hash alike.
  msg.push_back(0);
  msg.insert(msg.end(), recipient.begin(), recipient.end());
  return hashes::sha256(msg).bytes;
}

std::uint64_t PriceReading::pessimistic() const {
  std::uint64_t price = std::max({latest, high, floor});
  // Doubling happens once however many of the conditions hold. For example latest 50, high 60 and
  // floor 20 give 60 when fresh, and 120 when stale, disputed, young or all three.
  if (age > kStaleAfter || disputed || young) price = checked::sat_mul(price, 2);
  return price;
}

void PriceMark::record_day_high(std::uint64_t day, std::uint64_t price, std::uint64_t today) {
  auto it =
      std::find_if(highs.begin(), highs.end(), [day](const DayHigh& d) { return d.day == day; });
  if (it == highs.end()) {
    highs.push_back({day, price});
  } else {
    it->per_coin = std::max(it->per_coin, price);
  }
  // Keeps today and the seven days before it: with today 100, day 93 stays and day 92 goes.
  std::erase_if(highs, [today](const DayHigh& d) { return sat_add(d.day, 7) < today; });
  std::sort(highs.begin(), highs.end(),
            [](const DayHigh& a, const DayHigh& b) { return a.day < b.day; });
  // Relies on the sort above, so that the front holds the earliest days. Days later than today
  // survive the erase, which is how more than eight can remain.
  if (highs.size() > 8) highs.erase(highs.begin(), highs.end() - 8);
}

void SafetyState::note_price(std::string_view asset, std::uint64_t price, std::uint64_t now) {
  if (price == 0) return;
  const std::uint64_t secs = record_time(now);
  const std::uint64_t today = secs / kDay;
  auto it = std::find_if(usd.latest.begin(), usd.latest.end(),
                         [&](const PriceMark& m) { return m.asset == asset; });
  if (it != usd.latest.end()) {
    // Files the outgoing price under the day it was noted. This must come before per_coin and time
    // are overwritten below, or that price would be lost to the highs.
    it->record_day_high(it->time / kDay, it->per_coin, today);
    it->record_day_high(today, price, today);
    it->per_coin = price;
    it->time = secs;
    it->seen_wall = now;
    it->disputed = false;
    // A first_seen of 1 stands for a price first noted while chain time was unknown. Once chain
    // time exists it is replaced by a real time, held at 2 or more so that it can't be mistaken
    // for the special values 0 and 1.
    if (chain_time != 0 && it->first_seen == 1) it->first_seen = std::max<std::uint64_t>(secs, 2);
    return;
  }
  // When the list is full a new asset is not remembered, so usd_value goes on refusing it with
  // NoPrice. Assets already listed are updated above and are not affected.
  if (usd.latest.size() >= kMaxPriceMarks) return;
  PriceMark m;
  m.asset = std::string(asset);
  m.per_coin = price;
  m.time = secs;
  m.seen_wall = now;
  m.highs = {DayHigh{today, price}};
  m.first_seen = chain_time != 0 ? std::max<std::uint64_t>(secs, 2) : 1;
  usd.latest.push_back(std::move(m));
}

std::optional<PriceReading> SafetyState::usd_price(std::string_view asset,
                                                   std::uint64_t now) const {
  const PriceMark* m = find_mark(usd.latest, asset);
  if (m == nullptr) return std::nullopt;
  const std::uint64_t secs = record_time(now);
  const std::uint64_t today = secs / kDay;
  PriceReading r;
  r.latest = m->per_coin;
  r.age = sat_sub(secs, m->time);
  if (m->seen_wall != 0) {
    // The wall clock reads earlier than when the price was seen, by more than the allowed lead, so
    // no age can be worked out from it. The largest age makes the price stale.
    if (sat_add(now, kClockLead) < m->seen_wall) {
      r.age = kU64Max;
    } else {
      // The larger of the two ages wins, so a chain clock that stands still can't keep an old
      // price fresh.
      r.age = std::max(r.age, sat_sub(now, m->seen_wall));
    }
  }
  r.high = m->per_coin;
  // The day filter is repeated here because record_day_high prunes only when a price is noted;
  // after a quiet spell the list can still hold older days.
  for (const DayHigh& d : m->highs)
    if (sat_add(d.day, 7) >= today) r.high = std::max(r.high, d.per_coin);
  r.floor = usd_price_floor(asset);
  r.disputed = m->disputed;
  // A mark of 1 stays young until note_price gives it a real time, and 0 is not young. Otherwise
  // first_seen 100,000 is young up to 359,199 and no longer at 359,200.
  r.young = m->first_seen == 1 || (m->first_seen != 0 && sat_sub(secs, m->first_seen) < kYoungFor);
  return r;
}

// Gives millionths of a dollar for amount plus fee at the pessimistic price, with fee_usd added on
// top. For example 150,000 units at 8 decimals and a price of 60,000,000,000 come to 90,000,000,
// or $90.
Rule<std::uint64_t> SafetyState::usd_value(const CoinPayment& p, std::uint64_t now) const {
  const auto reading = usd_price(p.asset, now);
  if (!reading) return fail(SafetyError::of(Kind::NoPrice));
  std::uint64_t price = reading->pessimistic();
  if (p.asset == "USDC") price = std::max(price, kUsdcPeg);
  // 10^38 is the largest power of ten that fits in 128 bits; one more decimal would wrap the
  // scale.
  if (p.decimals >= 39) return fail(SafetyError::of(Kind::NoPrice));
  amount::U128 scale = 1;
  for (std::uint32_t i = 0; i < p.decimals; ++i) scale *= 10;
  const amount::U128 units = amount::U128{p.amount} + p.fee;
  const auto value = amount::mul_div_ceil_u128(units, price, scale);
  // A value too large for 64 bits becomes the maximum instead of wrapping to a small one that
  // could pass under a limit.
  if (!value || *value > kU64Max) return kU64Max;
  return sat_add(static_cast<std::uint64_t>(*value), p.fee_usd);
}

// Scheduled sends count from their creation, not from when they leave. With the window starting at
// 1,000, a spend of 5 at 1,000 is out, while 7 at 1,001 and a schedule of 11 at 1,001 give 18.
std::uint64_t SafetyState::usd_used(std::uint64_t now) const {
  const std::uint64_t start = window_start(now);
  std::uint64_t used = 0;
  for (const UsdSpend& s : usd.spends)
    if (s.time > start) used = sat_add(used, s.value);
  for (const UsdScheduledSend& s : usd.scheduled)
    if (s.created_at > start) used = sat_add(used, s.value);
  return used;
}

Rule<void> SafetyState::check_record_limit(std::uint64_t value, std::uint64_t now,
                                           std::uint64_t other_usd,
                                           std::span<const Leaving> other_leaving) const {
  // The pause and sync checks come before the limit and apply even when no daily limit is set.
  if (paused_until) return fail(SafetyError{Kind::Paused, *paused_until, {}});
  if (chain_time == 0) return fail(SafetyError::of(Kind::NotSynced));
  if (usd.settings.daily_limit) {
    // The larger total is used, not the sum, so a payment present in both is not counted twice.
    const std::uint64_t used = std::max(usd_used(now), other_usd);
    const auto total = checked::add(value, used);
    // Reaching the limit exactly is allowed: with limit 100 and 70 used, 30 passes and 31 is
    // refused with 30 left. A sum that overflows counts as over.
    if (!total || *total > *usd.settings.daily_limit) {
      SafetyError e = SafetyError::over_usd_limit(sat_sub(*usd.settings.daily_limit, used), value);
      e.more_from = usd_more_from(now, other_leaving).value_or(0);
      return fail(std::move(e));
    }
  }
  return {};
}

// Finds the earliest later moment at which less is counted than now. That frees some room, not
// necessarily enough for the refused payment.
std::optional<std::uint64_t> SafetyState::usd_more_from(std::uint64_t now,
                                                        std::span<const Leaving> other) const {
  if (!usd.settings.daily_limit) return std::nullopt;
  // What counts at `at`: now, the window as it stands; later, the day
  // before `at` (the chain taken to keep up).
  auto counted_at = [&](std::uint64_t at) {
    const std::uint64_t start = at == now ? window_start(now) : sat_sub(at, kDay);
    std::uint64_t records = 0;
    for (const UsdSpend& s : usd.spends)
      if (s.time > start) records = sat_add(records, s.value);
    for (const UsdScheduledSend& s : usd.scheduled)
      if (s.created_at > start) records = sat_add(records, s.value);
    std::uint64_t others = 0;
    for (const Leaving& l : other)
      if (l.leaves > at) others = sat_add(others, l.value);
    return std::max(records, others);
  };
  // The total can fall only when an entry drops out, so only those moments are tried. A record at
  // time t stops counting at t + kDay, because the window start then equals t and the comparison
  // is strict.
  std::vector<std::uint64_t> moments;
  const std::uint64_t start = window_start(now);
  for (const UsdSpend& s : usd.spends)
    if (s.time > start) moments.push_back(sat_add(s.time, kDay));
  for (const UsdScheduledSend& s : usd.scheduled)
    if (s.created_at > start) moments.push_back(sat_add(s.created_at, kDay));
  // A leaves value of kU64Max has no end to wait for, so it offers no moment, though counted_at
  // still includes it.
  for (const Leaving& l : other)
    if (l.leaves != kU64Max) moments.push_back(l.leaves);
  std::sort(moments.begin(), moments.end());
  const std::uint64_t today = counted_at(now);
  if (today == 0) return std::nullopt;
  for (std::uint64_t at : moments)
    if (at > now && counted_at(at) < today) return at;
  return std::nullopt;
}

// Returns nothing when the payment may go now, or the sum that reached large_send when it may not.
// It records no spend; check_send does that.
Rule<std::optional<std::uint64_t>> SafetyState::check_daily_usd(const CoinPayment& p, std::uint64_t now) {
  catch_up(now);
  const std::uint64_t value = SOLVENBY_TRY(usd_value(p, now));
  SOLVENBY_TRY(check_record_limit(value, now, p.other_usd, p.other_leaving));
  const Hash32 key = recipient_hash(p.asset, p.recipient);
  if (known_recipient(*this, p, key, now)) return std::nullopt;
  if (!usd.settings.large_send) return std::nullopt;
  const std::uint64_t start = window_start(now);
  std::uint64_t sum = value;
  for (const UsdSpend& s : usd.spends)
    if (s.time > start && (s.to == key || !s.known)) sum = sat_add(sum, s.value);
  if (sum < *usd.settings.large_send) return std::nullopt;
  return sum;
}

Rule<std::uint64_t> SafetyState::check_send(const CoinPayment& p, std::uint64_t now) {
  const std::optional<std::uint64_t> large = SOLVENBY_TRY(check_daily_usd(p, now));
  const std::uint64_t value = SOLVENBY_TRY(usd_value(p, now));
  if (large) return fail(SafetyError::new_address_large_send(*large, value));
  const Hash32 key = recipient_hash(p.asset, p.recipient);
  const bool known = known_recipient(*this, p, key, now);
  const std::uint64_t id = next_id;
  next_id = sat_add(next_id, 1);
  // Recorded at once, so the next check already counts it. The known flag is fixed here and
  // decides whether later sums for other recipients include it.
  usd.spends.push_back(UsdSpend{id, record_time(now), value, key, known});
  return id;
}

// Applies the daily limit but not the new-address rule. The spend is stored as not known, so it
// still adds to later large_send sums for other recipients.
Rule<std::uint64_t> SafetyState::check_usd_limit(const CoinPayment& p, std::uint64_t now) {
  catch_up(now);
  const std::uint64_t value = SOLVENBY_TRY(usd_value(p, now));
  SOLVENBY_TRY(check_record_limit(value, now, p.other_usd, p.other_leaving));
  const std::uint64_t id = next_id;
  next_id = sat_add(next_id, 1);
  usd.spends.push_back(
      UsdSpend{id, record_time(now), value, recipient_hash(p.asset, p.recipient), false});
  return id;
}

// Records without checking limit, pause or sync. Being marked known, the spend counts towards the
// daily total but not towards another recipient's large_send sum.
std::uint64_t SafetyState::record_usd_spend(std::uint64_t value, const Hash32& to,
                                            std::uint64_t now) {
  const std::uint64_t id = next_id;
  next_id = sat_add(next_id, 1);
  usd.spends.push_back(UsdSpend{id, record_time(now), value, to, true});
  return id;
}

Rule<UsdScheduledSend> SafetyState::schedule_usd_send(const CoinPayment& p, std::uint64_t now) {
  catch_up(now);
  const std::uint64_t value = SOLVENBY_TRY(usd_value(p, now));
  SOLVENBY_TRY(check_record_limit(value, now, p.other_usd, p.other_leaving));
  UsdScheduledSend s;
  s.id = next_id;
  next_id = sat_add(next_id, 1);
  s.asset = p.asset;
  s.address = p.recipient;
  s.amount_units = p.amount;
  s.value = value;
  s.created_at = record_time(now);
  s.ready_at = wait_end(now);
  usd.scheduled.push_back(s);
  return s;
}

// Every refusal comes before the schedule is removed, so a failed call leaves it in place. The
// daily limit is not checked again, since the amount has counted since it was scheduled.
Rule<std::pair<UsdScheduledSend, std::uint64_t>> SafetyState::take_scheduled(std::uint64_t id,
                                                                             const CoinPayment& p,
                                                                             std::uint64_t now) {
  catch_up(now);
  auto it = std::find_if(usd.scheduled.begin(), usd.scheduled.end(),
                         [id](const UsdScheduledSend& s) { return s.id == id; });
  if (it == usd.scheduled.end()) return fail(SafetyError::of(Kind::ScheduledNotFound));
  if (!due(it->ready_at, now)) return fail(SafetyError::of(Kind::ScheduledNotReady));
  if (it->asset != p.asset || it->address != p.recipient)
    return fail(SafetyError::of(Kind::ScheduledNotFound));
  // Sending less than was scheduled is allowed, but the spend recorded below keeps the full
  // scheduled value.
  if (it->amount_units < p.amount) return fail(SafetyError::of(Kind::MoreThanScheduled));
  if (paused_until) return fail(SafetyError{Kind::Paused, *paused_until, {}});
  if (chain_time == 0) return fail(SafetyError::of(Kind::NotSynced));
  UsdScheduledSend taken = SOLVENBY_TRY(remove_usd_scheduled(id));
  // The payment counted against the limit from the moment it was scheduled,
  // and it is not counted again as it goes: its spend takes the schedule's
  // value and time, so it stays in the window it was counted in. A schedule
  // older than the window is recorded at the window's start (outside it), so
  // the spend is still there for the recipient's note after the send.
  const std::uint64_t id_of_hold = next_id;
  next_id = sat_add(next_id, 1);
  usd.spends.push_back(UsdSpend{id_of_hold, std::max(taken.created_at, window_start(now)), taken.value,
                                recipient_hash(p.asset, p.recipient), true});
  return std::pair{std::move(taken), id_of_hold};
}

// Switching on takes effect at once and cancels a waiting switch-off. Switching off only sets a
// time, and asking again keeps the first one, so repeated requests don't extend the wait.
Waiting SafetyState::set_price_feed(bool on, std::uint64_t now) {
  catch_up(now);
  if (on) {
    usd.feed_off = false;
    usd.feed_off_at.reset();
    return {};
  }
  if (usd.feed_off) return {};
  if (!usd.feed_off_at) usd.feed_off_at = wait_end(now);
  return {true, *usd.feed_off_at};
}

void SafetyState::note_paid(std::vector<Paid>& list, const Hash32& to, std::uint64_t time) {
  list.push_back(Paid{to, time});
  // Entries are appended, so the front holds the earliest added, and those go first. Repeat
  // payments to one recipient each take a place.
  if (list.size() > kMaxPaid)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxPaid));
}

}  // namespace solvenby::safety
