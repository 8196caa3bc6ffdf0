// The wallet's Ethereum account keys and signatures. Keys come from the
// recovery seed along m/44'/60'/0'/0/i by the wallet's one BIP-32 code;
// payments are signed here, on the wallet's blinded signing context, with
// RFC 6979 nonces (libsecp256k1 gives low s). eth gives the signing hash
// and turns the signature into the raw transaction, and never sees a key.
//
// Key copies live in Secret buffers, wiped when dropped. Pure functions of
// their arguments; safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "eth/address.h"
#include "eth/payment.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {

namespace hd {

// 44', 60', 0', 0, index.
std::array<std::uint32_t, 5> eth_path(std::uint32_t index);

// The account key (with its chain code and position) of account `index`.
// OutOfRange for an index below 0; Derivation when the seed gives no
// master key, a step cannot be derived or no signing context can be made.
Result<ExtendedKey, eth::EthAccountError> eth_account(ByteView seed, std::int32_t index);

// Account 0, the one the wallet uses.
Result<ExtendedKey, eth::EthAccountError> eth_first_account(ByteView seed);

}  // namespace hd

namespace keys {

// The address of a secret key; nothing when it is no valid key or no
// signing context can be made.
std::optional<eth::EthAddress> eth_address(const Secret& secret);

// Signs the transfer's signing hash and gives the signed transfer. Fails
// when the key is no valid key, no signing context can be made, or the
// recovery id has its second bit set (r from a point with x at or above
// the group order).
Result<eth::EthSignedTransfer, eth::EthSignError> eth_sign_transaction(
    const eth::EthTransfer& transfer, const Secret& secret);

// Account 0's signature of a payment: derives the key, signs, and wipes
// every copy of the key on each path. The error is the sentence shown: the
// account error's or the signing error's.
Result<eth::EthSignedTransfer, std::string> eth_account_for_wallet(const WalletKeys& keys,
                                                                   const eth::EthTransfer& transfer);

}  // namespace keys
}  // namespace solvenby
