// The low-level SHA-256 interface is used on purpose: OpenSSL 3's one-shot
// SHA256() fetches the algorithm on every call and is several times slower.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/hashes.h"

#include <openssl/sha.h>

namespace solvenby::hashes {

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
  s.update(t.bytes).update(t.bytes);
  return s;
}

Hash256 tagged_hash(std::string_view tag, ByteView message) {
  return tagged_hasher(tag).update(message).finish();
}

}  // namespace solvenby::hashes
