// The swap board's state: offers from several relays and from the wallet
// itself, statuses before and after their offer, accepts and their lifetime,
// heartbeats, fee settings, kept offers at every limit, pruning, and the
// signed path with each room's age window.
#include "chat_sync/board/board_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvenby::chat_sync::swap_board {
namespace {

// Every time in these tests is an offset from this fixed value, so the edges can be hit to the
// second.
constexpr std::uint64_t kNow = 1'800'000'000;

// Writes n big-endian into the last eight bytes and the tag into the first: key_of(258) ends in
// the bytes 1, 2. Keys with different tags can't meet, which lets a test draw makers and offer ids
// from separate ranges.
Hash256 key_of(std::uint64_t n, std::uint8_t tag = 0xa0) {
  Hash256 h;
  h.bytes[0] = tag;
  for (int i = 0; i < 8; ++i) h.bytes[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return h;
}

// Sets the poster directly and signs nothing: apply takes a message as already verified, so a test
// can speak for any signer without holding its key.
SwapBoardMessage message(const Hash256& poster, std::uint64_t time, SwapBoardMessage::Body body) {
  SwapBoardMessage m;
  m.network = Network::regtest;
  m.time = time;
  m.body = std::move(body);
  m.poster = poster;
  return m;
}

SwapOffer offer_body(std::uint64_t expires, std::uint64_t amount = 1'000) {
  SwapOffer o;
  o.slvb_amount = amount;
  o.coin_amount = 5'000;
  o.maker_window = 100;
  o.taker_window = 10;
  o.expires = expires;
  return o;
}

// n goes into the amount (1,000 + n), so two offers of one maker with the same date still differ
// in content.
SwapBoardMessage offer(const Hash256& maker, std::uint64_t n = 0,
                       std::uint64_t expires = kNow + 86'400) {
  return message(maker, kNow - 10, offer_body(expires, 1'000 + n));
}

SwapBoardMessage withdraw(const Hash256& signer, const Hash256& offer_id) {
  return message(signer, kNow, SwapWithdraw{offer_id});
}

SwapBoardMessage taken(const Hash256& signer, const Hash256& offer_id, const Hash256& accept) {
  return message(signer, kNow, SwapConfirm{offer_id, accept});
}

SwapBoardMessage accept(const Hash256& taker, const Hash256& offer_id, std::uint64_t time) {
  SwapAccept a;
  a.offer_id = offer_id;
  a.maker_window = 100;
  a.taker_window = 10;
  return message(taker, time, a);
}

SwapBoardMessage online(const Hash256& maker, const Hash256& offer_id, std::uint64_t time) {
  return message(maker, time, SwapOfferNotice{offer_id});
}

// The poster is regtest's team key, as a setting from another key is refused.
SwapBoardMessage fee(std::uint64_t time, std::uint64_t amount) {
  return message(*room::team_key(Network::regtest), time, SwapFeeSetting{amount});
}

struct BoardTest : ::testing::Test {
  BoardState board{Network::regtest, LookupSettings{true, 0}};
  const Hash256 maker = key_of(1);

  // Applies the message and checks that a returned id is the message's own. The default relay is
  // number 0, a real relay; the wallet's own messages need std::nullopt passed explicitly.
  bool applied(const SwapBoardMessage& m, std::optional<std::uint16_t> relay = 0,
               std::uint64_t now = kNow) {
    const auto id = board.apply(m, relay, now);
    if (id) {
      EXPECT_EQ(*id, m.id());
    }
    return id.has_value();
  }
  // For steps that must succeed: a refusal marks the test as failed, but the id comes back all the
  // same and the test runs on.
  Hash256 put(const SwapBoardMessage& m, std::optional<std::uint16_t> relay = 0) {
    EXPECT_TRUE(applied(m, relay));
    return m.id();
  }
  std::vector<Hash256> listed(std::uint64_t now = kNow) const {
    std::vector<Hash256> ids;
    for (const BoardOffer& o : board.offers(now)) ids.push_back(o.id);
    return ids;
  }
};

TEST_F(BoardTest, AnOfferFromTwoRelaysIsAppliedOnceAndLeavesTheFirstRelaysSet) {
  const SwapBoardMessage m = offer(maker);
  EXPECT_TRUE(applied(m, 3));
  EXPECT_EQ(board.single_relay_count(3), 1u);
  // The second delivery reports no change, yet it is recorded: relay 5 joins the entry's relays
  // and the offer stops counting against relay 3.
  EXPECT_FALSE(applied(m, 5));
  EXPECT_FALSE(applied(m, 3));
  EXPECT_EQ(board.single_relay_count(3), 0u);
  EXPECT_EQ(board.single_relay_count(5), 0u);
  EXPECT_EQ(board.entry(m.id())->relays, (std::set<std::uint16_t>{3, 5}));
  EXPECT_EQ(listed(), std::vector<Hash256>{m.id()});
}

TEST_F(BoardTest, OneOfferPerMakerUntilTheFirstIsPruned) {
  const Hash256 first = put(offer(maker, 0, kNow + 100));
  EXPECT_FALSE(applied(offer(maker, 1)));
  // The first offer expires at kNow + 100, so a prune one second earlier leaves it and its maker's
  // place is still taken. The prune at the expiry itself frees the place.
  board.prune(kNow + 99);
  EXPECT_FALSE(applied(offer(maker, 1)));
  board.prune(kNow + 100);
  EXPECT_EQ(board.offer(first), std::nullopt);
  EXPECT_TRUE(applied(offer(maker, 1)));
}

TEST_F(BoardTest, AnOfferWhoseExpiryIsNowIsNotListedAndGoesAtThePrune) {
  const Hash256 id = put(offer(maker, 0, kNow + 50));
  EXPECT_EQ(listed(kNow + 49), std::vector<Hash256>{id});
  // Expiry hides an offer from the list at once, but offer() goes on finding it until a prune
  // removes it.
  EXPECT_TRUE(listed(kNow + 50).empty());
  EXPECT_TRUE(board.offer(id).has_value());
  board.prune(kNow + 50);
  EXPECT_FALSE(board.offer(id).has_value());
  EXPECT_EQ(board.offer_count(), 0u);
}

TEST_F(BoardTest, AStatusBeforeItsOfferCountsOnlyWhenTheMakerSignedIt) {
  const SwapBoardMessage m = offer(maker);
  EXPECT_TRUE(applied(withdraw(maker, m.id())));
  // Waiting statuses are held by offer and signer together, so a stranger's withdrawal sits beside
  // the maker's and can't displace it. A second one from the same signer for the same offer is
  // refused.
  EXPECT_TRUE(applied(withdraw(key_of(2), m.id())));
  EXPECT_FALSE(applied(withdraw(maker, m.id())));
  EXPECT_EQ(board.pending_count(), 2u);
  put(m);
  // The arriving offer settles both: the maker's becomes its outcome and the stranger's is
  // discarded with it.
  EXPECT_EQ(board.pending_count(), 0u);
  EXPECT_EQ(board.outcome(m.id()), (OfferOutcome{OfferOutcome::Kind::Withdrawn, {}}));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(board.offer(m.id()).has_value());

  const SwapBoardMessage other = offer(key_of(3));
  EXPECT_TRUE(applied(taken(key_of(4), other.id(), key_of(9))));
  put(other);
  EXPECT_EQ(board.outcome(other.id()), std::nullopt);
  EXPECT_EQ(board.pending_count(), 0u);
  EXPECT_EQ(listed(), std::vector<Hash256>{other.id()});
}

TEST_F(BoardTest, TheFirstStatusOfTheMakerStays) {
  const Hash256 id = put(offer(maker));
  // Once the offer is held its maker is known, so a stranger's status is refused at once and
  // doesn't wait.
  EXPECT_FALSE(applied(withdraw(key_of(2), id)));
  EXPECT_EQ(board.outcome(id), std::nullopt);
  EXPECT_TRUE(applied(taken(maker, id, key_of(9))));
  EXPECT_FALSE(applied(withdraw(maker, id)));
  EXPECT_FALSE(applied(taken(maker, id, key_of(8))));
  EXPECT_EQ(board.outcome(id), (OfferOutcome{OfferOutcome::Kind::Taken, key_of(9)}));
}

TEST_F(BoardTest, PendingStatusesDropTheEarliestReceivedAndAgeOut) {
  for (std::uint64_t n = 0; n < kMaxPendingStatuses; ++n)
    ASSERT_TRUE(applied(withdraw(maker, key_of(n, 0xc0)), 0, kNow + n));
  const SwapBoardMessage late = offer(maker);
  // The 10,001st status pushes out the one received at kNow, leaving those received from kNow + 1
  // to kNow + 10,000.
  EXPECT_TRUE(applied(withdraw(maker, late.id()), 0, kNow + kMaxPendingStatuses));
  EXPECT_EQ(board.pending_count(), kMaxPendingStatuses);
  // Received at kNow + 1 to kNow + 4: older than their age at the prune.
  board.prune(kNow + kPendingStatusAgeSecs + 5);
  // The status received at kNow + 5 is exactly at its age here and stays; one has to be older than
  // the age to go.
  EXPECT_EQ(board.pending_count(), kMaxPendingStatuses - 4);
  // The last status came at kNow + 10,000, so this is the first second at which it too is past its
  // age.
  board.prune(kNow + kPendingStatusAgeSecs + kMaxPendingStatuses + 1);
  EXPECT_EQ(board.pending_count(), 0u);
}

TEST_F(BoardTest, TheOldestPendingStatusMakesRoomForANewOne) {
  const SwapBoardMessage first = offer(maker);
  ASSERT_TRUE(applied(withdraw(maker, first.id()), 0, kNow));
  for (std::uint64_t n = 1; n < kMaxPendingStatuses; ++n)
    ASSERT_TRUE(applied(withdraw(maker, key_of(n, 0xc0)), 0, kNow + n));
  // The limit was reached with the status for `first` as the earliest received, so this one takes
  // its room.
  ASSERT_TRUE(applied(withdraw(maker, key_of(0, 0xd0)), 0, kNow + kMaxPendingStatuses));
  // With its status gone the offer arrives open, and none of the waiting statuses names it, so the
  // count stays at the limit.
  put(first);
  EXPECT_EQ(board.outcome(first.id()), std::nullopt);
  EXPECT_EQ(board.pending_count(), kMaxPendingStatuses);
}

// An accept's age at its edges: capped at the time received, it lives 600
// seconds.
TEST_F(BoardTest, AcceptsLiveSixHundredSeconds) {
  const Hash256 id = put(offer(maker));
  struct Case {
    std::uint64_t time;
    bool applies;
  };
  // An accept is taken while its age is below 600 seconds, so 599 passes and 600 doesn't. The last
  // case is dated ahead and is held with the time of receipt.
  const Case cases[] = {{kNow - 601, false},
                        {kNow - 600, false},
                        {kNow - 599, true},
                        {kNow, true},
                        {kNow + 3'000, true}};
  std::uint64_t taker = 10;
  for (const Case& c : cases) {
    // The difference is unsigned and wraps for past times; the cast makes the trace read -601
    // instead of a huge number.
    SCOPED_TRACE(std::to_string(static_cast<std::int64_t>(c.time - kNow)));
    EXPECT_EQ(applied(accept(key_of(taker++), id, c.time)), c.applies);
  }
  const auto held = board.accept_for(id);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held.back().time, kNow);  // dated ahead, held as received
  // Refused cases use up a taker as well: keys 10 and 11 went to the two accepts that were too
  // old, so the first one held is from key 12.
  EXPECT_EQ(held.front().signer, key_of(12));
  EXPECT_TRUE(board.accept_for(key_of(99)).empty());
  // Unlike a status, an accept for an offer not held is refused and doesn't wait for the offer.
  EXPECT_FALSE(applied(accept(key_of(1), key_of(99), kNow)));
}

TEST_F(BoardTest, TheSameAcceptIsAppliedOnceAndExpiredOnesGoWithTheNext) {
  const Hash256 id = put(offer(maker));
  const SwapBoardMessage a = accept(key_of(10), id, kNow);
  EXPECT_TRUE(applied(a));
  EXPECT_FALSE(applied(a, 1));
  EXPECT_EQ(board.accept_for(id).size(), 1u);
  // At kNow + 600 the first accept is exactly 600 seconds old, so taking this one drops it without
  // any call to prune.
  EXPECT_TRUE(applied(accept(key_of(11), id, kNow + 600), 0, kNow + 600));
  const auto held = board.accept_for(id);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].signer, key_of(11));
}

TEST_F(BoardTest, ATwentyFirstAcceptPushesOutTheEarliestOnlyWhenLater) {
  const Hash256 id = put(offer(maker));
  // Fills the offer to its limit with accepts dated kNow - 100 to kNow - 81, signed by keys 10 to
  // 29.
  for (std::uint64_t n = 0; n < kMaxAcceptsPerOffer; ++n)
    ASSERT_TRUE(applied(accept(key_of(n + 10), id, kNow - 100 + n)));
  // Not later than the earliest: refused.
  EXPECT_FALSE(applied(accept(key_of(50), id, kNow - 100)));
  EXPECT_FALSE(applied(accept(key_of(51), id, kNow - 101)));
  // One second later than the earliest is enough: key 10's accept, dated kNow - 100, makes room.
  EXPECT_TRUE(applied(accept(key_of(52), id, kNow - 99)));
  const auto held = board.accept_for(id);
  ASSERT_EQ(held.size(), kMaxAcceptsPerOffer);
  EXPECT_EQ(held.front().signer, key_of(11));
  // The list is in order of arrival and not of date: the newcomer stands last though 18 of the
  // accepts before it are dated later.
  EXPECT_EQ(held.back().signer, key_of(52));
}

TEST_F(BoardTest, HeartbeatsOfTheMakerMoveLastSeenForward) {
  const SwapBoardMessage m = offer(maker);
  const Hash256 id = put(m);
  EXPECT_EQ(board.offer(id)->last_seen, m.time);
  EXPECT_FALSE(applied(online(key_of(2), id, kNow)));
  EXPECT_TRUE(applied(online(maker, id, kNow - 5)));
  // A beat older than the latest one counted is refused, so last_seen can't move back.
  EXPECT_FALSE(applied(online(maker, id, kNow - 6)));
  EXPECT_EQ(board.offer(id)->last_seen, kNow - 5);
  // Dated ahead: counted as of the time received, so later beats still count.
  EXPECT_TRUE(applied(online(maker, id, kNow + 1'000)));
  EXPECT_EQ(board.offer(id)->last_seen, kNow);
  EXPECT_TRUE(applied(online(maker, id, kNow + 1), 0, kNow + 1));
  EXPECT_FALSE(applied(online(maker, key_of(99), kNow)));
}

TEST_F(BoardTest, FeeSettingsKeepTheLatestHundredAndAnswerByTime) {
  EXPECT_EQ(board.posting_fee(77), 77u);
  // Applies 101 settings, one more than are kept, so the earliest (1,000 at kNow) is dropped and
  // the fees held run from 1,001 to 1,100.
  for (std::uint64_t n = 0; n <= kMaxFeeSettings; ++n)
    ASSERT_TRUE(applied(fee(kNow + 10 * n, 1'000 + n)));
  EXPECT_FALSE(applied(fee(kNow + 10, 1'001)));
  EXPECT_EQ(board.fee_count(), kMaxFeeSettings);
  EXPECT_EQ(board.posting_fee(77), 1'000 + kMaxFeeSettings);
  struct Case {
    std::uint64_t at;
    std::uint64_t fee;
  };
  // Each setting counts from its own second on: kNow + 19 still answers 1,001 and kNow + 20
  // answers 1,002. Before kNow + 10 no setting is left, so the caller's default of 77 comes back.
  const Case cases[] = {{kNow, 77},         {kNow + 9, 77},
                        {kNow + 10, 1'001}, {kNow + 19, 1'001},
                        {kNow + 20, 1'002}, {kNow + 100'000, 1'000 + kMaxFeeSettings}};
  for (const Case& c : cases) EXPECT_EQ(board.fee_at(c.at, 77), c.fee) << c.at - kNow;
}

TEST_F(BoardTest, OnlyTheTeamSetsTheFeeWhateverPathTheMessageTakes) {
  // Even without a relay number, the path of the wallet's own messages, the signer of a fee
  // setting is checked.
  EXPECT_FALSE(applied(message(maker, kNow, SwapFeeSetting{1}), std::nullopt));
  EXPECT_EQ(board.posting_fee(5), 5u);
}

// Each offer limit with every older offer kept: the new one is pushed out
// and reported as not applied; with one older offer not kept, that one goes.
TEST_F(BoardTest, KeptOffersOutlastEachLimit) {
  struct Case {
    const char* what;
    std::size_t limit;
    std::uint16_t (*relay)(std::uint64_t);
  };
  // Each case reaches one limit and stays clear of the other: 2,000 offers over four relays are
  // 500 each, below 666, while 666 offers from relay 7 are far below 2,000.
  const Case cases[] = {
      {"offers on the board", kMaxOffers, [](std::uint64_t n) { return std::uint16_t(n % 4); }},
      {"offers one relay alone delivered", kMaxSingleRelayOffers,
       [](std::uint64_t) { return std::uint16_t{7}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool leave_one : {false, true}) {
      BoardState b{Network::regtest, LookupSettings{true, 0}};
      std::vector<Hash256> ids;
      for (std::uint64_t n = 0; n < c.limit; ++n) {
        const SwapBoardMessage m = offer(key_of(n, 0xb0), n);
        ASSERT_TRUE(b.apply(m, c.relay(n), kNow));
        ids.push_back(m.id());
        // With leave_one, offer 5 is the one not kept, so the limit has to pass over the five kept
        // offers that arrived before it.
        if (!(leave_one && n == 5)) b.note_fee_found(m.id());
      }
      const SwapBoardMessage over = offer(key_of(c.limit, 0xb0), c.limit);
      EXPECT_EQ(b.apply(over, c.relay(c.limit), kNow).has_value(), leave_one);
      EXPECT_EQ(b.offer_count(), c.limit);
      EXPECT_EQ(b.offer(ids[5]).has_value(), !leave_one);
      EXPECT_TRUE(b.offer(ids[0]).has_value());
      // With every older offer kept, the new one itself was pushed out.
      EXPECT_EQ(b.offer(over.id()).has_value(), leave_one);
    }
  }
}

// An offer the limits push out at once was never on the board: the status
// its maker sent ahead of it still waits for it.
TEST_F(BoardTest, AnOfferPushedOutAtOnceLeavesItsWaitingStatus) {
  // Fills relay 2's share with kept offers, so the next offer that relay alone delivers is the one
  // to go.
  for (std::uint64_t n = 0; n < kMaxSingleRelayOffers; ++n)
    board.note_fee_found(put(offer(key_of(n, 0xb0), n), 2));
  const SwapBoardMessage late = offer(maker);
  ASSERT_TRUE(applied(withdraw(maker, late.id())));
  EXPECT_FALSE(applied(late, 2));
  EXPECT_EQ(board.pending_count(), 1u);
  // Delivered by another relay it stays, and takes its status.
  EXPECT_TRUE(applied(late, 3));
  EXPECT_EQ(board.pending_count(), 0u);
  EXPECT_EQ(board.outcome(late.id()), (OfferOutcome{OfferOutcome::Kind::Withdrawn, {}}));
}

TEST_F(BoardTest, OffersOverALimitGoFirstArrivedFirst) {
  std::vector<Hash256> ids;
  for (std::uint64_t n = 0; n <= kMaxSingleRelayOffers; ++n)
    ids.push_back(put(offer(key_of(n, 0xb0), n), 2));
  EXPECT_FALSE(board.offer(ids[0]).has_value());
  EXPECT_EQ(board.single_relay_count(2), kMaxSingleRelayOffers);
  // Its maker's place is free again.
  EXPECT_TRUE(applied(offer(key_of(0, 0xb0), 9'999), 3));
  // An offer a second relay also delivered is no longer the first relay's.
  EXPECT_FALSE(applied(offer(key_of(1, 0xb0), 1), 4));
  // Brings the share back to exactly 666, so nothing is dropped yet; the next offer makes 667 and
  // pushes out offer 2, while offer 1 stays.
  put(offer(key_of(5'000, 0xb0), 5'000), 2);
  EXPECT_TRUE(board.offer(ids[2]).has_value());
  put(offer(key_of(5'001, 0xb0), 5'001), 2);
  EXPECT_TRUE(board.offer(ids[1]).has_value());
  EXPECT_FALSE(board.offer(ids[2]).has_value());
}

TEST_F(BoardTest, TheWalletsOwnOfferCountsAgainstNoRelay) {
  const SwapBoardMessage own = offer(maker);
  EXPECT_TRUE(applied(own, std::nullopt));
  EXPECT_TRUE(board.entry(own.id())->relays.empty());
  EXPECT_FALSE(applied(own, std::nullopt));
  // The wallet's offer arrived before all of these, so if it counted against relay 2 it would be
  // the first to go when the 667th comes in.
  for (std::uint64_t n = 0; n <= kMaxSingleRelayOffers; ++n) put(offer(key_of(n, 0xb0), n), 2);
  EXPECT_TRUE(board.offer(own.id()).has_value());
  // Read back from a relay, it is that relay's delivery and nothing more.
  EXPECT_FALSE(applied(own, 2));
  EXPECT_EQ(board.entry(own.id())->relays, (std::set<std::uint16_t>{2}));
  EXPECT_EQ(board.single_relay_count(2), kMaxSingleRelayOffers);
  // The wallet's own status needs no relay either.
  EXPECT_TRUE(applied(withdraw(maker, own.id()), std::nullopt));
  EXPECT_TRUE(applied(accept(key_of(9), own.id(), kNow), std::nullopt));
}

TEST_F(BoardTest, KeepingAnOfferNotHeldDoesNothing) {
  // A mark for an offer not on the board is ignored.
  board.note_fee_found(key_of(5));
  const Hash256 id = put(offer(maker, 0, kNow + 10));
  board.note_fee_found(id);
  board.prune(kNow + 10);  // expiry removes kept offers too
  EXPECT_FALSE(board.offer(id).has_value());
  // Removing the kept offer also freed its maker's place.
  EXPECT_TRUE(applied(offer(maker, 1)));
}

TEST_F(BoardTest, RemovedOffersTakeTheirStatusHeartbeatAndAccepts) {
  const SwapBoardMessage m = offer(maker, 0, kNow + 10);
  const Hash256 id = put(m);
  put(online(maker, id, kNow));
  put(accept(key_of(9), id, kNow));
  put(withdraw(maker, id));
  board.prune(kNow + 10);
  // The same offer is applied again with the clock back before its expiry, so anything left over
  // from its first stay would show. A leftover heartbeat, for one, would put last_seen at kNow
  // instead of the offer's own kNow - 10.
  EXPECT_TRUE(applied(m, 1, kNow));
  EXPECT_EQ(board.outcome(id), std::nullopt);
  EXPECT_TRUE(board.accept_for(id).empty());
  EXPECT_EQ(board.offer(id)->last_seen, m.time);
}

// The signed path: each room's age window at its edge, the future bound,
// and the room and network the bytes must belong to.
struct SignedBoard : BoardTest {
  ed25519::SigningKey key = ed25519::SigningKey::generate();
  Hash256 offer_id;
  // Puts an offer of the signing key on the board first, as heartbeats and accepts are refused for
  // an offer not held.
  void SetUp() override { offer_id = put(offer(key.public_key())); }
  // Signs and encodes the message, then takes it through apply_signed as if relay 1 had delivered
  // it.
  std::optional<Hash256> signed_in(std::uint8_t room, const SwapBoardMessage& m,
                                   std::uint64_t now = kNow) {
    return board.apply_signed(room, m.sign(key).encode(), now, 1);
  }
};

TEST_F(SignedBoard, EachRoomTakesMessagesWithinItsAge) {
  struct Case {
    const char* what;
    std::uint8_t room;
    std::uint64_t age;
    SwapBoardMessage::Body body;
  };
  const std::vector<Case> cases = {
      {"room 0", 0, 608'400, SwapWithdraw{key_of(3)}},
      {"room 2", 2, 900, SwapOfferNotice{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwapBoardMessage::Body body = c.body;
    // The heartbeat has to name the held offer. The withdrawal can name an unknown one, because
    // waiting for its offer already changes the board.
    if (auto* notice = std::get_if<SwapOfferNotice>(&body)) notice->offer_id = offer_id;
    // The message one second too old goes first. After the accepted one it would be refused as a
    // repeat or an older beat, and would say nothing about the window.
    EXPECT_FALSE(signed_in(c.room, message(key.public_key(), kNow - c.age - 1, body)));
    EXPECT_TRUE(signed_in(c.room, message(key.public_key(), kNow - c.age, body)));
  }
  // The accepts' room allows 86,400 seconds, but the board itself refuses an accept at 600, so the
  // room's edge can't be reached here.
  EXPECT_TRUE(signed_in(1, accept(key.public_key(), offer_id, kNow - 100)));
  // A board whose clock stands before the window's width takes old dates.
  EXPECT_TRUE(board.apply_signed(
      0, message(key.public_key(), 100, SwapWithdraw{key_of(4)}).sign(key).encode(), 500, 1));
}

TEST_F(SignedBoard, TheFutureBoundRoomAndNetworkAreChecked) {
  EXPECT_FALSE(signed_in(0, message(key.public_key(), kNow + 3'601, SwapWithdraw{key_of(3)})));
  // The bound includes its edge: 3,600 seconds ahead passes and 3,601 doesn't.
  EXPECT_TRUE(signed_in(0, message(key.public_key(), kNow + 3'600, SwapWithdraw{key_of(3)})));
  // A sound, current withdrawal is still refused outside the room for its kind: room 1 holds
  // accepts, and there is no room 3.
  EXPECT_FALSE(signed_in(1, withdraw(key.public_key(), key_of(5))));
  EXPECT_FALSE(signed_in(3, withdraw(key.public_key(), key_of(5))));
  SwapBoardMessage other = withdraw(key.public_key(), key_of(5));
  other.network = Network::testnet;
  EXPECT_FALSE(signed_in(0, other));
  Bytes bad = withdraw(key.public_key(), key_of(5)).sign(key).encode();
  // One flipped bit in the encoded bytes is enough for a refusal.
  bad.back() ^= 1;
  EXPECT_FALSE(board.apply_signed(0, bad, kNow, 1));
  // The one waiting status is the withdrawal dated 3,600 seconds ahead; the refused messages left
  // nothing behind.
  EXPECT_EQ(board.pending_count(), 1u);
}

}  // namespace
}  // namespace solvenby::chat_sync::swap_board
