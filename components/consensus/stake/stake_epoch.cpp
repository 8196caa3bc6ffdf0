/*
 * Turns votes into duty counters on node records, and at a stake-epoch boundary turns those
 * counters, pending changes and self stakes into the next delegation state. The boundary work is a
 * row of passes over one DelegationView. Each pass lists nodes or entries again and builds on what
 * earlier passes wrote, so their order is part of the rule. Minimum self stake and qualified count
 * are written last, once every node has been judged.
 */
#include "consensus/stake/stake_epoch.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/checked_math.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby::stake {

namespace {

// Drawn this often in an epoch without a single signature marks a node
// offline; fixed, not a network parameter.
constexpr std::uint32_t kOfflineDrawn = 4;
// Compared with the streak after step 1 has raised it: marks at three boundaries, with no signed
// duty between, reach 3 and trigger step 5.
constexpr std::uint8_t kLongOffline = 3;
// Compared with the count before it is raised. A node failing with 0 or 1 stays, unqualified;
// failing with 2, its third failure in a row, removes it.
constexpr std::uint8_t kRemoveAfterLow = 2;

// Stops at the maximum: a wrapped counter would read 0, and signed_count 0 means that the node
// never signed.
std::uint32_t inc32(std::uint32_t v) {
  return v == UINT32_MAX ? v : v + 1;
}
std::uint8_t inc8(std::uint8_t v) {
  return v == UINT8_MAX ? v : static_cast<std::uint8_t>(v + 1);
}

// Keys are curve points: their leading bytes spread well.
struct KeyHash {
  std::size_t operator()(const PublicKey& k) const noexcept {
    // Bytes 1 to 8 form the value and byte 0 is mixed in last, so keys that differ only in byte 0
    // still hash apart.
    std::size_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | k[1 + i];
    return v ^ k[0];
  }
};

}  // namespace

// Stakes whose signing key has no node record are skipped. A node behind several drawn stakes gets
// one duty for each, so its record is read afresh and written back every round. Votes are matched
// by stake outpoint alone, and a repeated vote still counts once.
void count_duties_node(DelegationView& v, const StakeList& snapshot, const Hash256& seed,
                       std::span<const Vote> votes) {
  for (const StakeEntry& e : vote::draw_voters(snapshot, seed, vote::kCountedVoters)) {
    std::optional<ServiceNodeRecord> n = v.node(e.effective_voting_key);
    if (!n) continue;
    n->drawn = inc32(n->drawn);
    const bool voted = std::any_of(votes.begin(), votes.end(),
                                   [&](const Vote& x) { return x.stake == e.outpoint; });
    if (voted) n->signed_count = inc32(n->signed_count);
    v.put_node(e.effective_voting_key, std::move(n));
  }
}

void count_duties_light(DelegationState& s, const StakeList& snapshot, const Hash256& seed,
                        std::span<const Vote> votes) {
  StateDelegationView v(s);
  count_duties_node(v, snapshot, seed, votes);
}

// Mode 0 leaves pending moves alone, which suits nodes that are gone: step 7 drops moves to them.
// Mode 1 is for nodes that stay registered, where step 7 would otherwise carry the move out.
void deactivate_delegations(DelegationView& v, const std::set<PublicKey>& nodes, int mode) {
  if (nodes.empty()) return;
  for (auto& [op, d] : v.entries()) {
    bool changed = false;
    if (d.current_node && nodes.contains(*d.current_node)) {
      d.current_node.reset();
      changed = true;
    }
    if (mode == 1 && d.pending.kind == PendingChange::Kind::To && nodes.contains(d.pending.node)) {
      d.pending = PendingChange::none();
      changed = true;
    }
    if (changed) v.put_entry(op, d);
  }
}

