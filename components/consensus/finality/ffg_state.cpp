/*
 * Applies a block's stake changes to the state, reverses them, answers weight and key queries, and
 * computes the commitment. spend_stakes edits the maps in place and logs what it touched in an
 * FfgLists, which undo_spends later replays backwards. The queries join stakes to validators
 * through validator_index and build on epoch_weights. The commitment hashes the checkpoint record
 * together with one root for each of the five lists, so a change to how an entry is encoded
 * changes the state hash.
 */
#include "consensus/finality/ffg_state.h"

#include <algorithm>
#include <set>

#include "common/checked_math.h"
#include "common/hashes.h"

namespace solvenby {

namespace {

using ffg::kNoEpoch;
using ffg::Weight128;

// Clamps instead of truncating: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t height32(std::uint64_t h) {
  return h > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(h);
}

BlockError bad(const char* text) {
  return BlockError::bad_finality_data(text);
}

// A stake whose unstake was requested is not counted here. slashable_keys reaches its key through
// the unbonding entries instead.
bool slashable_status(StakeStatus s) {
  return s == StakeStatus::Deposited || s == StakeStatus::Eligible || s == StakeStatus::Activated;
}

template <class Map, class F>
ChunkListSummary summarize_map(const Map& m, std::string_view chunk_tag, F&& encode_one) {
  ChunkBuilder b(chunk_tag);
  codec::Writer w;
  m.for_each([&](const auto& k, const auto& v) {
    // A fresh writer for each entry keeps the view to that one record. Without the reset, each
    // pushed item would also hold the bytes of those before it.
    w = codec::Writer();
    encode_one(w, k, v);
    chunks::push(b, w.view());
  });
  return chunks::finish(b);
}

}  // namespace

namespace ffg {

std::uint64_t finality_churn(const NetworkParams& params, std::uint64_t total_weight) {
  // With a weight of 1,000,000 and a churn_rate of 25 the first term is 2,500, and a min_churn of
  // 4,000 would then win.
  return std::max(checked::sat_mul_div(total_weight, params.churn_rate, 10000), params.min_churn);
}

std::uint64_t epoch_of(const NetworkParams& params, std::uint64_t height) {
  // The zero test also avoids a division by zero. With an epoch_length of 32, heights 64 to 95 are
  // epoch 2.
  return params.epoch_length == 0 ? 0 : height / params.epoch_length;
}

}  // namespace ffg

std::uint32_t FfgState::append_validator(const FinalityKey& key) {
  // The size is a free index only because validators are never removed; a removal would make this
  // overwrite a live entry.
  const auto index = static_cast<std::uint32_t>(validators.size());
  FfgValidator v;
  v.key = key;
  validators.insert_or_assign(index, v);
  validator_index.insert_or_assign(key, index);
  return index;
}

