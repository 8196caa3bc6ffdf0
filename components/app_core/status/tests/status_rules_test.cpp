// The rules behind the overview and the recent-block statistics: the
// connection word at its edges, when the balance counts as confirmed, the
// lanes' rates (the gap cap, a gap that does not move forward, the recent
// window) and the shares with the lane cap.
#include <gtest/gtest.h>

#include <vector>

#include "app_core/status/status_views.h"
#include "common/uint256_text.h"
#include "consensus/pow/pow.h"

namespace solvenby::app {
namespace {

// Table test of how connection_state ranks its answers. The rows pin an order: missing peers give
// offline before anything else, an old tip gives stuck even when the wallet is behind, and a
// peer's longer chain turns that stuck into syncing.
TEST(ConnectionState, WordsByModeNetworkPeersAndTipAge) {
  // A fixed time passed as an argument keeps the tip ages exact, so rows one second apart on
  // either side of a bound do not depend on the real clock.
  constexpr std::uint64_t now = 2'000'000'000;
  struct Case {
    const char* name;
    bool full;
    bool regtest;
    std::uint64_t peers;
    bool expected;  // the source has set peers it should be connected to
    std::uint64_t wallet, chain, tip_time;
    NodeStatus want;
    // It comes last and has a default so that rows can leave it out; zero then stands for no peer
    // having told of a longer chain.
    std::uint64_t network_height = 0;  // the longest chain a peer told of
  };
  // The age bound is exclusive: 5,400 s is still ok and 5,401 s is stuck. On regtest a full node
  // with no peers is offline only if peers were expected, and a 90,000 s old tip leaves it ok.
  // Wallet and chain heights must be equal for ok; a wallet at 6 over a chain at 5 counts as
  // syncing.
  const Case cases[] = {
      {"light without connections is offline, even on regtest", false, true, 0, true, 5, 5, now,
       NodeStatus::offline},
      {"regtest full node alone, caught up", true, true, 0, false, 5, 5, now, NodeStatus::ok},
      {"regtest full node alone, behind", true, true, 0, false, 4, 5, now, NodeStatus::syncing},
      {"regtest full node that lost its set peer, caught up", true, true, 0, true, 5, 5, now,
       NodeStatus::offline},
      {"regtest full node that lost its set peer, behind", true, true, 0, true, 4, 5, now,
       NodeStatus::offline},
      {"regtest full node with its set peer", true, true, 1, true, 5, 5, now, NodeStatus::ok},
      {"regtest ignores an old tip", true, true, 1, false, 5, 5, now - 90'000, NodeStatus::ok},
      {"regtest with set peers tells an old tip but pauses nothing", true, true, 1, true, 5, 5,
       now - 90'000, NodeStatus::ok},
      {"full node without peers on testnet", true, false, 0, false, 5, 5, now,
       NodeStatus::offline},
      {"full node without its set peers on testnet", true, false, 0, true, 5, 5, now,
       NodeStatus::offline},
      {"a tip 1,801 s old waits for votes, not stuck", false, false, 2, true, 5, 5, now - 1'801,
       NodeStatus::ok},
      {"tip 5,400 s old is not stuck", false, false, 2, true, 5, 5, now - 5'400, NodeStatus::ok},
      {"tip 5,401 s old is stuck", false, false, 2, true, 5, 5, now - 5'401, NodeStatus::stuck},
      {"stuck wins over behind", true, false, 2, false, 1, 5, now - 5'401, NodeStatus::stuck},
      {"days old behind a peer's longer chain is catching up", true, false, 2, true, 5, 5,
       now - 4 * 86'400, NodeStatus::syncing, 900},
      {"a peer's chain no longer than ours leaves it stuck", true, false, 2, true, 5, 5,
       now - 4 * 86'400, NodeStatus::stuck, 5},
      {"offline wins over a peer's chain told before", true, false, 0, true, 5, 5, now,
       NodeStatus::offline, 900},
      {"a tip from the future is not old", true, false, 2, false, 4, 5, now + 600,
       NodeStatus::syncing},
      {"wallet ahead of the chain syncs", false, false, 1, true, 6, 5, now, NodeStatus::syncing},
  };
  for (const Case& c : cases) {
    // Rows that are not regtest run with the testnet parameters, so this table does not cover
    // mainnet.
    const NetworkParams& params = NetworkParams::of(c.regtest ? Network::regtest : Network::testnet);
    EXPECT_EQ(connection_state(params, c.full, c.peers, c.expected, c.wallet, c.chain,
                               c.tip_time, now, c.network_height),
              c.want)
        << c.name;
  }
}

// The result is empty while there is nothing to report, and otherwise the tip's age in whole
// minutes. Unlike the connection word, regtest does report here once peers are expected.
TEST(NoBlockMinutes, PastTheBoundByNetworkAndWhetherPeersAreExpected) {
  constexpr std::uint64_t now = 2'000'000'000;
  struct Case {
    const char* name;
    Network network;
    bool expected;
    std::uint64_t height, tip_time;
    std::optional<std::uint64_t> want;
    std::uint64_t network_height = 0;
  };
  // Minutes round down: 5,459 s is 90 full minutes and 59 s, so 90. A tip of exactly 5,400 s still
  // gives nothing. At 300,000 s the peer's height of 5,000 against our 9 silences the notice,
  // since the node is catching up. Height 0 is reported on mainnet but not on regtest, even with
  // peers expected.
  const Case cases[] = {
      {"mainnet within the vote wait", Network::mainnet, false, 9, now - 3'600, std::nullopt},
      {"mainnet at the bound", Network::mainnet, false, 9, now - 5'400, std::nullopt},
      {"mainnet past it, whole minutes", Network::mainnet, false, 9, now - 5'459, 90},
      {"mainnet's genesis alone", Network::mainnet, true, 0, now - 5'401, 90},
      {"days off, catching up with a peer's chain", Network::mainnet, true, 9, now - 300'000,
       std::nullopt, 5'000},
      {"testnet after two hours", Network::testnet, true, 9, now - 7'200, 120},
      {"a tip from the future", Network::mainnet, true, 9, now + 5'000, std::nullopt},
      {"regtest alone", Network::regtest, false, 9, now - 90'000, std::nullopt},
      {"regtest with peers expected", Network::regtest, true, 9, now - 90'000, 1'500},
      {"regtest's genesis alone", Network::regtest, true, 0, now - 90'000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(no_block_minutes(NetworkParams::of(c.network), c.expected, c.height, c.tip_time, now,
                               c.network_height),
              c.want)
        << c.name;
  }
}

// A confirmation needs a connection that is ok or syncing and a wallet close below the chain. A
// full node then vouches for itself, while a light one depends on the label of its branch check.
TEST(BalanceCheck, GivenWhenCaughtUpOrAtMostTwoBlocksBehind) {
  ChainCheck verified;
  verified.label = "verified";
  ChainCheck work_only;
  work_only.label = "work_only";
  // A label outside the known ones must give no confirmation rather than fall back to the weaker
  // level.
  ChainCheck odd;
  odd.label = "something else";
  struct Case {
    const char* name;
    bool full;
    NodeStatus connection;
    std::uint64_t wallet, chain;
    std::optional<ChainCheck> check;
    std::optional<BalanceCheck> want;
  };
  // The gap is chain minus wallet: 7 - 5 = 2 passes and 7 - 4 = 3 does not. Two rows guard the
  // edges of that subtraction: height 0 is refused although it is only 1 behind, and a wallet at 8
  // over a chain at 7 is refused, where an unsigned difference would wrap. Stuck and offline
  // refuse even at equal heights.
  const Case cases[] = {
      {"own node, caught up", true, NodeStatus::ok, 7, 7, std::nullopt, BalanceCheck::own_node},
      {"2 behind while syncing", true, NodeStatus::syncing, 5, 7, std::nullopt,
       BalanceCheck::own_node},
      {"3 behind while syncing", true, NodeStatus::syncing, 4, 7, std::nullopt, std::nullopt},
      {"wallet at height 0", true, NodeStatus::syncing, 0, 1, std::nullopt, std::nullopt},
      {"wallet above the chain", true, NodeStatus::syncing, 8, 7, std::nullopt, std::nullopt},
      {"stuck", true, NodeStatus::stuck, 7, 7, std::nullopt, std::nullopt},
      {"offline", false, NodeStatus::offline, 7, 7, verified, std::nullopt},
      {"light, verified branch", false, NodeStatus::ok, 7, 7, verified,
       BalanceCheck::light_checked},
      {"light, work only", false, NodeStatus::syncing, 6, 7, work_only,
       BalanceCheck::light_work_only},
      {"light, unknown label", false, NodeStatus::ok, 7, 7, odd, std::nullopt},
      {"light, no branch status", false, NodeStatus::ok, 7, 7, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(balance_check(c.full, c.connection, c.wallet, c.chain, c.check), c.want) << c.name;
  }
}

// Samples of `lane` at the given times, all with the regtest-easy bits.
constexpr std::uint32_t kBits = 0x207fffff;

// Equal bits give every sample the same work, so expected rates depend only on the number of
// blocks and the time span.
std::vector<LaneSample> at(std::uint8_t lane, const std::vector<std::uint64_t>& times) {
  std::vector<LaneSample> out;
  for (const std::uint64_t t : times) out.push_back({t, kBits, lane});
  return out;
}

// Builds the expected rate independently of lane_rates: the work is summed first and divided once,
// so rounding happens in a single place. The span must not be zero, because the result of
// checked_div is dereferenced without a test.
std::string per_second(std::uint64_t blocks, std::uint64_t span) {
  U256 work;
  for (std::uint64_t i = 0; i < blocks; ++i) work = work + pow::work_from_bits(kBits);
  return decimal_text(*checked_div(work, U256(span)));
}

// A lane with n samples has n - 1 gaps, and sample_blocks counts the gaps, so a single sample
// yields no rate. The count of recent blocks is separate and includes the first sample.
TEST(LaneRates, SpansWorkAndTheRecentWindow) {
  struct Case {
    const char* name;
    std::vector<LaneSample> samples;
    std::string rate;  // lane 0
    std::uint32_t sample_blocks;
    std::uint32_t recent;
  };
  std::vector<LaneSample> old_then_other = at(0, {100, 200, 300});
  // The parentheses matter: they make 100 entries of 400, while braces would make two entries, 100
  // and 400. These 100 later samples push the three of lane 0 out of the recent window, so its
  // rate is 0 although its 2 gaps are still counted.
  const std::vector<LaneSample> others = at(1, std::vector<std::uint64_t>(100, 400));
  old_then_other.insert(old_then_other.end(), others.begin(), others.end());
  // 80 samples 60 s apart: the rate uses the last 61, which is 60 gaps and 3,600 s, while all 80
  // fall within the last 100 blocks.
  std::vector<std::uint64_t> many;
  for (std::uint64_t i = 0; i < 80; ++i) many.push_back(1'000 + 60 * i);
  const Case cases[] = {
      {"no samples", {}, "0", 0, 0},
      {"one sample", at(0, {100}), "0", 0, 1},
      {"a gap of 5,000 s counts 1,440", at(0, {100, 5'100}), per_second(1, 1'440), 1, 2},
      {"a gap that goes back counts 1 s", at(0, {500, 400}), per_second(1, 1), 1, 2},
      {"an equal time counts 1 s", at(0, {500, 500, 560}), per_second(2, 61), 2, 3},
      {"only samples older than the last 100", old_then_other, "0", 2, 0},
      {"the last 61 of the lane", at(0, many), per_second(60, 3'600), 60, 80},
  };
  for (const Case& c : cases) {
    const auto rates = lane_rates(c.samples, 240);
    // An assertion that ends the test, since the indexing below would read out of bounds with
    // fewer lanes.
    ASSERT_EQ(rates.size(), 4u) << c.name;
    EXPECT_EQ(rates[0].algo, "sha256d");
    EXPECT_EQ(rates[3].algo, "kawpow");
    EXPECT_EQ(rates[0].hashes_per_second, c.rate) << c.name;
    EXPECT_EQ(rates[0].sample_blocks, c.sample_blocks) << c.name;
    EXPECT_EQ(rates[0].blocks_of_last_100, c.recent) << c.name;
    // No row has samples in lane 2, so blocks of other lanes must not leak into its rate.
    EXPECT_EQ(rates[2].hashes_per_second, "0") << c.name;
  }
}

// The arguments go in lane order and only the counts are set; the other fields keep their
// defaults, which lets whole vectors be compared later.
std::vector<explorer::LaneRate> recent(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                       std::uint32_t d) {
  std::vector<explorer::LaneRate> out(4);
  const std::uint32_t n[] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) out[i].blocks_of_last_100 = n[i];
  return out;
}

TEST(NetworkShares, TheLaneCapAndTheShares) {
  struct CapCase {
    std::vector<explorer::LaneRate> lanes;
    bool in_force;
  };
  // The cap takes effect once at least three lanes have 10 or more recent blocks. With 10, 10, 9,
  // 71 the fourth lane makes the third active one; with 10, 10, 9, 0 there are only two. The
  // limits themselves are reported either way.
  const CapCase caps[] = {
      {recent(10, 10, 10, 0), true},
      {recent(10, 10, 9, 71), true},
      {recent(10, 10, 9, 0), false},
      {recent(40, 30, 20, 10), true},
      {recent(0, 0, 0, 0), false},
  };
  for (const CapCase& c : caps) {
    const NetworkShares s = network_shares(c.lanes, std::nullopt);
    EXPECT_EQ(s.cap_in_force, c.in_force);
    EXPECT_EQ(s.cap_limit, 40u);
    EXPECT_EQ(s.cap_active_algos, 3u);
    EXPECT_EQ(s.cap_active_blocks, 10u);
  }

  // Shares are in basis points of the issued amount: 250 of 1,000 is 2,500 and 125 of 1,000 is
  // 1,250. The variants below are copies that change one aspect each, so this base must be filled
  // in first.
  StakeSummary node;
  node.issued = 1'000;
  node.staked = 250;
  node.voting_stake = 125;
  node.verified = true;
  StakeSummary peers = node;
  peers.verified = false;
  StakeSummary over = node;
  over.staked = 5'000;
  // The voting stake stays set here, yet no share may come out, because there is no issued amount
  // to divide by.
  StakeSummary unpaired = node;
  unpaired.issued.reset();
  unpaired.staked.reset();
  StakeSummary nothing_issued = node;
  nothing_issued.issued = 0;
  // Figures near the top of the range must not overflow on the way.
  StakeSummary huge = node;
  // Multiplying this stake by 10,000 would wrap in 64 bits. The exact quotient lies just under
  // 10,000 and rounds down to 9,999, while a voting stake of 125 rounds down to 0.
  huge.issued = UINT64_MAX;
  huge.staked = UINT64_MAX - 1;
  struct ShareCase {
    const char* name;
    std::optional<StakeSummary> stakes;
    std::optional<std::uint32_t> staked, voting;
    FiguresSource from;
  };
  // A stake of 5,000 over 1,000 issued is held at 10,000, the whole. Zero issued gives no shares
  // but keeps its source, whereas missing figures make the source unavailable.
  const ShareCase shares[] = {
      {"no figures", std::nullopt, std::nullopt, std::nullopt, FiguresSource::unavailable},
      {"own node", node, 2'500, 1'250, FiguresSource::verified},
      {"the nodes' figures", peers, 2'500, 1'250, FiguresSource::nodes},
      {"staked above issued", over, 10'000, 1'250, FiguresSource::verified},
      {"without the pair", unpaired, std::nullopt, std::nullopt, FiguresSource::unavailable},
      {"nothing issued", nothing_issued, std::nullopt, std::nullopt, FiguresSource::verified},
      {"near the top of the range", huge, 9'999, 0, FiguresSource::verified},
  };
  for (const ShareCase& c : shares) {
    const NetworkShares s = network_shares(recent(1, 2, 3, 4), c.stakes);
    EXPECT_EQ(s.staked_share_bp, c.staked) << c.name;
    EXPECT_EQ(s.voting_share_bp, c.voting) << c.name;
    EXPECT_EQ(s.shares_from, c.from) << c.name;
    // The lanes must pass through unchanged whatever the stake figures are.
    EXPECT_EQ(s.lanes, recent(1, 2, 3, 4)) << c.name;
  }
}

// Labels match exactly, including case; an unknown or empty one has no level instead of a default.
TEST(ChainCheck, LabelLevels) {
  EXPECT_EQ(ChainCheck::label_level("verified"), 1);
  EXPECT_EQ(ChainCheck::label_level("work_only"), 2);
  EXPECT_EQ(ChainCheck::label_level("Verified"), std::nullopt);
  EXPECT_EQ(ChainCheck::label_level(""), std::nullopt);
}

}  // namespace
}  // namespace solvenby::app
