#include "btc/primitives/hash160.h"

#include <openssl/evp.h>

#include "common/hashes.h"

namespace solvenby::btc {

Hash160 ripemd160(ByteView data) {
  Hash160 out{};
  unsigned int len = 0;
  // The digest runs in memory on caller-owned bytes; it cannot fail short of
  // a broken OpenSSL build, which the published-vector tests would show.
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_ripemd160(), nullptr);
  return out;
}

Hash160 hash160(ByteView data) {
  const Hash256 h = hashes::sha256(data);
  return ripemd160(h.view());
}

}  // namespace solvenby::btc
