// Stakes and unstakes built by the wallet pass the consensus rules on
// regtest, and the coins they make read the right states after the scan.
#include "wallet_core/stake/stakes.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/stake/finality_signing.h"
#include "wallet_core/testing/stake_chain.h"

namespace solvenby {
namespace {

using test::count;
using test::run_sql;

constexpr std::uint64_t kCoin = 100'000'000;

class Stakes : public test::StakeChain {
 protected:
  // Stakes `amount` through the chain and returns the stake's outpoint.
  OutPoint stake(std::uint64_t amount) {
    auto p = wallet::prepare_stake(w(), amount);
    EXPECT_TRUE(p) << p.error().message();
    auto fee = consensus_check(p->transaction);
    EXPECT_TRUE(fee) << fee.error().message();
    auto sent = wallet::record_stake_history(w(), *p, submit());
    EXPECT_TRUE(sent && !sent->warning);
    mine({p->transaction});
    return OutPoint{p->transaction.txid(), 0};
  }
  std::optional<WalletCoin> coin_at(const OutPoint& op) {
    const auto coins = *w().coins().unspent();
    for (const auto& c : coins)
      if (c.txid == op.txid && c.vout == op.index) return c;
    return std::nullopt;
  }
};

TEST_F(Stakes, MinimumStakeOnEveryNetwork) {
  for (Network net : {Network::mainnet, Network::testnet, Network::regtest}) {
    test::WalletDir dir;
    auto w = Wallet::restore(dir.path(), net, test::test_genesis(), test::test_words(),
                             test::kPassword, test::kFastKdf, nullptr);
    ASSERT_TRUE(w);
    auto r = wallet::prepare_stake(*w, 10 * kCoin - 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the smallest amount you can stake is 10.00000000");
  }
}

TEST_F(Stakes, StakePassesConsensusAndCarriesTheWalletKeys) {
  fund(50 * kCoin);
  auto p = wallet::prepare_stake(w(), 10 * kCoin);
  ASSERT_TRUE(p) << p.error().message();
  auto fee = consensus_check(p->transaction);
  ASSERT_TRUE(fee) << fee.error().message();
  EXPECT_EQ(*fee, p->fee);
  const TxOutput& out = p->transaction.outputs.at(0);
  const auto* s = out.kind.get<OutputKind::Stake>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(out.amount, 10 * kCoin);
  EXPECT_EQ(s->finality_key, wallet::bls_vote_key(w()));
  EXPECT_EQ(out.lock, *w().addresses().first_unused(KeyKind::Change));
  EXPECT_EQ(s->reward_lock, *w().addresses().first_unused(KeyKind::Receive));
  EXPECT_EQ(p->new_stake_key, 0u);
  ASSERT_EQ(p->transaction.outputs.size(), 2u);
  EXPECT_EQ(p->transaction.outputs[1].lock,
            *wallet::lock_from_blob(*w().addresses().second_unused(KeyKind::Change)));

  // Preparing again before confirming uses the same key; confirming moves on.
  auto again = wallet::prepare_stake(w(), 10 * kCoin);
  EXPECT_EQ(again->new_stake_key, 0u);
  ASSERT_TRUE(wallet::record_stake_history(w(), *p, submit()));
  EXPECT_EQ(*wallet::next_vote_index(w()), 1u);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM history WHERE label = 'stake'"), 1);
}

TEST_F(Stakes, BadDepositSignatureIsCaughtByConsensus) {
  fund(50 * kCoin);
  auto p = wallet::prepare_stake(w(), 10 * kCoin);
  ASSERT_TRUE(p);
  Transaction tx = p->transaction;
  std::get<OutputKind::Stake>(tx.outputs[0].kind.value).deposit_signature[5] ^= 1;
  EXPECT_FALSE(consensus_check(tx));
}

TEST_F(Stakes, StakeThenUnstakeReadTheirStatesAfterTheScan) {
  fund(50 * kCoin);
  const OutPoint op = stake(10 * kCoin);
  auto c = coin_at(op);
  ASSERT_TRUE(c);
  const std::uint64_t tip = chain_.height();
  EXPECT_EQ(*w().coins().state_of(*c, tip), CoinState::Staked);
  auto list = wallet::stake_list(w());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].counts_from, (*list)[0].height + 20);

