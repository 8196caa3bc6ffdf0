#include "consensus/base/subsidy.h"

#include <gtest/gtest.h>

#include "common/amount.h"

namespace solvenby {
namespace {

using subsidy::block_subsidy;
using subsidy::fund_cuts;
using subsidy::supply_at;

// Era boundaries of each network's schedule; expected values computed
// independently (Python) from the schedule's definition.
TEST(Subsidy, ScheduleTable) {
  struct Case {
    Network net;
    std::uint64_t height;
    std::uint64_t miner, staking, supply;
  } cases[] = {
      {Network::mainnet, 0u, 0u, 0u, 0u},
      {Network::mainnet, 1u, 349600456u, 149828767u, 499429223u},
      {Network::mainnet, 2u, 349600456u, 149828767u, 998858446u},
      {Network::mainnet, 2102399u, 349600456u, 149828767u, 1049999499005977u},
      {Network::mainnet, 2102400u, 174800227u, 74914384u, 1049999748720588u},
      {Network::mainnet, 2102401u, 174800227u, 74914384u, 1049999998435199u},
      {Network::mainnet, 4204799u, 174800227u, 74914384u, 1574999497172377u},
      {Network::mainnet, 4204800u, 87400113u, 37457192u, 1574999622029682u},
      {Network::mainnet, 6307200u, 43700056u, 18728596u, 1837499557633029u},
      {Network::mainnet, 58867200u, 0u, 1u, 2099999457495578u},
      {Network::mainnet, 60969599u, 0u, 1u, 2099999459597977u},
      {Network::mainnet, 60969600u, 0u, 0u, 2099999459597977u},
      {Network::mainnet, 134553599u, 0u, 0u, 2099999459597977u},
      {Network::mainnet, 134553600u, 0u, 0u, 2099999459597977u},
      {Network::mainnet, UINT64_MAX, 0u, 0u, 2099999459597977u},
      {Network::regtest, 0u, 0u, 0u, 0u},
      {Network::regtest, 1u, 349600456u, 149828767u, 499429223u},
      {Network::regtest, 2u, 349600456u, 149828767u, 998858446u},
      {Network::regtest, 149u, 349600456u, 149828767u, 74414954227u},
      {Network::regtest, 150u, 174800227u, 74914384u, 74664668838u},
      {Network::regtest, 151u, 174800227u, 74914384u, 74914383449u},
      {Network::regtest, 299u, 174800227u, 74914384u, 111872145877u},
      {Network::regtest, 300u, 87400113u, 37457192u, 111997003182u},
      {Network::regtest, 450u, 43700056u, 18728596u, 130663170279u},
      {Network::regtest, 4200u, 0u, 1u, 149329334828u},
      {Network::regtest, 4349u, 0u, 1u, 149329334977u},
      {Network::regtest, 4350u, 0u, 0u, 149329334977u},
      {Network::regtest, 9599u, 0u, 0u, 149329334977u},
      {Network::regtest, 9600u, 0u, 0u, 149329334977u},
      {Network::regtest, UINT64_MAX, 0u, 0u, 149329334977u},
  };
  for (const Case& c : cases) {
    for (Network n : {c.net, c.net == Network::mainnet ? Network::testnet : c.net}) {
      SCOPED_TRACE(testing::Message() << network_name(n) << " " << c.height);
      const NetworkParams& p = NetworkParams::of(n);
      EXPECT_EQ(block_subsidy(c.height, p), (subsidy::BlockSubsidy{c.miner, c.staking}));
      EXPECT_EQ(supply_at(c.height, p), c.supply);
    }
  }
}

// Around every era boundary of every network, and at the top of the u64
// range: the supply grows by exactly the height's subsidy, the shares add up
// to it, and the total stays within the coin's cap.
TEST(Subsidy, SupplyStepsByTheSubsidyOverTheWholeSchedule) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    SCOPED_TRACE(network_name(n));
    const NetworkParams& p = NetworkParams::of(n);
    const std::uint64_t H = p.halving_interval;
    std::vector<std::uint64_t> heights = {1, 2, 3, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX / 2};
    for (std::uint64_t era = 1; era <= 66; ++era) {
      for (std::uint64_t d : {0, 1, 2}) heights.insert(heights.end(), {era * H - d, era * H + d});
    }
    for (std::uint64_t h : heights) {
      SCOPED_TRACE(h);
      const subsidy::BlockSubsidy s = block_subsidy(h, p);
      const std::uint64_t era = h / H;
      EXPECT_EQ(s.total(), era < 64 ? p.initial_subsidy >> era : 0);
      EXPECT_EQ(s.miner_share, s.total() * 70 / 100);
      EXPECT_EQ(supply_at(h, p) - supply_at(h - 1, p), s.total());
      EXPECT_LE(supply_at(h, p), amount::kMaxSupply);
    }
  }
}

