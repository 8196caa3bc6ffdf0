/*
 * Checks the wording of swap times and the block-pace estimate against fixed inputs. The first two
 * tests pass explicit clock values and chain heights, so their results don't depend on when they
 * run. The pace tests go through the NodeApi interface: first a hand-filled chain whose header
 * times can run backwards or be absent, then a mined regtest chain whose expected average is
 * recomputed from its own headers.
 */
#include "app_core/swaps/swap_times.h"

#include <gtest/gtest.h>

#include <map>

#include "app_core/testing/mined_core.h"
#include "app_core/text/said.h"

namespace solvenby::swaps {
namespace {

// 2026-01-01 00:00 UTC, a Thursday.
constexpr std::uint64_t kMidnight = 1'767'225'600;

TEST(SwapTimes, InAboutText) {
  struct Case {
    std::uint64_t ahead;  // seconds
    bool clock;
    std::int32_t offset;  // minutes
    std::uint64_t now;
    const char* want;
  };
  const std::uint64_t n = kMidnight;
  // Without the clock, seconds round up to whole minutes: 61 s reads as 2. From 120 minutes the
  // text turns to hours, and from 2,880 to days, both rounded to the nearest with halves going up:
  // 149 minutes is 2 hours, 150 is 3. Clock times round to the nearest ten minutes, so 23:54 gives
  // 11:50 PM. The last row makes now + ahead the largest 64-bit value, where any further addition
  // to the end time would wrap.
  const Case cases[] = {
      {0, false, 0, n, "now"},
      {0, true, 60, n, "now"},
      {1, false, 0, n, "in about 1 minute"},
      {59, false, 0, n, "in about 1 minute"},
      {60, false, 0, n, "in about 1 minute"},
      {61, false, 0, n, "in about 2 minutes"},
      {119 * 60, false, 0, n, "in about 119 minutes"},
      {120 * 60, false, 0, n, "in about 2 hours"},
      {149 * 60, false, 0, n, "in about 2 hours"},
      {150 * 60, false, 0, n, "in about 3 hours"},
      {2'879 * 60, false, 0, n, "in about 48 hours"},
      {2'880 * 60, false, 0, n, "in about 2 days"},
      {3'599 * 60, false, 0, n, "in about 2 days"},
      {3'600 * 60, false, 0, n, "in about 3 days"},
      // 3 h 50 min ahead of 12:33 local (UTC+3): 16:23 rounds to 16:20.
      {230 * 60, true, 180, n + 9 * 3'600 + 33 * 60, "about 4:20 PM today (in 4 hours)"},
      // Local 00:04 and 12:04 in the 12-hour form.
      {4 * 60, true, 0, n, "about 12:00 AM today (in 4 minutes)"},
      {12 * 3'600 + 4 * 60, true, 0, n, "about 12:00 PM today (in 12 hours)"},
      // 23:56 rounds into the next day, and its day word follows.
      {23 * 3'600 + 56 * 60, true, 0, n, "about 12:00 AM tomorrow (in 24 hours)"},
      {23 * 3'600 + 54 * 60, true, 0, n, "about 11:50 PM today (in 24 hours)"},
      // A negative offset: UTC 01:00 is 21:00 on the day before (Wednesday).
      {3'600, true, -240, n, "about 9:00 PM today (in 60 minutes)"},
      {3 * 86'400, true, 0, n, "about 12:00 AM on Sunday (in 3 days)"},
      {-1ull - n, false, 0, n, "in about 213503982314147 days"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_about_text(c.now, c.now + c.ahead, c.clock, c.offset), c.want)
        << c.ahead << " " << c.clock << " " << c.offset;
  }
  // A moment already past must read as now; an unchecked unsigned subtraction would turn these 5
  // seconds into a huge wait.
  EXPECT_EQ(in_about_text(n, n - 5), "now");
}

TEST(SwapTimes, RefundOpensAndPausedTakers) {
  const ChainTips tips{100, 800'000, 2'500'000};
  const auto opens = [&](Asset chain, std::uint64_t deadline) {
    return app::phrase_message(refund_opens_phrase(tips, chain, deadline)).english();
  };
  EXPECT_EQ(opens(Asset::btc, 800'000), "Refund opens now");
  EXPECT_EQ(opens(Asset::btc, 799'000), "Refund opens now");
  // One block past the tip shows each chain's pace: 10 minutes for BTC, and 2.5 for LTC, which
  // rounds up to 3. For SLVB, 120 blocks at a minute each make 2 hours.
  EXPECT_EQ(opens(Asset::btc, 800'001), "Refund opens in about 10 minutes");
  EXPECT_EQ(opens(Asset::ltc, 2'500'001), "Refund opens in about 3 minutes");
  EXPECT_EQ(opens(Asset::slvb, 220), "Refund opens in about 2 hours");
  // Blocks left times seconds per block no longer fits 64 bits here, so neighbouring deadlines
  // must still give the same text.
  EXPECT_EQ(opens(Asset::slvb, ~0ull), opens(Asset::slvb, ~0ull - 1));

  SwapRecord r;
  r.maker = false;
  r.give = Asset::btc;
  EXPECT_TRUE(paused_taker(Network::testnet, r));
  EXPECT_FALSE(paused_taker(Network::regtest, r));
  // Each copy changes one field of the paused taker r: a lock already made, the maker's side, or
  // SLVB as the coin given. Any one of them is enough to lift the pause.
  SwapRecord locked = r;
  locked.our_lock_txid = "x";
  SwapRecord maker = r;
  maker.maker = true;
  SwapRecord slvb = r;
  slvb.give = Asset::slvb;
  for (const SwapRecord* x : {&locked, &maker, &slvb})
    EXPECT_FALSE(paused_taker(Network::mainnet, *x));
}

// A chain view of given header times (by height), with reads that fail.
class TimedChain final : public NodeApi {
 public:
  std::map<std::uint64_t, std::uint64_t> times;
  std::uint64_t tip_height = 0;
  bool tip_fails = false;

  static Hash256 id_of(std::uint64_t h) {
    Hash256 id{};
    // The marker byte keeps the id of height 0 distinct from an all-zero hash; the height follows
    // in little-endian order.
    id.bytes[0] = 1;
    for (int i = 0; i < 8; ++i) id.bytes[1 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    return id;
  }
  Result<ChainTip, std::string> tip() override {
    if (tip_fails) return fail(std::string("down"));
    return ChainTip{tip_height, id_of(tip_height)};
  }
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t h) override {
    if (h > tip_height) return std::optional<Hash256>();
    return std::optional<Hash256>(id_of(h));
  }
  // A height absent from times is a successful read that found nothing, unlike the failed read
  // tip() gives when tip_fails is set.
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) override {
    for (const auto& [h, t] : times) {
      if (id_of(h) != id) continue;
      HeaderWithProofHash out;
      out.header.time = t;
      return std::optional<HeaderWithProofHash>(out);
    }
    return std::optional<HeaderWithProofHash>();
  }
  // The remaining reads all fail, so an average can come only from the tip, block ids and headers.
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256&) override { return fail(std::string("no")); }
  Result<std::optional<Block>, std::string> block(const Hash256&) override { return fail(std::string("no")); }
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256&) override { return fail(std::string("no")); }
  Result<CoinStatus, std::string> coin(const OutPoint&) override { return fail(std::string("no")); }
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256&) override { return fail(std::string("no")); }
  Result<std::vector<Transaction>, std::string> pending_summaries() override { return fail(std::string("no")); }
  Result<Hash256, std::string> submit_transaction(const Transaction&) override { return fail(std::string("no")); }
  Result<VoteVerdict, std::string> votes_on_block(const Hash256&) override {
    return fail(std::string("no"));
  }
};

TEST(ChainPace, AverageOverTheLast144Blocks) {
  TimedChain c;
  c.tip_height = 200;
  // The window runs from height 200 - 144 = 56. The extra 143 seconds are one short of another
  // whole second per block, so the division must truncate to 75.
  c.times = {{56, 1'000}, {200, 1'000 + 144 * 75 + 143}};
  EXPECT_EQ(average_block_interval(c), 75u);
  c.times = {{56, 5'000}, {200, 4'000}};  // times running backwards
  EXPECT_EQ(average_block_interval(c), 0u);
  c.times = {{200, 4'000}};  // the older header missing
  EXPECT_EQ(average_block_interval(c), std::nullopt);
  c.times = {{56, 1'000}};  // the tip's header missing
  EXPECT_EQ(average_block_interval(c), std::nullopt);
  c.tip_fails = true;
  EXPECT_EQ(average_block_interval(c), std::nullopt);
}

TEST(ChainPace, RegtestNodeWith144And145Blocks) {
  app_core_testing::MinedCore f;
  auto tip = f.api->tip();
  ASSERT_TRUE(tip);
  // The subtraction below is unsigned and would wrap if the fixture started above height 143.
  ASSERT_LE(tip->height, 143u);
  f.mine_to_finder(143 - tip->height);
  // Height 143 counts genesis, so 144 blocks span only 143 intervals; one more block puts the
  // window's start at height 0.
  ASSERT_EQ(f.api->tip()->height, 143u);  // 144 blocks
  EXPECT_EQ(average_block_interval(*f.api), std::nullopt);
  f.mine_to_finder(1);  // 145 blocks
  const auto genesis = f.api->header(**f.api->block_id_at(0));
  const auto top = f.api->header(f.api->tip()->id);
  ASSERT_TRUE(genesis && *genesis && top && *top);
  const std::uint64_t want = ((*top)->header.time - (*genesis)->header.time) / 144;
  EXPECT_EQ(average_block_interval(*f.api), want);
  // A zero average is also what backwards times give, so the match above proves a real pace only
  // when want is positive.
  EXPECT_GT(want, 0u);
}

}  // namespace
}  // namespace solvenby::swaps