// Changes take effect one by one, so a later change sees the earlier ones: a stake deposited in
// this block can be unstaked in it as well. Each edit to a map is matched by an entry in the undo
// lists, and a new kind of edit needs the same or undo_spends can't restore the parent state.
Result<FfgLists, BlockError> FfgState::spend_stakes(const NetworkParams& params,
                                                    std::uint64_t height,
                                                    std::span<const ffg::FfgChange> changes) {
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  const std::uint32_t h32 = height32(height);
  FfgLists lists;
  // A key is counted once per transaction that registers it, however many of
  // that transaction's outputs carry it.
  std::set<std::pair<Hash256, FinalityKey>> counted;

  for (const ffg::FfgChange& change : changes) {
    if (const auto* d = std::get_if<ffg::FfgChange::Deposit>(&change.value)) {
      if (is_banned(d->key)) return fail(bad("a stake with a burned key"));
      ffg::Stake s;
      s.key = d->key;
      s.amount = d->amount;
      s.deposit_height = h32;
      stakes.insert_or_assign(d->outpoint, s);
      // The insert succeeds only for the first output with this txid and key. Three outputs of one
      // transaction under key K raise its count by 1, and two transactions raise it by 2.
      if (counted.emplace(d->outpoint.txid, d->key).second) {
        const std::uint32_t* c = proven_keys.find(d->key);
        const std::uint32_t now = c ? *c : 0;
        proven_keys.insert_or_assign(d->key, now == 0xFFFFFFFFu ? now : now + 1);
        lists.counted_keys.push_back(d->key);
      }
      lists.created_stakes.push_back(d->outpoint);
    } else if (const auto* u = std::get_if<ffg::FfgChange::Unstake>(&change.value)) {
      FinalityKey key{};
      for (std::size_t i = 0; i < u->inputs.size(); ++i) {
        const ffg::Stake* found = stakes.find(u->inputs[i]);
        if (!found) return fail(bad("an unknown stake spent"));
        if (i == 0) {
          // The first input fixes the key; the others must match it, since the unbonding entries
          // below record a single key for the whole transaction.
          key = found->key;
        } else if (found->key != key) {
          return fail(bad("an unstake spends stakes of several keys"));
        }
        ffg::Stake changed = *found;
        // The old value is logged before the map is written. If an outpoint is listed twice, the
        // second record holds the already changed stake, and undoing in reverse order still ends
        // on the first, original one.
        lists.replaced_stakes.push_back(FfgStake{u->inputs[i], *found});
        changed.status = StakeStatus::UnstakeRequested;
        changed.unstake_height = h32;
        changed.unstake_txid = u->txid;
        stakes.insert_or_assign(u->inputs[i], changed);
      }
      // With no inputs the key would still be its default value, so this has to stop the change
      // before the outputs are stored under it.
      if (u->inputs.empty()) return fail(bad("an unstake of nothing"));
      for (const auto& [outpoint, amount] : u->outputs) {
        unbonding.insert_or_assign(outpoint, ffg::UnbondingEntry{u->txid, key, amount, kNoEpoch});
        lists.created_unbonding.push_back(outpoint);
      }
    } else {
      const auto& s = std::get<ffg::FfgChange::Spend>(change.value);
      const ffg::UnbondingEntry* entry = unbonding.find(s.outpoint);
      // Spend covers inputs of all kinds, so an outpoint that isn't an unbonding entry is simply
      // passed over.
      if (!entry) continue;
      // The bound is inclusive: with a withdrawable epoch of 10, a spend in epoch 9 fails and one
      // in epoch 10 passes.
      if (epoch < entry->withdrawable_epoch) {
        return fail(bad("an Unbonding output spent before its withdrawable epoch"));
      }
      // The entry is copied into the undo record before the erase, as the pointer refers to the
      // map's own value.
      lists.removed_unbonding.push_back(FfgUnbonding{s.outpoint, *entry});
      unbonding.erase(s.outpoint);
    }
  }
  return lists;
}

void FfgState::undo_spends(const FfgLists& lists) {
  // Last change first, so an outpoint created and consumed by the same block
  // ends up absent.
  for (auto it = lists.removed_unbonding.rbegin(); it != lists.removed_unbonding.rend(); ++it) {
    unbonding.insert_or_assign(it->outpoint, it->entry);
  }
  for (auto it = lists.created_unbonding.rbegin(); it != lists.created_unbonding.rend(); ++it) {
    unbonding.erase(*it);
  }
  for (auto it = lists.replaced_stakes.rbegin(); it != lists.replaced_stakes.rend(); ++it) {
    stakes.insert_or_assign(it->outpoint, it->stake);
  }
  // This must follow the replaced stakes. A stake both created and unstaked in the block is first
  // put back by the loop above and then removed here.
  for (auto it = lists.created_stakes.rbegin(); it != lists.created_stakes.rend(); ++it) {
    stakes.erase(*it);
  }
  for (auto it = lists.counted_keys.rbegin(); it != lists.counted_keys.rend(); ++it) {
    const std::uint32_t* c = proven_keys.find(*it);
    if (!c) continue;
    // A count of 1 is erased and not stored as 0, because a leftover zero entry would change the
    // list and so the root.
    if (*c <= 1) {
      proven_keys.erase(*it);
    } else {
      proven_keys.insert_or_assign(*it, *c - 1);
    }
  }
}

