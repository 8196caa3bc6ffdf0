// The Litecoin chain client over Debian's litecoind on regtest as its one
// peer (the peers variable) and its own node (the RPC variable, with
// credentials): a new wallet follows the chain to the tip in one step,
// receives a payment in the next, and the node's mempool source and the fee
// estimate answer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_account.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"

namespace solvenby::app {
namespace {

using btc::test::Json;
using namespace std::chrono_literals;

TEST(LtcChainLitecoind, FollowsTheNodeAndItsMempoolSourceAnswers) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  btc::test::Litecoind node;
  node.listen_for_peers();
  ASSERT_TRUE(node.start(*program, {"-blockfilterindex=1", "-peerblockfilters=1"})) << node.start_error;
  const std::string miner = node.call("getnewaddress", Json::array({"", "bech32"}))->get<std::string>();
  auto mine = [&](int n) {
    ASSERT_TRUE(node.call("generatetoaddress", Json::array({n, miner})));
    const std::uint32_t tip = node.height();
    ASSERT_TRUE(common_testing::eventually(
        [&] {
          auto info = node.call("getindexinfo", Json::array());
          return info && (*info)["basic block filter index"]["synced"].get<bool>() &&
                 (*info)["basic block filter index"]["best_block_height"].get<std::uint32_t>() == tip;
        },
        30s));
  };
  mine(101);

  const std::map<std::string, std::string> vars{
      {"SOLVENBY_LTC_PEER", " 127.0.0.1:" + std::to_string(node.p2p_port()) + " "},
      {"SOLVENBY_LTC_RPC", "http://" + std::string(node.kRpcCredentials) + "@127.0.0.1:" +
                               std::to_string(node.rpc_port())},
  };
  auto getenv = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  std::vector<std::string> log;
  CoinChainEnv env;
  env.network = Network::regtest;
  env.getenv = getenv;
  env.idle_poll = 200ms;
  env.mempool.getenv = getenv;
  env.mempool.log = [&](std::string line) { log.push_back(std::move(line)); };
  env.mempool.http = std::make_shared<http::HttpClient>();
  auto chain = make_ltc_chain(env);

  const btc::test::TestAccount account(btc::BtcCoin::Litecoin, Network::regtest, 61);
  btc::BtcWallet w = *btc::BtcWallet::open_in_memory(account.keys());
  btc::ContractWatchSet watches(btc::BtcNetwork::Regtest, Hash256{});
  auto started = chain->start(w, watches, CoinStart::of(CoinStart::Kind::New));
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(*started);

  auto step = [&]() -> MessageOr<std::uint8_t> {
    auto got = SOLVENBY_TRY(chain->next_update(60s));
    if (!got) return static_cast<std::uint8_t>(2);
    return chain->apply(w, watches, *got);
  };
  auto first = step();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(w.tip_height(), node.height());

  const std::string address = *w.reveal_address();
  ASSERT_TRUE(node.call("sendtoaddress", Json::array({address, 1.25})));
  mine(1);
  auto second = step();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(w.tip_height(), node.height());
  const auto b = w.balance_summary();
  EXPECT_EQ(b.spendable + b.not_spendable_yet(), 125'000'000u);
  EXPECT_FALSE(chain->restore_progress());
  EXPECT_FALSE(chain->clock_looks_wrong());

  // The node as the coin's one mempool source, its credentials kept out of
  // its name and of the log.
  const auto sources = chain->mempool_sources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]->name(), "your own node (127.0.0.1:" + std::to_string(node.rpc_port()) + ")");
  EXPECT_TRUE(sources[0]->probe());
  EXPECT_TRUE(log.empty());

  auto fee = chain->fee_estimate();
  ASSERT_TRUE(fee) << fee.error();
  EXPECT_GE(fee->first, 250u);
  EXPECT_LE(fee->second, 6u);
}

}  // namespace
}  // namespace solvenby::app
