// The wallet's Solana key pair from its recovery seed: SLIP-10 for the
// ed25519 curve (hardened steps only) along m/44'/501'/0'/0', then RFC 8032's
// public key. The seed stays here; sol sees only the derived secret key, in
// a Secret inside the SolKeypair, which the caller wipes (or drops) right
// after use. Intermediate keys and chain codes are wiped as each step
// replaces them. Pure; safe on any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "sol/keys.h"

namespace solvenby::hd {

// Why SLIP-10 refused a path: the step at `position` (0 = first) has the
// index `index`, which is below 2^31 (ed25519 derives hardened steps only);
// or `position` is the path's size when the keys could not be made at all.
struct Slip10Error {
  std::size_t position = 0;
  std::uint32_t index = 0;
  std::string message() const;
  bool operator==(const Slip10Error&) const = default;
};

// 44', 501', 0', 0'.
std::array<std::uint32_t, 4> sol_path();

// I = HMAC-SHA-512("ed25519 seed", seed), then for each index I =
// HMAC-SHA-512(c, 0x00 || k || index big-endian); k and c are I's halves.
// The final k and its public key. Seeds of any length are taken (SLIP-10's
// vectors use 16 and 64 bytes).
Result<SolKeypair, Slip10Error> slip10_derive(ByteView seed, std::span<const std::uint32_t> path);

// The wallet's Solana account: slip10_derive along sol_path(). Fails only
// when libsodium or OpenSSL cannot run.
Result<SolKeypair, Slip10Error> sol_keypair(ByteView seed);

}  // namespace solvenby::hd
