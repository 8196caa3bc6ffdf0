// A payment or staking step recorded as sending has not spent its coins in
// the wallet yet, so every own-chain prepare leaves them out: it picks
// another coin or says the money is short, never the held one (whose later
// submit the node would refuse as a double spend). Once the step settles
// the coin is chosen again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "consensus/primitives/address.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stake_sending.h"
#include "wallet_core/stake/stakes.h"
#include "wallet_core/swap/swap_payments.h"
#include "wallet_core/testing/stake_chain.h"

namespace solvenby {
namespace {

using Kind = WalletError::Kind;

constexpr std::uint64_t kCoin = 100'000'000;

// A stake of 10 (its change about 1), then coins of 40 and 20: a step
// holding the 40 leaves about 21 to choose from.
class SendingSteps : public test::StakeChain {
 protected:
  void SetUp() override {
    StakeChain::SetUp();
    fund(11 * kCoin, 1);
    auto s = wallet::prepare_stake(w(), 10 * kCoin);
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_TRUE(wallet::record_stake_history(w(), *s, submit()));
    mine({s->transaction});
    stake_ = OutPoint{s->transaction.txid(), 0};
    fund(40 * kCoin, 2);
    fund(20 * kCoin, 3);
    const auto coins = w().coins().unspent();
    ASSERT_TRUE(coins);
    for (const WalletCoin& c : *coins)
      if (c.output.amount == 40 * kCoin) forty_ = OutPoint{c.txid, c.vout};
    auto key = wallet::helper_node_key_or_new(w());
    ASSERT_TRUE(key) << key.error().message();
    key_ = std::move(*key);
  }

  std::string address() {
    return *address::encode(w().params().address_prefix, test::filled(0xEE));
  }
  // The inputs of a prepared payment, given back so it holds nothing.
  Result<std::vector<OutPoint>, WalletError> payment_inputs(
      Result<PreparedPayment, WalletError> p) {
    if (!p) return fail(std::move(p).error());
    std::vector<OutPoint> out = inputs_of(p->tx);
    SOLVENBY_TRY(wallet::cancel_prepared(w(), std::move(*p)));
    return out;
  }
  static std::vector<OutPoint> inputs_of(const Transaction& tx) {
    std::vector<OutPoint> out;
    for (const TxInput& in : tx.inputs) out.push_back(in.prevout);
    return out;
  }
  template <typename T>
  static Result<std::vector<OutPoint>, WalletError> tx_inputs(Result<T, WalletError> p) {
    if (!p) return fail(std::move(p).error());
    return inputs_of(p->transaction);
  }

  OutPoint stake_;
  OutPoint forty_;
  HelperKeyPair key_;
  SafetyLimits limits_;
};

TEST_F(SendingSteps, PreparesLeaveTheCoinsOfStepsStillSending) {
  using Prepare = std::function<Result<std::vector<OutPoint>, WalletError>()>;
  struct Row {
    const char* name;
    Prepare prepare;
    bool beyond_free;  // needs the held coin of a payment or stake
    bool unstakes;     // spends the stake an unstake holds
  };
  const HelperRecordTerms terms{"helper", test::filled(0x33), 500};
  const std::vector<Row> rows = {
      {"payment",
       [&] { return payment_inputs(wallet::prepare_send(w(), address(), 5 * kCoin, {}, limits_)); },
       false, false},
      {"payment beyond the free coins",
       [&] {
         return payment_inputs(wallet::prepare_send(w(), address(), 25 * kCoin, {}, limits_));
       },
       true, false},
      {"combine", [&] { return payment_inputs(wallet::prepare_combine(w(), limits_)); }, false,
       false},
      {"stake", [&] { return tx_inputs(wallet::prepare_stake(w(), 10 * kCoin)); }, false, false},
      {"stake beyond the free coins",
       [&] { return tx_inputs(wallet::prepare_stake(w(), 25 * kCoin)); }, true, false},
      {"helper stake",
       [&] { return tx_inputs(wallet::prepare_helper_stake(w(), 10 * kCoin, key_.public_key)); },
       false, false},
      {"delegation",
       [&] {
         const std::vector<DelegationStake> stakes = {{stake_, 1}};
         return tx_inputs(wallet::build_delegation(w(), stakes, key_.public_key, chain_.height()));
       },
       false, false},
      {"helper record",
       [&] {
         return tx_inputs(wallet::build_helper_record(w(), key_, NodeAction::Register, terms, 1,
                                                      chain_.height()));
       },
       false, false},
      {"offer fee",
       [&] {
         return payment_inputs(
             wallet::prepare_swap_offer_payment(w(), test::filled(0x4F), 100'000));
       },
       false, false},
      {"unstake", [&] { return tx_inputs(wallet::prepare_unstake(w(), stake_)); }, false, true},
  };

  // The step left sending, and how its outcome is recorded (refused here,
  // which gives its coins back).
  struct Holder {
    const char* name;
    std::function<Result<Hash256, WalletError>()> record;
    bool payment;
    bool holds_stake;
  };
  const std::vector<Holder> holders = {
      {"payment",
       [&]() -> Result<Hash256, WalletError> {
         auto p = SOLVENBY_TRY(wallet::prepare_send(
             w(), address(), 30 * kCoin, SendOptions{std::nullopt, {forty_}, {}}, limits_));
         SOLVENBY_TRY(wallet::record_sending(w(), p));
         return p.tx.txid();
       },
       true, false},
      {"stake",
       [&]() -> Result<Hash256, WalletError> {
         auto p = SOLVENBY_TRY(wallet::prepare_stake(w(), 35 * kCoin));
         SOLVENBY_TRY(wallet::record_stake_sending(w(), p));
         return p.transaction.txid();
       },
       false, false},
      {"unstake",
       [&]() -> Result<Hash256, WalletError> {
         auto p = SOLVENBY_TRY(wallet::prepare_unstake(w(), stake_));
         SOLVENBY_TRY(wallet::record_stake_sending(w(), p));
         return p.transaction.txid();
       },
       false, true},
  };

  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    auto txid = h.record();
    ASSERT_TRUE(txid) << txid.error().message();
    const std::vector<OutPoint> held = *wallet::sending_coins(w());
    ASSERT_EQ(held, std::vector<OutPoint>{h.holds_stake ? stake_ : forty_});

    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const bool refused = h.holds_stake ? row.unstakes : row.beyond_free;
      auto chosen = row.prepare();
      if (refused) {
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().kind, h.holds_stake ? Kind::StakeNotFound : Kind::NotEnoughMoney);
      } else {
        ASSERT_TRUE(chosen) << chosen.error().message();
        for (const OutPoint& in : *chosen) EXPECT_NE(in, held.front());
      }
    }

    std::vector<UnrecordedPayment> unrecorded;
    const Result<void, std::string> refusal = fail(std::string("peer said no"));
    auto settled = h.payment ? wallet::finish_sending(w(), *txid, refusal, limits_, unrecorded)
                             : wallet::finish_sending_step(w(), *txid, refusal);
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().kind, Kind::Network);
    ASSERT_TRUE(wallet::sending_coins(w())->empty());

    // Settled, the coin is chosen again by what had to go without it.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      auto chosen = row.prepare();
      ASSERT_TRUE(chosen) << chosen.error().message();
      if (h.holds_stake ? row.unstakes : row.beyond_free) {
        EXPECT_NE(std::find(chosen->begin(), chosen->end(), held.front()), chosen->end());
      }
    }
  }
}

}  // namespace
}  // namespace solvenby
