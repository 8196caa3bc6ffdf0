/*
 * Turns stake outputs into fixed-layout entries, picks the stakes that count at a snapshot height,
 * and keeps running weights per key. A snapshot drops young stakes, then sorts and sums the rest,
 * so lookups can use binary search. Weights sit in two maps, own stake and delegated stake, and
 * stake or delegation changes reach them through one function that can log old values. A caller
 * trying out changes starts the log, applies them, then either stops the log to keep them or
 * undoes it. Height arithmetic saturates or returns nothing instead of wrapping.
 */
#include "consensus/stake/stake.h"

#include <algorithm>

#include "common/checked_math.h"

namespace solvenby {

// A new entry starts undelegated: the effective key is the stake's own voting key, while
// commission and node reward lock keep their defaults.
StakeEntry StakeEntry::from_output(const OutPoint& op, std::uint64_t amount, const Hash256& lock,
                                   const OutputKind::Stake& stake, std::uint64_t height) {
  StakeEntry e;
  e.outpoint = op;
  e.amount = amount;
  e.lock = lock;
  e.voting_key = stake.voting_key;
  e.reward_lock = stake.reward_lock;
  e.finality_key = stake.finality_key;
  e.deposit_signature = stake.deposit_signature;
  e.height = height;
  e.effective_voting_key = stake.voting_key;
  return e;
}

// Fields are written without tags or length prefixes, so the order here must match decode exactly.
void StakeEntry::encode(codec::Writer& w) const {
  outpoint.encode(w);
  codec::write_u64(w, amount);
  lock.encode(w);
  codec::write_raw(w, voting_key);
  reward_lock.encode(w);
  codec::write_raw(w, finality_key);
  codec::write_raw(w, deposit_signature);
  codec::write_u64(w, height);
  codec::write_raw(w, effective_voting_key);
  codec::write_u16(w, commission);
  node_reward_lock.encode(w);
}

Decoded<StakeEntry> StakeEntry::decode(codec::Reader& r) {
  // Rejects a truncated entry before any field is read, so kEncodedSize has to change together
  // with the layout.
  if (r.remaining() < kEncodedSize) return fail(DecodeError::unexpected_end());
  StakeEntry e;
  e.outpoint = SOLVENBY_TRY(OutPoint::decode(r));
  e.amount = SOLVENBY_TRY(codec::read_u64(r));
  e.lock = SOLVENBY_TRY(Hash256::decode(r));
  e.voting_key = SOLVENBY_TRY(codec::read_array<33>(r));
  e.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  e.finality_key = SOLVENBY_TRY(codec::read_array<48>(r));
  e.deposit_signature = SOLVENBY_TRY(codec::read_array<96>(r));
  e.height = SOLVENBY_TRY(codec::read_u64(r));
  e.effective_voting_key = SOLVENBY_TRY(codec::read_array<33>(r));
  e.commission = SOLVENBY_TRY(codec::read_u16(r));
  e.node_reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  return e;
}

void PayoutEntry::encode(codec::Writer& w) const {
  reward_lock.encode(w);
  codec::write_u16(w, commission);
  node_reward_lock.encode(w);
}

Decoded<PayoutEntry> PayoutEntry::decode(codec::Reader& r) {
  PayoutEntry p;
  p.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  p.commission = SOLVENBY_TRY(codec::read_u16(r));
  p.node_reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  return p;
}

StakeList StakeList::from(std::vector<StakeEntry> entries, bool active) {
  std::sort(entries.begin(), entries.end(),
            [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; });
  StakeList l;
  l.entries = std::move(entries);
  l.active = active;
  // A sum that overflows gives 0, which turns the staking pool off rather
  // than paying out of a wrapped total.
  std::optional<std::uint64_t> sum = 0;
  // Stops at the first overflow, because the next round would dereference an empty sum.
  for (const StakeEntry& e : l.entries) {
    sum = checked::add(*sum, e.amount);
    if (!sum) break;
  }
  l.total = sum.value_or(0);
  return l;
}

// Needs entries in outpoint order, as from() leaves them. The pointer refers into the list and
// dies with it or when the vector changes.
const StakeEntry* StakeList::find(const OutPoint& op) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), op,
                             [](const StakeEntry& e, const OutPoint& o) { return e.outpoint < o; });
  if (it == entries.end() || it->outpoint != op) return nullptr;
  return &*it;
}

// ---- KeyWeights ----

std::uint64_t KeyWeights::self_stake(const PublicKey& k) const {
  const std::uint64_t* v = self_.find(k);
  return v ? *v : 0;
}

std::uint64_t KeyWeights::delegated(const PublicKey& k) const {
  const std::uint64_t* v = delegated_.find(k);
  return v ? *v : 0;
}

std::uint64_t KeyWeights::total_stake(const PublicKey& k) const {
  return checked::sat_add(self_stake(k), delegated(k));
}

