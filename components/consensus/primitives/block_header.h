// The 217-byte block header and the header-plus-proof-hash record of header
// sync: what a block id needs without the proof itself. Encodings follow the
// block's rules (block/block.h, where the whole block is); every value is
// plain data and every function pure and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/codec.h"
#include "common/hash256.h"

namespace solvenby {

struct HeaderWithProofHash;

struct BlockHeader {
  static constexpr std::size_t kSize = 217;

  std::uint32_t version = 4;  // all 32 bits kept; version rules look at the low byte
  Hash256 prev_id{};
  Hash256 merkle_root{};
  Hash256 filter_root{};
  Hash256 stake_root{};
  Hash256 reserved_root{};  // zero from every builder; hashed, read by no rule
  std::uint64_t time = 0;
  std::uint32_t bits = 0;
  std::uint8_t algo = 0;  // PowAlgo lane; other values decode
  std::uint64_t nonce = 0;
  std::array<std::uint8_t, 32> extra{};  // zero, RandomX seed or KawPoW mix by lane

  void encode(codec::Writer& w) const;
  std::array<std::uint8_t, kSize> encode() const;
  // Fails only when fewer than 217 bytes remain.
  static Decoded<BlockHeader> decode(codec::Reader& r);

  // SHA-256d of the 217-byte encoding.
  Hash256 hash() const;
  // The block id given the proof's hash: the header hash when the version's
  // low byte is 4 or less, else tagged_hash("SLVB/block-id/v1", header hash
  // || proof hash).
  Hash256 id_from_proof_hash(const Hash256& proof_hash) const;
  static Hash256 id_with_proof_hash(const HeaderWithProofHash& h);

  bool operator==(const BlockHeader&) const = default;
};

// A header followed by its proof's hash (249 bytes): what the block id
// needs without the proof itself.
struct HeaderWithProofHash {
  static constexpr std::size_t kSize = BlockHeader::kSize + 32;

  BlockHeader header;
  Hash256 proof_hash{};

  void encode(codec::Writer& w) const;
  static Decoded<HeaderWithProofHash> decode(codec::Reader& r);
  bool operator==(const HeaderWithProofHash&) const = default;
};

}  // namespace solvenby
