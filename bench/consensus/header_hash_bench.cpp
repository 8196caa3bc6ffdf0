// Header hashing: BlockHeader::hash (lay out the 217 bytes, then double
// SHA-256) beside the bare double SHA-256 of the same 217 bytes through
// OpenSSL's low-level interface, the floor any header hash can reach.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "consensus/block/block.h"

namespace solvenby {
namespace {

BlockHeader sample_header() {
  BlockHeader h;
  h.version = 261;
  for (std::size_t i = 0; i < 32; ++i) {
    h.prev_id.bytes[i] = static_cast<std::uint8_t>(i);
    h.merkle_root.bytes[i] = static_cast<std::uint8_t>(i * 3);
    h.filter_root.bytes[i] = static_cast<std::uint8_t>(i * 5);
    h.stake_root.bytes[i] = static_cast<std::uint8_t>(i * 7);
    h.extra[i] = static_cast<std::uint8_t>(i * 11);
  }
  h.time = 1'700'000'000;
  h.bits = 0x1d00ffff;
  h.algo = 0;
  return h;
}

void BM_HeaderHash(benchmark::State& state) {
  BlockHeader h = sample_header();
  for (auto _ : state) {
    ++h.nonce;
    benchmark::DoNotOptimize(h.hash());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeaderHash);

void BM_BareSha256d217(benchmark::State& state) {
  std::array<std::uint8_t, BlockHeader::kSize> bytes = sample_header().encode();
  std::uint64_t nonce = 0;
  for (auto _ : state) {
    ++nonce;
    for (int i = 0; i < 8; ++i) bytes[177 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    unsigned char first[32], second[32];
    SHA256_CTX c;
    SHA256_Init(&c);
    SHA256_Update(&c, bytes.data(), bytes.size());
    SHA256_Final(first, &c);
    SHA256_Init(&c);
    SHA256_Update(&c, first, sizeof first);
    SHA256_Final(second, &c);
    benchmark::DoNotOptimize(second);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSha256d217);

}  // namespace
}  // namespace solvenby
