// Swaps: the open wallet's swap book with the little state the swap steps
// share (the swap counters handed out this session, the chain heights of
// the last scan for swaps the book lost and the swaps-checked flag; the
// user's UTC offset is the settings'), and the swap board with the own-offer view. The
// book is loaded when a wallet is created, restored or unlocked, ahead of
// the coin wallets' opening (an open swap of a coin keeps that coin
// available), and dropped when the wallet is locked. The coin wallets
// reach the book through the view coin_view() gives.
//
// Thread-safety: any thread may call any operation. The locks go in the
// swaps' order (swap_locks.h): the book is the last of the ladder, the
// swap-check marker a leaf under it, the session counters are taken under
// the wallet lock alone and the board's lock alone. The checked flag is an
// atomic.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/swaps/board_cache.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/records/notices.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/swap_machine.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/swaps/swaps_peers.h"
#include "common/result.h"
#include "app_core/session/wallet_session.h"
#include "app_core/swaps/swap_book.h"
#include "common/mutex.h"
#include "common/owned_threads.h"

namespace solvenby {
class AppContext;
}  // namespace solvenby

namespace solvenby::app {

class CoinSwapView;

// The SLVB, Bitcoin and Litecoin tips at the last scan for lost swaps.
struct SwapCheckMarker {
  std::uint64_t slvb = 0;
  std::uint64_t btc = 0;
  std::uint64_t ltc = 0;
  bool operator==(const SwapCheckMarker&) const = default;
};

// The answer the shell asks before it closes or quits.
struct SwapHold {
  std::uint64_t open = 0;
  std::string until;  // in English, for the shell and the logs
  // The earliest time to act by still ahead (Unix seconds) and the seconds
  // left to it; none: keep running until the swaps finish.
  std::optional<std::uint64_t> act_by;
  std::optional<std::uint64_t> left;
  // The time is shown as a clock time (the user's UTC offset is known),
  // else as the span left.
  bool clock = false;
  bool operator==(const SwapHold&) const = default;
};

// The words of how long to keep running for `due` at `now`; none when no
// swap is open.
std::optional<SwapHold> swap_hold_of(const swaps::SwapsDue& due, std::uint64_t now,
                                     std::optional<std::int32_t> utc_offset);

// The hold with the values its words were made of, for the shell to word
// them itself: the first moment an open swap must be acted on (none: until
// they finish), the moment it was read and the user's UTC offset if known.
struct SwapHoldTimes {
  SwapHold hold;
  std::optional<std::uint64_t> act_by{};
  std::uint64_t now = 0;
  std::optional<std::int32_t> utc_offset{};
  bool operator==(const SwapHoldTimes&) const = default;
};
std::optional<SwapHoldTimes> swap_hold_times_of(const swaps::SwapsDue& due, std::uint64_t now,
                                                std::optional<std::int32_t> utc_offset);

class Swaps {
 public:
  // Ties the service to the context and its peers and hands the coin
  // wallets their view of the book.
  Swaps(AppContext& context, SwapsPeers peers);
  Swaps(const Swaps&) = delete;
  Swaps& operator=(const Swaps&) = delete;

  // Whether the swap book's, and the board's, state is set.
  bool book_filled() const EXCLUDES(book_mu_);
  bool board_filled() const EXCLUDES(board_mu_);
  // swap_tick ran since the last wake, unlock or swap-record reload; false
  // at start. It holds the chat thread back while false.
  bool checked() const { return checked_.load(); }
  void clear_checked() { checked_.exchange(false); }
  void set_checked() { checked_.exchange(true); }

  // Loads the book of the wallet just opened: an unreadable or unparsable
  // "swaps.sealed" gives an activity-log line and an empty book (the file
  // is moved aside before the next save writes a new one); no file, an
  // empty book. Clears the flag and the marker. Nothing while no wallet is
  // open.
  void reload_swap_records() EXCLUDES(book_mu_, marker_mu_);
  // When the wallet is locked: the book, the session counters and the
  // marker dropped, checked cleared. Never fails.
  void close() EXCLUDES(book_mu_, counters_mu_, marker_mu_);

