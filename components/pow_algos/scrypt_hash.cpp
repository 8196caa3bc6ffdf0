#include "pow_algos/scrypt_hash.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace solvenby::pow_algos {

Hash256 scrypt_hash(ByteView input) {
  // OpenSSL's scrypt scales across threads without shared state (unlike an
  // allocator-heavy implementation), so it serves the hashing threads as is.
  static constexpr std::uint64_t kN = 1024, kR = 1, kP = 1;
  static constexpr unsigned char kEmpty = 0;
  const char* pass = input.empty() ? reinterpret_cast<const char*>(&kEmpty)
                                   : reinterpret_cast<const char*>(input.data());
  const unsigned char* salt = input.empty() ? &kEmpty : input.data();
  Hash256 out;
  if (EVP_PBE_scrypt(pass, input.size(), salt, input.size(), kN, kR, kP, 0, out.bytes.data(),
                     out.bytes.size()) != 1) {
    // Only an allocation failure of 128 KiB can get here; a hash that is
    // silently wrong would be worse than stopping.
    std::abort();
  }
  return out;
}

}  // namespace solvenby::pow_algos
