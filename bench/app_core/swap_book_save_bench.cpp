// Saving the swap book at its caps (200 Bitcoin and 200 Litecoin payments,
// 50 ended and 3 open swaps, an own offer and its accepts): the JSON
// written, sealed into "swaps.sealed" and "swaps-due.json" rewritten,
// beside the bare sealed write of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app_core/swaps/swap_files.h"
#include "common/secret.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby {
namespace {

using namespace swaps;

// Builds one swap record from fixed values and its counter, so every run saves the same book. The
// counter's parity picks the side: 4 is a maker giving SLVB, 5 a taker giving BTC. Only an ended
// record gets an outcome; an open one keeps the default.
SwapRecord record(std::uint32_t counter, bool open) {
  SwapRecord r;
  r.counter = counter;
  r.maker = counter % 2 == 0;
  r.give = r.maker ? Asset::slvb : Asset::btc;
  r.give_amount = 123'456'789;
  r.get_amount = 987'654;
  r.their_key = "02" + std::string(64, 'a');
  r.hash = std::string(64, 'b');
  r.our_timeout = 1'440;
  r.their_timeout = 800'066;
  r.slvb_from = 1'000'000 + counter;
  r.btc_from = 800'000;
  r.taker_gives_up_at = 1'000'360;
  r.created = 1'767'225'600 + counter;
  r.our_lock_txid = std::string(64, 'c');
  // Ended records carry this spend too, so the 400-character string appears 53 times in the book,
  // 21,200 characters in all.
  r.spend = PendingSpend{true, std::string(64, 'd'), 800'010, std::string(400, '0'), 2'500};
  if (!open) r.outcome = Outcome::swapped;
  r.act_by = 1'767'229'200;
  r.told = {"locked", "claim", "done"};
  return r;
}

// Fills each list the save has to write. Counters 0 to 49 are ended swaps and 50 to 52 open ones;
// the offer (60) and the retired counters (55, 56) stay clear of them.
SwapBook book_at_caps() {
  SwapBook b;
  for (std::uint32_t i = 0; i < 53; ++i) {
    b.records.push_back(record(i, i >= 50));
    b.known.insert(i);
  }
  for (std::uint64_t i = 0; i < SwapBook::kMaxCoinSends; ++i) {
    b.btc_sends.push_back({std::string(64, 'e'), "bc1q" + std::string(38, 'x'), 10'000 + i});
    b.ltc_sends.push_back({std::string(64, 'f'), "ltc1q" + std::string(38, 'y'), 20'000 + i});
  }
  OfferRecord o;
  o.counter = 60;
  o.key = Secret::from_text(std::string(64, '7'));
  o.coin = Asset::ltc;
  o.maker_gives_slvb = true;
  o.slvb_amount = 100'000'000;
  o.coin_amount = 50'000'000;
  o.maker_window = 1'440;
  o.taker_window = 264;
  o.expires = 1'767'300'000;
  o.created = 1'767'225'600;
  o.fee = 100'000;
  o.fee_txid = std::string(64, '9');
  o.state = OfferState::posted;
  o.id = std::string(64, '8');
  b.offer = std::move(o);
  // The numbers 50 to 52 match the counters of the three open records above.
  for (std::uint32_t i = 0; i < 3; ++i)
    b.accepts.push_back({std::string(64, '1'), std::string(64, '2'), 50 + i, 1'767'225'600});
  b.retired_counters = {55, 56};
  return b;
}

struct BenchWallet {
  std::filesystem::path dir;
  std::optional<Wallet> wallet;
  SwapBook book = book_at_caps();

  // Restores a wallet in a fresh temporary folder, so no two fixtures share files. Setup runs
  // before the timed loop and aborts if the restore fails.
  BenchWallet() {
    // A writable array, since mkdtemp replaces the X characters in place.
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
  }
  ~BenchWallet() {
    // The wallet is closed before its folder is deleted; as a member it would otherwise outlive
    // this body.
    wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_SaveSwapBookAtCaps(benchmark::State& st) {
  BenchWallet f;
  for (auto _ : st) {
    if (!save_swap_book(*f.wallet, f.book)) std::abort();
  }
  // Serialized once more outside the timed loop, only to report the size.
  auto text = f.book.serialize();
  st.counters["json_bytes"] = static_cast<double>(text->size());
  wipe_text(*text);
}
BENCHMARK(BM_SaveSwapBookAtCaps)->Unit(benchmark::kMicrosecond);

// The book's JSON alone, for the breakdown.
void BM_SerializeSwapBookAtCaps(benchmark::State& st) {
  const SwapBook book = book_at_caps();
  for (auto _ : st) {
    auto text = book.serialize();
    if (!text) std::abort();
    // The wipe is inside the loop, so its cost is part of this figure.
    wipe_text(*text);
  }
}
BENCHMARK(BM_SerializeSwapBookAtCaps)->Unit(benchmark::kMicrosecond);

// The bare figure: the same bytes handed to the sealed write alone.
void BM_BareSealedWriteOfTheSameBytes(benchmark::State& st) {
  BenchWallet f;
  auto text = f.book.serialize();
  if (!text) std::abort();
  // A view, not a copy: the text must stay alive and unwiped until the loop ends.
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  for (auto _ : st) {
    if (!wallet::write_swap_records(*f.wallet, bytes)) std::abort();
  }
  wipe_text(*text);
}
BENCHMARK(BM_BareSealedWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
