#include "consensus/crypto/secp_context.h"

#include <sodium.h>
#include <sys/random.h>

namespace solvenby::secp {

const secp256k1_context* context() {
  // One context serves every use: the library no longer splits signing and
  // verifying contexts, and the blinding seed only affects signing.
  static const secp256k1_context* const ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seed[32];
    if (getrandom(seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed) &&
        !secp256k1_context_randomize(c, seed)) {
      // A refused seed leaves the previous blinding in place.
    }
    sodium_memzero(seed, sizeof seed);
    return c;
  }();
  return ctx;
}

}  // namespace solvenby::secp
