// The channels and the swap board against real relays: two regtest test
// nodes on loopback with relay stores (each checks every post before
// storing it) and a low difficulty. Posts stamped into the channel rooms,
// the team's among them, come back through fetch_room_posts; read with a
// clock two hours behind, the same posts are from the future and rejected.
// Board messages posted to the three board rooms are read back and applied
// by the board state with their room's checks.
#include <gtest/gtest.h>
#include <sodium.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat_sync/board/board_state.h"
#include "chat_sync/link/relay_link.h"
#include "chat_sync/link/stamp_post.h"
#include "chat_sync/rooms/fetch_room_posts.h"
#include "chat_sync/testing/relay_node.h"
#include "consensus/base/network_params.h"
#include "messaging/testing/store_fixture.h"
#include "wire/ed25519.h"

namespace solvenby::chat_sync {
namespace {


constexpr int kRelayBits = 2;
using testing::RelayNode;

std::uint64_t wall_now() {
  return static_cast<std::uint64_t>(std::time(nullptr));
}

const ed25519::SigningKey& team() {
  static const auto key = *ed25519::SigningKey::from_seed(room::regtest_team_seed().view());
  return key;
}

class RoomsRelayTest : public messaging::testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 2; ++i) {
      nodes.push_back(std::make_unique<RelayNode>(folder() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
  }
  void TearDown() override {
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }
  LookupSettings regtest() const {
    return LookupSettings{true, NetworkParams::of(Network::regtest).magic};
  }
  std::unique_ptr<RelayLink> link(std::size_t i) {
    auto l = lookup_relay(regtest(), resolver, names[i], false);
    EXPECT_TRUE(l) << l.error().text();
    return l ? std::move(*l) : nullptr;
  }
  // Posts into the room of `room_channel`.
  void post_to(RelayLink& l, Channel room_channel, const RoomPost& p) {
    auto r = rooms::stamp_post(l, Network::regtest, room_channel, p.encode());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, RelayPostResult::Stored);
  }
  void post_to(RelayLink& l, const SwapBoardMessage& m) {
    auto r = swap_board::stamp_post(l, Network::regtest, m.room(), m.encode());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, RelayPostResult::Stored);
  }

  SystemResolver resolver;
  std::vector<std::unique_ptr<RelayNode>> nodes;
  std::vector<std::string> names;
};

RoomPost text(Channel c, std::uint64_t time, std::string body) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = std::move(body);
  p.time = time;
  p.network = Network::regtest;
  p.channel = c;
  return p;
}

TEST_F(RoomsRelayTest, ChannelPostsComeBackThroughTheFetch) {
  const std::uint64_t now = wall_now();
  const auto author = ed25519::SigningKey::generate();
  const RoomPost news = text(Channel::dev, now, "release notes").sign(team());
  const RoomPost idea = text(Channel::ideas, now, "from the team, for ideas").sign(team());
  const RoomPost hello = text(Channel::general, now, "hello everyone").sign(author);
  RoomPost vote;
  vote.kind = RoomPostKind::Vote;
  vote.target = idea.id();
  vote.time = now;
  vote.network = Network::regtest;
  vote.channel = Channel::ideas;
  vote = vote.sign(author);

  auto first = link(0);
  auto second = link(1);
  ASSERT_TRUE(first && second);
  post_to(*first, Channel::dev, news);
  post_to(*first, Channel::dev, idea);  // the team posts into every channel through room 0
  post_to(*first, Channel::ideas, vote);
  post_to(*first, Channel::general, hello);
  post_to(*second, Channel::general, hello);
  // The relay itself turns away a post of the wrong room.
  auto wrong = rooms::stamp_post(*second, Network::regtest, Channel::requests, hello.encode());
  ASSERT_TRUE(wrong);
  EXPECT_NE(*wrong, RelayPostResult::Stored);

  rooms::RoomState state{Network::regtest, regtest()};
  const std::vector<std::string> relays = {names[0], names[1], "127.0.0.1:1"};
  const RoomFetchReport report = fetch_room_posts(state, resolver, relays, now);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].rfind("127.0.0.1:1: ", 0), 0u) << report.errors[0];
  EXPECT_EQ(report.answered, 2u);
  EXPECT_EQ(report.new_posts, 4u);
  EXPECT_EQ(report.rejected, 0u);
  EXPECT_EQ(state.post(hello.id())->relays, (std::set<std::uint16_t>{0, 1}));
  EXPECT_TRUE(state.knows(vote));
  const auto ideas = state.channel_view(Channel::ideas, author.public_key());
  ASSERT_EQ(ideas.size(), 1u);
  EXPECT_TRUE(ideas[0].team);
  EXPECT_EQ(ideas[0].votes, 1u);
  EXPECT_TRUE(ideas[0].my_vote);
  EXPECT_EQ(state.channel_view(Channel::dev).size(), 1u);

  // A second fetch reads only what came since.
  const RoomPost later = text(Channel::general, now, "anyone here?").sign(author);
  post_to(*second, Channel::general, later);
  const RoomFetchReport again = fetch_room_posts(state, resolver, relays, now);
  EXPECT_EQ(again.new_posts, 1u);
  EXPECT_EQ(again.rejected, 0u);

  // Read with a clock two hours behind, every post is from the future.
  rooms::RoomState behind{Network::regtest, regtest()};
  const RoomFetchReport early =
      fetch_room_posts(behind, resolver, std::span(relays).first(2), now - 7'200);
  EXPECT_EQ(early.new_posts, 0u);
  EXPECT_EQ(early.rejected, 6u);
  EXPECT_EQ(behind.post_count(), 0u);
}

