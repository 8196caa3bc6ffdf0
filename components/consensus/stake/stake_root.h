// The stake root: the 32-byte commitment of a block header to the whole
// staking state.
//
// It commits to the voting snapshot as a weighted Merkle tree (each node
// carries the weight below it, so a stake's share of the total is
// provable), to every other stake as a chunked list of leaf hashes, and to
// the registry record the caller takes from the delegation and finality
// states. The 157-byte StakeRootRecord is what travels and is stored; its
// tagged hash is the root.
//
// Voting pages: the voting tree splits into chunks of 1,024 leaves whose
// own roots reduce to the voting root, so a page of stakes is checked by
// rebuilding its chunk root and combining it with the other chunk roots
// (leaf_proof builds them, verify_page checks one page).
//
// Everything here is pure and safe from any thread. Failures are values:
// none for weight overflow, flag 2 in a built record for a refused state,
// DecodeError for a bad record encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/stake/stake.h"

namespace solvenby {

// A node or leaf of the weighted tree: its hash and the weight below it.
struct WeightedLeaf {
  Hash256 hash{};
  std::uint64_t weight = 0;
  bool operator==(const WeightedLeaf&) const = default;
};

// The registry part of the record, supplied by the caller.
struct RegistryRecord {
  std::uint64_t minted_total = 0;  // supply issued up to the committed block
  Hash256 registry_hash{};         // delegation::registry_hash of the delegation state
  std::uint32_t node_count = 0;    // returned beside that hash
  Hash256 finality_root{};         // FfgState::root of the finality state
  bool operator==(const RegistryRecord&) const = default;
};

struct StakeRootRecord {
  static constexpr std::size_t kEncodedSize = 157;
  static constexpr std::uint8_t kFailed = 2;  // built from a refused state; never hashed

  Hash256 voting_root{};
  std::uint64_t voting_total = 0;
  std::uint32_t voting_count = 0;
  std::uint8_t active = 0;  // 0 or 1; kFailed from a failed build
  Hash256 rest_root{};
  std::uint32_t rest_count = 0;
  RegistryRecord registry;

  bool failed() const { return active == kFailed; }

  // The 157 bytes in field order, integers little-endian.
  void encode(codec::Writer& w) const;
  std::array<std::uint8_t, kEncodedSize> encode() const;
  // Errors: UnexpectedEnd when fewer than 157 bytes remain,
  // Invalid("active must be 0 or 1") for any other flag byte.
  static Decoded<StakeRootRecord> decode(codec::Reader& r);

  bool operator==(const StakeRootRecord&) const = default;
};

namespace stake_root {

inline constexpr std::size_t kLeafBytes = 356;
inline constexpr std::size_t kNodeBytes = 80;
inline constexpr std::size_t kPageLeaves = 1024;

// tagged_hash("SLVB/stake-leaf/v3", 356 bytes: txid, u32 index, u32 low
// bits of the height, u64 amount, lock, voting key, reward lock, effective
// voting key, u16 commission, node reward lock, finality key, deposit
// signature).
Hash256 leaf_hash(const StakeEntry& e);

// The weighted leaf of a voting stake: its leaf hash and its amount.
WeightedLeaf weighted_leaf(const StakeEntry& e);

// (tagged_hash("SLVB/stake-node/v1", left hash || u64 left weight || right
// hash || u64 right weight), left weight + right weight); none when the sum
// overflows.
std::optional<WeightedLeaf> combine(const WeightedLeaf& left, const WeightedLeaf& right);

// Reduces the leaves pairwise, level by level, an odd last entry moving up
// unchanged. No leaves: (32 zero bytes, 0); one leaf: itself. None when any
// weight sum exceeds 2^64 - 1.
std::optional<WeightedLeaf> node_hash(std::span<const WeightedLeaf> leaves);
inline std::optional<WeightedLeaf> node_hash_forward(std::span<const WeightedLeaf> leaves) {
  return node_hash(leaves);
}

// The record of a stake state. Both lists may come in any order; each is
// taken in outpoint order. Flag 2 (and nothing else meaningful) when an
// outpoint repeats within or across the lists, a list holds more than
// 2^32 - 1 stakes, the voting weights overflow, or `active` is not 0 or 1.
StakeRootRecord build(std::span<const StakeEntry> voting, std::span<const StakeEntry> remaining,
                      std::uint8_t active, const RegistryRecord& registry);

// The hashes `build` made on the way, for callers that need them again: the
// voting stakes' weighted leaves and the other stakes' leaf hashes, each in
// outpoint order. Empty when the record failed.
struct StakeLeaves {
  std::vector<WeightedLeaf> voting;
  std::vector<Hash256> rest;
};
StakeRootRecord build(std::span<const StakeEntry> voting, std::span<const StakeEntry> remaining,
                      std::uint8_t active, const RegistryRecord& registry, StakeLeaves& leaves);

// tagged_hash("SLVB/stake-root/v3", the 157-byte record). Hashes whatever
// it is given: callers check failed() first, or use root_of.
Hash256 root_v3(const StakeRootRecord& record);
// root_v3, or none for a failed record.
std::optional<Hash256> root_of(const StakeRootRecord& record);

// The registry part of the empty delegation and finality states.
RegistryRecord empty_registry();
// The record of the empty stake state, which the genesis header commits to.
StakeRootRecord empty();

// The roots of consecutive chunks of 1,024 leaves (the last may be
// shorter); none when a chunk's weights overflow. Reducing them with
// node_hash gives the root of all the leaves.
std::optional<std::vector<WeightedLeaf>> leaf_proof(std::span<const WeightedLeaf> leaves);

// Whether `page` is exactly chunk `index` of the voting stakes `record`
// commits to, given all the chunk roots: the chunk roots must be as many
// as the record's count asks and reduce to its voting root and total, the
// page must hold the chunk's number of stakes in strictly ascending
// outpoint order, and its rebuilt root must equal chunk root `index`.
bool verify_page(const StakeRootRecord& record, std::span<const WeightedLeaf> chunk_roots,
                 std::size_t index, std::span<const StakeEntry> page);

}  // namespace stake_root
}  // namespace solvenby
