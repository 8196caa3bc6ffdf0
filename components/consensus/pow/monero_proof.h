// MoneroProof: the merge-mining proof of a RandomX block whose work was done
// for a Monero parent.
//
// The parent's miner transaction carries a merge-mining tag (tx_extra field
// 0x03) whose aux tree commits to the SLVB header hash at SLVB's slot; the
// proof's check rebuilds the parent's hashing blob, which the caller then
// hashes with RandomX against the SLVB target. The monero:: functions are the
// pieces of Monero's own formats the check needs (varints, the miner
// transaction, tx_extra, Keccak trees); each refusal is a
// BlockError::BadMoneroProof with its fixed text.
//
// Decoders honour every cap before copying or allocating. All functions are
// pure and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

namespace monero {

inline constexpr std::size_t kMaxHeaderBlob = 256;
inline constexpr std::size_t kMaxMinerTx = 100'000;
inline constexpr std::size_t kMaxBranch = 32;
// Bound of a whole proof, its one-byte proof kind included.
inline constexpr std::size_t kMaxProofBytes = 101'000;
inline constexpr std::uint64_t kMaxTxCount = 1ULL << 20;

// Keccak-256 in its original 0x01-padded form: Monero's fast hash.
Hash256 keccak256(ByteView data);

// Keccak-256 of the 64-byte concatenation a ‖ b: one node of Monero's trees.
Hash256 keccak256_pair(const Hash256& a, const Hash256& b);

// SLVB's id in Monero aux trees on the network with this magic: the tagged
// hash "SLVB/monero-chain/v1" of the magic's four little-endian bytes.
Hash256 chain_id(std::uint32_t magic);

// Monero's varint: 7 bits a byte, least significant first, 0x80 marking that
// another byte follows. Errors: "truncated", "a non-minimal varint", "a
// varint over 64 bits".
Result<std::uint64_t, BlockError> read_varint(codec::Reader& r);
void write_varint(codec::Writer& w, std::uint64_t v);

// A miner transaction as far as the proof needs it.
struct MinerTx {
  std::uint64_t unlock_time = 0;
  std::uint64_t height = 0;
  std::uint64_t output_count = 0;
  ByteView extra;              // tx_extra, borrowed from the parsed bytes
  std::size_t prefix_len = 0;  // bytes before the RingCT type byte
  std::size_t length = 0;      // the whole transaction, RingCT type byte included
};

// Parses a version-2 miner transaction from the front of `data`; bytes may
// follow it. Errors: "a miner transaction version other than 2", "a miner
// transaction without exactly one input", "a miner transaction's input isn't
// a generating input", "an output type not in the format table", "a miner
// transaction with a RingCT type other than 0", "truncated" and the varint
// errors.
Result<MinerTx, BlockError> parse_miner_tx(ByteView data);

struct MergeMiningTag {
  std::uint32_t aux_count = 0;  // 1..256
  std::uint32_t nonce = 0;
  Hash256 aux_root{};
  bool operator==(const MergeMiningTag&) const = default;
};

// Walks tx_extra field by field and returns its merge-mining tag. Errors:
// "tx_extra padding that isn't zeros to the end", "a tx_extra nonce over 255
// bytes", "two merge-mining tags", "a tx_extra field not in the format table",
// "a merge-mining tag's size doesn't match its contents", "a merge-mining
// tag's tree size isn't minimally encoded", "no merge-mining tag",
// "truncated" and the varint errors.
Result<MergeMiningTag, BlockError> parse_tx_extra(ByteView extra);

// The tag's field content (varint v, then the root) for an aux tree of
// aux_count (1..256) chains mined with `nonce`, and the whole field (0x03,
// length, content) as a miner writes it into tx_extra.
Bytes encode_merge_mining_tag(const MergeMiningTag& tag);

// SLVB's slot among aux_count chains: 0 below two chains, else the first four
// bytes of SHA-256(chain id ‖ nonce u32 LE ‖ 0x6D) as a u32 LE, modulo the count.
std::uint32_t aux_slot(const Hash256& chain_id, std::uint32_t nonce, std::uint32_t aux_count);

// The root of Monero's Keccak tree over n leaves, from `leaf` at `index` and
// its branch; nothing when index >= n, n > 2^32, or the branch is not exactly
// as long as the path.
std::optional<Hash256> tree_branch_root(const Hash256& leaf, std::uint64_t index, std::uint64_t n,
                                        const std::vector<Hash256>& branch);

// The branch of leaf `index` in the tree over `leaves` (for miners and
// tests); empty when index is out of range.
std::vector<Hash256> tree_branch(const std::vector<Hash256>& leaves, std::uint64_t index);
// Monero's tree hash over all the leaves (at least one).
Hash256 tree_hash(const std::vector<Hash256>& leaves);

// Keccak-256 over 96 bytes: Keccak of the prefix, Keccak of the byte 0 (the
// RingCT base of type 0), and 32 zero bytes. `tx` must have parsed.
Hash256 miner_tx_hash(ByteView tx, const MinerTx& parsed);

// The transaction-tree root with the miner transaction at leaf 0. Errors: "a
// transaction count out of range" (0 or above 2^20), "a transaction branch
// the wrong length for the count".
Result<Hash256, BlockError> tx_tree_root(const Hash256& miner_tx_hash, std::uint64_t tx_count,
                                         const std::vector<Hash256>& branch);

// header blob ‖ tree root ‖ varint(transaction count).
Bytes hashing_blob(ByteView header_blob, const Hash256& tree_root, std::uint64_t tx_count);

}  // namespace monero

struct MoneroProof {
  Bytes header_blob;               // at most 256 bytes
  Bytes miner_tx;                  // at most 100,000 bytes
  std::uint64_t tx_count = 0;      // the miner transaction included
  std::vector<Hash256> tx_branch;  // at most 32
  std::uint32_t aux_slot = 0;
  std::uint32_t aux_count = 0;
  std::vector<Hash256> aux_branch;  // at most 32

  // Appends the codec form.
  void encode(codec::Writer& w) const;
  // The codec form's length plus the one-byte proof kind.
  static std::size_t encoded_len(const MoneroProof& p);
  // Decodes the codec form with every part's cap (TooLong {length, cap});
  // TooLong {encoded_len, 101,000} when the whole is over. Bytes may follow.
  static Decoded<MoneroProof> decode(codec::Reader& r);

  // Checks the proof against the SLVB header hash and SLVB's Monero chain id
  // and returns the parent's hashing blob, which the caller hashes with
  // RandomX. Errors: BlockError::BadMoneroProof with the rule's text.
  static Result<Bytes, BlockError> check(const MoneroProof& p, const Hash256& header_hash,
                                         const Hash256& chain_id);

  bool operator==(const MoneroProof&) const = default;
};

}  // namespace solvenby
