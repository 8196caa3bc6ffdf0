// The offer commands over a full-node core on a mined chain and relays in
// memory: posting (its refusals, its hours, one offer at a time, the fee
// and the offer saved together), taking another wallet's offer, confirming
// an accept of the own offer, and withdrawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/sends/tests/sends_access.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/tests/offer_fixture.h"
#include "app_core/testing/disk_copy.h"
#include "app_core/testing/swap_book_probe.h"
#include "common/amount.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "node/mempool/mempool.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/swap_payments.h"

namespace solvenby::offers_testing {
namespace {

using swaps::OfferState;

constexpr std::string_view kNoOfferUp = "You have no offer up.";

class OfferCommands : public OfferFixture {
 public:
  std::size_t pool_size() {
    return m.node->mempool().with_pool([](const Mempool& p) { return p.size(); });
  }
  std::set<std::uint32_t> session() { return swaps().session_counters(); }
  // Spends the wallet's safety state holds for payments being made.
  std::size_t held_spends() {
    auto n = core().session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
      auto s = wallet::safety_snapshot(w);
      if (!s) return fail(s.error().message());
      return s->spends.size();
    });
    EXPECT_TRUE(n);
    return n ? *n : 0;
  }
  // With `block`, a directory with a file in it stands where the book is
  // saved, so every save fails; without, the book's file can be written.
  void block_book_file(bool block) {
    const std::filesystem::path book = m.folder.wallet() / swaps::kBookFile;
    if (block) {
      std::filesystem::remove(book);
      std::filesystem::create_directories(book / "in-the-way");
    } else {
      std::filesystem::remove_all(book);
    }
  }
  // An accept of the own offer from another wallet's key, with the locks
  // the maker's offer asks for at this wallet's Bitcoin height, sent now.
  Hash256 send_accept(const Secret& seed, std::uint8_t key_tag, std::int64_t taker_lock_off = 0) {
    const std::optional<swaps::OfferRecord> mine = offer();
    SwapAccept a;
    a.offer_id = *offers::parse_board_id(*mine->id);
    a.taker_key = taker_key(key_tag);
    a.maker_window = mine->maker_window;
    a.taker_window = static_cast<std::uint32_t>(btc_tip() + mine->taker_window + taker_lock_off);
    const SwapBoardMessage message = offers::sign_with_seed(Network::regtest, seed, a, now());
    EXPECT_TRUE(swaps().send_board_message(message));
    return message.id();
  }
  std::optional<chat_sync::swap_board::OfferOutcome> board_status(const std::string& offer_id) {
    return swaps().with_board(
        [&](offers::SwapBoardCache& c) { return c.board().outcome(*offers::parse_board_id(offer_id)); });
  }
};

// ---- Posting ----

TEST_F(OfferCommands, APostIsRefusedBeforeTheQuestionAndChangesNothing) {
  const struct {
    const char* what;
    std::function<void(offers::OfferDraft&)> change;
    std::string refusal;
  } cases[] = {
      {"an upper-case coin", [](offers::OfferDraft& d) { d.coin = "BTC"; }, "Swaps are for Bitcoin or Litecoin."},
      {"another coin", [](offers::OfferDraft& d) { d.coin = "xmr"; }, "Swaps are for Bitcoin or Litecoin."},
      {"no SLVB", [](offers::OfferDraft& d) { d.slvb_amount = " 0.00000000 "; },
       "Enter the SLVB amount as a number above zero."},
      {"no Bitcoin", [](offers::OfferDraft& d) { d.coin_amount = "0"; }, "Enter the BTC amount as a number above zero."},
      {"0 hours", [](offers::OfferDraft& d) { d.hours = 0; }, "An offer can stay up from 1 hour to 1 week."},
      {"169 hours", [](offers::OfferDraft& d) { d.hours = 169; }, "An offer can stay up from 1 hour to 1 week."},
  };
  const std::set<std::uint32_t> before = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offers::OfferDraft draft = btc_draft();
    c.change(draft);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto posted = swaps().post_swap_offer(approver, draft);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().english(), c.refusal);
    EXPECT_TRUE(approver.shown().empty());
  }
  EXPECT_FALSE(offer());
  EXPECT_EQ(session(), before);
  EXPECT_EQ(pool_size(), 0u);
}

