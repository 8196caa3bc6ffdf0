// Signing a payment of 50 inputs through the wallet (the fee and depth
// checks, BIP-143 hashes, the account signer's key step and its low-R
// signatures, the witnesses) beside 50 bare libsecp256k1 ECDSA signatures
// by the same keys over the same hashes in the same run (the goal: within
// 1.5 times), and the same bare signatures ground to a low R as the signer
// grinds them (a second signature for about every other input).
#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <array>
#include <vector>

#include "bench_smoke.h"
#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/primitives/script.h"
#include "btc/testing/fake_chain.h"
#include "btc/wallet/btc_wallet.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "wallet_core/keys/key_derivation.h"

namespace {

using namespace solvenby;
using namespace solvenby::btc;

// The constructor funds an in-memory wallet with one coin per input, builds a payment that spends
// them all, and then derives for each input the hash and the private key the wallet's signer
// should arrive at. The fixture is made once, on the first call of fixture(), and shared, so the
// three benchmarks work on the same inputs. One iteration of each benchmark covers the whole
// payment, which lets their times be compared directly. hashes and leaf_keys run parallel to the
// payment's inputs.
struct Fixture {
  std::unique_ptr<BtcSigner> signer;
  std::optional<BtcWallet> wallet;
  std::optional<BtcPayment> payment;
  std::vector<Hash256> hashes;
  std::vector<Secret> leaf_keys;  // each input's private key, for the bare figures

  explicit Fixture(int inputs) {
    signer = std::move(*hd::btc_signer(Bytes(32, 0x61), Network::regtest, BtcCoin::Bitcoin));
    wallet.emplace(std::move(*BtcWallet::open_in_memory(signer->account_keys())));
    const auto keys = DescriptorKeys::make(signer->account_keys().descriptor(Keychain::External));
    std::vector<Transaction> coins;
    for (int i = 0; i < inputs; ++i) {
      Transaction tx = test::foreign_payment(*keys->script_at(static_cast<std::uint32_t>(i)),
                                             100'000, static_cast<std::uint8_t>(i));
      coins.push_back(std::move(tx));
    }
    (void)wallet->apply_update(test::next_block(*wallet, coins));
    (void)wallet->apply_update(test::empty_blocks(*wallet, 5));
    // An amount only every coin together pays.
    const std::uint64_t amount = 100'000ULL * static_cast<std::uint64_t>(inputs - 1);
    const std::string to = *btc_address::from_script(script::p2wpkh(Hash160{{7}}),
                                                     BtcNetwork::Regtest);
    // With 50 inputs the amount is 4,900,000, which 49 coins of 100,000 meet exactly with nothing
    // over for a fee, so the fiftieth coin has to be spent as well.
    auto p = wallet->build_payment(to, amount, 250, true, std::nullopt);
    // A payment of another size would make the figures incomparable. Returning here leaves payment
    // empty, which the wallet benchmark tests before it signs.
    if (!p || p->tx.inputs.size() != static_cast<std::size_t>(inputs)) return;
    for (std::size_t i = 0; i < p->tx.inputs.size(); ++i) {
      const auto pub = *keys->key_at(p->inputs[i].origin.index);
      // BIP-143 hashes a P2WPKH input with the P2PKH script of its key as script code, and commits
      // to the value of the coin spent, so both must belong to input i.
      hashes.push_back(*bip143_sighash_all(p->tx, i, script::p2pkh(hash160(pub)),
                                           p->inputs[i].prevout.value));
      // This is the path m/84'/1'/0'/0/index under the same 32-byte seed the signer was made from;
      // a different seed would give keys that don't match the coins. The index comes from the
      // input's origin, not from i, because the inputs need not stand in the order the coins were
      // made.
      const std::uint32_t path[] = {84 | kHardened, 1 | kHardened, kHardened, 0,
                                    p->inputs[i].origin.index};
      leaf_keys.push_back(std::move(*hd::derive_path(Bytes(32, 0x61), path)));
    }
    // Set last, so a payment that is present comes with a full set of hashes and keys.
    payment = std::move(*p);
  }
};

const Fixture& fixture() {
  static const Fixture f(bench::sized(50, 5));
  return f;
}

void BM_SignPaymentThroughWallet(benchmark::State& state) {
  auto& f = const_cast<Fixture&>(fixture());
  if (!f.payment) {
    state.SkipWithError("no payment built");
    return;
  }
  for (auto _ : state) {
    auto s = f.wallet->sign_payment(*f.payment, *f.signer);
    if (!s) {
      state.SkipWithError("signing failed");
      break;
    }
    benchmark::DoNotOptimize(s->tx);
  }
}
BENCHMARK(BM_SignPaymentThroughWallet)->Unit(benchmark::kMicrosecond);

struct BareSigner {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  ~BareSigner() { secp256k1_context_destroy(ctx); }
};

void BM_BareSignaturesSameHashes(benchmark::State& state) {
  const Fixture& f = fixture();
  BareSigner b;
  for (auto _ : state) {
    for (std::size_t i = 0; i < f.hashes.size(); ++i) {
      secp256k1_ecdsa_signature sig;
      benchmark::DoNotOptimize(secp256k1_ecdsa_sign(b.ctx, &sig, f.hashes[i].data(), f.leaf_keys[i].data(),
                                                    secp256k1_nonce_function_rfc6979, nullptr));
      benchmark::DoNotOptimize(sig);
    }
  }
}
BENCHMARK(BM_BareSignaturesSameHashes)->Unit(benchmark::kMicrosecond);

void BM_BareLowRSignaturesSameHashes(benchmark::State& state) {
  const Fixture& f = fixture();
  BareSigner b;
  for (auto _ : state) {
    for (std::size_t n = 0; n < f.hashes.size(); ++n) {
      std::array<std::uint8_t, 32> extra{};
      for (std::uint32_t counter = 0;; ++counter) {
        // The counter goes little-endian into the first 4 of the 32 extra nonce bytes: 1 gives 01
        // 00 00 00, 256 gives 00 01 00 00. Changing these bytes changes the nonce and so R; with
        // the same input RFC 6979 would return the same signature for ever.
        for (int i = 0; i < 4; ++i) extra[i] = static_cast<std::uint8_t>(counter >> (8 * i));
        secp256k1_ecdsa_signature sig;
        secp256k1_ecdsa_sign(b.ctx, &sig, f.hashes[n].data(), f.leaf_keys[n].data(),
                             secp256k1_nonce_function_rfc6979,
                             counter == 0 ? nullptr : extra.data());
        std::array<std::uint8_t, 64> compact{};
        secp256k1_ecdsa_signature_serialize_compact(b.ctx, compact.data(), &sig);
        // The compact form starts with R in big-endian order, so a first byte under 0x80 means its
        // top bit is clear. About half of all signatures pass, which makes two tries per input on
        // average.
        if (compact[0] < 0x80) break;
      }
    }
  }
}
BENCHMARK(BM_BareLowRSignaturesSameHashes)->Unit(benchmark::kMicrosecond);

}  // namespace
