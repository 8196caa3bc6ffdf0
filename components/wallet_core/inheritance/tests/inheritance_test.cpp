// Inheritance plans and claims end to end on a regtest chain: every
// transaction the wallets build is checked by the consensus rules against
// the chain's coins before it is mined.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "consensus/primitives/address.h"
#include "consensus/primitives/spend_condition.h"
#include "wallet_core/inheritance/claims.h"
#include "wallet_core/inheritance/plan_transactions.h"
#include "wallet_core/inheritance/plans.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/testing/stake_chain.h"

namespace solvenby {
namespace {

constexpr std::uint64_t kCoin = 100'000'000;
constexpr std::uint32_t kWait = 62;  // the least regtest wait

class Inheritance : public test::StakeChain {
 protected:
  void SetUp() override {
    StakeChain::SetUp();
    auto made = Wallet::create(heir_dir_.path(), Network::regtest, chain_.genesis_row(),
                               test::kPassword, test::kFastKdf, nullptr);
    ASSERT_TRUE(made) << made.error().message();
    heir_.emplace(std::move(made->first));
  }
  Wallet& heir() { return *heir_; }
  void sync_heir() {
    auto r = wallet::sync_blocks_a(heir(), chain_, heir_state_);
    ASSERT_TRUE(r) << r.error().message();
  }
  // Checks `p` against the chain, sends it through the owner's confirm
  // step and mines it.
  void send_and_mine(Wallet& who, Result<PreparedPayment, WalletError> p) {
    ASSERT_TRUE(p) << p.error().message();
    auto fee = consensus_check(p->tx);
    ASSERT_TRUE(fee) << "consensus refused it";
    EXPECT_EQ(*fee, p->fee);
    std::vector<UnrecordedPayment> unrecorded;
    auto sent = wallet::record_sent_with_notes(who, *p, submit(), limits_, unrecorded);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_FALSE(sent->warning);
    mine(submitted_);
    submitted_.clear();
    sync_heir();
  }
  InheritancePlan only_plan(Wallet& who) {
    auto plans = who.addresses().inheritance_plans();
    EXPECT_TRUE(plans) << plans.error().message();
    EXPECT_EQ(plans->size(), 1u);
    return plans->empty() ? InheritancePlan{} : plans->front();
  }
  Hash256 lock_of(const InheritancePlan& plan) {
    return SpendCondition::lock_v1_of(*inheritance::plan_condition(w(), plan));
  }
  void start_plan() {
    fund(3 * kCoin, 1);
    fund(2 * kCoin, 2);
    auto code = inheritance::heir_code(heir());
    ASSERT_TRUE(code);
    heir_code_ = *code;
    send_and_mine(w(), inheritance::prepare_plan(w(), heir_code_, kWait, limits_));
  }
  std::string error_of(const Result<PreparedPayment, WalletError>& r) {
    return r ? std::string("(accepted)") : r.error().message();
  }

