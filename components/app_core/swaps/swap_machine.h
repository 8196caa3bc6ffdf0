// The step that moves one open swap forward, and the words that describe a
// swap. Each pass observes the record's two locks, classifies them into a
// stage (swap_stages.h), acts once by stage (lock, claim, refund, end or
// wait), gives each notice at most once per record (its key kept in
// `told`), recomputes `act_by` from a second observation and says whether
// the own coin lock is still safe to have mined.
//
// The decisions are here; what touches the chains and the wallets is
// behind LegActions, which the swap pass fills over the open wallet and
// coin wallets (and a test with a script). Not thread-safe: the caller
// holds whatever guards the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/records/notices.h"
#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_legs.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"

namespace solvenby::swaps {

// The page's texts of the problems the step words itself.
inline constexpr std::string_view kSecretNotKnownKey = "soon.selfSwap.problems.secretUnknown";
inline constexpr contract::FixedMessage kSecretNotKnownSaid{kSecretNotKnownKey};
inline constexpr std::string_view kLockWaitsKey = "soon.selfSwap.problems.lockWaitsForWatch";
inline constexpr std::string_view kSwapFinishedLog = "A swap finished";
inline constexpr std::string_view kSwapReopenedLog = "A swap's ending was taken back by the chain";

// "Solvenby", "Bitcoin" or "Litecoin".
std::string_view network_name(Asset a);
// The side this wallet receives.
constexpr Asset get_side(const SwapRecord& r) {
  return r.give == Asset::slvb ? r.coin : Asset::slvb;
}

// How a notice names its swap, as the swap list does ("Swap of 1.25 SLVB
// for 0.4 LTC"), as a phrase of the notice tables.
Phrase swap_name_phrase(const SwapRecord& record);
// The notice with its body, and its body's phrase, led by the name of
// `record`'s swap.
solvenby::NewNotice named_notice(const SwapRecord& record, solvenby::NewNotice notice);

// What an ended swap brought this wallet: for a swap done, what its claim
// paid (the other side's lock less the claim's network fee); for a refund,
// what came back (the own lock less the refund's fee). Not `known` when
// the record never noted what its spend paid (a book from before that was
// kept, or a swap found again whose spend the chain didn't show) or noted
// more than was locked: what arrived is then unknown, and `paid` is the
// locked amount only so that nothing reads a figure it wasn't given.
struct SwapArrival {
  Asset coin = Asset::slvb;
  std::uint64_t locked = 0;
  std::uint64_t paid = 0;
  bool known = true;
  std::uint64_t fee() const { return locked > paid ? locked - paid : 0; }
};
SwapArrival swap_arrival(const SwapRecord& record, bool claim);
// "You received 0.39998615 LTC: the 0.4 LTC locked for you, less a network
// fee of 0.00001385 LTC." (a claim) or "Your SLVB came back: 1.24999408
// SLVB, the 1.25 SLVB you locked less a network fee of 0.00000592 SLVB."
// (a refund); without a fee, only the amount; with what arrived unknown,
// the locked amount less its fee, saying the amount is unknown. As phrases
// of the page's swap texts.
Phrase received_phrase(const SwapRecord& record);
Phrase came_back_phrase(const SwapRecord& record);

// What the record's coin wallet says of its mempool watching.
struct MempoolFacts {
  bool coin_open = false;
  std::uint64_t sources = 0;  // configured
  // Answering sources of the last recorded round, when one was recorded.
  std::optional<std::uint64_t> last_round_answered;
  // Sources answering now (the coin wallet's cached count).
  std::uint64_t answering_now = 0;
};
// Sources that must answer: 1 with one configured, else 2.
constexpr std::uint64_t sources_needed(std::uint64_t configured) {
  return configured == 1 ? 1 : 2;
}

struct StepContext {
  Network network = Network::regtest;
  std::uint64_t now = 0;  // Unix seconds
  MempoolFacts mempool;
};

// What touches the chains and the wallets. Each failure is a message for
// the user.
class LegActions {
 public:
  virtual ~LegActions() = default;
  // Observes both locks; may clear a spend that showed.
  virtual MessageOr<SwapStatus> observe(SwapRecord& record) = 0;
  // Sends the own lock; sets `our_lock_txid` once a network took it, also
  // when recording failed afterwards.
  virtual MessageOr<void> send_lock(SwapRecord& record) = 0;
  // Claims the other lock with `secret`, or refunds the own one without;
  // sets `spend`, or leaves it unset when the wallet can't make the spend
  // yet (its synced tip is behind the chain's), to be tried again.
  virtual MessageOr<void> claim_or_refund(SwapRecord& record, const SwapStatus& status,
                                          const Secret* secret) = 0;
  // Offers the own coin lock once more when that is due; never fails.
  virtual void rebroadcast_own_lock(SwapRecord& record, const SwapStatus& status) = 0;
  // Follows `spend` (set): lets an SLVB one go, re-prices a coin one.
  virtual MessageOr<void> follow_up_spend(SwapRecord& record, const SwapStatus& status) = 0;
  // Registers the record's watches with the wallet and its coin wallet
  // (after a reload, a coin wallet's opening or a swap found on chain);
  // a failure is left for the next registration.
  virtual void watch(const SwapRecord&) {}
  // Stops the watches of a record that ended.
  virtual void forget_watches(const SwapRecord&) {}
};

// What one step produced.
struct StepResult {
  std::vector<solvenby::NewNotice> notices;
  std::vector<std::string> log;  // activity-log lines
  // The own coin lock's id with whether it is still safe to have mined.
  std::optional<std::pair<Hash256, bool>> held;
  bool changed = false;
};

// One step over an open record, in place. An end marks the record to be
// followed until its spends are final (nothing locked: never). While a
// coin watch the stage's step reads is behind (step_waits_for), the step
// only notes what it saw: nothing is sent, ended or told.
StepResult step_record(SwapRecord& record, const StepContext& ctx, LegActions& legs);

// Whether a coin watch of the observation hasn't read up to its coin
// wallet's tip yet: what it shows may be long past.
bool watch_behind(const SwapStatus& status);

// The lock whose watch, short of its coin wallet's tip, holds the step of
// the observation's stage; none when that step may go ahead. A claim reads
// only the lock it claims (the secret and the margin are the record's and
// that lock's), a taker's refund only its own lock (unclaimed, nothing of
// theirs can be taken); every other step, an end included, reads both.
enum class WatchWait : std::uint8_t { none, own_lock, other_lock };
WatchWait step_waits_for(const SwapStatus& status);

// Whether every spent lock of the observation is spent as deep as a lock
// must be to count as final on its chain.
bool spends_final(const SwapStatus& status);

// One look at an ended record still followed: once its spends are final
// it is followed no more; while the chains show the same ending nothing
// changes; when they show another stage (a claim or refund taken back by a
// reorganisation) the record is open again, says so once and takes that
// stage's step at once (claims or refunds again). Nothing for any other
// record, or when the locks can't be observed now.
StepResult follow_ended(SwapRecord& record, const StepContext& ctx, LegActions& legs);

// The status words of a swap: timed ones carry the Unix time by which the
// wallet acts or the swap moves on. The phrase, of the page's swap texts,
// is what is said; the text is its English as the catalog says it.
struct SwapWords {
  bool timed = false;
  std::uint64_t when = 0;
  std::string text;
  Phrase phrase;
  bool operator==(const SwapWords&) const = default;
};
SwapWords describe_swap(Network network, const SwapRecord& record, const SwapStatus& status,
                        std::uint64_t now);

}  // namespace solvenby::swaps