  auto u = wallet::prepare_unstake(w(), op);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->fee, 400u);
  auto fee = consensus_check(u->transaction);
  ASSERT_TRUE(fee) << fee.error().message();
  ASSERT_TRUE(wallet::record_stake_history(w(), *u, submit()));
  mine({u->transaction});
  // Spent: unstaking it again is refused.
  auto twice = wallet::prepare_unstake(w(), op);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "that stake was not found, or is already being unlocked");

  auto unbonding = coin_at(OutPoint{u->transaction.txid(), 0});
  ASSERT_TRUE(unbonding);
  const std::uint64_t h = static_cast<std::uint64_t>(unbonding->height);
  // No withdrawable row: (h + 10) / 5 + 4 + 2 epochs, at least h + 31.
  const std::uint64_t at = std::max(h + 31, ((h + 10) / 5 + 6) * 5);
  EXPECT_EQ(*w().coins().withdrawable_epoch(*unbonding), at);
  EXPECT_EQ(*w().coins().state_of(*unbonding, chain_.height()), CoinState::Unlocking);
  EXPECT_EQ(*w().coins().state_of(*unbonding, at - 1), CoinState::Spendable);
  auto ub = wallet::unbonding_coins(w());
  ASSERT_EQ(ub->size(), 1u);
  EXPECT_EQ((*ub)[0].spendable_at, at);
  // A stored free epoch: only the unlock delay.
  run_sql(db(),
          "INSERT INTO withdrawable VALUES (x'" + hex::encode(unbonding->txid.view()) + "', 0, 0)");
  EXPECT_EQ(*w().coins().withdrawable_epoch(*unbonding), h + 31);
}

TEST_F(Stakes, BurnedFinalityKeyBurnsStakeAndItsUnbonding) {
  fund(50 * kCoin);
  const OutPoint op = stake(10 * kCoin);
  auto u = wallet::prepare_unstake(w(), op);
  ASSERT_TRUE(u);
  mine({u->transaction});
  ASSERT_TRUE(w().coins().record_burned_key(wallet::bls_vote_key(w()), 1));
  auto unbonding = coin_at(OutPoint{u->transaction.txid(), 0});
  ASSERT_TRUE(unbonding);
  // Burned only once the source says it no longer has the coin.
  EXPECT_EQ(*w().coins().state_of(*unbonding, chain_.height()), CoinState::Unlocking);
  run_sql(db(), "INSERT INTO withdrawable VALUES (x'" + hex::encode(unbonding->txid.view()) +
                    "', 0, -2)");
  EXPECT_EQ(*w().coins().state_of(*unbonding, chain_.height()), CoinState::BurnedStake);
}

TEST_F(Stakes, SeveralStakesUnstakeInOneTransaction) {
  fund(50 * kCoin);
  const OutPoint a = stake(10 * kCoin);
  const OutPoint b = stake(12 * kCoin);
  // b named twice counts once.
  const std::vector<OutPoint> both{a, b, b};
  auto u = wallet::prepare_unstake_all(w(), both);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->action, StakeAction::Unstake);
  ASSERT_EQ(u->transaction.inputs.size(), 2u);
  // Both go to the same address: one unbonding output bearing the fee.
  ASSERT_EQ(u->transaction.outputs.size(), 1u);
  EXPECT_TRUE(u->transaction.outputs[0].kind.is<OutputKind::Unbonding>());
  EXPECT_EQ(u->amount + u->fee, 22 * kCoin);
  auto fee = consensus_check(u->transaction);
  ASSERT_TRUE(fee) << fee.error().message();
  EXPECT_EQ(*fee, u->fee);
  ASSERT_TRUE(wallet::record_stake_history(w(), *u, submit()));
  mine({u->transaction});
  EXPECT_TRUE(wallet::stake_list(w())->empty());

  // Nothing named, a spent stake, or a coin that is no stake: not found.
  const auto coins = *w().coins().unspent();
  const std::vector<std::vector<OutPoint>> refused{
      {}, {a}, {OutPoint{coins[0].txid, coins[0].vout}}};
  for (const auto& list : refused) {
    auto r = wallet::prepare_unstake_all(w(), list);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WalletError::Kind::StakeNotFound);
  }
}