  SafetyLimits limits_;
  test::WalletDir heir_dir_;
  std::optional<Wallet> heir_;
  SyncState heir_state_;
  std::string heir_code_;
};

TEST_F(Inheritance, StartRefreshAndEndAPlanOnTheChain) {
  start_plan();
  InheritancePlan plan = only_plan(w());
  EXPECT_EQ(plan.number, 0u);
  EXPECT_TRUE(plan.is_on());
  EXPECT_EQ(plan.wait, kWait);
  EXPECT_EQ(plan.made_at, 2u);  // the tip when it was prepared
  const Hash256 lock = lock_of(plan);
  auto coins = w().coins().unspent();
  ASSERT_TRUE(coins);
  ASSERT_EQ(coins->size(), 1u);
  EXPECT_EQ(coins->front().output.lock, lock);
  // Money the wallet pays itself now goes to the plan.
  EXPECT_EQ(*wallet::receive_or_plan_address(w()), lock);
  EXPECT_EQ(error_of(inheritance::prepare_plan(w(), heir_code_, kWait, limits_)),
            "a plan is already on, or still being set up or ended");

  // A refresh spends the plan coin through the owner's branch, back to the
  // same lock, without a note.
  mine({}, 5);
  auto refresh = inheritance::prepare_plan_refresh(w(), limits_);
  ASSERT_TRUE(refresh) << refresh.error().message();
  EXPECT_EQ(refresh->tx.outputs.size(), 1u);
  EXPECT_EQ(refresh->tx.outputs[0].lock, lock);
  const std::uint64_t before = coins->front().output.amount;
  EXPECT_EQ(refresh->tx.outputs[0].amount, before - refresh->fee);
  send_and_mine(w(), std::move(refresh));
  EXPECT_TRUE(only_plan(w()).is_on());

  // Ending moves everything to a change address and the plan ends once the
  // end note is in a block; the next plan takes the next number.
  auto end = inheritance::prepare_end_plan(w(), limits_);
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_EQ(end->tx.outputs.size(), 2u);  // payment and the note
  send_and_mine(w(), std::move(end));
  plan = only_plan(w());
  EXPECT_TRUE(plan.ended);
  EXPECT_FALSE(plan.is_on());
  EXPECT_EQ(error_of(inheritance::prepare_plan_refresh(w(), limits_)), "no plan is on");
  send_and_mine(w(), inheritance::prepare_plan(w(), heir_code_, kWait, limits_));
  auto plans = w().addresses().inheritance_plans();
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[1].number, 1u);
  EXPECT_TRUE((*plans)[1].is_on());
}

TEST_F(Inheritance, TheOwnersViewAndTheRefreshMargin) {
  auto none = inheritance::inheritance_info(w());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  start_plan();    // funded at heights 1 and 2, the plan coin at 3
  fund(7'000, 3);  // a later coin outside the plan
  auto info = inheritance::inheritance_info(w());
  ASSERT_TRUE(info && *info);
  const auto& v = **info;
  EXPECT_TRUE(v.confirmed);
  auto coins = w().coins().unspent();
  ASSERT_TRUE(coins);
  std::uint64_t on_plan = 0;
  for (const auto& c : *coins)
    if (c.output.lock == lock_of(only_plan(w()))) on_plan += c.output.amount;
  EXPECT_EQ(v.covered, on_plan);
  EXPECT_EQ(v.covered_unlock, 3u + kWait);
  EXPECT_EQ(v.uncovered, 7'000u);
  EXPECT_EQ(v.staked, 0u);
  // A third of a 62-block wait on regtest: refresh from 65 - 20.
  EXPECT_EQ(v.refresh_from, 45u);
  EXPECT_FALSE(v.refresh_due);
  auto claim = inheritance::decode_claim(w().params(), v.claim_code);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->wait, kWait);
  EXPECT_EQ(claim->start_height, 2u);
  mine({}, 40);  // tip 44: 44 + 1 >= 45
  info = inheritance::inheritance_info(w());
  ASSERT_TRUE(info && *info);
  EXPECT_TRUE((*info)->refresh_due);
  EXPECT_EQ(*inheritance::plan_leftovers(w()), 0u);
}

TEST_F(Inheritance, StartRefusals) {
  fund(3 * kCoin);
  auto code = inheritance::heir_code(heir());
  ASSERT_TRUE(code);
  auto own = inheritance::heir_code(w());
  ASSERT_TRUE(own);
  struct Case {
    std::string code;
    std::uint32_t wait;
    const char* text;
  };
  for (const Case& c :
       {Case{*code, kWait - 1, "the wait must be at least 62 blocks"},
        Case{"slvbrheir1nonsense", kWait, "that code isn't complete or has a typo"},
        Case{*own, kWait, "that is this wallet's own heir code; ask your heir for theirs"}}) {
    EXPECT_EQ(error_of(inheritance::prepare_plan(w(), c.code, c.wait, limits_)), c.text) << c.text;
  }
  // Nothing was held against the limits by the refusals.
  EXPECT_TRUE(w().safety().state()->spends.empty());
}

TEST_F(Inheritance, EndingWaitsForPendingTransactions) {
  start_plan();
  // A sent refresh not yet mined blocks the end.
  auto refresh = inheritance::prepare_plan_refresh(w(), limits_);
  ASSERT_TRUE(refresh);
  std::vector<UnrecordedPayment> unrecorded;
  ASSERT_TRUE(wallet::record_sent_with_notes(w(), *refresh, submit(), limits_, unrecorded));
  EXPECT_EQ(error_of(inheritance::prepare_end_plan(w(), limits_)),
            "wait until your pending transactions are in a block");
}

TEST_F(Inheritance, HeirClaimsOnlyAfterTheWait) {
  start_plan();
  const InheritancePlan plan = only_plan(w());
  auto code = inheritance::claim_code_for(w(), plan);
  ASSERT_TRUE(code);

  // The owner cannot claim its own plan.
  auto own = inheritance::add_claim_record(w(), *code);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message(), "that is this wallet's own plan");

  auto scan = inheritance::add_claim_record(heir(), *code);
  ASSERT_TRUE(scan) << scan.error().message();
  ASSERT_TRUE(scan->scan_blocks(chain_));
  ASSERT_TRUE(inheritance::add_claim(heir(), *scan, chain_));
  ASSERT_EQ(heir().addresses().claims().size(), 1u);
  const ClaimRecord claim = heir().addresses().claims()[0];
  EXPECT_EQ(claim.lock, lock_of(plan));
  auto again = inheritance::add_claim_record(heir(), *code);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "that inheritance is already added");

