// Send queues, token buckets, serving windows, misbehaviour counters, bans
// and the budget table.
#include <gtest/gtest.h>

#include <thread>

#include "node/peer/peer_budget.h"
#include "node/peer/send_queue.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;

// A control push never waits: it is taken or refused at once. The first two cases pin the limit to
// the byte, since 12,000,000 + 582,912 = 12,582,912, which is 12 MiB. In the last case 12 bytes
// are free and the frame has 21, so even a tiny frame is refused when it would end 9 bytes over.
TEST(SendQueue, BudgetsOfTheTwoWaysOfSending) {
  struct Case {
    const char* name;
    std::uint64_t queued;
    std::uint64_t frame;
    PushResult control;
  };
  const Case cases[] = {
      {"just fits", 12'000'000, 582'912, PushResult::Queued},
      {"one byte over", 12'000'000, 582'913, PushResult::OverBudget},
      {"far over", 12'000'000, 600'000, PushResult::OverBudget},
      {"ping 12 bytes short", kControlBudget - 12, 21, PushResult::OverBudget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendQueue q;
    ASSERT_EQ(q.push_control(Bytes(c.queued)), PushResult::Queued);
    EXPECT_EQ(q.push_control(Bytes(c.frame)), c.control);
    // A refused frame must not be counted as queued.
    EXPECT_LE(q.queued_bytes(), kControlBudget);
  }
}

// push treats the budget as a reason to wait, not as a limit on one frame: an empty queue takes 5
// MiB, as such a frame could otherwise never be sent. The next push then blocks until pop has made
// room.
TEST(SendQueue, AFrameOverTheDataBudgetIsTakenAndTheNextPushWaits) {
  SendQueue q;
  ASSERT_EQ(q.push(Bytes(5 << 20)), PushResult::Queued);
  // Declared before the thread, which joins in its destructor, so the flag outlives the code that
  // writes it.
  std::atomic<bool> second_done{false};
  std::jthread producer([&] {
    EXPECT_EQ(q.push(Bytes(10)), PushResult::Queued);
    second_done = true;
  });
  // Still waiting while 5 MiB sit in the queue.
  EXPECT_FALSE(second_done.load());
  auto first = q.pop();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), std::size_t{5 << 20});
  producer.join();
  EXPECT_TRUE(second_done.load());
  // Only the second frame is left; the 5 MiB were given back by pop.
  EXPECT_EQ(q.queued_bytes(), 10u);
}

// The queue is filled exactly to its budget, so one more byte has to wait. The result is the same
// whether close runs before or after the producer reaches push. Closing also drops what was
// queued, so the writer gets no last frame.
TEST(SendQueue, CloseWakesAWaitingProducerAndTheWriter) {
  SendQueue q;
  ASSERT_EQ(q.push(Bytes(kDataBudget)), PushResult::Queued);
  PushResult waited = PushResult::Queued;
  std::jthread producer([&] { waited = q.push(Bytes(1)); });
  q.close();
  producer.join();
  // Read only after join, which makes the plain variable's value visible to this thread.
  EXPECT_EQ(waited, PushResult::Closed);
  EXPECT_FALSE(q.pop().has_value());
  EXPECT_EQ(q.queued_bytes(), 0u);
  EXPECT_EQ(q.push_control(Bytes(1)), PushResult::Closed);
}

TEST(PeerHandle, SendOnAClosedQueueSaysTheConnectionIsClosing) {
  PeerHandle p(PeerHandleInit{});
  p.queue.close();
  auto r = p.send(Message(Message::Ping{1}), 0x11223344);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the connection is closing");
}

// The base is 30 s, and only whole blocks of 16,384 bytes add a second: 16,383 bytes add none, and
// 1 MiB is 64 blocks, giving 94 s.
TEST(WriteDeadline, GrowsOneSecondPer16KiB) {
  const Clock::TimePoint t0{};
  EXPECT_EQ(frame_deadline(t0, 16'383) - t0, 30s);
  EXPECT_EQ(frame_deadline(t0, 16'384) - t0, 31s);
  EXPECT_EQ(frame_deadline(t0, 1 << 20) - t0, 94s);
}

TEST(TokenBucket, AThousandVotesAtOnceThenOneEveryTenMilliseconds) {
  ManualClock clock;
  PeerBudget b(clock, clock.unix_seconds());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(b.take(Bucket::Votes)) << i;
  EXPECT_FALSE(b.take(Bucket::Votes));
  clock.advance(9ms);
  EXPECT_FALSE(b.take(Bucket::Votes));
  clock.advance(1ms);
  // The refused attempt at 9 ms must not throw away the time already gathered: 9 ms + 1 ms make
  // one token.
  EXPECT_TRUE(b.take(Bucket::Votes));
  EXPECT_FALSE(b.take(Bucket::Votes));
  // A long idle time refills to the capacity, not beyond.
  clock.advance(std::chrono::hours(24 * 365));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(b.take(Bucket::Votes));
  EXPECT_FALSE(b.take(Bucket::Votes));
}

// A charge that lands exactly on the limit passes and the next byte is refused. The window is
// still shut at 59 seconds of age and starts afresh at 60.
TEST(PeerBudget, ServeWindowRefusesUntilItIsAMinuteOld) {
  ManualClock clock;
  const std::uint64_t t0 = 1'000;
  PeerBudget b(clock, t0);
  EXPECT_TRUE(b.charge_serve(t0, PeerBudget::kServeLimit));
  EXPECT_FALSE(b.charge_serve(t0 + 1, 1));
  EXPECT_FALSE(b.serve_window_open(t0 + 59));
  EXPECT_FALSE(b.charge_serve(t0 + 59, 1));
  EXPECT_TRUE(b.charge_serve(t0 + 60, 5));  // a new window holding only this
  EXPECT_TRUE(b.charge_serve(t0 + 61, PeerBudget::kServeLimit - 5));
  EXPECT_FALSE(b.charge_serve(t0 + 61, 1));
  // Sums saturate instead of wrapping back under the limit.
  EXPECT_FALSE(b.charge_serve(t0 + 61, ~0ull));
  // With wrapping, the limit plus 2^64 - 1 would come to the limit minus 1 and pass.
  EXPECT_FALSE(b.charge_serve(t0 + 61, ~0ull));
}

TEST(PeerBudget, RestartAllowanceCountersAndTheirResets) {
  ManualClock clock;
  PeerBudget b(clock, 0);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(b.allow_restart(3'600));
  EXPECT_FALSE(b.allow_restart(3'600));
  EXPECT_TRUE(b.allow_restart(3'601));

  // False means the count is still within bounds. Invalid messages and bad signatures are counted
  // apart, so the 21 calls here use up none of the ten allowed below.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(b.count_invalid());
  EXPECT_TRUE(b.count_invalid());   // the 21st bans
  EXPECT_FALSE(b.count_invalid());  // and the count starts again
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(b.count_bad_signatures());
  EXPECT_TRUE(b.count_bad_signatures());  // the 11th
}

// ban_extend keeps the later of two ends: the first ban runs to 100 + 86,400 = 86,500, so one that
// would end at 800 changes nothing.
TEST(BanList, LongBansAreNeverShortenedAndExpireAtTheirSecond) {
  const PeerKey a = PeerKey::inbound(IpAddress::v4(1, 2, 3, 4));
  BanList bans;
  bans.ban_replace(a, 100, 86'400);
  bans.ban_extend(a, 200, 600);
  EXPECT_TRUE(bans.is_banned(a, 86'499));
  EXPECT_FALSE(bans.is_banned(a, 86'500));  // ends exactly now: no longer a ban

  const PeerKey b = PeerKey::inbound(IpAddress::v4(5, 6, 7, 8));
  bans.ban_extend(b, 100, 600);
  bans.ban_replace(b, 300, 86'400);
  EXPECT_TRUE(bans.is_banned(b, 86'699));
  // A ban near the end of time saturates.
  bans.ban_extend(b, ~0ull - 5, 600);
  // Wrapped, the end would be second 594 and the ban would already be over.
  EXPECT_TRUE(bans.is_banned(b, ~0ull - 1));
}

// The two addresses differ only in their last byte, so they share the first 64 bits that make up
// an inbound key. An outbound key names one exact endpoint and is not touched by the inbound ban.
TEST(BanList, KeysOfAnIpv6Slash64AreOneInboundKey) {
  std::array<std::uint8_t, 16> x{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2};
  std::array<std::uint8_t, 16> y = x;
  x[15] = 5;
  y[15] = 9;
  BanList bans;
  bans.ban_extend(PeerKey::inbound(IpAddress::v6(x)), 0, 600);
  EXPECT_TRUE(bans.is_banned(PeerKey::inbound(IpAddress::v6(y)), 1));
  EXPECT_FALSE(bans.is_banned(PeerKey::outbound(SocketAddress{IpAddress::v6(y), 1, 0, 0}), 1));
}

TEST(BanList, AFullListDropsTheBanThatEndsFirst) {
  BanList bans;
  // Ban i ends at 1,600 + i, so entry 0 is the first to end. It would still be running at second
  // 1,000, so its absence below means it was dropped, not that it expired.
  for (std::uint32_t i = 0; i < BanList::kMaxEntries; ++i) {
    const IpAddress ip =
        IpAddress::v4(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                      static_cast<std::uint8_t>(i));
    bans.ban_extend(PeerKey::inbound(ip), 1'000 + i, 600);
  }
  ASSERT_EQ(bans.size(), BanList::kMaxEntries);
  bans.ban_extend(PeerKey::inbound(IpAddress::v4(9, 9, 9, 9)), 1'000, 600);
  EXPECT_EQ(bans.size(), BanList::kMaxEntries);
  EXPECT_FALSE(bans.is_banned(PeerKey::inbound(IpAddress::v4(10, 0, 0, 0)), 1'000));
  EXPECT_TRUE(bans.is_banned(PeerKey::inbound(IpAddress::v4(10, 0, 0, 1)), 1'000));
}

TEST(BudgetTable, SharedPerKeyPrunedOnlyWhenIdle) {
  ManualClock clock;
  BudgetTable table(clock);
  const PeerKey in = PeerKey::inbound(IpAddress::v4(1, 2, 3, 4));
  auto first = table.budget_for(in, 10);
  EXPECT_EQ(table.budget_for(in, 11), first);  // a new port keeps the budget

  std::vector<std::shared_ptr<PeerBudget>> held;
  // Each port makes a new outbound key. The port has 16 bits, so kMaxEntries must stay within what
  // distinct ports can fill, or the loop would not end.
  for (std::uint16_t port = 1; table.size() < BudgetTable::kMaxEntries; ++port) {
    held.push_back(table.budget_for(
        PeerKey::outbound(SocketAddress::v4(IpAddress::v4(1, 2, 3, 4), port)), 20));
  }
  // Every entry is held: the table grows past its bound rather than drop one.
  held.push_back(table.budget_for(PeerKey::inbound(IpAddress::v4(9, 9, 9, 9)), 30));
  EXPECT_EQ(table.size(), BudgetTable::kMaxEntries + 1);
  // Letting go of the handles makes the entries idle, but the table shrinks only at the next
  // lookup.
  held.clear();
  first.reset();
  (void)table.budget_for(PeerKey::inbound(IpAddress::v4(8, 8, 8, 8)), 40);
  EXPECT_LE(table.size(), BudgetTable::kMaxEntries);
}

}  // namespace
}  // namespace solvenby
