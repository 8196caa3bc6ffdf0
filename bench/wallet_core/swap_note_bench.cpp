// The swap-note search of the block scan over one block of 100
// transactions, each with an 80-byte data output that is no note of this
// wallet: every output is tried against the first 601 swap numbers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "wallet_core/db/wallet.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby {
namespace {

constexpr int kTransactions = 100;

void BM_SwapNoteSearchOfABlock(benchmark::State& state) {
  char tmpl[] = "/tmp/solvenby_note_bench_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  auto words = recovery_phrase::parse(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about");
  Hash256 genesis;
  genesis.bytes.fill(0x11);
  auto w = Wallet::restore(dir, Network::regtest, GenesisRow{genesis, genesis}, *words,
                           "bench password", KdfParams{64, 1, 1}, nullptr);
  if (!w) {
    state.SkipWithError(w.error().message().c_str());
    return;
  }
  std::vector<Transaction> txs;
  for (int i = 0; i < kTransactions; ++i) {
    Transaction t;
    Hash256 from;
    from.bytes.fill(static_cast<std::uint8_t>(i));
    t.inputs.push_back(TxInput{OutPoint{from, 0}, Witness{}});
    Bytes payload(80);
    for (std::size_t k = 0; k < payload.size(); ++k)
      payload[k] = static_cast<std::uint8_t>(i * 131 + k * 17 + 5);
    t.outputs.push_back(*DataOutput::create(payload));
    txs.push_back(std::move(t));
  }
  std::vector<Hash256> ids;
  for (const auto& t : txs) ids.push_back(t.txid());
  for (auto _ : state) {
    for (int i = 0; i < kTransactions; ++i) {
      auto r = wallet::find_swap_note(*w, txs[i], ids[i], 5);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTransactions);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SwapNoteSearchOfABlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
