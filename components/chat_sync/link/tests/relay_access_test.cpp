// The chat's own relays: back-off of failing relays, the identity and
// server-key pins and when new relays are pinned, and the stamp budget.
#include "chat_sync/link/relay_access.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chat_sync/testing/fake_link.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/store_fixture.h"

namespace solvenby::chat_sync {
namespace {

using testing::FakeLink;
using testing::FakeRelay;

constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";
const std::string kC = "c.example:3";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

class RelayAccessTest : public messaging::testing::StoreFixture {
 protected:
  RelayAccessTest()
      : state([this](std::string_view name, bool strict) -> Result<std::unique_ptr<RelayLink>, SyncError> {
          opened.push_back({std::string(name), strict});
          auto it = relays.find(std::string(name));
          if (it == relays.end() || !it->second.up)
            return fail(SyncError::other(std::string(kNoAnswerText)));
          RelayStatus st;
          st.relays = it->second.relays;
          st.relay_id = it->second.identity;
          st.difficulty = it->second.difficulty;
          return std::unique_ptr<RelayLink>(std::make_unique<FakeLink>(st, it->second.server));
        }) {}

  void SetUp() override {
    auto s = messaging::ChatStore::create_new(path(), key(1), 1);
    ASSERT_TRUE(s) << s.error().message();
    store.emplace(std::move(*s));
  }
  void own(const messaging::RelayList& names) { ASSERT_TRUE(store->relays().set_relays(names, kNow)); }

  std::vector<std::string> connect(std::uint64_t now) {
    round = {};
    auto r = connect_relays(state, *store, now, round);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : std::vector<std::string>{};
  }

