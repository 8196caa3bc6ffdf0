// The shared layers against a real Litecoin node: litecoind on regtest with
// its compact-filter index, serving peers on loopback. Our handshake,
// header chain, filter-header vote, filter scan and witness-block checks
// run against it, and our filters and filter headers equal the ones its
// getblockfilter gives.
#include <gtest/gtest.h>

#include <map>

#include "btc/primitives/transaction.h"
#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/p2p/peer_set.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "consensus/testing/daemon_harness.h"

namespace solvenby {
namespace {

using daemon_harness::Json;

struct NoResolver : p2p::Resolver {
  std::vector<SocketAddress> resolve(const std::string&, std::uint16_t,
                                     std::chrono::milliseconds) override {
    return {};
  }
};

struct Wallet : ScanTarget {
  std::vector<Bytes> scripts;
  std::map<std::uint32_t, BtcBlock> applied;
  std::vector<Bytes> wallet_scripts() override { return scripts; }
  void apply_block(const BtcBlock& b, std::uint32_t height) override { applied[height] = b; }
};

class LitecoindPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = daemon_harness::find_program("litecoind");
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                     "litecoind is not installed (Debian package litecoind)");
    node_.listen_for_peers();
    ASSERT_TRUE(node_.start(*program,
                            {"-blockfilterindex=1", "-peerblockfilters=1", "-fallbackfee=0.0001"}))
        << node_.start_error;
    ASSERT_TRUE(node_.call("createwallet", Json::array({"miner"}))) << node_.last_error;
    address_ = call("getnewaddress", Json::array({"", "bech32"})).get<std::string>();
    script_ = *hex::decode(
        call("getaddressinfo", Json::array({address_}))["scriptPubKey"].get<std::string>());
  }

  Json call(const std::string& method, const Json& params) {
    auto r = node_.call(method, params);
    EXPECT_TRUE(r) << method << ": " << node_.last_error;
    return r ? *r : Json();
  }
  Hash256 hash_at(std::uint32_t h) {
    return *btc::parse_display_hex(call("getblockhash", Json::array({h})).get<std::string>());
  }
  void mine(std::uint32_t n) { call("generatetoaddress", Json::array({n, address_})); }
  std::uint32_t height() { return call("getblockcount", Json::array()).get<std::uint32_t>(); }
  // The node's filter index catches up after the blocks arrive.
  void wait_for_filter_index() {
    const std::uint32_t tip = height();
    ASSERT_TRUE(common_testing::eventually([&] {
      auto info = node_.call("getindexinfo", Json::array());
      return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
             (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() == tip;
    }));
  }

  PeerSet peers() {
    PeerSetOptions o;
    o.peers = {SocketAddress::v4(IpAddress::v4(127, 0, 0, 1),
                                 static_cast<std::uint16_t>(node_.p2p_port()))};
    o.only_these_peers = true;
    o.network = p2p::litecoin_network(LtcNetwork::Regtest);
    o.hash_key[3] = 3;
    PeerSetEnv env;
    env.resolver = &resolver_;
    return PeerSet(o, env);
  }

  daemon_harness::Litecoind node_;
  NoResolver resolver_;
  std::string address_;
  Bytes script_;
};