  // The open records of `coin`; 0 while no book is loaded.
  std::size_t open_swap_count(swaps::Asset coin) const EXCLUDES(book_mu_);
  // Appends a Bitcoin or Litecoin payment (the latest 200 kept) and saves
  // the book; a failed save is an activity-log line and the payment stays
  // in memory for the next save. Nothing while no book is loaded.
  void note_coin_send(swaps::Asset coin, swaps::BtcSendRecord send) EXCLUDES(book_mu_);
  // What "swaps-due.json" says (the same whether the wallet is locked or
  // not: the file follows every save of the book).
  std::optional<swaps::SwapsDue> swaps_due() const;
  // How long the app must keep running: the open swaps (of the book while
  // one is loaded, else of "swaps-due.json") and the words of the earliest
  // act-by time after now, "until it finishes" without one; none while no
  // swap is open. With the UTC offset known the words tell the clock time.
  std::optional<SwapHold> swap_hold() const EXCLUDES(book_mu_);
  std::optional<SwapHoldTimes> swap_hold_times() const EXCLUDES(book_mu_);
  // The view the coin wallets reach the book through.
  std::shared_ptr<CoinSwapView> coin_view() const { return view_; }

  // ---- The swap tick ----
  // The sync loop's step after the coins' sync: the coin mempools asked
  // for hidden claims of the own coin locks (at most once a minute, no lock
  // held while they answer; an answer for a coin wallet that closed
  // meanwhile is wiped), the chains scanned for swaps the book lost when a
  // tip moved (a counter the book knows never comes back), one pass over
  // the open swaps (each moved one step by its stage through the legs the
  // runner gives) and the ended ones whose spends are not final yet (let
  // go once they are, open again when a reorganisation took one back), the
  // ended records past the latest 50 dropped and the book
  // saved when anything changed, the coin wallets told which swap locks
  // not to offer again, the swaps-checked flag set and a coin wallet that
  // became available opened. Returns the pass's notices, recorded. Never
  // fails: a failed pass is one activity-log line and no notices.
  std::vector<Notice> swap_tick() EXCLUDES(book_mu_, marker_mu_, counters_mu_);
  // What reaches a record's chains and wallets; null (no record is acted
  // on, each stays as it is) until set.
  using LegsFor = std::function<swaps::LegActions*(Wallet&, const swaps::SwapRecord&)>;
  void set_legs(LegsFor legs) EXCLUDES(book_mu_);
  // Registers the watches of every open swap, and of every ended one whose
  // spends are not final yet, again (after a reload, and when a coin
  // wallet opened); failures are left for the next time.
  void rewatch_open_swaps() EXCLUDES(book_mu_);
  // The real legs, over the wallet, the coin wallets and their networks;
  // the tick holds both coin slots for them and hands what they built to
  // the networks after letting every lock go. Legs given by set_legs come
  // first.
  void set_coin_legs(std::shared_ptr<swaps::CoinLegsRunner> runner) EXCLUDES(book_mu_);
  // The speed-up of an open swap's coin claim or refund through the real
  // legs (CoinLegsRunner::speed_up); none without them or when no open
  // swap waits on `txid`. Called with no lock held.
  std::optional<MessageOr<std::string>> speed_up_swap(swaps::Asset coin, const Hash256& txid)
      EXCLUDES(book_mu_);

  // ---- Views ----
  // One swap, its open state observed through the legs (while none are
  // given, its problem or "Checking…" is shown); none when no book is
  // loaded or no record has the counter; the locked wallet's sentence.
  MessageOr<std::optional<swaps::SwapView>> swap_detail(std::uint32_t counter)
      EXCLUDES(book_mu_);
  // Every swap, newest first; the first failure is the answer. Empty while
  // no book is loaded.
  MessageOr<std::vector<swaps::SwapView>> swap_list() EXCLUDES(book_mu_);

