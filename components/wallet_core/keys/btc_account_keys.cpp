#include "wallet_core/keys/btc_account_keys.h"

#include <algorithm>

#include "wallet_core/keys/key_derivation.h"

namespace solvenby::hd {

Result<btc::BtcAccountKeys, btc::BtcError> btc_account_keys(ByteView seed, Network network,
                                                            btc::BtcCoin coin) {
  const btc::BtcError derivation = btc::BtcError::of(btc::BtcError::Kind::KeyDerivation);
  Result<ExtendedKey, KeyError> master = master_key(seed);
  if (!master) return fail(derivation);
  const auto master_pub = keys::public_key_33(master->key);
  // public_key_33 gives zeros when it could not make the key.
  if (master_pub[0] == 0) return fail(derivation);

  const std::uint32_t path[3] = {84 | kHardened, btc::coin_type_of(coin, network) | kHardened,
                                 0 | kHardened};
  ExtendedKey parent = std::move(*master);
  std::array<std::uint8_t, 33> parent_pub = master_pub;
  for (std::size_t i = 0; i < 3; ++i) {
    Result<ExtendedKey, KeyError> child = derive_child(parent, path[i]);
    if (!child) return fail(derivation);
    if (i < 2) {
      parent_pub = keys::public_key_33(child->key);
      if (parent_pub[0] == 0) return fail(derivation);
    }
    parent = std::move(*child);
  }
  btc::BtcAccountKeys out;
  out.coin = coin;
  out.network = network;
  out.master_fingerprint = btc::fingerprint_of(master_pub);
  out.account.network = btc::key_network_of(network);
  out.account.depth = parent.depth;
  out.account.child_number = parent.child_number;
  // The parent of the account is m/84'/c'.
  out.account.parent_fingerprint = btc::fingerprint_of(parent_pub);
  std::copy(parent.chain_code.view().begin(), parent.chain_code.view().end(),
            out.account.chain_code.begin());
  out.account.key = keys::public_key_33(parent.key);
  if (out.account.key[0] == 0) return fail(derivation);
  return out;
}

}  // namespace solvenby::hd
