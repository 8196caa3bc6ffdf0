// What the wallet sees of a swap's two locks and the pure rules that turn
// it into the swap's stage, measure time margins across two chains and
// decide whether the own lock is still safe to send.
//
// The maker owns the secret and locks first for the longer time; the
// taker locks second for at most half as long. The taker locks only while
// the maker's lock is final, as agreed, unspent and leaves three quarters
// of its length before its refund opens; the maker claims only while more
// than a quarter of the taker's lock is left. Heights on either chain are
// u64 and their sums saturate.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "app_core/swaps/swap_book.h"
#include "consensus/base/network_params.h"

namespace solvenby::swaps {

// What the wallet sees of one lock.
struct LockView {
  static constexpr std::uint64_t kNoCoinRefund = 4'294'967'295;
  static constexpr std::uint64_t kNoSlvbRefund = std::numeric_limits<std::uint64_t>::max();

  enum Spent : std::uint8_t { kClaimed = 0, kRefunded = 1, kUnspent = 2 };
  enum State : std::uint8_t { kLocked = 0, kFinal = 1, kNotSent = 2, kSentNotSeen = 3 };

  // First height of the lock's chain at which its refund can be mined.
  std::uint64_t refund_from = kNoSlvbRefund;
  std::uint8_t spent = kUnspent;
  bool as_agreed = false;  // an output with the agreed amount was found
  std::uint8_t state = kNotSent;
  // The spend `spent` names lies as deep as a lock must to count as final
  // on its chain; false while unspent.
  bool spend_final = false;
  // The coin wallet's watch of this lock hasn't scanned up to the wallet's
  // tip yet (it was just made, or the app just started): the lock's state
  // above may be out of date.
  bool behind = false;
  // What the spend `spent` names pays out (its outputs together), where the
  // chain shows its transaction: a claim's or refund's arrival, net of its
  // network fee.
  std::optional<std::uint64_t> spend_paid = std::nullopt;
  bool operator==(const LockView&) const = default;
};

// The record's margins: three quarters of the maker's lock length, a
// quarter of the taker's, and the height at which the taker gives up.
struct SwapWindows {
  std::uint64_t maker_margin = 0;
  std::uint64_t taker_margin = 0;
  std::uint64_t give_up_at = 0;
  bool operator==(const SwapWindows&) const = default;
};

// A lock's length is its deadline, less the coin's start height (saturating)
// when the lock is on the coin chain; a record naming no coin at all (give
// and coin both SLVB) takes both deadlines as stored.
SwapWindows leg_margins(const SwapRecord& record);

// A chain's block time: an observed average, when known, and the nominal.
struct BlockPace {
  std::optional<std::uint64_t> observed;
  std::uint64_t nominal = 60;
  std::uint64_t fastest() const;
  std::uint64_t slowest() const;
  static BlockPace of(Asset chain, std::optional<std::uint64_t> observed = std::nullopt);
};

enum class SwapStage : std::uint8_t {
  swapped = 0,
  refunded = 1,
  nothing_locked = 2,
  lost = 3,
  maker_unsent = 4,
  taker_lock = 5,
  maker_claim = 6,
  taker_claim = 7,
  maker_refund = 8,
  taker_refund = 9,
  wait = 10,
};

// What action_code looks at, by role (maker_lock is the maker's lock
// whoever owns it).
struct StageInputs {
  LockView maker_lock;
  LockView taker_lock;
  std::uint64_t maker_tip = 0;
  std::uint64_t taker_tip = 0;
  bool secret_known = false;
  bool spend_pending = false;
  bool pending_is_claim = false;
};

// The stage of the swap for this wallet's role.
SwapStage action_code(bool taker, const SwapWindows& windows, const StageInputs& in);

// Seconds: the least time `a` blocks at pace_a can take, less the most
// time `b` blocks at pace_b can take and `c` seconds more. Two standard
// deviations (isqrt(4n)) widen each block count.
__int128 margin_amount(std::uint64_t a, const BlockPace& pace_a, std::uint64_t b,
                       const BlockPace& pace_b, std::uint64_t c);

// The least margin the own lock needs off the regression-test network.
inline constexpr std::int64_t kSafeMarginSeconds = 21'600;

// What lock_still_safe reads of a swap's observation.
struct SafetyInputs {
  StageInputs locks;
  std::optional<std::uint64_t> slvb_pace;  // observed; none on regtest
};

// The margin in seconds between the maker's lock and the taker's, as the
// taker's lock would be sent now: the least time left on the maker's lock
// less the most time the taker's lock can run (and half an hour more when
// it is on SLVB).
__int128 own_lock_margin(const SwapRecord& record, const SafetyInputs& status);
// The least margin the own lock needs on `network`.
constexpr std::int64_t safe_margin_for(Network network) {
  return network == Network::regtest ? 0 : kSafeMarginSeconds;
}

// Whether the own (taker's) lock may still be sent: the stage would be
// "lock now", the wallet gives SLVB or runs on regtest, and the maker's
// lock leaves at least six hours (none on regtest) past the taker's.
bool lock_still_safe(Network network, const SwapRecord& record, const SafetyInputs& status);

}  // namespace solvenby::swaps
