/*
 * Runs the whole derivation through one 64-byte HMAC result: its left half is the running key, its
 * right half the running chain code, and each path step overwrites both. The left half after the
 * last step becomes the key pair's secret.
 */
#include "wallet_core/keys/sol_keys.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>

#include "common/secret.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::hd {

std::string Slip10Error::message() const {
  return fmt::format("the Solana key step {} ({}) is not hardened", position + 1, index);
}

std::array<std::uint32_t, 4> sol_path() {
  return {44 | kHardened, 501 | kHardened, 0 | kHardened, 0 | kHardened};
}

Result<SolKeypair, Slip10Error> slip10_derive(ByteView seed, std::span<const std::uint32_t> path) {
  const Slip10Error unusable{path.size(), 0};
  Secret i;
  if (!hmac_sha512(as_bytes("ed25519 seed"), seed, i)) return fail(unusable);
  for (std::size_t step = 0; step < path.size(); ++step) {
    const std::uint32_t index = path[step];
    if (index < kHardened) return fail(Slip10Error{step, index});
    Secret data(37);  // 0x00 || k || index, big-endian
    std::memcpy(data.data() + 1, i.data(), 32);
    // Step 44' is 0x8000002c, so bytes 33 to 36 become 80 00 00 2c; byte 0 stays zero.
    for (int b = 0; b < 4; ++b)
      data.data()[33 + b] = static_cast<std::uint8_t>(index >> (24 - 8 * b));
    // Copied out first because the HMAC below writes into i, which still holds this chain code.
    const Secret chain_code(i.view().subspan(32, 32));
    if (!hmac_sha512(chain_code.view(), data.view(), i)) return fail(unusable);
  }
  std::optional<SolKeypair> pair = sol::keypair_from_secret(Secret(i.view().first(32)));
  if (!pair) return fail(unusable);
  return std::move(*pair);
}

Result<SolKeypair, Slip10Error> sol_keypair(ByteView seed) {
  const std::array<std::uint32_t, 4> path = sol_path();
  return slip10_derive(seed, path);
}

}  // namespace solvenby::hd
