/*
 * Moves the finality state over an epoch boundary and burns the stakes that evidence points to.
 * process_epoch settles justification and participation first, then gives process_activations and
 * process_exits one set of weights and one churn allowance, and ends with the finality switch, the
 * marks and pruning. The queues draw on balances kept in the state, so allowance a queue could not
 * use carries over to later boundaries. apply_evidence and revert_spends run per block and share
 * the banned keys and burned_total. Queues are sorted on height and outpoint, which gives one
 * order of service for the same state.
 */
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "common/checked_math.h"
#include "consensus/finality/ffg_committee.h"
#include "consensus/finality/ffg_state.h"

namespace solvenby {

namespace {

using ffg::kNoEpoch;
namespace m = ffg_marks;

// Stops at 255, because a wrap to 0 would make a long absence look like none.
std::uint8_t sat_inc(std::uint8_t v) {
  return v == 0xFF ? v : static_cast<std::uint8_t>(v + 1);
}

// A stake that is leaving or has left is not burned through its stake entry; apply_evidence burns
// the key's unbonding entries separately.
bool slashable_status(StakeStatus s) {
  return s == StakeStatus::Deposited || s == StakeStatus::Eligible || s == StakeStatus::Activated;
}

BlockError bad(const char* text) {
  return BlockError::bad_finality_data(text);
}

std::uint64_t sum(const std::vector<std::uint64_t>& w) {
  std::uint64_t total = 0;
  for (std::uint64_t x : w) total = checked::sat_add(total, x);
  return total;
}

// Applies f to every validator, storing those it changed.
template <class F>
void update_validators(FfgState& s, F&& f) {
  const auto snapshot = s.validators;  // walk a copy while changing the map
  snapshot.for_each([&](std::uint32_t i, const FfgValidator& v) {
    FfgValidator changed = v;
    f(i, changed);
    if (!(changed == v)) s.set_validator(i, changed);
  });
}

void update_marks(FfgState& s, std::uint32_t index, std::uint8_t set, std::uint8_t clear) {
  const FfgValidator* v = s.validator(index);
  if (!v) return;
  FfgValidator changed = *v;
  // Clearing comes before setting, so a bit named in both arguments ends up set.
  changed.marks = static_cast<std::uint8_t>((changed.marks & ~clear) | set);
  s.set_validator(index, changed);
}

}  // namespace

void FfgState::process_epoch(const NetworkParams& params, std::uint64_t a,
                             const FfgChainView& chain) {
  // Epoch a - 2 is read throughout, so the boundaries into epochs 0 and 1 change nothing.
  if (a < 2) return;
  const std::uint64_t L = params.epoch_length;

  // The ejected flags are saved before anything else because the activation and exit steps below
  // change them, while kWasEjected must tell how the ending epoch began.
  std::vector<bool> was_ejected(validators.size(), false);
  validators.for_each([&](std::uint32_t i, const FfgValidator& v) {
    if (i < was_ejected.size()) was_ejected[i] = (v.marks & m::kEjected) != 0;
  });

  // Justification, then finalisation from the old checkpoints.
  const JustificationResult step = ffg_state::justification_step(*this, params, a, chain);
  // Finalisation works on the checkpoints as they were before this boundary, so both are kept
  // before being overwritten.
  const Checkpoint j1 = previous_justified;
  const Checkpoint j2 = current_justified;
  previous_justified = j2;
  current_justified = step.justified;
  justification_bits = step.bits;
  if (finality_on && a >= 3) {
    const std::uint8_t b = justification_bits;
    auto finalize = [&](const Checkpoint& c) { finalized = {c.epoch, c.block_id, 0}; };
    // Bits 0 to 3 stand for epochs a - 1 to a - 4. A checkpoint is finalised when it and the
    // epochs after it named by the mask are all justified. For a = 10, mask 0x03 with j2 at epoch
    // 8 finalises epoch 8, and mask 0x0E with j1 at epoch 6 finalises epoch 6. The tests go from
    // older to newer epochs, so the newest one that holds is the one that stays.
    if ((b & 0x0E) == 0x0E && a >= 4 && j1.epoch == a - 4) finalize(j1);
    if ((b & 0x06) == 0x06 && j1.epoch == a - 3) finalize(j1);
    if ((b & 0x07) == 0x07 && j2.epoch == a - 3) finalize(j2);
    if ((b & 0x03) == 0x03 && j2.epoch == a - 2) finalize(j2);
  }

  // The leak is measured after finalisation, so finalising an epoch here can end it at once. With
  // leak_after 4 and a = 10, a finalised epoch of 3 leaks (8 - 3 = 5) and one of 4 does not.
  const bool leak = finality_on && checked::sat_sub(a - 2, finalized.epoch) > params.leak_after;

  // Votes of epoch a - 2.
  const std::vector<std::uint64_t> w2 = epoch_weights(a - 2);
  update_validators(*this, [&](std::uint32_t i, FfgValidator& v) {
    // Validators without weight in epoch a - 2 had no vote to cast, so their score and missed
    // count stay as they are.
    if (i >= w2.size() || w2[i] == 0) return;
    const bool voted = (v.marks & m::kPrevTarget) != 0;
    if (finality_on) {
      // With a bias of 4 and a recovery of 16, a score of 10 after a missed vote is 14 during a
      // leak; outside one the recovery brings it down to 0, not below.
      v.inactivity_score = voted ? checked::sat_sub(v.inactivity_score, 1)
                                 : checked::sat_add(v.inactivity_score, params.inactivity_bias);
      if (!leak)
        v.inactivity_score = checked::sat_sub(v.inactivity_score, params.inactivity_recovery);
    }
    if (voted) {
      v.missed_epochs = 0;
      v.marks &= static_cast<std::uint8_t>(~m::kOffline);
      // One vote makes an ejected validator a candidate to return; process_activations decides
      // when it does. A miss in the other branch withdraws the candidacy, and an ejected validator
      // is not flagged offline again.
      if (v.marks & m::kEjected) v.marks |= m::kReturning;
    } else {
      v.marks &= static_cast<std::uint8_t>(~m::kReturning);
      v.missed_epochs = sat_inc(v.missed_epochs);
      if (!(v.marks & m::kEjected) && v.missed_epochs >= params.offline_after) {
        v.marks |= m::kOffline;
      }
    }
  });

  // Settled heights and churn.
  const std::uint64_t s0 = checked::sat_sub(checked::sat_mul(a, L), params.settle_depth);
  const bool has_final = finality_on && finalized.epoch != 0;
  // The settled height is the one just before the finalised checkpoint: epoch 5 with an
  // epoch_length of 32 gives 159. Until an epoch has been finalised, or with finality off, a fixed
  // depth below the boundary serves instead.
  const std::uint64_t d =
      has_final ? checked::sat_sub(checked::sat_mul(finalized.epoch, L), 1) : s0;
  // Exits use `g`, activations use `d`. In a leak `g` falls back to the depth rule, so exits go on
  // while finality is stalled, but new deposits still wait for finality.
  const std::uint64_t g = has_final && !leak ? d : s0;
  // The weights of epoch a do not change in steps 7 and 8 when stakes
  // activate at least one epoch later: activated stakes count from
  // a + activation_delay, exited ones until a + 1, and stakes that leave
  // without ever activating never counted. Validators appended meanwhile
  // carry no weight in a. So the walk over every stake is made once.
  const bool weights_stay = params.activation_delay >= 1;
  std::vector<std::uint64_t> wa = epoch_weights(a);
  const std::uint64_t churn = ffg::finality_churn(params, sum(wa));

  process_activations(params, a, d, churn, &wa);
  if (weights_stay) {
    wa.resize(validators.size(), 0);
  } else {
    wa = epoch_weights(a);
  }
  process_exits(params, a, g, churn, &wa);
  if (!weights_stay) wa = epoch_weights(a);

  update_validators(*this, [&](std::uint32_t, FfgValidator& v) {
    const bool counts = (v.marks & (m::kOffline | m::kReturning)) != 0 && !is_banned(v.key);
    // The count runs while a validator is offline or waiting to return and restarts at 0
    // otherwise. As ejection clears kOffline, the time spent waiting to return is counted afresh.
    // churn_reserve and the order in flagged_validators read the value at the next boundary.
    v.offline_epochs = counts ? sat_inc(v.offline_epochs) : 0;
  });

  // The older value must move down before settled_height changes. justification_step attaches
  // these two values to the checkpoints of epochs a - 2 and a - 1 at the next boundary.
  previous_epoch_settled = current_epoch_settled;
  const std::uint64_t settled = std::min<std::uint64_t>(std::max(d, g), 0xFFFFFFFFu);
  // settled_height never goes back, even when the depth rule gives a lower height than before.
  settled_height = std::max<std::uint32_t>(settled_height, static_cast<std::uint32_t>(settled));
  current_epoch_settled = settled_height;

  // The finality switch, on the weights after activations and exits.
  {
    const std::vector<std::uint64_t>& w = wa;
    const auto with_weight = static_cast<std::uint64_t>(
        std::count_if(w.begin(), w.end(), [](auto x) { return x != 0; }));
    // Too few validators can only turn finality off, whatever their weight.
    if (with_weight < params.finality_min_validators) {
      if (finality_on) {
        switch_count = sat_inc(switch_count);
        if (switch_count >= params.switch_epochs) {
          finality_on = false;
          switch_count = 0;
        }
      } else {
        switch_count = 0;
      }
    } else {
      const bool enough = sum(w) >= params.finality_min_weight;
      // A change needs switch_epochs boundaries in a row that disagree with the present state.
      // With 3, two that ask for a change followed by one that doesn't put the count back to 0.
      if (enough != finality_on) {
        switch_count = sat_inc(switch_count);
        if (switch_count >= params.switch_epochs) {
          finality_on = enough;
          // Set once and kept when finality goes off again: from then on activations are limited
          // by churn and evidence is accepted.
          if (enough && !first_on_epoch) first_on_epoch = a;
          switch_count = 0;
        }
      } else {
        switch_count = 0;
      }
    }
  }

  // Marks move one epoch on.
  update_validators(*this, [&](std::uint32_t i, FfgValidator& v) {
    // Votes for a - 1 become votes for the previous epoch, and kCurTarget starts empty for the new
    // one. This must follow the justification and participation steps, which read the marks under
    // their old meaning.
    std::uint8_t next = v.marks & (m::kEjected | m::kOffline | m::kReturning);
    if (v.marks & m::kPrevTarget) next |= m::kPrevPrevTarget;
    if (v.marks & m::kCurTarget) next |= m::kPrevTarget;
    if (v.marks & m::kWasEjected) next |= m::kWasEjectedBefore;
    if (i < was_ejected.size() && was_ejected[i]) next |= m::kWasEjected;
    v.marks = next;
  });

  // Pruning. Exited stakes stay while their unstaking transaction still has
  // unbonding entries waiting for a withdrawable epoch.
  std::set<Hash256> waiting;
  // A stake dropped while its unbonding entry still waits would leave process_exits no group for
  // that entry, and the entry would never get a withdrawable epoch.
  unbonding.for_each([&](const OutPoint&, const ffg::UnbondingEntry& u) {
    if (u.withdrawable_epoch == kNoEpoch) waiting.insert(u.unstake_txid);
  });
  std::vector<OutPoint> gone;
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    // A stake with exit epoch 8 can go from the boundary into epoch 10 on. The next boundary looks
    // back no further than epoch 9, after the exit.
    if (s.status == StakeStatus::Exited && a >= checked::sat_add(s.exit_epoch, 2) &&
        !waiting.contains(s.unstake_txid)) {
      gone.push_back(o);
    }
  });
  for (const OutPoint& o : gone) stakes.erase(o);
  gone.clear();
  unbonding.for_each([&](const OutPoint& o, const ffg::UnbondingEntry& u) {
    if (u.withdrawable_epoch <= a) gone.push_back(o);
  });
  for (const OutPoint& o : gone) unbonding.erase(o);
}