// An offer the wallet can't fund is refused before the question and the
// posting fee, and says what can be spent now.
TEST_F(OfferCommands, AnOfferTheWalletCantFundIsRefusedBeforeTheFee) {
  const auto held = core().session().with_open([](Wallet& w) -> Result<std::string, std::string> {
    return amount::format_amount(w.coins().balances()->spendable);
  });
  ASSERT_TRUE(held);
  const std::string spendable = *held;
  const struct {
    const char* what;
    offers::OfferDraft draft;
    std::string refusal;
    Phrase phrase;  // the page's words: the amounts with their coins
  } cases[] = {
      {"more SLVB than the wallet holds", offers::OfferDraft{true, "btc", "100000", "0.001", 24},
       "This wallet can spend " + spendable +
           " SLVB now, less than the 100,000 SLVB this offer gives and its 0.01 SLVB posting fee. Nothing was paid.",
       Phrase("refusals.offerOverSpendableAndFee",
              {PhraseValue::of_amount(spendable, "SLVB"), PhraseValue::of_amount("100000", "SLVB"),
               PhraseValue::of_amount("0.01", "SLVB")})},
      // The Bitcoin wallet is open and empty.
      {"Bitcoin the coin wallet doesn't hold", offers::OfferDraft{false, "btc", "1", "0.001", 24},
       "This wallet can spend 0 BTC now, less than the 0.001 BTC this offer gives. Nothing was paid.",
       Phrase("refusals.offerOverSpendable",
              {PhraseValue::of_amount("0", "BTC"), PhraseValue::of_amount("0.001", "BTC")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto posted = swaps().post_swap_offer(approver, c.draft);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().english(), c.refusal);
    EXPECT_EQ(posted.error().phrase(), c.phrase);
    EXPECT_TRUE(approver.shown().empty());
    EXPECT_FALSE(offer());
    EXPECT_EQ(pool_size(), 0u);
  }
}

TEST_F(OfferCommands, AnHourToAWeekPaysTheFeeAndSavesTheOfferPaying) {
  for (const std::uint32_t hours : {1u, 168u}) {
    SCOPED_TRACE(hours);
    if (offer()) {
      ASSERT_TRUE(swaps().withdraw_swap_offer());
    }
    const std::size_t pool = pool_size();
    // The approval tells the payment's network fee too: one coin pays it,
    // with change.
    const std::uint64_t fee_units =
        wallet::own_chain_fee(1, 0, kOfferFeeExtraBytes + kPaymentOutputBytes, kDefaultFeePerByte);
    const std::string network_fee = amount::format_amount(fee_units);
    const std::string total = amount::format_amount(offers::kDefaultPostingFee + fee_units);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto posted = swaps().post_swap_offer(approver, btc_draft(hours));
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(posted->state, "paying");
    EXPECT_FALSE(posted->offer);
    ASSERT_EQ(approver.shown().size(), 1u);
    EXPECT_EQ(approver.shown()[0].title, "Post this swap offer");
    EXPECT_EQ(approver.shown()[0].button, "Pay and post");
    EXPECT_EQ(approver.shown()[0].message,
              "Offer 1 SLVB for 0.001 BTC, on the public swap board, for " +
                  (hours == 1 ? std::string("1 hour") : std::to_string(hours) + " hours") +
                  ".\n\nPosting costs 0.01 SLVB, paid to the Solvenby dev fund, and a "
                  "network fee of " +
                  network_fee + " SLVB for its payment: " + total +
                  " SLVB leaves your wallet. It isn't refunded.\n\n"
                  "Posting locks nothing. When someone accepts, you confirm before anything is "
                  "locked.\n\n"
                  "Keep Solvenby open while your offer is up: people can only take it while your "
                  "wallet is online.");
    const std::optional<swaps::OfferRecord> r = offer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, OfferState::paying);
    EXPECT_EQ(r->expires, r->created + std::uint64_t{hours} * 3'600);
    EXPECT_EQ(r->created, now());
    EXPECT_EQ(r->maker_window, 1'440u);
    EXPECT_EQ(r->taker_window, 66u);
    EXPECT_EQ(r->slvb_amount, amount::kCoin);
    EXPECT_EQ(r->coin_amount, 100'000u);
    EXPECT_EQ(r->fee, offers::kDefaultPostingFee);
    EXPECT_FALSE(r->id);
    EXPECT_FALSE(r->offer_time);
    // The fee is in the pool, and the counter is the offer's alone.
    EXPECT_EQ(pool_size(), pool + 1);
    // The network fee told is the one the payment paid.
    auto rows = core().activity().history_rows(10);
    ASSERT_TRUE(rows) << rows.error();
    const auto paid = std::find_if(rows->begin(), rows->end(),
                                   [&](const app::HistoryItem& h) { return h.txid == r->fee_txid; });
    ASSERT_NE(paid, rows->end());
    EXPECT_EQ(paid->fee, network_fee);
    EXPECT_FALSE(session().contains(r->counter));
    EXPECT_TRUE(logged("A swap offer's posting fee was paid"));
    // Nothing went to the board yet.
    EXPECT_EQ(relay_posts(), 0u);
  }
}

TEST_F(OfferCommands, OneOfferAtATimeUntilItIsWithdrawnOrExpired) {
  const struct {
    const char* what;
    std::function<void(OfferCommands&)> end;
  } cases[] = {
      {"withdrawn", [](OfferCommands& f) { ASSERT_TRUE(f.swaps().withdraw_swap_offer()); }},
      {"expired", [](OfferCommands& f) { f.advance(24 * 3'600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    post();
    const std::uint32_t first = offer()->counter;
    ScriptedApprover refused({ScriptedAnswer::approve()});
    auto again = swaps().post_swap_offer(refused, btc_draft());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().english(), "You already have an offer up. Take it off the board first: one offer at a time.");
    EXPECT_TRUE(refused.shown().empty());
    c.end(*this);
    // The fee's change confirmed, so the next fee can spend it.
    m.mine_to_finder(1);
    m.sync_wallet();
    post();
    // The new one replaced the old, whose counter is retired.
    EXPECT_NE(offer()->counter, first);
    EXPECT_TRUE(app_core_testing::with_book(
        swaps(), [&](SwapBookSlot* s) { return s->book.retired_counters.contains(first); }));
    ASSERT_TRUE(swaps().withdraw_swap_offer());
  }
}

// Approves after another post put its offer up meanwhile.
class RacedApprover : public Approver {
 public:
  explicit RacedApprover(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    meanwhile_();
    return true;
  }

 private:
  std::function<void()> meanwhile_;
};

TEST_F(OfferCommands, AnOfferPutUpWhileThePostWasAskedStopsItBeforePaying) {
  post();
  ASSERT_TRUE(swaps().withdraw_swap_offer());
  std::optional<swaps::OfferRecord> other = offer();
  m.mine_to_finder(1);
  m.sync_wallet();
  RacedApprover approver([&] {
    app_core_testing::with_book(swaps(), [&](SwapBookSlot* s) {
      s->book.offer = other->clone();
      s->book.offer->state = OfferState::paying;
    });
  });
  auto posted = swaps().post_swap_offer(approver, btc_draft());
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().english(), "You already have an offer up. Take it off the board first: one offer at a time.");
  EXPECT_EQ(pool_size(), 0u);
  EXPECT_EQ(offer()->counter, other->counter);
}

TEST_F(OfferCommands, ADeclinedPostPaysNothing) {
  ScriptedApprover approver({ScriptedAnswer::decline()});
  auto posted = swaps().post_swap_offer(approver, btc_draft());
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().english(), "You didn't approve it, so nothing was posted.");
  EXPECT_EQ(posted.error().phrase(), Phrase("refusals.offerNotPosted"));
  EXPECT_FALSE(offer());
  EXPECT_EQ(pool_size(), 0u);
  EXPECT_EQ(held_spends(), 0u);
}

TEST_F(OfferCommands, AnOfferThatCantBeSavedPaysNoFeeAndLeavesTheOldOne) {
  post();
  ASSERT_TRUE(swaps().withdraw_swap_offer());
  m.mine_to_finder(1);
  m.sync_wallet();
  const std::optional<swaps::OfferRecord> old = offer();
  const std::size_t log_lines = core().app_log().lines().size();
  const std::size_t spends = held_spends();
  block_book_file(true);
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto posted = swaps().post_swap_offer(approver, btc_draft());
  ASSERT_FALSE(posted);
  EXPECT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(pool_size(), 0u);
  EXPECT_EQ(offer(), old);
  EXPECT_FALSE(app_core_testing::with_book(
      swaps(), [&](SwapBookSlot* s) { return s->book.retired_counters.contains(old->counter); }));
  EXPECT_EQ(core().app_log().lines().size(), log_lines);
  // Nothing of the payment is held: once the book saves, the same post
  // goes through.
  EXPECT_EQ(held_spends(), spends);
  block_book_file(false);
  post();
  EXPECT_EQ(pool_size(), 1u);
  EXPECT_EQ(offer()->state, OfferState::paying);
}

// ---- Taking another wallet's offer ----

TEST_F(OfferCommands, TheOwnOfferIsRefusedBeforeAnyKeyIsReserved) {
  post_on_board();
  const std::set<std::uint32_t> before = session();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto taken = swaps().accept_swap_offer(approver, *offer()->id);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), contract::Message(offers::kOwnOfferSaid));
  EXPECT_EQ(session(), before);
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(OfferCommands, AMakerSeenUpTo720SecondsAgoCanBeTaken) {
  const struct {
    std::uint64_t seen_ago;
    bool taken;
  } cases[] = {{721, false}, {720, true}};
  std::uint64_t height = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen_ago);
    const Secret seed = seed_of(static_cast<std::uint8_t>(0x70 + height));
    const Hash256 id = other_offer(seed, height++);
    const std::uint64_t sent = now();
    advance(c.seen_ago);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto view = swaps().accept_swap_offer(approver, id.hex());
    if (!c.taken) {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error(), contract::Message(offers::kMakerOfflineSaid));
      EXPECT_TRUE(approver.shown().empty());
      continue;
    }
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->role, "taker");
    EXPECT_EQ(view->give, "BTC");
    EXPECT_EQ(view->give_amount, "0.002");
    EXPECT_EQ(view->get_amount, "2");
    const std::optional<swaps::SwapRecord> r = record(view->counter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->our_timeout, btc_tip() + 66);
    EXPECT_EQ(r->their_timeout, 1'440u);
    EXPECT_EQ(r->hash, filled(0x66).hex());
    // The taker waits at most 120 SLVB blocks for the maker's lock.
    EXPECT_EQ(r->taker_gives_up_at, r->slvb_from + 120);
    // The accept is on the board and kept.
    const std::vector<swaps::AcceptRecord> kept = accepts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].offer, id.hex());
    EXPECT_EQ(kept[0].counter, view->counter);
    EXPECT_EQ(kept[0].at, sent + c.seen_ago);
    const auto held = swaps().with_board([&](offers::SwapBoardCache& b) { return b.board().accept_for(id); });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].id.hex(), kept[0].accept);
    EXPECT_EQ(held[0].accept.taker_window, r->our_timeout);
  }
}