TEST_F(Stakes, UnstakeRefusals) {
  fund(50 * kCoin);
  const auto coins = *w().coins().unspent();
  auto not_stake = wallet::prepare_unstake(w(), OutPoint{coins[0].txid, coins[0].vout});
  ASSERT_FALSE(not_stake);
  EXPECT_EQ(not_stake.error().kind, WalletError::Kind::StakeNotFound);
}

TEST_F(Stakes, RefusedSubmitRecordsNothingAndKeepsTheIndex) {
  fund(50 * kCoin);
  auto p = wallet::prepare_stake(w(), 10 * kCoin);
  ASSERT_TRUE(p);
  auto r = wallet::record_stake_history(
      w(), *p, [](const Transaction&) -> Result<void, std::string> { return fail("busy"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "could not reach the network: busy");
  EXPECT_EQ(*wallet::next_vote_index(w()), 0u);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM history WHERE height IS NULL"), 0);
}

TEST_F(Stakes, RestoredWalletFindsItsStakeKeysInBlocks) {
  // Stakes made with keys 0 .. 30 by another copy of the wallet, in index
  // order: each found key widens the search.
  fund(50 * kCoin);
  std::vector<Transaction> txs;
  const Hash256 lock = *w().addresses().first_unused(KeyKind::Change);
  for (std::uint32_t i = 0; i <= 30; ++i) {
    auto sk = hd::derive_key(w().keys(), KeyKind::Stake, i);
    ASSERT_TRUE(sk);
    OutputKind::Stake s;
    s.voting_key = keys::public_key_33(*sk);
    Transaction t;
    t.inputs.push_back(TxInput{OutPoint{test::filled(static_cast<std::uint8_t>(i)), 9}, {}});
    t.outputs.push_back(TxOutput{10 * kCoin, lock, s});
    txs.push_back(t);
  }
  mine(txs);
  EXPECT_EQ(*wallet::next_vote_index(w()), 31u);
  auto found = wallet::find_stake_key(
      w(), keys::public_key_33(*hd::derive_key(w().keys(), KeyKind::Stake, 50)));
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->index, 50u);
  EXPECT_FALSE(*wallet::owns_voting_key(w(), PublicKey{}));
}

TEST_F(Stakes, VoteIsSignedByTheStakeKey) {
  StakeEntry e;
  e.outpoint = OutPoint{test::filled(3), 1};
  e.voting_key = keys::public_key_33(*hd::derive_key(w().keys(), KeyKind::Stake, 2));
  e.effective_voting_key = e.voting_key;
  const Hash256 block = test::filled(9);
  auto v = wallet::sign_vote(w(), e, block, 1);
  ASSERT_TRUE(v && *v);
  EXPECT_TRUE(delegation::verify_record_signature(
      e.voting_key, Vote::sighash(w().params().magic, e.outpoint, block, 1, 0), (*v)->signature));
  // Handed to a helper node, the stake's votes are the helper's: the chain
  // refuses one signed by the stake's own key.
  StakeEntry delegated = e;
  delegated.effective_voting_key[0] = 0x02;
  delegated.effective_voting_key[1] ^= 0x77;
  EXPECT_FALSE(*wallet::sign_vote(w(), delegated, block, 1));
  e.voting_key = PublicKey{};
  e.effective_voting_key = PublicKey{};
  EXPECT_FALSE(*wallet::sign_vote(w(), e, block, 1));
}

TEST_F(Stakes, IndexAndNames) {
  run_sql(db(), "INSERT INTO meta VALUES ('next_vote_index', x'050000')");
  EXPECT_EQ(*wallet::next_vote_index(w()), 0u);
  const std::string id(64, 'A');
  ASSERT_TRUE(wallet::set_stake_name(w(), id, "  my   stake "));
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM stake_names WHERE txid = '" + std::string(64, 'a') +
                            "' AND name = 'my stake'"),
            1);
  EXPECT_FALSE(wallet::set_stake_name(w(), id, std::string(41, 'x')));
  ASSERT_TRUE(wallet::set_stake_name(w(), id, ""));
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM stake_names"), 0);
  auto bad = wallet::set_stake_name(w(), "xyz", "n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WalletError::Kind::StakeNotFound);
}

