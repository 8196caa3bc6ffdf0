/*
 * Holds the open wallet's swap records in memory, moves each open swap forward and builds the
 * views shown of them. reload_swap_records fills the slot, swap_tick works on it and saves it, and
 * close drops it; a null slot means no book is loaded. The steps that need the wallet or the coin
 * wallets run as callbacks inside SwapLocks, and whatever may wait on a network is collected there
 * and done after the locks are let go. In a tick the order matters: ask the mempools, scan for
 * lost swaps, watch them, run the pass, save, and only then send.
 */
#include "app_core/swaps/swaps.h"
#include "app_core/text/said.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/context/app_context.h"
#include "app_core/settings/settings.h"
#include "app_core/swaps/hidden_claims.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swap_pass.h"
#include "app_core/swaps/swap_scan.h"
#include "app_core/swaps/swap_times.h"
#include "btc/primitives/transaction.h"
#include "common/secret.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby::app {

namespace {

constexpr std::string_view kUnreadableLog = "The swap records could not be read; looking for swaps on chain";
constexpr std::string_view kUnparsableLog = "The swap records could not be read";
constexpr std::string_view kNotSavedLog = "The swap records could not be saved";
constexpr std::string_view kNotSentLog =
    "A swap step wasn't sent to the network, because the swap records could not be saved";

swaps::Asset asset_of(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? swaps::Asset::btc : swaps::Asset::ltc;
}

// The result refers into the book, so it may be used only while the book's lock is held; the
// callers here copy it before letting go.
const std::vector<swaps::BtcSendRecord>& sends_of(const swaps::SwapBook& book, swaps::Asset coin) {
  return coin == swaps::Asset::ltc ? book.ltc_sends : book.btc_sends;
}

// The coin wallets' view of the book.
class BookView final : public CoinSwapView {
 public:
  // The view holds Swaps by reference, so sharing the view doesn't keep Swaps alive.
  explicit BookView(Swaps& swaps) : swaps_(swaps) {}
  // Takes the book's lock itself, as the other calls of this view do, so a caller must not hold
  // it.
  std::size_t open_swaps(TwinCoin coin) override { return swaps_.open_swap_count(asset_of(coin)); }
  // The payments sent, then the claims and refunds open swaps wait on
  // (a speed-up goes through the book for those).
  std::vector<Hash256> sends(TwinCoin coin) override {
    return SwapBookAccess::with_book(swaps_, [&](SwapBookSlot* slot) {
      if (slot == nullptr) return std::vector<Hash256>{};
      std::vector<Hash256> out = swaps::parse_txids(sends_of(slot->book, asset_of(coin)));
      for (const swaps::SwapRecord& r : slot->book.records) {
        // Only a spend whose transaction is at hand counts; ended swaps and open ones with no
        // spend built yet add nothing.
        if (!r.open() || !r.spend || !r.spend->tx_hex) continue;
        // A claim spends the lock on the other side's chain, a refund the one on our own. A swap
        // whose own chain is Bitcoin thus lists its refund under Bitcoin, while its claim is
        // skipped for that coin.
        if ((r.spend->claim ? swaps::other_chain(r) : swaps::own_chain(r)) != asset_of(coin))
          continue;
        // An id that doesn't parse is left out and the rest of the list still stands.
        if (auto id = btc::parse_display_hex(r.spend->txid)) out.push_back(*id);
      }
      return out;
    });
  }
  std::optional<MessageOr<std::string>> speed_up_swap(TwinCoin coin, const Hash256& txid) override {
    return swaps_.speed_up_swap(asset_of(coin), txid);
  }
  void rewatch_open_swaps() override { swaps_.rewatch_open_swaps(); }
  std::vector<swaps::BtcSendRecord> sent_records(TwinCoin coin) override {
    return SwapBookAccess::with_book(swaps_, [&](SwapBookSlot* slot) {
      return slot ? sends_of(slot->book, asset_of(coin)) : std::vector<swaps::BtcSendRecord>{};
    });
  }
  void note_send(TwinCoin coin, swaps::BtcSendRecord record) override {
    swaps_.note_coin_send(asset_of(coin), std::move(record));
  }

