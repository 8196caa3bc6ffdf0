/*
 * Expands a 32-byte seed with libsodium into a temporary 64-byte signing key, keeps the public key
 * from it and moves the seed itself into the pair.
 */
#include "sol/keys.h"

#include <sodium.h>

#include "common/sodium_init.h"

namespace solvenby::sol {

std::optional<SolKeypair> keypair_from_secret(Secret secret) {
  if (secret.size() != crypto_sign_SEEDBYTES || !sodium_ready()) return std::nullopt;
  SolKeypair pair;
  Secret expanded(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(pair.public_key.bytes.data(), expanded.data(), secret.data());
  pair.secret = std::move(secret);
  return pair;  // `expanded` is wiped as it goes
}

}  // namespace solvenby::sol