TEST_F(Stakes, StakeKeysAreKeptAndLookupsMatchFreshDerivation) {
  auto key = [&](std::uint32_t i) {
    return keys::public_key_33(*hd::derive_key(w().keys(), KeyKind::Stake, i));
  };
  const auto& kept = wallet_detail::WalletParts::of(w()).stake_keys;
  // A found key stops the derivation: nothing past it is derived.
  EXPECT_EQ(*wallet::find_stake_key(w(), key(3)), (StakeKeyMatch{true, 3}));
  EXPECT_EQ(kept.size(), 4u);
  // Index 25 is beyond the window of a fresh wallet (0 .. 19).
  EXPECT_FALSE(wallet::find_stake_key(w(), key(25))->found);
  EXPECT_EQ(kept.size(), 20u);
  // The window moves with next_vote_index; kept keys are never stale.
  ASSERT_TRUE(wallet::raise_vote_index(w(), 9));  // next_vote_index = 10
  EXPECT_EQ(*wallet::find_stake_key(w(), key(25)), (StakeKeyMatch{true, 25}));
  EXPECT_EQ(kept.size(), 26u);
  EXPECT_EQ(*wallet::find_stake_key(w(), key(3)), (StakeKeyMatch{true, 3}));
  EXPECT_FALSE(wallet::find_stake_key(w(), key(30))->found);
  EXPECT_EQ(kept.size(), 30u);  // at most next_vote_index + 20
  for (std::uint32_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], key(i)) << i;
}

TEST_F(Stakes, ClaimedHoldingsSumEachClaimsCoins) {
  const Hash256 claim_lock = test::filled(0xC1), other = test::filled(0xC2);
  w().addresses().set_claims({{0, 10, claim_lock}, {1, 10, test::filled(0xC3)}});
  test::set_tip(db(), 100);
  auto stake_out = [](std::uint64_t amount, const Hash256& lock) {
    return TxOutput{amount, lock, OutputKind::Stake{}};
  };
  auto add = [&](std::uint8_t tag, TxOutput out, std::int64_t height, bool coinbase = false) {
    auto c = test::coin(test::filled(tag), 0, std::move(out), height);
    c.coinbase = coinbase;
    test::insert_coin(db(), c);
  };
  add(1, test::payment(1000, claim_lock), 95);        // waiting until 105
  add(2, test::payment(2000, claim_lock), 50);        // spendable
  add(3, test::payment(3000, claim_lock), 80, true);  // maturing: waits at least 100
  add(4, stake_out(4000, claim_lock), 60);            // staked
  add(5, stake_out(5000, claim_lock), 99);            // staked, wait not over
  add(6, test::payment(6000, other), 10);             // not the claim's
  const auto held = wallet::claimed_holdings(w());
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_EQ(held->size(), 2u);
  const ClaimedHoldings& h = (*held)[0];
  EXPECT_EQ(h.index, 0u);
  EXPECT_EQ(h.wait, 10u);
  EXPECT_EQ(h.waiting, 4000u);
  EXPECT_EQ(h.spendable, 2000u);
  EXPECT_EQ(h.staked, 9000u);
  EXPECT_EQ(h.ready_at, 105u);
  EXPECT_EQ(h.stakes, (std::vector<OutPoint>{OutPoint{test::filled(4), 0}}));
  EXPECT_EQ((*held)[1], (ClaimedHoldings{1, 10, std::nullopt, {}, 0, 0, 0}));

  // A sum that would pass the 64-bit range leaves the coin out.
  constexpr std::uint64_t kBig = std::numeric_limits<std::uint64_t>::max() - 1000;
  add(7, test::payment(kBig, claim_lock), 60);
  const std::uint64_t spendable = (*wallet::claimed_holdings(w()))[0].spendable;
  EXPECT_TRUE(spendable == 2000 || spendable == kBig) << spendable;

  w().addresses().set_claims({});
  EXPECT_TRUE(wallet::claimed_holdings(w())->empty());
}