void FfgState::process_activations(const NetworkParams& params, std::uint64_t a,
                                   std::uint64_t settled, std::uint64_t churn,
                                   const std::vector<std::uint64_t>* weights_a) {
  // Until finality has first switched on there is no churn limit, and all eligible stakes activate
  // at once.
  const bool limited = first_on_epoch.has_value();
  const std::uint64_t aged_by = checked::sat_mul(a == 0 ? 0 : a - 1, params.epoch_length);
  std::vector<std::tuple<std::uint32_t, OutPoint, ffg::Stake>> queue;
  std::vector<std::pair<OutPoint, ffg::Stake>> eligible;
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    // A deposit must be settled and also have reached its age by the start of the previous epoch.
    // With an epoch_length of 32, a = 10 and stake_age 100, the deposit height may be at most 188,
    // as 188 + 100 = 288.
    if (s.status == StakeStatus::Deposited && s.deposit_height <= settled &&
        checked::sat_add(s.deposit_height, params.stake_age) <= aged_by) {
      ffg::Stake e = s;
      e.status = StakeStatus::Eligible;
      eligible.emplace_back(o, e);
    }
  });
  for (const auto& [o, s] : eligible) stakes.insert_or_assign(o, s);
  // A fresh walk, so that the queue also holds stakes left eligible by earlier boundaries.
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    if (s.status == StakeStatus::Eligible) queue.emplace_back(s.deposit_height, o, s);
  });
  std::sort(queue.begin(), queue.end(), [](const auto& x, const auto& y) {
    return std::tie(std::get<0>(x), std::get<1>(x)) < std::tie(std::get<0>(y), std::get<1>(y));
  });

  const std::vector<std::uint64_t> w = weights_a ? *weights_a : epoch_weights(a);
  if (limited) {
    // The share reserved for returning validators is split off first; the stake queue gets the
    // rest.
    const std::uint64_t o =
        churn_reserve(params.eject_after, m::kReturning, churn, reinstatement_balance, w);
    reinstatement_balance = checked::sat_add(reinstatement_balance, o);
    activation_balance = checked::sat_add(activation_balance, churn - o);
  }
  bool whole = true;
  for (auto& [height, outpoint, s] : queue) {
    // The queue is strictly first come, first served. With a balance of 50 and stakes of 30, 40
    // and 10, the first activates and the second stops the loop, though 10 would still fit. The
    // remaining 20 is saved, so a large stake gets its turn in time.
    if (limited && activation_balance < s.amount) {
      whole = false;
      break;
    }
    if (limited) activation_balance -= s.amount;
    s.status = StakeStatus::Activated;
    s.activation_epoch = checked::sat_add(a, params.activation_delay);
    stakes.insert_or_assign(outpoint, s);
    // Stakes with the same key share one validator entry, so an entry is added just for a key not
    // seen before.
    if (!lookup_key(s.key)) append_validator(s.key);
  }
  if (whole && limited) {
    // An emptied queue hands its unused allowance to the returning validators.
    reinstatement_balance = checked::sat_add(reinstatement_balance, activation_balance);
    activation_balance = 0;
  }

  whole = true;
  for (const auto& [index, weight] : flagged_validators(m::kReturning, w)) {
    if (limited && reinstatement_balance < weight) {
      whole = false;
      break;
    }
    if (limited) reinstatement_balance -= weight;
    update_marks(*this, index, 0, m::kEjected | m::kReturning);
  }
  // Once nobody is left waiting, the saved balance is held to one epoch's churn, so quiet epochs
  // can't build up a burst. While someone waits it is not capped, or a validator heavier than the
  // churn could never return.
  if (whole && limited) reinstatement_balance = std::min(reinstatement_balance, churn);
}

