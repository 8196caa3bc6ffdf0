// Served stake transactions against a block's proven stake changes.
#include "light/periods/stake_changes.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvenby {
namespace {

// The stake sits at output 1, behind a payment at output 0, so the outpoint it creates has index
// 1. The tag goes into both the input's hash and the first byte of the finality key, so different
// tags give different transactions.
Transaction staking(std::uint8_t tag, std::uint64_t amount) {
  Transaction t;
  t.inputs.push_back(TxInput{OutPoint{Hash256{{tag}}, 0}, {}});
  OutputKind::Stake s;
  s.finality_key[0] = tag;
  t.outputs.push_back(TxOutput{5, Hash256{{1}}, OutputKind::Payment{}});
  t.outputs.push_back(TxOutput{amount, Hash256{{2}}, s});
  return t;
}

// Two inputs and a single unbonding output: this spends two stakes and creates none.
Transaction unstaking(const OutPoint& a, const OutPoint& b) {
  Transaction t;
  t.inputs.push_back(TxInput{a, {}});
  t.inputs.push_back(TxInput{b, {}});
  t.outputs.push_back(TxOutput{100, Hash256{{3}}, OutputKind::Unbonding{}});
  return t;
}

// Neither stakes nor unstakes. Its extension entry is what puts it among the block's record_txids.
Transaction recording(std::uint8_t tag) {
  Transaction t;
  t.inputs.push_back(TxInput{OutPoint{Hash256{{tag}}, 1}, {}});
  t.outputs.push_back(TxOutput{5, Hash256{{1}}, OutputKind::Payment{}});
  t.extensions.push_back(ExtensionEntry{2, Bytes{1, 2, 3}});
  return t;
}

TEST(StakeChanges, ChangesComeInTransactionOrderSpendsFirst) {
  const Transaction a = staking(7, 1000);
  // x has the larger hash, so a result sorted by outpoint would put y first and fail the input
  // order check below.
  const OutPoint x{Hash256{{0xF0}}, 1}, y{Hash256{{0x0F}}, 2};
  Transaction both = unstaking(x, y);
  OutputKind::Stake s;
  s.finality_key[0] = 9;
  // Lands at index 1, after the unbonding output, so that one transaction both spends and creates.
  both.outputs.push_back(TxOutput{400, Hash256{{4}}, s});
  const std::vector<Transaction> txs{a, both};
  const auto changes = derive::stake_changes_of(txs);
  // One Create from a, then one Spend that gathers both inputs of the second transaction, then
  // that transaction's own Create. The ordinary input of a adds no Spend.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].kind, derive::StakeChange::Kind::Create);
  EXPECT_EQ(changes[0].created, (OutPoint{a.txid(), 1}));
  EXPECT_EQ(changes[0].amount, 1000u);
  EXPECT_EQ(changes[0].finality_key[0], 7);
  EXPECT_EQ(changes[1].kind, derive::StakeChange::Kind::Spend);
  EXPECT_EQ(changes[1].spent, (std::vector<OutPoint>{x, y}));  // input order
  EXPECT_EQ(changes[2].created, (OutPoint{both.txid(), 1}));
  EXPECT_EQ(changes[2].finality_key[0], 9);
}

TEST(StakeChanges, ServedTransactionsMustMakeTheProvenChanges) {
  const std::vector<Transaction> block_txs{staking(1, 1000),
                                           unstaking({Hash256{{9}}, 0}, {Hash256{{8}}, 3}),
                                           recording(4), staking(2, 2000)};
  Block b;
  // The served lists below leave the coinbase out and the full one still matches, so it must add
  // nothing to the proven changes.
  b.transactions.push_back(Transaction{});  // the coinbase
  b.transactions[0].outputs.push_back(TxOutput{50, Hash256{{1}}, OutputKind::Payment{}});
  b.transactions.insert(b.transactions.end(), block_txs.begin(), block_txs.end());
  const StakeChanges proven = b.stake_changes();
  ASSERT_EQ(proven.staked.size(), 2u);
  // The single unstaking transaction counts twice here, once for each input.
  ASSERT_EQ(proven.unstaked.size(), 2u);
  ASSERT_EQ(proven.record_txids.size(), 1u);

  struct Case {
    const char* name;
    std::function<std::vector<Transaction>()> served;
    bool matches;
  };
  const Case cases[] = {
      {"every stake transaction", [&] { return block_txs; }, true},
      {"a staking transaction left out",
       [&] { return std::vector<Transaction>{block_txs[0], block_txs[1], block_txs[2]}; }, false},
      {"the record carrier left out",
       [&] { return std::vector<Transaction>{block_txs[0], block_txs[1], block_txs[3]}; }, false},
      {"a record carrier the block does not hold",
       [&] {
         // Tag 5 gives this carrier another input, and so another txid, than the one with tag 4
         // that the block holds.
         return std::vector<Transaction>{block_txs[0], block_txs[1], recording(5), block_txs[2],
                                         block_txs[3]};
       },
       false},
      {"a stake the block does not make",
       [&] {
         auto t = block_txs;
         t.push_back(staking(3, 10));
         return t;
       },
       false},
      {"one unstaked input changed",
       [&] {
         auto t = block_txs;
         // Still two inputs spent, so the counts agree; only the outpoint differs, its index going
         // from 0 to 1.
         t[1].inputs[0].prevout.index = 1;
         return t;
       },
       false},
      {"no transactions for a block with changes", [] { return std::vector<Transaction>{}; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = derive::match_changes(c.served(), proven, 17);
    if (c.matches) {
      EXPECT_EQ(r, std::nullopt);
    } else {
      EXPECT_EQ(r, "the stake transactions of block 17 don't match its stake changes");
    }
  }
  // An empty served list is a match when the block has no changes either.
  EXPECT_EQ(derive::match_changes({}, StakeChanges{}, 3), std::nullopt);
}

}  // namespace
}  // namespace solvenby