// An unbonding coin on a claim's lock whose stake was burned is burned,
// whether or not the claim's wait is over: its state, the balance it
// counts in, the coin list and the claim's holdings all say so. One that
// is not burned waits (the wait not over, or still unlocking).
TEST_F(Stakes, BurnedUnbondingOnAClaimLockCountsAsBurned) {
  const Hash256 claim_lock = test::filled(0xD1);
  const Hash256 unbond_txid = test::filled(0xD2);
  FinalityKey key;
  key.fill(0x4D);
  constexpr std::uint64_t kAmount = 700;
  const struct {
    const char* name;
    bool burned;
    bool matured;  // the claim's wait of 10 is over at tip 100
    CoinState state;
  } cases[] = {
      {"burned, wait over", true, true, CoinState::BurnedStake},
      {"burned, wait not over", true, false, CoinState::BurnedStake},
      {"not burned, wait over (still unlocking)", false, true, CoinState::Unlocking},
      {"not burned, wait not over", false, false, CoinState::ClaimWaiting},
  };
  w().addresses().set_claims({{0, 10, claim_lock}});
  test::set_tip(db(), 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_sql(db(), "DELETE FROM coins WHERE true; DELETE FROM withdrawable WHERE true;"
                  " DELETE FROM burned_keys WHERE true");
    // The stake the unbonding transaction spent, and the unbonding coin the
    // source says is spent by now (so its stake's key decides).
    OutputKind::Stake stake;
    stake.finality_key = key;
    auto staked = test::coin(test::filled(0xD3), 0, TxOutput{kAmount + 10, claim_lock, stake}, 20);
    staked.spent_txid = unbond_txid;
    staked.spent_height = 80;
    test::insert_coin(db(), staked);
    test::insert_coin(db(), test::coin(unbond_txid, 0,
                                       TxOutput{kAmount, claim_lock, OutputKind::Unbonding{}},
                                       c.matured ? 80 : 95));
    run_sql(db(), "INSERT INTO withdrawable (txid, vout, epoch) VALUES (x'" + unbond_txid.hex() +
                      "', 0, -2)");
    if (c.burned) {
      ASSERT_TRUE(w().coins().record_burned_key(key, 50));
    }

    const auto coins = w().coins().unspent();
    ASSERT_TRUE(coins) << coins.error().message();
    ASSERT_EQ(coins->size(), 1u);
    EXPECT_EQ(*w().coins().state_of(coins->front(), 100), c.state);

    const auto b = w().coins().balances();
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(b->burned_stake, c.burned ? kAmount : 0u);
    EXPECT_EQ(b->claim_waiting, c.burned ? 0u : kAmount);

    const auto views = w().coins().views();
    ASSERT_TRUE(views) << views.error().message();
    const bool listed = c.state == CoinState::BurnedStake || c.state == CoinState::Unlocking;
    ASSERT_EQ(views->size(), listed ? 1u : 0u);
    if (listed) {
      EXPECT_EQ(views->front().state, c.state);
    }

    const auto held = wallet::claimed_holdings(w());
    ASSERT_TRUE(held) << held.error().message();
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ((*held)[0].waiting, c.burned ? 0u : kAmount);
  }
}

}  // namespace
}  // namespace solvenby
