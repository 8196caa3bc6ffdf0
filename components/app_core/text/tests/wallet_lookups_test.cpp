// The waits of the wallet's reward coins at a tip, over a wallet in a temp
// folder with reward rows as the block scan writes them; one transaction of
// a block found through the chain source's two lookups.
#include "app_core/text/wallet_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wallet_core/stake/stakes.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::app {
namespace {

using test::filled;

class RewardWaits : public ::testing::Test {
 protected:
  void SetUp() override { w_.emplace(test::restored_wallet(dir_.path())); }
  // A reward coin of `txid` paid at `height` (spendable from height + 100,
  // the regtest coinbase maturity).
  void reward(std::uint8_t txid, std::uint32_t vout, std::int64_t height, bool spent = false) {
    const Hash256 lock = *w_->addresses().derived_lock(KeyKind::Receive, 0);
    test::CoinRow c = test::coin(filled(txid), vout, test::payment(1'000, lock), height);
    c.coinbase = true;
    if (spent) c.spent_txid = filled(0xEE);
    test::insert_coin(test::raw_db(*w_), c);
    test::run_sql(test::raw_db(*w_),
                  "UPDATE coins SET reward = 1 WHERE vout = " + std::to_string(vout) +
                      " AND height = " + std::to_string(height));
  }
  const Wallet& w() const { return *w_; }

  test::WalletDir dir_;
  std::optional<Wallet> w_;
};

TEST_F(RewardWaits, EachTransactionWaitsForItsLastCoinAndAtLeastOneBlock) {
  reward(0x01, 2, 100);       // spendable from 200
  reward(0x02, 2, 150);       // from 250
  reward(0x02, 3, 160);       // from 260: the later coin of 0x02 counts
  reward(0x03, 2, 50);        // from 150, long spendable
  reward(0x04, 2, 20, true);  // spent: not listed
  struct Case {
    std::uint64_t tip;
    std::map<Hash256, std::uint64_t> waits;
  };
  const Case cases[] = {
      // Spendable exactly in the next block (200 = 199 + 1): shown as 1.
      {199, {{filled(0x01), 1}, {filled(0x02), 60}, {filled(0x03), 1}}},
      {198, {{filled(0x01), 1}, {filled(0x02), 61}, {filled(0x03), 1}}},
      {197, {{filled(0x01), 2}, {filled(0x02), 62}, {filled(0x03), 1}}},
      {0, {{filled(0x01), 199}, {filled(0x02), 259}, {filled(0x03), 149}}},
      {10'000, {{filled(0x01), 1}, {filled(0x02), 1}, {filled(0x03), 1}}},
      {UINT64_MAX, {{filled(0x01), 1}, {filled(0x02), 1}, {filled(0x03), 1}}},
  };
  for (const Case& c : cases) {
    const auto got = reward_waits(w(), c.tip);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.waits) << c.tip;
  }
}

TEST_F(RewardWaits, NoRewardsNoWaits) {
  const auto got = reward_waits(w(), 5);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
}

TEST_F(RewardWaits, ADamagedRowIsTheWalletsSentence) {
  reward(0x01, 2, 100);
  test::run_sql(test::raw_db(*w_), "UPDATE coins SET txid = x'0102' WHERE vout = 2");
  const auto direct = wallet::reward_coins(w());
  ASSERT_FALSE(direct);
  const auto got = reward_waits(w(), 5);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), direct.error().message());
}

// The two lookups over a few blocks, counting the calls.
struct Lookups {
  std::map<std::uint64_t, Hash256> ids;
  std::map<Hash256, Block> blocks;
  std::optional<std::string> id_error, block_error;
  int id_calls = 0, block_calls = 0;

  BlockIdAtHeight id_at() {
    return [this](std::uint64_t h) -> Result<std::optional<Hash256>, std::string> {
      ++id_calls;
      if (id_error) return fail(*id_error);
      const auto it = ids.find(h);
      return it == ids.end() ? std::nullopt : std::optional<Hash256>(it->second);
    };
  }
  BlockById block() {
    return [this](const Hash256& id) -> Result<std::optional<Block>, std::string> {
      ++block_calls;
      if (block_error) return fail(*block_error);
      const auto it = blocks.find(id);
      return it == blocks.end() ? std::nullopt : std::optional<Block>(it->second);
    };
  }
};

TEST(FindBlockTransaction, LooksUpTheIdThenTheBlockThenTheTransaction) {
  const Transaction a = test::TestChain::pay(filled(0x0A), 10, 1);
  const Transaction b = test::TestChain::pay(filled(0x0B), 20, 2);
  const Transaction elsewhere = test::TestChain::pay(filled(0x0C), 30, 3);
  // The same txid with another witness: the first of the two is the answer.
  Transaction b_again = b;
  b_again.inputs.at(0).witness.threshold = 1;
  ASSERT_EQ(b_again.txid(), b.txid());
  ASSERT_NE(b_again.encode(), b.encode());
  Block block;
  block.transactions = {a, b, b_again};
  const Hash256 id = filled(0x77);

  struct Case {
    const char* what;
    std::uint64_t height;
    Hash256 txid;
    bool block_stored;
    std::optional<std::string> id_error, block_error;
    // The answer: a transaction, none, or an error text.
    std::optional<Transaction> tx;
    std::optional<std::string> error;
    int block_calls;
  };
  const Case cases[] = {
      {"found", 5, b.txid(), true, {}, {}, b, {}, 1},
      {"the first transaction", 5, a.txid(), true, {}, {}, a, {}, 1},
      {"not in the block", 5, elsewhere.txid(), true, {}, {}, {}, {}, 1},
      {"no block id at the height", 6, a.txid(), true, {}, {}, {}, {}, 0},
      {"the block is missing", 5, a.txid(), false, {}, {}, {}, {}, 1},
      {"the id lookup fails", 5, a.txid(), true, "node is stopping", {}, {}, "node is stopping", 0},
      {"the block lookup fails",
       5,
       a.txid(),
       true,
       {},
       "store read failed",
       {},
       "store read failed",
       1},
  };
  for (const Case& c : cases) {
    Lookups l;
    l.ids[5] = id;
    if (c.block_stored) l.blocks[id] = block;
    l.id_error = c.id_error;
    l.block_error = c.block_error;
    const auto got = find_block_transaction(c.height, c.txid, l.id_at(), l.block());
    EXPECT_EQ(l.id_calls, 1) << c.what;
    EXPECT_EQ(l.block_calls, c.block_calls) << c.what;
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    ASSERT_EQ(got->has_value(), c.tx.has_value()) << c.what;
    if (c.tx) {
      EXPECT_EQ((*got)->encode(), c.tx->encode()) << c.what;
    }
  }
}

}  // namespace
}  // namespace solvenby::app
