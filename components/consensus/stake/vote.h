// The vote record: a stake's signed verdict on one block (the parent of the
// block that carries it), 137 bytes encoded: stake outpoint (txid, u32
// index), block id, u8 flag (1 approve, 0 reject), u32 reserved, and a
// compact low-S ECDSA signature over Vote::sighash.
//
// Plain value; the functions are pure and safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

struct Vote {
  static constexpr std::size_t kEncodedSize = 137;

  OutPoint stake{};
  Hash256 block_id{};
  bool approve = true;                       // the flag byte: 1 approves, 0 rejects
  std::uint32_t reserved = 0;                // signed over, read by no rule
  std::array<std::uint8_t, 64> signature{};  // r then s, big-endian

  void encode(codec::Writer& w) const;
  // Fails on short input, and with Invalid("vote must be 0 or 1") on any
  // other flag byte.
  static Decoded<Vote> decode(codec::Reader& r);

  // tagged_hash("SLVB/vote/v2", u32 magic, stake txid, u32 index, block id,
  // u8 flag, u32 reserved).
  static Hash256 sighash(std::uint32_t magic, const OutPoint& stake, const Hash256& block_id,
                         std::uint8_t flag, std::uint32_t reserved);
  Hash256 sighash(std::uint32_t magic) const {
    return sighash(magic, stake, block_id, approve ? 1 : 0, reserved);
  }
  // Whether the signature is a valid low-S ECDSA signature of this vote's
  // hash under the voting key on the network of `magic`. A key or
  // signature that does not parse is simply invalid.
  bool verify_signature(const PublicKey& voting_key, std::uint32_t magic) const;

  bool operator==(const Vote&) const = default;
};

}  // namespace solvenby
