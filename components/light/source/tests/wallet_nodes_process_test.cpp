// The wallet over the light client connected to two real regtest full
// nodes run as separate processes (solvenby_test_node) on loopback: blocks
// mined to one of its addresses show in its balance after the light
// client's tip request, a payment it sends goes to the nodes through the
// light client, and once a node mines it the wallet sees it confirmed with
// the balances and history the nodes' own coin set gives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/testing/console_process.h"
#include "consensus/primitives/address.h"
#include "consensus/rules/genesis.h"
#include "light/source/light_chain_api.h"
#include "light/testing/store_fixture.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/wallet_fixture.h"
#include "wallet_core/testing/wallet_view.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using process_testing::NodeProcess;
using process_testing::reaches;

using test::NoLimits;

// (received, sent, fee, unconfirmed) of each history row, by txid.
using HistoryRow = std::tuple<std::int64_t, std::int64_t, std::optional<std::int64_t>, bool>;

std::vector<HistoryRow> history(Wallet& w) {
  std::vector<HistoryRow> rows;
  auto st = sql::prepare(test::raw_db(w),
                         "SELECT received, sent, fee, height IS NULL FROM history ORDER BY txid");
  EXPECT_TRUE(st);
  if (!st) return rows;
  while (*st->step()) {
    std::optional<std::int64_t> fee;
    if (!st->is_null(2)) fee = *st->int64(2);
    rows.emplace_back(*st->int64(0), *st->int64(1), fee, *st->int64(3) != 0);
  }
  return rows;
}

// A field of the node's getbalance reply for `address`, in units.
std::optional<std::uint64_t> node_units(NodeProcess& node, const std::string& address,
                                        const std::string& field) {
  const std::string reply = node.result("getbalance " + address);
  const std::string key = "\"" + field + "\":";
  const auto at = reply.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(reply.substr(at + key.size()));
}