void FfgState::process_exits(const NetworkParams& params, std::uint64_t a, std::uint64_t settled,
                             std::uint64_t churn, const std::vector<std::uint64_t>* weights_a) {
  std::vector<std::pair<OutPoint, ffg::Stake>> settled_requests;
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    if (s.status == StakeStatus::UnstakeRequested && s.unstake_height <= settled) {
      ffg::Stake e = s;
      // A stake that never activated carried no weight, so it exits at once, withdrawable now,
      // without using churn.
      if (e.activation_epoch == kNoEpoch) {
        e.status = StakeStatus::Exited;
        e.exit_epoch = a;
        e.withdrawable_epoch = a;
      } else {
        e.status = StakeStatus::ExitQueued;
      }
      settled_requests.emplace_back(o, e);
    }
  });
  for (const auto& [o, s] : settled_requests) stakes.insert_or_assign(o, s);

  std::vector<std::tuple<std::uint32_t, OutPoint, ffg::Stake>> queue;
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    if (s.status == StakeStatus::ExitQueued) queue.emplace_back(s.unstake_height, o, s);
  });
  std::sort(queue.begin(), queue.end(), [](const auto& x, const auto& y) {
    return std::tie(std::get<0>(x), std::get<1>(x)) < std::tie(std::get<0>(y), std::get<1>(y));
  });

  const std::vector<std::uint64_t> w = weights_a ? *weights_a : epoch_weights(a);
  const std::uint64_t e =
      churn_reserve(params.eject_after, m::kOffline, churn, ejection_balance, w);
  ejection_balance = checked::sat_add(ejection_balance, e);
  // Unlike activations, exits are limited by churn even before finality has first switched on.
  exit_balance = checked::sat_add(exit_balance, churn - e);
  bool whole = true;
  for (auto& [height, outpoint, s] : queue) {
    if (exit_balance < s.amount) {
      whole = false;
      break;
    }
    exit_balance -= s.amount;
    s.status = StakeStatus::Exited;
    // A stake leaving at a = 10 counts through epoch 10 and has exit epoch 11; with a
    // withdrawal_delay of 4 it is withdrawable at 15.
    s.exit_epoch = checked::sat_add(a, 1);
    s.withdrawable_epoch = checked::sat_add(s.exit_epoch, params.withdrawal_delay);
    stakes.insert_or_assign(outpoint, s);
  }
  if (whole) {
    // As with activations, allowance left by an empty queue passes on, here to ejections.
    ejection_balance = checked::sat_add(ejection_balance, exit_balance);
    exit_balance = 0;
  }

  whole = true;
  for (const auto& [index, weight] : flagged_validators(m::kOffline, w)) {
    if (ejection_balance < weight) {
      whole = false;
      break;
    }
    // Ejection is paid by weight from its own balance, longest offline first. Clearing kOffline
    // along with it keeps the validator out of this list next time.
    ejection_balance -= weight;
    update_marks(*this, index, m::kEjected, m::kOffline);
  }
  if (whole) ejection_balance = std::min(ejection_balance, churn);

  // An unstaking transaction's unbonding outputs become withdrawable once
  // every stake it unstaked has exited.
  struct Group {
    bool done = true;
    std::uint64_t epoch = 0;
  };
  std::map<Hash256, Group> groups;
  stakes.for_each([&](const OutPoint&, const ffg::Stake& s) {
    // A zero transaction id marks a stake that hasn't been unstaked, so it belongs to no group.
    if (s.unstake_txid.is_zero()) return;
    Group& g = groups[s.unstake_txid];
    if (s.status != StakeStatus::Exited) g.done = false;
    // The latest stake decides for the whole transaction: with stakes withdrawable at 15 and 18,
    // its outputs wait until 18. The value is used only when `done` holds.
    g.epoch = std::max(g.epoch, s.withdrawable_epoch);
  });
  std::vector<std::pair<OutPoint, ffg::UnbondingEntry>> ready;
  unbonding.for_each([&](const OutPoint& o, const ffg::UnbondingEntry& u) {
    if (u.withdrawable_epoch != kNoEpoch) return;
    auto it = groups.find(u.unstake_txid);
    if (it == groups.end() || !it->second.done) return;
    ffg::UnbondingEntry changed = u;
    changed.withdrawable_epoch = it->second.epoch;
    ready.emplace_back(o, changed);
  });
  for (const auto& [o, u] : ready) unbonding.insert_or_assign(o, u);
}

