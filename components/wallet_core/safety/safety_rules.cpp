// The coin limits, scheduled sends, waiting changes, swap set-up limits,
// the signed and Ethereum lists, and the merge of an older state into the
// reset state. Every sum and time span saturates.
#include <algorithm>
#include <limits>

#include "common/checked_math.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::safety {
namespace {

using checked::sat_add;
using checked::sat_sub;
using Kind = SafetyError::Kind;

// Marks a pause with no end time. catch_up skips this value, so such a pause does not lapse
// however far the clocks move.
constexpr std::uint64_t kOpenEnded = std::numeric_limits<std::uint64_t>::max();

// Takes the counter by reference and advances it, so an id is used up as soon as it is handed out,
// whatever the caller does next.
std::uint64_t take_id(std::uint64_t& next_id) {
  // Ids are never reused: at the top the last id is handed out again rather
  // than wrapping to ids already in use.
  const std::uint64_t id = next_id;
  next_id = sat_add(next_id, 1);
  return id;
}

// An empty limit means no limit, so a set value beats an empty one. 500 and 300 give 300, 500 and
// empty give 500, and two empty limits stay empty.
std::optional<std::uint64_t> stricter(const std::optional<std::uint64_t>& a,
                                      const std::optional<std::uint64_t>& b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// Removing a limit counts as loosening, just like raising it. With no current limit nothing can be
// loosened, and asking for the same value is not loosening either.
bool limit_loosens(const std::optional<std::uint64_t>& current,
                   const std::optional<std::uint64_t>& requested) {
  return current && (!requested || *requested > *current);
}

// Splits a request in two: whatever is tighter applies now, whatever is looser waits. With 100 and
// 50 in force, a request for 200 and 20 sets 100 and 20 at once and leaves 200 and 20 pending
// until wait_end.
template <class S>
Waiting change_limits(S& settings, auto& pending, const S& requested, std::uint64_t wait_end) {
  const bool looser = SafetyState::loosens(settings.daily_limit, settings.large_send,
                                           requested.daily_limit, requested.large_send);
  settings.daily_limit = stricter(settings.daily_limit, requested.daily_limit);
  settings.large_send = stricter(settings.large_send, requested.large_send);
  // A request that loosens nothing is now fully in force. An earlier waiting change is cancelled
  // too, or it would later undo this newer choice.
  if (!looser) {
    pending.reset();
    return {};
  }
  // Replaces any change already waiting, so a new looser request also starts a new wait.
  pending.emplace();
  // The whole request is stored, not just its looser half, because catch_up copies it over the
  // settings in one piece.
  pending->settings = requested;
  pending->effective_at = wait_end;
  return {true, wait_end};
}

}  // namespace

SafetyState SafetyState::initial() {
  SafetyState s;
  s.settings = {kDefaultDailyLimit, kDefaultLargeSend};
  s.next_id = 1;
  return s;
}

// Starts from the defaults but paused without end, and flags the pause as coming from sync. Only
// the list of ended plans is carried in.
SafetyState SafetyState::reset(std::vector<std::uint32_t> ended) {
  SafetyState s = initial();
  s.paused_until = kOpenEnded;
  s.pause_from_sync = true;
  // std::unique drops only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes
  // 3, 7.
  std::sort(ended.begin(), ended.end());
  ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
  s.ended_plans = std::move(ended);
  return s;
}

// ---- time rules ---------------------------------------------------------------

std::uint64_t SafetyState::record_time(std::uint64_t now) const {
  // Holds the device clock between chain_time and chain_time plus kClockLead. If chain_time were
  // 1000 and the lead 50, a clock of 5000 would be recorded as 1050 and a clock of 10 as 1000.
  return std::max(std::min(sat_add(chain_time, kClockLead), now), chain_time);
}

// A clock running ahead is capped, so it cannot push older spends out of the window early. A clock
// running behind is used as it is, which only moves the start back and counts more. Near time zero
// the subtraction stops at 0.
std::uint64_t SafetyState::window_start(std::uint64_t now) const {
  return sat_sub(std::min(sat_add(chain_time, kClockLead), now), kDay);
}

// Both the device clock and the chain must have reached t. Moving the device clock forward is not
// enough to end a wait.
bool SafetyState::due(std::uint64_t t, std::uint64_t now) const {
  return now >= t && chain_time >= t;
}

// Counts from the later of the two clocks, so a full day has to pass on both before due accepts
// the result.
std::uint64_t SafetyState::wait_end(std::uint64_t now) const {
  return sat_add(std::max(now, chain_time), kDay);
}

// Puts into force everything whose wait is over and drops old spends. Methods here that read the
// limits, the pause or the waiting changes call it first, as otherwise they would judge by
// settings that have already been replaced.
void SafetyState::catch_up(std::uint64_t now) {
  // Spends are kept for two days although the window spans one, so pruning does not touch a spend
  // that window_start still counts at the same clock.
  const std::uint64_t cut = sat_sub(std::min(sat_add(chain_time, kClockLead), now), 2 * kDay);
  if (pending && due(pending->effective_at, now)) {
    settings = pending->settings;
    pending.reset();
  }
  // Only a pause with a real end time can run out here.
  if (paused_until && *paused_until != kOpenEnded && due(*paused_until, now)) paused_until.reset();
  std::erase_if(spends, [cut](const Spend& s) { return s.time < cut; });
  if (usd.pending && due(usd.pending->effective_at, now)) {
    usd.settings = usd.pending->settings;
    usd.pending.reset();
  }
  if (usd.feed_off_at && due(*usd.feed_off_at, now)) {
    usd.feed_off = true;
    usd.feed_off_at.reset();
  }
  if (xmr_own_node_pending && due(xmr_own_node_pending->effective_at, now)) {
    xmr_own_node = xmr_own_node_pending->url;
    xmr_own_node_pending.reset();
  }
  std::erase_if(usd.spends, [cut](const UsdSpend& s) { return s.time < cut; });
}

// ---- coin limits ----------------------------------------------------------------

std::uint64_t SafetyState::own_chain_used(std::uint64_t now) const {
  // A spend exactly at the window's start no longer counts. take_scheduled_send relies on this
  // strict comparison when it records a spend at that very time.
  const std::uint64_t start = window_start(now);
  std::uint64_t used = 0;
  for (const Spend& s : spends)
    if (s.time > start) used = sat_add(used, s.amount);
  // Scheduled sends use up the allowance from the day they were created, before any money leaves.
  // Once taken they move to spends, so one send is not in both sums.
  for (const ScheduledSend& s : scheduled)
    if (s.created_at > start) used = sat_add(used, s.amount);
  return used;
}

namespace {

// Pause, sync and the daily limit, in that order.
Rule<void> check_own_window(const SafetyState& s, std::uint64_t amount, std::uint64_t now,
                            std::uint64_t history_sent) {
  if (s.paused_until) return fail(SafetyError{Kind::Paused, *s.paused_until, {}});
  // A chain_time of zero is treated as not synced, since every window and wait here is measured
  // against the chain.
  if (s.chain_time == 0) return fail(SafetyError::of(Kind::NotSynced));
  if (s.settings.daily_limit) {
    // The larger figure is used rather than the sum, so a payment that shows in both is not
    // counted twice.
    const std::uint64_t used = std::max(s.own_chain_used(now), history_sent);
    // A sum that overflows is refused like one over the limit. With a limit of 1000 and 700 used,
    // 300 passes and 301 fails, reporting 300 left. If the limit was since lowered below what is
    // used, the amount left is reported as 0.
    const auto total = checked::add(amount, used);
    if (!total || *total > *s.settings.daily_limit)
      return fail(SafetyError::over_limit(sat_sub(*s.settings.daily_limit, used)));
  }
  return {};
}

// Today's payments to `to` and to new addresses, `amount` included: what
// the new-address rule holds against the large-payment threshold.
std::uint64_t new_address_sum(const std::vector<Spend>& spends, std::uint64_t amount,
                              const Hash32& to, std::uint64_t start) {
  // With 20 to send, an earlier 40 to the same address, 30 to another new address and 25 to a
  // different known one, the sum is 90. Splitting a payment over several new addresses therefore
  // does not keep it under the threshold.
  std::uint64_t sum = amount;
  for (const Spend& s : spends)
    if (s.time > start && (s.to == to || !s.known)) sum = sat_add(sum, s.amount);
  return sum;
}

}  // namespace

// An error means the send is blocked; true means it fits the daily limit but is large for a new
// address. No spend is recorded, though catch_up may change the state.
Rule<bool> SafetyState::check_daily_limit(std::uint64_t amount, const Hash32& to, bool known,
                                          std::uint64_t now, std::uint64_t history_sent) {
  catch_up(now);
  SOLVENBY_TRY(check_own_window(*this, amount, now, history_sent));
  if (known) return false;
  if (!settings.large_send) return false;
  // Reaching the threshold exactly already counts as large.
  return new_address_sum(spends, amount, to, window_start(now)) >= *settings.large_send;
}

// On success the amount is recorded as a spend straight away, and the returned id is the hold that
// release_hold needs to undo it. A refused send uses no id and records nothing.
Rule<std::uint64_t> SafetyState::check_own_chain_send(std::uint64_t amount, const Hash32& to,
                                                      bool known, std::uint64_t now,
                                                      std::uint64_t history_sent) {
  const bool large = SOLVENBY_TRY(check_daily_limit(amount, to, known, now, history_sent));
  // The wait names the total it holds against the threshold.
  if (large)
    return fail(SafetyError::new_address_large_send(
        new_address_sum(spends, amount, to, window_start(now)), 0));
  const std::uint64_t id = take_id(next_id);
  // Recorded only after the check, which adds the amount itself and would otherwise count it
  // twice.
  spends.push_back(Spend{id, record_time(now), amount, to, known});
  return id;
}

// Undoes a recorded spend together with its mark. If the spend came from a scheduled send, passing
// that send puts it back with its original id and times.
void SafetyState::release_hold(std::uint64_t hold_id, const std::optional<ScheduledSend>& send) {
  std::erase_if(spends, [hold_id](const Spend& s) { return s.id == hold_id; });
  (void)drop_hold_mark(hold_id);
  if (!send) return;
  // Looking for the id first makes a repeated release harmless: the send is listed once.
  const bool there = std::any_of(scheduled.begin(), scheduled.end(),
                                 [&](const ScheduledSend& s) { return s.id == send->id; });
  if (!there) scheduled.push_back(*send);
}

void SafetyState::mark_hold(std::uint64_t hold_id, std::optional<ScheduledSend> send) {
  (void)drop_hold_mark(hold_id);
  // Makes room for one more by dropping the oldest marks. With a cap of 5, a list of 5 loses one
  // and a list of 7 loses three.
  if (hold_marks.size() >= kMaxHoldMarks)
    hold_marks.erase(hold_marks.begin(),
                     hold_marks.begin() +
                         static_cast<std::ptrdiff_t>(hold_marks.size() - kMaxHoldMarks + 1));
  // The txid starts empty and is filled in by note_hold_txid.
  hold_marks.push_back(HoldMark{hold_id, std::move(send), std::nullopt});
}

// Returns false if the hold has no mark, which also happens when mark_hold dropped it to make
// room.
bool SafetyState::note_hold_txid(std::uint64_t hold_id, const Hash32& txid) {
  auto it = std::find_if(hold_marks.begin(), hold_marks.end(),
                         [hold_id](const HoldMark& m) { return m.hold == hold_id; });
  if (it == hold_marks.end()) return false;
  it->txid = txid;
  return true;
}

bool SafetyState::drop_hold_mark(std::uint64_t hold_id) {
  return std::erase_if(hold_marks, [hold_id](const HoldMark& m) { return m.hold == hold_id; }) != 0;
}

// ---- scheduled sends and waiting changes ------------------------------------------

Rule<ScheduledSend> SafetyState::schedule_send(std::string_view address, std::uint64_t amount,
                                               std::uint64_t now, std::uint64_t history_sent) {
  catch_up(now);
  // The new-address threshold is not applied here, because a scheduled send has to wait until
  // ready_at in any case. A refusal comes before take_id, so it uses no id.
  SOLVENBY_TRY(check_own_window(*this, amount, now, history_sent));
  ScheduledSend s{take_id(next_id), std::string(address), amount, record_time(now), wait_end(now)};
  scheduled.push_back(s);
  return s;
}

Rule<std::pair<ScheduledSend, std::uint64_t>> SafetyState::take_scheduled_send(
    std::uint64_t id, std::uint64_t amount, const Hash32& to, std::uint64_t now) {
  catch_up(now);
  auto it = std::find_if(scheduled.begin(), scheduled.end(),
                         [id](const ScheduledSend& s) { return s.id == id; });
  // All refusals come before the erase, so a send that is not ready or is held by a pause stays in
  // the list for a later try.
  if (it == scheduled.end()) return fail(SafetyError::of(Kind::ScheduledNotFound));
  if (!due(it->ready_at, now)) return fail(SafetyError::of(Kind::ScheduledNotReady));
  if (paused_until) return fail(SafetyError{Kind::Paused, *paused_until, {}});
  if (chain_time == 0) return fail(SafetyError::of(Kind::NotSynced));
  // Copied first, since the erase invalidates the iterator.
  ScheduledSend taken = *it;
  scheduled.erase(it);
  // The send counted against the limit from the moment it was scheduled and
  // is not counted again as it goes: its spend keeps the schedule's time
  // (the window's start, outside it, once that is older), so today's
  // allowance is not asked for it a second time.
  const std::uint64_t hold = take_id(next_id);
  // For a send created at 1000 with a window starting at 1500, the spend is dated 1500 and falls
  // just outside the sum. It is marked known, so it adds to the new-address sum only for payments
  // to the same address.
  spends.push_back(Spend{hold, std::max(taken.created_at, window_start(now)), amount, to, true});
  return std::pair{std::move(taken), hold};
}

Rule<UsdScheduledSend> SafetyState::remove_usd_scheduled(std::uint64_t id) {
  auto it = std::find_if(usd.scheduled.begin(), usd.scheduled.end(),
                         [id](const UsdScheduledSend& s) { return s.id == id; });
  if (it == usd.scheduled.end()) return fail(SafetyError::of(Kind::ScheduledNotFound));
  // Moved out before the erase destroys the element. The caller then holds the only copy and can
  // return it through restore_usd_scheduled.
  UsdScheduledSend out = std::move(*it);
  usd.scheduled.erase(it);
  return out;
}

void SafetyState::push_usd_scheduled(UsdScheduledSend send) {
  usd.scheduled.push_back(std::move(send));
}

// The dollar-side counterpart of release_hold: the spend under hold_id goes and the send comes
// back, once at most.
void SafetyState::restore_usd_scheduled(UsdScheduledSend send, std::uint64_t hold_id) {
  std::erase_if(usd.spends, [hold_id](const UsdSpend& s) { return s.id == hold_id; });
  const bool there = std::any_of(usd.scheduled.begin(), usd.scheduled.end(),
                                 [&](const UsdScheduledSend& s) { return s.id == send.id; });
  if (!there) usd.scheduled.push_back(std::move(send));
}

Waiting SafetyState::set_xmr_node_pending(const std::optional<std::string>& url,
                                          std::uint64_t now) {
  catch_up(now);
  // Giving up the own node needs no wait and also cancels a waiting one.
  if (!url) {
    xmr_own_node.reset();
    xmr_own_node_pending.reset();
    return {};
  }
  // Asking for the node already in use amounts to withdrawing the waiting change.
  if (xmr_own_node == url) {
    xmr_own_node_pending.reset();
    return {};
  }
  // Repeating the same request keeps its first end time, so asking again does not prolong the
  // wait. A different url starts a new one.
  if (xmr_own_node_pending && xmr_own_node_pending->url == *url)
    return {true, xmr_own_node_pending->effective_at};
  xmr_own_node_pending = PendingXmrNode{*url, wait_end(now)};
  return {true, xmr_own_node_pending->effective_at};
}

bool SafetyState::loosens(const std::optional<std::uint64_t>& current_daily,
                          const std::optional<std::uint64_t>& current_large,
                          const std::optional<std::uint64_t>& requested_daily,
                          const std::optional<std::uint64_t>& requested_large) {
  return limit_loosens(current_daily, requested_daily) ||
         limit_loosens(current_large, requested_large);
}

Waiting SafetyState::change_settings(const SafetySettings& requested, std::uint64_t now) {
  // Runs first so that a change whose wait has just ended is compared as the current setting, not
  // as one still waiting.
  catch_up(now);
  return change_limits(settings, pending, requested, wait_end(now));
}

Waiting SafetyState::change_usd_settings(const UsdSettings& requested, std::uint64_t now) {
  catch_up(now);
  return change_limits(usd.settings, usd.pending, requested, wait_end(now));
}

// ---- swap set-ups, signed transactions, Ethereum payments ---------------------------

Rule<void> SafetyState::check_swap_setup(std::uint32_t number, std::uint64_t now) {
  const std::uint64_t start = window_start(now);
  // Drops times at or before the window's start, the same boundary the spend sums use, so the
  // daily count below covers only the current window.
  std::erase_if(swap_handed_out, [start](std::uint64_t t) { return t <= start; });
  if (swap_unlocked.size() >= kMaxOpenSwaps) return fail(SafetyError::of(Kind::TooManyOpenSwaps));
  if (swap_handed_out.size() >= kMaxSwapsPerDay)
    return fail(SafetyError::of(Kind::TooManySwapsToday));
  // Both lists grow only after both caps have passed, so a refused set-up does not use up any of
  // the day's allowance.
  swap_handed_out.push_back(record_time(now));
  swap_unlocked.push_back(number);
  return {};
}

void SafetyState::lock_swap_number(std::uint32_t number) {
  // Adding one to the largest number would wrap to 0, so that number is kept as it is.
  const std::uint32_t above =
      number == std::numeric_limits<std::uint32_t>::max() ? number : number + 1;
  swap_next = std::max(swap_next, above);
  if (!is_swap_locked(number)) swap_locked.push_back(number);
  // Closes every open number up to this one: with 3, 5 and 8 open, locking 5 leaves only 8.
  std::erase_if(swap_unlocked, [number](std::uint32_t n) { return n <= number; });
}

bool SafetyState::is_swap_locked(std::uint32_t number) const {
  return std::find(swap_locked.begin(), swap_locked.end(), number) != swap_locked.end();
}

// Sorts a copy, leaving the stored order as it was.
std::vector<std::uint32_t> SafetyState::open_swap_numbers() const {
  std::vector<std::uint32_t> out = swap_unlocked;
  std::sort(out.begin(), out.end());
  return out;
}

void SafetyState::note_held_sent(HeldSent sent) {
  // Asset and txid together identify a payment. The first record stays, so a repeat does not
  // change its counted_from.
  const bool there = std::any_of(held_sent.begin(), held_sent.end(), [&](const HeldSent& h) {
    return h.asset == sent.asset && h.txid == sent.txid;
  });
  if (there) return;
  if (held_sent.size() >= kMaxSigned)
    held_sent.erase(held_sent.begin(),
                    held_sent.begin() + static_cast<std::ptrdiff_t>(held_sent.size() - kMaxSigned + 1));
  held_sent.push_back(std::move(sent));
}

bool SafetyState::counted_before(std::string_view asset, const Hash32& txid,
                                 std::uint64_t start) const {
  // True only if counting began at or before start. A payment first counted later than that does
  // not match.
  return std::any_of(held_sent.begin(), held_sent.end(), [&](const HeldSent& h) {
    return h.asset == asset && h.txid == txid && h.counted_from <= start;
  });
}

void SafetyState::remember_signed(SignedTx tx) {
  // Checked before trimming, so a repeat does not push out an older entry.
  if (std::find(usd.signed_txs.begin(), usd.signed_txs.end(), tx) != usd.signed_txs.end()) return;
  if (usd.signed_txs.size() >= kMaxSigned)
    usd.signed_txs.erase(usd.signed_txs.begin(),
                         usd.signed_txs.begin() +
                             static_cast<std::ptrdiff_t>(usd.signed_txs.size() - kMaxSigned + 1));
  usd.signed_txs.push_back(std::move(tx));
}

bool SafetyState::push_eth_pending(EthPending record) {
  // A full list refuses the record instead of dropping an old one, so the caller must look at the
  // result.
  if (usd.eth_pending.size() >= kMaxEthPending) return false;
  usd.eth_pending.push_back(std::move(record));
  return true;
}

// One version hash already on record is enough to skip the whole payment, as the versions of a
// payment share one record.
void SafetyState::add_eth_sent(EthSent record) {
  for (const EthSentVersion& v : record.versions)
    if (find_eth_sent_by_hash(v.hash) != nullptr) return;
  usd.eth_sent.push_back(std::move(record));
  while (usd.eth_sent.size() > kMaxEthSent) {
    // The oldest finished payment goes first, and the oldest of all only if none is finished. The
    // new record is already in the list, so it is itself removed if it is the only finished one.
    auto finished = std::find_if(usd.eth_sent.begin(), usd.eth_sent.end(), [](const EthSent& e) {
      return e.mined.has_value() || e.dropped || e.taken_over;
    });
    usd.eth_sent.erase(finished != usd.eth_sent.end() ? finished : usd.eth_sent.begin());
  }
}

// The pointer leads into the stored list, so do not keep it across add_eth_sent, which can move or
// remove entries.
const EthSent* SafetyState::find_eth_sent_by_hash(const Hash32& hash) const {
  for (const EthSent& e : usd.eth_sent)
    if (e.has_version(hash)) return &e;
  return nullptr;
}

// Empty in two cases: nothing is mined yet, or the mined hash matches none of the recorded
// versions.
std::optional<EthSentVersion> EthSent::mined_version() const {
  if (!mined) return std::nullopt;
  for (const EthSentVersion& v : versions)
    if (v.hash == mined->hash) return v;
  return std::nullopt;
}

bool EthSent::has_version(const Hash32& hash) const {
  return std::any_of(versions.begin(), versions.end(),
                     [&](const EthSentVersion& v) { return v.hash == hash; });
}

// The current hash comes first, followed by those it replaced.
std::vector<Hash32> EthPending::hashes() const {
  std::vector<Hash32> out{hash};
  out.insert(out.end(), replaced.begin(), replaced.end());
  return out;
}

// ---- merging ----------------------------------------------------------------------

void SafetyState::merge_stricter(SafetyState other) {
  // Each limit is compared on its own, so the result can take its daily limit from one state and
  // its large-send threshold from the other.
  settings.daily_limit = stricter(settings.daily_limit, other.settings.daily_limit);
  settings.large_send = stricter(settings.large_send, other.settings.large_send);
  usd.settings.daily_limit = stricter(usd.settings.daily_limit, other.usd.settings.daily_limit);
  usd.settings.large_send = stricter(usd.settings.large_send, other.usd.settings.large_send);
  // These three are taken over from the other state as they are, with no comparison.
  family = std::move(other.family);
  claims = std::move(other.claims);
  chat_generation = other.chat_generation;
  if (other.finality_mark) {
    if (!finality_mark) {
      finality_mark = other.finality_mark;
    } else {
      // Target and source are raised separately, so neither can move backwards in the merge.
      finality_mark->target = std::max(finality_mark->target, other.finality_mark->target);
      finality_mark->source = std::max(finality_mark->source, other.finality_mark->source);
    }
  }
  for (PriceMark& theirs : other.usd.latest) {
    auto mine = std::find_if(usd.latest.begin(), usd.latest.end(),
                             [&](const PriceMark& m) { return m.asset == theirs.asset; });
    if (mine == usd.latest.end()) {
      // When the list is full, marks for further assets are left out, while assets already listed
      // are still merged.
      if (usd.latest.size() < kMaxPriceMarks) usd.latest.push_back(std::move(theirs));
      continue;
    }
    // The daily highs are gathered in a copy, from both histories and both latest prices. This
    // must happen before the newer mark overwrites mine, or the older latest price and its day
    // would be lost.
    std::vector<DayHigh> highs = mine->highs;
    auto raise = [&highs](std::uint64_t day, std::uint64_t price) {
      auto h = std::find_if(highs.begin(), highs.end(),
                            [day](const DayHigh& d) { return d.day == day; });
      if (h == highs.end()) {
        highs.push_back({day, price});
      } else {
        h->per_coin = std::max(h->per_coin, price);
      }
    };
    for (const DayHigh& d : theirs.highs) raise(d.day, d.per_coin);
    raise(mine->time / kDay, mine->per_coin);
    raise(theirs.time / kDay, theirs.per_coin);
    const std::uint64_t latest_day = std::max(mine->time, theirs.time) / kDay;
    // Keeps the latest day and the seven before it. If the latest is day 20, day 13 stays and day
    // 12 goes.
    std::erase_if(highs, [latest_day](const DayHigh& d) { return sat_add(d.day, 7) < latest_day; });
    std::sort(highs.begin(), highs.end(),
              [](const DayHigh& a, const DayHigh& b) { return a.day < b.day; });
    // The list is sorted by day, so cutting from the front keeps the newest eight.
    if (highs.size() > 8) highs.erase(highs.begin(), highs.end() - 8);
    // The newer mark supplies the latest price and its flags; at equal times mine stays.
    if (mine->time < theirs.time) {
      mine->asset = std::move(theirs.asset);
      mine->per_coin = theirs.per_coin;
      mine->time = theirs.time;
      mine->seen_wall = theirs.seen_wall;
      mine->first_seen = theirs.first_seen;
      mine->disputed = theirs.disputed;
    }
    mine->highs = std::move(highs);
  }
  for (SignedTx& tx : other.usd.signed_txs) remember_signed(std::move(tx));
  // Ethereum payments signed are the wallet's record of money that left:
  // kept, so they stay counted and listed until the chain settles them.
  for (EthPending& theirs : other.usd.eth_pending) {
    // Payments are matched by nonce, and the one already here wins.
    const bool known = std::any_of(usd.eth_pending.begin(), usd.eth_pending.end(),
                                   [&](const EthPending& p) { return p.nonce == theirs.nonce; });
    if (!known) (void)push_eth_pending(std::move(theirs));
  }
  for (EthSent& sent : other.usd.eth_sent) add_eth_sent(std::move(sent));
  swap_next = std::max(swap_next, other.swap_next);
  // Locks are merged before the open numbers so that the test below sees them. If the other state
  // has 5 locked and lists 5 and 8 as open, only 8 is added.
  for (std::uint32_t n : other.swap_locked) lock_swap_number(n);
  // Set-ups from both states count towards the daily cap; check_swap_setup later removes those
  // outside the window.
  swap_handed_out.insert(swap_handed_out.end(), other.swap_handed_out.begin(),
                         other.swap_handed_out.end());
  // The cap on open swaps is not applied here. If the merged list reaches or exceeds it,
  // check_swap_setup refuses new set-ups until locking brings the count down.
  for (std::uint32_t n : other.swap_unlocked)
    if (std::find(swap_unlocked.begin(), swap_unlocked.end(), n) == swap_unlocked.end() &&
        !is_swap_locked(n))
      swap_unlocked.push_back(n);
}

}  // namespace solvenby::safety
