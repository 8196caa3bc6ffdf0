// Applying a block's transactions to a coin view: the block-level rules,
// the moves through the view and the money figures, each case a block over
// a small view of signed finder coins.
#include "chain/state/block_txs.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "chain/testing/move_chain.h"
#include "common/worker_pool.h"
#include "consensus/base/subsidy.h"
#include "consensus/rules/genesis.h"

namespace solvenby {
namespace {

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

constexpr std::uint64_t kHeight = 120;
constexpr std::uint64_t kFee = 1000;

// Each test starts from a fresh view holding two coins of 50,000,000, both locked to key_. run()
// applies the block to view_ itself, so a test can inspect the result there, and one that runs
// several blocks over the same coins must restore the view between them.
class BlockTxs : public ::testing::Test {
 protected:
  BlockTxs() : genesis_(genesis::block(regtest()).id()) {
    for (std::uint8_t i = 1; i <= 2; ++i) {
      // Filling the txid with 1 or 2 gives two distinct outpoints without needing real
      // transactions behind them. The coins are ordinary payments at height 1, not coinbase
      // outputs.
      OutPoint op;
      op.txid.bytes.fill(i);
      view_.add(op, Coin{TxOutput{50'000'000, key_.lock(), OutputKind::Payment{}}, 1, false});
      coins_.push_back(op);
    }
  }

  // A spend of `op` (a coin of the finder key worth `amount`) into the
  // given outputs; the fee is what the outputs leave.
  Transaction spend(const OutPoint& op, std::uint64_t amount, std::vector<TxOutput> outs) const {
    Transaction tx;
    tx.inputs.push_back(TxInput{op, {}});
    tx.outputs = std::move(outs);
    tx.lock_time = kHeight - 1;
    // Outputs and lock time must be final by now, because the signature covers the id. The witness
    // is filled in afterwards, and tests find the outputs by the id of the signed transaction, so
    // the witness must not change it.
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness = key_.witness(Transaction::sighash_v1(
        regtest().magic, txid, 0, TxOutput{amount, key_.lock(), OutputKind::Payment{}}));
    return tx;
  }
  TxOutput pay(std::uint64_t amount) const {
    return TxOutput{amount, key_.lock(), OutputKind::Payment{}};
  }

  // The coinbase the rules ask for: fund cuts, voter payouts, the finder.
  static Transaction coinbase(const RewardLimits& limits, std::uint64_t fees) {
    const NetworkParams& p = regtest();
    const std::uint64_t miner = limits.scale(subsidy::block_subsidy(kHeight, p).miner_share) + fees;
    const subsidy::FundCuts cuts = subsidy::fund_cuts(miner);
    // Each payout's cut goes to both funds, which is why limits() takes it twice from the voter's
    // net. At 1000 per voter the cut is 5 and the net 990, so three payouts add 15 to each fund.
    const std::uint64_t extra = limits.per_voter_cut * limits.payouts.size();
    Transaction cb;
    cb.lock_time = kHeight;
    cb.outputs.push_back(TxOutput{cuts.dev_cut + extra, p.dev_fund_lock, OutputKind::Payment{}});
    cb.outputs.push_back(TxOutput{cuts.lp_cut + extra, p.lp_fund_lock, OutputKind::Payment{}});
    for (const auto& [lock, amount] : reward::voter_payouts(limits)) {
      cb.outputs.push_back(TxOutput{amount, lock, OutputKind::Payment{}});
    }
    Hash256 finder;
    finder.bytes.fill(0xf1);
    // When nothing is left for the finder, the output is omitted rather than added with amount
    // zero.
    if (cuts.rest != 0) cb.outputs.push_back(TxOutput{cuts.rest, finder, OutputKind::Payment{}});
    return cb;
  }

  // Applies the block four times, on pools of three sizes and once serially, and expects the same
  // result from all. The serial result is returned to the test.
  Result<BlockTxOutcome, BlockError> run(const Block& b, const RewardLimits* limits = nullptr) {
    std::optional<RewardLimits> r;
    if (limits) r = *limits;
    // With the checks on pools of any size the verdict, the outcome and the
    // view left behind are the serial ones.
    std::vector<std::pair<Result<BlockTxOutcome, BlockError>, CoinView>> pooled;
    for (std::size_t threads : {1u, 2u, 15u}) {
      WorkerPool pool(threads, "test");
      // Each pooled run gets its own copy. These runs must come before the serial one, which
      // changes view_ and would leave them a different start.
      CoinView view = view_;
      auto out = validate::block_transactions(
          b, kHeight, view, regtest(), genesis_, r,
          [&](std::size_t n, const std::function<void(std::size_t)>& f) {
            pool.parallel_for(n, f);
          });
      pooled.emplace_back(std::move(out), std::move(view));
    }
    auto serial = validate::block_transactions(b, kHeight, view_, regtest(), genesis_, r);
    for (const auto& [out, view] : pooled) {
      EXPECT_EQ(out.has_value(), serial.has_value());
      if (out && serial) {
        EXPECT_EQ(*out, *serial);
      } else if (!out && !serial) {
        EXPECT_EQ(out.error(), serial.error());
      }
      // Compared for refused blocks too, so whatever a failing block leaves in the view must not
      // depend on the number of threads.
      EXPECT_EQ(view.entries(), view_.entries());
    }
    return serial;
  }

