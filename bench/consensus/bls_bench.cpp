// BLS verification through the project's wrapper beside the bare blst calls
// doing the same work from bytes (decompress, subgroup checks, pairing), in
// the same run so they compare as a ratio: one key and one message, and 64
// keys over one message as a committee attestation needs.
#include <benchmark/benchmark.h>
#include <blst.h>

#include <vector>

#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"

namespace solvenby {
namespace {

// Times signature checks over keys and signatures that are built once and then only read. The
// benchmarks come in pairs with the same inputs, one going through the ffg calls and the other
// through bare_verify. Each fetches the fixture before its timing loop, so key generation and
// signing stay out of the figures.
struct Fixture {
  std::vector<FinalityKey> keys;
  std::vector<BlsSignature> sigs;
  BlsSignature aggregate{};
  Hash256 message{};

  Fixture() {
    message.bytes.fill(0x5a);
    for (int i = 0; i < 64; ++i) {
      // Seeds are 32 equal bytes, from 1 for the first key to 64 for the last, so the keys repeat
      // from run to run.
      auto sk = *bls::SecretKey::from_seed(Bytes(32, static_cast<std::uint8_t>(i + 1)));
      keys.push_back(sk.public_key());
      sigs.push_back(sk.sign(message.view()));
    }
    aggregate = *bls::aggregate(sigs);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Needs n of at least 1, because acc gets its first value from key 0.
bool bare_verify(const FinalityKey* keys, std::size_t n, const Hash256& msg,
                 const BlsSignature& sig) {
  blst_p2_affine s;
  if (blst_p2_uncompress(&s, sig.data()) != BLST_SUCCESS || blst_p2_affine_is_inf(&s)) return false;
  blst_p1 acc;
  for (std::size_t i = 0; i < n; ++i) {
    blst_p1_affine k;
    // Decompression proves only that the point is on the curve, so subgroup membership needs its
    // own test.
    if (blst_p1_uncompress(&k, keys[i].data()) != BLST_SUCCESS || !blst_p1_affine_in_g1(&k))
      return false;
    if (i == 0) {
      blst_p1_from_affine(&acc, &k);
    } else {
      // Handles equal points too; 64 keys take 63 of these additions.
      blst_p1_add_or_double_affine(&acc, &acc, &k);
    }
  }
  blst_p1_affine sum;
  blst_p1_to_affine(&sum, &acc);
  // The keys sign one message, so a single check against their sum serves for 1 or 64 of them.
  return blst_core_verify_pk_in_g1(&sum, &s, 1, msg.data(), 32,
                                   reinterpret_cast<const byte*>(bls::kSignatureDst.data()),
                                   bls::kSignatureDst.size(), nullptr, 0) == BLST_SUCCESS;
}

void BM_VerifySingle(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ffg::verify_single(f.keys[0], f.message, f.sigs[0]));
  }
}
BENCHMARK(BM_VerifySingle);

void BM_BareBlstVerifySingle(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bare_verify(f.keys.data(), 1, f.message, f.sigs[0]));
  }
}
BENCHMARK(BM_BareBlstVerifySingle);

void BM_VerifyAggregate64(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ffg::verify_aggregate(f.keys, f.message, f.aggregate));
  }
}
BENCHMARK(BM_VerifyAggregate64)->Unit(benchmark::kMillisecond);

void BM_BareBlstVerifyAggregate64(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bare_verify(f.keys.data(), f.keys.size(), f.message, f.aggregate));
  }
}
BENCHMARK(BM_BareBlstVerifyAggregate64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
