// The low-level SHA-256 interface is used on purpose: OpenSSL 3's one-shot
// SHA256() fetches the algorithm on every call and is several times slower.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/hashes.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace solvenby::hashes {

// Sha256 holds its state in a plain 128-byte buffer that ctx() reinterprets as SHA256_CTX. This
// stops the build if the real context would not fit in it.
static_assert(sizeof(SHA256_CTX) <= 128);

namespace {
SHA256_CTX* ctx(unsigned char* p) {
  return reinterpret_cast<SHA256_CTX*>(p);
}
}  // namespace

Sha256::Sha256() {
  SHA256_Init(ctx(ctx_));
}

Sha256& Sha256::update(ByteView data) {
  SHA256_Update(ctx(ctx_), data.data(), data.size());
  return *this;
}

Hash256 Sha256::finish() {
  Hash256 h;
  SHA256_Final(h.bytes.data(), ctx(ctx_));
  return h;
}

Hash256 sha256(ByteView data) {
  Hash256 h;
  SHA256_CTX c;
  SHA256_Init(&c);
  SHA256_Update(&c, data.data(), data.size());
  SHA256_Final(h.bytes.data(), &c);
  return h;
}

Hash256 sha256d(ByteView data) {
  Hash256 first = sha256(data);
  return sha256(first.bytes);
}

Sha256 tagged_hasher(std::string_view tag) {
  Hash256 t = sha256(as_bytes(tag));
  Sha256 s;
  // The digest goes in twice, so the prefix is 64 bytes, exactly one SHA-256 block, and the
  // message starts on a block boundary.
  s.update(t.bytes).update(t.bytes);
  return s;
}

Hash256 tagged_hash(std::string_view tag, ByteView message) {
  return tagged_hasher(tag).update(message).finish();
}

}  // namespace solvenby::hashes

namespace solvenby::hashes {

// HMAC through libsodium: any key length, nothing allocated, its state wiped.

Hash256 hmac_sha256(ByteView key, std::initializer_list<ByteView> pieces) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  for (ByteView p : pieces) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
  Hash256 out;
  crypto_auth_hmacsha256_final(&st, out.bytes.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

void hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::span<std::uint8_t> out) {
  // The block counter below is a single byte starting at 1, so 255 blocks of 32 bytes are the most
  // it can number before it would wrap to 0.
  if (out.size() > 255 * 32) {
    std::fputs("HKDF-SHA-256 asked for more than 8160 bytes\n", stderr);
    std::abort();
  }
  static constexpr std::uint8_t kZeroSalt[32] = {};
  Hash256 prk = hmac_sha256(salt.empty() ? ByteView(kZeroSalt) : salt, ikm);
  Hash256 block;
  std::size_t done = 0;
  for (std::uint8_t i = 1; done < out.size(); ++i) {
    // The first block has no predecessor and hashes only info and the counter; each later one also
    // covers the block before it. `prev` points into `block`, which is overwritten only after the
    // HMAC over it has returned.
    const ByteView prev = i == 1 ? ByteView() : block.view();
    block = hmac_sha256(prk.view(), {prev, info, ByteView(&i, 1)});
    // The last block may be used in part: for 40 bytes the first round copies 32 and the second
    // copies 8.
    const std::size_t n = std::min<std::size_t>(32, out.size() - done);
    std::copy_n(block.bytes.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  sodium_memzero(prk.bytes.data(), prk.bytes.size());
  sodium_memzero(block.bytes.data(), block.bytes.size());
}

}  // namespace solvenby::hashes
