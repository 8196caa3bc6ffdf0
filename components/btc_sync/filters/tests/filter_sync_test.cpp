// The filter-header vote and the chunk scan against scripted peers: an
// outvoted liar, no two peers agreeing, a short reply, a peer answering
// from another previous header; filters out of order or not matching their
// headers, blocks that are missing or another, rescans for revealed
// scripts, and a chunk that stops where the header chain does.
#include "btc_sync/filters/filter_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/testing/scripted_peer.h"

namespace solvenby {
namespace {

using btc_sync_test::Lies;
using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;
using btc_sync_test::Seen;
using btc_sync_test::ServedChain;

struct NoResolver : p2p::Resolver {
  std::vector<SocketAddress> resolve(const std::string&, std::uint16_t,
                                     std::chrono::milliseconds) override {
    ADD_FAILURE() << "no lookup expected";
    return {};
  }
};

// Scripted peers serving one chain, each with its lies, listed in order;
// the client's header chain holds the whole served chain.
struct Network {
  const ServedChain& chain;
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  NoResolver resolver;
  std::unique_ptr<PeerSet> set;
  HeaderChain headers;
  FilterHeaderList list;
  std::atomic<bool> disagree{false};

  Network(const ServedChain& c, const std::vector<Lies>& lies)
      : chain(c),
        headers(HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                             ltc_chain::checkpoints(LtcNetwork::Regtest))),
        list(0, ltc_chain::checkpoints(LtcNetwork::Regtest).filter_header) {
    PeerSetOptions o;
    o.only_these_peers = true;
    o.network = p2p::litecoin_network(LtcNetwork::Regtest);
    for (const Lies& l : lies) {
      seen.push_back(std::make_unique<Seen>());
      Seen* s = seen.back().get();
      peers.push_back(std::make_unique<ScriptedPeer>(
          [&c = chain, l, s](ScriptConn& conn) { btc_sync_test::serve(conn, c, l, s); }));
      o.peers.push_back(peers.back()->address());
    }
    PeerSetEnv env;
    env.resolver = &resolver;
    set = std::make_unique<PeerSet>(o, env);
    for (std::uint32_t from = 1; from <= chain.tip(); from += 2000)
      EXPECT_TRUE(headers.connect_headers(chain.headers(from, std::min(from + 1999, chain.tip())),
                                          2'000'000'000));
  }
  ~Network() { set.reset(); }  // our ends close before the scripted peers go
  Result<void, FilterSyncFailure> sync(std::size_t target) {
    return ltc_filters::sync_filter_headers(*set, headers, list, target, disagree);
  }
};

const ServedChain& small_chain() {
  static const ServedChain c(12);
  return c;
}

TEST(FilterHeaderVote, OutvotedLiarNeedsAFourthPeer) {
  Network n(small_chain(), {Lies{}, Lies{.cfheaders_other = 1}, Lies{}, Lies{}});
  ASSERT_TRUE(n.set->run_peers(3));
  ASSERT_TRUE(n.sync(3));
  EXPECT_EQ(n.set->connected_count(), 4u);
  EXPECT_EQ(n.list.tip_height(), 12u);
  EXPECT_EQ(n.list.at(12), n.chain.filter_headers[12]);
  EXPECT_TRUE(n.disagree.load());
  EXPECT_TRUE(n.set->failed_addresses().empty());  // outvoted, not faulted
}

TEST(FilterHeaderVote, EightPeersNoneAgreeingTakesTheFirst) {
  std::vector<Lies> lies;
  for (std::uint8_t i = 1; i <= 8; ++i) lies.push_back(Lies{.cfheaders_other = i});
  Network n(small_chain(), lies);
  ASSERT_TRUE(n.sync(3));
  EXPECT_EQ(n.set->connected_count(), 8u);
  Hash256 lied = basic_filter::filter_hash(n.chain.filters[12]);
  lied.bytes[0] ^= 1;
  EXPECT_EQ(n.list.at(12), basic_filter::filter_header(lied, n.chain.filter_headers[11]));
  EXPECT_TRUE(n.disagree.load());
}

TEST(FilterHeaderVote, OnlyPeersThereAre) {
  {
    // No further peer to ask: the most common answer (a tie, so the first
    // peer's) is taken, and the disagreement is reported.
    Network n(small_chain(), {Lies{}, Lies{.cfheaders_other = 1}});
    ASSERT_TRUE(n.sync(2));
    EXPECT_EQ(n.list.at(12), n.chain.filter_headers[12]);
    EXPECT_TRUE(n.disagree.load());
  }
  // Every answer set aside: no agreement at all.
  Network n(small_chain(),
            {Lies{.cfheaders_other_prev = true}, Lies{.cfheaders_other_prev = true}});
  auto got = n.sync(2);
  ASSERT_FALSE(got);
  EXPECT_TRUE(std::holds_alternative<NoPeer>(got.error()));
  EXPECT_EQ(n.list.tip_height(), 0u);
  EXPECT_TRUE(n.disagree.load());
}

TEST(FilterHeaderVote, WrongLengthFaultsOtherPreviousHeaderDoesNot) {
  {
    Network n(small_chain(), {Lies{}, Lies{.cfheaders_short = true}});
    auto got = n.sync(2);
    ASSERT_FALSE(got);
    ASSERT_TRUE(std::holds_alternative<PeerFault>(got.error()));
    EXPECT_EQ(std::get<PeerFault>(got.error()).peer, n.peers[1]->address());
  }
  Network n(small_chain(), {Lies{.cfheaders_other_prev = true}, Lies{}, Lies{}});
  ASSERT_TRUE(n.sync(2));
  EXPECT_EQ(n.list.at(12), n.chain.filter_headers[12]);
  EXPECT_TRUE(n.disagree.load());
  EXPECT_TRUE(n.set->failed_addresses().empty());
}

TEST(FilterHeaderVote, LevelListAsksNothing) {
  Network n(small_chain(), {Lies{}, Lies{}});
  ASSERT_TRUE(n.sync(1));
  EXPECT_EQ(n.set->connected_count(), 1u);
  EXPECT_EQ(n.seen[0]->cfheaders, 1);
  // Level, but one peer short of the target: it connects the second and
  // asks nobody anything.
  ASSERT_TRUE(n.sync(2));
  EXPECT_EQ(n.set->connected_count(), 2u);
  EXPECT_EQ(n.seen[0]->cfheaders + n.seen[1]->cfheaders, 1);
  EXPECT_FALSE(n.disagree.load());
}

TEST(FilterHeaderVote, TargetOfZeroStillWantsOnePeer) {
  Network n(small_chain(), {Lies{}});
  ASSERT_TRUE(n.sync(0));
  EXPECT_EQ(n.set->connected_count(), 1u);
  EXPECT_EQ(n.list.tip_height(), 12u);
}

// A wallet whose scripts are those of some served heights; applying one
// block may reveal the script of another.
struct Wallet : ScanTarget {
  std::vector<Bytes> scripts;
  std::map<std::uint32_t, std::uint32_t> reveals;  // applied height -> revealed height
  std::vector<std::uint32_t> applied;
  int asked = 0;
  std::vector<Bytes> wallet_scripts() override {
    ++asked;
    return scripts;
  }
  void apply_block(const BtcBlock& b, std::uint32_t height) override {
    EXPECT_EQ(b.txs.at(0).outputs.at(0).script, ServedChain::script_of(height));
    applied.push_back(height);
    if (auto it = reveals.find(height); it != reveals.end())
      scripts.push_back(ServedChain::script_of(it->second));
  }
};

TEST(FilterScan, MatchesFetchesAndRescansForRevealedScripts) {
  Network n(small_chain(), {Lies{}, Lies{}});
  ASSERT_TRUE(n.sync(2));
  Wallet w;
  w.scripts = {ServedChain::script_of(5)};
  w.reveals = {{5, 9}, {9, 3}};
  auto got = ltc_filters::fetch_filters(*n.set, n.headers, n.list, 1, 12, w);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->matched, (std::vector<MatchedBlock>{{n.chain.blocks[5].hash(), 5},
                                                     {n.chain.blocks[9].hash(), 9},
                                                     {n.chain.blocks[3].hash(), 3}}));
  EXPECT_EQ(got->last_checked, 12u);
  EXPECT_EQ(w.applied, (std::vector<std::uint32_t>{5, 9, 3}));
  EXPECT_EQ(w.asked, 4);  // the fourth pass finds no new script and asks nothing
  // Height 1 modulo two peers: the second peer served the whole chunk.
  EXPECT_EQ(n.seen[0]->cfilters, 0);
  EXPECT_EQ(n.seen[1]->cfilters, 3);
  EXPECT_EQ(n.seen[1]->blocks, 3);
}

TEST(FilterScan, ChunkStopsWhereTheHeaderChainDoes) {
  Network n(small_chain(), {Lies{}});
  ASSERT_TRUE(n.sync(1));
  Wallet w;
  w.scripts = {ServedChain::script_of(12)};
  auto got = ltc_filters::fetch_filters(*n.set, n.headers, n.list, 10, 2000, w);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->last_checked, 12u);
  EXPECT_EQ(got->matched.size(), 1u);
  auto beyond = ltc_filters::fetch_filters(*n.set, n.headers, n.list, 13, 20, w);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->last_checked, 12u);
  EXPECT_EQ(n.seen[0]->cfilters, 1);  // nothing asked for heights the chain lacks
}