  // ---- Starting swaps (swap_start.cpp; the steps are swap_start.h's) ----
  // A counter for new terms: the smallest handed out this session that
  // isn't the own offer's, else a new one from the wallet that no record,
  // retired or known counter and not the offer uses. Needs Bitcoin or
  // Litecoin available (else Bitcoin's sentence) and the open wallet.
  MessageOr<swaps::SwapKeys> reserve_swap_keys() EXCLUDES(book_mu_, counters_mu_);
  // Checks `terms`, asks the user through `approval`, records the swap,
  // sends a maker's lock and gives the swap's view (swaps::start_swap with
  // no give-up cap).
  MessageOr<swaps::SwapView> start_swap(Approver& approval, const swaps::SwapTerms& terms)
      EXCLUDES(book_mu_, counters_mu_);
  // The new record: the counter taken out of the session counters, then
  // refused when the safety state or a record already has it; added,
  // saved and watched. A failed save or watch ends the record at once
  // (nothing locked, counter retired, saved again) and is the answer.
  MessageOr<void> record_new_swap(const swaps::SwapRecord& record)
      EXCLUDES(book_mu_, counters_mu_);
  // The own lock of the record with `counter` built and sent (the network
  // reached with no lock held) and the book saved; a failure with nothing
  // sent ends the record as nothing locked with the failure as its problem.
  // A failure after the lock went out is one activity-log line and counts
  // as sent.
  MessageOr<void> send_own_lock(std::uint32_t counter) EXCLUDES(book_mu_);
  // Ends the open taker record of `counter` that sent no lock: nothing
  // locked, `problem` kept, the counter retired, the book saved. Anything
  // else, a locked wallet or no book: nothing changes.
  void end_swap_nothing_locked(std::uint32_t counter, const contract::Message& problem) EXCLUDES(book_mu_);

  // ---- The swap board (board_*.cpp, offer_*.cpp) ----
  // Runs f(offers::SwapBoardCache&) under the board lock, the cache made
  // from the core's network on first use. Taken alone: never with the
  // wallet, a coin slot or the book held.
  template <class F>
  auto with_board(F&& f) EXCLUDES(board_mu_);
  // Posts `message` to the chat relays (offers::post_offer_to_relays) and,
  // once one took it, applies it to the cached board at once; else "Your
  // relays didn't take it. Check your connection, then try again."
  MessageOr<void> send_board_message(const SwapBoardMessage& message) EXCLUDES(board_mu_);
  // The offers whose posting fee is proven, the cache's problem and the fee
  // in force; `force` reads the relays even within 20 seconds of the last
  // read. Never fails.
  offers::BoardView board_view(bool force) EXCLUDES(board_mu_, book_mu_);
  // The command swap_board.
  offers::SwapBoardInfo swap_board() EXCLUDES(board_mu_, book_mu_);
  // Waits for the board's fee-estimate requests started so far.
  void join_board_fee_requests();
  // The own offer and the accepts sent, copied under the book's lock.
  offers::OwnOfferSnapshot own_offer_snapshot() const EXCLUDES(book_mu_);
  // The offer commands (offer_commands.cpp).
  MessageOr<offers::OfferPostResult> post_swap_offer(Approver& approval, const offers::OfferDraft& draft)
      EXCLUDES(board_mu_, book_mu_, counters_mu_);
  MessageOr<swaps::SwapView> accept_swap_offer(Approver& approval, std::string_view id)
      EXCLUDES(board_mu_, book_mu_, counters_mu_);
  MessageOr<swaps::SwapView> confirm_swap_accept(Approver& approval, std::string_view accept)
      EXCLUDES(board_mu_, book_mu_, counters_mu_);
  MessageOr<void> withdraw_swap_offer() EXCLUDES(board_mu_, book_mu_);
  // A payment the network refused when it was offered again at an unlock:
  // when it is the posting fee of the own offer still paying, the offer
  // keeps the refusal as its problem (its fee will never be in a block, so
  // only a withdraw ends it before it expires) and the book is saved.
  // Anything else, a locked wallet or no book: nothing changes.
  void note_refused_payment(const Hash256& txid, const contract::Message& why) EXCLUDES(book_mu_);
  // The sync loop's step after swap_tick (offer_tick.cpp): posts the
  // own offer once its fee is in a block, keeps it online, ends it when it
  // ran out, ends a taker's swap whose maker went elsewhere and forgets
  // accepts that are over. Never fails. Gives the notices it recorded: one
  // for each new accept of the posted offer, as soon as the board shows it
  // (an accept lapses 10 minutes after it was made).
  std::vector<Notice> offer_tick() EXCLUDES(board_mu_, book_mu_, counters_mu_);

