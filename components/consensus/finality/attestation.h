// Finality votes: the vote data a committee member signs, the aggregate
// attestation of one committee, the signing message and BLS verification.
//
// Encodings are byte-exact consensus (little-endian, u32 counts). Decoders
// read exactly their fields, check every length against its cap before
// allocating, and return the first DecodeError; they do not require the
// input to end after the record (use codec::decode_whole for that).
// Verification answers a plain bool, never an error. All values are plain
// data and every function is safe to call from many threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/bls.h"

namespace solvenby {

// A vote: from a justified source checkpoint to a target checkpoint, made by
// the committee of `slot`. 88 bytes, fixed.
struct AttestationData {
  std::uint64_t slot = 0;
  std::uint64_t source_epoch = 0;
  Hash256 source_block{};
  std::uint64_t target_epoch = 0;
  Hash256 target_block{};

  static constexpr std::size_t kSize = 88;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<AttestationData> decode(codec::Reader& r);
  bool operator==(const AttestationData&) const = default;
};

// The aggregate vote of one committee: bit k of `aggregation_bits` (bit
// k mod 8 of byte k div 8, least significant first) is set when member k
// signed; `signature` is the sum of their signatures.
struct Attestation {
  std::uint32_t committee_index = 0;
  AttestationData data;
  Bytes aggregation_bits;
  BlsSignature signature{};

  static constexpr std::uint32_t kMaxBitsBytes = 1000000;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Refuses a bit field longer than kMaxBitsBytes (TooLong) before reading it.
  static Decoded<Attestation> decode(codec::Reader& r);
  bool operator==(const Attestation&) const = default;
};

namespace ffg {

// The message a finality signature covers: tagged_hash("SLVB/ffg/" + purpose)
// over the network's magic (u32), the network's genesis block id, its
// finality_version (u32) and `message`. Purposes in use: "vote" and
// "deposit". `genesis_id` must be the id of the genesis block of `params`'s
// network; it is passed in because building that block is not this file's
// business (callers keep it beside their NetworkParams).
Hash256 message_hash(const NetworkParams& params, const Hash256& genesis_id,
                     std::string_view purpose, ByteView message);

// message_hash of purpose "vote" over the encoded data.
Hash256 vote_message(const NetworkParams& params, const Hash256& genesis_id,
                     const AttestationData& data);

// One key over a 32-byte message under the finality ciphersuite.
bool verify_single(const FinalityKey& key, const Hash256& message, const BlsSignature& signature);

// Many keys over one message: false for an empty list, a bad signature or any
// bad key; otherwise the signature is verified against the sum of the keys.
bool verify_aggregate(std::span<const FinalityKey> keys, const Hash256& message,
                      const BlsSignature& signature);

// The sum of committee members' signatures; nothing for an empty list or for
// any entry that is not a valid subgroup point (the identity included).
std::optional<BlsSignature> aggregate_signatures(std::span<const BlsSignature> signatures);

// ceil(n / 8) bytes with bit i set for every position i. Nothing when a
// position is not below n.
std::optional<Bytes> bits_from_indices(std::uint32_t n, std::span<const std::uint32_t> positions);

}  // namespace ffg
}  // namespace solvenby
