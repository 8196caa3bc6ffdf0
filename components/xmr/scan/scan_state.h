// Everything the Monero wallet knows about its own coins: how far the chain
// was scanned, the batches it can undo after a reorganisation, the outputs
// it owns with what happened to them, the subaddresses handed out and the
// marks of given-up payments. The block scan is its main writer; the caller
// holds a state exclusively while a step works on it.
//
// Invariants: start <= next; recent's batches follow on and the newest
// ends at next - 1 after a committed batch; no two outputs share (tx,
// index) or key; every output's height is below next; at most 120 batches
// and 20,000 outputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace solvenby::xmr {

using Hash32 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kRecentBatches = 120;
inline constexpr std::size_t kMaxOwnedOutputs = 20'000;
inline constexpr std::uint32_t kMaxSubaddress = 100'000;

struct UnlockTime {
  enum class Kind : std::uint8_t { None, Block, Time };
  Kind kind = Kind::None;
  std::uint64_t value = 0;  // the height or the Unix time
  bool operator==(const UnlockTime&) const = default;
};

struct SpentBy {
  Hash32 tx{};
  std::uint64_t height = 0;
  std::optional<std::uint64_t> fee = std::nullopt;  // the spending transaction's fee, once read from its block
  bool operator==(const SpentBy&) const = default;
};

struct PendingMark {
  Hash32 tx{};
  std::uint64_t time = 0;
  bool operator==(const PendingMark&) const = default;
};

// One output of the wallet.
struct Owned {
  Hash32 tx{};
  std::uint64_t index = 0;
  std::uint64_t global_index = 0;
  std::uint64_t amount = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint64_t height = 0;
  bool miner = false;
  UnlockTime lock;
  Hash32 key{};
  Hash32 key_image{};
  std::optional<SpentBy> spent;
  Bytes wallet_output;
  std::optional<Bytes> ring;  // the stored ring record (send/payment.h)
  std::optional<PendingMark> pending;
  std::uint64_t ring_tip = 0;
  std::uint8_t ring_tries = 0;
  std::vector<Hash32> given_up;
  bool operator==(const Owned&) const = default;
};

struct RecentBatch {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  Hash32 hash{};
  bool operator==(const RecentBatch&) const = default;
};

struct IssuedSubaddress {
  std::uint32_t index = 0;
  std::uint64_t time = 0;
  bool operator==(const IssuedSubaddress&) const = default;
};

struct KeptMarks {
  Hash32 key{};
  std::vector<Hash32> marks;
  bool operator==(const KeptMarks&) const = default;
};

struct Balances {
  std::uint64_t spendable = 0;
  std::uint64_t locked = 0;
  bool operator==(const Balances&) const = default;
};

struct ScanState {
  std::uint64_t next = 0;
  std::vector<RecentBatch> recent;
  std::optional<std::uint64_t> next_ringct;
  std::vector<Owned> outputs;
  std::uint64_t start = 0;
  std::uint64_t tip_time = 0;
  std::optional<std::uint64_t> allow_heavy;
  std::vector<IssuedSubaddress> issued;
  bool caught_up = false;
  std::vector<KeptMarks> kept_marks;

  // A fresh state beginning at `height`.
  static ScanState fresh(std::uint64_t height);

  // next - 1 when next is above start; nothing otherwise.
  std::optional<std::uint64_t> last_scanned_height() const;
  // (spendable, locked) without spent or pending outputs; both 0 before
  // anything was scanned.
  Balances balances() const;
  // The subaddress of account 0 to show for receiving: the next fresh one
  // within 150 past the highest used index (at most 100,000), else the
  // unused hand-out given longest ago (smaller index on a tie), else 1.
  std::uint32_t issue_subaddress(std::uint64_t now);
  // Gives kept given-up marks back to outputs found again (without
  // duplicates); marks of outputs not found stay kept, in order.
  void restore_kept_marks();
  // Undoes all remembered batches but the oldest; the height reached, or
  // nothing with fewer than two remembered.
  std::optional<std::uint64_t> rewind_for_node_change();

  bool operator==(const ScanState&) const = default;
};

// The highest minor index among owned outputs of account 0, if any.
std::optional<std::uint32_t> highest_used_minor(const std::vector<Owned>& outputs);

// How many subaddresses of account 0 the scanner watches: the highest used
// minor index + 200 (200 when none), or the highest issued index when
// larger; at most 100,000.
std::uint32_t subaddress_lookahead(const std::vector<Owned>& outputs,
                                   const std::vector<IssuedSubaddress>& issued);

}  // namespace solvenby::xmr
