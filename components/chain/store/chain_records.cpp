/*
 * Builds the keys and the byte values under which chain records are stored, and reads the values
 * back. Values are plain field sequences without tags, so each decoder must follow its encoder's
 * order exactly. Decoders that take a Reader can be nested inside a larger record, while those
 * that take a ByteView expect one record to fill the whole input.
 */
#include "chain/store/chain_records.h"

#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "wire/payload_records.h"

namespace solvenby {

namespace {

// The prefix goes in without a length or terminator, followed by the raw id: "ffg:" and a 32-byte
// id make a 36-byte key.
Bytes concat(std::string_view prefix, const Hash256& id) {
  Bytes out(prefix.begin(), prefix.end());
  out.insert(out.end(), id.bytes.begin(), id.bytes.end());
  return out;
}

// An absent id takes one byte and a present one 33, so the length of an IndexEntry depends on
// which back-pointers are set.
void write_optional_id(codec::Writer& w, const std::optional<Hash256>& id) {
  codec::write_u8(w, id ? 1 : 0);
  if (id) id->encode(w);
}

// `what` is passed on to read_flag to name the flag being read, so callers give each kind of
// pointer its own wording.
Decoded<std::optional<Hash256>> read_optional_id(codec::Reader& r, const char* what) {
  auto present = SOLVENBY_TRY(codec::read_flag(r, what));
  if (!present) return std::optional<Hash256>{};
  return std::optional<Hash256>(SOLVENBY_TRY(Hash256::decode(r)));
}

}  // namespace

namespace meta_key {
Bytes name(std::string_view n) {
  return Bytes(n.begin(), n.end());
}
Bytes ffg(const Hash256& id) {
  return concat("ffg:", id);
}
Bytes snapshot(const Hash256& id) {
  return concat("snapshot:", id);
}
Bytes stakeroot(const Hash256& id) {
  return concat("stakeroot:", id);
}
}  // namespace meta_key

namespace record_key {

Bytes id(const Hash256& block_id) {
  return Bytes(block_id.bytes.begin(), block_id.bytes.end());
}

// The key is the outpoint's own encoding, so a change to OutPoint::encode would leave coins
// already stored under keys that no longer match.
Bytes coin(const OutPoint& op) {
  codec::Writer w(36);
  op.encode(w);
  return w.take();
}

}  // namespace record_key

namespace serve_key {
Bytes counts(const Hash256& id) {
  return concat("n", id);
}
Bytes votes(const Hash256& id) {
  return concat("v", id);
}
Bytes page(std::uint8_t kind, const Hash256& id, std::uint32_t page) {
  Bytes out{kind};
  out.insert(out.end(), id.bytes.begin(), id.bytes.end());
  // The page number is written high byte first so that bytewise key order equals page order: page
  // 255 ends in 00 00 00 ff and sorts before page 256, which ends in 00 00 01 00. Low byte first
  // would reverse those two.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(page >> shift));
  return out;
}
}  // namespace serve_key

// With no parent to add to, the chain work is just the block's own work. Fields not set here, such
// as the back-pointers and has_proof, keep their IndexEntry defaults.
IndexEntry IndexEntry::genesis(const Block& genesis_block) {
  IndexEntry e;
  e.header = genesis_block.header;
  e.height = 0;
  e.chain_work = U512(pow::work_from_bits(genesis_block.header.bits));
  e.proof_hash = genesis_block.proof.hash();
  e.work_hash = pow::work_hash(genesis_block.header, Hash256{});
  return e;
}

void IndexEntry::encode(codec::Writer& w) const {
  header.encode(w);
  codec::write_u64(w, height);
  codec::write_raw(w, chain_work.to_be_bytes());
  codec::write_u8(w, invalid ? 1 : 0);
  // No count is written for the lanes, and decode fills as many slots as a fresh entry has.
  // Changing the number of slots would shift every field after them in entries already stored.
  for (const auto& id : lane_last) write_optional_id(w, id);
  codec::write_u8(w, has_proof ? 1 : 0);
  write_optional_id(w, seed_last);
  proof_hash.encode(w);
  work_hash.encode(w);
}

Bytes IndexEntry::to_bytes() const {
  return codec::encode_to_bytes(*this, kMaxSize);
}

Decoded<IndexEntry> IndexEntry::decode(codec::Reader& r) {
  IndexEntry e;
  e.header = SOLVENBY_TRY(BlockHeader::decode(r));
  e.height = SOLVENBY_TRY(codec::read_u64(r));
  e.chain_work = U512::from_be_bytes(SOLVENBY_TRY(codec::read_array<64>(r)));
  // Any nonzero byte marks the entry invalid, whereas has_proof and the back-pointer flags go
  // through read_flag.
  e.invalid = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  for (auto& id : e.lane_last) id = SOLVENBY_TRY(read_optional_id(r, "a back-pointer flag"));
  e.has_proof = SOLVENBY_TRY(codec::read_flag(r, "a proof flag"));
  e.seed_last = SOLVENBY_TRY(read_optional_id(r, "a merged-seed back-pointer flag"));
  e.proof_hash = SOLVENBY_TRY(Hash256::decode(r));
  e.work_hash = SOLVENBY_TRY(Hash256::decode(r));
  return e;
}

Decoded<IndexEntry> IndexEntry::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return IndexEntry::decode(r); });
}