  std::map<std::string, FakeRelay> relays;
  std::vector<std::pair<std::string, bool>> opened;
  SyncState state;
  SyncRound round;
  std::optional<messaging::ChatStore> store;
};

TEST_F(RelayAccessTest, AFailingRelayIsBackedOffDoublingTo3600) {
  relays[kA] = FakeRelay{fill(1), fill(1), 25};
  std::uint64_t now = kNow;
  std::uint64_t expect = 60;
  for (int i = 0; i < 9; ++i) {
    round = {};
    EXPECT_FALSE(open_relay(state, kA, true, now, round));
    EXPECT_EQ(round.problems, std::vector<std::string>{kA + ": asks for more work than allowed"});
    EXPECT_EQ(state.backoff.at(kA).retry_at, now + expect);
    // Before the retry time the relay is not asked at all.
    round = {};
    const std::size_t asked = opened.size();
    EXPECT_FALSE(open_relay(state, kA, true, now + expect - 1, round));
    EXPECT_EQ(round.problems, std::vector<std::string>{kA + ": failed recently; tried again later"});
    EXPECT_EQ(opened.size(), asked);
    now += expect;
    expect = std::min<std::uint64_t>(expect * 2, 3600);
  }
  EXPECT_EQ(state.backoff.at(kA).next_delay, 3600u);
  EXPECT_TRUE(opened.back().second);  // a contact relay: public addresses only

  // Answering again clears the back-off.
  relays[kA].difficulty = 24;
  round = {};
  auto open = open_relay(state, kA, false, now, round);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->bits, 24);
  EXPECT_EQ(open->identity, fill(1));
  EXPECT_FALSE(state.backoff.contains(kA));
}

TEST_F(RelayAccessTest, FailureReasons) {
  relays[kA] = FakeRelay{fill(1), std::nullopt, 0, false};
  relays[kB] = FakeRelay{fill(2), std::nullopt, 0, true, false};
  round = {};
  EXPECT_FALSE(open_relay(state, kA, false, kNow, round));
  EXPECT_FALSE(open_relay(state, kB, false, kNow, round));
  EXPECT_EQ(round.problems, (std::vector<std::string>{kA + ": does not relay chat",
                                                      kB + ": " + std::string(kNoAnswerText)}));
}

// Three own relays of a new chat that show no server key are read only once
// all three answer in one use; then they are pinned.
TEST_F(RelayAccessTest, NewRelaysWithoutServerKeysWaitForAllToAnswer) {
  own({kA, kB, kC});
  relays[kA] = FakeRelay{fill(1), std::nullopt};
  relays[kB] = FakeRelay{fill(2), std::nullopt};
  relays[kC] = FakeRelay{fill(3), std::nullopt, 0, true, false};
  EXPECT_TRUE(connect(kNow).empty());
  EXPECT_EQ(round.problems,
            (std::vector<std::string>{kC + ": " + std::string(kNoAnswerText),
                                      kA + ": new; read once all your relays have answered",
                                      kB + ": new; read once all your relays have answered"}));
  EXPECT_TRUE(store->relays().relay_pins()->empty());

  relays[kC].up = true;
  EXPECT_EQ(connect(kNow + 60), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_TRUE(round.problems.empty());
  EXPECT_EQ(*store->relays().relay_pins(),
            (messaging::RelayPins{{kA, fill(1)}, {kB, fill(2)}, {kC, fill(3)}}));
  EXPECT_TRUE(store->relays().relay_key_pins()->empty());
  EXPECT_EQ(state.links.size(), 3u);
}

TEST_F(RelayAccessTest, ARelayShowingAServerKeyIsPinnedAtOnce) {
  own({kA, kB});
  relays[kA] = FakeRelay{fill(1), fill(0x11)};
  EXPECT_EQ(connect(kNow), std::vector<std::string>{kA});
  EXPECT_EQ(*store->relays().relay_pins(), (messaging::RelayPins{{kA, fill(1)}}));
  EXPECT_EQ(*store->relays().relay_key_pins(), (messaging::RelayPins{{kA, fill(0x11)}}));
}

// Part of the table: what a pinned relay that shows other keys gets.
TEST_F(RelayAccessTest, ChangedKeysAreNotRead) {
  own({kA, kB});
  relays[kA] = FakeRelay{fill(1), fill(0x11)};
  relays[kB] = FakeRelay{fill(2), std::nullopt};
  EXPECT_EQ(connect(kNow), (std::vector<std::string>{kA, kB}));

  const struct {
    std::optional<Hash256> a_server;
    Hash256 a_identity;
    std::string line;  // empty: read
  } cases[] = {
      {fill(0x11), fill(1), ""},
      {fill(0x12), fill(1), std::string(kOtherServerKey)},
      {std::nullopt, fill(1), std::string(kOtherServerKey)},
      {fill(0x11), fill(9), std::string(kOtherIdentity)},
  };
  for (const auto& c : cases) {
    relays[kA].server = c.a_server;
    relays[kA].identity = c.a_identity;
    const auto read = connect(kNow);
    if (c.line.empty()) {
      EXPECT_EQ(read, (std::vector<std::string>{kA, kB}));
      EXPECT_TRUE(round.problems.empty());
    } else {
      EXPECT_EQ(read, std::vector<std::string>{kB});
      EXPECT_EQ(round.problems, std::vector<std::string>{kA + ": " + c.line});
    }
  }
  // The pins stay as they were: a changed relay stays unread.
  EXPECT_EQ(*store->relays().relay_pins(), (messaging::RelayPins{{kA, fill(1)}, {kB, fill(2)}}));
  EXPECT_EQ(*store->relays().relay_key_pins(), (messaging::RelayPins{{kA, fill(0x11)}}));

  // A pinned relay that shows a server key for the first time has it pinned.
  relays[kA] = FakeRelay{fill(1), fill(0x11)};
  relays[kB].server = fill(0x22);
  EXPECT_EQ(connect(kNow), (std::vector<std::string>{kA, kB}));
  EXPECT_EQ(store->relays().relay_key_pins()->size(), 2u);
}

TEST_F(RelayAccessTest, TwoRelaysShowingOneIdentityAreNotBothRead) {
  own({kA, kB});
  relays[kA] = FakeRelay{fill(1), fill(0x11)};
  relays[kB] = FakeRelay{fill(1), fill(0x22)};
  EXPECT_EQ(connect(kNow), std::vector<std::string>{kA});
  EXPECT_EQ(round.problems, std::vector<std::string>{kB + ": " + std::string(kSameIdentity)});
  // Nor two showing one server key.
  relays[kB] = FakeRelay{fill(2), fill(0x11)};
  EXPECT_EQ(connect(kNow), std::vector<std::string>{kA});
  EXPECT_EQ(round.problems, std::vector<std::string>{kB + ": " + std::string(kSameIdentity)});
  EXPECT_EQ(*store->relays().relay_pins(), (messaging::RelayPins{{kA, fill(1)}}));
}

TEST_F(RelayAccessTest, ConnectNowAnswersTheLines) {
  own({kA});
  auto lines = connect_relays_now(state, *store, kNow);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, std::vector<std::string>{kA + ": " + std::string(kNoAnswerText)});
}

// While the state is away for a round, a stand-in takes what operations
// do; taking it back keeps the later back-off of each relay, the items to
// post at once and the opener set meanwhile.
TEST_F(RelayAccessTest, AStandInsWorkComesBackWithTheState) {
  relays[kA] = FakeRelay{fill(1), fill(1)};
  relays[kB] = FakeRelay{fill(2), fill(2), 0, true, false};
  relays[kC] = FakeRelay{fill(3), fill(3), 0, true, false};
  round = {};
  EXPECT_FALSE(open_relay(state, kB, false, kNow, round));  // backed off to kNow + 60
  EXPECT_FALSE(open_relay(state, kC, false, kNow, round));
  state.post_now = {1};
  auto open = open_relay(state, kA, false, kNow, round);
  ASSERT_TRUE(open);
  state.links.emplace_back(kA, std::move(*open));

  SyncState stand_in = state.stand_in();
  EXPECT_TRUE(stand_in.links.empty());
  EXPECT_TRUE(stand_in.post_now.empty());
  EXPECT_EQ(stand_in.backoff.at(kB).retry_at, kNow + 60);
  EXPECT_EQ(stand_in.random, state.random);

  // Meanwhile the round's state and the stand-in each go on: kB fails again
  // on the stand-in, kC answers there, a relay fails on each side.
  round = {};
  EXPECT_FALSE(open_relay(stand_in, kB, false, kNow + 60, round));
  relays[kC].up = true;
  EXPECT_TRUE(open_relay(stand_in, kC, false, kNow + 60, round));
  note_relay_failure(state, "d.example:4", "gone", kNow + 1, round);
  note_relay_failure(stand_in, "e.example:5", "gone", kNow + 2, round);
  stand_in.post_now.insert(2);
  std::vector<std::string> asked_by_new;
  stand_in.opener = [&](std::string_view name, bool) -> Result<std::unique_ptr<RelayLink>, SyncError> {
    asked_by_new.emplace_back(name);
    return fail(SyncError::other("no"));
  };

  state.take_back(std::move(stand_in));
  EXPECT_EQ(state.backoff.at(kB).retry_at, kNow + 60 + 120);
  EXPECT_EQ(state.backoff.at(kC).retry_at, kNow + 60);  // the round's own view stays
  EXPECT_EQ(state.backoff.at("d.example:4").retry_at, kNow + 61);
  EXPECT_EQ(state.backoff.at("e.example:5").retry_at, kNow + 62);
  EXPECT_EQ(state.post_now, (std::set<std::int64_t>{1, 2}));
  ASSERT_EQ(state.links.size(), 1u);
  EXPECT_EQ(state.links.front().first, kA);
  (void)state.opener(kA, false);
  EXPECT_EQ(asked_by_new, std::vector<std::string>{kA});
}

TEST(StampBudget, CachedStampsCostNothingAndTheBudgetIsKept) {
  SyncState state([](std::string_view, bool) -> Result<std::unique_ptr<RelayLink>, SyncError> {
    return fail(SyncError::other("none"));
  });
  const Bytes item{2, 1, 1};
  StampBudget budget{kNow, 0};
  auto first = stamp_within_budget(state, fill(1), item, 8, budget);
  ASSERT_TRUE(first);
  EXPECT_GE(chat_relay::stamp_bits(fill(1), item, *first), 8u);
  EXPECT_EQ(budget.spent, 256u);
  EXPECT_EQ(stamp_within_budget(state, fill(1), item, 8, budget), first);
  EXPECT_EQ(budget.spent, 256u);

  // Another relay id or other bits are other stamps.
  ASSERT_TRUE(stamp_within_budget(state, fill(2), item, 8, budget));
  EXPECT_EQ(budget.spent, 512u);

  // A stamp whose cost would pass 2^25 is refused and costs nothing.
  budget.spent = kStampWorkBudget - 255;
  EXPECT_FALSE(stamp_within_budget(state, fill(3), item, 8, budget));
  EXPECT_EQ(budget.spent, kStampWorkBudget - 255);
  budget.spent = kStampWorkBudget - 256;
  EXPECT_TRUE(stamp_within_budget(state, fill(3), item, 8, budget));
  EXPECT_EQ(budget.spent, kStampWorkBudget);
  // Bits above 24 cost 2^24 and find no stamp.
  budget.spent = 0;
  EXPECT_FALSE(stamp_within_budget(state, fill(3), item, 30, budget));
  EXPECT_EQ(budget.spent, 1u << 24);
}

TEST(StampBudget, TheCacheIsEmptiedPastTenThousand) {
  SyncState state([](std::string_view, bool) -> Result<std::unique_ptr<RelayLink>, SyncError> {
    return fail(SyncError::other("none"));
  });
  StampBudget budget{kNow, 0};
  Hash256 relay;
  for (std::uint32_t i = 0; i < kStampCacheEntries; ++i) {
    relay.bytes[0] = static_cast<std::uint8_t>(i);
    relay.bytes[1] = static_cast<std::uint8_t>(i >> 8);
    ASSERT_TRUE(stamp_within_budget(state, relay, Bytes{1}, 0, budget));
  }
  EXPECT_EQ(state.stamps.size(), kStampCacheEntries);
  relay.bytes[2] = 1;
  ASSERT_TRUE(stamp_within_budget(state, relay, Bytes{1}, 0, budget));
  EXPECT_EQ(state.stamps.size(), 1u);
}

}  // namespace
}  // namespace solvenby::chat_sync