std::uint64_t FfgState::churn_reserve(std::uint64_t threshold, std::uint8_t mark,
                                      std::uint64_t churn, std::uint64_t balance,
                                      const std::vector<std::uint64_t>& w) const {
  // Nothing is set aside until at least one flagged validator has been counted for `threshold`
  // epochs; after that the reserve covers all flagged ones.
  bool any = false;
  validators.for_each([&](std::uint32_t, const FfgValidator& v) {
    if ((v.marks & mark) != 0 && v.offline_epochs >= threshold && !is_banned(v.key)) any = true;
  });
  if (!any) return 0;
  std::uint64_t total = 0;
  for (const auto& [index, weight] : flagged_validators(mark, w))
    total = checked::sat_add(total, weight);
  // The reserve tops up what is already saved and takes at most half the churn, so stake queues
  // keep moving. With churn 100 and flagged weight 80, a balance of 50 asks for 30 and a balance
  // of 0 gets 50.
  return std::min(checked::sat_sub(total, balance), churn / 2);
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> FfgState::flagged_validators(
    std::uint8_t mark, const std::vector<std::uint64_t>& w) const {
  struct Entry {
    std::uint8_t offline;
    std::uint32_t index;
    std::uint64_t weight;
  };
  std::vector<Entry> found;
  validators.for_each([&](std::uint32_t i, const FfgValidator& v) {
    if ((v.marks & mark) == 0) return;
    if (mark == m::kOffline && (v.marks & m::kEjected) != 0) return;
    if (is_banned(v.key)) return;
    // Validators appended after `w` was taken have no entry in it and count as weight 0.
    found.push_back({v.offline_epochs, i, i < w.size() ? w[i] : 0});
  });
  std::sort(found.begin(), found.end(), [](const Entry& x, const Entry& y) {
    // Longest flagged comes first, and the index breaks ties so that the order is fully
    // determined.
    return x.offline != y.offline ? x.offline > y.offline : x.index < y.index;
  });
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  out.reserve(found.size());
  for (const Entry& e : found) out.emplace_back(e.index, e.weight);
  return out;
}

Result<std::vector<BurnRecord>, BlockError> FfgState::apply_evidence(
    const NetworkParams& params, const Hash256& genesis_id, std::uint64_t height,
    const Evidence& evidence, const FfgLists& lists, bool check) {
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  const IndexedVote& v1 = evidence.vote1;
  const IndexedVote& v2 = evidence.vote2;
  if (!first_on_epoch) return fail(bad("evidence before finality has switched on"));
  const std::uint64_t low = std::min(v1.data.target_epoch, v2.data.target_epoch);
  // If finality first switched on at epoch 20, both targets must be 19 or later. The test for 1
  // keeps the subtraction from wrapping at epoch 0.
  if (*first_on_epoch >= 1 && low < *first_on_epoch - 1) {
    return fail(bad("evidence for votes finality never counted"));
  }
  // The lookups of proven keys come before the proof and signature verification. The order also
  // decides which text a record with several faults is refused with.
  if (check) {
    std::set<FinalityKey> named(v1.keys.begin(), v1.keys.end());
    named.insert(v2.keys.begin(), v2.keys.end());
    for (const FinalityKey& k : named) {
      if (!bls::key_is_valid(k)) return fail(bad("evidence names an invalid key"));
    }
    std::set<FinalityKey> inline_keys;
    for (const InlineProof& p : evidence.proofs) {
      if (proven_keys.contains(p.key)) return fail(bad("an inline proof for a proven key"));
      inline_keys.insert(p.key);
    }
    for (const FinalityKey& k : named) {
      if (!proven_keys.contains(k) && !inline_keys.contains(k)) {
        return fail(bad("evidence names a key with no proof of possession"));
      }
    }
    for (const InlineProof& p : evidence.proofs) {
      if (!bls::verify_possession(p.key, p.proof)) return fail(bad("evidence inline proof"));
    }
    for (const IndexedVote* v : {&v1, &v2}) {
      if (!ffg::verify_aggregate(v->keys, ffg::vote_message(params, genesis_id, v->data),
                                 v->signature)) {
        return fail(bad("evidence signature"));
      }
    }
  }

  std::vector<FinalityKey> shared;
  const std::set<FinalityKey> second(v2.keys.begin(), v2.keys.end());
  for (const FinalityKey& k : v1.keys) {
    if (second.contains(k)) shared.push_back(k);
  }
  const std::set<FinalityKey> targets(shared.begin(), shared.end());
  // One pass over each map finds everything the shared keys own.
  std::map<FinalityKey, std::vector<std::pair<OutPoint, ffg::Stake>>> key_stakes;
  std::map<FinalityKey, std::vector<std::pair<OutPoint, ffg::UnbondingEntry>>> key_unbonding;
  bool burns = false;
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) {
    if (!targets.contains(s.key)) return;
    key_stakes[s.key].emplace_back(o, s);
    if (slashable_status(s.status) && !is_banned(s.key)) burns = true;
  });
  unbonding.for_each([&](const OutPoint& o, const ffg::UnbondingEntry& u) {
    // An entry that has reached its withdrawable epoch is out of reach: one withdrawable at 15 can
    // be burned in epoch 14 but not in 15.
    if (!targets.contains(u.key) || epoch >= u.withdrawable_epoch) return;
    key_unbonding[u.key].emplace_back(o, u);
    if (!is_banned(u.key)) burns = true;
  });
  // Nothing has been changed up to this point, so evidence refused here leaves the state as it
  // was. An overflow further down does not, and then the state must be dropped.
  if (!burns) return fail(bad("evidence burns nothing"));

  const std::set<OutPoint> new_stakes(lists.created_stakes.begin(), lists.created_stakes.end());
  const std::set<OutPoint> new_unbonding(lists.created_unbonding.begin(),
                                         lists.created_unbonding.end());
  std::vector<BurnRecord> records;
  for (const FinalityKey& k : shared) {
    // Skips keys banned by earlier evidence and also a key listed twice in the first vote, so a
    // stake is burned once.
    if (is_banned(k)) continue;
    banned_keys.insert_or_assign(k, ffg::Unit{});
    // Becomes empty on the first overflow and stays empty, which the check after the loops turns
    // into a failure.
    std::optional<std::uint64_t> burned = 0;
    auto add = [&](std::uint64_t amount) {
      if (burned) burned = checked::add(*burned, amount);
    };
    for (auto [o, s] : key_stakes[k]) {
      const StakeStatus was = s.status;
      // All the key's stakes are forced out, including those already leaving, but only the ones
      // still slashable give a burn record. The exit can be brought forward to two epochs from
      // now, never put back.
      s.status = StakeStatus::Exited;
      s.exit_epoch = std::min(s.exit_epoch, checked::sat_add(epoch, 2));
      stakes.insert_or_assign(o, s);
      if (slashable_status(was)) {
        // The last field tells whether the burned output was created in this same block.
        // revert_spends needs it if the next block cancels these transactions.
        records.push_back({o, s.amount, new_stakes.contains(o)});
        add(s.amount);
      }
    }
    for (const auto& [o, u] : key_unbonding[k]) {
      unbonding.erase(o);
      records.push_back({o, u.amount, new_unbonding.contains(o)});
      add(u.amount);
    }
    const auto total = burned ? checked::add(burned_total, *burned) : std::nullopt;
    if (!total) return fail(bad("burned total overflows"));
    burned_total = *total;
  }
  return records;
}

