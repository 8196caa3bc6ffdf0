/*
 * Runs the seed through derive_path along a fixed path and hands the resulting key to xmr's
 * conversion, reducing any failure to one plain error.
 */
#include "wallet_core/keys/monero_keys.h"

#include "wallet_core/keys/key_derivation.h"

namespace solvenby::hd {

std::array<std::uint32_t, 5> monero_path() {
  return {44 | kHardened, 128 | kHardened, 0 | kHardened, 0, 0};
}

Result<xmr::MoneroKeys, xmr::XmrKeyError> monero_keys(ByteView seed) {
  const std::array<std::uint32_t, 5> path = monero_path();
  Result<Secret, KeyError> key = derive_path(seed, path);
  if (!key) return fail(xmr::XmrKeyError{});
  return xmr::keys_from_bip32_key(*key);  // *key is wiped when it goes
}

Result<xmr::XmrViewPair, xmr::XmrKeyError> monero_view_pair(ByteView seed) {
  xmr::MoneroKeys keys = SOLVENBY_TRY(monero_keys(seed));
  std::optional<xmr::XmrViewPair> pair = xmr::view_pair_from_keys(keys);
  // Wiped before the result is checked, so the failing path leaves no keys behind either.
  keys.wipe();
  if (!pair) return fail(xmr::XmrKeyError{});
  return std::move(*pair);
}

}  // namespace solvenby::hd
