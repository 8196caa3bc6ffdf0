// The small rules of the own-chain sync and the loops, each over a table:
// the catch-up's log lines, the peer and pause notes, the wake check's
// bounds, the finality signing height and offset and the try-again gate.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_core/sync/sync_records.h"

namespace solvenby::app {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(SyncRules, ACatchUpIsLoggedOnlyWhenItCheckedFiltersOrUndidBlocks) {
  struct Case {
    std::uint64_t height, filters, undone;
    Lines lines;
  };
  const Case cases[] = {
      {120, 0, 0, {}},
      {120, 15, 0, {"Synced to block 120: checked 15 block filters"}},
      {121, 2, 1, {"Chain reorganisation: undid 1 block", "Synced to block 121: checked 2 block filters"}},
      {119, 0, 3, {"Chain reorganisation: undid 3 blocks", "Synced to block 119: checked 0 block filters"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(catch_up_lines(c.height, c.filters, c.undone), c.lines) << c.height;
}

TEST(SyncRules, PeerAndConnectionLinesNameTheirManner) {
  EXPECT_EQ(peer_connected_line(4, true, true), "Peer #4 connected (A light wallet or chat app connected to us)");
  EXPECT_EQ(peer_connected_line(5, false, true), "Peer #5 connected (They connected to us)");
  EXPECT_EQ(peer_connected_line(6, false, false), "Peer #6 connected (We connected to them)");
  EXPECT_EQ(peer_left_line(6), "Peer #6 disconnected");
  EXPECT_EQ(connection_count_line(0), "Connected to 0 nodes");
  EXPECT_EQ(connection_count_line(1), "Connected to 1 node");
  EXPECT_EQ(connection_count_line(2), "Connected to 2 nodes");
}

TEST(SyncRules, PauseNotesFollowTheReasonAndTheMinersPresence) {
  EXPECT_EQ(pause_reason(0), "running on battery");
  EXPECT_EQ(pause_reason(1), "too hot");
  EXPECT_EQ(pause_reason(2), "paused by you");
  EXPECT_EQ(pause_reason(3), std::nullopt);
  EXPECT_EQ(pause_reason(255), std::nullopt);

  using R = std::optional<std::string>;
  struct Case {
    R last, current;
    bool miner;
    PauseNote note;
  };
  const Case cases[] = {
      {R(), R(), true, {R(), R()}},
      {R(), R("too hot"), true, {R("Mining paused: too hot"), R("too hot")}},
      {R("too hot"), R("too hot"), true, {R(), R("too hot")}},
      // Heat, then battery without a resume between: both reported.
      {R("too hot"), R("running on battery"), true,
       {R("Mining paused: running on battery"), R("running on battery")}},
      {R("too hot"), R(), true, {R("Mining resumed"), R()}},
      // The miner stopped while paused: no resume, and the reason is
      // forgotten so the next pause is reported again.
      {R("too hot"), R(), false, {R(), R()}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pause_note(c.last, c.current, c.miner), c.note)
        << c.last.value_or("-") << " -> " << c.current.value_or("-");
}

TEST(SyncRules, TheWakeCheckFiresOnSleepOrAClockJumpOnly) {
  struct Case {
    std::uint64_t wall_before, wall_now;
    std::chrono::nanoseconds mono;
    bool woke;
  };
  const Case cases[] = {
      {1000, 1002, 2s, false},          // an ordinary round
      {1000, 1062, 2s, false},          // W - M = 60: not more than 60
      {1000, 1063, 2s, true},           // W - M = 61
      {1000, 1062, 1500ms, true},       // W - M = 60.5 s
      {1000, 1120, 2s, true},           // the clock jumped two minutes forward
      {1000, 1300, 300s, false},        // 300 s of both: a long round
      {1000, 1301, 301s, true},         // W above 300 whatever M says
      {1000, 900, 2s, false},           // the wall clock went backwards: W = 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(woke_or_jumped(c.wall_before, c.wall_now, c.mono), c.woke)
        << c.wall_before << " -> " << c.wall_now << " over " << c.mono.count() << " ns";
}

TEST(SyncRules, TheSigningHeightIsTheCommitteesFirstHeightPlusTheOffsetWithinTheEpoch) {
  struct Case {
    std::uint64_t epoch, length, first, offset, height;
  };
  const Case cases[] = {
      {7, 20, 145, 0, 145},   // 140 + 2 + committee 3
      {7, 20, 145, 9, 154},
      {7, 20, 145, 40, 159},  // never past the epoch's last height
      {0, 5, 2, 1, 3},
      {UINT64_MAX, 20, 5, 1, 6},                     // the epoch end saturates
      {3, 20, UINT64_MAX, 5, 79},                    // so does the sum
  };
  for (const Case& c : cases)
    EXPECT_EQ(signing_height(c.epoch, c.length, c.first, c.offset), c.height)
        << c.epoch << "/" << c.first << "+" << c.offset;
}

TEST(SyncRules, TheSigningOffsetIsBelowHalfAnEpoch) {
  struct Case {
    std::optional<std::uint64_t> r;
    std::uint64_t length, offset;
  };
  const Case cases[] = {
      {17, 20, 7},         {UINT64_MAX, 20, 5}, {7, 5, 1},  // regtest: R mod 2
      {8, 5, 0},           {9, 1, 0},           // half an epoch of 0
      {std::nullopt, 20, 0},                    // no random value
  };
  for (const Case& c : cases)
    EXPECT_EQ(signing_offset(c.r, c.length), c.offset) << c.length;
}

TEST(SyncRules, TryAgainWaitsTenSecondsAfterTheLastAcceptedOne) {
  EXPECT_TRUE(try_again_due(0, 1'700'000'000));  // none accepted yet
  EXPECT_FALSE(try_again_due(100, 100));
  EXPECT_FALSE(try_again_due(100, 109));
  EXPECT_TRUE(try_again_due(100, 110));
  EXPECT_FALSE(try_again_due(UINT64_MAX - 3, UINT64_MAX - 1));  // L + 10 saturates
}

}  // namespace
}  // namespace solvenby::app
