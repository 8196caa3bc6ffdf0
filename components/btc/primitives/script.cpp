/*
 * Builds the standard output scripts and recognises them byte for byte. The as_ functions undo the
 * builders: each checks the full length and every fixed byte before it copies the hash or program
 * out, so a script with extra or other opcodes gives nothing.
 */
#include "btc/primitives/script.h"

#include <algorithm>

namespace solvenby::btc::script {

Bytes p2pkh(const Hash160& key_hash) {
  Bytes out{kOpDup, kOpHash160, 20};
  append(out, key_hash);
  out.push_back(kOpEqualVerify);
  out.push_back(kOpCheckSig);
  return out;
}

Bytes p2sh(const Hash160& script_hash) {
  Bytes out{kOpHash160, 20};
  append(out, script_hash);
  out.push_back(kOpEqual);
  return out;
}

Bytes p2wpkh(const Hash160& key_hash) {
  return witness_program(0, key_hash);
}

Bytes witness_program(std::uint8_t version, ByteView program) {
  Bytes out;
  out.reserve(2 + program.size());
  // OP_0 doesn't adjoin OP_1, so version 0 is a case of its own; version 1 gives 0x51 and version
  // 16 gives 0x60.
  out.push_back(version == 0 ? kOp0 : static_cast<std::uint8_t>(kOp1 + version - 1));
  out.push_back(static_cast<std::uint8_t>(program.size()));
  append(out, program);
  return out;
}

std::optional<WitnessProgram> as_witness_program(ByteView s) {
  if (s.size() < 4 || s.size() > 42) return std::nullopt;
  std::uint8_t version = 0;
  if (s[0] == kOp0) {
    version = 0;
  } else if (s[0] >= kOp1 && s[0] <= kOp1 + 15) {
    version = static_cast<std::uint8_t>(s[0] - kOp1 + 1);
  } else {
    return std::nullopt;
  }
  // The push must cover the rest exactly: a P2WPKH script has s[1] = 20 and 20 + 2 = 22 bytes.
  if (s[1] + 2u != s.size() || !valid_program(version, s[1])) return std::nullopt;
  return WitnessProgram{version, Bytes(s.begin() + 2, s.end())};
}

std::optional<Hash160> as_p2pkh(ByteView s) {
  if (s.size() != 25 || s[0] != kOpDup || s[1] != kOpHash160 || s[2] != 20 ||
      s[23] != kOpEqualVerify || s[24] != kOpCheckSig)
    return std::nullopt;
  Hash160 h;
  std::copy(s.begin() + 3, s.begin() + 23, h.begin());
  return h;
}

std::optional<Hash160> as_p2sh(ByteView s) {
  if (s.size() != 23 || s[0] != kOpHash160 || s[1] != 20 || s[22] != kOpEqual) return std::nullopt;
  Hash160 h;
  std::copy(s.begin() + 2, s.begin() + 22, h.begin());
  return h;
}

}  // namespace solvenby::btc::script
