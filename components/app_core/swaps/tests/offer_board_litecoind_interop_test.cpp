// The swap board end to end: two full-node cores over one regtest node,
// each with its Litecoin wallet over Debian's litecoind on regtest, and two
// regtest test nodes with relay stores on loopback as both cores' chat
// relays. The maker posts an offer of SLVB for Litecoin (the posting fee
// paid, "paying"); the offer tick puts it on the board once the fee is in a
// block; the taker's board shows it and the taker accepts; the maker's board
// shows the accept, the maker confirms it and the swap ticks bring both
// swaps to "Done". Then, on a fresh pair, an accept the maker's board
// showed can't be confirmed once ten minutes have passed since its time,
// and a withdrawn offer ends the taker's swap with nothing locked at the
// taker's next offer tick.
//
// The relays check message times against their own clock, so the cores'
// clock starts at the real time (each SLVB block moves it a minute on).
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/testing/chat_relays.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/core/app_core.h"
#include "app_core/context/app_log.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/swaps/swap_views.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/litecoind_swap_pair.h"
#include "app_core/testing/scripted_approver.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/testing/relay_node.h"
#include "contract/catalog.h"

namespace solvenby::app {
namespace {

using namespace ltc_swap_testing;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr int kRelayBits = 2;
constexpr const char* kOfferTitle = "Post this swap offer";
constexpr const char* kPayingStatus =
    "Paying the posting fee. Your offer goes on the board once it's in a block (about a minute).";
constexpr const char* kStartedStatus =
    "Someone took it and the swap has started: see it in your swaps below.";
constexpr const char* kWithdrawnReason = "The other person took their offer off the board.";
constexpr const char* kLapsed = "That accept lapsed: it wasn't confirmed in time.";

class OfferBoard : public LitecoindSwapPair {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
    LitecoindSwapPair::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
      relays.push_back(std::make_unique<chat_sync::testing::RelayNode>(
          dir.path() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(relays.back()->process.ok());
      names.push_back(relays.back()->name());
    }
    for (Side* s : {&maker, &taker}) {
      auto set = chat::chat_set_relays(*s->core, names);
      ASSERT_TRUE(set) << set.error();
      ASSERT_EQ(s->core->chat().chat_relays(), names);
    }
  }
  void TearDown() override {
    for (auto& r : relays) EXPECT_TRUE(r->process.stop().has_value());
    LitecoindSwapPair::TearDown();
  }

  Swaps& swaps_of(Side& s) { return s.core->swaps(); }
  swaps::OfferRecord own_offer(Side& s) {
    auto snap = swaps_of(s).own_offer_snapshot();
    EXPECT_TRUE(snap.offer.has_value());
    return snap.offer ? std::move(*snap.offer) : swaps::OfferRecord{};
  }
  std::vector<swaps::AcceptRecord> sent_accepts(Side& s) {
    return swaps_of(s).own_offer_snapshot().accepts;
  }

  // Past the board's 20-second read spacing, so the next unforced read
  // goes to the relays.
  void past_read_spacing() { clock.advance(std::chrono::seconds(offers::kBoardReadSecs + 1)); }