Result<std::vector<BurnRecord>, BlockError> FfgState::revert_spends(
    const NetworkParams& params, std::uint64_t height, const FfgLists& parent_lists,
    std::span<const BurnRecord> parent_burns) {
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  // The undo has to come first, since the loop below looks for the stakes it has restored.
  undo_spends(parent_lists);
  for (const BurnRecord& b : parent_burns) {
    // Outputs created and burned in the parent vanish with its transactions, so their amounts
    // leave the total again. Burns of older outputs stand.
    if (!b.same_block) continue;
    if (burned_total < b.amount) return fail(bad("burned total underflows"));
    burned_total -= b.amount;
  }
  std::vector<BurnRecord> records;
  // A stake unstaked and then slashed in the parent comes back here in its earlier status. Say it
  // held 50: the burn of its unbonding output was just taken off the total, so the restored stake
  // of the banned key is forced out and its 50 burned instead. Its record says false because the
  // stake is older than the parent's transactions.
  for (const FfgStake& replaced : parent_lists.replaced_stakes) {
    const ffg::Stake* now = stakes.find(replaced.outpoint);
    if (!now || !is_banned(now->key)) continue;
    ffg::Stake s = *now;
    const StakeStatus was = s.status;
    s.status = StakeStatus::Exited;
    s.exit_epoch = std::min(s.exit_epoch, checked::sat_add(epoch, 2));
    stakes.insert_or_assign(replaced.outpoint, s);
    if (slashable_status(was)) {
      const auto total = checked::add(burned_total, s.amount);
      if (!total) return fail(bad("burned total overflows"));
      burned_total = *total;
      records.push_back({replaced.outpoint, s.amount, false});
    }
  }
  return records;
}

}  // namespace solvenby