TEST_F(OfferCommands, AnAcceptThatCantBeSentEndsTheNewSwap) {
  const Hash256 id = other_offer(seed_of(0x71), 3);
  relays_refuse(true);
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto view = swaps().accept_swap_offer(approver, id.hex());
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().english(), contract::english_of("refusals.relaysDidntTake"));
  ASSERT_EQ(approver.shown().size(), 1u);
  const auto records =
      app_core_testing::with_book(swaps(), [](SwapBookSlot* s) { return s->book.records; });
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, swaps::Outcome::nothing_locked);
  EXPECT_EQ(records[0].problem, "The accept couldn't be sent to the maker.");
  EXPECT_EQ(records[0].problem_phrase(), Phrase("refusals.acceptNotSent"));
  EXPECT_TRUE(accepts().empty());
}

// ---- Confirming an accept of the own offer ----

TEST_F(OfferCommands, AnAcceptIsConfirmedUpTo599SecondsAfterItsTime) {
  const struct {
    std::uint64_t after;
    bool started;
  } cases[] = {{600, false}, {599, true}};
  std::uint8_t tag = 0x31;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    if (!offer()) post_on_board();
    const Hash256 accept = send_accept(seed_of(tag), tag);
    ++tag;
    advance(c.after);
    // The offer keeps saying it is online meanwhile.
    swaps().offer_tick();
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto view = swaps().confirm_swap_accept(approver, accept.hex());
    if (!c.started) {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error().english(), "That accept lapsed: it wasn't confirmed in time.");
      EXPECT_EQ(offer()->state, OfferState::posted);
      continue;
    }
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->role, "maker");
    EXPECT_EQ(view->counter, offer()->counter);
    EXPECT_EQ(offer()->state, OfferState::started);
    const std::optional<swaps::SwapRecord> r = record(view->counter);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->our_lock_txid);
    EXPECT_EQ(r->our_timeout, 1'440u);
    // The board hears which accept was taken.
    const auto status = board_status(*offer()->id);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, chat_sync::swap_board::OfferOutcome::Kind::Taken);
    EXPECT_EQ(status->accept, accept);
  }
}