std::vector<std::uint64_t> FfgState::epoch_weights(std::uint64_t epoch) const {
  std::vector<std::uint64_t> w(validators.size(), 0);
  stakes.for_each([&](const OutPoint&, const ffg::Stake& s) {
    // The exit epoch itself is excluded: a stake activated at 5 with exit at 8 counts in epochs 5,
    // 6 and 7.
    if (s.activation_epoch > epoch || epoch >= s.exit_epoch) return;
    const std::uint32_t* index = validator_index.find(s.key);
    // A stake whose key has no validator yet adds no weight.
    if (!index || *index >= w.size()) return;
    w[*index] = checked::sat_add(w[*index], s.amount);
  });
  return w;
}

ffg::AttestingWeight FfgState::attesting_weight(const NetworkParams& params, std::uint64_t epoch,
                                                std::uint8_t mask) const {
  const std::vector<std::uint64_t> w = epoch_weights(epoch);
  const Weight128 scale = params.inactivity_scale;
  ffg::AttestingWeight out;
  validators.for_each([&](std::uint32_t i, const FfgValidator& v) {
    if (i >= w.size() || w[i] == 0) return;
    if ((v.marks & ffg_marks::kEjected) != 0 || is_banned(v.key)) return;
    const Weight128 denom = Weight128{v.inactivity_score} + scale;
    // The discount is scale / (score + scale), rounded down for each validator. A weight of 1000
    // with scale 100 and score 300 gives 1000 * 100 / 400 = 250, and a score of 0 leaves the
    // weight whole. The zero test guards the division when both score and scale are 0.
    const Weight128 eff = denom == 0 ? Weight128{w[i]} : Weight128{w[i]} * scale / denom;
    out.total += eff;
    if ((v.marks & mask) != 0) out.attesting += eff;
  });
  return out;
}

std::optional<std::uint32_t> FfgState::lookup_key(const FinalityKey& key) const {
  const std::uint32_t* index = validator_index.find(key);
  if (!index) return std::nullopt;
  return *index;
}

std::vector<FinalityKey> FfgState::slashable_keys(const NetworkParams& params,
                                                  std::uint64_t height) const {
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  std::vector<FinalityKey> keys;
  stakes.for_each([&](const OutPoint&, const ffg::Stake& s) {
    if (slashable_status(s.status) && !is_banned(s.key)) keys.push_back(s.key);
  });
  unbonding.for_each([&](const OutPoint&, const ffg::UnbondingEntry& u) {
    if (epoch < u.withdrawable_epoch && !is_banned(u.key)) keys.push_back(u.key);
  });
  // std::unique drops only neighbouring repeats, so the sort must come first. Repeats are normal,
  // since a key may hold several stakes and unbonding outputs.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::vector<FinalityKey> FfgState::slashable_keys_when_on(const NetworkParams& params,
                                                          std::uint64_t height) const {
  if (!first_on_epoch) return {};
  return slashable_keys(params, height);
}

bool FfgState::missed_attestation(const NetworkParams& params, std::uint64_t height,
                                  const OutPoint& stake) const {
  if (!finality_on) return false;
  const std::uint64_t epoch = ffg::epoch_of(params, height);
  // Keeps epoch - 2 below from wrapping. In epoch 7 the vote judged is that of epoch 5, and the
  // stake must have been active then.
  if (epoch < 2) return false;
  const ffg::Stake* s = stakes.find(stake);
  if (!s || s->activation_epoch > epoch - 2 || epoch - 2 >= s->exit_epoch) return false;
  const auto index = lookup_key(s->key);
  if (!index) return false;
  const FfgValidator* v = validator(*index);
  if (!v) return false;
  // Either mark is enough to clear the validator; only with both absent is the vote counted as
  // missed.
  return (v->marks & (ffg_marks::kPrevPrevTarget | ffg_marks::kWasEjectedBefore)) == 0;
}

