// Starting a swap: the swap keys handed out for new terms, the checks a
// start makes of agreed terms (in a fixed order, each refusal one sentence
// and nothing changed), the user's approval, the new record and, for a
// maker, its own lock sent at once; and the end of a taker's swap that
// never locked anything.
//
// A counter handed out by reserve_swap_keys stays good only while the
// wallet stays unlocked (locking forgets the session counters), and the
// same counter is handed out again until a start uses it. No lock is held
// across the approval question: a start checks the open-swap count and
// the session counter before it asks, and recording takes the counter out
// of the session and checks the book and the safety state again, so two
// starts with the same terms record once.
//
// Thread-safety: any thread may call any of these. Each takes the swaps'
// locks in their order (swap_locks.h) and the session counters only while
// the book is not held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_core/context/approval_gate.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/swaps/swaps_peers.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"

namespace solvenby {
class AppContext;
}  // namespace solvenby

namespace solvenby::app {
class Swaps;
class TwinWallets;
class WalletSession;
}  // namespace solvenby::app

namespace solvenby::swaps {

// A counter for new terms with its public swap key (33-byte compressed,
// 66 lower-case hex digits) and the SHA-256 of its secret (64 lower-case
// hex digits).
struct SwapKeys {
  std::uint32_t counter = 0;
  std::string public_key;
  std::string hash;
  bool operator==(const SwapKeys&) const = default;
};

// The question a start asks.

inline constexpr contract::FixedMessage kPairSaid{"refusals.swapPair"};
inline constexpr contract::FixedMessage kTooManyOpenSaid{"refusals.swapTooManyOpen"};
inline constexpr contract::FixedMessage kNotThisSessionSaid{"refusals.swapTermsNotThisSession"};
inline constexpr contract::FixedMessage kAlreadyUsedSaid{"refusals.swapTermsUsed"};
inline constexpr contract::FixedMessage kBadKeySaid{"refusals.swapBadKey"};
inline constexpr contract::FixedMessage kNotOwnHashSaid{"refusals.swapNotOwnHash"};
inline constexpr contract::FixedMessage kTakerNeedsHashSaid{"refusals.swapTakerNeedsHash"};
inline constexpr contract::FixedMessage kBadHashSaid{"refusals.swapBadHash"};
inline constexpr contract::FixedMessage kHalfRuleSaid{"refusals.swapHalfRule"};
inline constexpr contract::FixedMessage kNotApprovedSaid{"refusals.swapNotStarted"};
inline constexpr contract::FixedMessage kRecordMissingSaid{"refusals.swapRecordMissing"};
inline constexpr contract::FixedMessage kBookNotOpenSaid{"refusals.swapBookNotOpen"};
// A maker's lock that no peer had when its broadcast was refused.
inline constexpr contract::FixedMessage kLockRefused{"soon.selfSwap.problems.lockRefused"};
inline constexpr std::size_t kMaxOpenSwaps = 3;

// The pair's coin: `give` a coin with `get` SLVB or absent gives that
// coin; `give` SLVB with `get` a coin or absent gives it (absent:
// Bitcoin). Anything else is kPairText.
MessageOr<Asset> swap_coin_of(Asset give, std::optional<Asset> get);

// The coin may be used (Bitcoin or Litecoin, available); used when an
// accept of the own offer is confirmed.
MessageOr<void> check_pair(app::TwinWallets& twins, Asset coin);
// The coin is available and, off the regression-test network, this wallet
// isn't a taker giving the coin.
MessageOr<void> check_swap_coin(const AppContext& context, app::TwinWallets& twins, Asset coin,
                                          bool maker, Asset give);

// The deadline rule: both deadlines ahead of the start, and the maker's
// (first) lock at least twice as long as the taker's, in seconds at each
// chain's block time.
MessageOr<void> check_lock_times(const SwapRecord& record);

// The seconds the own lock lasts, reckoned as the deadline rule does.
std::uint64_t own_lock_seconds(const SwapRecord& record);

// What the terms checks read of the wallet, taken by start_swap.
struct TermsContext {
  std::uint64_t give_units = 0;
  std::uint64_t get_units = 0;
  Asset coin = Asset::btc;
  std::uint64_t slvb_tip = 0;
  std::uint32_t coin_tip = 0;
  std::uint64_t now = 0;
  std::optional<std::uint64_t> give_up_cap;  // blocks of the first lock's chain
};

// The hash checked against the wallet, the record built, the deadlines
// checked, the taker's give-up height set and both contracts built once
// (nothing of them kept). Takes the wallet lock.
MessageOr<SwapRecord> check_terms(app::WalletSession& session, const SwapTerms& terms,
                                            const TermsContext& at);

// The height a taker gives up waiting for the maker's lock: the first
// lock's start height plus a quarter of its span, at most `cap` blocks,
// saturating.
std::uint64_t taker_gives_up_at(const SwapRecord& record, std::optional<std::uint64_t> cap);

// The start question for `record` at `now` (Unix seconds), in English and
// as phrases: the own lock's end a moment on the user's clock when the UTC
// offset is known (the request naming `now` and the offset), else the span
// it lasts; the network fees this wallet pays as "about" figures when they
// could be reckoned.
ApprovalRequest start_confirmation_text(const SwapRecord& record, std::uint64_t now,
                                        std::optional<std::int32_t> utc_offset,
                                        const std::optional<SwapFeeFigures>& fees = std::nullopt);

// Records a new swap: the counter taken out of the session, the book and
// the safety state checked for it, the record added and saved and its
// watches registered. A failure after the record was added ends it at once
// as nothing locked (its counter retired) so no open swap is left behind.
MessageOr<void> record_new_swap(app::Swaps& swaps, const SwapRecord& record);

// Sends the maker's own lock of the record with `counter` and saves the
// book; a failure before any lock went out ends the record as nothing
// locked with the failure as its problem.
MessageOr<void> send_own_lock(app::Swaps& swaps, std::uint32_t counter);

// The whole start, in order: the pair, the coin, ready to spend, the open
// count, the session counter, the amounts, the key, the coin wallet, the
// tips, the terms, the fees, the question, the approval, the record, the own lock
// for a maker, then the swap's view. `give_up_cap` bounds the taker's
// wait for the maker's lock (blocks of that lock's chain).
MessageOr<SwapView> start_swap(AppContext& context, const app::SwapsPeers& peers, app::Swaps& swaps,
                                         Approver& approval, const SwapTerms& terms,
                                         std::optional<std::uint64_t> give_up_cap);

}  // namespace solvenby::swaps
