// The node's budget of what peers make it hold: takes wait for room and
// wake when it comes back or the peer is cut, the share and queued output
// count, the overdue rule spares waits and a stalled frame gets its holder
// cut by the maintenance pass.
#include "node/peer/peer_memory.h"

#include <gtest/gtest.h>

#include <thread>

#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using node_testing::eventually;

struct Budget {
  ManualClock clock;
  std::shared_ptr<PeerMemory> memory;
  explicit Budget(std::uint64_t budget = 1'000, std::uint64_t share = 600)
      : memory(std::make_shared<PeerMemory>(clock, budget, share)) {}
};

TEST(PeerMemory, ATakeWaitsForRoomAndWakesWhenItComesBackOrIsCancelled) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "room given back");
    Budget b;
    PeerMemoryAccount holder(b.memory), waiter(b.memory);
    ASSERT_TRUE(holder.take(600));
    ASSERT_TRUE(waiter.take(400));  // exactly full
    std::atomic<int> outcome{-1};
    std::jthread t([&] { outcome = waiter.take(100) ? 1 : 0; });
    ASSERT_TRUE(eventually([&] { return b.memory->waiting() == 1; }));
    EXPECT_EQ(outcome.load(), -1);
    if (cancel) {
      waiter.cancel();
    } else {
      holder.give_back();
    }
    t.join();
    EXPECT_EQ(outcome.load(), cancel ? 0 : 1);
    EXPECT_EQ(b.memory->used(), cancel ? 1'000u : 500u);
    EXPECT_EQ(b.memory->waiting(), 0u);
    if (cancel) {
      EXPECT_FALSE(waiter.take(1));  // a cancelled account takes nothing more
    }
  }
}

