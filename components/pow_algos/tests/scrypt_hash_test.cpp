#include "pow_algos/scrypt_hash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::pow_algos {
namespace {

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// Expected values computed independently (Python's hashlib.scrypt with
// n=1024, r=1, p=1, dklen=32, salt = password).
TEST(ScryptHash, MatchesIndependentComputation) {
  struct Case {
    Bytes input;
    const char* hex;
  };
  const Case cases[] = {
      {{}, "b34ab7cd1ce0c308146ab970fa75517bcf20f95c7ed7a34efc0d5f096469b2e1"},
      {to_bytes("abc"), "e652c1c3b7a8cd99d2edc49d4509f545c80e4395765e7225c4dde5d80dd76519"},
      {pattern(217), "5a0ee82a16b488c718459d35b24b80780670fbb4b198f99df207801492339659"},
      {Bytes(80, 0x01), "adffb23c122b0c7f5bb02ad0f43f7443e10a88b09e54a94e6c01e851a74b5ada"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrypt_hash(c.input).hex(), c.hex) << c.input.size();
  }
}

// libsodium's scrypt is a separate implementation of the same function.
TEST(ScryptHash, AgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t n : {1u, 64u, 217u, 500u}) {
    Bytes in = pattern(n);
    in[0] ^= 0x5a;
    std::uint8_t expected[32];
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(in.data(), in.size(), in.data(), in.size(),
                                                    1024, 1, 1, expected, sizeof expected),
              0);
    EXPECT_EQ(scrypt_hash(in).hex(), hex::encode(expected)) << n;
  }
}

// OpenSSL's scrypt with r = 1, p = 1, the input as password and salt.
Bytes openssl_scrypt(ByteView in, std::uint64_t n = 1024, std::size_t dk_len = 32) {
  static constexpr unsigned char kEmpty = 0;
  const unsigned char* p = in.empty() ? &kEmpty : in.data();
  Bytes out(dk_len);
  EXPECT_EQ(EVP_PBE_scrypt(reinterpret_cast<const char*>(p), in.size(), p, in.size(), n, 1, 1, 0,
                           out.data(), out.size()),
            1);
  return out;
}

std::vector<ScryptKernel> kernels() {
  std::vector<ScryptKernel> k{ScryptKernel::sse2};
  if (scrypt_kernel_available(ScryptKernel::avx2)) k.push_back(ScryptKernel::avx2);
  return k;
}

const char* name(ScryptKernel k) {
  return k == ScryptKernel::avx2 ? "avx2" : "sse2";
}

// The one published scrypt vector with r = 1 and p = 1 (the password equal
// to the salt, both empty), and OpenSSL at other N and output lengths, for
// every kernel and with the input in each lane of a full group.
TEST(ScryptHash, PublishedVectorAndOtherParametersMatchOpenssl) {
  const Bytes empty;
  const char* kPublished =
      "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
      "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906";
  struct Case {
    std::size_t n;
    std::size_t dk_len;
  };
  const Case cases[] = {{16, 64}, {2, 32}, {16, 128}, {256, 96}, {1024, 64}};
  for (ScryptKernel k : kernels()) {
    Bytes out(64);
    const ByteView one[] = {empty};
    scrypt_r1(k, 16, one, 64, out);
    EXPECT_EQ(hex::encode(out), kPublished) << name(k);

    for (const Case& c : cases) {
      // Distinct inputs of several lengths, one more than a full group, so
      // that the last group is partial.
      std::vector<Bytes> inputs;
      for (std::size_t i = 0; i < 9; ++i) inputs.push_back(pattern(i * 29));
      std::vector<ByteView> views(inputs.begin(), inputs.end());
      Bytes all(inputs.size() * c.dk_len);
      scrypt_r1(k, c.n, views, c.dk_len, all);
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Bytes got(all.begin() + i * c.dk_len, all.begin() + (i + 1) * c.dk_len);
        EXPECT_EQ(got, openssl_scrypt(inputs[i], c.n, c.dk_len))
            << name(k) << " N=" << c.n << " dk=" << c.dk_len << " input " << i;
      }
    }
  }
}

