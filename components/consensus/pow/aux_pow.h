// AuxPow: the merged-mining proof of a block on the SHA-256d or Scrypt lane
// whose work was done for a Bitcoin-style parent chain.
//
// The parent's coinbase commits, through a tree of merge-mined chains, to the
// SLVB header hash: its first input script holds the marker FA BE 6D 6D, the
// chain-tree root (byte-reversed), the tree size and a nonce. The parent
// header's SHA-256d or scrypt hash, read little-endian, must meet the target.
//
// Two encodings exist: the codec form (encode / decode_codec) that blocks and
// headers carry, and the Bitcoin form (decode / encode_bitcoin) that mining
// pools submit, with CompactSize counts and the coinbase as it stands.
// Decoders honour every cap before copying or allocating. All functions are
// pure and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

namespace auxpow {

// SLVB's id in the chain trees of merged mining.
inline constexpr std::uint32_t kSlvbChainId = 0x534C;
// FA BE 6D 6D: the u32 0x6D6DBEFA little-endian.
inline constexpr std::array<std::uint8_t, 4> kMergedMiningMarker{0xFA, 0xBE, 0x6D, 0x6D};

inline constexpr std::size_t kMaxCoinbaseBytes = 100'000;
inline constexpr std::size_t kMaxCoinbaseBranch = 32;
inline constexpr std::size_t kMaxChainBranch = 30;
// Bound of a whole proof, its one-byte proof kind included.
inline constexpr std::size_t kMaxProofBytes = 101'000;
inline constexpr std::size_t kParentHeaderBytes = 80;

// What the coinbase parse yields: the length of the transaction and where its
// first input's script lies within it.
struct ParentCoinbase {
  std::size_t length = 0;
  std::size_t script_offset = 0;
  std::size_t script_length = 0;
};

// A CompactSize (1, 3, 5 or 9 bytes). Errors (BadAuxPow): "the parent
// coinbase is truncated", "a non-canonical length in the parent coinbase".
Result<std::uint64_t, BlockError> read_compact_size(codec::Reader& r);
// Appends the shortest CompactSize form of n.
void write_compact_size(codec::Writer& w, std::uint64_t n);

// Parses a Bitcoin transaction (no witness) from the front of `data`; bytes
// may follow it. Errors (BadAuxPow): "the parent coinbase has no inputs (or is
// in segwit serialization)", "the parent coinbase is truncated", "a
// non-canonical length in the parent coinbase".
Result<ParentCoinbase, BlockError> parse_parent_coinbase(ByteView data);

// The chain-tree root of `leaf` at `index` (not byte-reversed): at each level
// SHA-256d(branch ‖ node) when the index's low bit is set, else
// SHA-256d(node ‖ branch), the index shifting right.
Hash256 chain_root(const Hash256& leaf, const std::vector<Hash256>& branch, std::uint32_t index);

// The slot of `chain_id` in a chain tree of 2^branch_len leaves mined with
// `nonce` (branch_len at most 30).
std::uint32_t expected_slot(std::uint32_t nonce, std::uint32_t chain_id, std::size_t branch_len);

}  // namespace auxpow

struct AuxPow {
  Bytes coinbase;                        // the parent coinbase, Bitcoin serialization, no witness
  Hash256 parent_hash{};                 // legacy; all zero from header version 5 on
  std::vector<Hash256> coinbase_branch;  // at most 32
  std::uint32_t coinbase_index = 0;      // must be 0
  std::vector<Hash256> chain_branch;     // at most 30
  std::uint32_t chain_index = 0;
  std::array<std::uint8_t, 80> parent_header{};

  // Appends the codec form.
  void encode(codec::Writer& w) const;
  // Length of the codec form, computed without encoding.
  std::size_t encoded_size() const;
  // Decodes the codec form (coinbase at most 100,000 bytes, branches at most
  // 32 and 30 hashes), then check_size. Bytes may follow.
  static Decoded<AuxPow> decode_codec(codec::Reader& r);

  // Decodes the Bitcoin form. Errors: Invalid with the coinbase parse text
  // (also for a branch count's CompactSize), TooLong {length, 100,000} for the
  // coinbase, {count, 32} / {count, 30} for the branches, {consumed, 101,000}
  // for the whole, UnexpectedEnd when fixed fields run out, then check_size.
  // Bytes may follow; the caller decides whether they are allowed.
  static Decoded<AuxPow> decode(codec::Reader& r);
  // Appends the Bitcoin form (shortest CompactSize counts).
  void encode_bitcoin(codec::Writer& w) const;

  // Success when the codec form plus the proof kind byte stays within
  // 101,000 bytes; else TooLong {encoded size + 1, 101,000}.
  static Decoded<void> check_size(const AuxPow& p);

  // Checks the proof against the SLVB header hash on `lane` (0 SHA-256d,
  // 1 scrypt) and returns the parent's proof-of-work hash. Errors:
  // BadAuxPow with the rule's text, InsufficientWork when the parent hash,
  // read little-endian, is above `target`.
  static Result<Hash256, BlockError> check(const AuxPow& p, const Hash256& header_hash,
                                           std::uint32_t chain_id, std::uint8_t lane,
                                           const U256& target);

  bool operator==(const AuxPow&) const = default;
};

}  // namespace solvenby
