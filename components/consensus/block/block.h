// The block and the records made of its parts: the 217-byte header, the
// merged-mining proof container, the body lists, the two header-plus-proof
// forms of header sync, the block's stake changes and the summary a light
// client receives instead of a body.
//
// Encodings are byte-exact consensus (little-endian, u32 counts and lengths,
// fixed arrays raw). Decoders read from a cursor, check every count and
// length against its cap before reading or allocating, reserve no more
// elements than the remaining input could hold, and return the first
// DecodeError; they never require the input to end after the value (callers
// use codec::decode_whole where their format demands it). No value checks
// happen while decoding: an unknown version or lane, a block without
// transactions or with unsorted lists decodes and is judged by validation.
//
// The header is in primitives/block_header.h and the merged-mining proof in
// pow/pow_proof.h, both included here. Ids, Merkle roots and proofs over
// these records are in block_id.cpp and merkle.cpp (see merkle.h). All
// values are plain data; every function is pure and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/evidence.h"
#include "consensus/pow/pow_proof.h"
#include "consensus/primitives/block_header.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/vote.h"

namespace solvenby {

namespace block_limits {
// kMaxProofBytes, the proof's cap, is beside the proof in pow_proof.h.
inline constexpr std::uint32_t kMaxTransactions = 62'500;
inline constexpr std::uint32_t kMaxVotes = 5;
inline constexpr std::uint32_t kMaxExtensions = 8;
inline constexpr std::uint32_t kMaxExtensionData = 65'536;
inline constexpr std::uint32_t kMaxAttestations = 64;
inline constexpr std::uint32_t kMaxEvidence = 4;
inline constexpr std::uint32_t kMaxStakeChanges = 27'000;  // per list
inline constexpr std::uint32_t kMaxBodyBranch = 32;
}  // namespace block_limits

// The stake changes derived from a block's transactions (coinbase skipped):
// outpoints spent by unbonding transactions and new stake outputs, both in
// outpoint order, and the txids of record-carrying transactions in block
// order. At most 27,000 entries per list on decoding.
struct StakeChanges {
  std::vector<OutPoint> unstaked;
  std::vector<OutPoint> staked;
  std::vector<Hash256> record_txids;

  bool empty() const { return unstaked.empty() && staked.empty() && record_txids.empty(); }

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<StakeChanges> decode(codec::Reader& r);

  // tagged_hash("SLVB/stake-change/v2", encoding).
  Hash256 hash() const;

  bool operator==(const StakeChanges&) const = default;
};

// What a light client receives instead of a block body: enough to check the
// stake changes, votes and finality lists against the header's Merkle root.
struct BlockSummary {
  StakeChanges stake_changes;
  std::optional<Hash256> extensions_hash;  // present exactly when the block has extensions
  Hash256 attestations_hash{};
  Hash256 evidence_hash{};
  std::vector<Hash256> body_branch;  // left siblings, bottom-up; at most 32
  std::uint32_t leaf_count = 0;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Errors beyond the caps: Invalid("flag") for an extensions flag other
  // than 0 or 1.
  static Decoded<BlockSummary> decode(codec::Reader& r);
  bool operator==(const BlockSummary&) const = default;
};

// A transaction's Merkle branch and the leaf count of its tree.
struct TxProof {
  std::vector<Hash256> branch;
  std::uint32_t leaf_count = 0;
  bool operator==(const TxProof&) const = default;
};

struct Block {
  BlockHeader header;
  PowProof proof;
  std::vector<Transaction> transactions;  // the first is the coinbase
  std::vector<Vote> votes;
  std::vector<ExtensionEntry> extensions;
  std::vector<Attestation> attestations;
  std::vector<Evidence> evidence;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // Caps: proof 101,000 bytes, 62,500 transactions, 5 votes, 8 extensions of
  // at most 65,536 bytes, 64 attestations, 4 evidence items; a count above
  // its cap fails with TooLong {count, cap} before any element is read.
  static Decoded<Block> decode(codec::Reader& r);

  // Length of the encoding without the proof's (tag byte included): the
  // figure the block size limit applies to.
  std::uint64_t size() const;
  // size() less its transactions' encoded sizes.
  std::uint64_t size_without_transactions() const;

  StakeChanges stake_changes() const;

  // Ids: all agree for the same block.
  Hash256 id() const;
  static Hash256 id_from_parts(const HeaderWithProof& h);

  // The Merkle leaves: every wtxid in block order, then the body leaves
  // (stake-changes hash, extensions hash when there are extensions,
  // attestations hash, evidence hash, votes hash).
  std::vector<Hash256> tx_and_body_leaves(const StakeChanges& changes) const;
  // The same with the wtxids already computed, one per transaction in block
  // order; they become the first leaves.
  std::vector<Hash256> tx_and_body_leaves(const StakeChanges& changes,
                                          std::vector<Hash256> wtxids) const;
  // The number of body leaves: 4, or 5 with extensions.
  std::size_t body_leaf_count() const { return extensions.empty() ? 4 : 5; }
  Hash256 merkle_root() const;

  // tagged_hash("SLVB/votes/v1", u32 count || each 137-byte vote).
  static Hash256 votes_hash(std::span<const Vote> votes);
  // tagged_hash("SLVB/block-ext/v1", u32 count || each type, length, data).
  static Hash256 extensions_hash(std::span<const ExtensionEntry> extensions);

  // The branch of transaction `index`; nothing when there is no such
  // transaction or the leaf count does not fit in 32 bits.
  std::optional<TxProof> tx_proof(std::size_t index) const;
  // The left siblings that, with the last `body` leaves, rebuild the root;
  // nothing when body is 0 or above the leaf count.
  static std::optional<std::vector<Hash256>> body_branch(std::span<const Hash256> leaves,
                                                         std::size_t body);
  // The light-client summary of this block.
  BlockSummary merkle_proofs() const;
  // ---- The summary from wtxids already computed ----
  // merkle_proofs with the block's wtxids given, one per transaction in
  // block order (as the body check computed them); the same summary.
  BlockSummary merkle_proofs(std::vector<Hash256> wtxids) const;

  bool operator==(const Block&) const = default;
};

// ---- A block's stake changes, one transaction at a time ----
// The share of a block's stake changes that `tx` gives (nothing for a
// coinbase), its outpoints not yet sorted; and the block's changes from its
// transactions' shares in block order. Block::stake_changes() is
// merge_stake_changes of every transaction's share; the shares may be taken
// on any thread.
StakeChanges tx_stake_changes(const Transaction& tx);
StakeChanges merge_stake_changes(std::span<const StakeChanges> shares);

namespace sort {
// Sorts outpoints by txid bytes (unsigned, lexicographic), then by index.
void sort_outpoints(std::vector<OutPoint>& outpoints);
}  // namespace sort

}  // namespace solvenby
