// Balance, coin-list and history queries of a wallet holding 100,000 unspent
// coins (and as many history rows; SOLVENBY_BENCH_COINS sets another
// number, e.g. 1000000), on its sealed database. Each
// repetition times one call, so the aggregates (mean, median, p99) are over
// single queries; the first call of a run warms the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/testing/raw_db.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

int coin_count() {
  const char* n = std::getenv("SOLVENBY_BENCH_COINS");
  const int v = n != nullptr ? std::atoi(n) : 0;
  return v > 0 ? v : bench::sized(100'000, 2'000);
}
const int kCoins = coin_count();
const int kRuns = bench::sized(200, 3);

// The 99th percentile of the per-call times, interpolated between ranks.
double p99(const std::vector<double>& v) {
  if (v.empty()) return 0;
  std::vector<double> s(v);
  std::sort(s.begin(), s.end());
  const double rank = 0.99 * static_cast<double>(s.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const std::size_t hi = std::min(lo + 1, s.size() - 1);
  return s[lo] + (s[hi] - s[lo]) * (rank - static_cast<double>(lo));
}

// One call per repetition, reported as aggregates only.
void per_call(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRuns)
      ->ComputeStatistics("p99", p99)
      ->ReportAggregatesOnly(true);
}

struct BigWallet {
  std::filesystem::path dir;
  std::optional<Wallet> wallet;
  Hash256 some_txid{};

