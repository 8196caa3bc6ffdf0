// The Litecoin source's small routines: peer group keys, block hashes and
// header times over a made-up chain, snapshot list records, watched-contract
// working copies, the wallet's checkpoints in a window, and the fee rate a
// block paid and the floor the peers announced.
#include "btc_sync/litecoin/ltc_support.h"

#include <gtest/gtest.h>

#include <limits>

#include "btc/testing/test_signers.h"
#include "btc_sync/testing/header_miner.h"
#include "common/hashes.h"

namespace solvenby {
namespace {

using btc_sync_test::easy_params;
using btc_sync_test::extend;
using btc_sync_test::made_checkpoint;

// Given to connect_headers as the current time, far enough on that no header of a made chain
// counts as lying in the future.
constexpr std::uint64_t kNow = 2'000'000'000;

SocketAddress addr(std::string_view text) {
  auto a = SocketAddress::parse(text);
  EXPECT_TRUE(a) << text;
  return a.value_or(SocketAddress{});
}

// A pair of addresses, whether peers are held to a list, and whether the two must then fall into
// one group.
struct GroupCase {
  const char* a;
  const char* b;
  bool only_listed;
  bool same;
};

TEST(PeerGroups, KeysByPrefixOrWholeAddress) {
  const GroupCase cases[] = {
      {"10.1.2.3:9333", "10.1.200.4:9333", false, true},
      {"10.1.2.3:9333", "[::ffff:10.1.9.9]:9333", false, true},
      {"10.1.2.3:9333", "10.2.0.1:9333", false, false},
      {"10.1.2.3:9333", "10.1.2.3:9334", false, true},
      {"[2001:db8::1]:9333", "[2001:db8:ffff::2]:9333", false, true},
      {"[2001:db8::1]:9333", "[2001:db9::1]:9333", false, false},
      {"[::1]:9333", "[::10.1.2.3]:9333", false, true},
      // An IPv4-compatible address is an IPv6 group, never the IPv4 one.
      {"[::10.1.2.3]:9333", "10.1.2.3:9333", false, false},
      // The IPv6 group of four zero bytes is not the IPv4 group 0.0.
      {"[::1]:9333", "0.0.1.1:9333", false, false},
      {"10.1.2.3:9333", "10.1.2.3:9334", true, false},
      {"10.1.2.3:9333", "10.1.2.3:9333", true, true},
      {"10.1.2.3:9333", "10.1.2.4:9333", true, false},
      {"10.1.2.3:9333", "[::ffff:10.1.2.3]:9333", true, false},
  };
  for (const GroupCase& c : cases) {
    const SocketAddress list[] = {addr(c.a), addr(c.b)};
    LtcPeerGroupSet set;
    ltc_source::insert_peer_groups(list, c.only_listed, set);
    EXPECT_EQ(set.size(), c.same ? 1u : 2u) << c.a << " " << c.b << " listed " << c.only_listed;
    EXPECT_EQ(ltc_source::peer_group(list[0], c.only_listed) ==
                  ltc_source::peer_group(list[1], c.only_listed),
              c.same)
        << c.a << " " << c.b;
  }
}

// The key's variant keeps the address families apart, so the kind is asserted before std::get,
// which would throw on the other one.
TEST(PeerGroups, MappedAddressTakesTheEmbeddedPrefix) {
  const auto g = ltc_source::peer_group(addr("[::ffff:10.1.9.9]:9333"), false);
  ASSERT_TRUE(std::holds_alternative<LtcPeerGroup::V4>(g.key));
  EXPECT_EQ(std::get<LtcPeerGroup::V4>(g.key), (LtcPeerGroup::V4{10, 1}));
  const auto v6 = ltc_source::peer_group(addr("[2001:db8::1]:1"), false);
  ASSERT_TRUE(std::holds_alternative<LtcPeerGroup::V6>(v6.key));
  EXPECT_EQ(std::get<LtcPeerGroup::V6>(v6.key), (LtcPeerGroup::V6{0x20, 0x01, 0x0d, 0xb8}));
}

// A chain from a made-up checkpoint at `base` with `more` headers on it.
struct MadeChain {
  // The order of these members matters: they are initialised as declared, the checkpoint is made
  // from the parameters and the chain from both. Moving one up would have it built from a member
  // that does not exist yet.
  LtcPowParams params = easy_params(false, false);
  LtcCheckpoint cp;
  HeaderChain chain;