// Batches of every size around the lane counts: each output is its own
// input's hash, whichever lane and group it fell in.
TEST(ScryptHash, BatchesOfEverySizeMatchSingleHashes) {
  std::vector<Bytes> inputs;
  for (std::size_t i = 0; i < 17; ++i) {
    Bytes h = pattern(80);
    h[76] = static_cast<std::uint8_t>(i);
    inputs.push_back(h);
  }
  std::vector<Hash256> expected;
  for (const Bytes& in : inputs) expected.push_back(Hash256::from(openssl_scrypt(in)));
  for (ScryptKernel k : kernels()) {
    for (std::size_t size = 0; size <= inputs.size(); ++size) {
      std::vector<ByteView> views(inputs.begin(), inputs.begin() + size);
      std::vector<Hash256> out(size);
      scrypt_hashes_with(k, views, out);
      for (std::size_t i = 0; i < size; ++i) {
        EXPECT_EQ(out[i], expected[i]) << name(k) << " batch " << size << " item " << i;
      }
    }
  }
  EXPECT_EQ(scrypt_hash(inputs[3]), expected[3]);
}

constexpr bool kSlowBuild =
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Header i of the random set: 80 random bytes (217 for every 16th), from a
// generator seeded with i.
Bytes random_header(std::size_t i) {
  std::mt19937_64 rng(0x5c7e1u + i);
  Bytes h(i % 16 == 0 ? 217 : 80);
  for (std::uint8_t& b : h) b = static_cast<std::uint8_t>(rng());
  return h;
}

// The hashes of headers [0, count) by `hash_slice(first, end, out)`, run
// over the cores in slices.
template <typename F>
std::vector<Hash256> hash_headers(std::size_t count, F hash_slice) {
  std::vector<Hash256> out(count);
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t per = (count + threads - 1) / threads;
  {
    std::vector<std::jthread> pool;
    for (std::size_t first = 0; first < count; first += per) {
      pool.emplace_back([&, first] { hash_slice(first, std::min(count, first + per), out.data()); });
    }
  }
  return out;
}

// Our hashes of headers [first, end) in batches of 1 to 24, the kernels
// taking turns by batch.
void our_slice(std::size_t first, std::size_t end, Hash256* out) {
  const std::vector<ScryptKernel> ks = kernels();
  for (std::size_t i = first; i < end;) {
    const std::size_t batch = std::min<std::size_t>(1 + i % 24, end - i);
    std::vector<Bytes> inputs;
    for (std::size_t k = 0; k < batch; ++k) inputs.push_back(random_header(i + k));
    std::vector<ByteView> views(inputs.begin(), inputs.end());
    scrypt_hashes_with(ks[(i / 24) % ks.size()], views, std::span(out + i, batch));
    i += batch;
  }
}

Hash256 digest(const std::vector<Hash256>& hashes) {
  hashes::Sha256 s;
  for (const Hash256& h : hashes) s.update(h.bytes);
  return s.finish();
}

// 100,000 random headers against OpenSSL: the SHA-256 over OpenSSL's
// hashes of all of them was recorded (EVP_PBE_scrypt, one header at a time),
// and the first few thousand are also compared with OpenSSL here, header by
// header. The sanitizer and debug builds hash 1,000 headers, all of them
// compared live.
TEST(ScryptHash, RandomHeadersMatchOpenssl) {
  constexpr std::size_t kRecorded = 100'000;
  constexpr const char* kOpensslDigest =
      "60cbda0e99581e72bf684ee48384d6263af6c28296680cd66e9a66855d542224";
  const std::size_t live = kSlowBuild ? 1'000 : 3'000;
  const std::vector<Hash256> theirs = hash_headers(live, [](std::size_t first, std::size_t end,
                                                            Hash256* out) {
    for (std::size_t i = first; i < end; ++i) out[i] = Hash256::from(openssl_scrypt(random_header(i)));
  });
  const std::vector<Hash256> ours = hash_headers(kSlowBuild ? live : kRecorded, our_slice);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < live; ++i) {
    if (ours[i] != theirs[i] && mismatches++ == 0) {
      ADD_FAILURE() << "header " << i << ": " << hex::encode(random_header(i));
    }
  }
  EXPECT_EQ(mismatches, 0u);
  if (!kSlowBuild) {
    EXPECT_EQ(digest(ours).hex(), kOpensslDigest);
  }
}

}  // namespace
}  // namespace solvenby::pow_algos
