/*
 * Turns a whole state into bytes or plain lists and builds it back from either. Both outputs walk
 * the same five maps in the same order, and validator_index is left out because each rebuild
 * derives it again from validator positions. The byte reader accepts entries in whatever order
 * they come, while from_snapshot refuses lists that aren't in strict order. Either way the
 * checkpoint record fills the base part of the state first and the maps follow.
 */
#include "consensus/finality/ffg_state.h"

namespace solvenby {

// No section carries a tag or name, so the order here is the format: decode_snapshot must read the
// same sections in the same sequence. Each count goes before its entries because that is how the
// reader knows where a list ends.
void FfgState::encode_snapshot(codec::Writer& w) const {
  checkpoints().encode(w);
  codec::write_len(w, validators.size());
  // The index isn't written. A validator's place in the list stands for it, so this relies on the
  // walk going in index order.
  validators.for_each([&](std::uint32_t, const FfgValidator& v) { v.encode(w); });
  codec::write_len(w, stakes.size());
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) { FfgStake{o, s}.encode(w); });
  codec::write_len(w, unbonding.size());
  unbonding.for_each([&](const OutPoint& o, const ffg::UnbondingEntry& u) {
    FfgUnbonding{o, u}.encode(w);
  });
  codec::write_len(w, proven_keys.size());
  proven_keys.for_each([&](const FinalityKey& k, std::uint32_t c) { FfgKeyEpoch{k, c}.encode(w); });
  codec::write_len(w, banned_keys.size());
  banned_keys.for_each([&](const FinalityKey& k, ffg::Unit) { codec::write_raw(w, k); });
}

Decoded<FfgState> FfgState::decode_snapshot(codec::Reader& r) {
  FfgState s;
  // The cast assigns only the inherited scalar fields and leaves the maps of s alone.
  static_cast<FfgCheckpoints&>(s) = SOLVENBY_TRY(FfgCheckpoints::decode(r));
  // The lists are read whole before the maps are built; each reader reserves
  // no more than the remaining input could hold.
  const auto validators = SOLVENBY_TRY(codec::read_list_validators(r, ffg::kMaxListEntries));
  const auto stakes = SOLVENBY_TRY(codec::read_list_ffg_stakes(r, ffg::kMaxListEntries));
  const auto unbonding = SOLVENBY_TRY(codec::read_list_unbonding(r, ffg::kMaxListEntries));
  const auto proven = SOLVENBY_TRY(codec::read_list_key_epochs(r, ffg::kMaxListEntries));
  const auto banned = SOLVENBY_TRY(codec::read_list_bls_keys(r, ffg::kMaxListEntries));
  for (const FfgValidator& v : validators) {
    // The size before the insert is the next free position. For keys K, L, K the validators take
    // indexes 0, 1 and 2, and validator_index ends with K at 2 and L at 1.
    const auto index = static_cast<std::uint32_t>(s.validators.size());
    s.validators.insert_or_assign(index, v);
    s.validator_index.insert_or_assign(v.key, index);  // a later repeat wins
  }
  for (const FfgStake& st : stakes) s.stakes.insert_or_assign(st.outpoint, st.stake);
  for (const FfgUnbonding& u : unbonding) s.unbonding.insert_or_assign(u.outpoint, u.entry);
  for (const FfgKeyEpoch& k : proven) s.proven_keys.insert_or_assign(k.key, k.count);
  for (const FinalityKey& k : banned) s.banned_keys.insert_or_assign(k, ffg::Unit{});
  return s;
}

ffg::SnapshotLists FfgState::snapshot_lists() const {
  ffg::SnapshotLists l;
  l.validators.reserve(validators.size());
  validators.for_each([&](std::uint32_t, const FfgValidator& v) { l.validators.push_back(v); });
  l.stakes.reserve(stakes.size());
  stakes.for_each([&](const OutPoint& o, const ffg::Stake& s) { l.stakes.push_back({o, s}); });
  l.unbonding.reserve(unbonding.size());
  unbonding.for_each([&](const OutPoint& o, const ffg::UnbondingEntry& u) {
    l.unbonding.push_back({o, u});
  });
  l.proven_keys.reserve(proven_keys.size());
  proven_keys.for_each([&](const FinalityKey& k, std::uint32_t c) {
    l.proven_keys.push_back({k, c});
  });
  l.banned_keys.reserve(banned_keys.size());
  banned_keys.for_each([&](const FinalityKey& k, ffg::Unit) { l.banned_keys.push_back(k); });
  return l;
}

namespace {

template <class T, class Key>
bool strictly_ascending(const std::vector<T>& items, Key&& key) {
  // Starting at 1 lets an empty or one-item list pass. Equal neighbours fail too, so success also
  // means there are no duplicates.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (!(key(items[i - 1]) < key(items[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<FfgState> FfgState::from_snapshot(const FfgCheckpoints& record,
                                                const ffg::SnapshotLists& lists) {
  // Order is checked before building because insert_or_assign would hide a fault: two stakes with
  // one outpoint would quietly become one entry. Validators aren't tested here, as they stand in
  // index order and not key order.
  if (!strictly_ascending(lists.stakes, [](const FfgStake& s) { return s.outpoint; }) ||
      !strictly_ascending(lists.unbonding, [](const FfgUnbonding& u) { return u.outpoint; }) ||
      !strictly_ascending(lists.proven_keys, [](const FfgKeyEpoch& k) { return k.key; }) ||
      !strictly_ascending(lists.banned_keys, [](const FinalityKey& k) { return k; })) {
    return std::nullopt;
  }
  FfgState s;
  static_cast<FfgCheckpoints&>(s) = record;
  for (const FfgValidator& v : lists.validators) {
    // This must run before the insert below. For keys A, B, A the third entry finds A already at
    // index 0 and the rebuild stops, so each key keeps exactly one index.
    if (s.validator_index.contains(v.key)) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(s.validators.size());
    s.validators.insert_or_assign(index, v);
    s.validator_index.insert_or_assign(v.key, index);
  }
  for (const FfgStake& st : lists.stakes) s.stakes.insert_or_assign(st.outpoint, st.stake);
  for (const FfgUnbonding& u : lists.unbonding) s.unbonding.insert_or_assign(u.outpoint, u.entry);
  for (const FfgKeyEpoch& k : lists.proven_keys) s.proven_keys.insert_or_assign(k.key, k.count);
  for (const FinalityKey& k : lists.banned_keys) s.banned_keys.insert_or_assign(k, ffg::Unit{});
  return s;
}

}  // namespace solvenby