  // The maker offers 0.5 SLVB for 0.2 LTC for two hours; the fee confirms
  // in the next block and the offer tick puts the offer on the board.
  // Gives the offer's id.
  std::string post_offer() {
    offers::OfferDraft draft;
    draft.sell_slvb = true;
    draft.coin = "ltc";
    draft.slvb_amount = " 0.5 ";
    draft.coin_amount = "0.2";
    draft.hours = 2;
    maker_approver.push(ScriptedAnswer::approve());
    auto posted = swaps_of(maker).post_swap_offer(maker_approver, draft);
    EXPECT_TRUE(posted) << posted.error();
    if (!posted) return {};
    EXPECT_EQ(posted->state, "paying");
    EXPECT_EQ(posted->status, kPayingStatus);
    EXPECT_EQ(posted->offer, std::nullopt);
    EXPECT_TRUE(posted->accepts.empty());
    EXPECT_EQ(maker_approver.shown().size(), 1u);
    if (!maker_approver.shown().empty()) {
      EXPECT_EQ(maker_approver.shown().back().title, kOfferTitle);
    }

    const swaps::OfferRecord paying = own_offer(maker);
    EXPECT_EQ(paying.state, swaps::OfferState::paying);
    EXPECT_TRUE(paying.maker_gives_slvb);
    EXPECT_EQ(paying.coin, swaps::Asset::ltc);
    EXPECT_EQ(paying.slvb_amount, kSlvbAmount);
    EXPECT_EQ(paying.coin_amount, kLtcAmount);
    EXPECT_EQ(paying.maker_window, 1'440u);
    EXPECT_EQ(paying.taker_window, 264u);
    EXPECT_EQ(paying.expires, paying.created + 2 * 3'600);
    EXPECT_EQ(paying.fee, offers::kDefaultPostingFee);
    EXPECT_EQ(paying.fee_txid.size(), 64u);
    EXPECT_EQ(paying.id, std::nullopt);

    // Unconfirmed, the fee keeps the offer off the board with no problem.
    swaps_of(maker).offer_tick();
    EXPECT_EQ(own_offer(maker).state, swaps::OfferState::paying);
    EXPECT_EQ(own_offer(maker).problem, std::nullopt);

    mine_slvb();
    sync_all();
    const std::uint64_t fee_block = api->tip()->height;
    swaps_of(maker).offer_tick();
    const swaps::OfferRecord posted_record = own_offer(maker);
    EXPECT_EQ(posted_record.state, swaps::OfferState::posted)
        << posted_record.problem.value_or("no problem");
    EXPECT_EQ(posted_record.problem, std::nullopt);
    EXPECT_EQ(posted_record.fee_height, fee_block);
    EXPECT_TRUE(posted_record.offer_time.has_value());
    EXPECT_TRUE(posted_record.id.has_value());
    // The next tick says the offer is online; nothing goes wrong with it.
    swaps_of(maker).offer_tick();
    EXPECT_EQ(own_offer(maker).problem, std::nullopt);
    return posted_record.id.value_or("");
  }

  // The row of `id` on the taker's board; none when the board doesn't list it.
  std::optional<offers::OfferView> taker_row(const std::string& id) {
    const offers::SwapBoardInfo board = swaps_of(taker).swap_board();
    EXPECT_TRUE(board.available) << board.note.value_or("");
    EXPECT_EQ(board.problem, std::nullopt);
    EXPECT_EQ(board.mine, std::nullopt);
    for (const offers::OfferView& row : board.offers)
      if (row.id == id) return row;
    return std::nullopt;
  }

  // The taker accepts `id`; its book keeps the accept.
  std::optional<swaps::SwapView> accept(const std::string& id) {
    taker_approver.push(ScriptedAnswer::approve());
    auto taken = swaps_of(taker).accept_swap_offer(taker_approver, id);
    EXPECT_TRUE(taken) << taken.error();
    if (!taken) return std::nullopt;
    EXPECT_EQ(taken->role, "taker");
    EXPECT_EQ(taken->give, "LTC");
    EXPECT_EQ(taken->give_amount, "0.2");
    EXPECT_EQ(taken->get, "SLVB");
    EXPECT_EQ(taken->get_amount, "0.5");
    EXPECT_EQ(taken->state, "open");
    EXPECT_FALSE(record(taker).our_lock_txid) << "the taker waits for the maker's lock";
    return *taken;
  }

  chain_testing::TempDir dir;
  std::vector<std::unique_ptr<chat_sync::testing::RelayNode>> relays;
  std::vector<std::string> names;
  ScriptedApprover maker_approver;
  ScriptedApprover taker_approver;
};

TEST_F(OfferBoard, PostedAcceptedAndConfirmedOfferIsSwappedOnBothSides) {
  fund_both();
  const std::string id = post_offer();
  ASSERT_EQ(id.size(), 64u);

  const std::optional<offers::OfferView> row = taker_row(id);
  ASSERT_TRUE(row.has_value()) << "the taker's board doesn't show the offer";
  EXPECT_EQ(row->coin, "LTC");
  EXPECT_TRUE(row->maker_gives_slvb);
  EXPECT_EQ(row->you_get, "SLVB");
  EXPECT_EQ(row->you_get_amount, "0.5");
  EXPECT_EQ(row->you_pay, "LTC");
  EXPECT_EQ(row->you_pay_amount, "0.2");
  EXPECT_EQ(row->rate, "1 SLVB = 0.4 LTC");
  EXPECT_TRUE(row->online);
  EXPECT_FALSE(row->mine);
  EXPECT_TRUE(row->can_accept) << row->why_not.value_or("");
  EXPECT_EQ(row->why_not, std::nullopt);
  // The view asked litecoind's fee estimate in the background; once it is
  // in, what the taker's side would cost is there in figures, as it is for
  // the maker's own offer below.
  const auto has_figures = [](const offers::OfferView& v) {
    const auto figure = [](const std::optional<std::string>& f) {
      return f && f->starts_with("0.0");
    };
    return figure(v.lock_fee) && figure(v.collect_fee);
  };
  swaps_of(taker).join_board_fee_requests();
  const std::optional<offers::OfferView> priced = taker_row(id);
  ASSERT_TRUE(priced.has_value());
  EXPECT_TRUE(has_figures(*priced)) << priced->lock_fee.value_or("none") << " / "
                                    << priced->collect_fee.value_or("none");
  {
    // The maker sees the same offer as its own, not to be taken by itself.
    (void)swaps_of(maker).swap_board();
    swaps_of(maker).join_board_fee_requests();
    const offers::SwapBoardInfo board = swaps_of(maker).swap_board();
    ASSERT_TRUE(board.mine.has_value());
    EXPECT_EQ(board.mine->state, "posted");
    EXPECT_TRUE(board.mine->status.starts_with("On the board.")) << board.mine->status;
    ASSERT_TRUE(board.mine->offer.has_value());
    EXPECT_TRUE(board.mine->offer->mine);
    EXPECT_FALSE(board.mine->offer->can_accept);
    EXPECT_EQ(board.mine->offer->why_not, std::string(contract::english_of("refusals.ownOffer")));
    EXPECT_TRUE(has_figures(*board.mine->offer));
    EXPECT_TRUE(board.mine->accepts.empty());
  }

  const std::uint32_t ltc_at_accept = ltc_tip(taker);
  const std::optional<swaps::SwapView> taker_view = accept(id);
  ASSERT_TRUE(taker_view.has_value());
  taker.counter = taker_view->counter;
  const std::vector<swaps::AcceptRecord> sent = sent_accepts(taker);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].offer, id);
  EXPECT_EQ(sent[0].counter, taker.counter);