  // Before the wait the wallet refuses, and a claim signed anyway is
  // refused by the chain's rules.
  EXPECT_EQ(error_of(inheritance::prepare_claim(heir(), 0, limits_)), "nothing can be claimed yet");
  EXPECT_EQ(error_of(inheritance::prepare_claim(heir(), 1, limits_)), "no such inheritance");
  auto coins = heir().coins().unspent();
  ASSERT_TRUE(coins);
  ASSERT_EQ(coins->size(), 1u);
  TxOutput out;
  out.amount = coins->front().output.amount - 10'000;
  out.lock = *heir().addresses().first_unused(KeyKind::Change);
  out.kind = OutputKind::Payment{};
  auto early = wallet::sign_spend(heir(), *coins, {out}, {});
  ASSERT_TRUE(early) << early.error().message();
  auto verdict = consensus_check(*early);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().kind, TxError::Kind::TooSoon);

  // Once the coin has waited, the claim is signed through the heir's branch
  // and passes.
  mine({}, kWait);
  sync_heir();
  auto claimed = inheritance::prepare_claim(heir(), 0, limits_);
  ASSERT_TRUE(claimed) << claimed.error().message();
  EXPECT_EQ(claimed->tx.outputs[0].lock, *heir().addresses().first_unused(KeyKind::Change));
  send_and_mine(heir(), std::move(claimed));
  auto left = w().coins().unspent();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());

  // The owner's history tells the claim apart from its own payments; the
  // heir's rows of the owner's moves are no payments received.
  auto owner_rows = w().history().entries(10);
  ASSERT_TRUE(owner_rows);
  ASSERT_FALSE(owner_rows->empty());
  EXPECT_TRUE(owner_rows->front().heir_claim);
  EXPECT_GT(owner_rows->front().sent, 0u);
  for (std::size_t i = 1; i < owner_rows->size(); ++i) EXPECT_FALSE((*owner_rows)[i].heir_claim);
  auto moves = heir().history().page(HistoryFilter::All, 0, 10);
  ASSERT_TRUE(moves);
  std::size_t owner_moves = 0;
  for (const HistoryEntry& e : moves->entries) owner_moves += e.inheritance ? 1 : 0;
  EXPECT_GE(owner_moves, 1u);
  auto received = heir().history().page(HistoryFilter::Received, 0, 10);
  ASSERT_TRUE(received);
  for (const HistoryEntry& e : received->entries) EXPECT_FALSE(e.inheritance);
  EXPECT_EQ(received->total, moves->total - owner_moves);  // the heir's claim alone
}

