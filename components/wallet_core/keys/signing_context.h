// The wallet's secp256k1 context for work with secret keys: public keys of
// secrets, BIP-340 and ECDSA signatures. Consensus verifies with its own
// verify-only context (consensus/crypto/secp_context.h) and never signs.
//
// The context is blinded once with 32 bytes of operating-system randomness,
// hardening the secret-dependent point multiplications against side
// channels. Blinding changes no result: BIP-340 signatures depend only on
// the key, message and auxiliary data, ECDSA nonces are RFC 6979.
//
// Scalar checks and tweaks of secrets (secp256k1_ec_seckey_verify,
// secp256k1_ec_seckey_tweak_add) need no context state and use
// secp256k1_context_static instead.
#pragma once

#include <secp256k1.h>

#include <memory>

#include "common/random.h"
#include "common/result.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::keys {

struct SigningContextDeleter {
  void operator()(secp256k1_context* ctx) const noexcept { secp256k1_context_destroy(ctx); }
};
using SigningContextPtr = std::unique_ptr<secp256k1_context, SigningContextDeleter>;

// A new context blinded with 32 bytes drawn from `random` (the seed is wiped
// afterwards); RandomFailed when the source fails or the library refuses
// the seed. Safe on any thread.
Result<SigningContextPtr, KeyError> make_signing_context(const RandomSource& random);

// The process-wide context, made from os_random_source() by the first call
// that succeeds and never destroyed. RandomFailed when it cannot be made
// yet; nothing is kept then, so a later call tries again. Thread-safe; the
// context is only read once made, so any number of threads may sign with it
// at once.
Result<const secp256k1_context*, KeyError> signing_context();

}  // namespace solvenby::keys