Decoded<Hash256> decode_hash_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return Hash256::decode(r); });
}

// The record is 56 bytes, the 32-byte tip id and three 8-byte amounts. The id comes first so a
// reader can tell which tip the totals belong to before decoding the rest with
// meta::decode_fund_totals.
Bytes FundTotals::encode(const Hash256& tip) const {
  codec::Writer w(56);
  tip.encode(w);
  codec::write_u64(w, dev_fund);
  codec::write_u64(w, liquidity_pool);
  codec::write_u64(w, staked);
  return w.take();
}

// Three 8-byte numbers, three 32-byte ids and one flag byte add up to 121 bytes. A new field must
// also be reflected in kSize, which encode_ffg_conflict passes along.
void FinalityConflict::encode(codec::Writer& w) const {
  codec::write_u64(w, our_epoch);
  our_checkpoint.encode(w);
  codec::write_u64(w, their_epoch);
  their_checkpoint.encode(w);
  branch_tip.encode(w);
  codec::write_u64(w, fork_height);
  codec::write_u8(w, validated ? 1 : 0);
}

Decoded<FinalityConflict> FinalityConflict::decode(codec::Reader& r) {
  FinalityConflict c;
  c.our_epoch = SOLVENBY_TRY(codec::read_u64(r));
  c.our_checkpoint = SOLVENBY_TRY(Hash256::decode(r));
  c.their_epoch = SOLVENBY_TRY(codec::read_u64(r));
  c.their_checkpoint = SOLVENBY_TRY(Hash256::decode(r));
  c.branch_tip = SOLVENBY_TRY(Hash256::decode(r));
  c.fork_height = SOLVENBY_TRY(codec::read_u64(r));
  c.validated = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  return c;
}

// The vote count is written as it is, so the list must already be within kMaxVotes, the cap
// decode_exact reads it with.
void ServeVotes::encode(codec::Writer& w) const {
  codec::write_len(w, votes.size());
  for (const Vote& v : votes) v.encode(w);
  summary.encode(w);
  codec::write_u8(w, cancels_parent ? 1 : 0);
}

Bytes ServeVotes::to_bytes() const {
  return codec::encode_to_bytes(*this);
}

Decoded<ServeVotes> ServeVotes::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<ServeVotes> {
    ServeVotes v;
    v.votes = SOLVENBY_TRY(codec::read_list_votes(r, block_limits::kMaxVotes));
    v.summary = SOLVENBY_TRY(BlockSummary::decode(r));
    v.cancels_parent = SOLVENBY_TRY(codec::read_flag(r, "cancels-parent flag"));
    return v;
  });
}

namespace meta {

Bytes encode_u32(std::uint32_t v) {
  codec::Writer w(4);
  codec::write_u32(w, v);
  return w.take();
}

Bytes encode_u64(std::uint64_t v) {
  codec::Writer w(8);
  codec::write_u64(w, v);
  return w.take();
}

Decoded<std::uint64_t> decode_u64(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return codec::read_u64(r); });
}

// Both amounts are plain 8-byte numbers, so swapping their order on one side only would still
// decode, with issued and reserve exchanged.
Bytes encode_totals(const ChainTotals& t) {
  codec::Writer w(16);
  codec::write_u64(w, t.issued);
  codec::write_u64(w, t.reserve);
  return w.take();
}

Decoded<ChainTotals> decode_totals(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<ChainTotals> {
    ChainTotals t;
    t.issued = SOLVENBY_TRY(codec::read_u64(r));
    t.reserve = SOLVENBY_TRY(codec::read_u64(r));
    return t;
  });
}

// Expects just the 24 bytes that follow the tip id. Given the full 56-byte record it would fail,
// since 32 bytes would be left over.
Decoded<FundTotals> decode_fund_totals(ByteView after_tip) {
  return codec::decode_whole(after_tip, [](codec::Reader& r) -> Decoded<FundTotals> {
    FundTotals t;
    t.dev_fund = SOLVENBY_TRY(codec::read_u64(r));
    t.liquidity_pool = SOLVENBY_TRY(codec::read_u64(r));
    t.staked = SOLVENBY_TRY(codec::read_u64(r));
    return t;
  });
}

Bytes encode_ffg_conflict(const FinalityConflict& c) {
  return codec::encode_to_bytes(c, FinalityConflict::kSize);
}

Decoded<FinalityConflict> decode_ffg_conflict(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return FinalityConflict::decode(r); });
}

}  // namespace meta
}  // namespace solvenby
