// Block scan, sync, reorganisation and the unconfirmed pass against a test
// chain of consensus-built blocks; every reorganised wallet must end where
// a fresh scan of the same chain ends.
#include "wallet_core/sync/wallet_sync.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/base/subsidy.h"
#include "consensus/rules/block_validation.h"
#include "consensus/stake/staking_reward.h"
#include "consensus/primitives/address.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stakes.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::count;
using test::run_sql;
using test::TestChain;
using test::WalletDir;

// One chain, one wallet and one sync state serve a whole test, so a test can change the chain
// between two syncs and see what the next one makes of it. The wallet sits in an optional because
// restoring it needs the finished chain's genesis row and the directory, which SetUp has and the
// member initialisers don't pass on.
class Sync : public ::testing::Test {
 protected:
  // Restoring from the same words each time gives every wallet opened here the same derived locks.
  // The comparison with a fresh scan rests on that: the second wallet finds the same payments
  // without being told about them.
  Wallet open_wallet(WalletDir& dir) {
    auto w = Wallet::restore(dir.path(), Network::regtest, chain_.genesis_row(), test::test_words(),
                             test::kPassword, test::kFastKdf, nullptr);
    EXPECT_TRUE(w) << (w ? "" : w.error().message());
    return std::move(*w);
  }
  void SetUp() override { w_.emplace(open_wallet(dir_)); }
  Wallet& w() { return *w_; }
  // Derives the lock by index, without asking the wallet for a new address first, so a payment may
  // arrive at an index that was never handed out.
  Hash256 recv(std::uint32_t i) { return *w().addresses().derived_lock(KeyKind::Receive, i); }
  // Takes the wallet as a parameter but shares state_ between calls, as a running program would
  // between rounds. On failure it records the error and hands back empty totals, so the checks
  // after it in the test still run. A fatal ASSERT can't be used in a function that returns a
  // value.
  BlockTotals sync(Wallet& wallet) {
    auto r = wallet::sync_blocks_a(wallet, chain_, state_);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    // Whatever the sync did to the coins (received, spent, confirmed,
    // rolled back, dropped), their kept total moved with it.
    test::expect_kept_total_is_the_sum(test::raw_db(wallet));
    return r ? *r : BlockTotals{};
  }
  // A second wallet of the same words synced from nothing.
  void expect_same_as_fresh_scan() {
    // The fresh wallet has its own directory and its own SyncState, so nothing learned by the
    // first wallet can reach it. An ASSERT in here ends only this helper, not the test that called
    // it.
    WalletDir fresh_dir;
    Wallet fresh = open_wallet(fresh_dir);
    SyncState s;
    auto r = wallet::sync_blocks_a(fresh, chain_, s);
    ASSERT_TRUE(r) << r.error().message();
    test::expect_kept_total_is_the_sum(test::raw_db(w()));
    test::expect_kept_total_is_the_sum(test::raw_db(fresh));
    // Balances are compared as a whole, then the coins one by one: equal sums could still hide a
    // coin at the wrong height or with the wrong output.
    EXPECT_EQ(*w().coins().balances(), *fresh.coins().balances());
    auto a = *w().coins().unspent();
    auto b = *fresh.coins().unspent();
    // The sizes must agree before the loop, which indexes both lists with one counter. The loop
    // also needs both wallets to list their coins in the same order.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].txid, b[i].txid);
      EXPECT_EQ(a[i].height, b[i].height);
      EXPECT_EQ(a[i].output, b[i].output);
    }
    // Equal coins are not enough: the tips must be the same block too, or one wallet could have
    // stopped on a replaced branch that happens to pay the same.
    EXPECT_EQ(w().meta().tip()->hash, fresh.meta().tip()->hash);
  }
  TestChain chain_;
  // Declared before the wallet, so it is destroyed after it: members go in reverse order, and the
  // wallet has to close its file before the directory goes.
  WalletDir dir_;
  std::optional<Wallet> w_;
  SyncState state_;
};

