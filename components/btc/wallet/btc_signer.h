// BtcSigner: what the wallet asks of the holder of its private keys, which
// live outside this component (wallet_core derives them from the seed).
// The component computes every hash, check and witness; the signer only
// gives the account's public keys and signs 32-byte hashes.
#pragma once

#include <cstdint>

#include "btc/wallet/account_keys.h"
#include "btc/wallet/btc_error.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"

namespace solvenby::btc {

class BtcSigner {
 public:
  virtual ~BtcSigner() = default;
  // The account keys the signer holds the private side of.
  virtual const BtcAccountKeys& account_keys() const = 0;
  // A DER ECDSA signature (RFC 6979 nonce, low R by grinding, low S) of
  // `hash` by the key at keychain/index under the account. KeyDerivation
  // when the key cannot be derived or the signature cannot be made.
  virtual Result<Bytes, BtcError> sign(Keychain keychain, std::uint32_t index,
                                       const Hash256& hash) const = 0;
};

}  // namespace solvenby::btc