bool FfgState::unbonding_reached(const OutPoint& outpoint, std::uint64_t epoch) const {
  const ffg::UnbondingEntry* u = unbonding.find(outpoint);
  return !u || epoch >= u->withdrawable_epoch;
}

std::uint64_t FfgState::withdrawal_horizon(const NetworkParams& params,
                                           std::uint64_t height) const {
  std::uint64_t total = 0;
  for (std::uint64_t w : epoch_weights(ffg::epoch_of(params, height)))
    total = checked::sat_add(total, w);
  std::uint64_t churn = ffg::finality_churn(params, total);
  // Avoids a zero divisor below when both the weight share and min_churn are 0.
  if (churn == 0) churn = 1;
  const Weight128 per = Weight128{20} * churn;
  // Rounds up. With a total of 1001 and churn 10, per is 200 and q is 6; a delay of 4 and an
  // epoch_length of 32 then give (4 + 6) * 32 = 320 blocks.
  const Weight128 q = (Weight128{total} + per - 1) / per;
  const Weight128 blocks = (Weight128{params.withdrawal_delay} + q) * params.epoch_length;
  return blocks > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(blocks);
}

// Encodes entries exactly as encode_snapshot does, but feeds them to a chunk builder under a tag
// for each list. Every entry of the five maps is visited, so the cost grows with the whole state.
FfgChunkRoots FfgState::list_roots() const {
  FfgChunkRoots r;
  r.validators =
      summarize_map(validators, chunks::kFfgValidators.chunk_tag,
                    [](codec::Writer& w, std::uint32_t, const FfgValidator& v) { v.encode(w); });
  r.stakes = summarize_map(stakes, chunks::kFfgStakes.chunk_tag,
                           [](codec::Writer& w, const OutPoint& o, const ffg::Stake& s) {
                             FfgStake{o, s}.encode(w);
                           });
  r.unbonding =
      summarize_map(unbonding, chunks::kFfgUnbonding.chunk_tag,
                    [](codec::Writer& w, const OutPoint& o, const ffg::UnbondingEntry& u) {
                      FfgUnbonding{o, u}.encode(w);
                    });
  r.proven_keys = summarize_map(proven_keys, chunks::kFfgProven.chunk_tag,
                                [](codec::Writer& w, const FinalityKey& k, std::uint32_t c) {
                                  FfgKeyEpoch{k, c}.encode(w);
                                });
  r.banned_keys = summarize_map(
      banned_keys, chunks::kFfgBanned.chunk_tag,
      [](codec::Writer& w, const FinalityKey& k, ffg::Unit) { codec::write_raw(w, k); });
  return r;
}

Hash256 FfgState::state_hash(const FfgCheckpoints& record, const FfgChunkRoots& roots) {
  codec::Writer w;
  record.encode(w);
  // The order of these pairs is part of the hash. The root of each list is made under its own list
  // tag, then appended after the record.
  for (const auto& [summary, tags] : {std::pair{&roots.validators, chunks::kFfgValidators},
                                      std::pair{&roots.stakes, chunks::kFfgStakes},
                                      std::pair{&roots.unbonding, chunks::kFfgUnbonding},
                                      std::pair{&roots.proven_keys, chunks::kFfgProven},
                                      std::pair{&roots.banned_keys, chunks::kFfgBanned}}) {
    codec::write_raw(w, chunks::list_root(*summary, tags.list_tag).bytes);
  }
  return hashes::tagged_hash("SLVB/ffg-state/v1", w.view());
}

Hash256 FfgState::root() const {
  return state_hash(checkpoints(), list_roots());
}

}  // namespace solvenby
