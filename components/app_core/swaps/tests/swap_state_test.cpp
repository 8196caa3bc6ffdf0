#include "app_core/swaps/swaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/fixed_legs.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"
#include "app_core/text/said.h"
#include "btc/testing/test_signers.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";

swaps::SwapRecord open_record(std::uint32_t counter, swaps::Asset coin) {
  swaps::SwapRecord r;
  r.counter = counter;
  r.coin = coin;
  r.give_amount = 1'000;
  r.get_amount = 2'000;
  r.their_key = std::string(66, '0');
  r.hash = std::string(64, '1');
  r.act_by = 1'800'000'000;
  return r;
}

class SwapStateTest : public ::testing::Test {
 protected:
  SwapStateTest() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
  }
  PinEnv pins;
  LightCore lc;
  AppCore& core() { return *lc.core; }
  Swaps& swaps() { return core().swaps(); }
  std::filesystem::path book_file() { return lc.folder.wallet() / swaps::kBookFile; }

  std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const auto& l : core().app_log().lines()) out.push_back(l.text);
    return out;
  }
  bool logged(const std::string& text) {
    const auto lines = log_texts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  // Saves `book` as the wallet's, then locks and unlocks it.
  void reopen_with(const swaps::SwapBook& book) {
    ASSERT_TRUE(core().session().with_open([&](Wallet& w) { ASSERT_TRUE(swaps::save_swap_book(w, book)); }));
    core().session().lock_wallet();
    ASSERT_TRUE(core().session().unlock(kPassword));
  }
  std::size_t records() {
    return app_core_testing::with_book(
        swaps(), [](SwapBookSlot* s) { return s ? s->book.records.size() : 0; });
  }
};

TEST_F(SwapStateTest, TheBookIsLoadedWithTheWalletAndDroppedWithTheLock) {
  EXPECT_FALSE(swaps().book_filled());
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  // A new wallet has an empty book.
  EXPECT_TRUE(swaps().book_filled());
  EXPECT_TRUE(core().slot_filled(FeatureSlot::swap_book));
  EXPECT_EQ(records(), 0u);
  EXPECT_FALSE(swaps().checked());
  EXPECT_FALSE(swaps().swaps_due());

  swaps::SwapBook book;
  book.records.push_back(open_record(1, swaps::Asset::btc));
  book.records.push_back(open_record(2, swaps::Asset::ltc));
  book.records.push_back(open_record(3, swaps::Asset::btc));
  book.records.back().outcome = swaps::Outcome::swapped;
  swaps().set_checked();
  swaps().set_marker(SwapCheckMarker{1, 2, 3});
  std::vector<std::uint32_t> handed{4, 5};
  swaps().add_session_counters(handed);
  reopen_with(book);

  EXPECT_EQ(records(), 3u);
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::btc), 1u);
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::ltc), 1u);
  // The coin wallets see the same through their view.
  auto view = core().coins().twins().swap_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->open_swaps(TwinCoin::bitcoin), 1u);
  // An open swap of a coin keeps it available, though it was never turned on.
  EXPECT_TRUE(core().coins().twins().available(TwinCoin::bitcoin));
  EXPECT_FALSE(swaps().checked());
  EXPECT_FALSE(swaps().marker());
  // The lock emptied the counters handed out before it.
  EXPECT_TRUE(swaps().session_counters().empty());
  auto due = swaps().swaps_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->open, 2u);

  swaps().set_checked();
  swaps().add_session_counters(handed);
  core().session().lock_wallet();
  EXPECT_FALSE(swaps().book_filled());
  EXPECT_FALSE(swaps().checked());
  EXPECT_TRUE(swaps().session_counters().empty());
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::btc), 0u);
  EXPECT_FALSE(core().coins().twins().available(TwinCoin::bitcoin));
  // While locked, the plain summary answers.
  due = swaps().swaps_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->open, 2u);
  EXPECT_EQ(due->act_by, (std::vector<std::uint64_t>{1'800'000'000, 1'800'000'000}));
  auto hold = swaps().swap_hold();
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->open, 2u);
  EXPECT_EQ(hold->until, "in about 1157 days");
  // Without the file nothing is known to be open.
  std::filesystem::remove(lc.folder.wallet() / swaps::kDueFile);
  EXPECT_FALSE(swaps().swap_hold());
  EXPECT_FALSE(swaps().swaps_due());
}