 private:
  Swaps& swaps_;
};

// The book to start from, and whether stored records existed that couldn't be used. The flag ends
// up as the slot's set_aside_first.
struct LoadedBook {
  swaps::SwapBook book;
  bool unreadable = false;
};

// Never fails towards the caller: a read error and a parse error both give an empty book with
// unreadable set and one log line, so the wallet can go on and the scan can look for the swaps.
LoadedBook read_book(const Wallet& wallet, AppLog& log) {
  LoadedBook out;
  auto read = wallet::read_swap_records(wallet);
  if (!read) {
    log.push(std::string(kUnreadableLog));
    out.unreadable = true;
    return out;
  }
  // Nothing stored yet is no error: the book is empty and unreadable stays false, so the first
  // save has nothing to set aside.
  if (!read->has_value()) return out;
  // A reference, not a copy, so that the wipe below clears the very buffer that was read.
  Bytes& bytes = **read;
  auto parsed = swaps::SwapBook::parse(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Wiped before the parse result is looked at, so the raw records are cleared on the failing path
  // too.
  wipe_bytes(bytes);
  if (!parsed) {
    log.push(std::string(kUnparsableLog));
    out.unreadable = true;
    return out;
  }
  out.book = std::move(*parsed);
  return out;
}

// What a swap step may know of a coin's mempools. With no coin wallet the defaults stand. A
// configured count of 0 means it hasn't been read yet, so the last round's count stands in: 0
// configured and a round of 3 sources with 2 answers gives sources 3 and last_round_answered 2,
// while 4 configured stays 4.
swaps::MempoolFacts mempool_facts(const SwapCoinAccess* cw, std::uint64_t configured,
                                  std::uint64_t now) {
  swaps::MempoolFacts m;
  if (cw == nullptr) return m;
  m.coin_open = true;
  m.sources = configured;
  if (const std::optional<MempoolRound>& last = cw->last_mempool_round()) {
    if (m.sources == 0) m.sources = last->sources;
    m.last_round_answered = last->answered;
  }
  m.answering_now = cw->answering_sources(now).value_or(0);
  return m;
}

}  // namespace

// Readers copy this function under the same lock, so a step already under way may go on with the
// earlier one.
void Swaps::set_legs(LegsFor legs) {
  MutexLock lock(book_mu_);
  legs_ = std::move(legs);
}

// Works in three stages: build the jobs under the locks, ask the sources without them, then apply
// each answer under its coin's lock.
void Swaps::check_mempools(std::uint64_t now) {
  TwinWallets& twins = peers_.twins;
  std::vector<HiddenClaimJob> jobs;
  (void)SwapLocks(peers_, *this).open([&](Wallet& wallet, SwapLocks::WalletHeld& held) {
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      held.coin_and_book(coin, [&](SwapCoinAccess* cw, SwapBookSlot* slot) {
        if (cw == nullptr || cw->client() == nullptr || slot == nullptr) return;
        if (auto job = hidden_claim_job(wallet, *cw, coin, slot->book.records, now))
          jobs.push_back(std::move(*job));
      });
    }
  });
  // The sources are asked with no lock held: a slow one never holds up
  // the wallet, its sends or the coin's sync.
  for (HiddenClaimJob& job : jobs) {
    // The coin and the sources are taken out first, because the job is moved away when it is
    // asked.
    const TwinCoin coin = job.coin;
    const std::vector<std::shared_ptr<btc::MempoolSource>> sources = job.client->mempool_sources();
    // Stored before the asking, so the facts swap_tick gathers next have it even if no source
    // answers. A coin without a job keeps its earlier count.
    configured_sources_[static_cast<std::size_t>(coin)].store(sources.size());
    HiddenClaimAnswer answer = ask_mempools(sources, std::move(job));
    // The coin wallet is looked up again, since it may have closed while the sources answered; the
    // pointer can be null here and is passed on as it is.
    twins.with_swap_coin(coin, [&](SwapCoinAccess* cw) { apply_mempool_answer(cw, answer, now); });
  }
}

std::optional<MessageOr<std::string>> Swaps::speed_up_swap(swaps::Asset coin, const Hash256& txid) {
  std::shared_ptr<swaps::CoinLegsRunner> runner;
  {
    MutexLock lock(book_mu_);
    // The shared copy keeps the runner alive if set_coin_legs replaces it during the call, which
    // runs with the book let go.
    runner = coin_legs_;
  }
  if (!runner) return std::nullopt;
  return runner->speed_up(coin, txid);
}

void Swaps::set_coin_legs(std::shared_ptr<swaps::CoinLegsRunner> runner) {
  MutexLock lock(book_mu_);
  coin_legs_ = std::move(runner);
}

