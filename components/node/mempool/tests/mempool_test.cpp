// The pool against a real regtest chain: refusals and their sentences,
// room and eviction, block updates through real tip moves (a reorganisation
// included), the staged submit when the tip moves during verification, and
// the selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/worker_pool.h"
#include "consensus/stake/delegation_records.h"
#include "node/mempool/mempool.h"
#include "node/mempool/mempool_submit.h"
#include "node/testing/mempool_chain.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;

class MempoolTest : public ::testing::Test {
 protected:
  Result<Hash256, MempoolError> submit(const Transaction& tx) {
    return submit_transaction(chain.locked(), chain.pool(), tx);
  }
  Mempool& pool() { return chain.pool().pool; }

  MempoolChain chain;
};

TEST(MempoolErrorTest, SentencesAndTags) {
  struct Case {
    MempoolError error;
    std::uint8_t tag;
    std::string text;
  };
  const Case cases[] = {
      {MempoolError::already_pending(), 89, "transaction is already in the mempool"},
      {MempoolError::conflicting_spend(), 90,
       "transaction spends a coin another pending transaction already spends"},
      {MempoolError::fee_too_low(999, 1000), 91,
       "fee 0.00000999 is below the minimum of 0.00001000"},
      {MempoolError::fee_too_low(150'000'000, 2'000'000'000), 91,
       "fee 1.50000000 is below the minimum of 20.00000000"},
      {MempoolError::full(), 92, "mempool is full"},
      {MempoolError::not_relayed(not_relayed::kTooManyStakes), 93,
       "not relayed: more new stakes than half a block's signature checks"},
      {MempoolError::invalid(TxError::missing_input(2)), 94,
       "invalid transaction: " + TxError::missing_input(2).message()},
      {MempoolError::burned_finality_key(), 95, "creates a stake with a burned finality key"},
      {MempoolError::from_chain(ChainError::corrupt("missing tip")), 7,
       ChainError::corrupt("missing tip").message()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.tag(), c.tag) << c.text;
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// Each case builds one transaction on the chain; the pool may hold the
// ones `before` gives it.
TEST_F(MempoolTest, RefusalsLeaveThePoolAsItWas) {
  const auto first = chain.coin();
  const Transaction pending = chain.pay(first, 5'000);
  ASSERT_TRUE(submit(pending));
  const std::uint64_t bytes = pool().pending_bytes;

  struct Case {
    std::string name;
    std::function<Transaction()> make;
    MempoolError expected;
  };
  auto stake_outputs = [&](std::size_t n) {
    Transaction tx = chain.pay(chain.coin(), 100'000);
    for (std::size_t i = 0; i < n; ++i) {
      tx.outputs.push_back(TxOutput{1, chain.key().lock(), OutputKind::Stake{}});
    }
    return tx;
  };
  const std::vector<Case> cases = {
      {"already pending", [&] { return pending; }, MempoolError::already_pending()},
      {"no inputs",
       [&] {
         Transaction tx;
         tx.outputs.push_back(TxOutput{1, chain.key().lock(), OutputKind::Payment{}});
         return tx;
       },
       MempoolError::invalid(TxError::unexpected_coinbase())},
      {"unknown extension",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.version = 3;
         tx.extensions.push_back(ExtensionEntry{7, Bytes{1}});
         return tx;
       },
       MempoolError::not_relayed(not_relayed::kExtension)},
      {"extension output",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.outputs.push_back(TxOutput{0, {}, OutputKind::Extension{4, Bytes{1}}});
         return tx;
       },
       MempoolError::not_relayed(not_relayed::kOutputKind)},
      {"257 new stakes", [&] { return stake_outputs(257); },
       MempoolError::not_relayed(not_relayed::kTooManyStakes)},
      {"unknown coin",
       [&] {
         auto c = chain.coin();
         c.first.index = 77;
         return chain.pay(c, 10'000);
       },
       MempoolError::invalid(TxError::missing_input(0))},
      {"spends a pending output",
       [&] {
         Coin out{pending.outputs[0], chain.state().tip_height() + 1, false};
         return chain.pay({OutPoint{pending.txid(), 0}, out}, 10'000);
       },
       MempoolError::invalid(TxError::missing_input(0))},
      {"program of version 3",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.inputs[0].witness.extension = Witness::Program{3, Bytes{1}, {}};
         return tx;
       },
       MempoolError::not_relayed(not_relayed::kWitnessVersion)},
      {"another key's witness",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.inputs[0].witness.keys[0][5] ^= 1;
         return tx;
       },
       MempoolError::invalid(TxError::wrong_condition(0))},
      {"same coin, higher fee", [&] { return chain.pay(first, 50'000); },
       MempoolError::conflicting_spend()},
      // The context-free verdict comes before the conflicts and the fee,
      // also where the batch makes it beside the signatures.
      {"a coin twice",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.inputs.push_back(tx.inputs[0]);
         return tx;
       },
       MempoolError::invalid(TxError::duplicate_input())},
      {"a pending coin twice",
       [&] {
         Transaction tx = chain.pay(first, 10'000);
         tx.inputs.push_back(tx.inputs[0]);
         return tx;
       },
       MempoolError::invalid(TxError::duplicate_input())},
      {"overspend",
       [&] {
         auto c = chain.coin();
         Transaction tx = chain.pay(c, 0);
         tx.outputs[0].amount += 1;
         chain.sign(tx, {c.second});
         return tx;
       },
       MempoolError::invalid(TxError::overspend())},
      {"bad signature",
       [&] {
         Transaction tx = chain.pay(chain.coin(), 10'000);
         tx.inputs[0].witness.signatures[0].signature[3] ^= 1;
         return tx;
       },
       MempoolError::invalid(TxError::bad_signature(0))},
  };
  // Each case alone, then through the batch path (coins read over a pool,
  // checks from the precheck): the same refusal either way.
  WorkerPool workers(4, "test-refuse");
  const signatures::ParallelFor parallel = [&](std::size_t n,
                                               const std::function<void(std::size_t)>& f) {
    workers.parallel_for(n, f);
  };
  for (const Case& c : cases) {
    auto r = submit(c.make());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name << ": " << r.error().message();
    auto batch = submit_transactions(chain.locked(), chain.pool(), {c.make()}, parallel);
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_FALSE(batch[0]) << c.name;
    EXPECT_EQ(batch[0].error(), c.expected) << c.name << " (batch): " << batch[0].error().message();
    EXPECT_EQ(pool().size(), 1u) << c.name;
    EXPECT_EQ(pool().pending_bytes, bytes) << c.name;
  }
  // 256 stakes pass the stake count (and fail later, on the dummy keys).
  auto r = submit(stake_outputs(256));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error(), MempoolError::not_relayed(not_relayed::kTooManyStakes));
}

TEST_F(MempoolTest, FeeMustCoverTheSize) {
  const auto c = chain.coin();
  const std::uint64_t size = chain.pay(c, 0).encoded_size();
  auto low = submit(chain.pay(c, size - 1));
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error(), MempoolError::fee_too_low(size - 1, size));
  auto exact = submit(chain.pay(c, size));
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(pool().fee_of(*exact), size);
}

TEST_F(MempoolTest, FullPoolEvictsOnlyStrictlyCheaperEntries) {
  // Three equal-sized transactions paying 1, 2 and 3 units a byte.
  std::vector<std::pair<OutPoint, Coin>> coins;
  for (int i = 0; i < 6; ++i) coins.push_back(chain.coin());
  const std::uint64_t size = chain.pay(coins[0], 0).encoded_size();
  auto paying = [&](int i, std::uint64_t rate) { return chain.pay(coins[i], rate * size); };

  struct Case {
    std::string name;
    std::uint64_t cap;
    std::vector<std::uint64_t> pending_rates;
    std::uint64_t newcomer_rate;
    std::size_t newcomer_outputs;  // 2: a little larger
    bool admitted;
    std::vector<std::uint64_t> left_rates;
  };
  const std::vector<Case> cases = {
      {"exactly to the cap", 3 * size, {1, 2}, 1, 1, true, {1, 1, 2}},
      {"larger than an empty pool", size - 1, {}, 5, 1, false, {}},
      {"lowest has the same rate", 2 * size, {2, 3}, 2, 1, false, {2, 3}},
      {"evicts the lowest", 2 * size, {1, 3}, 2, 1, true, {2, 3}},
      {"evicting what is cheaper is not enough", 2 * size, {1, 3}, 2, 2, false, {1, 3}},
  };
  for (const Case& c : cases) {
    LockedMempool pool(c.cap);
    int next = 0;
    for (std::uint64_t rate : c.pending_rates) {
      auto r = submit_transaction(chain.locked(), pool, paying(next++, rate));
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    }
    Transaction tx = c.newcomer_outputs == 1 ? paying(next, c.newcomer_rate)
                                             : chain.pay(coins[next], c.newcomer_rate * size, 2);
    auto r = submit_transaction(chain.locked(), pool, tx);
    EXPECT_EQ(r.has_value(), c.admitted) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), MempoolError::full()) << c.name;
    }
    pool.with_pool([&](const Mempool& p) {
      std::vector<std::uint64_t> rates;
      for (const auto& [id, e] : p.by_txid) rates.push_back(e.fee / size);
      std::sort(rates.begin(), rates.end());
      EXPECT_EQ(rates, c.left_rates) << c.name;
      EXPECT_LE(p.pending_bytes, c.cap) << c.name;
      // The keys follow the entries.
      EXPECT_EQ(p.spent_by.size(), p.size()) << c.name;
    });
  }
}

TEST_F(MempoolTest, ConnectedBlockRemovesConfirmedAndConflictingOnly) {
  const auto a = chain.coin();
  const auto b = chain.coin();
  const auto c = chain.coin();
  ASSERT_TRUE(submit(chain.pay(a, 10'000)));
  const Transaction kept = chain.pay(c, 10'000);
  ASSERT_TRUE(submit(kept));
  // A block confirming a spend of b and another spend of a.
  LockedMempool side;
  ASSERT_TRUE(submit_transaction(chain.locked(), side, chain.pay(a, 20'000, 2)));
  ASSERT_TRUE(submit_transaction(chain.locked(), side, chain.pay(b, 20'000)));
  Block block;
  {
    MutexLock lock(side.mutex);
    auto t = miner::build_template(chain.state(), side.pool, chain.key().lock(), chain.now(), {},
                                   0, {});
    ASSERT_TRUE(t);
    block = std::move(*t);
  }
  ASSERT_EQ(block.transactions.size(), 3u);
  chain.seal(block);
  ASSERT_EQ(chain.accept(block), AcceptOutcome::Connected);
  EXPECT_EQ(pool().txids(), std::vector<Hash256>{kept.txid()});
  EXPECT_TRUE(pool().spent_by.contains(c.first));
  EXPECT_EQ(pool().spent_by.size(), 1u);
  EXPECT_EQ(pool().pending_bytes, kept.encoded_size());
}

// After a reorganisation the pool holds exactly what is valid on the new
// tip: the old branch's transactions come back unless the new one confirmed
// or replaced them, pending ones built on the old branch leave.
TEST_F(MempoolTest, ReorganisationKeepsExactlyWhatIsValid) {
  const auto a = chain.coin();
  const auto b = chain.coin();
  const auto c = chain.coin();
  const auto d = chain.coin();
  const auto f = chain.coin();
  const Transaction A = chain.pay(a, 10'000);
  const Transaction A2 = chain.pay(a, 30'000);  // the new branch's spend of a
  const Transaction B = chain.pay(b, 10'000);
  const Transaction C = chain.pay(c, 10'000);
  const Transaction D = chain.pay(d, 10'000);
  const Transaction F = chain.pay(f, 10'000);

  // Y1 on the fork point: A2, B, D.
  LockedMempool side;
  for (const Transaction& tx : {A2, B, D}) {
    ASSERT_TRUE(submit_transaction(chain.locked(), side, tx));
  }
  Block y1 = [&] {
    MutexLock lock(side.mutex);
    return *miner::build_template(chain.state(), side.pool, chain.key().lock(), chain.now(), {},
                                  0, {});
  }();
  chain.seal(y1);

  // X1 on the fork point: A, B, F.
  for (const Transaction& tx : {A, B, F}) ASSERT_TRUE(submit(tx));
  const Hash256 x1 = chain.mine();
  EXPECT_EQ(pool().size(), 0u);
  ASSERT_EQ(chain.accept(y1), AcceptOutcome::StoredNotActive);

  // Y2 on Y1, built while Y1 is briefly the tip.
  ASSERT_TRUE(chain_testing::move_to(chain.state(), y1.id()));
  Block y2 = [&] {
    Mempool empty;
    return *miner::build_template(chain.state(), empty, chain.key().lock(), chain.now(), {}, 0,
                                  {});
  }();
  chain.seal(y2);
  ASSERT_TRUE(chain_testing::move_to(chain.state(), x1));

  // Pending on X1: C, D, and E spending A's output.
  Transaction E = chain.pay({OutPoint{A.txid(), 0}, Coin{A.outputs[0], 102, false}}, 10'000);
  for (const Transaction& tx : {C, D, E}) ASSERT_TRUE(submit(tx)) << submit(tx).error().message();
  EXPECT_EQ(pool().size(), 3u);

  ASSERT_EQ(chain.accept(y2), AcceptOutcome::Connected);
  EXPECT_EQ(chain.last_move.disconnected.size(), 1u);
  EXPECT_EQ(chain.last_move.connected.size(), 2u);
  std::set<Hash256> expected{C.txid(), F.txid()};
  std::vector<Hash256> ids = pool().txids();
  EXPECT_EQ(std::set<Hash256>(ids.begin(), ids.end()), expected);
  EXPECT_EQ(pool().pending_bytes, C.encoded_size() + F.encoded_size());
  for (const Hash256& id : ids) {
    EXPECT_TRUE(Mempool::recheck_entry(*pool().get_transaction(id), chain.state(), nullptr));
  }
  // A block template on the new tip takes both and is valid.
  EXPECT_NO_THROW(chain.mine());
  EXPECT_EQ(pool().size(), 0u);
}

TEST_F(MempoolTest, TipMovingDuringVerificationStartsAgainAtMostThreeTimes) {
  struct Case {
    int moves;
    int attempts;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{5, 3}}) {
    int attempts = 0;
    SubmitHooks hooks;
    hooks.after_verify = [&](int attempt) {
      attempts = attempt;
      if (attempt <= c.moves) chain.mine();
    };
    const Transaction tx = chain.pay(chain.coin(), 10'000);
    auto r = submit_transaction(chain.locked(), chain.pool(), tx, hooks);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(attempts, c.attempts) << c.moves;
    EXPECT_TRUE(pool().get_transaction(tx.txid()));
  }
}

TEST_F(MempoolTest, BatchSubmitVerifiesInParallelAndAnswersInOrder) {
  std::vector<Transaction> txs;
  for (int i = 0; i < 8; ++i) txs.push_back(chain.pay(chain.coin(), 10'000));
  txs.push_back(txs[2]);  // a duplicate of an earlier one
  Transaction bad = chain.pay(chain.coin(), 10'000);
  bad.inputs[0].witness.signatures[0].signature[0] ^= 1;
  txs.push_back(bad);
  // Two spends of one coin in the batch: the later one conflicts at insert.
  const auto shared = chain.coin();
  txs.push_back(chain.pay(shared, 10'000));
  txs.push_back(chain.pay(shared, 20'000));
  WorkerPool workers(4, "test-verify");
  auto answers = submit_transactions(chain.locked(), chain.pool(), txs,
                                     [&](std::size_t n, const std::function<void(std::size_t)>& f) {
                                       workers.parallel_for(n, f);
                                     });
  ASSERT_EQ(answers.size(), txs.size());
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(answers[i]) << i;
  ASSERT_FALSE(answers[8]);
  EXPECT_EQ(answers[8].error(), MempoolError::already_pending());
  ASSERT_FALSE(answers[9]);
  EXPECT_EQ(answers[9].error(), MempoolError::invalid(TxError::bad_signature(0)));
  EXPECT_TRUE(answers[10]);
  ASSERT_FALSE(answers[11]);
  EXPECT_EQ(answers[11].error(), MempoolError::conflicting_spend());
  EXPECT_EQ(pool().size(), 9u);
  // The listings come in txid order, whatever order the entries went in.
  const std::vector<Hash256> ids = pool().txids();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  std::vector<Hash256> listed;
  for (const Transaction& tx : pool().pending_transactions()) listed.push_back(tx.txid());
  EXPECT_EQ(listed, ids);
}

// A block between the batch's first coin reads and its inserts: the coins
// are read again, so a spend of a coin the block took is refused and the
// rest still go in.
TEST_F(MempoolTest, BatchReadsCoinsAgainWhenABlockCameDuringVerification) {
  const auto taken = chain.coin();
  const std::vector<Transaction> txs = {chain.pay(taken, 10'000), chain.pay(chain.coin(), 10'000)};
  const Transaction rival = chain.pay(taken, 30'000);
  WorkerPool workers(4, "test-stale");
  int loops = 0;
  auto answers = submit_transactions(
      chain.locked(), chain.pool(), txs,
      [&](std::size_t n, const std::function<void(std::size_t)>& f) {
        // The fourth loop (after the prechecks, the reads and the resolve) is
        // the verification, run with no lock held.
        if (++loops == 4) {
          ASSERT_TRUE(submit(rival));
          chain.mine();
          ASSERT_EQ(pool().size(), 0u);
        }
        workers.parallel_for(n, f);
      });
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_FALSE(answers[0]);
  EXPECT_EQ(answers[0].error(), MempoolError::invalid(TxError::missing_input(0)));
  EXPECT_TRUE(answers[1]) << answers[1].error().message();
  EXPECT_EQ(pool().size(), 1u);
}

// A block between two runs the batch inserts while it still verifies: the
// run before it is in, and what comes after is checked against the new
// tip, so a spend of a coin the block took is refused and the rest go in.
TEST_F(MempoolTest, BatchInsertsRunsWhileVerifyingAndReadsAgainAfterABlock) {
  const std::size_t count = 2 * kInsertRun + 8;
  const Transaction fan = chain.pay(chain.coin(), 20'000, count);
  ASSERT_TRUE(submit(fan));
  chain.mine();
  std::vector<std::pair<OutPoint, Coin>> coins;
  for (std::uint32_t i = 0; i < count; ++i) {
    coins.push_back({OutPoint{fan.txid(), i}, Coin{fan.outputs[i], chain.state().tip_height(), false}});
  }
  std::vector<Transaction> txs;
  for (const auto& c : coins) txs.push_back(chain.pay(c, 1'000));
  const std::size_t taken = kInsertRun + 20;  // in the run after the block
  const Transaction rival = chain.pay(coins[taken], 3'000);
  int loops = 0;
  std::size_t pending_at_block = 0;
  // In order on this thread; the fourth loop is the verification.
  auto answers = submit_transactions(
      chain.locked(), chain.pool(), txs,
      [&](std::size_t n, const std::function<void(std::size_t)>& f) {
        const bool verifying = ++loops == 4;
        for (std::size_t i = 0; i < n; ++i) {
          f(i);
          if (verifying && i + 1 == kInsertRun) {
            pending_at_block = pool().size();
            ASSERT_TRUE(submit(rival));
            chain.mine();
          }
        }
      });
  EXPECT_EQ(pending_at_block, kInsertRun);
  ASSERT_EQ(answers.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == taken) continue;
    EXPECT_TRUE(answers[i]) << i << ": " << answers[i].error().message();
  }
  ASSERT_FALSE(answers[taken]);
  EXPECT_EQ(answers[taken].error(), MempoolError::invalid(TxError::missing_input(0)));
  // The first run went into the block; the rest wait in the pool.
  EXPECT_EQ(pool().size(), count - kInsertRun - 1);
  EXPECT_FALSE(pool().get_transaction(txs[0].txid()));
  EXPECT_TRUE(pool().get_transaction(txs[kInsertRun].txid()));
}

// A gate that cuts the batch off at its second broken signature, over the
// three places an answer becomes final: a run inserted while signatures are
// still checked, the last hold after them, and a child of the batch admitted
// alone after its run. Each answer is seen once, in batch order, and nothing
// after the cut is admitted.
TEST_F(MempoolTest, BatchGateSeesAnswersInOrderAndNothingAfterItsCutIsAdmitted) {
  const std::size_t count = 2 * kInsertRun + 8;
  const Transaction fan = chain.pay(chain.coin(), 20'000, count);
  ASSERT_TRUE(submit(fan));
  chain.mine();
  std::vector<Transaction> txs;
  for (std::uint32_t i = 0; i < count; ++i) {
    txs.push_back(chain.pay({OutPoint{fan.txid(), i}, Coin{fan.outputs[i], chain.state().tip_height(), false}},
                            1'000));
  }
  const std::size_t first_bad = 5;
  const std::size_t cut_at = kInsertRun + 5;
  for (std::size_t i : {first_bad, cut_at}) txs[i].inputs[0].witness.signatures[0].signature[0] ^= 1;
  // A child of the first: a run of its own, after the cut.
  txs.push_back(chain.pay({OutPoint{txs[0].txid(), 0}, Coin{txs[0].outputs[0], 0, false}}, 1'000));

  const MempoolError cut_off = MempoolError::from_chain(ChainError::refused("cut off"));
  int strikes_left = 2;
  std::vector<std::size_t> seen;
  AdmitGate gate;
  gate.refuse = [&](std::size_t) -> std::optional<MempoolError> {
    if (strikes_left == 0) return cut_off;
    return std::nullopt;
  };
  gate.answered = [&](std::size_t i, const Result<Hash256, MempoolError>& a) {
    seen.push_back(i);
    if (!a && a.error().broken_signatures()) --strikes_left;
  };
  WorkerPool workers(4, "test-gate");
  auto answers = submit_in_order(
      chain.locked(), chain.pool(), txs,
      [&](std::size_t n, const std::function<void(std::size_t)>& f) { workers.parallel_for(n, f); },
      gate);
  ASSERT_EQ(answers.size(), txs.size());
  std::vector<std::size_t> in_order(txs.size());
  for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  EXPECT_EQ(seen, in_order);
  for (std::size_t i = 0; i < txs.size(); ++i) {
    if (i == first_bad || i == cut_at) {
      ASSERT_FALSE(answers[i]) << i;
      EXPECT_TRUE(answers[i].error().broken_signatures()) << i;
    } else if (i < cut_at) {
      EXPECT_TRUE(answers[i]) << i << ": " << answers[i].error().message();
    } else {
      ASSERT_FALSE(answers[i]) << i;
      EXPECT_EQ(answers[i].error(), cut_off) << i;
      EXPECT_FALSE(pool().get_transaction(txs[i].txid())) << i;
    }
  }
  EXPECT_EQ(pool().size(), cut_at - 1);
}

// The batch's txid table over ids that share their first eight bytes (so
// they all start at one slot and run on past each other), beside ids of
// other slots: each held id is found, ids it does not hold are not.
TEST(BatchTxidTable, FindsExactlyItsIdsWhereverTheyLand) {
  const auto id = [](std::uint8_t head, std::uint8_t tail) {
    Hash256 h{};
    h.bytes[0] = head;
    h.bytes[31] = tail;
    return h;
  };
  struct Case {
    const char* name;
    std::vector<Hash256> held;
    std::vector<Hash256> absent;
  };
  std::vector<Hash256> crowded, crowded_absent, spread;
  for (std::uint8_t t = 0; t < 40; ++t) crowded.push_back(id(9, t));
  for (std::uint8_t t = 40; t < 50; ++t) crowded_absent.push_back(id(9, t));
  for (std::uint8_t h = 0; h < 200; ++h) spread.push_back(id(h, h));
  const std::vector<Case> cases = {
      {"empty", {}, {id(0, 0), id(9, 1)}},
      {"one", {id(1, 2)}, {id(1, 3), id(2, 2)}},
      {"one home slot", crowded, crowded_absent},
      {"spread", spread, {id(0, 1), id(199, 0), id(9, 40)}},
      {"the same id twice", {id(5, 5), id(5, 5)}, {id(5, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TxPrecheck> prechecks(c.held.size());
    for (std::size_t i = 0; i < c.held.size(); ++i) prechecks[i].txid = c.held[i];
    const detail::TxidTable table(prechecks);
    for (const Hash256& h : c.held) EXPECT_TRUE(table.contains(h));
    for (const Hash256& h : c.absent) EXPECT_FALSE(table.contains(h));
  }
}

// Selections read entries only: made-up entries of chosen fees and sizes.
TEST(MempoolSelectionTest, FeeRateOrderAndBudgets) {
  Mempool pool;
  auto add = [&](std::uint32_t tag, std::uint64_t fee, std::uint64_t size, int stakes = 0) {
    Transaction tx;
    tx.lock_time = tag;
    for (int i = 0; i < stakes; ++i) tx.outputs.push_back(TxOutput{1, {}, OutputKind::Stake{}});
    const Hash256 id = tx.txid();
    pool.by_txid[id] = MempoolEntry{tx, fee, size};
    pool.pending_bytes += size;
    return id;
  };
  const Hash256 big = add(1, 100'000, 50'000);  // rate 2
  const Hash256 small = add(2, 1'000, 1'000);   // rate 1
  const Hash256 best = add(3, 3'000, 1'000);    // rate 3
  const Hash256 staking = add(4, 2'500, 1'000, 3);  // rate 2.5, three stakes
  const Hash256 tie_a = add(5, 500, 500);  // rate 1
  const Hash256 tie_b = add(6, 2'000, 2'000);  // rate 1

  std::vector<Hash256> ties{small, tie_a, tie_b};
  std::sort(ties.begin(), ties.end());
  std::vector<Hash256> order{best, staking, big};
  order.insert(order.end(), ties.begin(), ties.end());
  EXPECT_EQ(pool.ids_for_peer(100), order);
  EXPECT_EQ(pool.ids_for_peer(2), std::vector<Hash256>(order.begin(), order.begin() + 2));

  struct Case {
    std::string name;
    std::uint64_t bytes;
    std::uint64_t stakes;
    std::vector<Hash256> taken;
  };
  const std::vector<Case> cases = {
      {"all fit", 1'000'000, 512, order},
      {"the big one is skipped, cheaper ones after it taken", 10'000, 512,
       [&] {
         std::vector<Hash256> v{best, staking};
         v.insert(v.end(), ties.begin(), ties.end());
         return v;
       }()},
      {"stake budget", 1'000'000, 2,
       [&] {
         std::vector<Hash256> v{best, big};
         v.insert(v.end(), ties.begin(), ties.end());
         return v;
       }()},
      {"nothing fits", 100, 512, {}},
  };
  for (const Case& c : cases) {
    Mempool::Selection s = pool.select_for_template(c.bytes, c.stakes);
    std::vector<Hash256> ids;
    std::uint64_t fees = 0;
    for (const Transaction& tx : s.transactions) {
      ids.push_back(tx.txid());
      fees += *pool.fee_of(tx.txid());
    }
    EXPECT_EQ(ids, c.taken) << c.name;
    EXPECT_EQ(s.fees, fees) << c.name;
  }
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// Delegation and service-node records claim their stake and node key: a
// second transaction naming either is a conflicting spend.
TEST_F(MempoolTest, RecordClaimsConflictLikeSpentCoins) {
  const auto c = chain.coin();
  const PublicKey node_key = chain.pay(c, 0).inputs[0].witness.keys[0];
  auto with_records = [&](const std::pair<OutPoint, Coin>& in, const OutPoint& stake,
                          std::optional<PublicKey> node) {
    Transaction tx = chain.pay(in, 50'000);
    tx.version = 3;
    if (node) {
      NodeRecord r;
      r.node_key = *node;
      r.sequence = 1;
      r.expiry = 1'000;
      r.name = Bytes{'n'};
      tx.extensions.push_back(ExtensionEntry{delegation::kNodeRecordType, r.encode()});
    }
    DelegationList list;
    list.items.push_back(DelegationItem{stake, {}, 1, 1'000, {}});
    list.items.push_back(DelegationItem{OutPoint{stake.txid, stake.index + 1}, {}, 1, 1'000, {}});
    tx.extensions.push_back(ExtensionEntry{delegation::kDelegationListType, list.encode()});
    chain.sign(tx, {in.second});
    return tx;
  };
  const OutPoint stake{chain.coin().first.txid, 3};
  const Transaction first = with_records(c, stake, node_key);
  const std::vector<RecordClaim> claims = mempool::claims_of(first);
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0], (RecordClaim{1, {}, node_key}));
  EXPECT_EQ(claims[1], (RecordClaim{0, stake, {}}));
  EXPECT_EQ(claims[2], (RecordClaim{0, OutPoint{stake.txid, 4}, {}}));

  // The pool holds `first` (put in by hand: these records name no real
  // stake, so the tip would not take them).
  Mempool& p = pool();
  const Hash256 id = first.txid();
  p.by_txid[id] = MempoolEntry{first, 50'000, first.encoded_size()};
  p.spent_by[c.first] = id;
  for (const RecordClaim& claim : claims) p.claimed_by[claim] = id;
  p.pending_bytes = first.encoded_size();

  const auto other = chain.coin();
  auto same_stake = mempool::check_policy(p, with_records(other, OutPoint{stake.txid, 4}, {}),
                                          chain.state());
  ASSERT_FALSE(same_stake);
  EXPECT_EQ(same_stake.error(), MempoolError::conflicting_spend());
  auto same_key = mempool::check_policy(
      p, with_records(other, OutPoint{stake.txid, 9}, node_key), chain.state());
  ASSERT_FALSE(same_key);
  EXPECT_EQ(same_key.error(), MempoolError::conflicting_spend());
  EXPECT_TRUE(mempool::check_policy(p, with_records(other, OutPoint{stake.txid, 9}, {}),
                                    chain.state()));

  // Removing the entry frees its keys.
  EXPECT_TRUE(p.remove_entry(id));
  EXPECT_TRUE(p.claimed_by.empty());
  EXPECT_TRUE(p.spent_by.empty());
  EXPECT_EQ(p.pending_bytes, 0u);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// The full re-check runs after a disconnection or a block with slashing
// evidence, and only then: an entry the tip no longer takes (here one put
// in by hand with a broken signature) leaves then and stays otherwise.
TEST_F(MempoolTest, FullRecheckOnlyAfterDisconnectionOrEvidence) {
  struct Case {
    std::string name;
    bool evidence;
    bool disconnected;
    bool broken_kept;
  };
  const Case cases[] = {
      {"ordinary block", false, false, true},
      {"block with evidence", true, false, false},
      {"disconnection", false, true, false},
  };
  for (const Case& c : cases) {
    LockedMempool locked;
    const Transaction good = chain.pay(chain.coin(), 10'000);
    ASSERT_TRUE(submit_transaction(chain.locked(), locked, good));
    Transaction broken = chain.pay(chain.coin(), 10'000);
    broken.inputs[0].witness.signatures[0].signature[7] ^= 1;
    MutexLock hold(locked.mutex);
    Mempool& p = locked.pool;
    const Hash256 id = broken.txid();
    p.spent_by[broken.inputs[0].prevout] = id;
    p.pending_bytes += broken.encoded_size();
    p.by_txid[id] = MempoolEntry{broken, 10'000, broken.encoded_size()};

    Block connected;
    connected.transactions.push_back(Transaction{});  // a coinbase touching nothing pending
    if (c.evidence) connected.evidence.push_back(Evidence{});
    std::vector<Block> disconnected;
    if (c.disconnected) disconnected.push_back(connected);
    p.update_for_block(std::span<const Block>(&connected, 1), disconnected, chain.state());
    EXPECT_TRUE(p.get_transaction(good.txid())) << c.name;
    EXPECT_EQ(p.get_transaction(id).has_value(), c.broken_kept) << c.name;
    EXPECT_EQ(p.spent_by.size(), p.size()) << c.name;
  }
}

}  // namespace
}  // namespace solvenby
