/*
 * Pins the three per-network parameter records, and the name and byte conversions of networks and
 * proof-of-work lanes, against literals written out here. Three small accessors fetch the records
 * through NetworkParams::of and the tests read through them. Plain numbers go through one table of
 * getters, while strings, arrays and hashes have tests of their own. A changed parameter fails
 * here until its expected literal is changed too. The tests only read the records, so they can run
 * in any order.
 */
#include "consensus/base/network_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace solvenby {
namespace {

// Expected on mainnet for hashlock_height and delegation_height: the largest u64, which no height
// can exceed.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The accessors return references, not copies, because one test compares the records' addresses.
const NetworkParams& main_p() {
  return NetworkParams::of(Network::mainnet);
}
const NetworkParams& test_p() {
  return NetworkParams::of(Network::testnet);
}
const NetworkParams& reg_p() {
  return NetworkParams::of(Network::regtest);
}

TEST(NetworkTest, NamesAndValues) {
  EXPECT_EQ(static_cast<int>(Network::mainnet), 0);
  EXPECT_EQ(static_cast<int>(Network::testnet), 1);
  EXPECT_EQ(static_cast<int>(Network::regtest), 2);
  // Pins the storage as well as the values: a wider underlying type would pass the three checks
  // above and fail this one.
  EXPECT_EQ(sizeof(Network), 1u);
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    // The lookup's optional is compared with a plain value, so an empty result counts as unequal
    // and fails here without being dereferenced.
    EXPECT_EQ(network_from_name(network_name(n)), n);
    EXPECT_EQ(NetworkParams::of(n).network, n);
  }
  EXPECT_EQ(network_name(Network::mainnet), "mainnet");
  EXPECT_EQ(network_name(Network::testnet), "testnet");
  EXPECT_EQ(network_name(Network::regtest), "regtest");
}

TEST(NetworkTest, FromNameAcceptsOnlyTheExactLowerCaseNames) {
  // The NUL case needs its explicit length: a view built from the literal alone would stop at the
  // NUL, leaving the seven characters of the accepted name.
  const std::string_view rejected[] = {
      "Mainnet",   "MAINNET",  "testNet", "Regtest",  // capitalised
      "main",      "mainne",   "test",    "reg",      // prefixes
      "mainnet ",  " mainnet",
      "regtest\n",                                                           // blanks around
      "",          "mainnetx", "signet",  std::string_view("mainnet\0", 8),  // a NUL after the name
  };
  for (std::string_view name : rejected) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_FALSE(network_from_name(name).has_value()) << '"' << name << '"';
  }
}

TEST(NetworkParamsTest, OfReturnsOneStableRecordPerNetwork) {
  // Addresses are compared, not contents: a second call must give the same object.
  EXPECT_EQ(&NetworkParams::of(Network::mainnet), &main_p());
  EXPECT_NE(&main_p(), &test_p());
  EXPECT_NE(&test_p(), &reg_p());
  // A value only a bad cast can make still gives a record, the strictest one.
  EXPECT_EQ(&NetworkParams::of(static_cast<Network>(7)), &main_p());
}

// One field's expected values. The getter widens to u64, so fields of any unsigned integer type
// can share the table.
struct Row {
  const char* field;
  std::function<std::uint64_t(const NetworkParams&)> get;
  std::uint64_t mainnet, testnet, regtest;
};

// Expands to two initialisers, the field's name as text and a captureless lambda reading that
// field, which fill the first two members of Row. Both come from one token, so the traced name
// cannot differ from the field read.
#define FIELD(name) #name, [](const NetworkParams& p) -> std::uint64_t { return p.name; }

