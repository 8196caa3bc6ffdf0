// One full safety operation on a state at its caps (4,096 paid, 1,024
// signed transactions, 256 price marks): load the sealed file with its pin
// check, take a hold under the limits, reseal and save.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {
namespace {

// Fills a temporary wallet's safety state to its caps, then times loading it, taking and releasing
// a hold, and saving it again. The benchmark owns its wallet as a local, so each call of the
// benchmark function starts from a newly filled state and removes the directory at the end. Any
// failed step aborts the program, so no figure comes from a partly built state.
struct FullWallet {
  std::filesystem::path dir;
  std::optional<Wallet> wallet;

  FullWallet() {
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
    auto s = *wallet->safety().state();
    s.chain_time = wallet->wall_clock().unix_seconds();
    s.settings = {std::nullopt, std::nullopt};
    for (std::uint32_t i = 0; i < 4'096; ++i) {
      safety::Hash32 to{};
      // Two bytes of the counter keep all 4,096 recipients distinct: i = 300 is stored as 44 and
      // 1.
      to[0] = static_cast<std::uint8_t>(i);
      to[1] = static_cast<std::uint8_t>(i >> 8);
      s.paid.push_back({to, s.chain_time});
      s.usd.paid.push_back({to, s.chain_time});
    }
    for (std::uint32_t i = 0; i < 1'024; ++i) {
      safety::Hash32 txid{};
      txid[0] = static_cast<std::uint8_t>(i);
      txid[1] = static_cast<std::uint8_t>(i >> 8);
      s.remember_signed({"BTC", txid});
    }
    for (int i = 0; i < 256; ++i) {
      // Each asset is priced twice, the older price first: one three days (259,200 seconds) before
      // the chain time, then one at it.
      s.note_price("COIN" + std::to_string(i), 1'000'000 + i, s.chain_time - 86'400 * 3);
      s.note_price("COIN" + std::to_string(i), 2'000'000 + i, s.chain_time);
    }
    if (!wallet->safety().save(s)) std::abort();
  }
  ~FullWallet() {
    wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_SafetyOperationAtCaps(benchmark::State& st) {
  FullWallet f;
  Wallet& w = *f.wallet;
  safety::Hash32 to{};
  // With every byte set to 0x5A, this recipient matches none of those added above, whose bytes
  // after the second are zero.
  to.fill(0x5A);
  for (auto _ : st) {
    auto s = w.safety().state();
    if (!s) std::abort();
    const std::uint64_t now = w.wall_clock().unix_seconds();
    auto hold = s->check_own_chain_send(1'000, to, true, now, 0);
    if (!hold) std::abort();
    // The hold is released before the save, so that holds do not pile up in the stored state from
    // one iteration to the next.
    s->release_hold(*hold, std::nullopt);
    if (!w.safety().save(*s)) std::abort();
    benchmark::DoNotOptimize(*hold);
  }
}
BENCHMARK(BM_SafetyOperationAtCaps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
