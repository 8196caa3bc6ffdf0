// The offer tick over a full-node core on a mined chain and relays in
// memory: the own offer posted once its fee is in a block (and the same
// message again after every relay refused it), ended when it ran out, kept
// online, left alone while the wallet is locked or the board can't be
// used; a taker's swap ended when the maker went elsewhere, and accepts
// forgotten after a day.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_core/swaps/tests/offer_fixture.h"
#include "app_core/testing/swap_book_probe.h"
#include "contract/catalog.h"

namespace solvenby::offers_testing {
namespace {

using swaps::OfferState;

class OfferTick : public OfferFixture {
 public:
  void confirm_fee() {
    m.mine_to_finder(1);
    m.sync_wallet();
  }
  bool on_board(const std::string& id) {
    return swaps().with_board(
        [&](offers::SwapBoardCache& c) { return c.board().entry(*offers::parse_board_id(id)) != nullptr; });
  }
  // Every field the tick may change, for comparing before and after.
  static std::string fields(const swaps::OfferRecord& r) {
    return std::string(swaps::kOfferStateNames[static_cast<int>(r.state)]) + "|" + r.id.value_or("-") + "|" +
           std::to_string(r.offer_time.value_or(0)) + "|" + std::to_string(r.fee_height.value_or(0)) + "|" +
           r.problem.value_or("-");
  }
};

TEST_F(OfferTick, AnUnconfirmedFeeWaitsThenTheOfferIsPosted) {
  post();
  swaps().offer_tick();
  std::optional<swaps::OfferRecord> r = offer();
  EXPECT_EQ(r->state, OfferState::paying);
  EXPECT_FALSE(r->problem);
  EXPECT_FALSE(r->offer_time);
  EXPECT_FALSE(r->id);
  EXPECT_EQ(relay_posts(), 0u);

  confirm_fee();
  const std::uint64_t fee_height = m.node->with_chain([](ChainState& c) { return c.tip_height(); });
  swaps().offer_tick();
  r = offer();
  EXPECT_EQ(r->state, OfferState::posted) << r->problem.value_or("");
  EXPECT_EQ(r->fee_height, fee_height);
  EXPECT_EQ(r->offer_time, now());
  ASSERT_TRUE(r->id);
  EXPECT_FALSE(r->problem);
  EXPECT_TRUE(on_board(*r->id));
  EXPECT_TRUE(logged("Your swap offer is on the board"));
  EXPECT_EQ(relay(kRelayA).posts.size(), 1u);
  EXPECT_EQ(relay(kRelayB).posts.size(), 1u);
}

TEST_F(OfferTick, WhenEveryRelayRefusesTheSameMessageIsSentNextTime) {
  post();
  confirm_fee();
  relays_refuse(true);
  swaps().offer_tick();
  const std::optional<swaps::OfferRecord> first = offer();
  EXPECT_EQ(first->state, OfferState::paying);
  EXPECT_EQ(first->problem, contract::english_of("refusals.relaysDidntTake"));
  EXPECT_EQ(first->problem_said, Phrase("refusals.relaysDidntTake"));
  ASSERT_TRUE(first->offer_time);
  ASSERT_TRUE(first->id);
  EXPECT_TRUE(first->fee_height);

  // Later, the relays take it: the same time, so the same id.
  advance(30);
  relays_refuse(false);
  swaps().offer_tick();
  const std::optional<swaps::OfferRecord> second = offer();
  EXPECT_EQ(second->state, OfferState::posted);
  EXPECT_EQ(second->offer_time, first->offer_time);
  EXPECT_EQ(second->id, first->id);
  EXPECT_FALSE(second->problem);
  EXPECT_FALSE(second->problem_said);
  EXPECT_TRUE(on_board(*second->id));
}

TEST_F(OfferTick, AnOfferPastItsEndExpiresWhetherPayingOrPosted) {
  const struct {
    const char* what;
    bool posted_first;
  } cases[] = {{"its fee never confirmed", false}, {"on the board", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    post(btc_draft(1));
    if (c.posted_first) {
      confirm_fee();
      swaps().offer_tick();
      ASSERT_EQ(offer()->state, OfferState::posted);
    }
    const std::size_t posts = relay_posts();
    advance(3'600);
    swaps().offer_tick();
    const std::optional<swaps::OfferRecord> r = offer();
    EXPECT_EQ(r->state, OfferState::expired);
    EXPECT_EQ(r->id.has_value(), c.posted_first);
    EXPECT_EQ(relay_posts(), posts);
    // Once expired the tick leaves it be, even with the fee confirmed now.
    confirm_fee();
    swaps().offer_tick();
    EXPECT_EQ(offer()->state, OfferState::expired);
  }
}

TEST_F(OfferTick, ALockedWalletChangesNothingAboutTheOwnOffer) {
  post(btc_draft(1));
  confirm_fee();
  const std::string was = fields(*offer());
  core().session().lock_wallet();
  swaps().offer_tick();
  // Even past its end.
  advance(3'600);
  swaps().offer_tick();
  ASSERT_TRUE(core().session().unlock(kPassword));
  use_legs();
  EXPECT_EQ(fields(*offer()), was);
  EXPECT_EQ(relay_posts(), 0u);
}

class NoBoardTick : public OfferFixture {
 public:
  NoBoardTick() { with_chat = false; }
};

TEST_F(NoBoardTick, WithoutRelaysTheTickChangesNothingEvenPastTheEnd) {
  const struct {
    OfferState state;
    std::optional<std::string> id;
  } cases[] = {{OfferState::paying, std::nullopt}, {OfferState::posted, std::string(64, 'b')}};
  ASSERT_TRUE(core().chat().chat_relays().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(swaps::kOfferStateNames[static_cast<int>(c.state)]);
    swaps::OfferRecord r;
    r.counter = 77;
    r.key = *offers::new_board_key();
    r.maker_gives_slvb = true;
    r.maker_window = 1'440;
    r.taker_window = 66;
    r.created = now() - 7'200;
    r.expires = now() - 1;
    r.fee = offers::kDefaultPostingFee;
    r.fee_txid = std::string(64, 'a');
    r.id = c.id;
    r.state = c.state;
    app_core_testing::with_book(swaps(), [&](SwapBookSlot* s) {
      s->book.offer = r.clone();
      s->book.accepts = {swaps::AcceptRecord{std::string(64, 'c'), std::string(64, 'd'), 78, now() - 90'000}};
    });
    swaps().offer_tick();
    EXPECT_EQ(offer(), r);
    // Nor are the taker's accepts pruned.
    EXPECT_EQ(accepts().size(), 1u);
  }
}

TEST_F(OfferTick, APostedOfferSaysItIsOnlineEveryFiveMinutes) {
  post_on_board();
  // Each relay got the offer; its presence follows on the next tick.
  EXPECT_EQ(relay(kRelayA).posts.size(), 1u);
  EXPECT_EQ(relay(kRelayB).posts.size(), 1u);
  auto presence_posts = [&] { return relay(kRelayA).posts.size() - 1; };
  swaps().offer_tick();
  EXPECT_EQ(presence_posts(), 1u);
  advance(299);
  swaps().offer_tick();
  EXPECT_EQ(presence_posts(), 1u);
  advance(1);
  swaps().offer_tick();
  EXPECT_EQ(presence_posts(), 2u);
  // A failed presence is the offer's problem; it stays posted.
  advance(300);
  relays_refuse(true);
  swaps().offer_tick();
  EXPECT_EQ(offer()->state, OfferState::posted);
  EXPECT_EQ(offer()->problem, contract::english_of("refusals.relaysDidntTake"));
  EXPECT_EQ(offer()->problem_said, Phrase("refusals.relaysDidntTake"));
}

// ---- The taker's side ----

class TakerTick : public OfferTick {
 public:
  // This wallet's accept of another wallet's offer: the swap's counter.
  std::uint32_t take(const Secret& maker, std::uint64_t fee_height) {
    offer_id = other_offer(maker, fee_height);
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto view = swaps().accept_swap_offer(approver, offer_id.hex());
    EXPECT_TRUE(view) << view.error();
    own_accept = *offers::parse_board_id(accepts().at(0).accept);
    return view ? view->counter : 0;
  }
  void maker_says(const Secret& maker, SwapBoardMessage::Body body) {
    ASSERT_TRUE(swaps().send_board_message(offers::sign_with_seed(Network::regtest, maker, std::move(body), now())));
  }
  Hash256 offer_id;
  Hash256 own_accept;
};

TEST_F(TakerTick, TheMakersChoiceEndsTheSwapOrLeavesItRunning) {
  const struct {
    const char* what;
    std::function<SwapBoardMessage::Body(TakerTick&)> said;
    std::optional<std::string> ended;  // none: still open
    const char* problem_key;           // the problem's phrase
  } cases[] = {
      {"withdrawn", [](TakerTick& f) { return SwapBoardMessage::Body(SwapWithdraw{f.offer_id}); },
       "The other person took their offer off the board.", "soon.selfSwap.problems.offerWithdrawn"},
      {"taken with another accept",
       [](TakerTick& f) { return SwapBoardMessage::Body(SwapConfirm{f.offer_id, filled(0xee)}); },
       "The other person went with someone else's accept.", "soon.selfSwap.problems.wentElsewhere"},
      {"taken with this accept",
       [](TakerTick& f) { return SwapBoardMessage::Body(SwapConfirm{f.offer_id, f.own_accept}); }, std::nullopt,
       ""},
  };
  std::uint64_t height = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_core_testing::with_book(swaps(), [](SwapBookSlot* s) {
      s->book.records.clear();
      s->book.accepts.clear();
    });
    const Secret maker = seed_of(static_cast<std::uint8_t>(0x90 + height));
    const std::uint32_t counter = take(maker, height++);
    swaps().offer_tick();
    ASSERT_TRUE(record(counter)->open());
    maker_says(maker, c.said(*this));
    swaps().offer_tick();
    const std::optional<swaps::SwapRecord> r = record(counter);
    if (c.ended) {
      EXPECT_EQ(r->outcome, swaps::Outcome::nothing_locked);
      EXPECT_EQ(r->problem, *c.ended);
      EXPECT_EQ(r->problem_phrase(), Phrase(c.problem_key));
      // Its accept goes with the swap.
      EXPECT_TRUE(accepts().empty());
    } else {
      EXPECT_TRUE(r->open());
      EXPECT_EQ(accepts().size(), 1u);
    }
  }
}

TEST_F(TakerTick, AnAcceptIsForgottenADayAfterItWasSent) {
  const std::uint32_t counter = take(seed_of(0x91), 3);
  advance(86'399);
  swaps().offer_tick();
  EXPECT_EQ(accepts().size(), 1u);
  advance(1);
  swaps().offer_tick();
  EXPECT_TRUE(accepts().empty());
  // Its swap is the swap machine's to end.
  EXPECT_TRUE(record(counter)->open());
}

}  // namespace
}  // namespace solvenby::offers_testing
