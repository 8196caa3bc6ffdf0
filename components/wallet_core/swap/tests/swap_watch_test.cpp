/*
 * Checks how the wallet watches swap locks on chain and records the coins paid to them, their
 * spends and revealed secrets. Watching a lock from a height already synced sets a marker,
 * swap_rescan_from, and a later sync reads the blocks from there again. Payments and spends are
 * stored per coin and can be rolled back by height. Most tests set the tip to 20 and pass
 * transactions in directly, while the rescan tests sync a small test chain.
 */
#include "wallet_core/swap/swap_watch.h"

#include <gtest/gtest.h>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

sqlite3* db(Wallet& w) {
  return test::raw_db(w);
}

// Empty when the lock is not watched, so tests can tell a missing row from height 0.
std::optional<std::uint64_t> from_height(Wallet& w, const Hash256& lock) {
  return *rows::optional(db(w), "SELECT from_height FROM swap_watch WHERE lock = ?1", {lock.view()},
                         rows::u64_0);
}

std::optional<std::uint64_t> marker(Wallet& w) {
  if (!w.meta().get("swap_rescan_from")->has_value()) return std::nullopt;
  return *w.meta().u64("swap_rescan_from");
}

// The witness is empty, so the spend reveals no secret and can't count as a claim.
Transaction spend_of(const OutPoint& op, const Hash256& to) {
  Transaction t;
  t.inputs.push_back(TxInput{op, Witness{}});
  t.outputs.push_back(test::payment(10, to));
  return t;
}

class SwapWatch : public ::testing::Test {
 protected:
  // With the tip at 20, a lock watched from 20 or below lies in synced blocks and needs a rescan,
  // while one from 21 on is met by normal syncing.
  void SetUp() override { test::set_tip(db(w), 20); }
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  const Hash256 lock = test::filled(0x61);
};

TEST_F(SwapWatch, FromHeightOnlyMovesDownAndLowersTheMarker) {
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 15));
  EXPECT_EQ(from_height(w, lock), 15u);
  EXPECT_EQ(marker(w), 15u);
  // Watching again from 18 must not raise the height, or payments between 15 and 18 could be
  // missed.
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 18));
  EXPECT_EQ(from_height(w, lock), 15u);
  EXPECT_EQ(marker(w), 15u);
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 9));
  EXPECT_EQ(from_height(w, lock), 9u);
  EXPECT_EQ(marker(w), 9u);
  // Another lock from a higher synced height keeps the lower marker.
  ASSERT_TRUE(wallet::watch_swap_lock(w, test::filled(0x62), 12));
  EXPECT_EQ(marker(w), 9u);
}

TEST_F(SwapWatch, LocksAboveTheTipNeedNoRescan) {
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 21));
  EXPECT_EQ(marker(w), std::nullopt);
  // For an own lock the height is chosen by the call: the tip plus one, 21. It also raises the
  // swap counter past number 4, hence the stored 5.
  ASSERT_TRUE(wallet::watch_own_swap_lock(w, 4, test::filled(0x63)));
  EXPECT_EQ(from_height(w, test::filled(0x63)), 21u);
  EXPECT_EQ(marker(w), std::nullopt);
  EXPECT_EQ(*w.meta().get("swap_next"), (Bytes{5, 0, 0, 0}));
}

TEST_F(SwapWatch, MarkerAboveTheTipIsDroppedUnread) {
  ASSERT_TRUE(w.meta().set_u64("swap_rescan_from", 30));
  test::TestChain chain;
  ASSERT_TRUE(wallet::scan_swap_locks(w, chain));
  // No block is requested, since nothing from height 30 on has been synced that could need a
  // second look.
  EXPECT_EQ(chain.calls, 0);
  EXPECT_EQ(marker(w), std::nullopt);
}