// The maker hears of an accept at the first tick that reads it, with the
// time it has left, and only once: it lapses unless confirmed in time.
TEST_F(OfferCommands, EachNewAcceptIsToldAtOnceWithItsTimeLeft) {
  post_on_board();
  const std::size_t before = core().settings().notices().size();
  send_accept(seed_of(0x45), 0x34);
  advance(60);
  const std::vector<Notice> told = swaps().offer_tick();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Someone accepted your swap offer");
  EXPECT_EQ(told[0].kind, NoticeKind::swap);
  EXPECT_EQ(told[0].body, "It lapses in about 9 minutes unless you confirm it. Open Swap to confirm.");
  EXPECT_EQ(core().settings().notices().size(), before + 1);
  advance(30);
  EXPECT_TRUE(swaps().offer_tick().empty());
  // A second accept is told on its own.
  send_accept(seed_of(0x46), 0x35);
  advance(30);
  const std::vector<Notice> second = swaps().offer_tick();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].body, "It lapses in about 10 minutes unless you confirm it. Open Swap to confirm.");
}

// Legs that block the book's file once the swap they lock for is read back:
// the confirm's own save of the offer is the first to fail.
class BlockingLegs : public swaps_testing::FixedLegs {
 public:
  explicit BlockingLegs(std::function<void()> block)
      : FixedLegs(swaps::LockView{}, swaps::LockView{}), block_(std::move(block)) {}
  MessageOr<swaps::SwapStatus> observe(swaps::SwapRecord& r) override {
    if (armed) block_();
    return FixedLegs::observe(r);
  }
  bool armed = false;

