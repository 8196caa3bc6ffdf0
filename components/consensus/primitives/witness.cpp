/*
 * Writes witnesses to bytes, reads them back and applies the checks that need no chain data. Both
 * encodings go through the same key-part writer and reader, so threshold, keys and signatures keep
 * one layout in each. Decoding bounds counts and lengths only; the threshold's range, key order,
 * curve points and signature order wait for Witness::check, which a decoded witness must pass
 * before its fields are relied on. Signatures are not verified here.
 */
#include "consensus/primitives/witness.h"

#include <algorithm>

#include "consensus/crypto/signatures.h"

namespace solvenby {

using namespace witness_limits;

void SignatureEntry::encode(codec::Writer& w) const {
  codec::write_u8(w, key_index);
  codec::write_raw(w, signature);
}

Decoded<SignatureEntry> SignatureEntry::decode(codec::Reader& r) {
  SignatureEntry e;
  e.key_index = SOLVENBY_TRY(codec::read_u8(r));
  e.signature = SOLVENBY_TRY(codec::read_array<64>(r));
  return e;
}

bool is_valid_key_set(std::uint8_t threshold, std::span<const PublicKey> keys,
                      std::vector<signatures::ParsedKey>* parsed) {
  if (keys.empty() || keys.size() > kMaxKeys) return false;
  if (threshold < 1 || threshold > keys.size()) return false;
  // Strict order between neighbours carries over to the whole list, so one pass also excludes
  // duplicates. It runs before the costlier point parsing.
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (!(keys[i - 1] < keys[i])) return false;
  if (!parsed) return std::all_of(keys.begin(), keys.end(), signatures::is_valid_compressed_key);
  for (const PublicKey& k : keys) {
    const std::optional<signatures::ParsedKey> point = signatures::parse_key(k);
    if (!point) return false;
    // The vector is not cleared first, so points from earlier calls stay in front of these.
    parsed->push_back(*point);
  }
  return true;
}

void encode_signature_list(codec::Writer& w, const std::vector<SignatureEntry>& sigs) {
  codec::write_len(w, sigs.size());
  for (const SignatureEntry& s : sigs) s.encode(w);
}

Decoded<std::vector<SignatureEntry>> decode_signature_list(codec::Reader& r) {
  // 65 is the encoded size of one entry, 1 index byte plus 64 signature bytes, and must change
  // together with SignatureEntry::encode.
  return codec::read_list<SignatureEntry>(r, kMaxSignatures, 65, SignatureEntry::decode);
}

namespace {

void encode_key_part(codec::Writer& w, const Witness& wit) {
  codec::write_u8(w, wit.threshold);
  codec::write_len(w, wit.keys.size());
  for (const PublicKey& k : wit.keys) codec::write_raw(w, k);
  encode_signature_list(w, wit.signatures);
}

Decoded<Witness> decode_key_part(codec::Reader& r) {
  Witness wit;
  wit.threshold = SOLVENBY_TRY(codec::read_u8(r));
  wit.keys = SOLVENBY_TRY(codec::read_list<PublicKey>(r, kMaxKeys, 33, codec::read_array<33>));
  wit.signatures = SOLVENBY_TRY(decode_signature_list(r));
  return wit;
}

Decoded<Witness::Program> decode_program_body(codec::Reader& r, std::uint8_t version) {
  Witness::Program p;
  p.version = version;
  p.program = SOLVENBY_TRY(codec::read_vec(r, kMaxProgram));
  std::uint32_t count = SOLVENBY_TRY(codec::read_count(r, kMaxItems));
  p.items.reserve(count);  // at most 16
  // One byte budget is shared by the items: after a first item of 4000 bytes, 96 remain as the cap
  // of the next. Since that cap bounds each read, the subtraction below cannot wrap.
  std::uint32_t left = kMaxItemBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes item = SOLVENBY_TRY(codec::read_vec(r, left));
    left -= static_cast<std::uint32_t>(item.size());
    p.items.push_back(std::move(item));
  }
  return p;
}

}  // namespace

void Witness::encode(codec::Writer& w) const {
  encode_key_part(w, *this);
}

Decoded<Witness> Witness::decode(codec::Reader& r) {
  return decode_key_part(r);
}

void Witness::encode_v3(codec::Writer& w) const {
  if (const Branch* b = branch()) {
    codec::write_u8(w, 0x01);
    codec::write_u8(w, b->index);
    codec::write_u32(w, b->wait);
    codec::write_len(w, b->proof.size());
    for (const Hash256& h : b->proof) h.encode(w);
    encode_key_part(w, *this);
  } else if (const Program* p = program()) {
    codec::write_u8(w, p->version);
    codec::write_bytes(w, p->program);
    codec::write_len(w, p->items.size());
    for (const Bytes& item : p->items) codec::write_bytes(w, item);
  } else {
    codec::write_u8(w, 0x00);
    encode_key_part(w, *this);
  }
}

Decoded<Witness> Witness::decode_v3(codec::Reader& r) {
  std::uint8_t kind = SOLVENBY_TRY(codec::read_u8(r));
  if (kind == 0x00) return decode_key_part(r);
  if (kind == 0x01) {
    Branch b;
    b.index = SOLVENBY_TRY(codec::read_u8(r));
    b.wait = SOLVENBY_TRY(codec::read_u32(r));
    b.proof = SOLVENBY_TRY(codec::read_list<Hash256>(r, kMaxProof, 32, Hash256::decode));
    Witness wit = SOLVENBY_TRY(decode_key_part(r));
    // Attached last because decode_key_part returns a plain witness.
    wit.extension = std::move(b);
    return wit;
  }
  Witness wit;
  // Kinds from 0x02 up become the program's version, so 0x05 gives version 5. The key part keeps
  // its defaults, zero and empty, as check requires of a program.
  wit.extension = SOLVENBY_TRY(decode_program_body(r, kind));
  return wit;
}

Result<void, TxError> Witness::check(std::vector<signatures::ParsedKey>* parsed) const {
  if (const Program* p = program()) {
    std::size_t item_bytes = 0;
    for (const Bytes& item : p->items) item_bytes += item.size();
    // The caps are tested again because a witness built in memory has not passed through the
    // decoder.
    if (p->version < 2 || p->program.size() > kMaxProgram || p->items.size() > kMaxItems ||
        item_bytes > kMaxItemBytes || threshold != 0 || !keys.empty() || !signatures.empty())
      return fail(TxError::bad_witness());
    // Leaves before the key set rules, which would refuse a threshold of 0; `parsed` stays
    // untouched.
    return {};
  }
  if (const Branch* b = branch()) {
    // An index equal to the proof length is valid, as the proof omits the used branch: 3 hashes
    // mean 4 branches, indices 0 to 3.
    if (b->proof.size() > kMaxProof || b->index > b->proof.size())
      return fail(TxError::bad_witness());
  }
  if (!is_valid_key_set(threshold, keys, parsed)) return fail(TxError::bad_condition());
  if (signatures.size() != threshold) return fail(TxError::bad_signature_list());
  // Strict ascent stops one key from counting twice towards the threshold. With 3 keys and
  // threshold 2, indices 0 and 2 pass, while 1 and 1 fail.
  for (std::size_t i = 1; i < signatures.size(); ++i)
    if (signatures[i - 1].key_index >= signatures[i].key_index)
      return fail(TxError::bad_signature_list());
  for (const SignatureEntry& s : signatures)
    if (s.key_index >= keys.size()) return fail(TxError::bad_signature_list());
  return {};
}

}  // namespace solvenby