// Columns run mainnet, testnet, regtest, as in Row. Some rows are tied together: each
// activation_threshold is 70 % of its activation_window, 7,056 of 10,080 and 1,008 of 1,440, and
// on regtest 70 % of 144 is 100.8, rounded up to 101.
const Row kRows[] = {
    {FIELD(p2p_port), 19'333, 29'333, 39'333},
    {FIELD(second_port), 19'332, 29'332, 39'332},
    {FIELD(genesis_time), 1'791'849'600, 1'791'849'600, 1'791'849'600},
    {FIELD(genesis_nonce), 13'911'304'134, 10'378'553, 1},
    {FIELD(genesis_bits), 0x1d00ffff, 0x1e00ffff, 0x207fffff},
    {FIELD(fixed_difficulty), 0, 0, 1},
    {FIELD(lane_spacing), 240, 240, 240},
    {FIELD(retarget_window), 60, 60, 60},
    {FIELD(late_block_delay), 600, 600, 600},
    {FIELD(max_future_drift), 360, 360, 7'200},
    {FIELD(version5_height), 1, 8'784, 1},
    {FIELD(activation_window), 10'080, 1'440, 144},
    {FIELD(activation_threshold), 7'056, 1'008, 101},
    {FIELD(block_time), 60, 60, 60},
    {FIELD(halving_interval), 2'102'400, 2'102'400, 150},
    {FIELD(initial_subsidy), 499'429'223, 499'429'223, 499'429'223},
    {FIELD(coinbase_maturity), 100, 100, 100},
    {FIELD(hashlock_height), kMax, 0, 0},
    {FIELD(stake_epoch), 1'440, 1'440, 20},
    {FIELD(min_stake), 1'000'000'000, 1'000'000'000, 1'000'000'000},
    {FIELD(stake_age), 1'440, 1'440, 20},
    {FIELD(unlock_delay), 1'440, 1'440, 31},
    {FIELD(snapshot_interval), 144, 144, 10},
    {FIELD(min_voting_stakes), 16, 16, 3},
    {FIELD(voting_start), 20'160, 2'016, 0},
    {FIELD(vote_wait_step), 30, 30, 30},
    {FIELD(vote_wait_max), 3'600, 3'600, 3'600},
    {FIELD(absent_drawn_limit), 4, 4, 4},
    {FIELD(absent_short_limit), 1, 1, 1},
    {FIELD(epoch_length), 20, 20, 5},
    {FIELD(committee_offset), 2, 2, 2},
    {FIELD(finality_version), 1, 1, 1},
    {FIELD(delegation_height), kMax, 0, 0},
    {FIELD(activation_delay), 4, 4, 1},
    {FIELD(withdrawal_delay), 504, 504, 4},
    {FIELD(min_churn), 1'000'000'000, 5'000'000'000, 1'000'000'000},
    {FIELD(churn_rate), 2, 2, 5'000},
    {FIELD(settle_depth), 144, 144, 10},
    {FIELD(switch_epochs), 8, 8, 2},
    {FIELD(finality_min_validators), 16, 4, 3},
    {FIELD(finality_min_weight), 10'000'000'000'000, 100'000'000'000, 3'000'000'000},
    {FIELD(offline_after), 8, 8, 2},
    {FIELD(eject_after), 4, 4, 4},
    {FIELD(inactivity_bias), 4, 4, 4},
    {FIELD(inactivity_recovery), 16, 16, 16},
    {FIELD(leak_after), 4, 4, 4},
    {FIELD(inactivity_scale), 4'096, 4'096, 16},
    {FIELD(max_attestations), 64, 64, 64},
    {FIELD(max_evidence), 4, 4, 4},
    {FIELD(max_evidence_keys), 64, 64, 64},
    {FIELD(signature_budget), 512, 512, 512},
    {FIELD(reorg_depth), 2'880, 2'880, 60},
    {FIELD(extra_value), 5'000, 5'000, 0},
};

#undef FIELD

TEST(NetworkParamsTest, NumericFieldsPerNetwork) {
  for (const Row& r : kRows) {
    // Every row fails at the same three source lines, so the trace is what names the field. EXPECT
    // rather than ASSERT lets one run report all wrong rows.
    SCOPED_TRACE(r.field);
    EXPECT_EQ(r.get(main_p()), r.mainnet);
    EXPECT_EQ(r.get(test_p()), r.testnet);
    EXPECT_EQ(r.get(reg_p()), r.regtest);
  }
}

TEST(NetworkParamsTest, MagicIsTheFourTagBytesLittleEndian) {
  const std::pair<const NetworkParams*, const char*> cases[] = {
      {&main_p(), "SLVM"}, {&test_p(), "SLVT"}, {&reg_p(), "SLVR"}};
  for (const auto& [p, tag] : cases) {
    std::string bytes;
    // Shifting by 8 * i takes the lowest byte first, and >> binds tighter than &. For 0x4d564c53
    // the bytes are 0x53, 0x4c, 0x56, 0x4d, which spell S, L, V, M.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(p->magic >> (8 * i) & 0xff));
    EXPECT_EQ(bytes, tag);
  }
  EXPECT_EQ(main_p().magic, 0x4d564c53u);
  EXPECT_EQ(test_p().magic, 0x54564c53u);
  EXPECT_EQ(reg_p().magic, 0x52564c53u);
}

TEST(NetworkParamsTest, AddressPrefixes) {
  EXPECT_EQ(main_p().address_prefix, "slvb");
  EXPECT_EQ(test_p().address_prefix, "tslvb");
  EXPECT_EQ(reg_p().address_prefix, "rslvb");
}

TEST(NetworkParamsTest, LaneLimitsInLaneOrder) {
  using L = std::array<std::uint32_t, 4>;
  // The parentheses around L{...} are required: the preprocessor does not group by braces and
  // would split the list at its commas into extra macro arguments.
  EXPECT_EQ(main_p().lane_limit_bits, (L{0x1d00ffff, 0x1e0fffff, 0x1f00ffff, 0x1f00ffff}));
  EXPECT_EQ(test_p().lane_limit_bits, (L{0x1e00ffff, 0x1e0fffff, 0x1f00ffff, 0x1f00ffff}));
  EXPECT_EQ(reg_p().lane_limit_bits, (L{0x207fffff, 0x207fffff, 0x207fffff, 0x207fffff}));
  // Indexing by the enum ties a position to its lane, which the whole-array comparisons above do
  // not do.
  EXPECT_EQ(main_p().lane_limit_bits[static_cast<std::size_t>(PowAlgo::scrypt)], 0x1e0fffffu);
  EXPECT_EQ(test_p().lane_limit_bits[static_cast<std::size_t>(PowAlgo::sha256d)], 0x1e00ffffu);
  // The genesis bits are each network's sha256d limit.
  for (const NetworkParams* p : {&main_p(), &test_p(), &reg_p()}) {
    // Index 0 is sha256d because PowAlgoTest pins that lane's value to 0.
    EXPECT_EQ(p->genesis_bits, p->lane_limit_bits[0]);
  }
}

TEST(NetworkParamsTest, FundLocksAreTheirBytesInOrder) {
  struct Case {
    const NetworkParams* p;
    const char* dev;
    const char* lp;
  };
  const Case cases[] = {
      {&main_p(), "be05ef15a9679c576638596c00af1d462ebd24ccf426b9eece9f81674cb39dec",
       "aa425bf072a67b365eb365c0ffd947245d01c4117eba86b3161901e93c5be47f"},
      {&test_p(), "bd0c0441dfa5b84c449d0bf6687d08eff99a5f9c5f46fa2f37c862d87f383c52",
       "0f15434cd517256e07b56ec52e164a2cb8d790c8fe97d14d8000d9d0d6a22eb7"},
      {&reg_p(), "89c3f97bbebdcbad5be319db6a9412f379d1d70614d4812af136d0dd401b3de8",
       "d1ccb5c652adfd17d1061faca670d457aa0bdc5df0a7b31a43b7089908ea8c4a"},
  };
  for (const Case& c : cases) {
    // Text alone could hide a double reversal, in the stored bytes and again in hex(), so the
    // checks after the loop read bytes directly.
    EXPECT_EQ(c.p->dev_fund_lock.hex(), c.dev);
    EXPECT_EQ(c.p->lp_fund_lock.hex(), c.lp);
  }
  // Byte 0 is the first hex pair, never reversed.
  EXPECT_EQ(main_p().dev_fund_lock.bytes[0], 0xbe);
  // Index 31 is the last of the 32 bytes, the pair that ends the string.
  EXPECT_EQ(main_p().dev_fund_lock.bytes[31], 0xec);
}

TEST(NetworkParamsTest, EmptyAndZeroValuedFields) {
  for (const NetworkParams* p : {&main_p(), &test_p(), &reg_p()}) {
    EXPECT_TRUE(p->deployments.empty());
    EXPECT_FALSE(p->assumed_checkpoint.has_value());
    // The braces value-initialise the array to 64 zero bytes, and the parentheses protect the
    // comma between the template arguments from the macro.
    EXPECT_EQ(p->min_chain_work, (std::array<std::uint8_t, 64>{}));
  }
}

TEST(PowAlgoTest, NamesValuesAndBytes) {
  // Listed in value order, so the loop index serves as both the expected enum value and the byte
  // to convert.
  const std::pair<PowAlgo, std::string_view> lanes[] = {{PowAlgo::sha256d, "sha256d"},
                                                        {PowAlgo::scrypt, "scrypt"},
                                                        {PowAlgo::randomx, "randomx"},
                                                        {PowAlgo::kawpow, "kawpow"}};
  for (std::size_t i = 0; i < std::size(lanes); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(lanes[i].first), i);
    EXPECT_EQ(pow_algo_name(lanes[i].first), lanes[i].second);
    EXPECT_EQ(pow_algo_from_name(lanes[i].second), lanes[i].first);
    EXPECT_EQ(pow_algo_from_byte(static_cast<std::uint8_t>(i)), lanes[i].first);
  }
  // 4 is the first byte past the last lane and 255 the largest a byte can hold, so both ends of
  // the rejected range are covered.
  EXPECT_FALSE(pow_algo_from_byte(4).has_value());
  EXPECT_FALSE(pow_algo_from_byte(255).has_value());
  for (std::string_view bad : {"SHA256D", "Scrypt", "sha256", "kawpow ", "", "randomxx"}) {
    EXPECT_FALSE(pow_algo_from_name(bad).has_value()) << bad;
  }
  // Asking for the name of a value past the last lane still returns. Since pow_algo_from_byte
  // refuses 4, such a value takes a cast to make.
  EXPECT_EQ(pow_algo_name(static_cast<PowAlgo>(4)), "");
}

}  // namespace
}  // namespace solvenby