 private:
  std::function<void()> block_;
};

TEST_F(OfferCommands, AConfirmedAcceptAnswersItsSwapWhenTheOfferCantBeMarked) {
  post_on_board();
  BlockingLegs blocking([this] { block_book_file(true); });
  swaps().set_legs([&](Wallet&, const swaps::SwapRecord&) { return &blocking; });
  const Hash256 accept = send_accept(seed_of(0x44), 0x33);
  blocking.armed = true;
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto view = swaps().confirm_swap_accept(approver, accept.hex());
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->role, "maker");
  EXPECT_TRUE(record(view->counter)->our_lock_txid);
  // The mark stays in memory for the next save, with why it wasn't saved.
  EXPECT_EQ(offer()->state, OfferState::started);
  ASSERT_TRUE(offer()->problem);
  const auto lines = core().app_log().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.text.starts_with("The swap offer couldn't be marked as started: ");
  }));
  // The board still hears which accept was taken.
  const auto status = board_status(*offer()->id);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->accept, accept);
  blocking.armed = false;
  block_book_file(false);
  use_legs();
}

TEST_F(OfferCommands, TwoAcceptsWithOneTakerKeyCantBeConfirmedWhicheverIsNamed) {
  post_on_board();
  const Hash256 first = send_accept(seed_of(0x41), 0x31);
  const Hash256 second = send_accept(seed_of(0x42), 0x31);
  for (const Hash256& named : {first, second}) {
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto view = swaps().confirm_swap_accept(approver, named.hex());
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), contract::Message(offers::kCopiedAcceptSaid));
    EXPECT_TRUE(approver.shown().empty());
  }
  EXPECT_EQ(offer()->state, OfferState::posted);
}

