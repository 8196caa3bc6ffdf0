// HeaderChain: the light clients' view of the block chain, the accepted
// headers from one trusted block (an LtcCheckpoint) up to the tip of the
// branch with the most work.
//
// connect_headers checks a peer's batch against the header rules in a fixed
// order (link, minimum version, expected bits, median time past, at most
// 7,200 s ahead of the caller's clock, proof of work: scrypt, or SHA-256d by
// the network's parameters) and either
// extends the tip, moves to a branch with more work, or refuses the batch
// leaving the chain exactly as it was. The scrypt hashes of a batch may be
// computed on a worker pool; the verdict is still that of the first failing
// check in header order.
//
// Entries are one contiguous list (a height lookup is an index computation)
// with a hash index beside it. Not thread-safe: one owner (the sync loop)
// uses it; the pool, when given, only runs the hashes of one call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "btc_sync/headers/block_header.h"
#include "btc_sync/headers/checkpoint.h"
#include "btc_sync/headers/pow_params.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"

namespace solvenby {

class WorkerPool;

struct HeaderEntry {
  Hash256 hash;
  U256 work;  // chain work above the first entry, this header included
  BtcBlockHeader header;
  std::uint32_t carried_bits = 0;  // bits of the newest non-minimum-difficulty block

  bool operator==(const HeaderEntry&) const = default;
};

struct HeaderError {
  // The values are also the first codes of the snapshot failures.
  enum class Kind : std::uint32_t {
    TooManyHeaders = 0,
    UnknownParent = 1,
    NotLinked = 2,
    VersionTooLow = 3,
    WrongBits = 4,
    TimeTooOld = 5,
    TimeTooNew = 6,
    BadProofOfWork = 7,
  };
  Kind kind = Kind::TooManyHeaders;
  std::uint32_t height = 0;  // the refused header's height, kinds 2 to 7

  std::string message() const;
  bool operator==(const HeaderError&) const = default;
};

struct ConnectOutcome {
  enum class Kind { NothingNew, Extended, Reorganized, NotBetter };
  Kind kind = Kind::NothingNew;
  std::uint32_t fork_height = 0;  // Reorganized: the last common block
  std::uint32_t tip_height = 0;   // Extended and Reorganized: the new tip

  bool operator==(const ConnectOutcome&) const = default;
};

class HeaderChain {
 public:
  static constexpr std::size_t kMaxBatch = 2000;
  static constexpr std::uint64_t kMaxFutureSeconds = 7200;

  // A chain of the checkpoint's header alone, work 0, carrying its bits.
  static HeaderChain from_checkpoint(const LtcPowParams& params, const LtcCheckpoint& checkpoint);

  std::uint32_t first_height() const { return checkpoint_.height; }
  std::uint32_t tip_height() const {
    return checkpoint_.height + static_cast<std::uint32_t>(entries_.size() - 1);
  }
  std::size_t size() const { return entries_.size(); }
  const HeaderEntry& tip() const { return entries_.back(); }
  const LtcPowParams& params() const { return params_; }
  // The record the chain starts from (its first entry's).
  const LtcCheckpoint& checkpoint() const { return checkpoint_; }

  // The entry at a height, or nothing outside [first_height, tip_height].
  const HeaderEntry* entry_at(std::uint32_t height) const;
  // The height of a block hash held by the chain.
  std::optional<std::uint32_t> height_of(const Hash256& hash) const;
  // The time the rules read at a height: an entry's time, below the first
  // entry the window start time at its retarget anchor or one of the ten
  // earlier times, else 0.
  std::uint32_t time_at(std::uint32_t height) const;

  // Checks and connects up to 2,000 headers in the order a peer sent them,
  // `now_unix` being the caller's clock. On an error nothing changed.
  // `pool`, when given, runs the scrypt checks of the batch side by side.
  Result<ConnectOutcome, HeaderError> connect_headers(std::span<const BtcBlockHeader> headers,
                                                      std::uint64_t now_unix,
                                                      WorkerPool* pool = nullptr);

  // The tip, the nine heights below it one by one, then steps doubling, and
  // always the first entry last.
  std::vector<Hash256> locator() const;
  // The block at a height as a checkpoint record with the given filter
  // header, or nothing when the chain does not hold that height. At the
  // first height it is the kept record but for the filter header.
  std::optional<LtcCheckpoint> entry_with_timestamps(std::uint32_t height,
                                                     const Hash256& filter_header) const;
  // Makes the chain begin at `height` (works rebased to 0 there); false and
  // nothing changed when the chain does not hold it.
  bool reanchor(std::uint32_t height, const Hash256& filter_header);

  // The lowest fork height of the branch switches since it was last taken.
  std::optional<std::uint32_t> reorg_marker() const { return reorg_marker_; }
  std::optional<std::uint32_t> take_reorg_marker() {
    auto m = reorg_marker_;
    reorg_marker_.reset();
    return m;
  }

 private:
  HeaderChain(const LtcPowParams& params, const LtcCheckpoint& checkpoint);

  // The retarget anchor of a height: the last block before its window.
  static std::uint32_t retarget_anchor(std::uint32_t height);
  // time_at with a batch's new entries above `parent` counted in.
  std::uint32_t time_in_batch(std::uint32_t height, std::uint32_t parent,
                              const std::vector<HeaderEntry>& fresh) const;

  LtcPowParams params_;
  LtcCheckpoint checkpoint_;
  std::vector<HeaderEntry> entries_;  // never empty; entries_[i] is at first_height + i
  std::unordered_map<Hash256, std::uint32_t, Hash256Hasher> index_;  // exactly the entries
  std::optional<std::uint32_t> reorg_marker_;
};

}  // namespace solvenby
