// Opening a Bitcoin wallet store of 10,000 transactions and asking for its
// balance and history, beside bare SQLite reading the same rows in the same
// run (the goal: within 3 times the bare read).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "btc/store/wallet_store.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_account.h"
#include "btc/wallet/btc_wallet.h"

namespace {

using namespace solvenby;
using namespace solvenby::btc;

// A file-backed wallet is filled once in the temporary directory, and the benchmarks then read
// that same file, each fetching its path before its timed loop so that the filling is never
// measured. One benchmark times the whole open with its queries, three time parts of it, and the
// last reads the tables through plain SQLite as the floor. All wallets here use the one account(),
// so a reopened store meets the keys it was written with.
constexpr int kTxs = 10'000;
// kTxs should be a multiple of this: the block count is an integer division, so 10,050
// transactions would still give 100 blocks and drop the last 50.
constexpr int kPerBlock = 100;

const btc::test::TestAccount& account() {
  static const btc::test::TestAccount a(BtcCoin::Bitcoin, Network::regtest, 61);
  return a;
}

// Creates the file if it is absent, which store_path() relies on after removing the old one.
sqlite3* open_db(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return db;
}

// The store, made once: 100 blocks of 100 foreign payments to 50 addresses.
const std::string& store_path() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / "slvb-btc-store-bench";
    std::filesystem::create_directories(dir);
    const std::string p = (dir / "btc.db").string();
    // A file left by an earlier run would already hold blocks and transactions, so the store
    // starts from nothing each time the program runs.
    std::filesystem::remove(p);
    auto w = BtcWallet::open_with_store(open_db(p), account().keys());
    for (int b = 0; b < kTxs / kPerBlock; ++b) {
      // Each block is built on the wallet's current state, so it must be applied before the next
      // one is made.
      std::vector<Transaction> txs;
      for (int i = 0; i < kPerBlock; ++i) {
        const int n = b * kPerBlock + i;
        Transaction tx = btc::test::foreign_payment(
            account().script_at(Keychain::External, static_cast<std::uint32_t>(n % 50)),
            10'000 + static_cast<std::uint64_t>(n), static_cast<std::uint8_t>(n));
        // The byte passed above repeats every 256 transactions (n = 0 and n = 256 both give 0), so
        // it can't tell 10,000 inputs apart. Confirmed transactions that spend the same output
        // would conflict with each other.
        tx.inputs[0].prevout.vout = static_cast<std::uint32_t>(n);  // distinct inputs
        txs.push_back(std::move(tx));
      }
      (void)w->apply_update(btc::test::next_block(*w, txs));
    }
    return p;
  }();
  return path;
}

void BM_OpenStoreBalanceHistory(benchmark::State& state) {
  const std::string& path = store_path();
  for (auto _ : state) {
    auto w = BtcWallet::open_with_store(open_db(path), account().keys());
    if (!w) {
      // SkipWithError doesn't leave the loop body by itself; the break keeps the empty result from
      // being dereferenced below.
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(w->balance_summary());
    benchmark::DoNotOptimize(w->transactions());
  }
}
BENCHMARK(BM_OpenStoreBalanceHistory)->Unit(benchmark::kMillisecond);

// The parts of the figure above: the store's load alone as the open makes
// it (transactions kept in their compact form), the same load parsing every
// transaction, and the queries on an open wallet.
void BM_StoreLoadOnly(benchmark::State& state) {
  const std::string& path = store_path();
  for (auto _ : state) {
    sqlite3* db = open_db(path);
    benchmark::DoNotOptimize(btc::wallet_store::load_stored(db));
    sqlite3_close(db);
  }
}
BENCHMARK(BM_StoreLoadOnly)->Unit(benchmark::kMillisecond);

void BM_StoreLoadParsingEveryTx(benchmark::State& state) {
  const std::string& path = store_path();
  for (auto _ : state) {
    sqlite3* db = open_db(path);
    benchmark::DoNotOptimize(btc::wallet_store::load(db));
    sqlite3_close(db);
  }
}
BENCHMARK(BM_StoreLoadParsingEveryTx)->Unit(benchmark::kMillisecond);

void BM_BalanceAndHistoryOnly(benchmark::State& state) {
  // Opened before the loop, so the load stays out of the figure and the queries repeat on one
  // unchanged wallet.
  auto w = BtcWallet::open_with_store(open_db(store_path()), account().keys());
  for (auto _ : state) {
    benchmark::DoNotOptimize(w->balance_summary());
    benchmark::DoNotOptimize(w->transactions());
  }
}
BENCHMARK(BM_BalanceAndHistoryOnly)->Unit(benchmark::kMillisecond);

void BM_BareSqliteSameRows(benchmark::State& state) {
  const std::string& path = store_path();
  const char* queries[] = {
      "SELECT descriptor, change_descriptor, network FROM bdk_wallet",
      "SELECT block_height, block_hash FROM bdk_blocks",
      "SELECT txid, raw_tx, first_seen, last_seen, last_evicted FROM bdk_txs",
      "SELECT txid, vout, value, script FROM bdk_txouts",
      "SELECT txid, block_height, block_hash, confirmation_time FROM bdk_anchors",
      "SELECT descriptor_id, last_revealed FROM bdk_descriptor_last_revealed",
      "SELECT descriptor_id, spk_index, spk FROM bdk_descriptor_derived_spks"};
  for (auto _ : state) {
    sqlite3* db = open_db(path);
    std::size_t bytes = 0;
    // One transaction around all seven queries gives them a single view of the file and saves
    // taking and releasing the read lock for each.
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    for (const char* q : queries) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, q, -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
          // Asking for the length and the pointer of each column makes SQLite hand over the value;
          // integer columns are turned into text for this. The sum gives the reads a result that
          // is used.
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
          benchmark::DoNotOptimize(sqlite3_column_blob(s, c));
        }
      // sqlite3_close refuses to close a connection that still has an unfinalized statement.
      sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BareSqliteSameRows)->Unit(benchmark::kMillisecond);

}  // namespace
