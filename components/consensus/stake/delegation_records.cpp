/*
 * Converts node records and delegation lists to and from bytes and applies the rules that need
 * only the transaction itself. records_of_tx decodes an entry whole and checks its shape; applying
 * the result to the registry then hashes it with record_hash or service_node_record_hash and hands
 * the digest to verify_record_signature. Both hashes begin with the same network and first-input
 * prefix, so the signer and the checker must agree on the transaction's first input. The last two
 * functions compute the stake thresholds used when records are applied in a block. No state is
 * kept between calls.
 */
#include "consensus/stake/delegation_records.h"

#include <secp256k1.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "consensus/crypto/secp_context.h"
#include "consensus/crypto/signatures.h"

namespace solvenby {

// This order is both the wire layout and the signed message: a changed field or width must be
// mirrored in decode, and it alters the digest that signatures already made cover.
void NodeRecord::encode_body(codec::Writer& w) const {
  codec::write_u8(w, static_cast<std::uint8_t>(action));
  codec::write_raw(w, node_key);
  codec::write_u32(w, sequence);
  codec::write_u32(w, expiry);
  reward_lock.encode(w);
  codec::write_u16(w, commission);
  codec::write_u32(w, extra_term);
  codec::write_bytes(w, name);
}

Bytes NodeRecord::encode_body() const {
  // 84 is the fixed part: 1 + 33 + 4 + 4 + 32 + 2 + 4, plus 4 for the name's length.
  codec::Writer w(84 + name.size());
  encode_body(w);
  return w.take();
}

void NodeRecord::encode(codec::Writer& w) const {
  encode_body(w);
  codec::write_raw(w, signature);
}

Bytes NodeRecord::encode() const {
  return codec::encode_to_bytes(*this, 84 + name.size() + 64);
}

Decoded<NodeRecord> NodeRecord::decode(codec::Reader& r) {
  NodeRecord n;
  std::uint8_t action = SOLVENBY_TRY(codec::read_u8(r));
  // Checked before the cast, so the enum holds one of its three values; the switch in
  // apply_node_record has no default branch and relies on that.
  if (action > 2) return fail(DecodeError::invalid("unknown node record action"));
  n.action = static_cast<NodeAction>(action);
  n.node_key = SOLVENBY_TRY(codec::read_array<33>(r));
  n.sequence = SOLVENBY_TRY(codec::read_u32(r));
  n.expiry = SOLVENBY_TRY(codec::read_u32(r));
  n.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
  n.commission = SOLVENBY_TRY(codec::read_u16(r));
  n.extra_term = SOLVENBY_TRY(codec::read_u32(r));
  n.name = SOLVENBY_TRY(codec::read_vec(r, kMaxName));
  n.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return n;
}

bool DelegationItem::withdraws() const {
  // A compressed key starts with 2 or 3, so the all-zero key cannot be mistaken for a real node.
  return std::all_of(node_key.begin(), node_key.end(), [](std::uint8_t b) { return b == 0; });
}

void DelegationItem::encode(codec::Writer& w) const {
  stake.encode(w);
  codec::write_raw(w, node_key);
  codec::write_u32(w, sequence);
  codec::write_u32(w, expiry);
  codec::write_raw(w, signature);
}

Decoded<DelegationItem> DelegationItem::decode(codec::Reader& r) {
  DelegationItem d;
  d.stake = SOLVENBY_TRY(OutPoint::decode(r));
  d.node_key = SOLVENBY_TRY(codec::read_array<33>(r));
  d.sequence = SOLVENBY_TRY(codec::read_u32(r));
  d.expiry = SOLVENBY_TRY(codec::read_u32(r));
  d.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return d;
}

void DelegationList::encode(codec::Writer& w) const {
  codec::write_len(w, items.size());
  for (const DelegationItem& d : items) d.encode(w);
}

Bytes DelegationList::encode() const {
  // Seven items take 4 + 7 x 141 = 991 bytes, within the 1,024 allowed for a transaction's
  // extension data; an eighth would make 1,132.
  return codec::encode_to_bytes(*this, 4 + items.size() * DelegationItem::kSize);
}

namespace codec {
Decoded<std::vector<DelegationItem>> read_list_delegation_items(Reader& r) {
  return read_list<DelegationItem>(r, DelegationList::kMaxItems, DelegationItem::kSize,
                                   [](Reader& rr) { return DelegationItem::decode(rr); });
}
}  // namespace codec

namespace delegation {
namespace {

Result<NodeRecord, RecordError> node_record_of(const ExtensionEntry& e, bool coinbase) {
  auto rec = codec::decode_whole(e.data, [](codec::Reader& r) { return NodeRecord::decode(r); });
  if (!rec) return fail(RecordError::Malformed);
  // Sits between decoding and the field rules: a record in a coinbase that decodes but has a bad
  // key or commission is reported as InCoinbase.
  if (coinbase) return fail(RecordError::InCoinbase);
  if (!signatures::is_valid_compressed_key(rec->node_key)) return fail(RecordError::Malformed);
  if (rec->commission > NodeRecord::kMaxCommission) return fail(RecordError::Malformed);
  if (rec->name.size() > NodeRecord::kMaxName) return fail(RecordError::Malformed);
  // Applying a retirement uses just its key and sequence, so any other value would be signed and
  // then ignored; such a record is refused instead.
  if (rec->action == NodeAction::Retire && (!rec->reward_lock.is_zero() || rec->commission != 0 ||
                                            rec->extra_term != 0 || !rec->name.empty())) {
    return fail(RecordError::Malformed);
  }
  return std::move(*rec);
}

Result<DelegationList, RecordError> delegation_list_of(const ExtensionEntry& e, bool coinbase) {
  auto items = codec::decode_whole(
      e.data, [](codec::Reader& r) { return codec::read_list_delegation_items(r); });
  if (!items) return fail(RecordError::Malformed);
  if (coinbase) return fail(RecordError::InCoinbase);
  if (items->empty()) return fail(RecordError::Malformed);
  // At most 7 items: a sorted copy on the stack finds a repeated stake.
  std::array<OutPoint, DelegationList::kMaxItems> stakes;
  std::size_t n = items->size();
  for (std::size_t i = 0; i < n; ++i) stakes[i] = (*items)[i].stake;
  // Sorting puts equal outpoints side by side: stakes B, A, B become A, B, B and the pair is
  // found. Just the first n slots are sorted, so the default outpoints in the unused ones cannot
  // look like repeats.
  std::sort(stakes.begin(), stakes.begin() + n);
  if (std::adjacent_find(stakes.begin(), stakes.begin() + n) != stakes.begin() + n) {
    return fail(RecordError::Malformed);
  }
  for (const DelegationItem& d : *items) {
    // The null key is no valid point, so withdrawal is asked first; otherwise no stake could be
    // withdrawn.
    if (!d.withdraws() && !signatures::is_valid_compressed_key(d.node_key)) {
      return fail(RecordError::Malformed);
    }
  }
  return DelegationList{std::move(*items)};
}

void put_prefix(codec::Writer& w, std::uint32_t magic, const OutPoint& first_input) {
  // These 40 bytes tie a signature to one network and one first input: the same record carried by
  // a transaction with another first input has another digest.
  codec::write_u32(w, magic);
  first_input.encode(w);
}

}  // namespace

Result<std::vector<TxRecord>, RecordError> records_of_tx(const Transaction& tx) {
  std::vector<TxRecord> out;
  // Extension order is kept because apply_all runs the records in this order, and a later one may
  // depend on an earlier one, such as a delegation to a node just registered.
  for (const ExtensionEntry& e : tx.extensions) {
    if (e.type == kNodeRecordType) {
      out.emplace_back(SOLVENBY_TRY(node_record_of(e, tx.is_coinbase())));
    } else if (e.type == kDelegationListType) {
      out.emplace_back(SOLVENBY_TRY(delegation_list_of(e, tx.is_coinbase())));
    }
  }
  return out;
}

Hash256 record_hash(const DelegationItem& item, std::uint32_t magic, const OutPoint& first_input) {
  codec::Writer w(117);
  put_prefix(w, magic, first_input);
  // Written field by field because item.encode would append the signature, which cannot cover
  // itself. The prefix's 40 bytes and these 77 make the 117.
  item.stake.encode(w);
  codec::write_raw(w, item.node_key);
  codec::write_u32(w, item.sequence);
  codec::write_u32(w, item.expiry);
  return hashes::tagged_hash("SLVB/delegate/v1", w.view());
}

Hash256 service_node_record_hash(const NodeRecord& record, std::uint32_t magic,
                                 const OutPoint& first_input) {
  codec::Writer w(40 + 84 + record.name.size());
  put_prefix(w, magic, first_input);
  record.encode_body(w);
  return hashes::tagged_hash("SLVB/sn-record/v1", w.view());
}

bool verify_record_signature(const PublicKey& key, const Hash256& hash,
                             const CompactSignature& signature) {
  const secp256k1_context* ctx = secp::context();
  if (key[0] != 0x02 && key[0] != 0x03) return false;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_parse(ctx, &pk, key.data(), key.size())) return false;
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_signature_parse_compact(ctx, &sig, signature.data())) return false;
  // libsecp256k1 refuses a high S itself; no normalisation on purpose.
  return secp256k1_ecdsa_verify(ctx, &sig, hash.data(), &pk) == 1;
}

std::uint64_t min_self_stake(std::uint64_t total) {
  constexpr std::uint64_t kFloor = 10'000'000'000ull;
  constexpr std::uint64_t kCeiling = 1'000'000'000'000ull;
  // A total of 100,000,000,000,000 gives 50,000,000,000; 2,100,000,000,000,000 would give
  // 1,050,000,000,000 and is held to the ceiling; a total of 0 gives the floor.
  return std::clamp(total / 2000, kFloor, kCeiling);
}

std::uint64_t concentration_cap(std::uint64_t total, std::uint32_t node_count) {
  // No nodes divides by one, as sat_mul_div reads a zero divisor.
  return std::max(total / 20, checked::sat_mul_div(total, 2, node_count));
}

}  // namespace delegation
}  // namespace solvenby