TEST_F(OfferCommands, AConfirmIsRefusedWithoutAnOfferUpOrAMatchingAccept) {
  post();
  const std::string some_id(64, 'c');
  ScriptedApprover approver({ScriptedAnswer::approve()});
  // Still paying: nothing is up to confirm for.
  EXPECT_EQ(swaps().confirm_swap_accept(approver, some_id).error().english(), kNoOfferUp);
  m.mine_to_finder(1);
  m.sync_wallet();
  swaps().offer_tick();
  ASSERT_EQ(offer()->state, OfferState::posted);
  EXPECT_EQ(swaps().confirm_swap_accept(approver, "xyz").error(), contract::Message(offers::kNotOnBoardSaid));
  EXPECT_EQ(swaps().confirm_swap_accept(approver, some_id).error().english(), "That accept isn't here any more.");
  // Locks 4 Bitcoin blocks off the offer's.
  const Hash256 off = send_accept(seed_of(0x43), 0x32, 4);
  EXPECT_EQ(swaps().confirm_swap_accept(approver, off.hex()).error(), contract::Message(offers::kLockTimesDifferSaid));
  EXPECT_TRUE(approver.shown().empty());
  EXPECT_EQ(offer()->state, OfferState::posted);
}

// ---- Withdrawing ----

TEST_F(OfferCommands, WithdrawingAPayingOfferSendsNothingAndAPostedOneTellsTheBoard) {
  ScriptedApprover approver;
  EXPECT_EQ(swaps().withdraw_swap_offer().error().english(), kNoOfferUp);
  post();
  ASSERT_TRUE(swaps().withdraw_swap_offer());
  EXPECT_EQ(offer()->state, OfferState::withdrawn);
  EXPECT_EQ(relay_posts(), 0u);
  EXPECT_EQ(swaps().withdraw_swap_offer().error().english(), kNoOfferUp);

  post_on_board();
  const std::size_t posts = relay_posts();
  // A withdrawal no relay takes leaves the offer up.
  relays_refuse(true);
  EXPECT_EQ(swaps().withdraw_swap_offer().error().english(), contract::english_of("refusals.relaysDidntTake"));
  EXPECT_EQ(offer()->state, OfferState::posted);
  relays_refuse(false);
  ASSERT_TRUE(swaps().withdraw_swap_offer());
  EXPECT_EQ(offer()->state, OfferState::withdrawn);
  EXPECT_GT(relay_posts(), posts);
  const auto status = board_status(*offer()->id);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, chat_sync::swap_board::OfferOutcome::Kind::Withdrawn);
}

