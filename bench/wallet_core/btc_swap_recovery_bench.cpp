// The Bitcoin recovery scan over one signed payment of the wallet whose
// 80-byte data output is no note of it, so every one of the usual 601 swap
// numbers is tried; beside it, in the same run, 601 bare note-key
// derivations with their trial decryption and note check (the goal: the
// scan within 1.2 times the bare figure).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "btc/address/address_checks.h"
#include "btc/primitives/script.h"
#include "btc/testing/fake_chain.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/spend/btc_payments.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby {
namespace {

// Times the Bitcoin swap recovery scan against a plain loop of note-key derivations. Both
// benchmarks share one lazily built Fixture, which restores a wallet, funds an in-memory Bitcoin
// wallet and signs one payment carrying the 80 payload bytes. A failed setup step leaves its text
// in the error field, and both benchmarks test that field first and skip when it is set. The plain
// loop works on the same payload, so the two figures cover the same note bytes.
constexpr std::uint32_t kNumbers = 601;

struct Fixture {
  std::filesystem::path dir;
  std::optional<Wallet> wallet;
  std::optional<btc::BtcWallet> coin;
  Bytes payload = Bytes(80);
  std::string error;

  Fixture() {
    char tmpl[] = "/tmp/solvenby_btc_recovery_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    dir = ::mkdtemp(tmpl);
    auto words = recovery_phrase::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    Hash256 genesis;
    genesis.bytes.fill(0x11);
    auto w = Wallet::restore(dir, Network::regtest, GenesisRow{genesis, genesis}, *words,
                             "bench password", KdfParams{64, 1, 1}, nullptr);
    if (!w) {
      error = w.error().message();
      return;
    }
    wallet.emplace(std::move(*w));
    auto keys = wallet::btc_account_key(*wallet);
    if (!keys) {
      error = keys.error().message();
      return;
    }
    coin.emplace(std::move(*btc::BtcWallet::open_in_memory(*keys)));
    // The order matters: the foreign payment of 1,000,000 to this address is applied first and
    // three empty blocks follow, so the wallet has a coin to fund the 100,000 payment built below.
    const auto [address, index] = *coin->reveal_receive_address();
    (void)index;
    (void)coin->apply_update(btc::test::next_block(
        *coin, {btc::test::foreign_payment(coin->parse_recipient(address)->script, 1'000'000, 1)}));
    (void)coin->apply_update(btc::test::empty_blocks(*coin, 3));
    // A fixed pattern keeps runs comparable: k = 0 gives 5, k = 1 gives 22, and k = 15 gives 260,
    // which the cast wraps to 4.
    for (std::size_t k = 0; k < payload.size(); ++k)
      payload[k] = static_cast<std::uint8_t>(k * 17 + 5);
    const std::string to = *btc::btc_address::from_script(btc::script::p2wpkh(btc::Hash160{{7}}),
                                                          btc::BtcNetwork::Regtest);
    auto built = coin->build_payment(to, 100'000, 1'000, false, ByteView(payload));
    auto signer =
        hd::btc_signer(wallet->keys().seed.view(), Network::regtest, btc::BtcCoin::Bitcoin);
    if (!built || !signer) {
      error = "no payment built";
      return;
    }
    // Signing consumes the built payment, and the result must also be applied to the coin wallet,
    // because the scan is handed only the two wallets and no transaction.
    auto signed_tx = coin->sign_payment(std::move(*built), **signer);
    if (!signed_tx || !coin->apply_and_persist(signed_tx->tx, 1'700'000'000)) error = "not signed";
  }
  // The wallet is destroyed before its directory is deleted, and the error_code overload keeps a
  // failed delete from throwing out of the destructor.
  ~Fixture() {
    wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BtcRecoveryScanOfOneNote(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto r = wallet::recover_btc_swaps(*f.wallet, *f.coin);
    // An empty result is the expected one; a found note would mean the payload no longer stands
    // for the case being measured.
    if (!r || !r->empty()) {
      state.SkipWithError("the scan failed or found a note");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_BtcRecoveryScanOfOneNote)->Unit(benchmark::kMillisecond);

void BM_BareNoteKeyTrials(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kNumbers; ++i) {
      Secret key = swap_note::note_key(f.wallet->keys().seed.view(), Network::regtest, i);
      // Each number needs a fresh copy, since the keystream is applied to the buffer in place and
      // would otherwise act on the previous trial's output.
      std::array<std::uint8_t, swap_note::kNoteSize> buffer{};
      std::copy(f.payload.begin(), f.payload.end(), buffer.begin());
      if (!swap_note::keystream(key.view(), buffer)) state.SkipWithError("no keystream");
      auto deal = swap_note::parse_note(ByteView(buffer.data(), buffer.size()));
      benchmark::DoNotOptimize(deal);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_BareNoteKeyTrials)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
