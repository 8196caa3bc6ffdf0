// The board cache's reads over relays kept in memory (how often, and the
// problem text when no relay answers) and posting the wallet's own board
// messages: the check before sending, which answers count as taken, and
// each relay's trouble as a line of its own.
#include "app_core/swaps/board_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_sync/testing/memory_relay.h"
#include "contract/catalog.h"

namespace solvenby::offers {
namespace {

using chat_sync::RelayPostResult;
using chat_sync::SyncError;
using chat_sync::testing::MemoryRelay;
using chat_sync::testing::MemoryRelays;

// The clock stands still: tests pass this value, or an offset from it, as the current time, so age
// limits can be tested to the second.
constexpr std::uint64_t kNow = 1'800'000'000;
// The order matters: `relay[i]` stands for `kNames[i]`, and the expected post reports list relays
// in this order.
const std::vector<std::string> kNames = {"a.example:1", "b.example:2", "c.example:3"};

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Each call signs with a newly generated key, so two offers never share a maker. The defaults give
// an offer ten seconds old that expires a day after its own time, which the board accepts at
// `kNow`.
SwapBoardMessage offer(std::uint64_t time = kNow - 10, Network network = Network::regtest) {
  SwapOffer o;
  o.slvb_amount = 1'000;
  o.coin_amount = 5'000;
  o.maker_window = 1'440;
  o.taker_window = 66;
  o.expires = time + 86'400;
  SwapBoardMessage m;
  m.network = network;
  m.time = time;
  m.body = o;
  return m.sign(ed25519::SigningKey::generate());
}

struct BoardCacheTest : ::testing::Test {
  void SetUp() override {
    for (std::size_t i = 0; i < kNames.size(); ++i)
      relay.push_back(relays.add(kNames[i], fill(static_cast<std::uint8_t>(i + 1))).get());
  }
  // The counts only grow during a test, so a caller interested in one read compares the sum before
  // and after it.
  int opened() const {
    int n = 0;
    for (const MemoryRelay* r : relay) n += r->opened;
    return n;
  }
  // Posting goes through a free function and leaves `cache` alone; the network is fixed to
  // regtest, which is what makes a testnet message a refusal case.
  BoardPostReport post(const SwapBoardMessage& m, std::uint64_t now = kNow) {
    return post_offer_to_relays(true, Network::regtest, relays.opener(), kNames, m, now);
  }

