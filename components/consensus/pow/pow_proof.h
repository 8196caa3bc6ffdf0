// The merged-mining proof a block carries after its header, and the header
// followed by that proof (the element of headers-with-proofs). Encodings are
// byte-exact consensus; decoders check every cap before reading. Plain data,
// pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/monero_proof.h"
#include "consensus/primitives/block_header.h"

namespace solvenby {

namespace block_limits {
inline constexpr std::size_t kMaxProofBytes = 101'000;  // the whole proof, tag byte included
}  // namespace block_limits

// The merged-mining proof of a block: none (tag 0), AuxPow (1) or
// MoneroProof (2), each payload in its codec form.
struct PowProof {
  std::variant<std::monostate, AuxPow, MoneroProof> value;

  bool is_none() const { return std::holds_alternative<std::monostate>(value); }
  const AuxPow* aux_pow() const { return std::get_if<AuxPow>(&value); }
  const MoneroProof* monero() const { return std::get_if<MoneroProof>(&value); }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // The encoding's length, tag byte included.
  std::size_t encoded_size() const;
  // Errors: Invalid("unsupported proof-of-work proof") for a tag above 2,
  // the payload's own error unchanged, TooLong {consumed, 101,000} when the
  // whole encoding is over the cap.
  static Decoded<PowProof> decode(codec::Reader& r);

  // Single SHA-256 of the encoding, tag byte included.
  Hash256 hash() const;

  bool operator==(const PowProof&) const = default;
};

// A header followed by its proof: the element of headers-with-proofs.
struct HeaderWithProof {
  BlockHeader header;
  PowProof proof;

  void encode(codec::Writer& w) const;
  static Decoded<HeaderWithProof> decode(codec::Reader& r);
  bool operator==(const HeaderWithProof&) const = default;
};

}  // namespace solvenby
