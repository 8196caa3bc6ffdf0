/*
 * Writes and reads slashing evidence as nested records: a vote is a counted key list, the vote
 * data and a signature, and two votes are followed by a counted list of key proofs. The encoders
 * put the fields in the order the decoders take them, so a change on one side must be made on the
 * other. A decoder leaves at the first field that fails, so the caller gets no partly read value.
 */
#include "consensus/finality/evidence.h"

namespace solvenby {

void IndexedVote::encode(codec::Writer& w) const {
  codec::write_len(w, keys.size());
  for (const FinalityKey& k : keys) codec::write_raw(w, k);
  data.encode(w);
  codec::write_raw(w, signature);
}

Decoded<IndexedVote> IndexedVote::decode(codec::Reader& r) {
  IndexedVote v;
  v.keys = SOLVENBY_TRY(codec::read_list<FinalityKey>(
      r, kMaxKeys, 48, [](codec::Reader& rr) { return codec::read_array<48>(rr); }));
  v.data = SOLVENBY_TRY(AttestationData::decode(r));
  v.signature = SOLVENBY_TRY(codec::read_array<96>(r));
  return v;
}

void InlineProof::encode(codec::Writer& w) const {
  codec::write_raw(w, key);
  codec::write_raw(w, proof);
}

Decoded<InlineProof> InlineProof::decode(codec::Reader& r) {
  InlineProof p;
  p.key = SOLVENBY_TRY(codec::read_array<48>(r));
  p.proof = SOLVENBY_TRY(codec::read_array<96>(r));
  return p;
}

void Evidence::encode(codec::Writer& w) const {
  vote1.encode(w);
  vote2.encode(w);
  codec::write_len(w, proofs.size());
  for (const InlineProof& p : proofs) p.encode(w);
}

Bytes Evidence::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<Evidence> Evidence::decode(codec::Reader& r) {
  Evidence e;
  e.vote1 = SOLVENBY_TRY(IndexedVote::decode(r));
  e.vote2 = SOLVENBY_TRY(IndexedVote::decode(r));
  e.proofs = SOLVENBY_TRY(codec::read_list_inline_proofs(r, kMaxProofs));
  return e;
}

namespace codec {
Decoded<std::vector<InlineProof>> read_list_inline_proofs(Reader& r, std::uint32_t max) {
  // InlineProof::kSize is the least input one entry needs, so with 300 bytes left room is reserved
  // for at most 2 records, whatever the count claims.
  return read_list<InlineProof>(r, max, InlineProof::kSize,
                                [](Reader& rr) { return InlineProof::decode(rr); });
}
}  // namespace codec

}  // namespace solvenby