TEST_F(SwapWatch, RecordsPaymentsAndSpendsOfWatchedCoins) {
  // Watching from 25 avoids a rescan marker. That height does not filter recording: the payment at
  // 21 below is still stored.
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 25));
  Transaction pay = test::TestChain::pay(lock, 5'000, 3);
  // Neither this output nor the extension output may be recorded, although both carry the watched
  // lock. One has no amount and the other is not a plain payment, so a single coin remains.
  TxOutput zero = test::payment(0, lock);
  TxOutput ext;
  ext.amount = 9;
  ext.lock = lock;
  ext.kind = OutputKind::Extension{4, {1, 2}};
  pay.outputs.push_back(zero);
  pay.outputs.push_back(ext);
  const Hash256 txid = pay.txid();
  // The returned flag is false for a transaction that only pays the lock, and true below for one
  // that spends a recorded coin.
  EXPECT_EQ(*wallet::record_swap_coins(w, pay, txid, 21), false);
  EXPECT_EQ(test::count(db(w), "SELECT COUNT(*) FROM swap_coins"), 1);

  auto items = *wallet::swap_watch_list(w);
  // A coin's watch item is its txid followed by the output index in four bytes, 36 bytes in all; a
  // lock's item is the bare 32 bytes.
  Bytes coin_item(txid.bytes.begin(), txid.bytes.end());
  coin_item.insert(coin_item.end(), {0, 0, 0, 0});
  EXPECT_EQ(items, (std::vector<Bytes>{Bytes(lock.bytes.begin(), lock.bytes.end()), coin_item}));

  // A spend that is no claim of this lock records no secret.
  const Transaction spend = spend_of(OutPoint{txid, 0}, test::filled(0x70));
  EXPECT_EQ(*wallet::record_swap_coins(w, spend, spend.txid(), 22), true);
  auto coins = *wallet::swap_coins_of_lock(w, lock, 22);
  ASSERT_EQ(coins.size(), 1u);
  ASSERT_TRUE(coins[0].spend);
  EXPECT_EQ(coins[0].spend->height, 22u);
  EXPECT_EQ(coins[0].spend->tx, spend);
  EXPECT_FALSE(coins[0].spend->secret);
  EXPECT_TRUE(coins[0].coin_before_ref == false);  // tip 20 has not reached 22
  EXPECT_EQ(test::count(db(w), "SELECT COUNT(*) FROM swap_secrets"), 0);
  EXPECT_EQ(test::count(db(w), "SELECT COUNT(*) FROM swap_coins WHERE secret IS NULL"), 1);
  // Spent coins leave the watch items.
  EXPECT_EQ(wallet::swap_watch_list(w)->size(), 1u);
}

TEST_F(SwapWatch, ConfirmationsAndReferenceFlags) {
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 25));
  const Transaction low = test::TestChain::pay(lock, 1, 4), high = test::TestChain::pay(lock, 2, 5);
  ASSERT_TRUE(wallet::record_swap_coins(w, low, low.txid(), 10));
  ASSERT_TRUE(wallet::record_swap_coins(w, high, high.txid(), 24));
  const auto coins = *wallet::swap_coins_of_lock(w, lock, 15);
  ASSERT_EQ(coins.size(), 2u);
  EXPECT_EQ(coins[0].height, 10u);
  // The block holding the coin counts too: 20 - 10 + 1 = 11. A coin above the tip gets 0 instead
  // of a wrapped negative number.
  EXPECT_EQ(coins[0].confirmations, 11u);
  // The reference height is 15, so the coin at 10 lies before it and the one at 24 does not.
  EXPECT_TRUE(coins[0].coin_before_ref);
  EXPECT_EQ(coins[1].confirmations, 0u);  // above the tip
  EXPECT_FALSE(coins[1].coin_before_ref);
}

TEST_F(SwapWatch, RollbackKeepsWhatLiesBelow) {
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 25));
  const Transaction a = test::TestChain::pay(lock, 1, 6), b = test::TestChain::pay(lock, 2, 7);
  ASSERT_TRUE(wallet::record_swap_coins(w, a, a.txid(), 15));
  ASSERT_TRUE(wallet::record_swap_coins(w, b, b.txid(), 18));
  const Transaction spend = spend_of(OutPoint{a.txid(), 0}, test::filled(0x71));
  ASSERT_TRUE(wallet::record_swap_coins(w, spend, spend.txid(), 18));
  ASSERT_TRUE(rows::run(db(w), "INSERT INTO swap_secrets (hash, secret) VALUES (?1, ?1)",
                        {test::filled(0x72).view()}));
  // Height 18 itself is removed. That drops coin b and the spend of coin a, which becomes unspent
  // again. The watched lock stays, and so does the secret, because a secret once revealed remains
  // known even if its block is replaced.
  ASSERT_TRUE(wallet::rollback_from(w, 18));
  const auto coins = *wallet::swap_coins_of_lock(w, lock, 0);
  ASSERT_EQ(coins.size(), 1u);
  EXPECT_EQ(coins[0].height, 15u);
  EXPECT_FALSE(coins[0].spend);
  EXPECT_EQ(from_height(w, lock), 25u);
  EXPECT_EQ(test::count(db(w), "SELECT COUNT(*) FROM swap_secrets"), 1);
}

