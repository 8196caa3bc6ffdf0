// The header chain's rules, each shown on a small mined chain: batch limits
// and overlap, the order of the checks (the first failing one is the
// verdict, with or without a worker pool for the scrypt hashes), the time
// rules, the minimum-difficulty and retarget bits, branch choice and the
// reorganisation marker, locators, records and re-anchoring.
#include "btc_sync/headers/header_chain.h"

#include <gtest/gtest.h>

#include "btc_sync/headers/retarget.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/testing/header_miner.h"
#include "common/worker_pool.h"

namespace solvenby {
namespace {

using btc_sync_test::easy_params;
using btc_sync_test::extend;
using btc_sync_test::made_checkpoint;
using btc_sync_test::mine;
using Kind = HeaderError::Kind;
using Outcome = ConnectOutcome::Kind;

constexpr std::uint64_t kNow = 2'000'000'000;

HeaderChain regtest_chain() {
  return HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                      ltc_chain::checkpoints(LtcNetwork::Regtest));
}

Result<ConnectOutcome, HeaderError> connect(HeaderChain& c, const std::vector<BtcBlockHeader>& hs,
                                            WorkerPool* pool = nullptr) {
  return c.connect_headers(hs, kNow, pool);
}

// Everything a refused batch must leave alone.
struct Snapshot {
  std::uint32_t tip;
  Hash256 tip_hash;
  std::optional<std::uint32_t> marker;
  explicit Snapshot(const HeaderChain& c)
      : tip(c.tip_height()), tip_hash(c.tip().hash), marker(c.reorg_marker()) {}
  bool operator==(const Snapshot&) const = default;
};

// 2,000 headers on the regtest genesis, mined once for the tests that need
// a full batch.
const std::vector<BtcBlockHeader>& full_batch() {
  static const std::vector<BtcBlockHeader> batch = extend(regtest_chain(), HeaderChain::kMaxBatch);
  return batch;
}

TEST(HeaderChainBatch, LimitsAndOverlap) {
  HeaderChain c = regtest_chain();
  // 2,001 headers are refused before their parent is looked for.
  std::vector<BtcBlockHeader> too_many(HeaderChain::kMaxBatch + 1);
  EXPECT_EQ(connect(c, too_many).error(), (HeaderError{Kind::TooManyHeaders, 0}));
  EXPECT_EQ(connect(c, {})->kind, Outcome::NothingNew);

  const auto& batch = full_batch();
  auto got = connect(c, batch);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (ConnectOutcome{Outcome::Extended, 0, 2000}));
  EXPECT_EQ(connect(c, batch)->kind, Outcome::NothingNew);

  // Five known headers, then ten new ones.
  std::vector<BtcBlockHeader> overlap(batch.end() - 5, batch.end());
  for (const auto& h : extend(c, 10)) overlap.push_back(h);
  EXPECT_EQ(*connect(c, overlap), (ConnectOutcome{Outcome::Extended, 0, 2010}));
  EXPECT_EQ(c.height_of(overlap.back().hash()), 2010u);
  EXPECT_EQ(c.entry_at(2010)->hash, overlap.back().hash());
}

TEST(HeaderChainBatch, UnknownParentAndBrokenLink) {
  HeaderChain c = regtest_chain();
  auto hs = extend(c, 4);
  std::vector<BtcBlockHeader> orphan(hs.begin() + 1, hs.end());
  EXPECT_EQ(connect(c, orphan).error(), (HeaderError{Kind::UnknownParent, 0}));
  auto unlinked = hs;
  unlinked[2].prev_hash.bytes[0] ^= 1;
  const Snapshot before(c);
  EXPECT_EQ(connect(c, unlinked).error(), (HeaderError{Kind::NotLinked, 3}));
  EXPECT_EQ(Snapshot(c), before);
  EXPECT_FALSE(c.height_of(hs[0].hash()));  // nothing of the batch was kept
}