TEST(SwapHold, Words) {
  const std::uint64_t now = 1'700'000'000;
  struct Row {
    const char* name;
    swaps::SwapsDue due;
    std::optional<std::int32_t> offset;
    std::optional<SwapHold> want;
  };
  const Row rows[] = {
      {"nothing open", swaps::SwapsDue{0, {}}, std::nullopt, std::nullopt},
      {"open, no time", swaps::SwapsDue{1, {}}, std::nullopt, SwapHold{1, "until it finishes", std::nullopt, std::nullopt, false}},
      {"its time passed", swaps::SwapsDue{1, {now - 5}}, std::nullopt, SwapHold{1, "until it finishes", std::nullopt, std::nullopt, false}},
      {"a time of now has passed", swaps::SwapsDue{1, {now}}, std::nullopt, SwapHold{1, "until it finishes", std::nullopt, std::nullopt, false}},
      {"the earliest still ahead", swaps::SwapsDue{3, {now - 100, now + 7'200, now + 600}}, std::nullopt,
       SwapHold{3, "in about 10 minutes", now + 600, 600, false}},
      // 22:13:20 UTC; an hour ahead of UTC the deadline 10 minutes on is 23:23.
      {"with the clock", swaps::SwapsDue{1, {now + 600}}, 60,
       SwapHold{1, "about 11:20 PM today (in 10 minutes)", now + 600, 600, true}},
  };
  for (const Row& row : rows) EXPECT_EQ(swap_hold_of(row.due, now, row.offset), row.want) << row.name;
}

TEST_F(SwapStateTest, AnUnreadableBookIsKeptAsideAndTheFirstSaveWritesANewOne) {
  struct Row {
    const char* name;
    bool garbage_file;  // else a sealed text that isn't a book
    const char* line;
  };
  const Row rows[] = {
      {"unreadable", true, "The swap records could not be read; looking for swaps on chain"},
      {"doesn't parse", false, "The swap records could not be read"},
  };
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  EXPECT_EQ(log_texts().size(), 1u) << "no file, no line";
  for (const Row& row : rows) {
    for (const auto& e : std::filesystem::directory_iterator(lc.folder.wallet()))
      if (e.path().filename().string().starts_with("swaps.sealed.damaged-"))
        std::filesystem::remove(e.path());
    if (row.garbage_file) {
      std::ofstream(book_file(), std::ios::binary | std::ios::trunc) << "not sealed at all";
    } else {
      const std::string text = "{\"records\": 5}";
      ASSERT_TRUE(core().session().with_open([&](Wallet& w) {
        ASSERT_TRUE(wallet::write_swap_records(
            w, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
      }));
    }
    core().session().lock_wallet();
    ASSERT_TRUE(core().session().unlock(kPassword));
    EXPECT_TRUE(logged(row.line)) << row.name;
    EXPECT_TRUE(swaps().book_filled()) << row.name;
    EXPECT_EQ(records(), 0u) << row.name;
    const auto before = std::filesystem::file_size(book_file());

    // The first save moves the old file aside and writes a fresh book.
    swaps().note_coin_send(swaps::Asset::btc, swaps::BtcSendRecord{std::string(64, 'a'), "bc1q", 5});
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(lc.folder.wallet())) {
      if (e.path().filename().string().starts_with("swaps.sealed.damaged-")) {
        ++aside;
        EXPECT_EQ(std::filesystem::file_size(e.path()), before) << row.name;
      }
    }
    EXPECT_EQ(aside, 1) << row.name;
    core().session().lock_wallet();
    ASSERT_TRUE(core().session().unlock(kPassword));
    auto view = core().coins().twins().swap_view();
    ASSERT_EQ(view->sent_records(TwinCoin::bitcoin).size(), 1u) << row.name;
    EXPECT_EQ(view->sends(TwinCoin::bitcoin).size(), 1u) << row.name;
    EXPECT_TRUE(view->sent_records(TwinCoin::litecoin).empty()) << row.name;
  }
}

TEST_F(SwapStateTest, PaymentsNotedThroughTheViewAreSavedAndCapped) {
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  auto view = core().coins().twins().swap_view();
  for (int i = 0; i < 201; ++i) {
    std::string id(64, '0');
    id.replace(0, 3, fmt::format("{:03x}", i));
    view->note_send(TwinCoin::litecoin, swaps::BtcSendRecord{id, "ltc1q", std::uint64_t(i)});
  }
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  const auto sent = view->sent_records(TwinCoin::litecoin);
  ASSERT_EQ(sent.size(), 200u);
  EXPECT_EQ(sent.front().amount, 1u);
  EXPECT_EQ(sent.back().amount, 200u);
  EXPECT_FALSE(logged("The swap records could not be saved"));

  // Locked: a payment is noted nowhere, and nothing fails.
  core().session().lock_wallet();
  view->note_send(TwinCoin::bitcoin, swaps::BtcSendRecord{std::string(64, 'b'), "bc1q", 1});
  EXPECT_TRUE(view->sent_records(TwinCoin::bitcoin).empty());
}

TEST_F(SwapStateTest, TheTickPrunesSavesAndSetsTheFlag) {
  // Locked: nothing to pass over, but the chat may go on.
  EXPECT_TRUE(swaps().swap_tick().empty());
  EXPECT_TRUE(swaps().checked());

  ASSERT_TRUE(core().session().create_wallet(kPassword));
  swaps::SwapBook book;
  for (std::uint32_t i = 0; i < 51; ++i) {
    book.records.push_back(open_record(100 + i, swaps::Asset::btc));
    book.records.back().outcome = swaps::Outcome::refunded;
  }
  book.records.push_back(open_record(1, swaps::Asset::btc));
  reopen_with(book);
  EXPECT_FALSE(swaps().checked());
  // No legs yet: the open record is left as it is; the oldest ended goes.
  EXPECT_TRUE(swaps().swap_tick().empty());
  EXPECT_TRUE(swaps().checked());
  EXPECT_EQ(records(), 51u);
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  EXPECT_EQ(records(), 51u);
  EXPECT_EQ(app_core_testing::with_book(
                swaps(), [](SwapBookSlot* s) { return s->book.records.front().counter; }),
            101u);

  // With legs that see the swap done, the tick ends it, tells it once and saves.
  swaps_testing::FixedLegs legs{swaps::LockView{10, swaps::LockView::kClaimed, true, swaps::LockView::kFinal},
                                swaps::LockView{10, swaps::LockView::kClaimed, true, swaps::LockView::kFinal},
                                swaps::SwapHeights{}, true};
  swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return &legs; });
  const auto notices = swaps().swap_tick();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Swap done");
  EXPECT_EQ(notices[0].kind, NoticeKind::swap);
  EXPECT_TRUE(logged("A swap finished"));
  EXPECT_TRUE(swaps().swap_tick().empty());
  swaps().set_legs(nullptr);
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  // Fifty-two ended records were one too many: the oldest went with the save.
  EXPECT_EQ(records(), 50u);
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::btc), 0u);
  EXPECT_FALSE(swaps().swaps_due());
}

