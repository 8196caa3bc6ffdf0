// The two snapshot formats a Litecoin source keeps its work in across
// restarts, byte for byte, with their writers and readers:
//
// - the header window ("SLVBLTH1"): up to 2,016 of the newest headers with
//   the record of the block below them, from which a chain starts again;
// - the wallet-sync snapshot of a running restore ("SLVBLTX1").
//
// Both begin with a 45-byte prefix binding them to one network and one
// built-in checkpoint. The readers check every count against the bytes left
// before reserving anything, and a header window is checked header by header
// exactly as a peer's headers would be: nothing is taken on trust. Pure
// functions; the store that holds the bytes is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/headers/checkpoint.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/headers/pow_params.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"

namespace solvenby {

struct SnapshotError {
  // 0 to 7 are the header chain's refusals (HeaderError::Kind).
  static constexpr std::uint32_t kDamaged = 8;
  static constexpr std::uint32_t kOtherNetwork = 9;
  static constexpr std::uint32_t kOtherCheckpoint = 10;
  static constexpr std::uint32_t kBadStart = 11;
  static constexpr std::uint32_t kBadStartWork = 12;
  static constexpr std::uint32_t kOtherKind = 14;
  static constexpr std::uint32_t kOtherRestore = 15;

  std::uint32_t code = kDamaged;
  std::uint32_t height = 0;  // the refused header's height, codes 2 to 7

  std::string message() const;
  bool operator==(const SnapshotError&) const = default;
};

struct BlockIdEntry {
  std::uint32_t height = 0;
  Hash256 hash;
  bool operator==(const BlockIdEntry&) const = default;
};

struct KnownBlock {
  std::uint32_t height = 0;
  Hash256 hash;
  std::optional<Hash256> found;
  bool operator==(const KnownBlock&) const = default;
};

// The record of a wallet-sync snapshot.
struct LtcSyncSnapshot {
  static constexpr std::size_t kMaxFetched = 50'000;
  static constexpr std::size_t kMaxKnown = 10'000;
  static constexpr std::size_t kMaxConfirmed = 10'000;

  std::vector<BlockIdEntry> fetched_blocks;
  std::vector<KnownBlock> known_blocks;
  std::vector<BlockIdEntry> confirmed_blocks;
  std::uint32_t start_height = 0;  // S
  // None, S without a hash (an empty inner value), or S with a hash.
  std::optional<std::optional<Hash256>> anchor;
  std::uint32_t verified_height = 0;
  std::optional<Hash256> fork_block;
  LtcCheckpoint checkpoint;  // the header chain's, at the scan position

  bool operator==(const LtcSyncSnapshot&) const = default;
};

namespace ltc_store {

inline constexpr std::size_t kPrefixSize = 45;
inline constexpr std::size_t kRecordSize = 164;
inline constexpr std::uint32_t kMaxWindow = 2016;

// The 45-byte prefix with the header-window magic.
Bytes write_prefix(std::uint8_t network, const LtcCheckpoint& builtin);
// The prefix with the wallet-sync magic and the scan state's checkpoint hash.
Bytes write_state_prefix(std::uint8_t network, const LtcCheckpoint& builtin,
                         const LtcCheckpoint& scan_checkpoint);
void write_checkpoint_record(codec::Writer& w, const LtcCheckpoint& c);
// One 164-byte record from the front; Damaged when fewer bytes remain.
Result<LtcCheckpoint, SnapshotError> read_checkpoint_record(codec::Reader& r);

// The newest headers of the chain (at most 2,016) over the record below
// them; nothing when the list lacks that record's filter header.
std::optional<Bytes> write_header_window(const HeaderChain& chain, const FilterHeaderList& list,
                                         const LtcCheckpoint& builtin);
// Nothing when a list is over its maximum.
std::optional<Bytes> write_sync_state(std::uint8_t network, const LtcCheckpoint& builtin,
                                      const LtcCheckpoint& scan_checkpoint,
                                      const LtcSyncSnapshot& snapshot);

// The chain a header window holds, every header checked against `now_unix`
// (the proof-of-work hashes on `pool` when one is given).
Result<HeaderChain, SnapshotError> apply_header_window(ByteView bytes, const LtcPowParams& params,
                                                       const LtcCheckpoint& builtin,
                                                       std::uint64_t now_unix,
                                                       WorkerPool* pool = nullptr);
// The record of a wallet-sync snapshot made by the restore that has the scan
// state's checkpoint, start and anchor (`expected_verified`, `expected_fork`).
Result<LtcSyncSnapshot, SnapshotError> read_snapshot(ByteView bytes, const LtcPowParams& params,
                                                     const LtcCheckpoint& builtin,
                                                     const LtcCheckpoint& scan_checkpoint,
                                                     std::uint32_t expected_verified,
                                                     const std::optional<Hash256>& expected_fork);

}  // namespace ltc_store
}  // namespace solvenby
