// The console and the wallet's chain interface over running nodes on
// loopback: what they submit reaches the other nodes, and blocks made by
// generatetoaddress are accepted and announced by the node.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "node/api/api_over_node.h"
#include "node/console/console_node.h"
#include "node/console/methods.h"
#include "node/console/reply.h"
#include "node/testing/session_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::SessionNet;

using node_testing::pending;

rpc::MethodResult call(ConsoleNode& node, std::string_view method, std::vector<rpc::Json> params) {
  return rpc::call(node, method, params);
}

using node_testing::block_holds;

// A transaction handed to one node by the console's sendrawtransaction or
// by the wallet's chain interface reaches the other node's pool; the other
// node's generatetoaddress mines it, and both chains hold the block.
TEST(ConsoleOverNode, SubmittedTransactionIsRelayedAndMinedByAnotherNodesConsole) {
  SessionNet net;
  auto& wallet = net.add_node();
  auto& miner = net.add_node();
  ASSERT_TRUE(SessionNet::link(wallet, miner));
  ConsoleNode wallet_console = console_over_node(*wallet.node);
  ConsoleNode miner_console = console_over_node(*miner.node);
  std::unique_ptr<NodeChainApi> api = chain_api_over_node(wallet.node);
  const std::string payout =
      *address::encode(miner.node->params().address_prefix, net.key().lock());

  struct Case {
    const char* name;
    std::uint64_t coin;  // the base block whose coinbase is spent
    std::function<rpc::Json(const Transaction&)> submit;  // the id as hex, or an error
  };
  const Case cases[] = {
      {"console sendrawtransaction", 1,
       [&](const Transaction& tx) -> rpc::Json {
         auto r = call(wallet_console, "sendrawtransaction", {hex::encode(tx.encode())});
         if (!r) return "error: " + r.error().text;
         return *r;
       }},
      {"wallet chain interface", 2,
       [&](const Transaction& tx) -> rpc::Json {
         auto r = api->submit_transaction(tx);
         if (!r) return "error: " + r.error();
         return rpc::hash_text(*r);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Transaction tx = net.spend_coinbase(c.coin, 5'000);
    const Hash256 txid = tx.txid();
    EXPECT_EQ(c.submit(tx), rpc::hash_text(txid));
    EXPECT_TRUE(pending(wallet, txid));
    ASSERT_TRUE(eventually([&] { return pending(miner, txid); }));

    net.clock().advance(std::chrono::seconds(60));
    auto made = call(miner_console, "generatetoaddress", {1, payout});
    ASSERT_TRUE(made) << made.error().text;
    const Hash256 id = SessionNet::tip(miner);
    EXPECT_EQ(*made, rpc::Json::array({rpc::hash_text(id)}));
    EXPECT_TRUE(block_holds(miner, id, txid));
    EXPECT_FALSE(pending(miner, txid));
    EXPECT_TRUE(eventually([&] { return SessionNet::tip(wallet) == id && !pending(wallet, txid); }));
    EXPECT_TRUE(block_holds(wallet, id, txid));
  }
}

}  // namespace
}  // namespace solvenby
