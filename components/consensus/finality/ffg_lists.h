// The list entries of the finality state and the records a block's finality
// changes are stored as: validators, stakes, unbonding entries, proven keys,
// burn records and the per-block undo record (FfgLists).
//
// Encodings are byte-exact consensus: fields in declaration order of the
// record layouts below, keys and ids as raw bytes, integers little-endian.
// Decoders read exactly one record and do not require the input to end after
// it (use codec::decode_whole for that). The only value check made while
// decoding is the burn flag (0 or 1, else Invalid "burn flag"); status bytes
// and marks are taken as they come and interpreted by the finality rules.
// Counted lists check their count against the caller's cap before reading
// any element and reserve no more room than the remaining input can hold.
// All values are plain data; every function is safe to call from many threads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/crypto/bls.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

namespace ffg {
// An unset epoch field.
inline constexpr std::uint64_t kNoEpoch = ~std::uint64_t{0};
// An unset height field.
inline constexpr std::uint32_t kNoHeight = 0xFFFFFFFF;
// Cap of each list of the undo record and of the snapshot.
inline constexpr std::uint32_t kMaxListEntries = 50000000;
// Cap of a block's burn records.
inline constexpr std::uint32_t kMaxBurnRecords = 10000000;
}  // namespace ffg

// A stake's progress through the finality rules. Stored as a byte that is
// decoded as it comes, so values beyond Exited can occur in decoded states.
enum class StakeStatus : std::uint8_t {
  Deposited = 0,
  Eligible = 1,
  Activated = 2,
  UnstakeRequested = 3,
  ExitQueued = 4,
  Exited = 5,
};

// Validator marks (bit set).
namespace ffg_marks {
inline constexpr std::uint8_t kPrevTarget = 0x01;      // voted for the previous epoch's target
inline constexpr std::uint8_t kCurTarget = 0x02;       // voted for the current epoch's target
inline constexpr std::uint8_t kPrevPrevTarget = 0x04;  // 0x01 of the epoch before
inline constexpr std::uint8_t kEjected = 0x08;
inline constexpr std::uint8_t kOffline = 0x10;
inline constexpr std::uint8_t kReturning = 0x20;
inline constexpr std::uint8_t kWasEjectedBefore = 0x40;  // 0x80 of the epoch before
inline constexpr std::uint8_t kWasEjected = 0x80;        // ejected when the last boundary began
}  // namespace ffg_marks

// One validator. 59 bytes: key, u64 score, marks, missed, offline.
struct FfgValidator {
  FinalityKey key{};
  std::uint64_t inactivity_score = 0;
  std::uint8_t marks = 0;
  std::uint8_t missed_epochs = 0;
  std::uint8_t offline_epochs = 0;

  static constexpr std::size_t kSize = 59;
  void encode(codec::Writer& w) const;
  static Decoded<FfgValidator> decode(codec::Reader& r);
  bool operator==(const FfgValidator&) const = default;
};

namespace ffg {

// A stake output the finality rules track (kept keyed by its outpoint).
struct Stake {
  Hash256 unstake_txid{};  // all zero until unstaked
  FinalityKey key{};
  std::uint64_t amount = 0;
  std::uint64_t activation_epoch = kNoEpoch;
  std::uint64_t exit_epoch = kNoEpoch;
  std::uint64_t withdrawable_epoch = kNoEpoch;
  std::uint32_t deposit_height = 0;
  std::uint32_t unstake_height = kNoHeight;
  StakeStatus status = StakeStatus::Deposited;
  bool operator==(const Stake&) const = default;
};

// An unbonding output (kept keyed by its outpoint).
struct UnbondingEntry {
  Hash256 unstake_txid{};  // the transaction that created it
  FinalityKey key{};
  std::uint64_t amount = 0;
  std::uint64_t withdrawable_epoch = kNoEpoch;
  bool operator==(const UnbondingEntry&) const = default;
};

}  // namespace ffg

// A stake with its outpoint. 157 bytes: outpoint, key, amount, status,
// deposit height, unstake height, unstake txid, the three epochs.
struct FfgStake {
  OutPoint outpoint{};
  ffg::Stake stake;

  static constexpr std::size_t kSize = 157;
  void encode(codec::Writer& w) const;
  static Decoded<FfgStake> decode(codec::Reader& r);
  bool operator==(const FfgStake&) const = default;
};

// An unbonding entry with its outpoint. 132 bytes: outpoint, key, unstake
// txid, amount, withdrawable epoch.
struct FfgUnbonding {
  OutPoint outpoint{};
  ffg::UnbondingEntry entry;

  static constexpr std::size_t kSize = 132;
  void encode(codec::Writer& w) const;
  static Decoded<FfgUnbonding> decode(codec::Reader& r);
  bool operator==(const FfgUnbonding&) const = default;
};

// A proven key and its registration count. 52 bytes.
struct FfgKeyEpoch {
  FinalityKey key{};
  std::uint32_t count = 0;

  static constexpr std::size_t kSize = 52;
  void encode(codec::Writer& w) const;
  static Decoded<FfgKeyEpoch> decode(codec::Reader& r);
  bool operator==(const FfgKeyEpoch&) const = default;
};

// One burned stake or unbonding output. 45 bytes: outpoint, u64 amount, flag
// (1 when the output was created by a transaction of the same block).
struct BurnRecord {
  OutPoint outpoint{};
  std::uint64_t amount = 0;
  bool same_block = false;

  static constexpr std::size_t kSize = 45;
  void encode(codec::Writer& w) const;
  // Invalid "burn flag" for a flag byte other than 0 or 1.
  static Decoded<BurnRecord> decode(codec::Reader& r);
  bool operator==(const BurnRecord&) const = default;
};

// The undo record of one block's stake changes: five counted lists, each at
// most ffg::kMaxListEntries long, in this order.
struct FfgLists {
  std::vector<OutPoint> created_stakes;
  std::vector<FinalityKey> counted_keys;  // once per raise of a proven count
  std::vector<FfgStake> replaced_stakes;  // stakes as they were before
  std::vector<OutPoint> created_unbonding;
  std::vector<FfgUnbonding> removed_unbonding;

  void encode(codec::Writer& w) const;
  static Decoded<FfgLists> decode(codec::Reader& r);
  bool operator==(const FfgLists&) const = default;
};

namespace codec {
// A u32 count (at most `max`, else TooLong before any element is read) and
// that many records. A failed read returns the first element error.
Decoded<std::vector<FfgValidator>> read_list_validators(Reader& r, std::uint32_t max);
Decoded<std::vector<FfgStake>> read_list_ffg_stakes(Reader& r, std::uint32_t max);
Decoded<std::vector<FfgUnbonding>> read_list_unbonding(Reader& r, std::uint32_t max);
Decoded<std::vector<FfgKeyEpoch>> read_list_key_epochs(Reader& r, std::uint32_t max);
Decoded<std::vector<FinalityKey>> read_list_bls_keys(Reader& r, std::uint32_t max);
Decoded<std::vector<BurnRecord>> read_list_burn_records(Reader& r, std::uint32_t max);
}  // namespace codec

}  // namespace solvenby