// One round over the swaps. A failure doesn't leave early: it is carried in `failed` past the
// locks, where it decides what is sent, logged and told to the user.
std::vector<Notice> Swaps::swap_tick() {
  TwinWallets& twins = peers_.twins;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  check_mempools(now);
  // Until this pass chooses, the coin wallets offer no swap lock again.
  std::array<swaps::MempoolFacts, 2> mempool;
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    // The array is filled by the coin's enum value but read in the pass as 1 for Litecoin and 0
    // otherwise, so TwinCoin must keep Bitcoin at 0 and Litecoin at 1.
    const std::size_t i = static_cast<std::size_t>(coin);
    twins.with_swap_coin(coin, [&](SwapCoinAccess* cw) {
      if (cw != nullptr) cw->forget_rebroadcast_choice();
      mempool[i] = mempool_facts(cw, configured_sources_[i].load(), now);
    });
  }

  // Stays empty when the wallet is locked, no book is loaded or the scan failed; the steps after
  // the locks check for that.
  std::optional<swaps::PassResult> pass;
  std::optional<contract::Message> failed;
  std::vector<std::string> scan_log;
  std::shared_ptr<swaps::CoinLegsRunner> runner;
  std::vector<swaps::LegBroadcast> outbox;
  (void)SwapLocks(peers_, *this).open([&](Wallet& wallet, SwapLocks::WalletHeld& held) {
    // The scan for swaps the book lost, when a tip moved since the last
    // one; it holds the coin wallets, whose notes it reads.
    std::vector<swaps::SwapRecord> found;
    LegsFor found_legs;
    held.coins_and_book([&](SwapCoinAccess* btc_cw, SwapCoinAccess* ltc_cw, SwapBookSlot* slot) {
      book_lock_held();  // the marker, a leaf under the book, and the legs
      if (slot == nullptr) return;
      found_legs = legs_;
      auto tip = wallet.meta().tip_height();
      if (!tip) {
        failed = tip.error().message();
        return;
      }
      // A closed coin wallet counts as height 0, so its opening alone brings a new scan: 900, 0,
      // 50 becomes 900, 120, 50 and no longer equals the marker.
      const SwapCheckMarker heights{*tip, btc_cw ? btc_cw->tip_height() : 0u,
                                    ltc_cw ? ltc_cw->tip_height() : 0u};
      {
        MutexLock marker(marker_mu_);
        // Any difference counts, a lower tip after a reorganisation included.
        if (marker_ == heights) return;
      }
      auto lost = swaps::find_lost_swaps_of(wallet, slot->book, btc_cw, ltc_cw, *tip);
      if (!lost) {
        // The marker is left as it was, so the next tick scans again at the same heights.
        failed = std::move(lost).error();
        return;
      }
      const std::size_t added = swaps::adopt_found_swaps(slot->book, *lost, now, {}, scan_log);
      const auto& records = slot->book.records;
      // Relies on adopted records being appended: with 5 records of which 2 were added, the last
      // two are copied. Copies are needed because the book is let go before they are watched.
      found.assign(records.end() - static_cast<std::ptrdiff_t>(added), records.end());
      MutexLock marker(marker_mu_);
      marker_ = heights;
    });
    // A failed tip read or scan ends the round here, before any swap is stepped.
    if (failed) return;
    // The swaps just found are watched before their first step, the book
    // let go meanwhile (a watch reaches the coin wallets).
    if (!found.empty()) watch_records(wallet, found_legs, found);

    held.coins_and_book([&](SwapCoinAccess* btc, SwapCoinAccess* ltc, SwapBookSlot* slot) {
      book_lock_held();  // the legs
      if (slot == nullptr) return;
      // Read again, because the book was let go since the scan and the legs may have been
      // replaced.
      const LegsFor legs = legs_;
      swaps::PassHooks hooks;
      hooks.context = [&](const swaps::SwapRecord& r) {
        swaps::StepContext c;
        c.network = context_.params().network;
        c.now = now;
        c.mempool = mempool[r.coin == swaps::Asset::ltc ? 1 : 0];
        return c;
      };
      // Legs given by set_legs win over the runner. With neither set the hook stays empty.
      if (legs) {
        hooks.legs = [&](const swaps::SwapRecord& r) { return legs(wallet, r); };
      } else if (coin_legs_) {
        // Kept beyond this callback, since the sending happens after the locks are gone.
        runner = coin_legs_;
        // begin and end enclose the pass: the legs are used only in between, and end gives back
        // what the steps built to be sent.
        swaps::CoinLegs& real = runner->begin(wallet, btc, ltc);
        hooks.legs = [&real](const swaps::SwapRecord&) -> swaps::LegActions* { return &real; };
      }
      pass = swaps::run_pass(slot->book, hooks);
      if (runner) outbox = runner->end();
      // Whatever goes to the networks goes only from a saved book.
      if (pass->changed || !found.empty() || !outbox.empty()) {
        // Newly found swaps or built transactions call for a save even when the pass itself
        // reports no change.
        auto saved = swaps::save_swap_book(wallet, slot->book, slot->set_aside_first);
        if (saved) {
          // Cleared only by a save that worked; after a failed one the next save still sets the
          // old file aside.
          slot->set_aside_first = false;
        } else {
          failed = saved.error();
          if (runner) runner->hold_back(outbox);
        }
      }
    });
  });
  // What the pass built reaches the networks with no lock held, and only
  // once the book that records it is saved: a restart must find every lock,
  // claim and refund it sent, or it would build another for the same swap.
  // Unsent, they stay in the book as sending and go out after a later save.
  if (runner && failed && !outbox.empty()) {
    context_.app_log().push(std::string(kNotSentLog));
    (void)peers_.settings.record_notices({NewNotice{
        Phrase("tools.notices.said.swapNotSent"), NoticeKind::security,
        Phrase("tools.notices.said.swapNotSentBody", {app::message_value(*failed)})}});
  } else if (runner) {
    // After a failure this is reached only with an empty outbox, so nothing the pass built goes
    // out unsaved.
    runner->deliver(std::move(outbox));
  }

  for (const std::string& line : scan_log) context_.app_log().push(line);
  std::vector<NewNotice> notices;
  if (pass) {
    for (const std::string& line : pass->log) context_.app_log().push(line);
    // The coin wallets get the choice even when the save failed. Without a pass they are left with
    // none, as it was forgotten at the start of the tick.
    SwapLockSets sets;
    sets.safe = pass->locks.safe;
    sets.unsafe = pass->locks.unsafe;
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      twins.with_swap_coin(coin, [&](SwapCoinAccess* cw) {
        if (cw != nullptr) cw->choose_rebroadcast(sets, coin);
      });
    }
    // Notices tell of steps the book has recorded, so a failed save drops them.
    if (!failed) notices = std::move(pass->notices);
  }
  if (failed) context_.app_log().push("Swap check failed: " + failed->english());
  // Set after a failed or skipped pass as well, so whatever waits for the first check isn't held
  // back by a failing one.
  set_checked();
  // Done after the pass and with no lock held. Only a coin that is available and still closed is
  // opened.
  for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
    if (!twins.is_open(coin) && twins.available(coin)) twins.open(coin);
  }
  if (notices.empty()) return {};
  return peers_.settings.record_notices(std::move(notices));
}