TEST(WalletNodesProcessTest, MinedFundsASendAndItsConfirmationOverTwoNodes) {
  light_testing::TempFolder dir;
  const NetworkParams& params = NetworkParams::of(Network::regtest);
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  const auto a_at = a.endpoint();
  ASSERT_TRUE(a_at);
  NodeProcess b((dir.path() / "b").string(), a_at->to_string());
  ASSERT_TRUE(b.ok());
  const auto b_at = b.endpoint();
  ASSERT_TRUE(b_at);

  const Block genesis = genesis::block(params);
  auto restored = Wallet::restore(dir.path() / "wallet", Network::regtest,
                                  GenesisRow{genesis.id(), genesis.header.filter_root},
                                  test::test_words(), test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(restored) << restored.error().message();
  Wallet& wallet = *restored;
  const Hash256 mine_to = *wallet.addresses().derived_lock(KeyKind::Receive, 0);
  const std::string mine_address = *address::encode(params.address_prefix, mine_to);

  // Two blocks pay the wallet; the coinbase matures under the blocks after.
  ASSERT_EQ(a.result("generatetoaddress 2 " + mine_address).front(), '[');
  ASSERT_EQ(a.result("generate " + std::to_string(params.coinbase_maturity + 1)).front(), '[');
  const std::string tip = a.result("getbestblockhash");
  ASSERT_TRUE(reaches(b, "getbestblockhash", tip))
      << "the second node never reached the first's tip " << tip << "; it has " << b.result("getbestblockhash");
  const auto funded = node_units(a, mine_address, "total_units");
  ASSERT_TRUE(funded && *funded > 0) << a.result("getbalance " + mine_address);
  ASSERT_EQ(node_units(a, mine_address, "spendable_units"), funded);

  // The tip request's syncs are spaced on a clock the test moves; the
  // requests' deadlines and the headers' times stay on the real clocks.
  ManualClock clock;
  LightClientEnv env;
  env.clock = &clock;
  auto store = HeaderStore::open(dir.path() / "light" / "headers.db", params);
  ASSERT_TRUE(store) << store.error().message();
  auto client = std::make_shared<LightClient>(std::move(*store),
                                              std::vector<NodeEndpoint>{*a_at, *b_at}, env);
  LightChainApi light(client);
  SyncState state;
  auto sync = [&] {
    clock.advance(31s);
    auto r = wallet::sync_blocks_a(wallet, light, state);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->caught_up);
  };

  sync();
  auto active = client->active_tip();
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ("\"" + active->second.hex() + "\"", tip);
  Balances balances = *wallet.coins().balances();
  EXPECT_EQ(balances.total, *funded);
  EXPECT_EQ(balances.spendable, *funded);
  EXPECT_EQ(history(wallet).size(), 2u);

  // A payment to an outside address goes to both nodes through the light
  // client and shows in the wallet at once.
  Hash256 to;
  to.bytes.fill(0xEE);
  const std::string to_address = *address::encode(params.address_prefix, to);
  constexpr std::uint64_t kPaid = 250'000;
  NoLimits limits;
  std::vector<UnrecordedPayment> unrecorded;
  auto prepared = wallet::prepare_send(wallet, to_address, kPaid, {}, limits);
  ASSERT_TRUE(prepared) << prepared.error().message();
  const std::uint64_t fee = prepared->fee;
  auto sent = wallet::record_sent_with_notes(wallet, std::move(*prepared), submit_through(light),
                                             limits, unrecorded);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_FALSE(sent->warning);
  EXPECT_TRUE(unrecorded.empty());
  // Each node is handed the payment without an answer, so it is looked for
  // until it is there.
  const std::optional<std::string> in_pool =
      process_testing::reaches_other_than(a, "getrawmempool", "[]");
  ASSERT_TRUE(in_pool) << "the payment never reached the first node's mempool; the second's: "
                       << b.result("getrawmempool") << ", peers of the first: " << a.result("getpeercount");
  ASSERT_TRUE(reaches(b, "getrawmempool", *in_pool))
      << "the second node's mempool never came to the first's " << *in_pool << "; it has "
      << b.result("getrawmempool") << ", peers of the second: " << b.result("getpeercount");
  sync();
  EXPECT_EQ(wallet.coins().balances()->total, *funded - kPaid - fee);

  // The first node mines it; the second follows; the wallet sees it
  // confirmed with the nodes' figures.
  ASSERT_EQ(a.result("generate 1").front(), '[');
  const std::string next = a.result("getbestblockhash");
  ASSERT_EQ(a.result("getrawmempool"), "[]");
  ASSERT_TRUE(reaches(b, "getbestblockhash", next))
      << "the second node never reached the mined block " << next << "; it has " << b.result("getbestblockhash");
  sync();
  active = client->active_tip();
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ("\"" + active->second.hex() + "\"", next);
  balances = *wallet.coins().balances();
  EXPECT_EQ(balances.total, *funded - kPaid - fee);
  EXPECT_EQ(balances.incoming, 0u);
  EXPECT_EQ(balances.pending_change, 0u);
  EXPECT_EQ(node_units(b, to_address, "total_units"), std::optional<std::uint64_t>(kPaid));
  EXPECT_TRUE(client->mempool_transactions().empty());

  std::uint64_t on_node = 0;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const Hash256 lock = *wallet.addresses().derived_lock(KeyKind::Receive, i);
    on_node += node_units(b, *address::encode(params.address_prefix, lock), "total_units").value_or(0);
    const Hash256 change = *wallet.addresses().derived_lock(KeyKind::Change, i);
    on_node += node_units(b, *address::encode(params.address_prefix, change), "total_units").value_or(0);
  }
  EXPECT_EQ(on_node, balances.total);

  const std::vector<HistoryRow> rows = history(wallet);
  ASSERT_EQ(rows.size(), 3u);
  int sends = 0;
  for (const auto& [received, spent, row_fee, unconfirmed] : rows) {
    EXPECT_FALSE(unconfirmed);
    if (spent == 0) continue;
    ++sends;
    EXPECT_EQ(row_fee, std::optional<std::int64_t>(static_cast<std::int64_t>(fee)));
    EXPECT_EQ(static_cast<std::uint64_t>(spent - received), kPaid + fee);
  }
  EXPECT_EQ(sends, 1);

  EXPECT_TRUE(b.stop());
  EXPECT_TRUE(a.stop());
}

}  // namespace
}  // namespace solvenby