// The app stopped while the posting fee was being sent, and the network
// refuses it when it is offered again at the next unlock: the offer, still
// paying, says so instead of waiting for a fee that never comes, and can
// be withdrawn so another can be posted.
TEST_F(OfferCommands, APostingFeeRefusedWhenSentAgainAtUnlockIsShownAndTheOfferWithdrawn) {
  NodeApi* door = app_core_testing::SendsAccess::swap_chain_api(core().sends(), nullptr);
  app_core_testing::WatchedSource source(door);
  app_core_testing::SendsAccess::swap_chain_api(core().sends(), &source);
  // The wallet is locked while the fee is out, before its answer is kept.
  source.refusal = "mempool is full";
  source.during_submit = [&] { core().session().lock_wallet(); };
  ScriptedApprover approver({ScriptedAnswer::approve()});
  EXPECT_FALSE(swaps().post_swap_offer(approver, btc_draft()));
  source.during_submit = nullptr;
  source.submitted.clear();
  ASSERT_TRUE(core().session().unlock(kPassword));
  app_core_testing::SendsAccess::swap_chain_api(core().sends(), door);
  ASSERT_EQ(source.submitted.size(), 1u);

  const std::optional<swaps::OfferRecord> r = offer();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, OfferState::paying);
  const std::string refused =
      std::string(offers::kFeeRefusedStart) + "Could not reach the network: mempool is full";
  EXPECT_EQ(r->problem, refused);
  const offers::OfferPostResult shown = offers::describe_offer_state(*r, {}, now(), nullptr);
  EXPECT_EQ(shown.state, "paying");
  EXPECT_EQ(shown.status,
            "The posting fee wasn't paid, so your offer won't go on the board. Withdraw it to post another.");
  EXPECT_EQ(shown.problem, refused);
  EXPECT_EQ(shown.problem_kind, "fee_refused");
  EXPECT_EQ(shown.problem_reason, "Could not reach the network: mempool is full");
  // Said in the page's words: the refusal kept as a message, the node's own
  // words inside it as they came.
  const Phrase said("soon.selfSwap.feeRefused",
                    {PhraseValue::of_phrase(Phrase("refusals.networkUnreachable",
                                                   {PhraseValue::of_text("mempool is full")}))});
  EXPECT_EQ(shown.problem_phrase, std::optional<Phrase>(said));
  // The offer tick leaves it so: its fee is in no block.
  swaps().offer_tick();
  EXPECT_EQ(offer()->problem, refused);
  // The refusal is kept across a lock, read back from the swap book.
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  EXPECT_EQ(offer()->problem, refused);
  EXPECT_EQ(offers::describe_offer_state(*offer(), {}, now(), nullptr).problem_phrase, std::optional<Phrase>(said));

  ASSERT_TRUE(swaps().withdraw_swap_offer());
  EXPECT_EQ(offer()->state, OfferState::withdrawn);
  EXPECT_EQ(relay_posts(), 0u);
  ScriptedApprover again({ScriptedAnswer::approve()});
  EXPECT_TRUE(swaps().post_swap_offer(again, btc_draft()));
}

