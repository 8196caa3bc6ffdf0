// The Solana account's Ed25519 key pair (RFC 8032): the 32-byte secret key
// in a Secret, and the public key that is the account's address. The pair
// is made from a secret key that wallet_core derived from the seed (SLIP-10);
// no seed enters this component. The secret has no text or debug form and
// is wiped when the pair is dropped or wiped. Move-only value; one owner.
#pragma once

#include <optional>

#include "common/secret.h"
#include "sol/address.h"

namespace solvenby {

struct SolKeypair {
  SolAddress public_key;
  Secret secret;  // 32 bytes: RFC 8032's private key (the seed of the pair)

  // Overwrites the secret with zeros and empties it.
  void wipe() { secret.clear(); }
};

namespace sol {

// The pair of a 32-byte Ed25519 secret key, its public key computed as
// RFC 8032 says; nothing for any other length or when libsodium cannot
// start. The secret is moved into the pair.
std::optional<SolKeypair> keypair_from_secret(Secret secret);

}  // namespace sol
}  // namespace solvenby