// Without legs nothing happens, and a record whose legs come back null is passed over while the
// others are still watched.
void Swaps::watch_records(Wallet& wallet, const LegsFor& legs, const std::vector<swaps::SwapRecord>& records) {
  if (!legs) return;
  for (const swaps::SwapRecord& r : records)
    if (swaps::LegActions* l = legs(wallet, r)) l->watch(r);
}

void Swaps::rewatch_open_swaps() {
  (void)SwapLocks(peers_, *this).open([&](Wallet& wallet, SwapLocks::WalletHeld& held) {
    std::vector<swaps::SwapRecord> open;
    LegsFor legs;
    // Only copies are made under the book; the watching follows once it is let go, because a watch
    // reaches the coin wallets.
    const bool loaded = held.book([&](SwapBookSlot* slot) {
      book_lock_held();  // the legs
      if (slot == nullptr) return false;
      legs = legs_;
      // Also the ended ones whose spends are not final yet.
      for (const swaps::SwapRecord& r : slot->book.records)
        if (r.open() || r.until_final) open.push_back(r);
      return true;
    });
    if (loaded) watch_records(wallet, legs, open);
  });
}

// A locked wallet is a failure, whereas a missing book or an unknown counter is a successful
// answer holding none.
MessageOr<std::optional<swaps::SwapView>> Swaps::swap_detail(std::uint32_t counter) {
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const Network network = context_.params().network;
  using Answer = MessageOr<std::optional<swaps::SwapView>>;
  SwapLocks locks(peers_, *this);
  return locks.all([&](Wallet& wallet, SwapCoinAccess* btc, SwapCoinAccess* ltc,
                       SwapBookSlot* slot) -> Answer {
    book_lock_held();  // the legs
    if (slot == nullptr) return std::optional<swaps::SwapView>();
    const auto& records = slot->book.records;
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const swaps::SwapRecord& r) { return r.counter == counter; });
    if (it == records.end()) return std::optional<swaps::SwapView>();
    // The observation works on a copy, so looking at a swap never changes its record.
    swaps::SwapRecord copy = *it;
    std::optional<swaps::SwapStatus> status;
    if (copy.open() && legs_) {
      // If these legs give null the status stays empty; the runner isn't tried instead.
      if (swaps::LegActions* legs = legs_(wallet, copy)) {
        auto observed = legs->observe(copy);
        // A failed observation isn't passed on: the view is then built without a status and shows
        // the problem, the last reading or that it is checking.
        if (observed) status = std::move(*observed);
      }
    } else if (copy.open() && coin_legs_) {
      // Borrows the runner for one observation; what end gives back is dropped, as a view sends
      // nothing.
      auto observed = coin_legs_->begin(wallet, btc, ltc).observe(copy);
      (void)coin_legs_->end();
      if (observed) status = std::move(*observed);
    }
    return swaps::swap_view_of(network, copy, status ? &*status : nullptr, now);
  });
}