// Legs that count the watches registered and stopped, by counter.
class WatchCountingLegs : public swaps_testing::FixedLegs {
 public:
  using FixedLegs::FixedLegs;
  std::vector<std::uint32_t> watched, forgotten;
  void watch(const swaps::SwapRecord& r) override { watched.push_back(r.counter); }
  void forget_watches(const swaps::SwapRecord& r) override { forgotten.push_back(r.counter); }
};

TEST_F(SwapStateTest, OpenSwapsAreWatchedAfterAReloadAndLetGoOnceTheyEnd) {
  using L = swaps::LockView;
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  WatchCountingLegs waiting{L{1'000, L::kUnspent, true, L::kSentNotSeen}, L{}};
  // Both claims in final blocks: nothing left to follow.
  WatchCountingLegs done{L{10, L::kClaimed, true, L::kFinal, true},
                         L{10, L::kClaimed, true, L::kFinal, true}, swaps::SwapHeights{}, true};
  WatchCountingLegs* legs = &waiting;
  swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return legs; });
  swaps::SwapBook book;
  book.records.push_back(open_record(1, swaps::Asset::btc));
  book.records.push_back(open_record(2, swaps::Asset::ltc));
  book.records.push_back(open_record(3, swaps::Asset::btc));
  book.records.back().outcome = swaps::Outcome::swapped;
  reopen_with(book);
  // The open swaps are watched again (at the reload and at each coin
  // wallet's opening); the ended one is not.
  EXPECT_EQ(std::set<std::uint32_t>(waiting.watched.begin(), waiting.watched.end()),
            (std::set<std::uint32_t>{1, 2}));
  EXPECT_FALSE(swaps().marker());

  EXPECT_TRUE(swaps().swap_tick().empty());
  EXPECT_TRUE(waiting.forgotten.empty());
  // The chains were scanned at these tips; the next scan waits for one to move.
  EXPECT_EQ(swaps().marker(), (SwapCheckMarker{0, 0, 0}));

  legs = &done;
  EXPECT_EQ(swaps().swap_tick().size(), 2u);
  EXPECT_EQ(done.forgotten, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(swaps().swap_tick().empty());
  EXPECT_EQ(done.forgotten.size(), 2u);
  swaps().set_legs(nullptr);
}

// A swap ended by a claim not yet final is still followed after a
// restart, and when a reorganisation takes the claim back the swap is open
// again and claims once more; once the claim is final it is let go.
TEST_F(SwapStateTest, AClaimTakenBackAfterTheSwapEndedAndARestartIsSentAgain) {
  using L = swaps::LockView;
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  // A taker giving SLVB: the maker claimed its lock with the secret, and
  // its own claim of the maker's Bitcoin is in a block, not final yet.
  const L own_claimed{10, L::kClaimed, true, L::kFinal, true};
  const L their_claimed{20, L::kClaimed, true, L::kFinal, false};
  WatchCountingLegs legs{own_claimed, their_claimed, swaps::SwapHeights{}, true};
  swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return &legs; });
  swaps::SwapBook book;
  book.records.push_back(open_record(1, swaps::Asset::btc));
  reopen_with(book);
  auto notices = swaps().swap_tick();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Swap done");
  EXPECT_TRUE(legs.forgotten.empty());

  // The app stops and starts again: the ended swap is watched again.
  legs.watched.clear();
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  const swaps::SwapRecord ended =
      app_core_testing::with_book(swaps(), [](SwapBookSlot* s) { return s->book.records.at(0); });
  EXPECT_EQ(ended.outcome, swaps::Outcome::swapped);
  EXPECT_TRUE(ended.until_final);
  EXPECT_NE(std::find(legs.watched.begin(), legs.watched.end(), 1u), legs.watched.end());
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::btc), 0u);

  // The block with the claim is replaced by one without it.
  legs.see(own_claimed, L{20, L::kUnspent, true, L::kFinal});
  notices = swaps().swap_tick();
  const swaps::SwapRecord again =
      app_core_testing::with_book(swaps(), [](SwapBookSlot* s) { return s->book.records.at(0); });
  EXPECT_TRUE(again.open());
  ASSERT_TRUE(again.spend);
  EXPECT_TRUE(again.spend->claim);
  EXPECT_EQ(legs.actions, 1);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].title, "A swap is going again");
  EXPECT_TRUE(logged(std::string(swaps::kSwapReopenedLog)));
  // Open again: it counts as open, on disk too.
  EXPECT_EQ(swaps().open_swap_count(swaps::Asset::btc), 1u);
  auto due = swaps().swaps_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->open, 1u);

  // The new claim reaches a final block: done again, and let go.
  legs.see(own_claimed, L{20, L::kClaimed, true, L::kFinal, true});
  notices = swaps().swap_tick();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Swap done");
  EXPECT_EQ(legs.forgotten, (std::vector<std::uint32_t>{1}));
  legs.watched.clear();
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  EXPECT_TRUE(legs.watched.empty());
  swaps().set_legs(nullptr);
}