  // Voting active with `votes` of `expected` carried and `paid` payouts of
  // `per_voter` each.
  static RewardLimits limits(std::uint64_t votes, std::uint64_t expected, std::size_t paid,
                             std::uint64_t per_voter) {
    RewardLimits l;
    l.active = true;
    l.votes = votes;
    l.expected = expected;
    l.per_voter = per_voter;
    // Integer division rounds the cut down and the net takes up the difference: 1999 per voter
    // gives a cut of 9 and a net of 1981.
    l.per_voter_cut = per_voter * 5 / 1000;
    l.per_voter_net = per_voter - 2 * l.per_voter_cut;
    for (std::size_t i = 0; i < paid; ++i) {
      PayoutEntry e;
      // A different fill byte gives each voter a lock of its own.
      e.reward_lock.bytes.fill(static_cast<std::uint8_t>(0x70 + i));
      l.payouts.push_back(e);
    }
    return l;
  }

  chain_testing::FinderKey key_;
  Hash256 genesis_;
  CoinView view_;
  std::vector<OutPoint> coins_;
};

TEST_F(BlockTxs, MalformedBlocks) {
  Block empty;
  EXPECT_EQ(run(empty).error(), BlockError::empty());
  Block no_coinbase;
  // The spend is signed and funded like those in the passing tests, so the absent coinbase is what
  // sets this block apart.
  no_coinbase.transactions.push_back(spend(coins_[0], 50'000'000, {pay(50'000'000 - kFee)}));
  EXPECT_EQ(run(no_coinbase).error(), BlockError::missing_coinbase());
}

TEST_F(BlockTxs, CoinbaseOnlyIssuesThePaidShareAndThePayouts) {
  const NetworkParams& p = regtest();
  const auto split = subsidy::block_subsidy(kHeight, p);
  struct Case {
    const char* name;
    std::optional<RewardLimits> limits;
    std::uint64_t paid;  // finder share actually paid
  };
  // Five payouts use up the staking share except for a division remainder, which the formula below
  // expects in the reserve.
  const std::uint64_t per_voter = split.staking_share / 5;
  const std::vector<Case> cases{
      {"no staking reward", std::nullopt, split.miner_share},
      {"three votes of five", limits(3, 5, 0, 0), split.miner_share * 3 / 5},
      {"five votes paid", limits(5, 5, 5, per_voter), split.miner_share},
      {"nothing expected", limits(0, 0, 0, 0), 0},
  };
  for (const Case& c : cases) {
    Block b;
    b.transactions.push_back(coinbase(c.limits.value_or(RewardLimits{}), 0));
    // Without limits the rules get none at all, while the coinbase is built from a default
    // RewardLimits, which must leave the finder's share unscaled for this case to pass.
    auto r = run(b, c.limits ? &*c.limits : nullptr);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    const std::uint64_t payouts = c.limits ? c.limits->per_voter * c.limits->payouts.size() : 0;
    EXPECT_EQ(r->fees, 0u) << c.name;
    EXPECT_TRUE(r->spent.empty()) << c.name;
    EXPECT_EQ(r->issued, c.paid + payouts) << c.name;
    // With shares of 100 and 50 and three votes of five, 60 is paid, so 40 + 50 = 90 goes to the
    // reserve. With all five votes paid 10 each, the unpaid 50 is used up and nothing goes in.
    const std::uint64_t unpaid = split.miner_share - c.paid + split.staking_share;
    EXPECT_EQ(r->reserve_in, unpaid - payouts) << c.name;
    EXPECT_EQ(r->reserve_out, 0u) << c.name;
  }
}

TEST_F(BlockTxs, PayoutsBeyondTheUnpaidSubsidyDrawOnTheReserve) {
  const auto split = subsidy::block_subsidy(kHeight, regtest());
  // Every vote carried: nothing of the finder's share is unpaid, so three
  // payouts of the whole staking share take two shares from the reserve.
  const RewardLimits l = limits(5, 5, 3, split.staking_share);
  Block b;
  b.transactions.push_back(coinbase(l, 0));
  auto r = run(b, &l);
  ASSERT_TRUE(r) << r.error();
  // With a staking share of 50, the payouts come to 150: the unpaid 50 covers one of them, 100 is
  // drawn from the reserve, and nothing remains to put in.
  EXPECT_EQ(r->reserve_in, 0u);
  EXPECT_EQ(r->reserve_out, 2 * split.staking_share);
  EXPECT_EQ(r->issued, split.miner_share + 3 * split.staking_share);
}

TEST_F(BlockTxs, SpendsWithinTheBlock) {
  // The second transaction spends the first one's output: the spent list
  // holds that coin at the block's own height, after the first's input.
  const Transaction first = spend(coins_[0], 50'000'000, {pay(30'000'000), pay(20'000'000 - kFee)});
  // Names output 0 of the first transaction, worth 30,000,000; the second must be signed for that
  // same amount.
  const OutPoint made{first.txid(), 0};
  const Transaction second = spend(made, 30'000'000, {pay(30'000'000 - kFee)});
  Block b;
  // Each transaction leaves 1000 unspent, so the coinbase claims 2000.
  b.transactions.push_back(coinbase(RewardLimits{}, 2 * kFee));
  b.transactions.push_back(first);
  b.transactions.push_back(second);
  auto r = run(b);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->fees, 2 * kFee);
  ASSERT_EQ(r->spent.size(), 2u);
  EXPECT_EQ(r->spent[0].first, coins_[0]);
  EXPECT_EQ(r->spent[1].first, made);
  EXPECT_EQ(r->spent[1].second.height, kHeight);
  EXPECT_FALSE(r->spent[1].second.coinbase);
  // Created and spent within the block, this coin must be gone, while its unspent sibling at index
  // 1 stays.
  EXPECT_FALSE(view_.get(made));
  EXPECT_TRUE(view_.get(OutPoint{first.txid(), 1}));
  // The coinbase's outputs went in last, marked as coinbase.
  const auto cb = view_.get(OutPoint{b.transactions[0].txid(), 0});
  ASSERT_TRUE(cb);
  EXPECT_TRUE(cb->coinbase);
  EXPECT_EQ(cb->height, kHeight);
}

TEST_F(BlockTxs, CoinbaseOutputsAndDoubleSpendsAreNotSpendableInTheBlock) {
  Block b;
  b.transactions.push_back(coinbase(RewardLimits{}, kFee));
  const Hash256 cb = b.transactions[0].txid();
  // The spend is signed for the real amount of this output, so a wrong amount can't be the reason
  // it is refused.
  const std::uint64_t dev = b.transactions[0].outputs[0].amount;
  struct Case {
    const char* name;
    Transaction tx;
  };
  const Transaction once = spend(coins_[1], 50'000'000, {pay(50'000'000 - kFee)});
  const std::vector<Case> cases{
      {"an output of the same block's coinbase", spend(OutPoint{cb, 0}, dev, {pay(dev - kFee)})},
      {"a coin an earlier transaction spent", spend(coins_[1], 50'000'000, {pay(49'000'000)})},
  };
  for (const Case& c : cases) {
    Block with = b;
    // The case is picked by how its name begins, so renaming it would drop the earlier spend and
    // the coin would no longer be missing.
    if (std::string(c.name).starts_with("a coin")) with.transactions.push_back(once);
    with.transactions.push_back(c.tx);
    CoinView saved = view_;
    auto r = run(with);
    // The serial run changes view_, and the next case needs coins_[1] unspent again.
    view_ = saved;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, BlockError::Kind::Tx) << c.name;
    // The index counts the coinbase as 0, so the refused transaction is number 1 in the first case
    // and 2 in the second.
    EXPECT_EQ(r.error().index, with.transactions.size() - 1) << c.name;
    EXPECT_EQ(r.error().txid, c.tx.txid()) << c.name;
    EXPECT_EQ(r.error().source.kind, TxError::Kind::MissingInput) << c.name;
  }
}

TEST_F(BlockTxs, AZeroAmountOutputIsNotACoinButKeepsItsIndex) {
  TxOutput data{0, Hash256{}, OutputKind::Data{Bytes{1, 2, 3}}};
  // The data output comes first on purpose: if skipping it shifted the numbering, the payment
  // would turn up at index 0 and not at 1.
  const Transaction tx = spend(coins_[0], 50'000'000, {data, pay(50'000'000 - kFee)});
  Block b;
  b.transactions.push_back(coinbase(RewardLimits{}, kFee));
  b.transactions.push_back(tx);
  auto r = run(b);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(view_.entries().contains(OutPoint{tx.txid(), 0}));
  const auto paid = view_.get(OutPoint{tx.txid(), 1});
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->output.amount, 50'000'000 - kFee);
}

}  // namespace
}  // namespace solvenby