// The verdict is the first failing check in header order, whichever of them
// fails, with the scrypt hashes computed together or on a pool.
TEST(HeaderChainBatch, FirstFailingCheckIsTheVerdict) {
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  WorkerPool pool(4, "test-pow");
  for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
    HeaderChain c = regtest_chain();
    auto good = extend(c, 40);
    // Header 10 (height 11) fails its proof of work; header 20 has wrong bits.
    auto hs = good;
    hs[10] = mine(params, hs[9].hash(), hs[10].time, hs[10].bits, false);
    for (std::size_t i = 11; i < hs.size(); ++i) {
      hs[i].prev_hash = hs[i - 1].hash();
      hs[i] = mine(params, hs[i].prev_hash, hs[i].time, hs[i].bits);
    }
    hs[20] = mine(params, hs[19].hash(), hs[20].time, 0x2000ffff);
    for (std::size_t i = 21; i < hs.size(); ++i)
      hs[i] = mine(params, hs[i - 1].hash(), hs[i].time, hs[i].bits);
    const Snapshot before(c);
    EXPECT_EQ(connect(c, hs, p).error(), (HeaderError{Kind::BadProofOfWork, 11}));
    EXPECT_EQ(Snapshot(c), before);

    // Wrong bits and a failing proof of work on one header: bits come first.
    auto both = good;
    both[5] = mine(params, both[4].hash(), both[5].time, 0x2000ffff, false);
    EXPECT_EQ(connect(c, both, p).error(), (HeaderError{Kind::WrongBits, 6}));
    // A proof of work failing after an earlier header's wrong bits.
    auto later = good;
    later[3] = mine(params, later[2].hash(), later[3].time, 0x2000ffff);
    later[4] = mine(params, later[3].hash(), later[4].time, later[4].bits, false);
    EXPECT_EQ(connect(c, later, p).error(), (HeaderError{Kind::WrongBits, 4}));
    EXPECT_EQ(Snapshot(c), before);

    ASSERT_TRUE(connect(c, good, p));
    EXPECT_EQ(c.tip_height(), 40u);
  }
}

TEST(HeaderChainBatch, LastOfAFullBatchFailingItsWorkOnAPool) {
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  WorkerPool pool(4, "test-pow");
  HeaderChain c = regtest_chain();
  auto hs = full_batch();
  hs.back() = mine(params, hs[hs.size() - 2].hash(), hs.back().time, hs.back().bits, false);
  EXPECT_EQ(connect(c, hs, &pool).error(), (HeaderError{Kind::BadProofOfWork, 2000}));
  EXPECT_EQ(c.tip_height(), 0u);
}

TEST(HeaderChainTime, MedianTimePastAndFutureLimit) {
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  HeaderChain c = regtest_chain();
  const std::uint32_t g = c.tip().header.time;
  ASSERT_TRUE(connect(c, extend(c, 11)));
  // The header at 12 sees heights 11 down to 1: the median is height 6's time.
  const std::uint32_t median = g + 6 * 150;
  auto at = [&](std::uint32_t time) {
    return std::vector<BtcBlockHeader>{mine(params, c.tip().hash, time, 0x207fffff)};
  };
  EXPECT_EQ(connect(c, at(median)).error(), (HeaderError{Kind::TimeTooOld, 12}));
  // One second later the time rule passes (the bits rule then wants the
  // limit's bits, which regtest blocks carry anyway).
  HeaderChain copy = c;
  EXPECT_TRUE(connect(copy, at(median + 1)));

  struct Case {
    std::uint64_t ahead;
    bool ok;
  };
  for (const Case& k : {Case{7200, true}, Case{7201, false}}) {
    HeaderChain d = c;
    const std::uint64_t clock = c.tip().header.time;
    auto h = mine(params, d.tip().hash, static_cast<std::uint32_t>(clock + k.ahead), 0x207fffff);
    auto got = d.connect_headers(std::vector<BtcBlockHeader>{h}, clock);
    EXPECT_EQ(got.has_value(), k.ok) << k.ahead;
    if (!k.ok) {
      EXPECT_EQ(got.error(), (HeaderError{Kind::TimeTooNew, 12}));
    }
  }
  // A clock near the end of time saturates instead of wrapping.
  HeaderChain e = c;
  EXPECT_TRUE(e.connect_headers(at(g + 3000), ~std::uint64_t{0}));
}