TEST(FilterScan, WrongAnswersFaultThePeer) {
  struct Case {
    const char* what;
    Lies lies;
    std::string reason;
  };
  const Case cases[] = {
      {"filters out of order", Lies{.filters_swapped = true}, "a filter out of order"},
      {"a filter that does not hash to its header", Lies{.filter_other = true},
       "a filter that does not match its filter header"},
      {"notfound for a matching block", Lies{.block_notfound = true},
       LtcPeerError{LtcPeerError::Kind::BlockNotFound, {}}.message()},
      {"another block", Lies{.block_other = true},
       LtcPeerError{LtcPeerError::Kind::BadReply, "another block"}.message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The liar's filter headers are honest, so the vote passes; its filters
    // and blocks are not. It is the first peer, so an even first height is
    // its chunk.
    // The list as the vote left it (with the filter hashes) and as a saved
    // window gives it back (headers alone).
    for (const bool headers_alone : {false, true}) {
      SCOPED_TRACE(headers_alone ? "headers alone" : "with filter hashes");
      Network n(small_chain(), {c.lies, Lies{}});
      ASSERT_TRUE(n.sync(2));
      FilterHeaderList list = n.list;
      if (headers_alone) {
        list = FilterHeaderList(n.list.start_height(), *n.list.at(n.list.start_height()));
        std::vector<Hash256> rest;
        for (std::uint32_t h = n.list.start_height() + 1; h <= n.list.tip_height(); ++h)
          rest.push_back(*n.list.at(h));
        list.append(rest);
      }
      EXPECT_EQ(list.filter_hash_at(5).has_value(), !headers_alone);
      Wallet w;
      w.scripts = {ServedChain::script_of(4)};
      auto got = ltc_filters::fetch_filters(*n.set, n.headers, list, 2, 12, w);
      ASSERT_FALSE(got);
      ASSERT_TRUE(std::holds_alternative<PeerFault>(got.error()));
      EXPECT_EQ(std::get<PeerFault>(got.error()).peer, n.peers[0]->address());
      EXPECT_EQ(std::get<PeerFault>(got.error()).reason, c.reason);
      EXPECT_TRUE(w.applied.empty());
    }
  }
}

TEST(FilterScan, NoPeerLeft) {
  Network n(small_chain(), {});
  Wallet w;
  auto got = ltc_filters::fetch_filters(*n.set, n.headers, n.list, 1, 12, w);
  ASSERT_FALSE(got);
  EXPECT_TRUE(std::holds_alternative<NoPeer>(got.error()));
}

}  // namespace
}  // namespace solvenby
