// BIP-143 signature hashes of segwit version 0 inputs, and the check of a
// P2WPKH input's DER signature against them.
#pragma once

#include <cstdint>
#include <optional>

#include "btc/primitives/transaction.h"
#include "common/hash256.h"

namespace solvenby::btc {

inline constexpr std::uint32_t kSighashAll = 1;

// The three hashes every input's SIGHASH_ALL hash of one transaction
// shares: of all prevouts, all sequences and all outputs. Made once per
// transaction, they keep signing or checking n inputs linear in n.
struct Bip143Shared {
  Hash256 prevouts;
  Hash256 sequences;
  Hash256 outputs;
};
Bip143Shared bip143_shared(const Transaction& tx);

// The SIGHASH_ALL hash of input `index` spending `amount` under
// `script_code` (for P2WPKH: OP_DUP OP_HASH160 <hash> OP_EQUALVERIFY
// OP_CHECKSIG). Nothing for an index beyond the inputs. `shared` must be
// bip143_shared of the same transaction.
std::optional<Hash256> bip143_sighash_all(const Transaction& tx, std::size_t index,
                                          ByteView script_code, std::uint64_t amount,
                                          const Bip143Shared& shared);
// The same, with the shared hashes made for this one input.
std::optional<Hash256> bip143_sighash_all(const Transaction& tx, std::size_t index,
                                          ByteView script_code, std::uint64_t amount);

// Whether a DER signature (normalised to low S before the check) verifies
// a 32-byte hash under a compressed or uncompressed public key.
bool verify_ecdsa(ByteView der, ByteView public_key, const Hash256& hash);

}  // namespace solvenby::btc