TEST(HeaderChainBits, MinimumDifficultyRule) {
  // A test network whose normal bits are 0x2000ffff and whose limit is
  // 0x207fffff: after a gap of more than 300 s a block may use the limit.
  const LtcPowParams params = easy_params(true, true);
  const LtcCheckpoint cp = made_checkpoint(params, 100, 1'600'000'000, 0x2000ffff, 1'599'000'000);
  struct Case {
    const char* what;
    std::uint32_t gap;
    std::uint32_t bits;
    bool ok;
  };
  const Case cases[] = {
      {"301 s: the limit", 301, 0x207fffff, true},
      {"301 s: the normal bits are wrong", 301, 0x2000ffff, false},
      {"300 s: the carried bits", 300, 0x2000ffff, true},
      {"300 s: the limit is wrong", 300, 0x207fffff, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HeaderChain c = HeaderChain::from_checkpoint(params, cp);
    auto h = mine(params, c.tip().hash, cp.header.time + k.gap, k.bits);
    auto got = connect(c, {h});
    EXPECT_EQ(got.has_value(), k.ok);
    if (!k.ok) {
      EXPECT_EQ(got.error(), (HeaderError{Kind::WrongBits, 101}));
    }
  }
  // A block at the limit passes its parent's carried bits on: its child,
  // 300 s later, must carry 0x2000ffff again.
  HeaderChain c = HeaderChain::from_checkpoint(params, cp);
  auto easy = mine(params, c.tip().hash, cp.header.time + 400, 0x207fffff);
  auto child = mine(params, easy.hash(), easy.time + 300, 0x2000ffff);
  ASSERT_TRUE(connect(c, {easy, child}));
  EXPECT_EQ(c.entry_at(101)->carried_bits, 0x2000ffffu);
  auto wrong = mine(params, child.hash(), child.time + 300, 0x207fffff);
  EXPECT_EQ(connect(c, {wrong}).error(), (HeaderError{Kind::WrongBits, 103}));
}

TEST(HeaderChainBits, RetargetHeight) {
  // The main checkpoint's successor opens a window: it must carry exactly
  // the retarget of the checkpoint's window. Those bits pass the bits rule
  // and then fail the proof of work (no test can mine at main's targets),
  // any other bits fail the bits rule, which comes first.
  const LtcPowParams main = ltc_chain::pow_params(LtcNetwork::Main);
  const LtcCheckpoint cp = ltc_chain::checkpoints(LtcNetwork::Main);
  const std::uint32_t expected =
      ltc_rules::next_bits(main, cp.bits, cp.window_start_time, cp.header.time);
  ASSERT_NE(expected, cp.bits);
  for (std::uint32_t bits : {expected, cp.bits, expected + 1}) {
    HeaderChain c = HeaderChain::from_checkpoint(main, cp);
    BtcBlockHeader h;
    h.version = 0x20000000;
    h.prev_hash = c.tip().hash;
    h.time = cp.header.time + 150;
    h.bits = bits;
    auto got = c.connect_headers(std::vector<BtcBlockHeader>{h}, h.time);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), (HeaderError{bits == expected ? Kind::BadProofOfWork : Kind::WrongBits,
                                        cp.height + 1}))
        << std::hex << bits;
  }
  // Without retargeting the header at 2,016 keeps its parent's bits.
  const LtcPowParams flat = easy_params(false, false);
  const LtcCheckpoint at2015 =
      made_checkpoint(flat, 2015, 1'600'000'000, 0x207fffff, 1'599'000'000);
  for (std::uint32_t bits : {0x207fffffu, 0x203fffffu}) {
    HeaderChain c = HeaderChain::from_checkpoint(flat, at2015);
    auto got = connect(c, {mine(flat, c.tip().hash, at2015.header.time + 150, bits)});
    EXPECT_EQ(got.has_value(), bits == 0x207fffff) << std::hex << bits;
  }
}