TEST_F(LitecoindPeer, HeadersFilterHeadersFiltersAndWitnessBlocks) {
  mine(120);
  // A payment from a segwit output: its block carries witness data.
  const std::string payee = call("getnewaddress", Json::array({"", "bech32"})).get<std::string>();
  call("sendtoaddress", Json::array({payee, 1.5}));
  mine(3);
  const std::uint32_t paid_at = height() - 2;
  wait_for_filter_index();

  PeerSet set = peers();
  ASSERT_TRUE(set.run_peers(1));
  LtcPeer& peer = set.peer(0);
  EXPECT_EQ(peer.services() & kRequiredServices, kRequiredServices);

  // Headers until the node has no more, through our chain's rules.
  HeaderChain chain = HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                                   ltc_chain::checkpoints(LtcNetwork::Regtest));
  EXPECT_EQ(chain.tip().hash, hash_at(0));  // the regtest genesis is litecoind's
  for (;;) {
    auto hs = peer.request_headers(chain.locator());
    ASSERT_TRUE(hs) << hs.error().message();
    if (hs->empty()) break;
    auto got = chain.connect_headers(*hs, std::uint64_t(time(nullptr)));
    ASSERT_TRUE(got) << got.error().message();
  }
  ASSERT_EQ(chain.tip_height(), height());
  EXPECT_EQ(chain.tip().hash, hash_at(height()));

  // Filter headers by vote (one peer), equal to the node's own.
  FilterHeaderList list(0, ltc_chain::checkpoints(LtcNetwork::Regtest).filter_header);
  std::atomic<bool> disagree{false};
  auto synced = ltc_filters::sync_filter_headers(set, chain, list, 1, disagree);
  ASSERT_TRUE(synced);
  EXPECT_FALSE(disagree.load());
  for (std::uint32_t h : {0u, 1u, 60u, paid_at, height()}) {
    SCOPED_TRACE(h);
    Json f = call("getblockfilter", Json::array({btc::display_hex(hash_at(h))}));
    EXPECT_EQ(btc::display_hex(*list.at(h)), f["header"].get<std::string>());
    if (h == 0 || h == 1 || h == 60) {
      // Blocks of a coinbase alone: our filter, built from the block, is the node's.
      auto block = peer.request_block(hash_at(h));
      ASSERT_TRUE(block) << block.error().message();
      EXPECT_EQ(hex::encode(basic_filter::build(basic_filter::block_items(*block, {}), hash_at(h))),
                f["filter"].get<std::string>());
    }
  }

  // The scan finds every block paying our mining script; the payment's
  // block is a witness block whose commitment checks.
  Wallet w;
  w.scripts = {script_};
  auto scan = ltc_filters::fetch_filters(set, chain, list, 1, height(), w);
  ASSERT_TRUE(scan) << (std::holds_alternative<PeerFault>(scan.error())
                            ? std::get<PeerFault>(scan.error()).reason
                            : "no peer");
  EXPECT_EQ(scan->last_checked, height());
  EXPECT_EQ(scan->matched.size(), height());  // every block's coinbase pays it
  ASSERT_TRUE(w.applied.contains(paid_at));
  const BtcBlock& paid = w.applied[paid_at];
  ASSERT_GE(paid.txs.size(), 2u);
  EXPECT_TRUE(paid.txs[1].has_witness());
  EXPECT_TRUE(block_check::witness_commitment_ok(paid));
  // The node announced its fee floor on the way.
  EXPECT_TRUE(peer.fee_floor().has_value());
}

// Past height 431 the node's extension blocks are active; without the
// service bit for them in our version, it sends blocks without their
// extension data, and the transaction that ties each to its extension block
// is an ordinary one under the merkle root. Mining past 431 needs a peg-in.
TEST_F(LitecoindPeer, BlocksPastTheExtensionBlockActivation) {
  mine(431);
  const std::string mweb = call("getnewaddress", Json::array({"", "mweb"})).get<std::string>();
  call("sendtoaddress", Json::array({mweb, 2.0}));
  mine(9);
  ASSERT_EQ(height(), 440u);
  wait_for_filter_index();

  PeerSet set = peers();
  ASSERT_TRUE(set.run_peers(1));
  HeaderChain chain = HeaderChain::from_checkpoint(ltc_chain::pow_params(LtcNetwork::Regtest),
                                                   ltc_chain::checkpoints(LtcNetwork::Regtest));
  while (chain.tip_height() < height()) {
    auto hs = set.peer(0).request_headers(chain.locator());
    ASSERT_TRUE(hs) << hs.error().message();
    ASSERT_FALSE(hs->empty());
    ASSERT_TRUE(chain.connect_headers(*hs, std::uint64_t(time(nullptr))));
  }
  EXPECT_EQ(chain.tip().hash, hash_at(440));
  FilterHeaderList list(0, ltc_chain::checkpoints(LtcNetwork::Regtest).filter_header);
  std::atomic<bool> disagree{false};
  ASSERT_TRUE(ltc_filters::sync_filter_headers(set, chain, list, 1, disagree));
  for (std::uint32_t h = 430; h <= 440; ++h) {
    SCOPED_TRACE(h);
    auto block = set.peer(0).request_block(hash_at(h));
    ASSERT_TRUE(block) << block.error().message();
    const Json f = call("getblockfilter", Json::array({btc::display_hex(hash_at(h))}));
    EXPECT_EQ(btc::display_hex(*list.at(h)), f["header"].get<std::string>());
    if (h >= 432) {
      EXPECT_GE(block->txs.size(), 2u);  // the coinbase and the tie to the extension block
    }
  }
}

}  // namespace
}  // namespace solvenby
