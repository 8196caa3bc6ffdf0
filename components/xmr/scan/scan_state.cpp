/*
 * Answers what the wallet can show or hand out from the state alone: balances, a receiving
 * subaddress, how many subaddresses to watch. Heights are measured against next, one past the last
 * scanned block, so nothing counts until next has moved beyond start. The subaddress functions
 * share one idea, the highest used index of account 0, and stay within kMaxSubaddress. The two
 * recovery methods change the state in place.
 */
#include "xmr/scan/scan_state.h"

#include <algorithm>

#include "common/checked_math.h"
#include "xmr/scan/block_scan.h"

namespace solvenby::xmr {
namespace {

// Subaddress indices stop at kMaxSubaddress, far below 2^32: a sum of two
// indices is taken in 64 bits and then held to that bound.
std::uint32_t capped_index(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kMaxSubaddress));
}

}  // namespace

ScanState ScanState::fresh(std::uint64_t height) {
  ScanState s;
  s.next = s.start = height;
  return s;
}

std::optional<std::uint64_t> ScanState::last_scanned_height() const {
  if (next == 0 || next <= start) return std::nullopt;
  return next - 1;
}

Balances ScanState::balances() const {
  Balances b;
  if (next == 0 || next <= start) return b;
  for (const Owned& o : outputs) {
    if (o.spent || o.pending) continue;
    const std::uint64_t age = o.miner ? 60 : 10;
    // An output at height 100 becomes spendable once next is 110, a miner's once next is 160.
    // Saturating keeps a huge height locked instead of wrapping round to a small number.
    bool spendable = next >= checked::sat_add(o.height, age);
    switch (o.lock.kind) {
      case UnlockTime::Kind::None: break;
      case UnlockTime::Kind::Block: spendable = spendable && next >= o.lock.value; break;
      case UnlockTime::Kind::Time: spendable = spendable && checked::sat_add(tip_time, 120) >= o.lock.value; break;
    }
    (spendable ? b.spendable : b.locked) = checked::sat_add(spendable ? b.spendable : b.locked, o.amount);
  }
  return b;
}

std::optional<std::uint32_t> highest_used_minor(const std::vector<Owned>& outputs) {
  std::optional<std::uint32_t> best;
  for (const Owned& o : outputs)
    if (o.major == 0 && (!best || o.minor > *best)) best = o.minor;
  return best;
}

std::uint32_t ScanState::issue_subaddress(std::uint64_t now) {
  const std::uint32_t a = highest_used_minor(outputs).value_or(0);
  std::uint32_t c = a;
  for (const IssuedSubaddress& i : issued) c = std::max(c, i.index);
  const std::uint64_t next = std::uint64_t{c} + 1;
  const std::uint32_t candidate = capped_index(next);
  // With 10 as the highest used index, hand-outs run up to 160; after that an old one is reused.
  // The unclamped next is compared, so past 100,000 the test fails rather than issuing the last
  // index again.
  if (next <= capped_index(std::uint64_t{a} + 150)) {
    issued.push_back({candidate, now});
    return candidate;
  }
  IssuedSubaddress* pick = nullptr;
  for (IssuedSubaddress& i : issued) {
    const bool used = std::any_of(outputs.begin(), outputs.end(), [&](const Owned& o) {
      return o.major == 0 && o.minor == i.index;
    });
    if (used) continue;
    if (!pick || i.time < pick->time || (i.time == pick->time && i.index < pick->index)) pick = &i;
  }
  if (!pick) return 1;
  // The new time moves this index to the back of the queue, so repeated calls rotate through the
  // unused hand-outs.
  pick->time = now;
  return pick->index;
}

void ScanState::restore_kept_marks() {
  std::vector<KeptMarks> still;
  for (KeptMarks& k : kept_marks) {
    auto o = std::find_if(outputs.begin(), outputs.end(), [&](const Owned& x) { return x.key == k.key; });
    if (o == outputs.end()) {
      still.push_back(std::move(k));
      continue;
    }
    for (const Hash32& m : k.marks)
      if (std::find(o->given_up.begin(), o->given_up.end(), m) == o->given_up.end())
        o->given_up.push_back(m);
  }
  kept_marks = std::move(still);
}

std::optional<std::uint64_t> ScanState::rewind_for_node_change() {
  if (recent.size() < 2) return std::nullopt;
  std::uint64_t reached = next;
  while (recent.size() >= 2) {
    auto back = scan::pop_block(*this);
    if (!back) break;
    reached = back->to;
  }
  return reached;
}

std::uint32_t subaddress_lookahead(const std::vector<Owned>& outputs,
                                   const std::vector<IssuedSubaddress>& issued) {
  const auto used = highest_used_minor(outputs);
  std::uint32_t n = used ? capped_index(std::uint64_t{*used} + 200) : 200;
  // An index already handed out must stay watched even when it lies beyond the window, or a
  // payment to it would be missed.
  for (const IssuedSubaddress& i : issued) n = std::max(n, i.index);
  return std::min(n, kMaxSubaddress);
}

}  // namespace solvenby::xmr