MessageOr<std::vector<swaps::SwapView>> Swaps::swap_list() {
  // Counters are gathered first and the book let go, because swap_detail takes the locks itself
  // for each swap. Records at the back come first.
  std::vector<std::uint32_t> counters;
  {
    MutexLock lock(book_mu_);
    if (!book_) return std::vector<swaps::SwapView>();
    for (auto it = book_->book.records.rbegin(); it != book_->book.records.rend(); ++it)
      counters.push_back(it->counter);
  }
  std::vector<swaps::SwapView> out;
  for (std::uint32_t c : counters) {
    auto one = swap_detail(c);
    if (!one) return fail(std::move(one).error());
    // A record that went away between the two steps comes back as none and is left out.
    if (*one) out.push_back(std::move(**one));
  }
  return out;
}

Swaps::Swaps(AppContext& context, SwapsPeers peers)
    : context_(context), peers_(peers), view_(std::make_shared<BookView>(*this)) {
  peers_.twins.set_swap_view(view_);
}

bool Swaps::book_filled() const {
  MutexLock lock(book_mu_);
  return book_ != nullptr;
}

bool Swaps::board_filled() const {
  MutexLock lock(board_mu_);
  return board_ != nullptr;
}

void Swaps::reload_swap_records() {
  // Cleared before the locks are asked for, so it happens even with no wallet open.
  clear_checked();
  (void)SwapLocks(peers_, *this).open([&](Wallet& wallet, SwapLocks::WalletHeld& held) {
    // The file is read and parsed before the book's lock is taken, so that lock covers only the
    // exchange.
    LoadedBook loaded = read_book(wallet, context_.app_log());
    auto slot = std::make_unique<SwapBookSlot>();
    slot->book = std::move(loaded.book);
    slot->set_aside_first = loaded.unreadable;
    // Declared outside the callback so that the replaced book is destroyed after its lock is let
    // go.
    std::unique_ptr<SwapBookSlot> old;
    held.book([&](SwapBookSlot*) {
      book_lock_held();  // the slot itself is replaced
      old = std::exchange(book_, std::move(slot));
      MutexLock marker(marker_mu_);
      // With no marker the next tick scans whatever the tips are, which an unreadable book depends
      // on to find its swaps.
      marker_.reset();
    });
  });
  // The open swaps' locks are followed again.
  rewatch_open_swaps();
}

// Takes each lock alone, one after the other. The old book is moved out and destroyed when the
// function returns, outside its lock.
void Swaps::close() {
  std::unique_ptr<SwapBookSlot> old;
  {
    MutexLock lock(book_mu_);
    old = std::move(book_);
  }
  {
    MutexLock lock(counters_mu_);
    counters_.clear();
  }
  set_marker(std::nullopt);
  clear_checked();
}

std::size_t Swaps::open_swap_count(swaps::Asset coin) const {
  MutexLock lock(book_mu_);
  if (!book_) return 0;
  return static_cast<std::size_t>(std::count_if(
      book_->book.records.begin(), book_->book.records.end(),
      [&](const swaps::SwapRecord& r) { return r.open() && r.coin == coin; }));
}