// The post stopped at each point of its fee's way out: the program killed
// (the core dropped, its folder as it was then, and a new core opened on it
// over the same node) or the wallet locked. After the restart (or unlock)
// a fee that was recorded as sending is in History on its way, its coins
// held, the offer in the book paying with that fee, and the node has it
// (offered again where it hadn't), once only; mined, the offer goes up. One
// whose question was open paid nothing and left no offer.
TEST_F(OfferCommands, APostKilledOrLockedAtEachPointPaysItsFeeOnceOrNotAtAll) {
  enum class At { question_open, sending, node_took_it, locked_sending, locked_node_took_it };
  struct Row {
    const char* name;
    At at;
    bool paid;
  };
  const Row rows[] = {
      {"killed while the question is open", At::question_open, false},
      {"killed once recorded as sending, the node not asked", At::sending, true},
      {"killed once the node took it, its answer not recorded", At::node_took_it, true},
      {"locked once recorded as sending, the node not asked", At::locked_sending, true},
      {"locked while the node takes it", At::locked_node_took_it, true},
  };
  auto in_pool = [&](const Hash256& txid) {
    return m.node->mempool().with_pool([&](const Mempool& p) { return p.by_txid.contains(txid); });
  };
  auto listed = [&](const std::string& txid) -> std::optional<std::uint64_t> {
    auto history = core().activity().history_rows(50);
    if (!history) return std::nullopt;
    for (const app::HistoryItem& h : *history)
      if (h.txid == txid) return h.confirmations;
    return std::nullopt;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (offer() && offer()->up(now())) {
      ASSERT_TRUE(swaps().withdraw_swap_offer());
    }
    const std::optional<swaps::OfferRecord> before = offer();
    const std::size_t pool = pool_size();
    const std::size_t held = held_spends();
    app_core_testing::DiskCopy disk(m.folder.wallet(), pins.pins());
    const bool killed = row.at == At::question_open || row.at == At::sending || row.at == At::node_took_it;

    NodeApi* door = app_core_testing::SendsAccess::swap_chain_api(core().sends(), nullptr);
    app_core_testing::WatchedSource source(door);
    app_core_testing::SendsAccess::swap_chain_api(core().sends(), &source);
    switch (row.at) {
      case At::question_open:
        break;
      case At::sending:
        source.during_submit = [&] { disk.take(); };
        source.refusal = "stopped";  // the program ends before the node hears
        break;
      case At::node_took_it:
        source.after_submit = [&] { disk.take(); };
        break;
      case At::locked_sending:
        source.during_submit = [&] { core().session().lock_wallet(); };
        source.refusal = "stopped";
        break;
      case At::locked_node_took_it:
        source.during_submit = [&] { core().session().lock_wallet(); };
        break;
    }
    if (row.at == At::question_open) {
      app_core_testing::KilledDialog dialog([&] { disk.take(); });
      EXPECT_FALSE(swaps().post_swap_offer(dialog, btc_draft()));
    } else {
      ScriptedApprover approver({ScriptedAnswer::approve()});
      (void)swaps().post_swap_offer(approver, btc_draft());
      ASSERT_EQ(source.submitted.size(), 1u);
    }
    // Later submits go to the node as they come.
    source.during_submit = nullptr;
    source.after_submit = nullptr;
    source.refusal.reset();

    if (killed) {
      ASSERT_TRUE(disk.taken());
      m.core.reset();
      disk.put_back();
      m.core = AppCore::open_full_node(m.node, m.folder.wallet(), app_core_testing::fast_kdf(),
                                       app_core_testing::loopback_services(), AppClocks{&m.clock, &m.clock});
      core().coins().twins().set_client_maker(
          app::TwinCoin::bitcoin, []() -> Result<std::unique_ptr<app::CoinChain>, std::string> {
            return std::unique_ptr<app::CoinChain>(
                std::make_unique<app_core_testing::QuietChain>(app::TwinCoin::bitcoin));
          });
      core().chat().set_relay_opener(relays.opener());
      use_legs();
    } else {
      app_core_testing::SendsAccess::swap_chain_api(core().sends(), door);
    }
    ASSERT_TRUE(core().session().unlock(kPassword));
    m.sync_wallet();

    const std::optional<swaps::OfferRecord> r = offer();
    if (!row.paid) {
      EXPECT_EQ(r, before);
      EXPECT_EQ(pool_size(), pool);
      EXPECT_EQ(held_spends(), held);
      continue;
    }
    ASSERT_TRUE(r);
    ASSERT_NE(before ? before->fee_txid : "", r->fee_txid);
    EXPECT_EQ(r->state, OfferState::paying);
    EXPECT_FALSE(r->problem) << *r->problem;
    const Hash256 fee = Hash256::from(*hex::decode(r->fee_txid));
    EXPECT_EQ(listed(r->fee_txid), std::optional<std::uint64_t>(0)) << "the fee is not on its way";
    EXPECT_EQ(held_spends(), held + 1);
    EXPECT_TRUE(in_pool(fee)) << "the node never had the fee";
    EXPECT_EQ(pool_size(), pool + 1) << "paid twice";
    m.mine_to_finder(1);
    m.sync_wallet();
    swaps().offer_tick();
    EXPECT_EQ(offer()->state, OfferState::posted) << offer()->problem.value_or("");
    EXPECT_EQ(listed(r->fee_txid), std::optional<std::uint64_t>(1));
  }
}

// A refusal of some other payment, or of a fee whose offer is no longer
// paying, leaves the offer as it is.
TEST_F(OfferCommands, ARefusedPaymentOtherThanThePayingFeeChangesNoOffer) {
  post();
  const swaps::OfferRecord before = *offer();
  swaps().note_refused_payment(filled(0x99), "mempool is full");
  EXPECT_EQ(*offer(), before);
  ASSERT_TRUE(swaps().withdraw_swap_offer());
  const Hash256 fee = Hash256::from(*hex::decode(before.fee_txid));
  swaps().note_refused_payment(fee, "mempool is full");
  EXPECT_FALSE(offer()->problem);
}

}  // namespace
}  // namespace solvenby::offers_testing