TEST_F(SwapWatch, ForgettingDropsTheLockAndItsCoins) {
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 25));
  const Transaction a = test::TestChain::pay(lock, 1, 8);
  ASSERT_TRUE(wallet::record_swap_coins(w, a, a.txid(), 15));
  ASSERT_TRUE(wallet::forget_swap_lock(w, lock));
  EXPECT_EQ(test::count(db(w), "SELECT COUNT(*) FROM swap_coins"), 0);
  EXPECT_EQ(from_height(w, lock), std::nullopt);
}

// The rescan over a real chain: a coin paid and claimed within the scanned
// range is found with its spend, and a vote-rejected block below the tip
// is skipped.
TEST(SwapRescan, FindsCoinsAndLaterSpendsSkipsRejectedBlocks) {
  test::TestChain chain;
  test::WalletDir dir;
  auto opened = Wallet::restore(dir.path(), Network::regtest, chain.genesis_row(),
                                test::test_words(), test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(opened);
  Wallet w = std::move(*opened);
  const Hash256 lock = test::filled(0x64), rejected_lock = test::filled(0x65);
  chain.append();
  const Transaction pay = test::TestChain::pay(lock, 4'000, 9);
  chain.append({pay});
  const Transaction spend = spend_of(OutPoint{pay.txid(), 0}, test::filled(0x73));
  chain.append({spend});
  const Block& bad = chain.append({test::TestChain::pay(rejected_lock, 5, 10)});
  chain.rejected.insert(bad.id());
  chain.append();
  SyncState st;
  // The first sync passes all blocks before any lock is watched, so the coins can be found only by
  // the rescan that the second sync runs.
  ASSERT_TRUE(wallet::sync_blocks_a(w, chain, st));
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 1));
  ASSERT_TRUE(wallet::watch_swap_lock(w, rejected_lock, 1));
  ASSERT_TRUE(wallet::sync_blocks_a(w, chain, st));
  EXPECT_EQ(marker(w), std::nullopt);
  const auto coins = *wallet::swap_coins_of_lock(w, lock, 0);
  ASSERT_EQ(coins.size(), 1u);
  // The genesis block has height 0 and one empty block follows, so the payment is at 2, its spend
  // at 3 and the rejected block at 4.
  EXPECT_EQ(coins[0].height, 2u);
  ASSERT_TRUE(coins[0].spend);
  EXPECT_EQ(coins[0].spend->height, 3u);
  EXPECT_TRUE(wallet::swap_coins_of_lock(w, rejected_lock, 0)->empty());
}

TEST(SwapRescan, FailingReadLeavesTheMarker) {
  test::TestChain chain;
  test::WalletDir dir;
  auto opened = Wallet::restore(dir.path(), Network::regtest, chain.genesis_row(),
                                test::test_words(), test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(opened);
  Wallet w = std::move(*opened);
  const Hash256 lock = test::filled(0x66);
  chain.append({test::TestChain::pay(lock, 4'000, 11)});
  chain.append();
  SyncState st;
  ASSERT_TRUE(wallet::sync_blocks_a(w, chain, st));
  ASSERT_TRUE(wallet::watch_swap_lock(w, lock, 1));
  // The chain moved on under the wallet: its tip is no longer the source's.
  chain.rewind(1);
  chain.append({}, 5);
  const auto r = wallet::scan_swap_locks(w, chain);
  ASSERT_FALSE(r);
  // The marker stays at 1 so that a later attempt starts over from there. The payment in block 1
  // must not be left behind as a partial result of the failed scan.
  EXPECT_EQ(marker(w), 1u);
  EXPECT_TRUE(wallet::swap_coins_of_lock(w, lock, 0)->empty());
}

}  // namespace
}  // namespace solvenby
