// Every key of the wallet, derived from the 64-byte seed of the recovery
// phrase: secp256k1 keys by BIP-32 along six key chains, the BLS12-381
// finality key by EIP-2333, and symmetric purpose keys by HKDF-SHA-256 with
// a fixed info text per purpose and network.
//
// Seeds and secret keys are held in Secret buffers. Intermediate keys of a
// derivation are wiped with zeros as soon as the next one exists; a key
// holder erases a finished secp256k1 key with keys::erase_secret (32 bytes
// of 0x01, as an all-zero value is no valid key). All operations are pure
// functions of their arguments (hex::new_random_id reads the operating
// system's generator) and safe on any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"

namespace solvenby {

namespace hd {

// 0x534C5642 ("SLVB" read big-endian) on the main network, 1 on the others.
std::uint32_t coin_type_of(solvenby::Network network);

inline constexpr std::uint32_t kHardened = 0x80000000u;

}  // namespace hd

// The error of key handling and signing; message() is the sentence shown.
struct KeyError {
  enum class Kind : std::uint8_t {
    RandomFailed = 0,
    InvalidSecretKey = 1,
    Derivation = 2,
    InputIndex = 3,
    MissingKeys = 4,
    ConditionMismatch = 5,
    NoSuchBranch = 6,
    NeedsVersion3 = 7,
    UnspendableHashLock = 8,
    WrongSecret = 9,
    FeeTooLarge = 10,
  };
  Kind kind = Kind::Derivation;
  std::size_t index = 0;  // InputIndex
  std::size_t have = 0;   // MissingKeys
  std::size_t need = 0;   // MissingKeys

  static KeyError of(Kind k) { return {k, 0, 0, 0}; }
  static KeyError input_index(std::size_t i) { return {Kind::InputIndex, i, 0, 0}; }
  static KeyError missing_keys(std::size_t have, std::size_t need) {
    return {Kind::MissingKeys, 0, have, need};
  }
  std::string message() const;
  bool operator==(const KeyError&) const = default;
};

// The six key chains of the wallet (C = coin type, ' = hardened):
//   Receive m/44'/C'/0'/0/i   Change m/44'/C'/0'/1/i   Stake m/44'/C'/1'/i'
//   Claim   m/44'/C'/0'/3/i   Heir   m/44'/C'/0'/4/i   Swap  m/44'/C'/0'/6'/i'
enum class KeyKind : std::uint8_t {
  Receive = 0,
  Change = 1,
  Stake = 2,
  Claim = 3,
  Heir = 4,
  Swap = 5
};

// The address chain a kind's addresses are stored under in the wallet
// database: the kind's value, except 6 for Swap (chain 5 holds inheritance
// claim addresses, which belong to no kind).
constexpr std::uint8_t address_chain_of(KeyKind kind) {
  return kind == KeyKind::Swap ? 6 : static_cast<std::uint8_t>(kind);
}

// The wallet's key source: the 64-byte seed, the network's coin type and the
// network. Move-only; the seed is wiped when the value is dropped.
struct WalletKeys {
  Secret seed;
  std::uint32_t coin_type = 1;
  Network network = Network::regtest;

