// Output scripts of the standard shapes the wallets pay and recognise:
// P2PKH, P2SH and witness programs (versions 0 to 16). Pure functions.
#pragma once

#include <cstdint>
#include <optional>

#include "btc/primitives/hash160.h"
#include "common/bytes.h"
#include "consensus/primitives/segwit.h"

namespace solvenby::btc::script {

inline constexpr std::uint8_t kOp0 = 0x00;
inline constexpr std::uint8_t kOp1 = 0x51;  // OP_1 .. OP_16 are 0x51 .. 0x60
inline constexpr std::uint8_t kOpReturn = 0x6a;
inline constexpr std::uint8_t kOpDup = 0x76;
inline constexpr std::uint8_t kOpEqual = 0x87;
inline constexpr std::uint8_t kOpEqualVerify = 0x88;
inline constexpr std::uint8_t kOpHash160 = 0xa9;
inline constexpr std::uint8_t kOpCheckSig = 0xac;

// OP_DUP OP_HASH160 <20> OP_EQUALVERIFY OP_CHECKSIG (25 bytes).
Bytes p2pkh(const Hash160& key_hash);
// OP_HASH160 <20> OP_EQUAL (23 bytes).
Bytes p2sh(const Hash160& script_hash);
// OP_0 <20>: the P2WPKH script of a compressed public key's hash.
Bytes p2wpkh(const Hash160& key_hash);
// OP_n <program>, n the version 0..16; the caller gives a valid program.
Bytes witness_program(std::uint8_t version, ByteView program);

struct WitnessProgram {
  std::uint8_t version = 0;
  Bytes program;
};

// A witness program: 4 to 42 bytes, OP_0 or OP_1..OP_16, then one direct push
// of all the remaining 2 to 40 bytes; version 0 only with 20 or 32 bytes.
std::optional<WitnessProgram> as_witness_program(ByteView script);
// The hash of a P2PKH or P2SH script of exactly the shapes above.
std::optional<Hash160> as_p2pkh(ByteView script);
std::optional<Hash160> as_p2sh(ByteView script);
// Whether a program length fits its version (0: 20 or 32; 1..16: 2..40).
using segwit::valid_program;

}  // namespace solvenby::btc::script