TEST_F(RoomsRelayTest, BoardMessagesComeBackAndApplyWithTheirRoomsChecks) {
  const std::uint64_t now = wall_now();
  const auto maker = ed25519::SigningKey::generate();
  const auto taker = ed25519::SigningKey::generate();
  SwapOffer o;
  o.slvb_amount = 50'000;
  o.coin_amount = 1'000;
  o.maker_window = 240;
  o.taker_window = 6;
  o.expires = now + 86'400;
  SwapBoardMessage offer;
  offer.network = Network::regtest;
  offer.time = now;
  offer.body = o;
  offer = offer.sign(maker);
  SwapBoardMessage accept = offer;
  accept.body = SwapAccept{offer.id(), {}, 240, 6};
  accept = accept.sign(taker);
  SwapBoardMessage notice = offer;
  notice.body = SwapOfferNotice{offer.id()};
  notice = notice.sign(maker);
  SwapBoardMessage fee = offer;
  fee.body = SwapFeeSetting{12'345};
  fee = fee.sign(team());

  auto l = link(0);
  ASSERT_TRUE(l);
  for (const SwapBoardMessage* m : {&offer, &accept, &notice, &fee}) post_to(*l, *m);

  std::vector<MailboxRef> refs;
  for (std::uint8_t r = 0; r < kSwapBoardRooms; ++r)
    refs.push_back(::solvenby::swap_board::public_room_ref(Network::regtest, r));
  auto read = read_pages(*l, refs, 0);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->items.size(), 4u);

  swap_board::BoardState board{Network::regtest, regtest()};
  const std::uint16_t relay = board.relay_number(names[0]);
  std::size_t applied = 0;
  for (const RelayItem& item : read->items) {
    const auto room = ::solvenby::swap_board::kind_of_room(Network::regtest, item.relay_id);
    ASSERT_TRUE(room);
    // In another room than the one it was filed under, no message applies.
    EXPECT_FALSE(board.apply_signed((*room + 1) % kSwapBoardRooms, item.envelope, now, relay));
    applied += board.apply_signed(*room, item.envelope, now, relay).has_value();
  }
  EXPECT_EQ(applied, 4u);
  const auto open = board.offers(now);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, offer.id());
  EXPECT_EQ(open[0].maker, maker.public_key());
  EXPECT_EQ(open[0].offer, o);
  ASSERT_EQ(board.accept_for(offer.id()).size(), 1u);
  EXPECT_EQ(board.accept_for(offer.id())[0].signer, taker.public_key());
  EXPECT_EQ(board.posting_fee(1), 12'345u);
  EXPECT_EQ(board.single_relay_count(relay), 1u);
}

}  // namespace
}  // namespace solvenby::chat_sync