  // ---- Session counters ----
  void add_session_counters(std::span<const std::uint32_t> counters) EXCLUDES(counters_mu_);
  // Takes one out: false when it was not handed out this session.
  bool take_session_counter(std::uint32_t counter) EXCLUDES(counters_mu_);
  std::set<std::uint32_t> session_counters() const EXCLUDES(counters_mu_);

  // ---- Swap-check marker ----
  std::optional<SwapCheckMarker> marker() const EXCLUDES(marker_mu_);
  void set_marker(std::optional<SwapCheckMarker> marker) EXCLUDES(marker_mu_);

  mutable Mutex book_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);

 private:
  // The book is reached only by the swaps' own steps: Swaps' members, and
  // the folder's other steps (SwapLocks, the coin legs, the start's and the
  // offers' steps) through SwapBookAccess (swap_book_access.h). Others ask
  // Swaps for what they need (open_swap_count and the like).
  friend struct SwapBookAccess;
  // Runs f(SwapBookSlot*) under the book's lock (null while none is
  // loaded). The caller already holds the locks that go before it.
  template <class F>
  auto with_book(F&& f) EXCLUDES(book_mu_);

  AppContext& context_;
  const SwapsPeers peers_;
  std::unique_ptr<SwapBookSlot> book_ GUARDED_BY(book_mu_);
  mutable Mutex counters_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::set<std::uint32_t> counters_ GUARDED_BY(counters_mu_);
  mutable Mutex marker_mu_ ACQUIRED_AFTER(book_mu_);
  std::optional<SwapCheckMarker> marker_ GUARDED_BY(marker_mu_);
  mutable Mutex board_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<offers::SwapBoardCache> board_ GUARDED_BY(board_mu_);
  // The accepts of the own offer already told, while they are listed.
  std::set<Hash256> accepts_told_ GUARDED_BY(board_mu_);
  // The cache, made on first use.
  offers::SwapBoardCache& board_locked() REQUIRES(board_mu_);
  std::atomic<bool> checked_{false};
  std::shared_ptr<CoinSwapView> view_;
  LegsFor legs_ GUARDED_BY(book_mu_);
  // The mempool sources each coin has, as last read (0 until then).
  std::array<std::atomic<std::uint64_t>, 2> configured_sources_{};
  // The board's fee figures use each coin's last estimate: a due one is
  // asked on a thread of its own (the client can take up to a minute), one
  // at a time per coin. Declared after what those threads use, so they are
  // joined before it goes.
  void request_board_fee_estimate(swaps::Asset coin);
  std::array<std::atomic<bool>, 2> board_fee_asking_{};
  OwnedThreads board_fee_requests_;

  // The tick's first step: each coin's mempools asked for hidden claims
  // of the taker's own locks (at most once a minute), with no lock held
  // while they answer.
  void check_mempools(std::uint64_t now) EXCLUDES(book_mu_);
  // Registers the watches of copies of records through `legs` (copied
  // under the book), with the wallet (open, its lock held by the caller)
  // and not the book.
  static void watch_records(Wallet& wallet, const LegsFor& legs, const std::vector<swaps::SwapRecord>& records);
  std::shared_ptr<swaps::CoinLegsRunner> coin_legs_ GUARDED_BY(book_mu_);
  // States, for the lock analysis, that the book's lock is held from here
  // to the end of the caller's scope: a body SwapLocks runs under it.
  void book_lock_held() const ASSERT_CAPABILITY(book_mu_) {}
};

template <class F>
auto Swaps::with_book(F&& f) {
  MutexLock lock(book_mu_);
  return f(book_.get());
}

template <class F>
auto Swaps::with_board(F&& f) {
  MutexLock lock(board_mu_);
  return f(board_locked());
}

}  // namespace solvenby::app
