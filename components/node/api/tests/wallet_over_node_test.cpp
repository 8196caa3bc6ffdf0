// The wallet against the node: its block sync, unconfirmed pass and
// prepared sends run once against the wallet tests' chain fake and once
// against the chain interface over a mined regtest chain, where the pool
// admits only what the transaction rules accept, and the two wallets must
// end alike at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "consensus/primitives/address.h"
#include "node/api/node_chain_api.h"
#include "node/testing/mempool_chain.h"
#include "wallet_core/testing/wallet_view.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;
using test::NoLimits;
using test::Shown;
using test::shown;

// A chain source and the means to move it on.
class Source {
 public:
  virtual ~Source() = default;
  virtual NodeApi& api() = 0;
  virtual GenesisRow genesis() = 0;
  // A block holding what waits in the queue.
  virtual void mine() = 0;
};

class FakeSource final : public Source {
 public:
  NodeApi& api() override { return chain_; }
  GenesisRow genesis() override { return chain_.genesis_row(); }
  void mine() override {
    std::vector<Transaction> txs = std::move(chain_.queue);
    chain_.queue.clear();
    chain_.append(std::move(txs));
  }

 private:
  test::TestChain chain_;
};

class NodeSource final : public Source {
 public:
  explicit NodeSource(MempoolChain& chain)
      : chain_(chain),
        api_([&chain](const std::function<void(ChainState&)>& f) { chain.locked().with_chain(f); },
             chain.pool()) {}
  NodeApi& api() override { return api_; }
  GenesisRow genesis() override {
    const ChainState& cs = chain_.state();
    return GenesisRow{cs.active_id_at(0),
                      cs.block_index().at(cs.active_id_at(0)).header.filter_root};
  }
  void mine() override { chain_.mine(); }

 private:
  MempoolChain& chain_;
  NodeChainApi api_;
};

// One wallet synced from one source.
struct Side {
  Side(std::unique_ptr<Source> s) : source(std::move(s)) {
    auto w = Wallet::restore(dir.path(), Network::regtest, source->genesis(), test::test_words(),
                             test::kPassword, test::kFastKdf, nullptr);
    EXPECT_TRUE(w) << (w ? "" : w.error().message());
    wallet.emplace(std::move(*w));
  }
  void sync() {
    auto r = wallet::sync_blocks_a(*wallet, source->api(), state);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->caught_up);
  }

  std::unique_ptr<Source> source;
  test::WalletDir dir;
  std::optional<Wallet> wallet;
  SyncState state;
  std::vector<UnrecordedPayment> unrecorded;
};

class WalletOverNode : public ::testing::Test {
 protected:
  WalletOverNode() {
    sides_.emplace_back(std::make_unique<FakeSource>());
    sides_.emplace_back(std::make_unique<NodeSource>(chain_));
  }
  Hash256 recv(std::uint32_t i) {
    return *sides_[0].wallet->addresses().derived_lock(KeyKind::Receive, i);
  }
  // A signed payment from the chain's finder coins: `amount` to `lock`,
  // the rest back to the finder less a fee.
  Transaction outside_payment(const Hash256& lock, std::uint64_t amount) {
    const auto in = chain_.coin();
    Transaction tx;
    tx.inputs.push_back(TxInput{in.first, {}});
    tx.outputs.push_back(TxOutput{amount, lock, OutputKind::Payment{}});
    tx.outputs.push_back(TxOutput{in.second.output.amount - amount - 10'000, chain_.key().lock(),
                                  OutputKind::Payment{}});
    chain_.sign(tx, {in.second});
    return tx;
  }
  void offer(const Transaction& tx) {
    for (auto& s : sides_) {
      auto r = s.source->api().submit_transaction(tx);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, tx.txid());
    }
  }
  void mine() {
    for (auto& s : sides_) s.source->mine();
  }
  void sync_all() {
    for (auto& s : sides_) s.sync();
  }
  // Both wallets show the same; the one shown.
  Shown same() {
    const Shown a = shown(*sides_[0].wallet);
    const Shown b = shown(*sides_[1].wallet);
    EXPECT_EQ(a.balances, b.balances);
    EXPECT_EQ(a.coins, b.coins);
    EXPECT_EQ(a.history, b.history);
    return a;
  }

  MempoolChain chain_;
  std::vector<Side> sides_;
  NoLimits limits_;
};

TEST_F(WalletOverNode, SyncUnconfirmedPassAndPreparedSendEndAlike) {
  // A payment in a block.
  offer(outside_payment(recv(0), 70'000));
  mine();
  sync_all();
  Shown s = same();
  EXPECT_EQ(s.balances.total, 70'000u);
  EXPECT_EQ(s.balances.incoming, 0u);
  ASSERT_EQ(s.history.size(), 1u);

  // A payment still waiting: the unconfirmed pass.
  const Transaction waiting = outside_payment(recv(1), 4'000);
  offer(waiting);
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.incoming, 4'000u);
  EXPECT_EQ(s.balances.total, 70'000u);

  // A prepared send, submitted through the source: the node's pool checks
  // the wallet's signatures, fee and coins for real.
  Hash256 to;
  to.bytes.fill(0xEE);
  std::optional<Hash256> sent_id;
  std::uint64_t fee = 0;
  for (auto& side : sides_) {
    Wallet& w = *side.wallet;
    const std::string address = *address::encode(w.params().address_prefix, to);
    auto p = wallet::prepare_send(w, address, 20'000, {}, limits_);
    ASSERT_TRUE(p) << p.error().message();
    fee = p->fee;
    auto sent = wallet::record_sent_with_notes(w, std::move(*p), submit_through(side.source->api()),
                                               limits_, side.unrecorded);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_FALSE(sent->warning);
    if (sent_id) {
      EXPECT_EQ(sent->txid, *sent_id);
    }
    sent_id = sent->txid;
  }
  auto pending = sides_[1].source->api().pending_summaries();
  ASSERT_EQ(pending->size(), 2u);
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.total, 70'000u - 20'000u - fee);

  // Both confirm in the next block.
  mine();
  sync_all();
  s = same();
  EXPECT_EQ(s.balances.incoming, 0u);
  EXPECT_EQ(s.balances.total, 70'000u - 20'000u - fee + 4'000u);
  EXPECT_TRUE(sides_[1].source->api().pending_summaries()->empty());
  ASSERT_EQ(s.history.size(), 3u);
  for (const auto& row : s.history) EXPECT_FALSE(std::get<4>(row));  // all confirmed
}

// A send the node refuses comes back in the node's own words, and the
// wallet records nothing of it.
TEST_F(WalletOverNode, RefusedSendIsTheNodesText) {
  offer(outside_payment(recv(0), 70'000));
  mine();
  sync_all();
  Side& node_side = sides_[1];
  Wallet& w = *node_side.wallet;
  Hash256 to;
  to.bytes.fill(0xEE);
  const std::string address = *address::encode(w.params().address_prefix, to);
  auto first = wallet::prepare_send(w, address, 20'000, {}, limits_);
  ASSERT_TRUE(first);
  const Transaction tx = first->tx;
  ASSERT_TRUE(node_side.source->api().submit_transaction(tx));
  const Shown before = shown(w);
  auto sent = wallet::record_sent_with_notes(
      w, std::move(*first), submit_through(node_side.source->api()), limits_, node_side.unrecorded);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, WalletError::Kind::Network);
  EXPECT_EQ(sent.error().text, "transaction is already in the mempool");
  EXPECT_EQ(shown(w), before);
}

}  // namespace
}  // namespace solvenby