// A step recorded as sending has not spent its coins in the wallet yet, so
// a plan's start, which moves every spendable coin, leaves them out (the
// node would refuse the plan as a double spend of the step's coin), and a
// claim still being sent leaves nothing to claim until it settles.
TEST_F(Inheritance, PlanStartsAndClaimsLeaveTheCoinsOfStepsStillSending) {
  fund(3 * kCoin, 1);
  fund(2 * kCoin, 2);
  auto coins = w().coins().unspent();
  ASSERT_TRUE(coins);
  std::optional<OutPoint> three;
  for (const auto& c : *coins)
    if (c.output.amount == 3 * kCoin) three = OutPoint{c.txid, c.vout};
  ASSERT_TRUE(three);
  const std::string elsewhere = *address::encode(w().params().address_prefix, test::filled(0xEE));
  auto pay = wallet::prepare_send(w(), elsewhere, kCoin, SendOptions{std::nullopt, {*three}, {}},
                                  limits_);
  ASSERT_TRUE(pay) << pay.error().message();
  ASSERT_TRUE(wallet::record_sending(w(), *pay));
  auto code = inheritance::heir_code(heir());
  ASSERT_TRUE(code);
  auto start = inheritance::prepare_plan(w(), *code, kWait, limits_);
  ASSERT_TRUE(start) << start.error().message();
  ASSERT_EQ(start->tx.inputs.size(), 1u);
  EXPECT_NE(start->tx.inputs[0].prevout, *three);
  ASSERT_TRUE(wallet::cancel_prepared(w(), std::move(*start)));
  std::vector<UnrecordedPayment> unrecorded;
  ASSERT_FALSE(wallet::finish_sending(w(), pay->tx.txid(), fail(std::string("peer said no")),
                                      limits_, unrecorded));

  // The heir's claim, recorded as sending, and a second one asked meanwhile.
  send_and_mine(w(), inheritance::prepare_plan(w(), *code, kWait, limits_));
  auto claim_code = inheritance::claim_code_for(w(), only_plan(w()));
  ASSERT_TRUE(claim_code);
  auto scan = inheritance::add_claim_record(heir(), *claim_code);
  ASSERT_TRUE(scan) << scan.error().message();
  ASSERT_TRUE(scan->scan_blocks(chain_));
  ASSERT_TRUE(inheritance::add_claim(heir(), *scan, chain_));
  mine({}, kWait);
  sync_heir();
  auto claimed = inheritance::prepare_claim(heir(), 0, limits_);
  ASSERT_TRUE(claimed) << claimed.error().message();
  ASSERT_TRUE(wallet::record_sending(heir(), *claimed));
  EXPECT_EQ(error_of(inheritance::prepare_claim(heir(), 0, limits_)), "nothing can be claimed yet");
}

TEST_F(Inheritance, AnHeirWithAPlanOfItsOwnClaimsIntoThatPlan) {
  start_plan();
  auto code = inheritance::claim_code_for(w(), only_plan(w()));
  auto scan = inheritance::add_claim_record(heir(), *code);
  ASSERT_TRUE(scan);
  ASSERT_TRUE(scan->scan_blocks(chain_));
  ASSERT_TRUE(inheritance::add_claim(heir(), *scan, chain_));
  // The heir puts its own money in a plan for the owner.
  ASSERT_TRUE(heir().meta().confirm_backup());
  const Hash256 heir_receive = *heir().addresses().derived_lock(KeyKind::Receive, 0);
  mine({test::TestChain::pay(heir_receive, kCoin, 0x77)});
  sync_heir();
  auto back = inheritance::heir_code(w());
  ASSERT_TRUE(back);
  send_and_mine(heir(), inheritance::prepare_plan(heir(), *back, kWait, limits_));
  auto heir_plan = heir().addresses().active_plan();
  ASSERT_TRUE(heir_plan && *heir_plan);
  const Hash256 heir_plan_lock =
      SpendCondition::lock_v1_of(*inheritance::plan_condition(heir(), **heir_plan));
  mine({}, kWait);
  sync_heir();
  auto claimed = inheritance::prepare_claim(heir(), 0, limits_);
  ASSERT_TRUE(claimed) << claimed.error().message();
  ASSERT_EQ(claimed->tx.inputs.size(), 1u);  // only the claim's coin
  EXPECT_EQ(claimed->tx.outputs[0].lock, heir_plan_lock);
  send_and_mine(heir(), std::move(claimed));
}

TEST_F(Inheritance, ClaimsReloadWhenTheWalletOpens) {
  start_plan();
  auto code = inheritance::claim_code_for(w(), only_plan(w()));
  auto scan = inheritance::add_claim_record(heir(), *code);
  ASSERT_TRUE(scan);
  ASSERT_TRUE(scan->scan_blocks(chain_));
  ASSERT_TRUE(inheritance::add_claim(heir(), *scan, chain_));
  const Hash256 lock = heir().addresses().claims()[0].lock;
  heir_.reset();
  auto reopened = Wallet::open(heir_dir_.path(), Network::regtest, chain_.genesis_row(),
                               test::kPassword, nullptr);
  ASSERT_TRUE(reopened) << reopened.error().message();
  ASSERT_EQ(reopened->addresses().claims().size(), 1u);
  EXPECT_EQ(reopened->addresses().claims()[0].lock, lock);
  EXPECT_FALSE(*inheritance::claims_lost(*reopened));
}

