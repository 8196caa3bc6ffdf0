// Where a Litecoin source begins: the peer rules, the start table on each
// network, a restore's known blocks and lookahead, the clock-warning count
// and the height where the wallet meets the header chain.
#include "btc_sync/litecoin/ltc_start.h"

#include <gtest/gtest.h>

#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/testing/header_miner.h"

namespace solvenby {
namespace {

using ltc_source::kSegwitHeight;
using Kind = LtcStartPoint::Kind;
using SyncKind = BtcSyncError::Kind;

// Each row goes through check_peer_rules, which either accepts the settings or returns the kind of
// error the row names. A source held to listed peers needs at least one of them, and on the main
// network its agreement count is then not looked at: one listed peer with an agreement of 1
// passes. Regtest refuses a source that may use unlisted peers even when two are listed. Without a
// list the main network refuses an agreement of 2 and accepts 3, while the test network accepts
// even 0.
TEST(PeerRules, ListedPeersRegtestAndMainnetAgreement) {
  struct Case {
    LtcNetwork network;
    bool only_these;
    std::size_t listed;
    std::uint8_t agreeing;
    std::optional<SyncKind> refused;
  };
  const Case cases[] = {
      {LtcNetwork::Main, true, 0, 3, SyncKind::NoListedPeer},
      {LtcNetwork::Main, true, 1, 1, std::nullopt},  // agreement not checked
      {LtcNetwork::Regtest, false, 2, 1, SyncKind::NoListedPeer},
      {LtcNetwork::Regtest, true, 1, 1, std::nullopt},
      {LtcNetwork::Main, false, 0, 2, SyncKind::TooFewMainnetPeers},
      {LtcNetwork::Main, false, 0, 3, std::nullopt},
      {LtcNetwork::Test, false, 0, 1, std::nullopt},
      {LtcNetwork::Test, false, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ltc_source::check_peer_rules(c.network, c.only_these, c.listed, c.agreeing);
    // The agreement count is an 8-bit integer, which a stream would print as a character; widening
    // it to int shows the number.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.network) << " " << c.only_these << " "
                                    << c.listed << " " << int{c.agreeing});
    if (!c.refused) {
      EXPECT_TRUE(got);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, *c.refused);
    // This kind also carries the numbers behind the refusal: the row with an agreement of 2 must
    // report 3 required and 2 given.
    if (*c.refused == SyncKind::TooFewMainnetPeers) {
      EXPECT_EQ(got.error().required, 3);
      EXPECT_EQ(got.error().given, c.agreeing);
    }
  }
}

// Fills the whole hash with one byte, so different arguments give unequal hashes and a test can
// tell which source a hash came from.
Hash256 some_hash(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Checks which way choose_start goes: on from a built-in record at some height, or a restore from
// a lower height with an optional anchor hash. C in the row names is the network's built-in
// checkpoint height, read from the checkpoint records so that the rows around it still sit on the
// boundary when the checkpoint moves.
TEST(StartChoice, TheTableOnEachNetwork) {
  const std::uint32_t c_main = ltc_chain::checkpoints(LtcNetwork::Main).height;
  const std::uint32_t c_test = ltc_chain::checkpoints(LtcNetwork::Test).height;
  // At the SegWit height a main-network restore is accepted with this very hash; the rows giving
  // another hash there, from the wallet's tip or from the start point, are refused.
  const Hash256 segwit = ltc_chain::segwit_checkpoint().header.hash();
  const Hash256 tip_hash = some_hash(0xaa);
  const Hash256 given = some_hash(0xbb);
  using R = LtcStartChoice::Restore;
  struct Case {
    const char* name;
    LtcNetwork network;
    LtcStartPoint start;
    // The two heights differ when a watched contract lags behind the wallet. The tip's hash can
    // anchor a restore only if it belongs to the height the restore starts from: with w at C - 5
    // and the tip at C + 3 the restore has no anchor, with both at C - 1 it has the tip's hash.
    std::uint32_t w;           // wallet height
    std::uint32_t tip_height;  // the wallet tip's own height
    std::optional<LtcStartChoice> want;  // none: LitecoinBirthdayTooEarly
  };
  // Each of these two helpers fills one half of the choice and leaves the other empty, so the
  // comparison below also fails if both halves are set.
  const auto builtin = [](std::uint32_t b) { return LtcStartChoice{b, std::nullopt}; };
  const auto restore = [](std::uint32_t s, std::optional<Hash256> a) {
    return LtcStartChoice{std::nullopt, R{s, a}};
  };
  // The rows sit on both sides of each limit. On the main network a wallet at C or above goes on
  // from its own height, one at C - 1 is restored, and one at or below the SegWit height is
  // refused. The test and regtest rows never restore or refuse: a test wallet at height 5 is
  // raised to the checkpoint there, and so is a given block below the SegWit height.
  const Case cases[] = {
      {"new main", LtcNetwork::Main, LtcStartPoint::of(Kind::New), 0, 0, builtin(0xffffffffu)},
      {"new test", LtcNetwork::Test, LtcStartPoint::of(Kind::New), 0, 0, builtin(0xffffffffu)},
      {"wallet at C", LtcNetwork::Main, LtcStartPoint::of(Kind::FromWallet), c_main, c_main,
       builtin(c_main)},
      {"wallet above C", LtcNetwork::Main, LtcStartPoint::of(Kind::FromWallet), c_main + 9,
       c_main + 9, builtin(c_main + 9)},
      {"wallet one below C, tip", LtcNetwork::Main, LtcStartPoint::of(Kind::FromWallet),
       c_main - 1, c_main - 1, restore(c_main - 1, tip_hash)},
      {"wallet below C, lowered by a watch", LtcNetwork::Main,
       LtcStartPoint::of(Kind::FromWallet), c_main - 5, c_main + 3, restore(c_main - 5, {})},
      {"wallet at segwit, tip", LtcNetwork::Main, LtcStartPoint::of(Kind::FromWallet),
       kSegwitHeight, kSegwitHeight, std::nullopt},  // the tip is not the SegWit block
      {"wallet below segwit", LtcNetwork::Main, LtcStartPoint::of(Kind::FromWallet),
       kSegwitHeight - 1, kSegwitHeight - 1, std::nullopt},
      {"wallet below C on test", LtcNetwork::Test, LtcStartPoint::of(Kind::FromWallet), 5, 5,
       builtin(c_test)},
      {"wallet at C on test", LtcNetwork::Test, LtcStartPoint::of(Kind::FromWallet), c_test,
       c_test, builtin(c_test)},
      {"rescan main", LtcNetwork::Main, LtcStartPoint::of(Kind::Rescan), c_main + 50,
       c_main + 50, restore(kSegwitHeight, {})},
      {"rescan regtest", LtcNetwork::Regtest, LtcStartPoint::of(Kind::Rescan), 7, 7,
       builtin(ltc_chain::checkpoints(LtcNetwork::Regtest).height)},
      {"block at C", LtcNetwork::Main, LtcStartPoint::from_block(c_main, given), 0, 0,
       builtin(c_main)},
      {"block below C", LtcNetwork::Main, LtcStartPoint::from_block(c_main - 100, given), 0, 0,
       restore(c_main - 100, given)},
      {"block at segwit, its hash", LtcNetwork::Main,
       LtcStartPoint::from_block(kSegwitHeight, segwit), 0, 0, restore(kSegwitHeight, segwit)},
      {"block at segwit, other hash", LtcNetwork::Main,
       LtcStartPoint::from_block(kSegwitHeight, given), 0, 0, std::nullopt},
      {"block below segwit", LtcNetwork::Main,
       LtcStartPoint::from_block(kSegwitHeight - 1, given), 0, 0, std::nullopt},
      {"block below segwit on test", LtcNetwork::Test,
       LtcStartPoint::from_block(kSegwitHeight - 1, given), 0, 0, builtin(c_test)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The wallet's tip has the same hash in every row and a given block another one, so the anchor
    // in the result shows which of the two it was taken from.
    auto got = ltc_source::choose_start(c.network, c.start, c.w, BlockIdEntry{c.tip_height, tip_hash});
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, SyncKind::LitecoinBirthdayTooEarly);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *c.want);
  }
}

// The lowest of the wallet's tip and the watches' tips counts, since a scan begun higher would
// skip blocks a lagging contract has not seen. With the wallet at 500, the watch at 700 changes
// nothing and the one at 300 brings the height down to 300.
TEST(StartChoice, WalletHeightIsTheLowestTip) {
  const btc::LocalChain wallet({{0, some_hash(0)}, {500, some_hash(5)}});
  EXPECT_EQ(ltc_source::wallet_height(wallet, {}), 500u);
  std::vector<LtcContractWatch> watches(2);
  watches[0].tip = {700, some_hash(7)};
  watches[1].tip = {300, some_hash(3)};
  EXPECT_EQ(ltc_source::wallet_height(wallet, watches), 300u);
}

// The list takes the wallet's checkpoints above the SegWit height up to the restore height, then
// the anchor if the wallet has no checkpoint at that height. For s + 25 with an anchor, s and s +
// 30 are left out, s + 20 and s + 10 are taken, and s + 25 comes last although it is the highest,
// so callers can't rely on a falling order throughout.
TEST(RestoreKnownBlocks, CheckpointsAboveSegwitAndTheAnchor) {
  const std::uint32_t s = kSegwitHeight;
  const btc::LocalChain wallet({{0, some_hash(0)},
                                {s, some_hash(1)},
                                {s + 10, some_hash(2)},
                                {s + 20, some_hash(3)},
                                {s + 30, some_hash(4)}});
  struct Case {
    LtcStartChoice::Restore restore;
    std::vector<std::uint32_t> heights;  // newest first
  };
  const Case cases[] = {
      {{s + 20, std::nullopt}, {s + 20, s + 10}},
      {{s + 20, some_hash(9)}, {s + 20, s + 10}},       // held: the anchor is not added
      {{s + 25, some_hash(9)}, {s + 20, s + 10, s + 25}},  // appended last
      {{s + 25, std::nullopt}, {s + 20, s + 10}},
      {{s, some_hash(9)}, {}},  // at the SegWit block nothing is added
  };
  for (const Case& c : cases) {
    const auto got = ltc_source::restore_known_blocks(wallet, c.restore);
    std::vector<std::uint32_t> heights;
    for (const KnownBlock& k : got) {
      heights.push_back(k.height);
      EXPECT_FALSE(k.found);
    }
    EXPECT_EQ(heights, c.heights) << c.restore.height;
    // Just the row whose anchor was appended gets past this test; there the entry must carry the
    // anchor's own hash. The check for an empty list has to come before back() is called.
    if (c.restore.anchor && !got.empty() && got.back().height == c.restore.height &&
        c.restore.height == s + 25) {
      EXPECT_EQ(got.back().hash, *c.restore.anchor);
    }
  }
}

// A rescan or a given block raises the lookahead to at least 1,000 and never lowers it: 25 becomes
// 1,000 and 1,500 stays. A new wallet, or one going on from its own height, keeps its base.
TEST(ScanLookahead, RaisedForARescanOrAGivenBlock) {
  struct Case {
    std::uint32_t base;
    Kind start;
    std::uint32_t want;
  };
  const Case cases[] = {
      {25, Kind::Rescan, 1000},    {1500, Kind::Rescan, 1500}, {25, Kind::FromBlock, 1000},
      {25, Kind::New, 25},         {25, Kind::FromWallet, 25}, {1000, Kind::Rescan, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ltc_source::scan_lookahead(c.base, c.start), c.want)
        << c.base << " " << static_cast<int>(c.start);
}

// Uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a value;
// after a parse failure the default address is returned and the test goes on.
SocketAddress addr(std::string_view text) {
  auto a = SocketAddress::parse(text);
  EXPECT_TRUE(a) << text;
  return a.value_or(SocketAddress{});
}

TEST(FutureTimePeers, DistinctKeysReachTheThreshold) {
  struct Case {
    const char* name;
    bool only_these;
    std::size_t listed;
    std::uint8_t agreeing;
    std::vector<const char*> peers;
    std::size_t suspect_at;  // index of the first report giving ClockSuspect; npos: none
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"ports count once", false, 0, 3,
       {"10.0.0.1:9333", "10.0.0.1:9444", "10.0.0.2:9333", "10.0.0.3:9333"}, 3},
      {"mapped is the IPv4 key", false, 0, 3,
       {"10.0.0.1:9333", "[::ffff:10.0.0.1]:9333", "10.0.0.2:1", "[2001:db8::1]:1"}, 3},
      {"IPv6 by its first 32 bits", false, 0, 3,
       {"[2001:db8::1]:1", "[2001:db8::2]:1", "[2001:db9::1]:1"}, kNone},
      {"one wanted peer", false, 0, 1, {"10.0.0.1:1"}, 0},
      {"none asked counts as one", false, 0, 0, {"10.0.0.1:1"}, 0},
      {"threshold at most 3", false, 0, 8, {"1.0.0.1:1", "1.0.0.2:1", "1.0.0.3:1"}, 2},
      {"listed: by whole address", true, 4, 3, {"10.0.0.1:9333", "10.0.0.1:9444", "10.0.0.1:9555"},
       2},
      {"listed: capped by the list", true, 2, 3, {"10.0.0.1:1", "10.0.0.1:2"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ltc_source::FutureTimePeers f(c.only_these, c.listed, c.agreeing);
    std::size_t first_suspect = kNone;
    for (std::size_t i = 0; i < c.peers.size(); ++i) {
      const SocketAddress a = addr(c.peers[i]);
      // Until the threshold is reached a report blames the peer, by its full address and not by
      // its shared key; from then on the clock is suspected instead.
      auto r = f.report(a);
      if (std::holds_alternative<ClockSuspect>(r)) {
        if (first_suspect == kNone) first_suspect = i;
      } else {
        EXPECT_EQ(std::get<PeerFault>(r).peer, a);
      }
    }
    EXPECT_EQ(first_suspect, c.suspect_at);
    EXPECT_EQ(f.clock_looks_wrong(), c.suspect_at != kNone);
  }
}

TEST(FutureTimePeers, KeepsAtMost64Keys) {
  ltc_source::FutureTimePeers f(false, 0, 3);
  for (int i = 0; i < 100; ++i)
    f.report(SocketAddress::v4(IpAddress::v4(10, 0, static_cast<std::uint8_t>(i >> 8),
                                             static_cast<std::uint8_t>(i)),
                               9333));
  EXPECT_EQ(f.size(), 64u);
}

// Walks the wallet's blocks from the highest down to the first one whose hash the chain has at
// that height, and never answers below the floor. The chain holds 1000 to 1005: in the second row
// 1010 lies above its tip, 1004 has another hash, and 1003 agrees. With no match at all the floor
// is the answer.
TEST(AgreeingHeight, FirstCommonBlockFromTheTopNotBelowTheFloor) {
  const auto params = btc_sync_test::easy_params(false, false);
  const LtcCheckpoint cp =
      btc_sync_test::made_checkpoint(params, 1000, 1'700'000'000, 0x207fffff, 1'600'000'000);
  HeaderChain chain = HeaderChain::from_checkpoint(params, cp);
  ASSERT_TRUE(chain.connect_headers(btc_sync_test::extend(chain, 5), 2'000'000'000));
  // Dereferences the chain's entry, so it may be asked just for heights 1000 to 1005; that is why
  // connecting the headers is asserted first.
  const auto at = [&](std::uint32_t h) { return BlockIdEntry{h, chain.entry_at(h)->hash}; };
  const BlockIdEntry stranger{1004, some_hash(1)};
  const BlockIdEntry above{1010, some_hash(2)};
  struct Case {
    std::vector<BlockIdEntry> view;
    std::uint32_t floor;
    std::uint32_t want;
  };
  const Case cases[] = {
      {{at(1005), at(1003)}, 1000, 1005},
      {{above, stranger, at(1003), at(1001)}, 1000, 1003},
      {{stranger, at(1002)}, 1003, 1003},  // the match lies below the floor
      {{}, 1001, 1001},
      {{above, stranger}, 1000, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ltc_source::agreeing_height(chain, c.view, c.floor), c.want) << c.floor;
}

}  // namespace
}  // namespace solvenby