  MadeChain(std::uint32_t base, std::size_t more)
      : cp(made_checkpoint(params, base, 1'700'000'000, 0x207fffff, 1'600'000'000)),
        chain(HeaderChain::from_checkpoint(params, cp)) {
    // With no headers asked for, the chain holds its checkpoint's entry alone, which the tests of
    // its lower edge rely on.
    if (more > 0) {
      EXPECT_TRUE(chain.connect_headers(extend(chain, more), kNow));
    }
  }
};

// Offsets are signed so that a row can name blocks below the base; base plus offset must still be
// a valid height of 0 or more.
struct RangeCase {
  std::int64_t first;  // relative to the base
  std::int64_t last;
  std::optional<std::int64_t> missing;  // relative to the base; none: success
};

// A range is returned whole or refused with its first missing height. The chain holds 5000 to
// 5004: asking for 5004 to 5009 gets past 5004 and fails at 5005, and 4999 to 5004 fails at 4999
// at once. A first height above the last is an empty range and succeeds.
TEST(BlockHashes, RangesInsideAndOutsideTheStoredEntries) {
  const std::uint32_t base = 5000;
  MadeChain m(base, 4);  // entries at base .. base + 4
  const RangeCase cases[] = {
      {0, 4, std::nullopt}, {1, 3, std::nullopt}, {2, 2, std::nullopt},
      {3, 2, std::nullopt},  // first above last: empty
      {-1, 4, -1},          {0, 5, 5},          {5, 5, 5},
      {-3, -2, -3},          {4, 9, 5},
  };
  for (const RangeCase& c : cases) {
    const auto first = static_cast<std::uint32_t>(base + c.first);
    const auto last = static_cast<std::uint32_t>(base + c.last);
    auto got = ltc_source::block_hashes(m.chain, first, last);
    if (c.missing) {
      ASSERT_FALSE(got) << c.first << ".." << c.last;
      EXPECT_EQ(got.error().height, static_cast<std::uint32_t>(base + *c.missing));
      continue;
    }
    ASSERT_TRUE(got) << c.first << ".." << c.last;
    const std::size_t n = c.first > c.last ? 0 : static_cast<std::size_t>(c.last - c.first + 1);
    // The size must be right before the entries are read by index in the loop below.
    ASSERT_EQ(got->size(), n);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ((*got)[i], m.chain.entry_at(first + static_cast<std::uint32_t>(i))->hash);
  }
}

// One more than this last height wraps to 0 in 32 bits, and a range ending there would look empty
// and succeed. The expected failure at 5001, the first height above the lone entry, rules that
// out.
TEST(BlockHashes, TopOfTheHeightRangeDoesNotWrap) {
  MadeChain m(5000, 0);
  auto got = ltc_source::block_hashes(m.chain, 5000, 0xffffffffu);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().height, 5001u);
}

// Header entries standing for an accepted batch above the tip, with the
// given times.
std::vector<HeaderEntry> batch_of(std::initializer_list<std::uint32_t> times) {
  std::vector<HeaderEntry> out;
  for (std::uint32_t t : times) {
    HeaderEntry e;
    // The time lookups need nothing else of an entry, so the other fields keep their defaults.
    e.header.time = t;
    out.push_back(e);
  }
  return out;
}

TEST(PreviousTimes, BatchStoredEntryAndTheTenEarlierTimes) {
  // The second header of a batch on a chain of its start entry alone, as
  // the median-time rule asks for it: height base + 2, k from 1 to 11.
  const std::uint32_t base = 1'201'535;
  MadeChain m(base, 0);
  const auto batch = batch_of({1'700'000'150});
  const auto got = ltc_source::previous_times(m.chain, batch, base, base + 2, 1, 11);
  std::vector<std::uint32_t> want = {1'700'000'150, m.cp.header.time};
  // Heights base - 1 down to base - 9 come from the checkpoint's ten earlier times, stored oldest
  // first: index 9 is base - 1 and index 1 is base - 9. Index 0, for base - 10, is out of reach of
  // the eleven steps.
  for (int i = 9; i >= 1; --i) want.push_back(m.cp.prev_times[static_cast<std::size_t>(i)]);
  EXPECT_EQ(got, want);
}

struct TimeCase {
  std::uint32_t base;
  std::int64_t height;  // relative to the base
  // Where the expected time is taken from. Batch0 is the header right above the tip; WindowStart
  // is the checkpoint's own window time; Zero is for heights whose time is not known.
  enum From { Batch0, Batch1, Stored, WindowStart, Earlier, Zero } from;
  std::size_t earlier = 0;  // Earlier: which of the ten, oldest 0
};

TEST(PreviousTimes, WhereEachHeightsTimeComesFrom) {
  // Each chain holds base and base + 1; a batch of two continues it.
  using T = TimeCase;
  // A retarget window spans 2,016 blocks and its anchor is the block before the window's first, or
  // height 0 in the first window. Base 1,201,535 ends the window opening at 1,199,520, so its
  // anchor is 1,199,519, which is base - 2016. Base 4,032 opens a window, so 4,031 is the anchor
  // and gives the window time although it is also one of the ten earlier blocks. An earlier block
  // at base - n has index 10 - n.
  const TimeCase cases[] = {
      // The main network's start, the last block of a retarget window.
      {1'201'535, -2016, T::WindowStart}, {1'201'535, -1, T::Earlier, 9},
      {1'201'535, -10, T::Earlier, 0},    {1'201'535, -11, T::Zero},
      {1'201'535, -2015, T::Zero},        {1'201'535, -2017, T::Zero},
      {1'201'535, 0, T::Stored},          {1'201'535, 1, T::Stored},
      {1'201'535, 2, T::Batch0},          {1'201'535, 3, T::Batch1},
      // A base inside the first window: height 0 is the window's anchor.
      {100, -100, T::WindowStart},        {100, -1, T::Earlier, 9},
      {100, -10, T::Earlier, 0},          {100, -11, T::Zero},
      // The anchor test comes before the ten earlier times.
      {5, -5, T::WindowStart},            {5, -4, T::Earlier, 6},
      {5, -1, T::Earlier, 9},
      // A base opening a window: its anchor is the block just below.
      {4032, -1, T::WindowStart},         {4032, -2, T::Earlier, 8},
      {4032, -2017, T::Zero},
  };
  // Times this small can't be mistaken for those of the made chain.
  const auto batch = batch_of({42, 43});
  for (const TimeCase& c : cases) {
    MadeChain m(c.base, 1);
    const auto h = static_cast<std::uint32_t>(c.base + c.height);
    std::uint32_t want = 0;
    switch (c.from) {
      case T::Batch0: want = 42; break;
      case T::Batch1: want = 43; break;
      case T::Stored: want = m.chain.entry_at(h)->header.time; break;
      case T::WindowStart: want = m.cp.window_start_time; break;
      case T::Earlier: want = m.cp.prev_times[c.earlier]; break;
      case T::Zero: want = 0; break;
    }
    const std::uint32_t tip = c.base + 1;
    EXPECT_EQ(ltc_source::time_at(m.chain, batch, tip, h), want) << c.base << " " << c.height;
    // previous_times reads the same rule one step at a time.
    const std::uint32_t d = tip + 2;
    EXPECT_EQ(ltc_source::previous_times(m.chain, batch, tip, d, d - h, d - h),
              std::vector<std::uint32_t>{want})
        << c.base << " " << c.height;
  }
}

// Step k reads the height k below the one given, so the result runs from the tip down: 1003, 1002,
// 1001, 1000. Steps 5 to 4 are an empty range, not an error.
TEST(PreviousTimes, StepsInOrderAndNoneWhenFirstIsAboveLast) {
  MadeChain m(1000, 3);
  const std::uint32_t tip = 1003;
  const auto got = ltc_source::previous_times(m.chain, {}, tip, tip + 1, 1, 4);
  ASSERT_EQ(got.size(), 4u);
  for (std::uint32_t k = 1; k <= 4; ++k)
    EXPECT_EQ(got[k - 1], m.chain.entry_at(tip + 1 - k)->header.time) << k;
  EXPECT_TRUE(ltc_source::previous_times(m.chain, {}, tip, tip + 1, 5, 4).empty());
}

// A record is 36 bytes, a 4-byte height and a 32-byte hash. The sizes lie around that length; 0 is
// damaged too, so a reader of a list has to know when to stop, and 72 must leave the next record
// untouched.
TEST(ListRecord, CutShortIsDamagedAndWholeAdvances) {
  for (std::size_t size : {0u, 1u, 35u, 36u, 37u, 72u}) {
    Bytes b(size);
    // Each byte holds its position counted from 1, so the height's bytes are 1 to 4 and the hash
    // runs from 5 to 36; a field read from the wrong place shows at once.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i + 1);
    codec::Reader r(b);
    auto got = ltc_store::read_list_record(r);
    if (size < 36) {
      ASSERT_FALSE(got) << size;
      EXPECT_EQ(got.error().code, SnapshotError::kDamaged);
      EXPECT_EQ(r.remaining(), size) << "a short record leaves the cursor";
      continue;
    }
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(got->height, 0x04030201u);  // little-endian
    EXPECT_EQ(got->hash.bytes[0], 5);     // the next 32 bytes as they stand
    EXPECT_EQ(got->hash.bytes[31], 36);
    EXPECT_EQ(r.remaining(), size - 36);
  }
}

// Writes the low 16 bits of the height into the hash, so ids differ for heights up to 65,535, and
// a test can work out the id it expects from the height alone.
Hash256 block_id(std::uint32_t height) {
  Hash256 h;
  h.bytes[0] = static_cast<std::uint8_t>(height);
  h.bytes[1] = static_cast<std::uint8_t>(height >> 8);
  h.bytes[31] = 0x77;
  return h;
}

struct WindowCase {
  std::uint32_t from;
  std::uint32_t to;
  std::vector<std::uint32_t> want;  // highest first
};

// The lower end is left out and the upper one is included: 10 to 30 gives 30 and 20, while 9 to 30
// gives 10 as well. A window turned around is empty. In the last row, adding one to the lower end
// would wrap to 0 and let in the whole chain; the result must be empty.
TEST(CheckpointsFrom, HeightsAboveFromUpToTo) {
  const btc::LocalChain chain({{0, block_id(0)}, {10, block_id(10)}, {20, block_id(20)},
                               {30, block_id(30)}, {40, block_id(40)}});
  const WindowCase cases[] = {
      {20, 20, {}},           {10, 30, {30, 20}},      {9, 30, {30, 20, 10}},
      {10, 29, {20}},         {0, 100, {40, 30, 20, 10}},
      {40, 100, {}},          {30, 10, {}},            {0xffffffffu, 0xffffffffu, {}},
  };
  for (const WindowCase& c : cases) {
    const auto got = ltc_source::checkpoints_from(chain, c.from, c.to);
    std::vector<std::uint32_t> heights;
    for (const KnownBlock& k : got) {
      heights.push_back(k.height);
      EXPECT_EQ(k.hash, block_id(k.height));
      EXPECT_FALSE(k.found);
    }
    EXPECT_EQ(heights, c.want) << c.from << ".." << c.to;
  }
}

TEST(WatchItems, OnePerWatchInScriptOrder) {
  const btc::ContractWatchSet none(btc::BtcNetwork::Regtest, block_id(0));
  EXPECT_TRUE(ltc_source::watch_items(none).empty());

  btc::ContractWatchSet set(btc::BtcNetwork::Regtest, block_id(0));
  btc::test::TestKeySigner claim{0x11};
  btc::test::TestKeySigner refund{0x22};
  const Secret secret{Bytes(32, 0x5c)};
  // The contracts differ in their timelock alone, which is enough to give each its own script.
  // Each one's chain ends at its lock height, so the tips differ too and a mix-up between watches
  // would show.
  for (std::uint32_t lock : {100u, 200u, 300u}) {
    btc::HtlcTerms t{btc::HtlcTimelock::after(lock), hashes::sha256(secret.view()),
                     claim.public_key(), refund.public_key()};
    ASSERT_TRUE(set.watch(*btc::Htlc::make(t, btc::BtcNetwork::Regtest),
                          {{0, block_id(0)}, {lock, block_id(lock)}}));
  }
  const auto items = ltc_source::watch_items(set);
  // The loop moves an iterator over the watches along with the index, so unequal counts would take
  // it past the end.
  ASSERT_EQ(items.size(), 3u);
  auto it = set.watches().begin();
  for (std::size_t i = 0; i < items.size(); ++i, ++it) {
    EXPECT_EQ(items[i].script, it->first) << i;
    EXPECT_EQ(items[i].descriptor_id, it->second.descriptor_id()) << i;
    const auto tip = it->second.local_chain().tip_height();
    EXPECT_EQ(items[i].tip, (BlockIdEntry{tip, block_id(tip)})) << i;
    // Strictly rising scripts mean sorted and without duplicates.
    if (i > 0) {
      EXPECT_LT(items[i - 1].script, items[i].script);
    }
  }
}

// A block of exactly 1,000 bytes without witness data (weight 4,000): its
// coinbase pays `paid` in one output and carries an 835-byte script.
BtcBlock thousand_byte_block(std::uint64_t paid) {
  btc::Transaction cb;
  btc::TxIn in;
  in.prevout.vout = 0xffffffff;
  // The length that brings the block to 1,000 bytes: 80 for the header, 1 for the transaction
  // count and 919 for the coinbase, of which 84 are not this script. A script of 253 bytes or more
  // takes a 3-byte length, which is counted in the 84.
  in.script_sig = Bytes(835, 0x51);
  cb.inputs.push_back(in);
  cb.outputs.push_back(btc::TxOut{paid, Bytes(22, 0x00)});
  BtcBlock b;
  b.txs.push_back(cb);
  b.txids.push_back(cb.txid());
  // Without witness data a transaction's two ids are the same.
  b.wtxids.push_back(cb.txid());
  return b;
}

TEST(FeeSample, FeesBeyondTheSubsidyPerThousandWeightUnits) {
  // Every expected sample below is worked out for weight 4,000, so the block's size is settled
  // first.
  ASSERT_EQ(thousand_byte_block(0).serialize().size(), 1000u);
  EXPECT_EQ(ltc_source::block_weight(thousand_byte_block(0)), 4000u);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    LtcNetwork network;
    std::uint32_t height;
    std::uint64_t paid;
    std::optional<std::uint64_t> sample;
  };
  // The sample is what the coinbase pays beyond the subsidy, times 1,000, over the weight:
  // 5,000,010,000 less 5,000,000,000 leaves 10,000, and 10,000,000 / 4,000 is 2,500. A coinbase
  // below the subsidy gives 0, which is how the rows one block before a halving show that the full
  // subsidy still applies. From the 64th halving on the whole payment is fees. In the last row the
  // multiplication stops at the largest value instead of wrapping, and the division follows.
  const Case cases[] = {
      {"10,000 in fees at weight 4,000", LtcNetwork::Regtest, 1, 5'000'010'000, 2500},
      {"less than the subsidy", LtcNetwork::Regtest, 1, 4'000'000'000, 0},
      {"regtest halves at 150", LtcNetwork::Regtest, 150, 2'500'010'000, 2500},
      {"regtest's last block before it", LtcNetwork::Regtest, 149, 2'500'010'000, 0},
      {"main halves at 840,000", LtcNetwork::Main, 840'000, 2'500'010'000, 2500},
      {"main's last block before it", LtcNetwork::Main, 839'999, 2'500'010'000, 0},
      {"test network as main", LtcNetwork::Test, 840'000, 2'500'010'000, 2500},
      {"no subsidy from the 64th halving", LtcNetwork::Regtest, 150 * 64, 10'000, 2500},
      {"the product saturates", LtcNetwork::Regtest, 150 * 64, kMax, kMax / 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ltc_source::fee_sample(thousand_byte_block(c.paid), c.height, c.network), c.sample);
  }
}

TEST(FeeSample, NoSampleFromABlockWithoutTransactionsOrAnOverflowingCoinbase) {
  EXPECT_EQ(ltc_source::fee_sample(BtcBlock{}, 1, LtcNetwork::Regtest), std::nullopt);
  BtcBlock b = thousand_byte_block(std::numeric_limits<std::uint64_t>::max());
  // One more unit takes the sum of the outputs past 64 bits. Wrapped, it would be 0 and look like
  // a block without fees; no sample is expected instead.
  b.txs[0].outputs.push_back(btc::TxOut{1, Bytes(22, 0x00)});
  EXPECT_EQ(ltc_source::fee_sample(b, 1, LtcNetwork::Regtest), std::nullopt);
}

// The smallest announced rate is divided by 4, as 1,000 bytes weigh 4,000 units: of 1,000 and
// 4,000 the floor is 250. Peers that announced nothing are passed over, and if none did there is
// no floor, which differs from a floor of 0. A negative rate is raised to 0 and so becomes the
// smallest.
TEST(FeeFloor, SmallestAnnouncedPerThousandWeightUnits) {
  using A = std::vector<std::optional<std::int64_t>>;
  struct Case {
    const char* name;
    A announced;
    std::optional<std::uint64_t> floor;
  };
  const Case cases[] = {
      {"two peers", {1000, 4000}, 250},
      {"none announced", {std::nullopt, std::nullopt}, std::nullopt},
      {"no peers", {}, std::nullopt},
      {"one of two announced", {std::nullopt, 4000}, 1000},
      {"a negative one counts as 0", {-5, 4000}, 0},
      {"rounded down", {3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ltc_source::fee_floor(c.announced), c.floor);
  }
}

}  // namespace
}  // namespace solvenby
