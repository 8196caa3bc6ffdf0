/*
 * Gives attestations their byte form and builds the hash that finality votes sign. The encoded
 * AttestationData serves twice, as part of the attestation and as the message under vote_message,
 * so a change to its layout changes what is signed as well as what is sent. The ffg functions bind
 * that hash to a network, chain and purpose, and pass signatures to the BLS wrapper under its
 * signature ciphersuite.
 */
#include "consensus/finality/attestation.h"

#include <string>

#include "common/hashes.h"

namespace solvenby {

void AttestationData::encode(codec::Writer& w) const {
  codec::write_u64(w, slot);
  codec::write_u64(w, source_epoch);
  source_block.encode(w);
  codec::write_u64(w, target_epoch);
  target_block.encode(w);
}

Bytes AttestationData::encode() const {
  return codec::encode_to_bytes(*this, kSize);
}

// Reads in the order encode writes. Bytes after the last field stay in the reader, which
// Attestation::decode needs to go on with the bits.
Decoded<AttestationData> AttestationData::decode(codec::Reader& r) {
  AttestationData d;
  d.slot = SOLVENBY_TRY(codec::read_u64(r));
  d.source_epoch = SOLVENBY_TRY(codec::read_u64(r));
  d.source_block = SOLVENBY_TRY(Hash256::decode(r));
  d.target_epoch = SOLVENBY_TRY(codec::read_u64(r));
  d.target_block = SOLVENBY_TRY(Hash256::decode(r));
  return d;
}

void Attestation::encode(codec::Writer& w) const {
  codec::write_u32(w, committee_index);
  data.encode(w);
  codec::write_bytes(w, aggregation_bits);
  codec::write_raw(w, signature);
}

Bytes Attestation::encode() const {
  // The terms are the committee index, the data, the length before the bits, the bits and the
  // signature: 10 bytes of bits give kSize + 114.
  return codec::encode_to_bytes(*this,
                                4 + AttestationData::kSize + 4 + aggregation_bits.size() + 96);
}

Decoded<Attestation> Attestation::decode(codec::Reader& r) {
  Attestation a;
  a.committee_index = SOLVENBY_TRY(codec::read_u32(r));
  a.data = SOLVENBY_TRY(AttestationData::decode(r));
  a.aggregation_bits = SOLVENBY_TRY(codec::read_vec(r, kMaxBitsBytes));
  // Taken as plain bytes; whether they form a usable point is left to verification.
  a.signature = SOLVENBY_TRY(codec::read_array<96>(r));
  return a;
}

namespace ffg {

Hash256 message_hash(const NetworkParams& params, const Hash256& genesis_id,
                     std::string_view purpose, ByteView message) {
  std::string tag = "SLVB/ffg/";
  tag.append(purpose);
  // Magic, genesis id and version take a fixed 40 bytes, so the message always starts at the same
  // offset and no two splits of the input hash alike.
  std::uint8_t head[4 + 32 + 4];
  auto put_u32 = [](std::uint8_t* p, std::uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put_u32(head, params.magic);
  std::copy(genesis_id.bytes.begin(), genesis_id.bytes.end(), head + 4);
  put_u32(head + 36, params.finality_version);
  hashes::Sha256 h = hashes::tagged_hasher(tag);
  h.update(ByteView(head, sizeof head));
  h.update(message);
  return h.finish();
}

Hash256 vote_message(const NetworkParams& params, const Hash256& genesis_id,
                     const AttestationData& data) {
  // Only the data is hashed, not the committee index or the bits, so all who vote for the same
  // data sign one hash and their signatures can be aggregated.
  return message_hash(params, genesis_id, "vote", data.encode());
}

bool verify_single(const FinalityKey& key, const Hash256& message, const BlsSignature& signature) {
  return bls::verify(key, message.view(), signature, bls::kSignatureDst);
}

bool verify_aggregate(std::span<const FinalityKey> keys, const Hash256& message,
                      const BlsSignature& signature) {
  return bls::aggregate_verify(keys, message.view(), signature, bls::kSignatureDst);
}

std::optional<BlsSignature> aggregate_signatures(std::span<const BlsSignature> signatures) {
  return bls::aggregate(signatures);
}

std::optional<Bytes> bits_from_indices(std::uint32_t n, std::span<const std::uint32_t> positions) {
  // Rounds up to whole bytes: n = 10 gives 2 bytes, and position 9 sets bit 1 of byte 1, 0x02.
  // Widening n first keeps the + 7 from wrapping near the 32-bit limit.
  Bytes bits((static_cast<std::size_t>(n) + 7) / 8, 0);
  for (std::uint32_t i : positions) {
    // One position out of range discards the whole result; with n = 0 that is any position. A
    // repeated position just sets its bit again.
    if (i >= n) return std::nullopt;
    bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return bits;
}

}  // namespace ffg
}  // namespace solvenby
