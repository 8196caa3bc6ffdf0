// The helper node's own secp256k1 key (kept apart from the recovery words):
// making it, its key pair on a network, its errors, and the commission typed
// for its service-node record. The key file a helper running on another
// computer keeps it in is vault/helper_key_file.h.
//
// Secret material read or derived here is overwritten before it is freed.
// No shared state; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby {

struct ServiceKeyError {
  enum class Kind : std::uint8_t {
    PlainKeyOnMainnet = 0,
    MainnetNotOpen = 1,
    Io = 2,  // text: the I/O error's own text
    NotAKey = 3,
    NeedsPassword = 4,
    PasswordNotText = 5,
    PasswordTooShort = 6,
    PasswordsDiffer = 7,
    WrongPassword = 8,
    WrongNetwork = 9,         // text: the file's network, other: this network
    UnsupportedVersion = 10,  // version
    AlreadyExists = 11,       // text: the path
    RandomFailed = 12,
    OtherNodesRecord = 13,
    RewardToNodeKey = 14,
  };
  Kind kind = Kind::NotAKey;
  std::string text;
  std::string other;
  std::uint8_t version = 0;

  static ServiceKeyError of(Kind k) { return {k, {}, {}, 0}; }
  std::string message() const;
  bool operator==(const ServiceKeyError&) const = default;
};

namespace keys {
// A fresh random secret key: at most 8 draws from the system's generator;
// RandomFailed when it fails or no draw is a valid key.
Result<Secret, KeyError> new_node_key();
// 64 hex digits (either case) with any Unicode whitespace around them, of a
// valid secret key; nothing for anything else.
std::optional<Secret> secret_from_hex(std::string_view text);
}  // namespace keys

// The helper's key with its network. The secret is overwritten with 0x01
// when the pair is dropped. Move-only.
struct HelperKeyPair {
  const NetworkParams* params = nullptr;
  Secret secret;
  std::array<std::uint8_t, 33> public_key{};

  HelperKeyPair() = default;
  HelperKeyPair(HelperKeyPair&&) noexcept = default;
  HelperKeyPair& operator=(HelperKeyPair&&) noexcept = default;
  ~HelperKeyPair();
};

namespace helper_key {

HelperKeyPair key_pair(const Secret& secret, Network network);

// The commission typed for the service-node record, in basis points (0 to
// 1,000, up to two decimals of a percent); the error is the sentence shown.
Result<std::uint16_t, std::string> parse_commission(std::string_view text);

}  // namespace helper_key
}  // namespace solvenby
