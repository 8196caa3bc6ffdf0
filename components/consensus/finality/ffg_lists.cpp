/*
 * Turns the finality records into fixed-size byte strings and back, and wraps them in counted
 * lists. Each encode has a decode that reads the same fields in the same order, since the bytes
 * carry no tags or field lengths. Small helpers handle the outpoint and key parts that several
 * records share. A failed read inside a decode ends it at once, so the caller gets the error and
 * no half-filled record. The list readers at the end pass a record's byte size along with its
 * decoder, so a change of layout must touch encode, decode and kSize together.
 */
#include "consensus/finality/ffg_lists.h"

namespace solvenby {

namespace {

// Takes 36 bytes, a 32-byte txid and a 4-byte index; the list readers for outpoints repeat that 36
// as a literal.
void write_outpoint(codec::Writer& w, const OutPoint& o) {
  codec::write_raw(w, o.txid.bytes);
  codec::write_u32(w, o.index);
}

Decoded<OutPoint> read_outpoint(codec::Reader& r) {
  OutPoint o;
  o.txid = SOLVENBY_TRY(Hash256::decode(r));
  o.index = SOLVENBY_TRY(codec::read_u32(r));
  return o;
}

// The 48 bytes are taken raw, with no length prefix and no check that they form a usable key.
Decoded<FinalityKey> read_key(codec::Reader& r) {
  return codec::read_array<48>(r);
}

// The count goes first, so an empty list still writes its count and nothing after it.
template <class T, class F>
void write_list(codec::Writer& w, const std::vector<T>& items, F&& write_one) {
  codec::write_len(w, items.size());
  for (const T& item : items) write_one(w, item);
}

}  // namespace

// 48 + 8 + 1 + 1 + 1 = 59 bytes, which must stay equal to kSize.
void FfgValidator::encode(codec::Writer& w) const {
  codec::write_raw(w, key);
  codec::write_u64(w, inactivity_score);
  codec::write_u8(w, marks);
  codec::write_u8(w, missed_epochs);
  codec::write_u8(w, offline_epochs);
}

Decoded<FfgValidator> FfgValidator::decode(codec::Reader& r) {
  FfgValidator v;
  v.key = SOLVENBY_TRY(read_key(r));
  v.inactivity_score = SOLVENBY_TRY(codec::read_u64(r));
  v.marks = SOLVENBY_TRY(codec::read_u8(r));
  v.missed_epochs = SOLVENBY_TRY(codec::read_u8(r));
  v.offline_epochs = SOLVENBY_TRY(codec::read_u8(r));
  return v;
}

// The byte order here is not the member order of ffg::Stake, which starts with unstake_txid, so
// reordering the struct must not reorder these writes. The sum is 36 + 48 + 8 + 1 + 4 + 4 + 32 +
// 24 = 157.
void FfgStake::encode(codec::Writer& w) const {
  write_outpoint(w, outpoint);
  codec::write_raw(w, stake.key);
  codec::write_u64(w, stake.amount);
  codec::write_u8(w, static_cast<std::uint8_t>(stake.status));
  codec::write_u32(w, stake.deposit_height);
  codec::write_u32(w, stake.unstake_height);
  codec::write_raw(w, stake.unstake_txid.bytes);
  codec::write_u64(w, stake.activation_epoch);
  codec::write_u64(w, stake.exit_epoch);
  codec::write_u64(w, stake.withdrawable_epoch);
}

Decoded<FfgStake> FfgStake::decode(codec::Reader& r) {
  FfgStake s;
  s.outpoint = SOLVENBY_TRY(read_outpoint(r));
  s.stake.key = SOLVENBY_TRY(read_key(r));
  s.stake.amount = SOLVENBY_TRY(codec::read_u64(r));
  // The enum has a fixed one-byte underlying type, so any byte may be cast: a 9 is kept as 9 and
  // encodes back to 9.
  s.stake.status = static_cast<StakeStatus>(SOLVENBY_TRY(codec::read_u8(r)));
  s.stake.deposit_height = SOLVENBY_TRY(codec::read_u32(r));
  s.stake.unstake_height = SOLVENBY_TRY(codec::read_u32(r));
  s.stake.unstake_txid = SOLVENBY_TRY(Hash256::decode(r));
  s.stake.activation_epoch = SOLVENBY_TRY(codec::read_u64(r));
  s.stake.exit_epoch = SOLVENBY_TRY(codec::read_u64(r));
  s.stake.withdrawable_epoch = SOLVENBY_TRY(codec::read_u64(r));
  return s;
}

void FfgUnbonding::encode(codec::Writer& w) const {
  write_outpoint(w, outpoint);
  codec::write_raw(w, entry.key);
  // The txid comes before the amount here, whereas a stake has its amount right after the key.
  codec::write_raw(w, entry.unstake_txid.bytes);
  codec::write_u64(w, entry.amount);
  codec::write_u64(w, entry.withdrawable_epoch);
}

Decoded<FfgUnbonding> FfgUnbonding::decode(codec::Reader& r) {
  FfgUnbonding u;
  u.outpoint = SOLVENBY_TRY(read_outpoint(r));
  u.entry.key = SOLVENBY_TRY(read_key(r));
  u.entry.unstake_txid = SOLVENBY_TRY(Hash256::decode(r));
  u.entry.amount = SOLVENBY_TRY(codec::read_u64(r));
  u.entry.withdrawable_epoch = SOLVENBY_TRY(codec::read_u64(r));
  return u;
}

void FfgKeyEpoch::encode(codec::Writer& w) const {
  codec::write_raw(w, key);
  codec::write_u32(w, count);
}

Decoded<FfgKeyEpoch> FfgKeyEpoch::decode(codec::Reader& r) {
  FfgKeyEpoch k;
  k.key = SOLVENBY_TRY(read_key(r));
  k.count = SOLVENBY_TRY(codec::read_u32(r));
  return k;
}

void BurnRecord::encode(codec::Writer& w) const {
  write_outpoint(w, outpoint);
  codec::write_u64(w, amount);
  codec::write_u8(w, same_block ? 1 : 0);
}

Decoded<BurnRecord> BurnRecord::decode(codec::Reader& r) {
  BurnRecord b;
  b.outpoint = SOLVENBY_TRY(read_outpoint(r));
  b.amount = SOLVENBY_TRY(codec::read_u64(r));
  // Refusing other bytes keeps one encoding per record: a 2 read as true would be written back as
  // 1.
  b.same_block = SOLVENBY_TRY(codec::read_flag(r, "burn flag"));
  return b;
}

void FfgLists::encode(codec::Writer& w) const {
  write_list(w, created_stakes, write_outpoint);
  write_list(w, counted_keys,
             [](codec::Writer& ww, const FinalityKey& k) { codec::write_raw(ww, k); });
  write_list(w, replaced_stakes, [](codec::Writer& ww, const FfgStake& s) { s.encode(ww); });
  write_list(w, created_unbonding, write_outpoint);
  write_list(w, removed_unbonding, [](codec::Writer& ww, const FfgUnbonding& u) { u.encode(ww); });
}

// Only position tells the five lists apart. The two outpoint lists have the same form, so swapping
// them would decode without an error but with the wrong meaning.
Decoded<FfgLists> FfgLists::decode(codec::Reader& r) {
  FfgLists l;
  l.created_stakes =
      SOLVENBY_TRY(codec::read_list<OutPoint>(r, ffg::kMaxListEntries, 36, read_outpoint));
  l.counted_keys = SOLVENBY_TRY(codec::read_list_bls_keys(r, ffg::kMaxListEntries));
  l.replaced_stakes = SOLVENBY_TRY(codec::read_list_ffg_stakes(r, ffg::kMaxListEntries));
  l.created_unbonding =
      SOLVENBY_TRY(codec::read_list<OutPoint>(r, ffg::kMaxListEntries, 36, read_outpoint));
  l.removed_unbonding = SOLVENBY_TRY(codec::read_list_unbonding(r, ffg::kMaxListEntries));
  return l;
}

namespace codec {

// The size argument bounds the reservation: with 590 bytes left, room for at most 10 validators is
// reserved, however large the count claims to be.
Decoded<std::vector<FfgValidator>> read_list_validators(Reader& r, std::uint32_t max) {
  return read_list<FfgValidator>(r, max, FfgValidator::kSize, FfgValidator::decode);
}
Decoded<std::vector<FfgStake>> read_list_ffg_stakes(Reader& r, std::uint32_t max) {
  return read_list<FfgStake>(r, max, FfgStake::kSize, FfgStake::decode);
}
Decoded<std::vector<FfgUnbonding>> read_list_unbonding(Reader& r, std::uint32_t max) {
  return read_list<FfgUnbonding>(r, max, FfgUnbonding::kSize, FfgUnbonding::decode);
}
Decoded<std::vector<FfgKeyEpoch>> read_list_key_epochs(Reader& r, std::uint32_t max) {
  return read_list<FfgKeyEpoch>(r, max, FfgKeyEpoch::kSize, FfgKeyEpoch::decode);
}
Decoded<std::vector<FinalityKey>> read_list_bls_keys(Reader& r, std::uint32_t max) {
  return read_list<FinalityKey>(r, max, 48, read_key);
}
Decoded<std::vector<BurnRecord>> read_list_burn_records(Reader& r, std::uint32_t max) {
  return read_list<BurnRecord>(r, max, BurnRecord::kSize, BurnRecord::decode);
}

}  // namespace codec
}  // namespace solvenby