void KeyWeights::change(bool self_map, const PublicKey& k, std::uint64_t amount, bool add) {
  Map& m = self_map ? self_ : delegated_;
  const std::uint64_t* cur = m.find(k);
  const std::uint64_t before = cur ? *cur : 0;
  // Logs the old value, not the amount: a saturated add or subtract cannot be reversed by
  // arithmetic.
  if (logging_) log_.push_back(UndoEntry{self_map, k, before});
  const std::uint64_t after =
      add ? checked::sat_add(before, amount) : checked::sat_sub(before, amount);
  m.insert_or_assign(k, after);
}

// Discards earlier log entries, so logs do not nest.
void KeyWeights::start_log() {
  log_.clear();
  logging_ = true;
}

void KeyWeights::stop_log() {
  log_.clear();
  log_.shrink_to_fit();
  logging_ = false;
}

// Writes old values back newest first, so the earliest one wins: 5 to 8 to 12 logs 5 and 8, and
// undo writes 8, then 5. Logging is off afterwards.
void KeyWeights::undo_log() {
  std::vector<UndoEntry> log = std::move(log_);
  log_.clear();
  logging_ = false;
  // Keys first inserted under the log go back to 0, not away: the maps
  // never remove keys, so this restores them exactly.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    (it->self_map ? self_ : delegated_).insert_or_assign(it->key, it->before);
  }
}

namespace stake {

// Returns the boundary one full interval before the current period's start. With interval 100,
// height 350 has period start 300 and gives 200; height 199 gives nothing, since its start 100 is
// below two intervals.
std::optional<std::uint64_t> snapshot_height(std::uint64_t height, const NetworkParams& p) {
  const std::uint64_t i = p.snapshot_interval;
  if (i == 0) return std::nullopt;
  const std::uint64_t d = height / i * i;
  if (height < p.stake_epoch || d < p.voting_start) return std::nullopt;
  const auto two_i = checked::mul(2, i);
  if (!two_i || d < *two_i) return std::nullopt;
  return d - i;
}

std::optional<std::uint64_t> last_drawn_after_spend(std::uint64_t tip, std::uint64_t counts_from,
                                                    const NetworkParams& p) {
  const std::uint64_t i = p.snapshot_interval;
  if (i == 0) return std::nullopt;
  const std::uint64_t d = tip / i * i;
  if (counts_from > checked::sat_add(d, i)) return std::nullopt;
  const std::optional<std::uint64_t> two = checked::mul(2, i);
  if (!two) return std::nullopt;
  // The last height still using snapshot d is the end of the following period. With interval 100
  // and tip 350, d is 300 and last is 499, whose snapshot is again 300.
  const std::uint64_t last = checked::sat_add(d, *two - 1);
  // UINT64_MAX means the sum may have saturated. An empty snapshot_height also differs from d, so
  // heights before voting starts give nothing.
  if (last == UINT64_MAX || snapshot_height(last, p) != d || last <= tip) return std::nullopt;
  return last;
}

std::uint64_t first_voting_height(const NetworkParams& p) {
  const std::uint64_t i = p.snapshot_interval;
  std::uint64_t start = p.voting_start;
  if (i != 0) {
    // Rounds up to a whole period: start 250 with interval 100 gives 3 periods, so 300.
    const std::uint64_t periods = p.voting_start / i + (p.voting_start % i != 0 ? 1 : 0);
    start = checked::sat_mul(periods, i);
  }
  return std::max(start, p.stake_epoch);
}

StakeList voting_snapshot_light(std::span<const StakeEntry> entries, std::uint64_t s,
                                const NetworkParams& p) {
  return voting_snapshot(std::vector<StakeEntry>(entries.begin(), entries.end()), s, p);
}

StakeList voting_snapshot(std::vector<StakeEntry> stakes, std::uint64_t s,
                          const NetworkParams& p) {
  // A stake counts once its age is reached at s: with age 50 and s 200, height 150 stays and 151
  // goes.
  std::erase_if(stakes,
                [&](const StakeEntry& e) { return checked::sat_add(e.height, p.stake_age) > s; });
  const std::uint64_t i = p.snapshot_interval;
  const bool period_ok = i != 0 && s / i * i >= p.voting_start;
  // The minimum is tested after the age filter. An inactive list still carries its entries and
  // total.
  const bool active = s >= p.stake_epoch && period_ok && stakes.size() >= p.min_voting_stakes;
  return StakeList::from(std::move(stakes), active);
}

// A pending move counts the full amount for the target as well as the present holder: 10 on node A
// moving to B adds 10 to both. Subtracting needs the same delegation change that was added, or
// weight stays on the wrong key.
void merge_changes(KeyWeights& w, const StakeEntry& e, const DelegationChange& d, bool add) {
  const bool moves = d.pending.kind == PendingChange::Kind::To;
  if (!d.current_node) {
    w.change(true, e.voting_key, e.amount, add);
    if (moves) w.change(false, d.pending.node, e.amount, add);
    return;
  }
  w.change(false, *d.current_node, e.amount, add);
  // A move to the node already held is skipped, so the amount is not counted twice for one key.
  if (moves && d.pending.node != *d.current_node) w.change(false, d.pending.node, e.amount, add);
}

void apply_changes(KeyWeights& w, const StakeEntry& e) {
  merge_changes(w, e, {}, true);
}

}  // namespace stake
}  // namespace solvenby
