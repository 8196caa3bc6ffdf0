// The two legs of a swap as the wallet sees them: the SLVB lock, a
// hash-locked coin on the own chain, and the coin lock, a hash-time-locked
// contract on Bitcoin or Litecoin. Here are the rules that turn what the
// wallet and the coin wallet report of each lock into a LockView, follow a
// claim or refund this wallet sent until it shows, and price a fee raise.
// Everything is pure except coin_lock_facts, which reads a contract watch
// set the caller holds under its coin slot's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/coins/btc_ltc/swap_services.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_stages.h"
#include "btc/contract/htlc.h"
#include "btc/watch/contract_watch.h"
#include "common/hash256.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::swaps {

inline constexpr contract::FixedMessage kDamagedRecordSaid{"refusals.swapDamaged"};

// Confirmations a coin lock needs to count as final.
constexpr std::uint32_t coin_confirmations(Asset coin) {
  return coin == Asset::ltc ? 12 : 3;
}

// Blocks after which an SLVB claim or refund is no longer followed.
inline constexpr std::uint64_t kSlvbSpendFollowBlocks = 10;
// Coin blocks after which a claim or refund that didn't show is re-priced.
inline constexpr std::uint64_t kCoinSpendRaiseBlocks = 3;
// A claim is re-priced early when this few blocks (or a quarter of the
// taker's lock, if more) are left before the claimed lock's refund opens.
inline constexpr std::uint64_t kClaimUrgentBlocks = 6;

// The contract terms of a record.
struct LockTerms {
  Hash256 hash{};
  std::uint64_t get_amount = 0;
  std::uint32_t our_timeout = 0;
  std::uint32_t their_timeout = 0;
  PublicKey their_key{};
  bool taker = false;
  // The coin is Litecoin and this wallet gives SLVB.
  bool ltc_for_slvb = false;
};

// The terms, or "damaged swap record" when `their_key` is not a compressed
// key in 66 hex digits, `hash` not 64 hex digits, the coin not Bitcoin or
// Litecoin, or `give` neither SLVB nor the coin.
MessageOr<LockTerms> lock_terms(const SwapRecord& record);

// The chain that holds the own lock, and the one that holds the other.
constexpr Asset own_chain(const SwapRecord& r) {
  return r.give;
}
constexpr Asset other_chain(const SwapRecord& r) {
  return r.give == Asset::slvb ? r.coin : Asset::slvb;
}

// What a coin wallet knows of one swap contract.
struct CoinLockFacts {
  enum class Spend : std::uint8_t { none, claim, refund };
  enum class Funding : std::uint8_t { none, not_as_agreed, unconfirmed, confirmed };
  bool watched = false;
  Spend first_spend = Spend::none;  // the first mined spend, by the watch's order
  Funding funding = Funding::none;
  std::uint32_t funding_height = 0;  // confirmed
  btc::HtlcTimelock timelock;
  std::uint32_t spend_height = 0;  // the block of the first mined spend
  std::optional<std::uint32_t> scanned_to = std::nullopt;  // the watch's tip, once watched
  std::optional<std::uint64_t> spend_paid = std::nullopt;  // the first mined spend's outputs together
  bool operator==(const CoinLockFacts&) const = default;
};

// Reads the facts of `contract` from the watches, looking for a funding
// of exactly `agreed`. A secret a spend reveals is wiped at once.
CoinLockFacts coin_lock_facts(const btc::ContractWatchSet& watches, const btc::Htlc& contract,
                              std::uint64_t agreed);

// The coin lock's view at `coin_tip`. A lock not watched, or with no
// funding as agreed on chain yet, is "sent, not seen" when this wallet
// sent it and "not sent" otherwise. A watch scanned short of `coin_tip` is
// behind.
LockView coin_lock_view(const CoinLockFacts& facts, std::uint64_t coin_tip, bool sent_by_me,
                        std::uint32_t confirmations_needed);

// The SLVB lock's view of the coin the wallet's swap tables hold for it.
LockView slvb_lock_view(const OwnLockCoin& coin, bool sent_by_me);

// Whether the claim or refund in `spend` still waits to show, given the
// view of the lock it spends; when it showed, `spend` is cleared.
struct PendingState {
  bool pending = false;
  bool is_claim = false;
  bool operator==(const PendingState&) const = default;
};
PendingState settle_pending(std::optional<PendingSpend>& spend, const LockView& spent_lock);

// An SLVB claim or refund is let go ten blocks after it was sent.
bool slvb_spend_lapsed(const PendingSpend& spend, std::uint64_t slvb_tip);

// Whether a coin claim or refund that didn't show is re-priced at `tip`:
// three blocks after it was sent, or, for a claim of a lock on chain, one
// block after once the claimed lock's refund is max(taker_margin, 6)
// blocks away or closer.
bool coin_raise_due(const PendingSpend& spend, std::uint64_t tip, const LockView& claimed_lock,
                    std::uint64_t taker_margin);

// The rate a coin spend pays: ceil((locked - outputs) x 1,000 / weight);
// the stored rate (250 without one) when the outputs exceed the locked
// amount, the weight is 0 or the product overflows.
std::uint64_t paid_fee_rate(std::uint64_t locked, std::uint64_t outputs, std::uint64_t weight,
                            std::optional<std::uint64_t> stored);

// The rate of a re-priced spend: the least replacement rate for `old`, or
// the swap's current rate when that is higher.
std::uint64_t raised_fee_rate(std::uint64_t old, std::uint64_t swap_rate);

// The heights one observation reads.
struct SwapHeights {
  std::optional<std::uint64_t> slvb_pace;  // none on regtest
  std::uint64_t slvb = 0;
  std::uint64_t btc = 0;  // 0 while that wallet isn't open
  std::uint64_t ltc = 0;
  std::uint64_t of(Asset chain) const {
    return chain == Asset::slvb ? slvb : chain == Asset::btc ? btc : ltc;
  }
  bool operator==(const SwapHeights&) const = default;
};

// The observation of one swap.
struct SwapStatus {
  SwapHeights heights;
  LockView own_lock;
  LockView other_lock;
  StageInputs locks;  // by role
  std::optional<Secret> secret;
  SwapWindows windows;
  SwapStage stage = SwapStage::wait;
};

// The observation from the two views and what the record says: the pending
// spend settled over the lock it spends (clearing `record.spend` once it
// showed), the views ordered by role, the windows and the stage.
SwapStatus assemble_status(SwapRecord& record, const SwapHeights& heights, LockView own,
                           LockView other, std::optional<Secret> secret);

}  // namespace solvenby::swaps
