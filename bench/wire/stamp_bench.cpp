// The proof-of-work stamp (chat_relay::mint_stamp) at 20 bits, beside the
// bare floor in the same run: OpenSSL's SHA-256 over the same 90 bytes
// (tag, room id, the message's hash, the nonce), its first block hashed once
// and only the last 26 bytes fed per try. Both search the same messages, so
// they make the same tries; "tries" counts them and the rate is per try.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "wire/relay_records.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

const std::uint32_t kBits = bench::sized(20u, 8u);
constexpr std::string_view kTag = "SLVB/chat-stamp/v1";

Hash256 room() {
  Hash256 h;
  for (std::size_t i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return h;
}

// The i-th message searched: 200 bytes, its first eight the number.
Bytes message(std::uint64_t i) {
  Bytes m(200, 0x5a);
  for (int b = 0; b < 8; ++b) m[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
  return m;
}

unsigned zero_bits(const unsigned char* d) {
  unsigned bits = 0;
  for (int i = 0; i < 32; ++i) {
    if (d[i] == 0) {
      bits += 8;
      continue;
    }
    return bits + static_cast<unsigned>(std::countl_zero(d[i]));
  }
  return bits;
}

// The bare search: the first 64 bytes once, then per nonce a copy of that
// state, the other 26 bytes and the final block.
std::uint64_t bare_mint(const Hash256& room_id, ByteView msg, std::uint32_t bits) {
  unsigned char msg_hash[32];
  SHA256(msg.data(), msg.size(), msg_hash);
  SHA256_CTX head;
  SHA256_Init(&head);
  SHA256_Update(&head, kTag.data(), kTag.size());
  SHA256_Update(&head, room_id.bytes.data(), 32);
  SHA256_Update(&head, msg_hash, 14);
  unsigned char tail[26];
  std::memcpy(tail, msg_hash + 14, 18);
  unsigned char digest[32];
  for (std::uint64_t nonce = 0;; ++nonce) {
    for (int b = 0; b < 8; ++b) tail[18 + b] = static_cast<unsigned char>(nonce >> (8 * b));
    SHA256_CTX c = head;
    SHA256_Update(&c, tail, sizeof tail);
    SHA256_Final(digest, &c);
    if (zero_bits(digest) >= bits) return nonce;
  }
}

void BM_MintStamp(benchmark::State& state) {
  const Hash256 r = room();
  std::uint64_t i = 0;
  std::uint64_t tries = 0;
  for (auto _ : state) {
    const Bytes m = message(i++);
    const auto nonce = chat_relay::mint_stamp(r, m, kBits);
    if (!nonce) {
      state.SkipWithError("no stamp");
      return;
    }
    tries += *nonce + 1;
    benchmark::DoNotOptimize(nonce);
  }
  state.counters["tries"] = benchmark::Counter(static_cast<double>(tries));
  state.counters["tries_per_s"] =
      benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsRate);
}

void BM_BareSha256Midstate(benchmark::State& state) {
  const Hash256 r = room();
  std::uint64_t i = 0;
  std::uint64_t tries = 0;
  for (auto _ : state) {
    const Bytes m = message(i++);
    const std::uint64_t nonce = bare_mint(r, m, kBits);
    tries += nonce + 1;
    benchmark::DoNotOptimize(nonce);
  }
  state.counters["tries"] = benchmark::Counter(static_cast<double>(tries));
  state.counters["tries_per_s"] =
      benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsRate);
}

// Both find the same nonce for the same message.
bool same_answers() {
  const Hash256 r = room();
  for (std::uint64_t i = 0; i < 4; ++i) {
    const Bytes m = message(i);
    if (chat_relay::mint_stamp(r, m, 8) != bare_mint(r, m, 8)) return false;
  }
  return true;
}

void BM_SameAnswers(benchmark::State& state) {
  for (auto _ : state)
    if (!same_answers()) state.SkipWithError("the bare search found another nonce");
}

BENCHMARK(BM_SameAnswers)->Iterations(1);
BENCHMARK(BM_MintStamp)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(24, 2));
BENCHMARK(BM_BareSha256Midstate)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(24, 2));

}  // namespace
}  // namespace solvenby