  // The keys of a seed on a network, with the network's coin type.
  static WalletKeys make(Secret seed, Network network);
};

// The chat's root keys.
struct ChatKeys {
  Secret store;   // 32 bytes
  Secret backup;  // 64 bytes
  Secret room;    // 32 bytes
};

namespace hd {

// A BIP-32 extended private key.
struct ExtendedKey {
  Secret key;         // 32 bytes
  Secret chain_code;  // 32 bytes
  std::uint8_t depth = 0;
  std::uint32_t child_number = 0;  // 0 for the master key
};

// HMAC-SHA-512 of `data` under `key` into a 64-byte Secret; false only when
// OpenSSL fails. The one HMAC of the key derivations (BIP-32, SLIP-10).
bool hmac_sha512(ByteView key, ByteView data, Secret& out);

// The master key of a 16-, 32- or 64-byte seed (HMAC-SHA-512 keyed with
// "Bitcoin seed"). Derivation for any other length or an unusable value.
Result<ExtendedKey, KeyError> master_key(ByteView seed);

// The private child `child` (kHardened and above: hardened). Derivation for
// an unusable value or a parent already at depth 255; RandomFailed when a
// non-hardened step finds no signing context (signing_context.h).
Result<ExtendedKey, KeyError> derive_child(const ExtendedKey& parent, std::uint32_t child);
// The same non-hardened step with the parent's compressed public key given
// (no point multiplication); the caller vouches that it is the parent's.
Result<ExtendedKey, KeyError> derive_child(const ExtendedKey& parent,
                                           const std::array<std::uint8_t, 33>& parent_public,
                                           std::uint32_t child);

// The secret key at a path of child numbers from the seed's master key;
// RandomFailed, first, when no signing context can be made for its use.
Result<Secret, KeyError> derive_path(ByteView seed, std::span<const std::uint32_t> path);

// The child numbers of a kind's path; nothing for an index of 2^31 or more.
std::optional<std::vector<std::uint32_t>> path_of(KeyKind kind, std::uint32_t coin_type,
                                                  std::uint32_t index);

// The secret key of a chain and index. Derivation for an index of 2^31 or
// more or a failed step, InvalidSecretKey when the result is no valid key.
Result<Secret, KeyError> derive_key(const WalletKeys& keys, KeyKind kind, std::uint32_t index);

// The BLS finality key: bls::eip2333_path_key(seed, coin type, index).
// Every caller passes index 0 (path m/12381/C/0/0/0).
Secret bls_stake_key(const WalletKeys& keys, std::uint32_t index);

// HKDF-SHA-256 of a seed with no salt and the given info; `length` bytes.
// For the purpose keys of other modules, which follow the same rule.
Secret purpose_key(ByteView seed, std::string_view info, std::size_t length);

// "solvenby/swap-secret/v1/{network}/{n}": the hash-lock secret of own swap n.
Secret swap_secret_key(const WalletKeys& keys, std::uint32_t n);
// "solvenby/swap-note-rows/v1/{network}": HMAC key over the swap-note rows.
Secret swap_note_rows_key(const WalletKeys& keys);
// "solvenby/plan-note/v1/{network}": sealing key of inheritance plan notes.
Secret plan_note_key(const WalletKeys& keys);
// "solvenby/chat-store/v1/", "chat-backup/v1/" (64 bytes), "chat-room/v1/"
// each followed by the network, derived in that order.
ChatKeys chat_keys(const WalletKeys& keys);

}  // namespace hd

namespace keys {

// The 33-byte compressed public key of a valid secret key. A value that is
// no valid key (never made by this module) gives 33 zero bytes, which no
// verifier accepts; so does a signing context that cannot be made
// (signing_context.h), which derive_path has already reported for any key
// it made.
std::array<std::uint8_t, 33> public_key_33(const Secret& secret);

// Overwrites a secret key with 32 bytes of 0x01.
void erase_secret(Secret& secret);

// Whether 32 bytes are a valid secp256k1 secret (non-zero, below the order).
bool is_valid_secret(ByteView secret);

}  // namespace keys

namespace bls {

// The BLS12-381 secret key (32 bytes, big-endian) at m/12381/{coin type}/
// {index}/0/0 per EIP-2333; nothing for a seed shorter than 32 bytes.
std::optional<Secret> eip2333_path_key(ByteView seed, std::uint32_t coin_type, std::uint32_t index);

// EIP-2333's master key of a seed of at least 32 bytes, and one child step.
std::optional<Secret> eip2333_master(ByteView seed);
Secret eip2333_child(const Secret& parent, std::uint32_t index);

}  // namespace bls

namespace swap_note {

// "solvenby/swap-note/v1/{network}/{c}": the key of swap recovery note c.
Secret note_key(ByteView seed, Network network, std::uint32_t counter);

}  // namespace swap_note

namespace hex {

// 16 bytes of the operating system's generator as 32 lower-case hex digits,
// or the generator's own error text when it fails.
Result<std::string, std::string> new_random_id();

// True exactly for 32 bytes each one of 0-9 or a-f.
bool is_random_id(std::string_view text);

}  // namespace hex

}  // namespace solvenby