Result<void, RecordError> process_stake_epoch_node(DelegationView& v,
                                                   std::span<const StakeEntry> all, std::uint64_t h,
                                                   std::uint64_t minted, const NetworkParams& p) {
  // 1. Offline marks from the epoch's duties, then fresh counters.
  for (auto& [k, n] : v.nodes()) {
    const ServiceNodeRecord before = n;
    // A node drawn one to three times without signing matches neither branch and keeps its mark
    // and streak.
    if (n.drawn >= kOfflineDrawn && n.signed_count == 0) {
      n.offline = true;
      n.offline_streak = inc8(n.offline_streak);
    } else if (n.signed_count > 0) {
      n.offline = false;
      n.offline_streak = 0;
    }
    n.drawn = 0;
    n.signed_count = 0;
    if (!(n == before)) v.put_node(k, n);
  }
  // 2. A tomb lives only until the next boundary.
  for (const auto& [k, last] : v.tombs()) v.put_tomb(k, std::nullopt);
  // 3-4. Retiring nodes leave into a tomb and lose their delegations.
  std::set<PublicKey> retired;
  for (const auto& [k, n] : v.nodes()) {
    if (!n.retiring) continue;
    v.put_node(k, std::nullopt);
    // Step 2 has already cleared the old tombs, so this one, holding the node's last sequence,
    // lasts until the next boundary.
    v.put_tomb(k, n.sequence);
    retired.insert(k);
  }
  deactivate_delegations(v, retired, 0);
  // 5. Long absence: delegations and pending moves to the node are dropped.
  std::set<PublicKey> absent;
  for (auto& [k, n] : v.nodes()) {
    if (n.offline_streak < kLongOffline) continue;
    // Counting starts over while the node stays registered and marked offline, so delegations made
    // later are dropped only after three more marks.
    n.offline_streak = 0;
    v.put_node(k, n);
    absent.insert(k);
  }
  deactivate_delegations(v, absent, 1);
  // 6. Pending terms and commissions that are due.
  for (auto& [k, n] : v.nodes()) {
    bool changed = false;
    // A commission waits for its height; pending terms carry none and apply at the first boundary
    // that sees them.
    if (n.pending_commission && n.pending_commission->effective_height <= h) {
      n.commission = n.pending_commission->commission;
      n.pending_commission.reset();
      changed = true;
    }
    if (n.pending_terms) {
      n.reward_lock = n.pending_terms->reward_lock;
      n.extra_term = n.pending_terms->extra_term;
      n.name = std::move(n.pending_terms->name);
      n.pending_terms.reset();
      changed = true;
    }
    if (changed) v.put_node(k, n);
  }
  // 7. Pending delegation moves; a move to a node that is gone is dropped.
  for (auto& [op, d] : v.entries()) {
    if (d.pending.kind == PendingChange::Kind::None) continue;
    if (d.pending.kind == PendingChange::Kind::Withdraw) {
      d.current_node.reset();
    } else if (v.node(d.pending.node)) {
      d.current_node = d.pending.node;
    }
    // Cleared whether or not the move happened: if the target is gone, the stake stays with its
    // current node.
    d.pending = PendingChange::none();
    v.put_entry(op, d);
  }
  // 8. Self stakes of aged, undelegated stakes. One listing of the entries
  // into a hash set keeps this linear in the number of stakes.
  std::unordered_set<OutPoint, OutPointHasher> delegated;
  // Read after step 7, so a stake withdrawn at this boundary already counts as self stake and one
  // just delegated no longer does.
  for (const auto& [op, d] : v.entries()) {
    if (d.current_node) delegated.insert(op);
  }
  std::unordered_map<PublicKey, std::uint64_t, KeyHash> self;
  self.reserve(all.size());
  for (const StakeEntry& e : all) {
    // With height 100 and stake_age 50, a stake counts from h = 150 on.
    if (checked::sat_add(e.height, p.stake_age) > h) continue;
    if (delegated.contains(e.outpoint)) continue;
    std::uint64_t& x = self[e.voting_key];
    const auto sum = checked::add(x, e.amount);
    // Steps 1 to 7 are already written at this point, so the view must not be kept after this
    // failure.
    if (!sum) return fail(RecordError::Overflow);
    x = *sum;
  }
  // 9-10. Qualification against the minimum of the supply minted so far.
  const std::uint64_t min = delegation::min_self_stake(minted);
  // A zero stake_epoch divides by 1 instead of by zero.
  const std::uint64_t epoch = h / (p.stake_epoch == 0 ? 1 : p.stake_epoch);
  std::uint32_t count = 0;
  std::set<PublicKey> removed;
  for (auto& [k, n] : v.nodes()) {
    auto it = self.find(k);
    const std::uint64_t x = it == self.end() ? 0 : it->second;
    bool pass = false;
    // Grace protects only a qualified node that still holds its old requirement. If the minimum
    // rises from 100 to 150 at epoch 7, a node with 120 gets grace_epoch 9, passes at 7, 8 and 9,
    // and fails at 10. Falling below 100 meanwhile fails at once. An unqualified node must meet
    // the current minimum.
    if (n.qualified && x >= n.required_self_stake) {
      if (x >= min) {
        n.required_self_stake = min;
        n.grace_epoch.reset();
        pass = true;
      } else if (!n.grace_epoch) {
        n.grace_epoch = checked::sat_add(epoch, 2);
        pass = true;
      } else {
        pass = *n.grace_epoch >= epoch;
      }
    } else if (x >= min) {
      n.required_self_stake = min;
      n.grace_epoch.reset();
      pass = true;
    }
    if (pass) {
      n.qualified = true;
      n.low_stake_epochs = 0;
      count = inc32(count);
      v.put_node(k, n);
      continue;
    }
    const std::uint8_t low_before = n.low_stake_epochs;
    n.grace_epoch.reset();
    n.qualified = false;
    n.low_stake_epochs = inc8(n.low_stake_epochs);
    if (low_before >= kRemoveAfterLow) {
      v.put_node(k, std::nullopt);
      v.put_tomb(k, n.sequence);
      removed.insert(k);
    } else {
      v.put_node(k, n);
    }
  }
  // 11-12.
  deactivate_delegations(v, removed, 0);
  v.put_totals(DelegationTotals{min, count});
  return {};
}

Result<void, RecordError> process_stake_epoch_light(DelegationState& s,
                                                    std::span<const StakeEntry> all,
                                                    std::uint64_t h, std::uint64_t minted,
                                                    const NetworkParams& p) {
  StateDelegationView v(s);
  return process_stake_epoch_node(v, all, h, minted, p);
}

}  // namespace solvenby::stake
