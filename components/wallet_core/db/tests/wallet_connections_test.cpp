// Two handles (as two processes would have) on one wallet: a write that
// meets the other's write lock waits for it instead of failing at once.
#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::count;
using test::WalletDir;

std::int64_t busy_timeout_ms(sqlite3* db) {
  return count(db, "PRAGMA busy_timeout");
}

TEST(WalletConnections, AWriteWaitsForTheOtherHandlesTransaction) {
  WalletDir dir;
  Wallet first = test::restored_wallet(dir.path());
  auto second =
      Wallet::open(dir.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(second) << second.error().message();
  sqlite3* db1 = test::raw_db(first);
  sqlite3* db2 = test::raw_db(*second);
  // A few seconds: long enough for any of the wallet's own transactions.
  EXPECT_GE(busy_timeout_ms(db1), 2'000);
  EXPECT_GE(busy_timeout_ms(db2), 2'000);

  FinalityKey k1{}, k2{};
  k1.fill(0x01);
  k2.fill(0x02);
  // The first handle holds the write lock while the second starts its write.
  auto tx = sql::Transaction::begin(db1);
  ASSERT_TRUE(tx);
  std::latch started(1);
  std::optional<Result<void, WalletError>> written;
  std::thread writer([&] {
    started.count_down();
    written = second->coins().record_burned_key(k2, 7);
  });
  started.wait();
  ASSERT_TRUE(first.coins().record_burned_key(k1, 5));
  ASSERT_TRUE(tx->commit());
  writer.join();
  ASSERT_TRUE(written.has_value());
  ASSERT_TRUE(*written) << written->error().message();
  EXPECT_EQ(count(db1, "SELECT COUNT(*) FROM burned_keys"), 2);
  EXPECT_EQ(count(db2, "SELECT COUNT(*) FROM burned_keys"), 2);
}

}  // namespace
}  // namespace solvenby