TEST_F(Inheritance, ARestoredWalletFindsItsPlanOnTheChain) {
  start_plan();
  const InheritancePlan plan = only_plan(w());
  test::WalletDir other;
  auto restored = Wallet::restore(other.path(), Network::regtest, chain_.genesis_row(),
                                  test::test_words(), test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(restored);
  SyncState st;
  ASSERT_TRUE(wallet::sync_blocks_a(*restored, chain_, st));
  auto plans = restored->addresses().inheritance_plans();
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_EQ(plans->front().number, plan.number);
  EXPECT_EQ(plans->front().heir_key, plan.heir_key);
  EXPECT_TRUE(plans->front().is_on());
  auto coins = restored->coins().unspent();
  ASSERT_TRUE(coins);
  ASSERT_EQ(coins->size(), 1u);
  EXPECT_EQ(coins->front().output.lock, lock_of(plan));
}

// A refresh of one plan coin costs 492 in fees; the start before it spends
// one plain coin with the note for 648.
struct RefreshCase {
  std::uint64_t plan_coin;
  bool moves;
};
class TooLittle : public Inheritance, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(TooLittle, ARefreshNeedsTheFeeAndAThousandMore) {
  fund(648 + GetParam().plan_coin);
  auto code = inheritance::heir_code(heir());
  ASSERT_TRUE(code);
  send_and_mine(w(), inheritance::prepare_plan(w(), *code, kWait, limits_));
  auto refresh = inheritance::prepare_plan_refresh(w(), limits_);
  if (!GetParam().moves) {
    EXPECT_EQ(error_of(refresh), "there is too little money to cover the fee");
    return;
  }
  ASSERT_TRUE(refresh) << refresh.error().message();
  EXPECT_EQ(refresh->tx.outputs[0].amount, 1000u);
  EXPECT_TRUE(consensus_check(refresh->tx));
}
INSTANTIATE_TEST_SUITE_P(Edges, TooLittle,
                         ::testing::Values(RefreshCase{492 + 999, false},
                                           RefreshCase{492 + 1000, true}));

TEST_F(Inheritance, APlanMovesAtMostFiveHundredCoins) {
  const Hash256 lock = *w().addresses().derived_lock(KeyKind::Receive, 0);
  Transaction many = test::TestChain::pay(lock, 10'000, 9);
  many.outputs.resize(600, many.outputs[0]);
  mine({many});
  auto code = inheritance::heir_code(heir());
  ASSERT_TRUE(code);
  auto p = inheritance::prepare_plan(w(), *code, kWait, limits_);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->tx.inputs.size(), 500u);
  EXPECT_TRUE(consensus_check(p->tx));
}

TEST_F(Inheritance, AScanAheadOfTheWalletIsRefused) {
  start_plan();
  auto code = inheritance::claim_code_for(w(), only_plan(w()));
  ASSERT_TRUE(code);
  auto scan = inheritance::add_claim_record(heir(), *code);
  ASSERT_TRUE(scan);
  chain_.append();  // the heir's wallet has not synced this block
  scan->extend_to(chain_.height());
  ASSERT_TRUE(scan->scan_blocks(chain_));
  auto added = inheritance::add_claim(heir(), *scan, chain_);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(),
            "the chain data received does not check out (the network's chain changed; sync and "
            "try again); not using it");
  EXPECT_TRUE(heir().addresses().claims().empty());
  EXPECT_TRUE(heir().safety().state()->claims.empty());

  // Synced, the code goes in again, and clears a lost-claims mark.
  sync_heir();
  const std::uint8_t one = 1;
  ASSERT_TRUE(heir().meta().set("claims_lost", ByteView(&one, 1)));
  EXPECT_TRUE(*inheritance::claims_lost(heir()));
  scan = inheritance::add_claim_record(heir(), *code);
  ASSERT_TRUE(scan);
  ASSERT_TRUE(scan->scan_blocks(chain_));
  ASSERT_TRUE(inheritance::add_claim(heir(), *scan, chain_));
  EXPECT_FALSE(*inheritance::claims_lost(heir()));
  EXPECT_EQ(heir().safety().state()->claims.size(), 1u);
  auto coins = heir().coins().unspent();
  ASSERT_TRUE(coins);
  ASSERT_EQ(coins->size(), 1u);
  EXPECT_EQ(*inheritance::coin_amount(heir(), coins->front().txid, coins->front().vout),
            coins->front().output.amount);
  EXPECT_FALSE(*inheritance::coin_amount(heir(), coins->front().txid, 7));
}

}  // namespace
}  // namespace solvenby