// Of five blocks, heights 2 and 4 pay the wallet, 70,000 and 5,000, which makes 75,000. Index 15
// is paid with no address handed out, so the wallet has to watch locks ahead of those in use. The
// 9 beside it goes to a foreign lock and must leave no trace.
TEST_F(Sync, FreshWalletFollowsTheChain) {
  chain_.append();
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  chain_.append();
  chain_.append({TestChain::pay(recv(15), 5'000, 2), TestChain::pay(test::filled(0x42), 9, 3)});
  chain_.append();
  const BlockTotals t = sync(w());
  EXPECT_EQ(t.height, 5u);
  // One filter for each of heights 1 to 5. Genesis is not among them, as the wallet was created
  // with its row.
  EXPECT_EQ(t.filters_checked, 5u);
  EXPECT_EQ(t.rolled_back, 0u);
  EXPECT_TRUE(t.caught_up);
  // Two blocks really match, so fewer than two fetches would mean a missed payment. The upper
  // bound leaves room for one false match.
  EXPECT_GE(t.blocks_fetched, 2u);
  EXPECT_LE(t.blocks_fetched, 3u);  // a false filter match is rare but allowed
  EXPECT_EQ(w().coins().balances()->total, 75'000u);
  // A received payment spends somebody else's coins, whose amounts the wallet doesn't know, so its
  // fee stays NULL. The foreign payment in block 4 gets no row, hence two.
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM history WHERE received > 0 AND fee IS NULL"),
            2);
  // Nothing new: a second sync checks nothing.
  const BlockTotals again = sync(w());
  // With no new block, the stored tip is enough to know there is nothing to check, and the wallet
  // still reports that it has caught up.
  EXPECT_EQ(again.filters_checked, 0u);
  EXPECT_TRUE(again.caught_up);
}

// The spend goes straight from build_spend into a block, without being recorded as sent. The scan
// alone must recognise the coin it spends and the change that comes back, and work out the fee
// from them.
TEST_F(Sync, OwnSpendConfirmsWithFeeAndChange) {
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  sync(w());
  auto sel = wallet::select_coins(w(), 20'000, 41, SendOptions{});
  ASSERT_TRUE(sel) << sel.error().message();
  auto p = wallet::build_spend(w(), test::filled(0x77), 20'000, sel->coins, sel->fee, sel->change,
                               {}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  chain_.append({p->tx});
  sync(w());
  // The single 70,000 coin is gone and only the change is left. Change, fee and the 20,000 paid
  // add up to the 70,000.
  EXPECT_EQ(w().coins().balances()->total, sel->change);
  auto st = sql::prepare(test::raw_db(w()),
                         "SELECT sent, received, fee FROM history WHERE txid = ?1");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind(1, p->tx.txid().view()));
  ASSERT_TRUE(*st->step());
  // The row's sent amount is the whole coin that went in, not the 20,000 paid. The payment itself
  // is sent minus received minus fee.
  EXPECT_EQ(*st->int64(0), 70'000);
  EXPECT_EQ(*st->int64(1), static_cast<std::int64_t>(sel->change));
  EXPECT_EQ(*st->int64(2), static_cast<std::int64_t>(sel->fee));
  expect_same_as_fresh_scan();
}

// The wallet follows five blocks, then finds three of them replaced by four. Rolling back must
// undo the coins of heights 3 and 4, keep the 70,000 of height 1, and then scan the new branch as
// usual.
TEST_F(Sync, ReorganisationEndsLikeAFreshScan) {
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  chain_.append();
  chain_.append({TestChain::pay(recv(1), 1'000, 2)});
  chain_.append({TestChain::pay(recv(2), 2'000, 3)});
  chain_.append();
  sync(w());
  ASSERT_EQ(w().coins().balances()->total, 73'000u);
  // Replace the top three blocks: the 1,000 and 2,000 payments vanish, a
  // 4,000 one arrives, and the chain gets longer.
  chain_.rewind(3);
  chain_.append({TestChain::pay(recv(3), 4'000, 4)}, 1);
  chain_.append({}, 1);
  chain_.append({}, 1);
  chain_.append({}, 1);
  const BlockTotals t = sync(w());
  // Heights 5, 4 and 3 are undone, which leaves height 2 as the common block. Four new blocks on
  // top of it give height 6.
  EXPECT_EQ(t.rolled_back, 3u);
  EXPECT_EQ(t.height, 6u);
  EXPECT_TRUE(t.caught_up);
  // 70,000 from below the fork plus the new 4,000. A total of 77,000 would mean that the 1,000 and
  // 2,000 coins outlived their blocks.
  EXPECT_EQ(w().coins().balances()->total, 74'000u);
  expect_same_as_fresh_scan();
  // The chain clock took the new chain's median (of heights 1..6 the 4th
  // time) and dropped the reorganisation flag.
  EXPECT_FALSE(*w().meta().get("reorg_unclocked"));
  EXPECT_EQ(w().safety().state()->chain_time, chain_.at(4).header.time);
}

// The table keeps the tip, the 1,000 heights below it, and genesis. At tip 1,001 the lowest kept
// height is 1; one more block moves it to 2. The queries for the minimum leave out height 0, since
// the genesis row would otherwise always be the answer.
TEST_F(Sync, BlocksTableKeepsTheLastThousandAndGenesis) {
  for (int i = 0; i < 1'001; ++i) chain_.append();
  sync(w());
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM blocks"),
            1'002);  // genesis and heights 1..1001
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT MIN(height) FROM blocks WHERE height > 0"), 1);
  chain_.append();
  sync(w());
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT MIN(height) FROM blocks WHERE height > 0"), 2);
  // Trimming must spare genesis however far the tip has moved on.
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM blocks WHERE height = 0"),
            1);
}

// This send never goes through record_sent_with_notes, so the wallet knows it from its block
// alone. That is why the queue decides its fate here, while a recorded payment waits for the
// chain, as the next test shows.
TEST_F(Sync, ReorgMakesOwnSendUnconfirmedAndDropsItWhenGone) {
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  sync(w());
  auto sel = *wallet::select_coins(w(), 20'000, 41, SendOptions{});
  auto p = *wallet::build_spend(w(), test::filled(0x77), 20'000, sel.coins, sel.fee, sel.change, {},
                                1, std::nullopt);
  chain_.append({p.tx});
  chain_.queue = {};
  sync(w());
  ASSERT_EQ(w().coins().balances()->total, sel.change);
  // The block with the send goes; the queue still holds it.
  chain_.rewind(1);
  chain_.append({}, 5);
  chain_.append({}, 5);
  chain_.queue = {p.tx};
  sync(w());
  // The row is kept but loses its height: rolled back to unconfirmed, not deleted.
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM history WHERE height IS NULL"),
      1);
  // The coin stays marked as spent while the send waits in the queue, so that a new payment can't
  // pick it as well.
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE spent_txid IS NOT NULL"),
            1);
  // Then the network forgets it: the coin comes back, listed as dropped.
  chain_.queue = {};
  // No block has come since the last sync, so whatever changes now is the work of the unconfirmed
  // pass comparing its rows with the queue.
  sync(w());
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM history WHERE height IS NULL"),
      0);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM dropped"), 1);
  // The whole coin is back and the change of the dropped send is gone with it: 70,000, not 70,000
  // plus change.
  EXPECT_EQ(w().coins().balances()->spendable, 70'000u);
  // The next payment must spend the dropped coin again.
  auto groups = wallet::dropped_coins(w());
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
}

// A payment the network took stays on its way, its coins spent and its
// spend held, whatever the queue says (a node restarted with an empty one),
// until the chain settles it: a block confirms it, or a block spends one
// of its coins in another transaction and it fails, with its other coin
// and its spend given back and one notice.
TEST_F(Sync, OwnPaymentOnItsWayWaitsForTheChainNotTheQueue) {
  enum class Settle { Waits, Confirmed, Conflict };
  struct Case {
    const char* what;
    Settle settle;
  };
  const Case cases[] = {
      {"the queue stays empty", Settle::Waits},
      {"a block confirms it", Settle::Confirmed},
      {"a block confirms another spend of its coin", Settle::Conflict},
  };
  // Each case builds its own chain, directory and wallet, because settling a payment changes all
  // three. The fixture's own members are not used here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestChain chain;
    WalletDir dir;
    auto opened = Wallet::restore(dir.path(), Network::regtest, chain.genesis_row(),
                                  test::test_words(), test::kPassword, test::kFastKdf, nullptr);
    ASSERT_TRUE(opened);
    Wallet& w = *opened;
    SyncState state;
    const Hash256 to = test::filled(0xEE);
    // The amounts force the choice of coins. 75,000 plus a fee needs both the 70,000 and the
    // 10,000 coin, while the 50,000 one stays free for the second payment further down.
    const Transaction a =
        TestChain::pay(*w.addresses().derived_lock(KeyKind::Receive, 0), 70'000, 1);
    const Transaction b =
        TestChain::pay(*w.addresses().derived_lock(KeyKind::Receive, 1), 50'000, 2);
    const Transaction small =
        TestChain::pay(*w.addresses().derived_lock(KeyKind::Receive, 2), 10'000, 3);
    chain.append({a, b, small});
    ASSERT_TRUE(wallet::sync_blocks_a(w, chain, state));
    const OutPoint coin_a{a.txid(), 0}, coin_small{small.txid(), 0};
    // build_spend wants the full WalletCoin, not just its outpoint. It is picked out now, while
    // the coin is still listed as unspent; once the payment is recorded it no longer is.
    std::optional<WalletCoin> wallet_coin_a;
    const auto unspent = w.coins().unspent();
    ASSERT_TRUE(unspent);
    for (const WalletCoin& wc : *unspent)
      if (wc.txid == a.txid()) wallet_coin_a = wc;
    ASSERT_TRUE(wallet_coin_a);

    SafetyLimits limits;
    std::vector<UnrecordedPayment> unrecorded;
    // The coins are named in the options rather than left to selection, so every run spends
    // exactly these two.
    auto p = wallet::prepare_send(w, *address::encode(w.params().address_prefix, to), 75'000,
                                  SendOptions{std::nullopt, {coin_a, coin_small}, {}}, limits);
    ASSERT_TRUE(p) << p.error().message();
    // The transaction, its spend id and the fee are copied here because recording moves the
    // prepared payment away.
    const Transaction sent_tx = p->tx;
    const std::uint64_t spend_id = p->spend_id;
    // What leaves the wallet is the amount plus the fee. The failure notice must report this same
    // sum.
    const std::uint64_t outflow = 75'000 + p->fee;
    ASSERT_TRUE(wallet::record_sent_with_notes(w, std::move(*p), submit_through(chain), limits,
                                               unrecorded));
    ASSERT_EQ(chain.queue.size(), 1u);
    // Reads the safety state anew on each call, so it shows what the last sync left there: 1 while
    // the payment counts as a spend, 0 once that has been given back.
    auto holds = [&] {
      auto s = w.safety().state();
      return std::count_if(s->spends.begin(), s->spends.end(),
                           [&](const safety::Spend& e) { return e.id == spend_id; });
    };
    ASSERT_EQ(holds(), 1);

    // The node restarted: its queue is empty, twice over.
    chain.queue.clear();
    // Two passes, since a rule that gives up on a payment after missing it once, and one that
    // gives up at the second miss, would both be wrong. No block arrives in between, so the empty
    // queue is the only thing there is to react to.
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(wallet::sync_blocks_a(w, chain, state));
    const std::string row =
        "SELECT COUNT(*) FROM history WHERE txid = x'" + hex::encode(sent_tx.txid().view()) + "'";
    EXPECT_EQ(count(test::raw_db(w), row + " AND height IS NULL"), 1);
    // Both inputs, the 70,000 and the 10,000 coin, must still carry this transaction as their
    // spender.
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM coins WHERE spent_txid = x'" +
                                         hex::encode(sent_tx.txid().view()) + "'"),
              2);
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM dropped"), 0);
    // Only the untouched 50,000 coin can be spent. Whatever change the waiting payment has is not
    // spendable yet.
    EXPECT_EQ(w.coins().balances()->spendable, 50'000u);
    auto waiting = wallet::sends_on_their_way(w);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->size(), 1u);
    EXPECT_EQ(waiting->front().tx, sent_tx);  // the same bytes, for the next offer
    EXPECT_EQ(waiting->front().spend_id, std::optional<std::uint64_t>(spend_id));
    // A new payment does not reuse its coins.
    auto next = wallet::prepare_send(w, *address::encode(w.params().address_prefix, to), 40'000,
                                     SendOptions{}, limits);
    ASSERT_TRUE(next) << next.error().message();
    ASSERT_EQ(next->tx.inputs.size(), 1u);
    EXPECT_EQ(next->tx.inputs[0].prevout, (OutPoint{b.txid(), 0}));
    // This payment was only a probe. Cancelling it leaves the first one as the only payment on its
    // way when the chain settles things below.
    ASSERT_TRUE(wallet::cancel_prepared(w, std::move(*next)));

    const std::string time_of_row = "SELECT time FROM history WHERE txid = x'" +
                                    hex::encode(sent_tx.txid().view()) + "'";
    // Read before any block can confirm the payment, so that the Confirmed case can tell whether
    // the scan overwrote the time. count returns the first value of the query, which serves for a
    // time as well as for a number of rows.
    const std::int64_t sent_at = count(test::raw_db(w), time_of_row);
    if (c.settle == Settle::Confirmed) chain.append({sent_tx});
    if (c.settle == Settle::Conflict) {
      // Spends the 70,000 coin as 60,000 paid, 1,000 fee and 9,000 change. It leaves the 10,000
      // coin alone, so that coin has to come back when the first payment fails.
      auto other = wallet::build_spend(w, test::filled(0x55), 60'000, {*wallet_coin_a}, 1'000,
                                       9'000, {}, 0, std::nullopt);
      ASSERT_TRUE(other) << other.error().message();
      chain.append({other->tx});
    }
    ASSERT_TRUE(wallet::sync_blocks_a(w, chain, state));
    test::expect_kept_total_is_the_sum(test::raw_db(w));
    // Taking the notices also removes them, so they are taken once here and looked at in each
    // case.
    auto failed = wallet::take_failed_sends(w);
    ASSERT_TRUE(failed);
    switch (c.settle) {
      // The chain said nothing in this case, so nothing may have moved, even after a third sync
      // with an empty queue.
      case Settle::Waits:
        EXPECT_EQ(count(test::raw_db(w), row + " AND height IS NULL"), 1);
        EXPECT_TRUE(failed->empty());
        EXPECT_EQ(holds(), 1);
        break;
      case Settle::Confirmed:
        EXPECT_EQ(count(test::raw_db(w), row + " AND height = 2"), 1);
        // Listed at the time it was sent, not at its block's time.
        ASSERT_NE(static_cast<std::uint64_t>(sent_at), chain.at(2).header.time);
        EXPECT_EQ(count(test::raw_db(w), time_of_row), sent_at);
        EXPECT_TRUE(failed->empty());
        // Confirmation does not release the spend: the money really left, so it goes on counting
        // in the safety state.
        EXPECT_EQ(holds(), 1);
        EXPECT_TRUE(wallet::sends_on_their_way(w)->empty());
        break;
      case Settle::Conflict:
        // The failed payment can never confirm, as one of its inputs is spent elsewhere, so its
        // row goes altogether instead of staying unconfirmed.
        EXPECT_EQ(count(test::raw_db(w), row), 0);
        // One notice with the full outflow, 75,000 plus the fee, although only one of the two
        // coins was lost to the other transaction.
        EXPECT_EQ(*failed, (std::vector<FailedSend>{{sent_tx.txid(), outflow}}));
        EXPECT_TRUE(wallet::take_failed_sends(w)->empty());  // told once
        EXPECT_EQ(holds(), 0);
        // The coin the other spend left alone is free again.
        EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM coins WHERE txid = x'" +
                                             hex::encode(small.txid().view()) +
                                             "' AND spent_txid IS NULL"),
                  1);
        EXPECT_TRUE(wallet::sends_on_their_way(w)->empty());
        break;
    }
  }
}

// A new schema version drops the derived tables and the wallet rescans:
// a payment still on its way comes through the rescan and the first
// unconfirmed pass after it, with its coins spent and its bytes kept for the
// next offer, whether or not the node's queue still holds it.
TEST_F(Sync, PaymentOnItsWaySurvivesASchemaChangeRescan) {
  // Both queue states must end alike: the payment has to come back from what the wallet itself
  // kept, not from the node.
  for (const bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "the queue holds it" : "the queue is empty");
    TestChain chain;
    WalletDir dir;
    const Hash256 to = test::filled(0xEE);
    Transaction sent_tx;
    std::uint64_t spend_id = 0;
    {
      // The inner scope destroys the first wallet handle before the file is opened again. The
      // transaction and the spend id are declared outside it because the checks at the end still
      // need them.
      auto opened = Wallet::restore(dir.path(), Network::regtest, chain.genesis_row(),
                                    test::test_words(), test::kPassword, test::kFastKdf, nullptr);
      ASSERT_TRUE(opened);
      Wallet& w = *opened;
      SyncState state;
      chain.append({TestChain::pay(*w.addresses().derived_lock(KeyKind::Receive, 0), 70'000, 1),
                    TestChain::pay(*w.addresses().derived_lock(KeyKind::Receive, 1), 50'000, 2)});
      ASSERT_TRUE(wallet::sync_blocks_a(w, chain, state));
      SafetyLimits limits;
      std::vector<UnrecordedPayment> unrecorded;
      auto p = wallet::prepare_send(w, *address::encode(w.params().address_prefix, to), 60'000,
                                    SendOptions{}, limits);
      ASSERT_TRUE(p) << p.error().message();
      sent_tx = p->tx;
      spend_id = p->spend_id;
      ASSERT_TRUE(wallet::record_sent_with_notes(w, std::move(*p), submit_through(chain), limits,
                                                 unrecorded));
      ASSERT_EQ(chain.queue.size(), 1u);
      // As a build with another schema version finds the file.
      run_sql(test::raw_db(w), "PRAGMA user_version = " +
                                   std::to_string(kWalletSchemaVersion + 1) + ";");
    }
    if (!queued) chain.queue.clear();
    auto opened = Wallet::unlock(dir.path(), Network::regtest, chain.genesis_row(),
                                 test::kPassword, nullptr);
    ASSERT_TRUE(opened) << opened.error().message();
    Wallet& w = *opened;
    // Unlocking has already rebuilt the tables and written back the current version, before any
    // sync has run.
    ASSERT_EQ(count(test::raw_db(w), "PRAGMA user_version"), kWalletSchemaVersion);
    SyncState state;
    const BlockTotals totals = *wallet::sync_blocks_a(w, chain, state);
    // The checks below only mean something once the rescan has reached the tip, since the coins
    // the payment spends are found again on the way there.
    ASSERT_TRUE(totals.caught_up);
    const std::string txid = hex::encode(sent_tx.txid().view());
    EXPECT_EQ(count(test::raw_db(w),
                    "SELECT COUNT(*) FROM history WHERE height IS NULL AND txid = x'" + txid + "'"),
              1);
    // Either coin could pay 60,000 on its own and selection was left to the wallet, so the
    // expected number comes from the transaction itself.
    EXPECT_EQ(count(test::raw_db(w),
                    "SELECT COUNT(*) FROM coins WHERE spent_txid = x'" + txid + "'"),
              static_cast<std::int64_t>(sent_tx.inputs.size()));
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM dropped"), 0);
    auto waiting = wallet::sends_on_their_way(w);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->size(), 1u);
    EXPECT_EQ(waiting->front().tx, sent_tx);
    EXPECT_EQ(waiting->front().spend_id, std::optional<std::uint64_t>(spend_id));
    // A second pass keeps it too.
    ASSERT_TRUE(wallet::sync_blocks_a(w, chain, state));
    // The first pass after the rescan could keep the payment and the next one lose it, so a second
    // pass is checked as well.
    EXPECT_EQ(wallet::sends_on_their_way(w)->size(), 1u);
    test::expect_kept_total_is_the_sum(test::raw_db(w));
  }
}

// Two payments wait in the queue and only the one to an own lock is listed. It counts as incoming
// until a block holds it, then moves to the total, so that it is never in both.
TEST_F(Sync, IncomingFollowsTheQueue) {
  chain_.append();
  const Transaction pay = TestChain::pay(recv(4), 3'000, 9);
  const Transaction foreign = TestChain::pay(test::filled(0x31), 3'000, 8);
  chain_.queue = {pay, foreign};
  sync(w());
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM incoming"), 1);
  EXPECT_EQ(w().coins().balances()->incoming, 3'000u);
  // The second sync sees the same payment in the queue again and must leave its first sighting
  // alone, not stamp it anew.
  const std::int64_t first_seen =
      count(test::raw_db(w()), "SELECT first_seen FROM incoming");
  sync(w());
  EXPECT_EQ(count(test::raw_db(w()), "SELECT first_seen FROM incoming"), first_seen);
  // Confirmed: it leaves the queue and the incoming table.
  chain_.queue = {};
  chain_.append({pay});
  sync(w());
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM incoming"), 0);
  EXPECT_EQ(w().coins().balances()->total, 3'000u);
}

// The block's verdict turns only after the wallet has scanned and credited it. The next sync has
// to go back to a block it had already finished and take the 70,000 away again.
TEST_F(Sync, RejectedBlockLosesItsPayments) {
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  sync(w());
  ASSERT_EQ(w().coins().balances()->total, 70'000u);
  chain_.rejected.insert(chain_.at(1).id());
  chain_.append();
  sync(w());
  EXPECT_EQ(w().coins().balances()->total, 0u);
  // The block's row stays: it is still a link in the chain that later blocks build on, and only
  // its payments stop counting.
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM blocks WHERE height = 1"),
            1);
}

// Block 2 is served block 1's filter with its count raised by one. The filter must be checked
// against the header before it is used, because a wrong one could hide the 70,000 payment in that
// block.
TEST_F(Sync, BadChainData) {
  chain_.append();
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  BlockFilter forged = filter::block_filter(chain_.at(1));
  forged.n += 1;
  chain_.bad_filters[chain_.at(2).id()] = forged;
  auto r = wallet::sync_blocks_a(w(), chain_, state_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WalletError::Kind::BadChainData);
  EXPECT_EQ(std::string(r.error().constant), "block filter does not match the header");
  // Progress before the bad block is kept.
  EXPECT_EQ(w().meta().tip()->height, 1u);

  // Another start time gives another genesis block. The wallet is tied to the one it was restored
  // with and must refuse this chain before following any of it.
  TestChain other(1'600'000'000);  // another genesis block
  other.append();
  r = wallet::sync_blocks_a(w(), other, state_);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::string(r.error().constant), "different genesis block");
}

// The deadline is already a second in the past when the sync starts, yet one of the four blocks
// gets done. Without that minimum, a caller with very short turns would never get ahead. The call
// succeeds, and only caught_up tells that work is left.
TEST_F(Sync, DeadlineStillMakesProgress) {
  for (int i = 0; i < 4; ++i) chain_.append();
  auto r = wallet::sync_blocks(w(), chain_, state_, w().clock().now() - std::chrono::seconds(1));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->caught_up);
  EXPECT_EQ(r->filters_checked, 1u);
  EXPECT_EQ(w().meta().tip()->height, 1u);
}

// A scan can't know a recipient that was noted in the wallet, so the marker x'AA' shows whether
// the second scan updated the history row or replaced it. Replacing it would lose such notes.
TEST_F(Sync, RescanRewritesTheSameRows) {
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  sync(w());
  run_sql(test::raw_db(w()), "UPDATE history SET recipient = x'AA'");
  ASSERT_TRUE(wallet::scan_block(w(), chain_.at(1), 1, false, 0));
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM coins"), 1);
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM history WHERE recipient = x'AA'"),
      1);
  EXPECT_EQ(w().coins().balances()->total, 70'000u);
  // The scan wrote the coin again over itself (INSERT OR REPLACE).
  test::expect_kept_total_is_the_sum(test::raw_db(w()));
}

// A row found in a block has the block's time, however late the wallet
// got the block (a light client takes a voter period's blocks at once), so
// the history reads the same whichever way the chain was followed; a block
// stamped ahead of this computer's clock is not shown in the future.
TEST_F(Sync, AScannedRowHasItsBlocksTimeNotTheScansNoLaterThanNow) {
  // In these cases the time is the smaller of the block's time and now. Scanned a day late, the
  // row keeps the block's time; with the clock 300 seconds behind the block, it gets the clock's.
  // The live flag makes no difference.
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  const std::int64_t block_time = static_cast<std::int64_t>(chain_.at(1).header.time);
  struct Case {
    const char* name;
    bool live;
    std::int64_t now;
    std::int64_t want;
  };
  const Case cases[] = {
      {"old block", false, block_time + 86'400, block_time},
      {"live block scanned 12 minutes late", true, block_time + 720, block_time},
      {"live block as it comes", true, block_time, block_time},
      {"live block stamped ahead of the clock", true, block_time - 300, block_time - 300},
  };
  for (const Case& c : cases) {
    // The same block is scanned again for each case, so one row is rewritten four times and its
    // time must follow each scan. That is also why the query needs no WHERE.
    ASSERT_TRUE(wallet::scan_block(w(), chain_.at(1), 1, c.live, c.now)) << c.name;
    EXPECT_EQ(count(test::raw_db(w()), "SELECT time FROM history"), c.want) << c.name;
  }
}

// A second handle on the same file (another process) syncs a
// reorganisation and spends: the first handle's balances, taken from the
// kept total it shares, follow, and both match a fresh scan.
TEST_F(Sync, ASecondHandleMovesTheKeptTotalsTheFirstReads) {
  // 70,000, 1,000 and 2,000 make 73,000. Replacing the top two blocks leaves the first payment and
  // adds 4,000, which makes 74,000.
  chain_.append({TestChain::pay(recv(0), 70'000, 1)});
  chain_.append({TestChain::pay(recv(1), 1'000, 2)});
  chain_.append({TestChain::pay(recv(2), 2'000, 3)});
  sync(w());
  ASSERT_EQ(w().coins().balances()->total, 73'000u);

  auto second = Wallet::open(dir_.path(), Network::regtest, chain_.genesis_row(), test::kPassword,
                             nullptr);
  ASSERT_TRUE(second) << second.error().message();
  chain_.rewind(2);
  chain_.append({TestChain::pay(recv(3), 4'000, 4)}, 1);
  chain_.append({}, 1);
  chain_.append({}, 1);
  // The second handle starts with an empty state of its own, as another process would; the two
  // share nothing but the file.
  SyncState second_state;
  ASSERT_TRUE(wallet::sync_blocks_a(*second, chain_, second_state));
  test::expect_kept_total_is_the_sum(test::raw_db(*second));
  // The first handle has not synced since the chain changed. It would still say 73,000 if it kept
  // the total in memory instead of reading it from the file.
  EXPECT_EQ(w().coins().balances()->total, 74'000u);

  auto sel = wallet::select_coins(*second, 20'000, 41, SendOptions{});
  ASSERT_TRUE(sel) << sel.error().message();
  auto p = wallet::build_spend(*second, test::filled(0x77), 20'000, sel->coins, sel->fee,
                               sel->change, {}, 1, std::nullopt);
  ASSERT_TRUE(p) << p.error().message();
  chain_.append({p->tx});
  ASSERT_TRUE(wallet::sync_blocks_a(*second, chain_, second_state));
  test::expect_kept_total_is_the_sum(test::raw_db(w()));
  EXPECT_EQ(*w().coins().balances(), *second->coins().balances());
  // The 20,000 and the fee have left, and the change is already back in the total because its
  // block has been scanned.
  EXPECT_EQ(w().coins().balances()->total, 74'000u - 20'000u - sel->fee);
  expect_same_as_fresh_scan();
}

// Feeds hand-made blocks straight to scan_block, with no chain, headers or filters around them.
// Coins that a block spends or votes with are put into the table beforehand by insert_coin.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
  }
  Wallet& w() { return *w_; }
  static TxOutput out(std::uint64_t amount, const Hash256& lock) {
    return test::payment(amount, lock);
  }
  // A stake output has two locks: the one that holds the coin and the one its rewards are paid to.
  // Tests set them apart to see which of the two the scan goes by.
  static TxOutput stake_out(std::uint64_t amount, const Hash256& lock, const Hash256& reward) {
    TxOutput o = test::payment(amount, lock);
    OutputKind::Stake s;
    s.reward_lock = reward;
    o.kind = s;
    return o;
  }
  // Keeps three outcomes apart: the text "<no row>" when the transaction isn't in the history, an
  // empty optional when its label is NULL, and otherwise the label. Without the marker, a missing
  // row would look like an unlabelled one.
  std::optional<std::string> label_of(const Hash256& txid) {
    auto st =
        sql::prepare(test::raw_db(w()), "SELECT label FROM history WHERE txid = ?1");
    EXPECT_TRUE(st->bind(1, txid.view()));
    if (!*st->step()) return std::string("<no row>");
    return *st->opt_text(0);
  }
  WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 lock_;
};

// Outputs 0 and 1 are the funds, so the shares start at 2. Our vote is second, which puts its
// share at output 3. With 100 and 100 the two shares are equal and ours is a reward. With 101
// before our 100, the 100 is neither an equal share nor small enough for a commission, so the row
// gets no label.
TEST_F(Scan, VotingRewardNeedsEqualEarlierVoterOutputs) {
  const Hash256 stake_txid = test::filled(0x5A);
  test::insert_coin(test::raw_db(w()),
                    test::coin(stake_txid, 0, stake_out(1'000'000, lock_, lock_), 1));
  struct Case {
    std::uint64_t output2;
    bool reward;
    std::optional<std::string> label;
  };
  std::uint64_t height = 2;
  for (const Case& c : {Case{100, true, "reward"}, Case{101, false, std::nullopt}}) {
    Block b;
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(height);
    cb.outputs = {out(50, test::filled(0x01)), out(10, test::filled(0x02)),
                  out(c.output2, test::filled(0x03)), out(100, lock_)};
    b.transactions.push_back(cb);
    Vote other;
    other.stake = OutPoint{test::filled(0x99), 0};
    Vote ours;
    // The vote names the inserted stake coin by its outpoint, which is how the scan can tell that
    // this vote is the wallet's.
    ours.stake = OutPoint{stake_txid, 0};
    b.votes = {other, ours};
    ASSERT_TRUE(wallet::scan_block(w(), b, height, false, 0));
    auto st = sql::prepare(test::raw_db(w()),
                           "SELECT reward FROM coins WHERE txid = ?1 AND vout = 3");
    ASSERT_TRUE(st->bind(1, cb.txid().view()));
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->int64(0), c.reward ? 1 : 0) << c.output2;
    EXPECT_EQ(label_of(cb.txid()), c.label) << c.output2;
    ++height;
  }
}

// Coinbases laid out as the consensus pays votes (each paid vote's share,
// its helper's commission after it) name what they pay the wallet: its
// stakes' rewards wherever the commissions before them moved them, a
// helper's commission, or a found block; Earned so far and the helper's
// commission earned are the sums of exactly those rows.
TEST_F(Scan, CoinbaseRowsAreNamedByWhatTheyPay) {
  // Rewards and commissions go to locks of their own here, apart from lock_, which holds the
  // stakes and takes the finder's output. Each paid output can then be recognised by its lock
  // alone when the expected sums are built.
  const Hash256 delegated = test::filled(0x5A), undelegated = test::filled(0x5B);
  const Hash256 reward1 = *w().addresses().derived_lock(KeyKind::Receive, 1);
  const Hash256 reward2 = *w().addresses().derived_lock(KeyKind::Receive, 2);
  const Hash256 payout = *w().addresses().derived_lock(KeyKind::Receive, 3);
  test::insert_coin(test::raw_db(w()), test::coin(delegated, 0, stake_out(1'000'000, lock_, reward1), 1));
  test::insert_coin(test::raw_db(w()), test::coin(undelegated, 0, stake_out(2'000'000, lock_, reward2), 1));
  const Hash256 other_helper = test::filled(0xE1), stranger = test::filled(0xE2);
  const OutPoint strangers_stake{test::filled(0x99), 0}, strangers_second{test::filled(0x98), 1};
  const PayoutEntry ours_to_other{reward1, 500, other_helper};
  const PayoutEntry ours_to_ours{reward1, 1'000, payout};
  const PayoutEntry ours_alone{reward2, 0, Hash256{}};
  const PayoutEntry theirs_to_ours{stranger, 250, payout};
  const PayoutEntry theirs_to_other{stranger, 700, other_helper};
  const PayoutEntry theirs_alone{test::filled(0xE3), 0, Hash256{}};
  struct Case {
    const char* name;
    std::vector<std::pair<OutPoint, PayoutEntry>> votes;
    bool we_found_it;
    std::optional<std::string> label;
  };
  // One coinbase can pay the wallet in several ways, but its row has one label. A reward wins over
  // a commission, as with the own stake through the own helper, and a found block wins over a
  // commission and leaves the label NULL.
  const Case cases[] = {
      {"own stake behind a helper", {{strangers_stake, theirs_alone}, {{delegated, 0}, ours_to_other}},
       false, "reward"},
      {"own stake after two commissions",
       {{strangers_stake, theirs_to_other}, {strangers_second, theirs_to_other}, {{undelegated, 0}, ours_alone}},
       false, "reward"},
      {"commission on a stranger's vote", {{strangers_stake, theirs_to_ours}}, false, "commission"},
      {"commission among other votes",
       {{strangers_second, theirs_to_other}, {strangers_stake, theirs_to_ours}}, false, "commission"},
      {"own stake through own helper", {{{delegated, 0}, ours_to_ours}}, false, "reward"},
      {"found block beside a commission", {{strangers_stake, theirs_to_ours}}, true, std::nullopt},
      {"found block with votes of others", {{strangers_stake, theirs_to_other}}, true, std::nullopt},
  };
  const NetworkParams& params = w().params();
  std::uint64_t height = 2, rewards = 0, commissions = 0;
  std::size_t reward_rows = 0, commission_rows = 0;
  for (const Case& c : cases) {
    RewardLimits limits;
    limits.active = true;
    limits.votes = limits.expected = c.votes.size();
    // The height makes the amounts differ from case to case. At height 2 a share is 2,000,002; the
    // cut is 2,000,002 * 5 / 1000 = 10,000 after rounding down, and it is taken off twice, which
    // leaves 1,980,002.
    limits.per_voter = 2'000'000 + height;
    limits.per_voter_cut = limits.per_voter * 5 / 1000;
    limits.per_voter_net = limits.per_voter - 2 * limits.per_voter_cut;
    Block b;
    // Payout entries and votes are filled in the same order, because the share at a given place is
    // matched to the vote at that place.
    for (const auto& [stake, payout_entry] : c.votes) {
      limits.payouts.push_back(payout_entry);
      Vote v;
      v.stake = stake;
      b.votes.push_back(v);
    }
    const std::uint64_t miner_amount = 7'000'000;
    const auto funds = reward::fund_outputs(limits, miner_amount);
    EXPECT_TRUE(funds.has_value());
    if (!funds) return;
    const auto [dev, lp] = *funds;
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(height);
    cb.outputs = {out(dev, params.dev_fund_lock), out(lp, params.lp_fund_lock)};
    // Yields each vote's share, followed by its helper's commission if there is one. A commission
    // therefore moves every later share one output back, and a fixed position per vote would miss
    // it.
    for (const auto& [lock, amount] : reward::voter_payouts(limits)) {
      cb.outputs.push_back(out(amount, lock));
      // The expected sums are gathered by lock, independently of the roles the scan works out from
      // the amounts. In the case with the own helper, one vote adds to both sums.
      if (lock == reward1 || lock == reward2) rewards += amount;
      if (lock == payout) commissions += amount;
    }
    // The finder's output comes last, after all shares and commissions.
    cb.outputs.push_back(out(subsidy::fund_cuts(miner_amount).rest,
                             c.we_found_it ? lock_ : test::filled(0xF0)));
    // The consensus check itself has to accept this coinbase, so the labels are tested on a layout
    // that a real block could have.
    ASSERT_TRUE(reward::check_coinbase(cb, height, miner_amount, params, limits)) << c.name;
    b.transactions.push_back(cb);
    ASSERT_TRUE(wallet::scan_block(w(), b, height, false, 0)) << c.name;
    EXPECT_EQ(label_of(cb.txid()), c.label) << c.name;
    // Starts behind the two fund outputs. Outputs to foreign locks are skipped, as the wallet has
    // no coin row for them.
    for (std::uint32_t j = 2; j < cb.outputs.size(); ++j) {
      const Hash256& lock = cb.outputs[j].lock;
      if (lock != reward1 && lock != reward2 && lock != payout && lock != lock_) continue;
      auto st = sql::prepare(test::raw_db(w()), "SELECT reward FROM coins WHERE txid = ?1 AND vout = ?2");
      ASSERT_TRUE(st->bind(1, cb.txid().view()));
      ASSERT_TRUE(st->bind(2, std::int64_t{j}));
      ASSERT_TRUE(*st->step()) << c.name;
      // The column holds 0 for the finder's output, 1 for an own stake's reward and 2 for a
      // commission. It is set per output, so a coinbase labelled "reward" can still contain a coin
      // marked 2.
      EXPECT_EQ(*st->int64(0), lock == lock_ ? 0 : lock == payout ? 2 : 1) << c.name << " " << j;
    }
    reward_rows += c.label == std::optional<std::string>("reward");
    commission_rows += c.label == std::optional<std::string>("commission");
    ++height;
  }
  // No reward has been spent, so the unspent total and the amount ever earned are the same here.
  // They would part with the first spend.
  EXPECT_EQ(*wallet::unspent_rewards_total(w()), rewards);
  EXPECT_EQ(*wallet::rewards_earned(w()), rewards);
  EXPECT_EQ(*wallet::helper_node_balance(w(), payout), commissions);
  const auto staking = w().history().page(HistoryFilter::Staking, 0, 100);
  ASSERT_TRUE(staking) << staking.error().message();
  // Three cases are labelled reward and two commission, which makes five rows. The two found
  // blocks are left out, even the one that also pays a commission.
  EXPECT_EQ(staking->total, reward_rows + commission_rows);
  for (const HistoryEntry& e : staking->entries) {
    EXPECT_TRUE(e.coinbase);
    // The two must differ in every entry, including the coinbase that pays both a reward and a
    // commission.
    EXPECT_NE(e.reward, e.commission);
  }
  const auto mined = w().history().page(HistoryFilter::Mining, 0, 100);
  ASSERT_TRUE(mined);
  // The two found blocks, which are the rows without a label.
  EXPECT_EQ(mined->total, 2u);
}

// The roles read from amounts alone: a finder output as small as a
// commission would be is taken for one only right after a share.
TEST(CoinbaseRoles, SharesCommissionsAndTheFinder) {
  using R = wallet::CoinbaseRole;
  // Every output gets the same lock, so the roles can come only from the amounts, their order and
  // the number of votes.
  const auto roles = [](std::vector<std::uint64_t> amounts, std::size_t votes) {
    Transaction cb;
    for (std::uint64_t a : amounts) cb.outputs.push_back(test::payment(a, test::filled(1)));
    return wallet::coinbase_roles(cb, votes);
  };
  struct Case {
    std::vector<std::uint64_t> amounts;
    std::size_t votes;
    std::vector<R> want;
  };
  // In the first case 900 is followed by 100, a tenth of their sum, so the two form one share of
  // 1,000, and the plain 1,000 after them matches it as the second. The 7,000 is left for the
  // finder. Three equal outputs with two votes give two shares and a finder, so the vote count
  // sets the limit. With nine votes but six outputs after the funds, the last one is still the
  // finder's. A lone fund output must not be read past its end.
  const Case cases[] = {
      {{5, 5, 900, 100, 1'000, 7'000}, 2, {R::Fund, R::Fund, R::Voter, R::Commission, R::Voter, R::Finder}},
      {{5, 5, 1'000, 900, 100, 7'000}, 2, {R::Fund, R::Fund, R::Voter, R::Voter, R::Commission, R::Finder}},
      {{5, 5, 1'000, 1'000, 1'000}, 2, {R::Fund, R::Fund, R::Voter, R::Voter, R::Finder}},
      {{5, 5, 1'000, 7'000}, 1, {R::Fund, R::Fund, R::Voter, R::Finder}},
      {{5, 5, 1'000, 7'000}, 0, {R::Fund, R::Fund, R::Finder, R::Finder}},
      // A tenth is the most a helper takes: 150 after 1,000 is no commission.
      {{5, 5, 1'000, 150, 1'000}, 2, {R::Fund, R::Fund, R::Voter, R::Finder, R::Finder}},
      {{5, 5, 1'000, 1'000, 1'000, 1'000, 1'000, 1'000}, 9,
       {R::Fund, R::Fund, R::Voter, R::Voter, R::Voter, R::Voter, R::Voter, R::Finder}},
      {{5}, 3, {R::Fund}},
  };
  for (const Case& c : cases) EXPECT_EQ(roles(c.amounts, c.votes), c.want) << c.amounts.size();
}

// The own coins are 10,000 plain and 8,000 staked. Staking turns the first into 9,000, and
// unstaking turns the second into 7,500 with a stranger's input beside it. The third transaction
// offers only a zero output.
TEST_F(Scan, LabelsFeesAndSkippedOutputs) {
  const Hash256 coin_txid = test::filled(0x61), stake_txid = test::filled(0x62);
  test::insert_coin(test::raw_db(w()),
                    test::coin(coin_txid, 0, out(10'000, lock_), 1));
  test::insert_coin(test::raw_db(w()),
                    test::coin(stake_txid, 0, stake_out(8'000, lock_, lock_), 1));
  const Hash256 recv1 = *w().addresses().derived_lock(KeyKind::Receive, 1);
  const Hash256 recv2 = *w().addresses().derived_lock(KeyKind::Receive, 2);

  Transaction stake;  // own coin into a stake at an own address
  stake.inputs = {TxInput{OutPoint{coin_txid, 0}, Witness{}}};
  stake.outputs = {stake_out(9'000, recv1, recv1)};
  Transaction unstake;  // own stake back to an own address, plus someone else's input
  unstake.inputs = {TxInput{OutPoint{stake_txid, 0}, Witness{}},
                    TxInput{OutPoint{test::filled(0x70), 1}, Witness{}}};
  unstake.outputs = {out(7'500, recv2), out(0, recv1)};
  Transaction zero;  // pays the wallet nothing but a zero output
  zero.inputs = {TxInput{OutPoint{test::filled(0x71), 0}, Witness{}}};
  zero.outputs = {out(0, *w().addresses().derived_lock(KeyKind::Receive, 3))};
  Block b;
  // The empty transaction takes the coinbase's place at the front of the block, so that the other
  // three are scanned as ordinary ones.
  b.transactions = {Transaction{}, stake, unstake, zero};
  ASSERT_TRUE(wallet::scan_block(w(), b, 5, false, 0));

  EXPECT_EQ(label_of(stake.txid()), std::optional<std::string>("stake"));
  // The amount moved is what ended up in the stake, 9,000, not the 10,000 coin that went in. The
  // missing 1,000 is the fee, known because every input is the wallet's own.
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT moved FROM history WHERE label = 'stake'"),
      9'000);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT fee FROM history WHERE label = 'stake'"),
            1'000);
  EXPECT_EQ(label_of(unstake.txid()), std::optional<std::string>("unstake"));
  // Again the amount that arrives: 7,500, not the 8,000 that was staked. The zero output next to
  // it adds nothing.
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT moved FROM history WHERE label = 'unstake'"),
      7'500);
  // A foreign input makes the fee unknown.
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM history WHERE label = 'unstake' AND fee IS NULL"),
            1);
  EXPECT_EQ(label_of(zero.txid()), std::optional<std::string>("<no row>"));
  // The zero output inside the unstake transaction must not become a coin either, although the
  // transaction itself has a row.
  EXPECT_EQ(count(test::raw_db(w()), "SELECT COUNT(*) FROM coins WHERE amount = 0"),
            0);
  // A payment of nothing must not use up an address, or anyone could push the wallet through its
  // addresses for free.
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT used FROM addresses WHERE chain = 0 AND idx = 3"),
            0);
  // The plain coin and the stake are both marked as spent at this block; the foreign inputs have
  // no row to mark.
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM coins WHERE spent_height = 5"),
      2);
}

// A claim lock is watched without being one of the wallet's own. Spending its 4,000 coin gives a
// row labelled "inheritance" with nothing sent or received, so the 4,000 never shows up as money
// the wallet had.
TEST_F(Scan, ClaimLockCoinsAreRecordedButNotCounted) {
  const Hash256 claim_lock = test::filled(0xC5);
  w().addresses().set_claims({{0, 10, claim_lock}});
  // The rebuild has to follow set_claims and come before the scan, so that the scan knows the
  // claim lock.
  ASSERT_TRUE(w().addresses().rebuild());
  const Hash256 claim_coin = test::filled(0x63);
  test::insert_coin(test::raw_db(w()),
                    test::coin(claim_coin, 0, out(4'000, claim_lock), 1));
  Transaction t;
  t.inputs = {TxInput{OutPoint{claim_coin, 0}, Witness{}}};
  t.outputs = {out(3'900, test::filled(0x44))};
  Block b;
  b.transactions = {Transaction{}, t};
  ASSERT_TRUE(wallet::scan_block(w(), b, 3, false, 0));
  EXPECT_EQ(label_of(t.txid()), std::optional<std::string>("inheritance"));
  EXPECT_EQ(count(test::raw_db(w()), "SELECT sent + received FROM history"), 0);
  // Not counting the coin doesn't mean ignoring it: its spend must still be noted, or it would
  // look available for good.
  EXPECT_EQ(
      count(test::raw_db(w()), "SELECT COUNT(*) FROM coins WHERE spent_height = 3"),
      1);
}

// An id that is one byte short counts as a different genesis block, just like one of the right
// length with other bytes. Neither is an error of its own.
TEST(GenesisDiffers, Cases) {
  TestChain c;
  const Block& g = c.at(0);
  EXPECT_FALSE(wallet::genesis_differs(g, g.id().view()));
  EXPECT_TRUE(wallet::genesis_differs(g, Bytes(31, 0)));
  EXPECT_TRUE(wallet::genesis_differs(g, Bytes(32, 0)));
}

// The right-hand side is the later round: its height and flag replace the earlier ones, even when
// lower or empty, while the three counts add up. So 50 becomes 40, and 10 + 5, 2 + 1 and 3 + 0
// give 15, 3 and 3. In the last case wrapping would give 9, 0 and 0 in place of the maximum.
TEST(BlockTotalsAdd, LaterHeightAndFlagWithSummedCounts) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const BlockTotals earlier{50, 10, 2, 3, false};
  EXPECT_EQ(earlier.add(BlockTotals{40, 5, 1, 0, true}), (BlockTotals{40, 15, 3, 3, true}));
  EXPECT_EQ(earlier.add(BlockTotals{}), (BlockTotals{0, 10, 2, 3, false}));
  // Counts saturate instead of wrapping.
  EXPECT_EQ(earlier.add(BlockTotals{1, kMax, kMax - 1, kMax - 2, true}),
            (BlockTotals{1, kMax, kMax, kMax, true}));
}

}  // namespace
}  // namespace solvenby