  MemoryRelays relays;
  std::vector<MemoryRelay*> relay;
  SwapBoardCache cache{Network::regtest, chat_sync::LookupSettings{true, 0}};
};

TEST_F(BoardCacheTest, ReadsAtMostEveryTwentySecondsUnlessForced) {
  cache.refresh(relays.opener(), kNames, kNow, false);
  EXPECT_EQ(cache.last_fetch(), kNow);
  EXPECT_EQ(opened(), 3);
  // With the first read at `kNow`, +19 is too soon, but the forced read there moves the mark to
  // +19. So +38 is 19 seconds later and skipped, while +39 is exactly 20 and reads. At +10 the
  // time lies before the last read, which must not block reading until the clock catches up.
  struct Step {
    std::uint64_t now;
    bool force;
    bool reads;
  };
  // Each step's time is the test's own; the last read moves with each read.
  const Step steps[] = {
      {kNow + 19, false, false}, {kNow + 19, true, true},  {kNow + 38, false, false},
      {kNow + 39, false, true},  {kNow + 39, false, false}, {kNow + 10, false, true},  // clock went back
      {kNow + 10, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now - kNow);
    const int before = opened();
    cache.refresh(relays.opener(), kNames, s.now, s.force);
    // One read opens each of the three relays once; a skipped read opens none.
    EXPECT_EQ(opened() - before, s.reads ? 3 : 0);
    if (s.reads) {
      EXPECT_EQ(cache.last_fetch(), s.now);
    }
  }
}

TEST_F(BoardCacheTest, TheProblemIsSetOnlyWhenNoRelayAnswered) {
  const SwapBoardMessage listed = offer();
  // The offer is put straight into one relay's store, so only a read that gets past the dead relay
  // 0 and the empty relay 1 can find it.
  relay[2]->items.push_back({swap_board::room_id(Network::regtest, 0), relay[2]->next_seq++, listed.encode()});
  relay[0]->up = false;
  cache.refresh(relays.opener(), kNames, kNow, true);
  EXPECT_EQ(cache.problem(), std::nullopt);
  EXPECT_TRUE(cache.board().offer(listed.id()));

  for (MemoryRelay* r : relay) r->up = false;
  // This read has to be forced: the last one was also at `kNow`, so an unforced call would be
  // skipped and the problem never set.
  cache.refresh(relays.opener(), kNames, kNow, true);
  EXPECT_EQ(cache.problem(), std::string(contract::english_of(kRelaysNotAnsweringKey)));
  EXPECT_EQ(cache.problem_phrase(), Phrase(std::string(kRelaysNotAnsweringKey)));
  // What was read stays; the next read that gets an answer clears it.
  EXPECT_TRUE(cache.board().offer(listed.id()));
  relay[1]->up = true;
  // Twenty seconds after the last read, no force is needed, and one answering relay out of three
  // is enough.
  cache.refresh(relays.opener(), kNames, kNow + 20, false);
  EXPECT_EQ(cache.problem(), std::nullopt);
  EXPECT_EQ(cache.problem_phrase(), std::nullopt);
  // No relays at all is no failure to report.
  cache.refresh(relays.opener(), {}, kNow + 20, true);
  EXPECT_EQ(cache.problem(), std::nullopt);
}

TEST_F(BoardCacheTest, AMessageTheBoardWouldRefuseIsNeverSent) {
  SwapBoardMessage forged = offer();
  // Flipping a single bit leaves the rest of the offer valid, so the signature alone causes the
  // refusal.
  forged.signature[5] ^= 1;
  struct Case {
    const char* what;
    SwapBoardMessage message;
  };
  // The two time cases sit one second past a limit: 608,401 seconds is seven days, an hour and a
  // second, and 3,601 is an hour and a second.
  const Case cases[] = {
      {"a bad signature", forged},
      {"another network", offer(kNow - 10, Network::testnet)},
      {"too old for its room", offer(kNow - 608'401)},
      {"from the future", offer(kNow + 3'601)},
      {"unsigned", SwapBoardMessage{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardPostReport report = post(c.message);
    EXPECT_TRUE(report.relays.empty());
    ASSERT_EQ(report.failures.size(), 1u);
    // `rfind` with position 0 matches only at the start, so this tests the prefix; the next check
    // requires a reason after it.
    EXPECT_EQ(report.failures[0].rfind("not posted: ", 0), 0u) << report.failures[0];
    EXPECT_GT(report.failures[0].size(), std::string_view("not posted: ").size());
  }
  // The refusal comes before any connection is opened, so a bad message costs no relay traffic.
  EXPECT_EQ(opened(), 0);
  for (const MemoryRelay* r : relay) EXPECT_TRUE(r->posts.empty());
}

TEST_F(BoardCacheTest, StoredAndAlreadyHeldAreTakenAndEveryOtherAnswerIsALine) {
  const SwapBoardMessage m = offer();
  // Relay 0 holds this very message beforehand, so its answer is "already held", while relay 2
  // stores it fresh.
  relay[0]->items.push_back({swap_board::room_id(Network::regtest, 0), relay[0]->next_seq++, m.encode()});
  relay[1]->on_post = [](const Hash256&, ByteView) -> std::optional<Result<RelayPostResult, SyncError>> {
    return RelayPostResult::RateLimited;
  };
  BoardPostReport report = post(m);
  EXPECT_EQ(report.relays, (std::vector<std::string>{kNames[0], kNames[2]}));
  EXPECT_EQ(report.failures, std::vector<std::string>{kNames[1] + ": RateLimited"});
  // Filed under the offers' room of this network.
  ASSERT_EQ(relay[2]->items.size(), 1u);
  EXPECT_EQ(relay[2]->items[0].id, swap_board::room_id(Network::regtest, 0));

  // Relay 2 kept the message from the first post, so this time it is the one counted as taken for
  // already holding it.
  relay[0]->up = false;
  relay[1]->on_post = [](const Hash256&, ByteView) -> std::optional<Result<RelayPostResult, SyncError>> {
    // Here the post itself fails, unlike the rate limit above, which is a relay's answer; the
    // error's own text ends up in the line.
    return fail(SyncError::other("the link broke"));
  };
  report = post(m);
  EXPECT_EQ(report.relays, std::vector<std::string>{kNames[2]});
  EXPECT_EQ(report.failures,
            (std::vector<std::string>{kNames[0] + ": " + std::string(chat_sync::kNoAnswerText),
                                      kNames[1] + ": the link broke"}));
}

TEST_F(BoardCacheTest, AnAcceptGoesToItsOwnRoomWithItsOwnAge) {
  SwapAccept body;
  body.maker_window = 1'440;
  body.taker_window = 900'066;
  SwapBoardMessage accept;
  accept.network = Network::regtest;
  accept.body = body;
  const auto key = ed25519::SigningKey::generate();
  // A day old is still an accept; a second more is not.
  accept.time = kNow - 86'400;
  EXPECT_EQ(post(accept.sign(key)).relays.size(), 3u);
  EXPECT_EQ(relay[0]->items.back().id, swap_board::room_id(Network::regtest, 1));
  // The message is signed again after its time changes, so age is the only difference between the
  // accepted post and the refused one.
  accept.time = kNow - 86'401;
  EXPECT_TRUE(post(accept.sign(key)).relays.empty());
}

}  // namespace
}  // namespace solvenby::offers