TEST(HeaderChainBits, VersionFloor) {
  struct Case {
    const char* what;
    std::int32_t min_version;
    std::int32_t version;
    bool ok;
  };
  const Case cases[] = {
      {"version 3 on the main network", 4, 3, false},
      {"version 4 on the main network", 4, 4, true},
      {"version 3 on regtest", 1, 3, true},
      {"a negative version on the main network", 4, std::int32_t(0x80000004), false},
      {"a negative version on regtest", 1, std::int32_t(0x80000004), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const LtcPowParams params = easy_params(false, false, k.min_version);
    HeaderChain c =
        HeaderChain::from_checkpoint(params, ltc_chain::checkpoints(LtcNetwork::Regtest));
    auto h = mine(params, c.tip().hash, c.tip().header.time + 150, 0x207fffff, true, k.version);
    auto got = connect(c, {h});
    EXPECT_EQ(got.has_value(), k.ok);
    if (!k.ok) {
      EXPECT_EQ(got.error(), (HeaderError{Kind::VersionTooLow, 1}));
    }
  }
}

TEST(HeaderChainBranches, WorkDecidesNotLength) {
  HeaderChain c = regtest_chain();
  ASSERT_TRUE(connect(c, extend(c, 5)));
  const Hash256 first_tip = c.tip().hash;
  // The same work from the same parent: the first-seen tip stays, and the
  // branch is not kept.
  auto rival = extend(c, 3, 150, /*salt=*/7, /*from=*/2);
  EXPECT_EQ(connect(c, rival)->kind, Outcome::NotBetter);
  EXPECT_EQ(c.tip().hash, first_tip);
  auto on_rival = mine(c.params(), rival.back().hash(), rival.back().time + 150, 0x207fffff);
  EXPECT_EQ(connect(c, {on_rival}).error(), (HeaderError{Kind::UnknownParent, 0}));

  // Blocks at the minimum difficulty carry little work: one block at the
  // normal bits outweighs three of them and the tip height goes down.
  const LtcPowParams params = easy_params(true, true);
  const LtcCheckpoint cp = made_checkpoint(params, 100, 1'600'000'000, 0x2000ffff, 1'599'000'000);
  HeaderChain t = HeaderChain::from_checkpoint(params, cp);
  std::vector<BtcBlockHeader> weak;
  Hash256 prev = t.tip().hash;
  for (std::uint32_t i = 1; i <= 3; ++i) {
    weak.push_back(mine(params, prev, cp.header.time + 301 * i, 0x207fffff));
    prev = weak.back().hash();
  }
  ASSERT_EQ(*connect(t, weak), (ConnectOutcome{Outcome::Extended, 0, 103}));
  auto strong = mine(params, t.entry_at(100)->hash, cp.header.time + 150, 0x2000ffff);
  EXPECT_EQ(*connect(t, {strong}), (ConnectOutcome{Outcome::Reorganized, 100, 101}));
  EXPECT_EQ(t.tip().hash, strong.hash());
  EXPECT_FALSE(t.height_of(weak[0].hash()));
  EXPECT_EQ(t.reorg_marker(), 100u);
  // The other way round: the longer branch with less work, arriving second,
  // is not taken.
  HeaderChain u = HeaderChain::from_checkpoint(params, cp);
  ASSERT_TRUE(connect(u, {strong}));
  EXPECT_EQ(connect(u, weak)->kind, Outcome::NotBetter);
  EXPECT_EQ(u.tip().hash, strong.hash());
  EXPECT_EQ(u.reorg_marker(), std::nullopt);
}

TEST(HeaderChainBranches, MarkerKeepsTheLowestFork) {
  struct Case {
    std::uint32_t first_fork;
    std::uint32_t second_fork;
  };
  for (const Case& k : {Case{20, 15}, Case{15, 20}}) {
    SCOPED_TRACE(testing::Message() << k.first_fork << " then " << k.second_fork);
    HeaderChain c = regtest_chain();
    ASSERT_TRUE(connect(c, extend(c, 30)));
    std::uint8_t salt = 1;
    for (std::uint32_t fork : {k.first_fork, k.second_fork}) {
      const std::uint32_t longer = c.tip_height() - fork + 1;
      auto got = connect(c, extend(c, longer, 150, salt++, fork));
      ASSERT_TRUE(got);
      EXPECT_EQ(got->kind, Outcome::Reorganized);
      EXPECT_EQ(got->fork_height, fork);
    }
    EXPECT_EQ(c.take_reorg_marker(), 15u);
    EXPECT_EQ(c.reorg_marker(), std::nullopt);
  }
}

TEST(HeaderChainViews, Locator) {
  HeaderChain c = regtest_chain();
  EXPECT_EQ(c.locator(), std::vector<Hash256>{c.tip().hash});
  ASSERT_TRUE(connect(c, extend(c, 30)));
  std::vector<Hash256> expected;
  for (std::uint32_t h : {30u, 29u, 28u, 27u, 26u, 25u, 24u, 23u, 22u, 21u, 19u, 15u, 7u, 0u})
    expected.push_back(c.entry_at(h)->hash);
  EXPECT_EQ(c.locator(), expected);
}

TEST(HeaderChainViews, RecordsAndReanchoring) {
  const LtcPowParams params = easy_params(false, false);
  const LtcCheckpoint cp = made_checkpoint(params, 4030, 1'600'000'000, 0x207fffff, 1'599'000'000);
  HeaderChain c = HeaderChain::from_checkpoint(params, cp);
  Hash256 fh;
  fh.bytes[0] = 9;
  // At the first height the record is the checkpoint but for the filter header.
  LtcCheckpoint again = cp;
  again.filter_header = fh;
  EXPECT_EQ(c.entry_with_timestamps(4030, fh), again);
  EXPECT_EQ(c.entry_with_timestamps(4029, fh), std::nullopt);
  EXPECT_EQ(c.entry_with_timestamps(4031, fh), std::nullopt);

  ASSERT_TRUE(connect(c, extend(c, 10)));  // heights 4031 to 4040
  // At 4033: three entries below it, seven times from the checkpoint's; the
  // window start (anchor 4031) is the entry's time.
  const LtcCheckpoint r = *c.entry_with_timestamps(4033, fh);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.prev_times[i], cp.prev_times[i + 3]) << i;
  EXPECT_EQ(r.prev_times[7], cp.header.time);
  EXPECT_EQ(r.prev_times[9], c.entry_at(4032)->header.time);
  EXPECT_EQ(r.window_start_time, c.entry_at(4031)->header.time);

  const Hash256 dropped = c.entry_at(4032)->hash;
  const U256 tip_work = c.tip().work - c.entry_at(4035)->work;
  ASSERT_TRUE(c.reanchor(4035, fh));
  EXPECT_EQ(c.first_height(), 4035u);
  EXPECT_EQ(c.entry_at(4035)->work, U256(0));
  EXPECT_EQ(c.tip().work, tip_work);
  EXPECT_EQ(c.entry_at(4034), nullptr);
  EXPECT_FALSE(c.height_of(dropped));
  EXPECT_EQ(c.checkpoint().filter_header, fh);
  EXPECT_FALSE(c.reanchor(4000, fh));
  // The chain goes on from there as before.
  EXPECT_TRUE(connect(c, extend(c, 2)));

  // From genesis, the first record is the genesis record (whose window
  // start is stored as 0, not the block's own time), and a record at
  // height 5 has zeros for the heights below 0.
  HeaderChain g = regtest_chain();
  LtcCheckpoint genesis = ltc_chain::checkpoints(LtcNetwork::Regtest);
  genesis.filter_header = fh;
  EXPECT_EQ(g.entry_with_timestamps(0, fh), genesis);
  ASSERT_TRUE(connect(g, extend(g, 6)));
  const LtcCheckpoint five = *g.entry_with_timestamps(5, fh);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(five.prev_times[i], 0u);
  EXPECT_EQ(five.prev_times[5], g.entry_at(0)->header.time);
}

}  // namespace
}  // namespace solvenby