TEST(PeerMemory, ShareQueuedOutputAndGoneAccounts) {
  Budget b;
  {
    PeerMemoryAccount a(b.memory);
    EXPECT_FALSE(a.take(601));  // past the share: refused, not waited for
    EXPECT_TRUE(a.take(600));
    EXPECT_FALSE(a.take(1));
    a.add_queued(300);
    EXPECT_EQ(b.memory->used(), 900u);
    PeerMemoryAccount c(b.memory);
    // Queued output fills the budget as frames do (queues never wait).
    c.add_queued(200);
    EXPECT_EQ(b.memory->used(), 1'100u);
    a.remove_queued(500);  // never more than it queued
    EXPECT_EQ(b.memory->used(), 800u);
    EXPECT_TRUE(c.take(200));
  }
  EXPECT_EQ(b.memory->used(), 0u);  // a gone account gives everything back
}

// What a send queue holds is counted while it holds it: a frame it refuses
// or drops never stays counted, or the budget would fill with bytes no one
// holds and every large frame would wait for good.
TEST(PeerMemory, ASendQueueCountsExactlyWhatItHolds) {
  Budget b(kControlBudget * 2, kControlBudget * 2);
  PeerMemoryAccount account(b.memory);
  SendQueue q(&account);
  EXPECT_EQ(q.push(Bytes(1'000, 1)), PushResult::Queued);
  EXPECT_EQ(q.push_control(Bytes(500, 2)), PushResult::Queued);
  EXPECT_EQ(b.memory->used(), 1'500u);
  // Over the control budget: refused and not counted.
  EXPECT_EQ(q.push_control(Bytes(kControlBudget, 3)), PushResult::OverBudget);
  EXPECT_EQ(b.memory->used(), 1'500u);
  ASSERT_TRUE(q.pop().has_value());
  EXPECT_EQ(b.memory->used(), 500u);
  EXPECT_EQ(q.push(Bytes(200, 4)), PushResult::Queued);
  q.close();  // drops what is queued
  EXPECT_EQ(b.memory->used(), 0u);
  EXPECT_EQ(q.push(Bytes(10, 5)), PushResult::Closed);
  EXPECT_EQ(q.push_control(Bytes(10, 6)), PushResult::Closed);
  EXPECT_EQ(b.memory->used(), 0u);
}

TEST(PeerMemory, OverdueAfterTheGraceAndOneSecondPerRateOfBytesHeld) {
  struct Case {
    std::uint64_t held;
    std::chrono::milliseconds elapsed;
    bool overdue;
  };
  const std::uint64_t rate = kMinFrameRate;
  const Case cases[] = {
      {0, 1'000s, false},                  // holds nothing
      {rate, kFrameGrace + 1s, false},     // at the limit
      {rate, kFrameGrace + 1'001ms, true},
      {46 * rate, kFrameGrace + 46s, false},
      {46 * rate, kFrameGrace + 47s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    Budget b(100 * rate, 100 * rate);
    PeerMemoryAccount a(b.memory);
    if (c.held > 0) {
      ASSERT_TRUE(a.take(c.held / 2));
      b.clock.advance(c.elapsed / 2);
      ASSERT_TRUE(a.take(c.held - c.held / 2));  // a later take keeps the frame's start
      b.clock.advance(c.elapsed - c.elapsed / 2);
    } else {
      b.clock.advance(c.elapsed);
    }
    EXPECT_EQ(a.overdue(), c.overdue);
    a.give_back();
    EXPECT_FALSE(a.overdue());
  }
}

TEST(PeerMemory, TimeWaitingForRoomIsNotHeldAgainstAPeer) {
  Budget b(2 * kMinFrameRate, 2 * kMinFrameRate);
  PeerMemoryAccount holder(b.memory), waiter(b.memory);
  ASSERT_TRUE(waiter.take(kMinFrameRate));
  ASSERT_TRUE(holder.take(kMinFrameRate));
  std::atomic<bool> done{false};
  std::jthread t([&] { done = waiter.take(kMinFrameRate); });
  ASSERT_TRUE(eventually([&] { return b.memory->waiting() == 1; }));
  b.clock.advance(10min);
  EXPECT_FALSE(waiter.overdue());  // never while it waits
  EXPECT_TRUE(holder.overdue());
  holder.give_back();
  t.join();
  ASSERT_TRUE(done.load());
  EXPECT_FALSE(waiter.overdue());  // the wait does not count
  b.clock.advance(kFrameGrace + 2s + 1ms);
  EXPECT_TRUE(waiter.overdue());
}

// A peer that sends part of a large frame and stalls holds budget until the
// maintenance pass finds it overdue and cuts it, long before the silence
// limit; a peer that waits for room is not cut.
TEST(PeerMemory, TheMaintenancePassCutsAStalledFrame) {
  ManualClock clock;
  NodeOptions o;
  o.clock = &clock;
  o.wall = &clock;
  o.session = [](SessionContext& ctx) -> Result<void, IoError> {
    for (;;) {
      auto m = frame::read(ctx.reader, ctx.node.magic(), frame::kEstablishedCap,
                           ctx.peer->version, &ctx.peer->memory);
      if (!m && m.error().kind == WireError::Kind::Io) return fail(m.error().io);
    }
  };
  node_testing::TestNode t(o);
  node_testing::ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));

  // The header of a 1,000,000-byte headers-with-proofs frame, then 600,000
  // bytes of it.
  const std::uint32_t magic = node_testing::regtest().magic;
  const std::uint32_t len = 1'000'000;
  Bytes big(frame::kHeaderSize + len, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    big[i] = static_cast<std::uint8_t>(magic >> (8 * i));
    big[5 + i] = static_cast<std::uint8_t>(len >> (8 * i));
  }
  big[4] = Message::HeadersWithProofs::kCommand;
  ASSERT_TRUE(peer.send_raw(ByteView(big).first(frame::kHeaderSize + 600'000)));
  ASSERT_TRUE(eventually([&] { return t.node->peer_memory().used() >= 500'000; }));

  // About 534,000 bytes held past the free first chunk: 18 s allowed.
  clock.advance(15s);
  t.node->maintenance_pass();
  EXPECT_FALSE(node_testing::closed_by_peer(peer.raw(), 50ms));
  clock.advance(15s);
  t.node->maintenance_pass();
  EXPECT_TRUE(node_testing::closed_by_peer(peer.raw()));
  EXPECT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
  EXPECT_TRUE(eventually([&] { return t.node->peer_memory().used() == 0; }));
}

}  // namespace
}  // namespace solvenby
