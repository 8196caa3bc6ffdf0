// Syncing 10,000 regtest blocks into a wallet watching 1,000 addresses on
// its sealed database; one block in 50 pays the wallet, the rest are
// passed by their compact filter alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "consensus/primitives/spend_condition.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/testing/raw_db.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

// Builds one chain in memory, then for each iteration restores a wallet in a new temporary
// directory, writes its addresses straight into the database and times only the sync call. The
// paid locks are derived from the same recovery words the wallet is restored from, so the paying
// blocks match rows in its address table. A failed setup step, a failed sync or a wrong final
// height aborts the run.
const int kBlocks = bench::sized(10'000, 300);
constexpr int kAddresses = 1'000;

// A lock no wallet owns.
Hash256 address_lock(int i) {
  Hash256 h;
  h.bytes.fill(0x3C);
  // The low 24 bits of the number go in, lowest byte first, so different numbers below 2^24 give
  // different locks. The largest used here, 50,000 + 80,000 + 7 = 130,007, needs the third byte.
  h.bytes[0] = static_cast<std::uint8_t>(i);
  h.bytes[1] = static_cast<std::uint8_t>(i >> 8);
  h.bytes[2] = static_cast<std::uint8_t>(i >> 16);
  return h;
}

void BM_SyncTenThousandBlocks(benchmark::State& state) {
  auto words = recovery_phrase::parse(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about");
  // The wallet's first 1,000 receive addresses, derived once.
  std::vector<Hash256> own;
  {
    auto keys = WalletKeys::make(recovery_phrase::seed(*words), Network::regtest);
    for (int i = 0; i < kAddresses; ++i) {
      auto secret = hd::derive_key(keys, KeyKind::Receive, static_cast<std::uint32_t>(i));
      if (!secret) std::abort();
      own.push_back(SpendCondition::single(keys::public_key_33(*secret)).lock_v0());
    }
  }
  test::TestChain chain;
  for (int h = 1; h <= kBlocks; ++h) {
    std::vector<Transaction> txs;
    for (int k = 0; k < 8; ++k)  // traffic that is not the wallet's
      txs.push_back(test::TestChain::pay(address_lock(50'000 + h * 8 + k), 1'000,
                                         static_cast<std::uint8_t>(k)));
    // Block 50 pays address 5, block 100 address 10, and block 10,000 wraps to address 0, so the
    // 200 payments go to 200 different addresses.
    if (h % 50 == 0)
      txs.push_back(test::TestChain::pay(own[(h / 50) * 5 % kAddresses], 10'000, 0xFE));
    chain.append(std::move(txs));
  }
  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/solvenby_syncbench_XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    {
      auto w = Wallet::restore(dir, Network::regtest, chain.genesis_row(), *words, "bench password",
                               KdfParams{64, 1, 1}, nullptr);
      if (!w) std::abort();
      // One transaction around all the inserts, so SQLite commits once and not per row.
      if (!sql::exec(test::raw_db(*w), "BEGIN")) std::abort();
      for (int i = 0; i < kAddresses; ++i) {
        auto st =
            sql::prepare(test::raw_db(*w),
                         "INSERT OR IGNORE INTO addresses (chain, idx, lock) VALUES (0, ?1, ?2)");
        if (!st || !st->bind(1, std::int64_t{i}) || !st->bind(2, own[i].view()) || !st->run())
          std::abort();
      }
      if (!sql::exec(test::raw_db(*w), "COMMIT")) std::abort();
      SyncState sync_state;
      state.ResumeTiming();
      auto r = wallet::sync_blocks_a(*w, chain, sync_state);
      state.PauseTiming();
      if (!r || r->height != static_cast<std::uint64_t>(kBlocks)) std::abort();
      state.counters["fetched"] = static_cast<double>(r->blocks_fetched);
    }
    // The wallet has gone out of scope by now, so its directory is removed after it; the error
    // code keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_SyncTenThousandBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace solvenby