  BigWallet() {
    char tmpl[] = "/tmp/solvenby_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto words = recovery_phrase::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    GenesisRow genesis;
    genesis.id.bytes.fill(0x11);
    auto w = Wallet::restore(dir, Network::regtest, genesis, *words, "bench password",
                             KdfParams{64, 1, 1}, nullptr);
    if (!w) std::abort();
    wallet.emplace(std::move(*w));
    fill();
  }
  ~BigWallet() {
    wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void fill() {
    sqlite3* db = test::raw_db(*wallet);
    const Hash256 lock = *wallet->addresses().derived_lock(KeyKind::Receive, 0);
    (void)sql::exec(db, "BEGIN");
    auto coin = *sql::prepare(db,
                              "INSERT INTO coins (txid, vout, amount, lock, height, coinbase, "
                              "kind, output) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
    auto hist = *sql::prepare(db,
                              "INSERT INTO history (txid, height, time, received, sent, fee) "
                              "VALUES (?1, ?2, ?3, ?4, 0, NULL)");
    for (int i = 0; i < kCoins; ++i) {
      Hash256 txid{};
      for (int b = 0; b < 4; ++b) txid.bytes[b] = static_cast<std::uint8_t>(i >> (8 * b));
      txid.bytes[31] = 0xAB;
      if (i == kCoins / 2) some_txid = txid;
      TxOutput out;
      out.amount = 1'000 + static_cast<std::uint64_t>(i % 9'973);
      out.lock = lock;
      codec::Writer w;
      out.encode(w);
      const std::int64_t height = 1 + i / 50;
      coin.reset();
      (void)coin.bind(1, txid.view());
      (void)coin.bind(2, std::int64_t{0});
      (void)coin.bind(3, static_cast<std::int64_t>(out.amount));
      (void)coin.bind(4, lock.view());
      (void)coin.bind(5, height);
      (void)coin.bind(6, std::int64_t{i % 100 == 0 ? 1 : 0});
      (void)coin.bind(7, w.view());
      (void)coin.run();
      hist.reset();
      (void)hist.bind(1, txid.view());
      (void)hist.bind(2, height);
      (void)hist.bind(3, std::int64_t{1'800'000'000} + i);
      (void)hist.bind(4, static_cast<std::int64_t>(out.amount));
      (void)hist.run();
    }
    auto tip =
        *sql::prepare(db, "INSERT INTO blocks (height, hash, filter_root) VALUES (?1, ?2, ?2)");
    (void)tip.bind(1, std::int64_t{1 + kCoins / 50});
    (void)tip.bind(2, lock.view());
    (void)tip.run();
    (void)sql::exec(db, "COMMIT");
  }
};

BigWallet& big() {
  static BigWallet w;
  return w;
}

// The balances asked for again with nothing changed: the kept ones.
void BM_Balances(benchmark::State& state) {
  Wallet& w = *big().wallet;
  for (auto _ : state) {
    auto b = w.coins().balances();
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_Balances)->Apply(per_call);

// Writes a row the balances do not read: the kept ones still hold.
void touch_meta(sqlite3* db) {
  static std::uint8_t n = 0;
  ++n;
  auto st = *sql::prepare(db,
                          "INSERT INTO meta (key, value) VALUES ('bench_touch', ?1) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  (void)st.bind(1, ByteView(&n, 1));
  (void)st.run();
}

// Writes a coin's row (a column the balances do not use), so balances kept
// from before no longer hold.
void touch_coin(sqlite3* db, const Hash256& txid) {
  static std::int64_t n = 0;
  ++n;
  auto st = *sql::prepare(db, "UPDATE coins SET reward = ?1 WHERE txid = ?2");
  (void)st.bind(1, n);
  (void)st.bind(2, txid.view());
  (void)st.run();
}

// The balances after a write (untimed) to an unrelated table before each
// call: the kept ones.
void BM_BalancesAfterWrite(benchmark::State& state) {
  Wallet& w = *big().wallet;
  for (auto _ : state) {
    state.PauseTiming();
    touch_meta(test::raw_db(w));
    state.ResumeTiming();
    auto b = w.coins().balances();
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_BalancesAfterWrite)->Apply(per_call);

// The balances after a write (untimed) to the coins before each call: each
// call reads the tables.
void balances_after_coin_writes(benchmark::State& state) {
  BigWallet& big_wallet = big();
  Wallet& w = *big_wallet.wallet;
  for (auto _ : state) {
    state.PauseTiming();
    touch_coin(test::raw_db(w), big_wallet.some_txid);
    state.ResumeTiming();
    auto b = w.coins().balances();
    benchmark::DoNotOptimize(b);
  }
}

void BM_BalancesAfterCoinWrite(benchmark::State& state) {
  balances_after_coin_writes(state);
}
BENCHMARK(BM_BalancesAfterCoinWrite)->Apply(per_call);

// Spends a coin (unconfirmed) or makes it unspent again, alternately: a coin
// change that moves the plain payments' total.
void flip_spent(sqlite3* db, const Hash256& txid) {
  static bool spent = false;
  spent = !spent;
  auto st = *sql::prepare(db, spent ? "UPDATE coins SET spent_txid = x'01' WHERE txid = ?1"
                                    : "UPDATE coins SET spent_txid = NULL WHERE txid = ?1");
  (void)st.bind(1, txid.view());
  (void)st.run();
}

// The balances after a coin is spent or unspent (untimed) before each call.
void BM_BalancesAfterSpend(benchmark::State& state) {
  BigWallet& big_wallet = big();
  Wallet& w = *big_wallet.wallet;
  for (auto _ : state) {
    state.PauseTiming();
    flip_spent(test::raw_db(w), big_wallet.some_txid);
    state.ResumeTiming();
    auto b = w.coins().balances();
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_BalancesAfterSpend)->Apply(per_call);

// The same with an inheritance claim: its lock's coins are taken one by one.
void BM_BalancesWithClaim(benchmark::State& state) {
  Wallet& w = *big().wallet;
  Hash256 claim_lock{};
  claim_lock.bytes.fill(0xC5);
  w.addresses().set_claims({{0, 10, claim_lock}});
  balances_after_coin_writes(state);
  w.addresses().set_claims({});
}
BENCHMARK(BM_BalancesWithClaim)->Apply(per_call);

// The bare library beside the balances: the plain-payment sum that
// balances() runs over every unspent coin, prepared and stepped with sqlite3
// on the same connection; through the narrow amounts index it reads, and
// through the wider coins_unspent_sums for comparison.
void BM_BareSqlitePlainSum(benchmark::State& state, const char* index) {
  sqlite3* db = test::raw_db(*big().wallet);
  const std::string text = std::string("SELECT SUM(amount) FROM coins INDEXED BY ") + index +
                           " WHERE spent_txid IS NULL AND " + wallet::kPlainPayment + " = 1";
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
    std::int64_t sum = 0;
    if (sqlite3_step(st) == SQLITE_ROW) sum = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK_CAPTURE(BM_BareSqlitePlainSum, amounts_index, "coins_unspent_plain_amounts")
    ->Apply(per_call);
BENCHMARK_CAPTURE(BM_BareSqlitePlainSum, sums_index, "coins_unspent_sums")->Apply(per_call);

void BM_CoinList(benchmark::State& state) {
  Wallet& w = *big().wallet;
  for (auto _ : state) {
    auto c = w.coins().views();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CoinList)->Apply(per_call);

// A page of the coin list: from the start, or after the coin in the middle
// of the list (the cost should follow the page, not where it starts).
void BM_CoinPage(benchmark::State& state) {
  Wallet& w = *big().wallet;
  const auto limit = static_cast<std::uint32_t>(state.range(0));
  std::optional<CoinListKey> after;
  if (state.range(1) != 0) {
    const auto middle = *w.coins().view_page(std::nullopt, kCoins / 2);
    after = CoinListKey{middle.back().amount, middle.back().txid, middle.back().vout};
  }
  for (auto _ : state) {
    auto c = w.coins().view_page(after, limit);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CoinPage)
    ->ArgNames({"page", "from_middle"})
    ->Args({50, 0})
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->Apply(per_call);

// The bare library beside the coin list and its pages: the same rows of
// the same index stepped with sqlite3 and their columns copied out, with no
// typed checks, decoding or coin states.
void BM_BareSqliteCoinRows(benchmark::State& state) {
  sqlite3* db = test::raw_db(*big().wallet);
  const auto limit = state.range(0);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT txid, vout, output, height, coinbase FROM coins WHERE spent_txid IS "
                       "NULL ORDER BY amount DESC, txid, vout",
                       -1, &st, nullptr);
    std::int64_t n = 0;
    std::size_t bytes = 0;
    while (n < limit && sqlite3_step(st) == SQLITE_ROW) {
      Bytes txid(static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)),
                 static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0)) +
                     sqlite3_column_bytes(st, 0));
      Bytes output(static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 2)),
                   static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 2)) +
                       sqlite3_column_bytes(st, 2));
      bytes += txid.size() + output.size() +
               static_cast<std::size_t>(sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 3) +
                                        sqlite3_column_int64(st, 4));
      ++n;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BareSqliteCoinRows)->ArgName("rows")->Arg(1'000)->Arg(kCoins)->Apply(per_call);

void BM_History(benchmark::State& state) {
  Wallet& w = *big().wallet;
  const auto limit = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto h = w.history().entries(limit);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_History)->Arg(50)->Arg(1'000)->Apply(per_call);

void BM_TransactionDetails(benchmark::State& state) {
  Wallet& w = *big().wallet;
  const Hash256 txid = big().some_txid;
  for (auto _ : state) {
    auto d = w.history().details(txid);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_TransactionDetails)->Apply(per_call);

}  // namespace
}  // namespace solvenby