// After a start, until the pass reads a swap's locks again, a reading that
// misses a lock the last one saw (here the own lock, not seen yet by a
// reader starting again, which read "Locking your SLVB…" for a lock long on
// its chain) is not shown: the swap is checking, last read at the time of
// the reading before the start, whose words the phrase carries for its
// steps. The next pass's reading is shown again.
TEST_F(SwapStateTest, AfterAStartASwapSaysItsLastReadingUntilItIsReadAgain) {
  using L = swaps::LockView;
  const struct {
    const char* what;
    bool maker;
    L own, other;
    const char* said;
  } cases[] = {
      {"maker waiting for their lock", true, L{1'000, L::kUnspent, true, L::kFinal}, L{},
       "soon.selfSwap.stands.waitingTheyLockRefund"},
      {"taker waiting for their claim", false, L{1'000, L::kUnspent, true, L::kFinal},
       L{2'000, L::kUnspent, true, L::kFinal}, "soon.selfSwap.stands.waitingTheyCollect"},
  };
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    swaps_testing::FixedLegs legs{c.own, c.other};
    const auto use_legs = [&] { swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return &legs; }); };
    use_legs();
    swaps::SwapRecord record = open_record(1, swaps::Asset::btc);
    record.maker = c.maker;
    record.our_lock_txid = std::string(64, 'a');
    swaps::SwapBook book;
    book.records.push_back(record);
    reopen_with(book);
    (void)swaps().swap_tick();
    const std::uint64_t read_at = lc.clock.unix_seconds();
    auto before = swaps().swap_detail(1);
    ASSERT_TRUE(before && *before);
    ASSERT_TRUE((*before)->status_phrase);
    EXPECT_EQ((*before)->status_phrase->key, c.said);

    swaps().set_legs(nullptr);
    lc.clock.advance(std::chrono::seconds(600));
    lc.restart();
    use_legs();
    ASSERT_TRUE(core().session().unlock(kPassword));
    // The reader starting again doesn't see the own lock yet.
    legs.see(L{1'000, L::kUnspent, true, L::kSentNotSeen}, L{});
    auto after = swaps().swap_detail(1);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->state, "open");
    EXPECT_EQ((*after)->status, "Checking\u2026 (last read " +
                                    app::value_english(PhraseValue::of_time(static_cast<std::int64_t>(read_at))) +
                                    ")");
    EXPECT_EQ((*after)->status_phrase,
              Phrase("soon.selfSwap.stands.lastRead",
                     {PhraseValue::of_time(static_cast<std::int64_t>(read_at)),
                      PhraseValue::of_phrase(*(*before)->status_phrase)}));
    // A reader that says it is checking the lock is believed.
    if (c.maker) {
      legs.see(L{1'000, L::kUnspent, true, L::kSentNotSeen, false, true}, L{});
      auto checking = swaps().swap_detail(1);
      ASSERT_TRUE(checking && *checking && (*checking)->status_phrase);
      EXPECT_EQ((*checking)->status_phrase->key, "soon.selfSwap.stands.checkingYourLock");
    }

    // Read again: what the chains show now.
    legs.see(c.own, c.other);
    (void)swaps().swap_tick();
    auto again = swaps().swap_detail(1);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->status_phrase, (*before)->status_phrase);
    swaps().set_legs(nullptr);
  }
}

// The book lost a swap whose Bitcoin lock this wallet sent: the tick's
// scan brings it back from the lock's note, watches it, and scans again
// only when a tip moved or the marker was cleared; a counter the book
// knows never comes back, also after its record is gone.
TEST_F(SwapStateTest, ALostSwapComesBackFromItsNoteOnce) {
  using L = swaps::LockView;
  ::setenv("SOLVENBY_BTC", "1", 1);
  TwinWallets& twins = core().coins().twins();
  twins.set_client_maker(TwinCoin::bitcoin, []() -> Result<std::unique_ptr<CoinChain>, std::string> {
    return std::unique_ptr<CoinChain>(std::make_unique<app_core_testing::QuietChain>(TwinCoin::bitcoin));
  });
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  ASSERT_TRUE(twins.is_open(TwinCoin::bitcoin));
  app_core_testing::fund_coin_wallet(twins, TwinCoin::bitcoin, 2'000'000, 1);
  ASSERT_TRUE(app_core_testing::price_twins(core(), lc.clock.unix_seconds(), 50'000'000'000));
  WatchCountingLegs waiting{L{1'000, L::kUnspent, true, L::kSentNotSeen}, L{}};
  swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return &waiting; });
  // Nothing locked yet: the scan finds nothing and marks the tips.
  EXPECT_TRUE(swaps().swap_tick().empty());
  EXPECT_EQ(records(), 0u);
  ASSERT_TRUE(swaps().marker());

  std::uint32_t n = 0;
  ASSERT_TRUE(core().session().with_open([&](Wallet& w) {
    n = *wallet::reserve_swap_keys(w, {});
    SwapDeal d;
    d.hash.bytes.fill(0x44);
    d.amount = 5'000;
    d.our_timeout = 500;
    d.their_timeout = 400;
    d.their_key = btc::test::TestKeySigner(0x31).public_key();
    d.taker = true;
    app_core_testing::with_coin_wallet(twins, TwinCoin::bitcoin, [&](CoinWalletState* cw) {
      const std::vector<const btc::BtcWallet*> all{&cw->wallet};
      auto lock = wallet::fund_btc_swap(w, cw->wallet, all, n, d, 100'000, 1'000);
      ASSERT_TRUE(lock) << lock.error().message();
      ASSERT_TRUE(cw->wallet.apply_and_persist(lock->tx, lc.clock.unix_seconds()));
    });
  }));
  // The Bitcoin tip didn't move: no scan yet.
  swaps().swap_tick();
  EXPECT_EQ(records(), 0u);

  swaps().set_marker(std::nullopt);
  swaps().swap_tick();
  ASSERT_EQ(records(), 1u);
  EXPECT_TRUE(logged("A swap was found from its note on chain"));
  EXPECT_NE(std::find(waiting.watched.begin(), waiting.watched.end(), n), waiting.watched.end());
  const swaps::SwapRecord found =
      app_core_testing::with_book(swaps(), [](SwapBookSlot* s) { return s->book.records[0]; });
  EXPECT_EQ(found.counter, n);
  EXPECT_TRUE(found.restored);
  EXPECT_EQ(found.give, swaps::Asset::btc);
  EXPECT_EQ(found.give_amount, 100'000u);
  // It was saved with the book.
  swaps().set_legs(nullptr);
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  EXPECT_EQ(records(), 1u);

  // Gone from the book (as a pruned record goes), the swap stays known.
  app_core_testing::with_book(swaps(), [](SwapBookSlot* s) { s->book.records.clear(); });
  swaps().set_marker(std::nullopt);
  swaps().swap_tick();
  EXPECT_EQ(records(), 0u);
  ::unsetenv("SOLVENBY_BTC");
}

TEST_F(SwapStateTest, TheListIsNewestFirst) {
  EXPECT_EQ(swaps().swap_list().value().size(), 0u) << "no book: an empty list";
  EXPECT_EQ(swaps().swap_detail(1).error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(core().session().create_wallet(kPassword));
  swaps::SwapBook book;
  book.records.push_back(open_record(1, swaps::Asset::btc));
  book.records.push_back(open_record(2, swaps::Asset::ltc));
  book.records.back().outcome = swaps::Outcome::refunded;
  reopen_with(book);
  const auto list = swaps().swap_list();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].counter, 2u);
  // Its refund's payment was never noted: what came back isn't known.
  EXPECT_EQ((*list)[0].status,
            "Your SLVB came back: the 0.00001 SLVB you locked, less its network fee (the amount that arrived is "
            "unknown).");
  EXPECT_EQ((*list)[1].status, "Checking\u2026");
  EXPECT_EQ(swaps().swap_detail(3).value(), std::nullopt);
}

TEST_F(SwapStateTest, SessionCounters) {
  std::vector<std::uint32_t> handed{7, 9};
  swaps().add_session_counters(handed);
  EXPECT_TRUE(swaps().take_session_counter(7));
  EXPECT_FALSE(swaps().take_session_counter(7));
  EXPECT_FALSE(swaps().take_session_counter(8));
  EXPECT_EQ(swaps().session_counters(), (std::set<std::uint32_t>{9}));
}

}  // namespace
}  // namespace solvenby::app
