// The account keys of the Bitcoin and Litecoin wallets, made from the
// recovery seed: BIP-32 along m/84'/c'/0' (c: 0 Bitcoin and 2 Litecoin on
// the main network, 1 on the others), with main keys on the main network
// and test keys otherwise. Only public material leaves: the account's
// extended public key and the master fingerprint; every private key of the
// path is wiped when its Secret is dropped. Pure; safe on any thread.
#pragma once

#include <memory>

#include "btc/contract/htlc.h"
#include "btc/wallet/account_keys.h"
#include "btc/wallet/btc_error.h"
#include "btc/wallet/btc_signer.h"
#include "common/bytes.h"
#include "common/result.h"
#include "consensus/base/network_params.h"

namespace solvenby::hd {

// KeyDerivation when the seed is no 16-, 32- or 64-byte seed, a step of the
// path fails, or no signing context can be made for the public keys.
Result<btc::BtcAccountKeys, btc::BtcError> btc_account_keys(ByteView seed, Network network,
                                                            btc::BtcCoin coin);

// The signer of a wallet's account: holds the account's private key and
// chain code (in Secrets, wiped when it is dropped) and signs with the
// wallet's blinded signing context. Errors as btc_account_keys.
Result<std::unique_ptr<btc::BtcSigner>, btc::BtcError> btc_signer(ByteView seed, Network network,
                                                                  btc::BtcCoin coin);

// The signer of one swap key (a copy of it is held in a Secret): its public
// key and low-R signatures with the wallet's blinded signing context.
// BadSecretKey when libsecp256k1 refuses the key.
Result<std::unique_ptr<btc::HtlcSigner>, btc::HtlcError> swap_key_signer(ByteView secret_key);

}  // namespace solvenby::hd
