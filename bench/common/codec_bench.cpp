// Codec throughput over a large record list, and hashing throughput of the
// project's tagged hash beside plain SHA-256 through OpenSSL's EVP interface
// (a fetched digest and a reused context, its fastest form), measured in the
// same run so they compare as a ratio.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "common/hashes.h"

namespace solvenby {
namespace {

struct Record {
  Hash256 id;
  std::uint64_t value = 0;
  Bytes note;  // a short byte string, 0-31 bytes
};

constexpr std::uint32_t kMaxRecords = 1'000'000;
constexpr std::uint32_t kMaxNote = 64;
// Encoded size of a record with a 16-byte note: a fair estimate for reservation.
constexpr std::size_t kRecordEstimate = 32 + 8 + 4 + 16;

std::vector<Record> make_records(std::size_t n) {
  std::vector<Record> out(n);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& b : out[i].id.bytes) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<std::uint8_t>(x >> 56);
    }
    out[i].value = x;
    out[i].note.assign(i % 32, static_cast<std::uint8_t>(i));
  }
  return out;
}

void encode_records(codec::Writer& w, const std::vector<Record>& rs) {
  codec::write_len(w, rs.size());
  for (const auto& r : rs) {
    r.id.encode(w);
    codec::write_u64(w, r.value);
    codec::write_bytes(w, r.note);
  }
}

Decoded<Record> decode_record(codec::Reader& r) {
  Record rec;
  auto id = Hash256::decode(r);
  if (!id) return fail(id.error());
  rec.id = *id;
  auto v = codec::read_u64(r);
  if (!v) return fail(v.error());
  rec.value = *v;
  auto note = codec::read_vec(r, kMaxNote);
  if (!note) return fail(note.error());
  rec.note = std::move(*note);
  return rec;
}

// Arg 1 = 0: the writer grows as it appends (most of the time goes to
// reallocation and first-touch page faults); 1: reserved from the estimate.
void BM_EncodeRecords(benchmark::State& state) {
  const auto records = make_records(static_cast<std::size_t>(state.range(0)));
  const bool reserve = state.range(1) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    codec::Writer w;
    if (reserve) w.reserve(4 + records.size() * kRecordEstimate);
    encode_records(w, records);
    bytes = w.size();
    benchmark::DoNotOptimize(w.bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeRecords)->Args({100'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond);

void BM_DecodeRecords(benchmark::State& state) {
  const auto records = make_records(static_cast<std::size_t>(state.range(0)));
  codec::Writer w;
  encode_records(w, records);
  const Bytes encoded = w.take();
  for (auto _ : state) {
    auto list = codec::decode_whole(encoded, [](codec::Reader& r) {
      return codec::read_list<Record>(r, kMaxRecords, kRecordEstimate, decode_record);
    });
    if (!list || list->size() != records.size()) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeRecords)->Arg(100'000)->Unit(benchmark::kMillisecond);

Bytes message(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 31 + 1);
  return m;
}

void hash_args(benchmark::internal::Benchmark* b) {
  b->Arg(64)->Arg(1024)->Arg(1 << 20);
}

void BM_TaggedHash(benchmark::State& state) {
  const Bytes m = message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Hash256 h = hashes::tagged_hash("SLVB/txid/v1", m);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}
BENCHMARK(BM_TaggedHash)->Apply(hash_args);

void BM_Sha256(benchmark::State& state) {
  const Bytes m = message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Hash256 h = hashes::sha256(m);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}
BENCHMARK(BM_Sha256)->Apply(hash_args);

// The bare library: SHA-256 through EVP with the digest fetched once and the
// context reused, as a well-written caller of OpenSSL 3 would do it.
void BM_OpenSslEvpSha256(benchmark::State& state) {
  const Bytes m = message(static_cast<std::size_t>(state.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!md || !ctx) {
    state.SkipWithError("OpenSSL SHA256 unavailable");
  } else {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
      if (EVP_DigestInit_ex(ctx, md, nullptr) != 1 ||
          EVP_DigestUpdate(ctx, m.data(), m.size()) != 1 ||
          EVP_DigestFinal_ex(ctx, out, &len) != 1) {
        state.SkipWithError("EVP digest failed");
        break;
      }
      benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}
BENCHMARK(BM_OpenSslEvpSha256)->Apply(hash_args);

}  // namespace
}  // namespace solvenby
