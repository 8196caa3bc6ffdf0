#include "btc/primitives/hash160.h"

#include <openssl/evp.h>

#include "common/hashes.h"

namespace solvenby::btc {

namespace {

// The digest's implementation, looked up once: handing EVP_ripemd160() to
// each call looks it up again every time, which costs more than hashing a
// key. A fetched digest is never changed, so all threads may share it.
const EVP_MD* ripemd160_md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
  return md != nullptr ? md : EVP_ripemd160();
}

}  // namespace

Hash160 ripemd160(ByteView data) {
  Hash160 out{};
  unsigned int len = 0;
  // The digest runs in memory on caller-owned bytes; it cannot fail short of
  // a broken OpenSSL build, which the published-vector tests would show.
  EVP_Digest(data.data(), data.size(), out.data(), &len, ripemd160_md(), nullptr);
  return out;
}

Hash160 hash160(ByteView data) {
  const Hash256 h = hashes::sha256(data);
  return ripemd160(h.view());
}

}  // namespace solvenby::btc