  past_read_spacing();
  const offers::SwapBoardInfo maker_board = swaps_of(maker).swap_board();
  ASSERT_TRUE(maker_board.mine.has_value());
  ASSERT_EQ(maker_board.mine->accepts.size(), 1u) << "the maker's board doesn't show the accept";
  const offers::OfferAcceptView& shown = maker_board.mine->accepts[0];
  EXPECT_EQ(shown.id, sent[0].accept);
  EXPECT_TRUE(shown.ok) << shown.why_not.value_or("");
  EXPECT_EQ(shown.why_not, std::nullopt);
  // The maker's next tick tells of the accept, once, with the time it has
  // left before it lapses.
  const std::vector<Notice> told = swaps_of(maker).offer_tick();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "Someone accepted your swap offer");
  EXPECT_TRUE(told[0].body.starts_with("It lapses in about ")) << told[0].body;
  EXPECT_TRUE(swaps_of(maker).offer_tick().empty());

  const std::uint32_t offer_counter = own_offer(maker).counter;
  maker_approver.push(ScriptedAnswer::approve());
  auto confirmed = swaps_of(maker).confirm_swap_accept(maker_approver, shown.id);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(confirmed->counter, offer_counter);
  EXPECT_EQ(confirmed->role, "maker");
  EXPECT_EQ(confirmed->give, "SLVB");
  EXPECT_EQ(confirmed->give_amount, "0.5");
  EXPECT_EQ(confirmed->get, "LTC");
  EXPECT_EQ(confirmed->get_amount, "0.2");
  maker.counter = offer_counter;
  EXPECT_EQ(own_offer(maker).state, swaps::OfferState::started);
  {
    const offers::SwapBoardInfo board = swaps_of(maker).swap_board();
    ASSERT_TRUE(board.mine.has_value());
    EXPECT_EQ(board.mine->state, "started");
    EXPECT_EQ(board.mine->status, kStartedStatus);
  }
  // The taken message reached the relays: the taker's board no longer
  // offers it.
  past_read_spacing();
  EXPECT_FALSE(taker_row(id).has_value()) << "a taken offer is still shown";
  // Both swaps agree on the secret's hash, on each other's keys and on the
  // locks: the maker's 1,440 SLVB blocks, the taker's until the Litecoin
  // height the taker had plus 264.
  EXPECT_EQ(record(maker).our_timeout, 1'440u);
  EXPECT_EQ(record(maker).their_timeout, ltc_at_accept + 264);
  EXPECT_EQ(record(taker).our_timeout, ltc_at_accept + 264);
  EXPECT_EQ(record(taker).their_timeout, 1'440u);
  EXPECT_EQ(record(maker).hash, record(taker).hash);
  EXPECT_EQ(record(maker).their_key, swap_key(taker));
  EXPECT_EQ(record(taker).their_key, swap_key(maker));

  // The ticks alone bring both swaps to the end; the taker's offer tick
  // sees its own accept taken and leaves its swap running.
  for (int i = 0; i < 60 && (record(maker).open() || record(taker).open()); ++i) {
    if (record(taker).our_lock_txid) mine_ltc(1);
    mine_slvb();
    tick_both();
    swaps_of(maker).offer_tick();
    swaps_of(taker).offer_tick();
  }
  for (Side* s : {&maker, &taker}) {
    const swaps::SwapRecord r = record(*s);
    EXPECT_EQ(r.outcome, swaps::Outcome::swapped) << r.problem.value_or("no problem");
    auto view = swaps_of(*s).swap_detail(s->counter);
    ASSERT_TRUE(view && *view) << (view ? "no such swap" : view.error());
    EXPECT_TRUE((*view)->status.starts_with("Done")) << (*view)->status;
    EXPECT_EQ((*view)->problem, std::nullopt);
    // The ended swap still knows the other side locked, and names this
    // wallet's lock and claim for the activity.
    EXPECT_TRUE((*view)->they_locked);
    EXPECT_EQ((*view)->lock_txid, r.our_lock_txid);
    EXPECT_FALSE((*view)->claim_txids.empty());
    EXPECT_TRUE((*view)->refund_txids.empty());
  }
  // Its swap over, the taker's accept is forgotten.
  EXPECT_TRUE(sent_accepts(taker).empty());
  // The maker's activity tells of the fee and of the offer going up.
  std::vector<std::string> logged;
  for (const LogLine& l : maker.core->app_log().lines()) logged.push_back(l.text);
  for (const char* line :
       {"A swap offer's posting fee was paid", "Your swap offer is on the board"})
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
}

TEST_F(OfferBoard, LapsedAcceptIsRefusedAndWithdrawnOfferEndsTheTakersSwap) {
  fund_both();
  const std::string id = post_offer();
  ASSERT_EQ(id.size(), 64u);
  ASSERT_TRUE(taker_row(id).has_value()) << "the taker's board doesn't show the offer";
  const std::optional<swaps::SwapView> taker_view = accept(id);
  ASSERT_TRUE(taker_view.has_value());
  taker.counter = taker_view->counter;
  const std::vector<swaps::AcceptRecord> sent = sent_accepts(taker);
  ASSERT_EQ(sent.size(), 1u);

  // The maker's board shows the accept while it stands; ten minutes after
  // its time it is no longer listed and can't be confirmed, the offer stays
  // up and nothing was asked.
  past_read_spacing();
  {
    const offers::SwapBoardInfo board = swaps_of(maker).swap_board();
    ASSERT_TRUE(board.mine.has_value());
    ASSERT_EQ(board.mine->accepts.size(), 1u) << "the maker's board doesn't show the accept";
    EXPECT_EQ(board.mine->accepts[0].id, sent[0].accept);
  }
  clock.set_unix_seconds(sent[0].at + offers::kAcceptLapseSecs);
  const offers::SwapBoardInfo board = swaps_of(maker).swap_board();
  ASSERT_TRUE(board.mine.has_value());
  EXPECT_EQ(board.mine->state, "posted");
  EXPECT_TRUE(board.mine->accepts.empty());
  const std::size_t asked = maker_approver.shown().size();
  auto lapsed = swaps_of(maker).confirm_swap_accept(maker_approver, sent[0].accept);
  ASSERT_FALSE(lapsed);
  EXPECT_EQ(lapsed.error().english(), kLapsed);
  EXPECT_EQ(maker_approver.shown().size(), asked);
  EXPECT_EQ(own_offer(maker).state, swaps::OfferState::posted);
  ASSERT_TRUE(record(taker).open());

  // Withdrawn, the offer leaves the board; the taker's next offer tick ends
  // its swap with nothing locked.
  auto withdrawn = swaps_of(maker).withdraw_swap_offer();
  ASSERT_TRUE(withdrawn) << withdrawn.error();
  EXPECT_EQ(own_offer(maker).state, swaps::OfferState::withdrawn);
  auto again = swaps_of(maker).withdraw_swap_offer();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().english(), "You have no offer up.");

  past_read_spacing();
  swaps_of(taker).offer_tick();
  const swaps::SwapRecord ended = record(taker);
  EXPECT_FALSE(ended.open());
  EXPECT_FALSE(ended.our_lock_txid);
  EXPECT_EQ(ended.problem, std::string(kWithdrawnReason));
  EXPECT_FALSE(taker_row(id).has_value()) << "a withdrawn offer is still shown";
  // The ended swap's accept is forgotten by the same tick.
  EXPECT_TRUE(sent_accepts(taker).empty());
}

}  // namespace
}  // namespace solvenby::app
