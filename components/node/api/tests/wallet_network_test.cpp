// A wallet on one node of a loopback network of three (A - B - C, each
// running the real peer session): it receives a payment mined on C, sends
// one through the chain interface over A, the transaction crosses B to C,
// C mines it, the block comes back, and the wallet shows the payment
// confirmed with its balances and history.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "consensus/primitives/address.h"
#include "node/api/api_over_node.h"
#include "node/testing/session_net.h"
#include "wallet_core/testing/wallet_view.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::SessionNet;
using test::shown;

using node_testing::pending;

using node_testing::block_holds;

// A signed payment of `amount` to `lock` from the finder coin of base block
// `height`, the rest back to the finder less `fee`.
Transaction pay_from_coinbase(SessionNet& net, SessionNet::Member& m, std::uint64_t height,
                              const Hash256& lock, std::uint64_t amount, std::uint64_t fee) {
  Transaction tx = net.spend_coinbase(height, fee);
  const Coin coin = m.node->with_chain([&](ChainState& c) { return **c.read_coin(tx.inputs[0].prevout); });
  tx.outputs = {TxOutput{amount, lock, OutputKind::Payment{}},
                TxOutput{coin.output.amount - amount - fee, net.key().lock(), OutputKind::Payment{}}};
  const Hash256 txid = tx.txid();
  tx.inputs[0].witness =
      net.key().witness(Transaction::sighash_v1(node_testing::regtest().magic, txid, 0, coin.output));
  return tx;
}

TEST(WalletOnNodeNetwork, PaymentSentOnOneNodeIsMinedOnAnotherAndSeenConfirmed) {
  SessionNet net;
  SessionNet::Member& a = net.add_node();
  SessionNet::Member& b = net.add_node();
  SessionNet::Member& c = net.add_node();
  ASSERT_TRUE(SessionNet::link(a, b));
  ASSERT_TRUE(SessionNet::link(b, c));

  std::unique_ptr<NodeChainApi> api = chain_api_over_node(a.node);
  const GenesisRow genesis = a.node->with_chain([](ChainState& cs) {
    return GenesisRow{cs.active_id_at(0),
                      cs.block_index().at(cs.active_id_at(0)).header.filter_root};
  });
  test::WalletDir dir;
  auto restored = Wallet::restore(dir.path(), Network::regtest, genesis, test::test_words(),
                                  test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(restored) << restored.error().message();
  Wallet& w = *restored;
  SyncState state;
  const auto sync = [&] {
    auto r = wallet::sync_blocks_a(w, *api, state);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->caught_up);
  };
  const auto reached_a = [&](const Hash256& block) {
    return eventually([&] { return SessionNet::tip(a) == block; });
  };

  // Funds: 70,000 from outside, sent to C and mined there.
  constexpr std::uint64_t kFunds = 70'000;
  const Hash256 receive = *w.addresses().derived_lock(KeyKind::Receive, 0);
  const Transaction funding = pay_from_coinbase(net, c, 1, receive, kFunds, 10'000);
  ASSERT_TRUE(c.node->submit_transaction(funding));
  const Hash256 funded = net.mine(c);
  ASSERT_TRUE(block_holds(c, funded, funding.txid()));
  ASSERT_TRUE(reached_a(funded));
  sync();
  test::Shown s = shown(w);
  EXPECT_EQ(s.balances.total, kFunds);
  ASSERT_EQ(s.history.size(), 1u);

  // The wallet's send goes in through A and reaches C's pool by way of B.
  Hash256 to;
  to.bytes.fill(0xEE);
  const std::string address = *address::encode(w.params().address_prefix, to);
  test::NoLimits limits;
  auto prepared = wallet::prepare_send(w, address, 20'000, {}, limits);
  ASSERT_TRUE(prepared) << prepared.error().message();
  const std::uint64_t fee = prepared->fee;
  std::vector<UnrecordedPayment> unrecorded;
  auto sent =
      wallet::record_sent_with_notes(w, std::move(*prepared), submit_through(*api), limits, unrecorded);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_FALSE(sent->warning);
  const Hash256 txid = sent->txid;
  EXPECT_TRUE(pending(a, txid));
  ASSERT_TRUE(eventually([&] { return pending(c, txid); }));
  sync();
  s = shown(w);
  const std::uint64_t left = kFunds - 20'000 - fee;
  EXPECT_EQ(s.balances.total, left);
  ASSERT_EQ(s.history.size(), 2u);
  const auto row_of = [&](const Hash256& id) -> const test::HistoryRow* {
    for (const auto& row : s.history) {
      if (std::get<0>(row) == Bytes(id.bytes.begin(), id.bytes.end())) return &row;
    }
    return nullptr;
  };
  ASSERT_NE(row_of(txid), nullptr);
  EXPECT_TRUE(std::get<4>(*row_of(txid)));  // not yet in a block

  // C mines it; the block crosses back to A and the wallet sees it confirmed.
  const Hash256 mined = net.mine(c);
  EXPECT_TRUE(block_holds(c, mined, txid));
  ASSERT_TRUE(reached_a(mined));
  EXPECT_TRUE(eventually([&] { return !pending(a, txid); }));
  sync();
  s = shown(w);
  EXPECT_EQ(s.balances.total, left);
  EXPECT_EQ(s.balances.spendable, left);
  EXPECT_EQ(s.balances.pending_change, 0u);
  EXPECT_EQ(s.balances.incoming, 0u);
  ASSERT_EQ(s.coins.size(), 1u);  // the change of the send
  EXPECT_EQ(s.coins[0], std::make_tuple(txid, std::get<1>(s.coins[0]), left));
  ASSERT_EQ(s.history.size(), 2u);
  for (const auto& row : s.history) EXPECT_FALSE(std::get<4>(row));  // both confirmed
  const test::HistoryRow& row = *row_of(txid);
  EXPECT_EQ(std::get<2>(row) - std::get<1>(row), static_cast<std::int64_t>(20'000 + fee));
  EXPECT_EQ(std::get<3>(row), std::optional<std::int64_t>(fee));
  const test::HistoryRow& funding_row = *row_of(funding.txid());
  EXPECT_EQ(std::get<1>(funding_row), static_cast<std::int64_t>(kFunds));
}

}  // namespace
}  // namespace solvenby
