// Slashing evidence: two conflicting votes signed by overlapping key sets,
// with proofs of possession for keys the chain may not have seen proved.
//
// Encodings are byte-exact consensus. Decoders check every count against its
// cap before reading or allocating (64 keys per vote, 128 inline proofs),
// reserve no more entries than the remaining input could hold, and return
// the first DecodeError. They do not require the input to end after the
// record (use codec::decode_whole for that). Plain data, thread-compatible.
#pragma once

#include <cstdint>
#include <vector>

#include "common/codec.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"

namespace solvenby {

// The keys that signed one vote and their aggregate signature.
struct IndexedVote {
  std::vector<FinalityKey> keys;
  AttestationData data;
  BlsSignature signature{};

  static constexpr std::uint32_t kMaxKeys = 64;

  void encode(codec::Writer& w) const;
  static Decoded<IndexedVote> decode(codec::Reader& r);
  bool operator==(const IndexedVote&) const = default;
};

// A finality key and its proof of possession. 144 bytes, fixed.
struct InlineProof {
  FinalityKey key{};
  BlsSignature proof{};

  static constexpr std::size_t kSize = 144;

  void encode(codec::Writer& w) const;
  static Decoded<InlineProof> decode(codec::Reader& r);
  bool operator==(const InlineProof&) const = default;
};

// Two votes, the surrounding one first when their target epochs differ, and
// the inline proofs.
struct Evidence {
  IndexedVote vote1;
  IndexedVote vote2;
  std::vector<InlineProof> proofs;

  static constexpr std::uint32_t kMaxProofs = 128;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<Evidence> decode(codec::Reader& r);
  bool operator==(const Evidence&) const = default;
};

namespace codec {
// A u32 count (at most `max`) and that many InlineProof records.
Decoded<std::vector<InlineProof>> read_list_inline_proofs(Reader& r, std::uint32_t max);
}  // namespace codec

}  // namespace solvenby