// Regtest's whole schedule block by block: the era-by-era supply equals the
// running sum of subsidies at every height, through era 64 and beyond.
TEST(Subsidy, RegtestSupplyEqualsRunningSumAtEveryHeight) {
  const NetworkParams& p = NetworkParams::of(Network::regtest);
  std::uint64_t sum = 0;
  for (std::uint64_t h = 0; h <= 66 * p.halving_interval; ++h) {
    sum += block_subsidy(h, p).total();
    ASSERT_EQ(supply_at(h, p), sum) << h;
  }
  EXPECT_EQ(sum, 149'329'334'977u);
}

TEST(Subsidy, SplitGivesTheOddUnitToStaking) {
  const NetworkParams& p = NetworkParams::of(Network::mainnet);
  // Era 1: 249,714,611 units; 70 % is 174,800,227.7.
  subsidy::BlockSubsidy s = block_subsidy(p.halving_interval, p);
  EXPECT_EQ(s.total(), 249'714'611u);
  EXPECT_EQ(s.miner_share, 174'800'227u);
  EXPECT_EQ(s.staking_share, 74'914'384u);
  // Era 28: a single unit, all of it to staking.
  s = block_subsidy(28 * p.halving_interval, p);
  EXPECT_EQ(s, (subsidy::BlockSubsidy{0, 1}));
}

TEST(Subsidy, FundCuts) {
  struct Case {
    std::uint64_t amount;
    subsidy::FundCuts want;
  } cases[] = {
      {0, {0, 0, 0}},
      {199, {199, 0, 0}},
      {200, {198, 1, 1}},
      {399, {397, 1, 1}},
      {400, {396, 2, 2}},
      {349'600'456, {346'104'452, 1'748'002, 1'748'002}},
      {UINT64_MAX, {18'262'276'632'972'456'099u, 92'233'720'368'547'758u, 92'233'720'368'547'758u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    subsidy::FundCuts got = fund_cuts(c.amount);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.rest + got.dev_cut + got.lp_cut, c.amount);
  }
}

// Parameter records the networks never use: the functions stay total and
// consistent with each other instead of dividing by zero or counting a
// saturated era bound twice.
TEST(Subsidy, UnusualParametersStayConsistent) {
  struct Case {
    std::uint64_t halving_interval;
    std::uint64_t initial_subsidy;
  } cases[] = {
      {0, 499'429'223},  // treated as one block an era
      {1, 499'429'223},
      {std::uint64_t{1} << 63, 499'429'223},  // era 2 would start past u64
      {UINT64_MAX, 499'429'223},
      {UINT64_MAX / 3, 499'429'223},
      {2, UINT64_MAX},  // a supply that saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halving_interval);
    NetworkParams p = NetworkParams::of(Network::regtest);
    p.halving_interval = c.halving_interval;
    p.initial_subsidy = c.initial_subsidy;
    for (std::uint64_t h : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3},
                            std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 1, UINT64_MAX / 3,
                            UINT64_MAX / 3 + 1, UINT64_MAX - 1, UINT64_MAX}) {
      SCOPED_TRACE(h);
      const std::uint64_t now = supply_at(h, p), before = supply_at(h - 1, p);
      ASSERT_GE(now, before);
      if (now != UINT64_MAX) {
        EXPECT_EQ(now - before, block_subsidy(h, p).total());
      }
    }
  }
  NetworkParams huge = NetworkParams::of(Network::regtest);
  huge.halving_interval = 2;
  huge.initial_subsidy = UINT64_MAX;
  EXPECT_EQ(supply_at(UINT64_MAX, huge), UINT64_MAX);
  EXPECT_EQ(supply_at(1, huge), UINT64_MAX);
  EXPECT_EQ(block_subsidy(1, huge).total(), UINT64_MAX);
}

}  // namespace
}  // namespace solvenby