void Swaps::note_coin_send(swaps::Asset coin, swaps::BtcSendRecord send) {
  // Carried out of the callback so that the log line is written with the locks let go.
  bool failed = false;
  (void)SwapLocks(peers_, *this).open_book([&](Wallet& wallet, SwapBookSlot* slot) {
    if (slot == nullptr) return;
    slot->book.note_coin_send(coin, std::move(send));
    if (swaps::save_swap_book(wallet, slot->book, slot->set_aside_first))
      slot->set_aside_first = false;
    else
      failed = true;
  });
  if (failed) context_.app_log().push(std::string(kNotSavedLog));
}

std::optional<swaps::SwapsDue> Swaps::swaps_due() const {
  return swaps::load_swaps_due(context_.wallet_folder());
}

// Works out the earliest time still ahead. With now 1000 and times 900, 1600 and 1300, the 900 has
// passed, 1300 is chosen and 300 seconds are left.
std::optional<SwapHold> swap_hold_of(const swaps::SwapsDue& due, std::uint64_t now,
                                     std::optional<std::int32_t> utc_offset) {
  if (due.open == 0) return std::nullopt;
  std::optional<std::uint64_t> earliest;
  for (std::uint64_t t : due.act_by) {
    // A time equal to now counts as passed, so the subtraction below neither wraps nor gives 0.
    if (t > now && (!earliest || t < *earliest)) earliest = t;
  }
  // Swaps are open but no time lies ahead, so the words say to wait until they finish.
  if (!earliest) return SwapHold{due.open, std::string(swaps::kUntilItFinishes), std::nullopt, std::nullopt, false};
  return SwapHold{due.open,
                  swaps::in_about_text(now, *earliest, utc_offset.has_value(), utc_offset.value_or(0)),
                  *earliest, *earliest - now, utc_offset.has_value()};
}

std::optional<SwapHoldTimes> swap_hold_times_of(const swaps::SwapsDue& due, std::uint64_t now,
                                                std::optional<std::int32_t> utc_offset) {
  std::optional<SwapHold> hold = swap_hold_of(due, now, utc_offset);
  if (!hold) return std::nullopt;
  // The same choice as in swap_hold_of, so this act_by and the hold's agree; the two loops must
  // change together.
  std::optional<std::uint64_t> earliest;
  for (std::uint64_t t : due.act_by) {
    if (t > now && (!earliest || t < *earliest)) earliest = t;
  }
  return SwapHoldTimes{std::move(*hold), earliest, now, utc_offset};
}

std::optional<SwapHold> Swaps::swap_hold() const {
  std::optional<SwapHoldTimes> times = swap_hold_times();
  if (!times) return std::nullopt;
  return std::move(times->hold);
}

std::optional<SwapHoldTimes> Swaps::swap_hold_times() const {
  std::optional<swaps::SwapsDue> due;
  {
    MutexLock lock(book_mu_);
    // The book in memory comes first; the file is read only when this gave nothing, as while the
    // wallet is locked.
    if (book_) due = swaps::swaps_due_of(book_->book.records);
  }
  if (!due) due = swaps::load_swaps_due(context_.wallet_folder());
  if (!due) return std::nullopt;
  return swap_hold_times_of(*due, context_.wall_clock().unix_seconds(), peers_.settings.utc_offset());
}

void Swaps::add_session_counters(std::span<const std::uint32_t> counters) {
  MutexLock lock(counters_mu_);
  counters_.insert(counters.begin(), counters.end());
}

bool Swaps::take_session_counter(std::uint32_t counter) {
  MutexLock lock(counters_mu_);
  // Taking out and testing are one step under the lock, so of two callers with the same counter
  // only one gets true.
  return counters_.erase(counter) > 0;
}

std::set<std::uint32_t> Swaps::session_counters() const {
  MutexLock lock(counters_mu_);
  return counters_;
}

std::optional<SwapCheckMarker> Swaps::marker() const {
  MutexLock lock(marker_mu_);
  return marker_;
}

// Setting none makes the next swap_tick scan for lost swaps even if no tip has moved.
void Swaps::set_marker(std::optional<SwapCheckMarker> marker) {
  MutexLock lock(marker_mu_);
  marker_ = marker;
}

}  // namespace solvenby::app
