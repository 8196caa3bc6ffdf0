// The key file a helper node running on another computer keeps its key in
// (plain 64 hex digits, or encrypted with a password): writing it and
// reading it back.
//
// Encrypted file (integers little-endian): "SLVB-SK", version 1, the network
// name's length and the name, Argon2id memory (KiB), iterations and
// parallelism (u32 each), a 16-byte salt, then a sealed blob (0x01, 24-byte
// nonce, XChaCha20-Poly1305 of the 32-byte key). The blob's associated data
// is "SLVB/service-key/v1|" and the header; its key is HKDF-SHA-256 (info
// "SLVB/service-key/v1") of the Argon2id output of the password.
//
// Every failure is a ServiceKeyError; secret material read or derived here
// is overwritten before it is freed. No shared state; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"
#include "wallet_core/keys/helper_key.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {

namespace service_key {

inline constexpr std::string_view kMagic = "SLVB-SK";
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaxFileBytes = 256;
inline constexpr std::size_t kMaxNetworkName = 16;

// "SLVB/service-key/v1|" followed by the header bytes.
Bytes aad(ByteView header);
// HKDF-SHA-256 ("SLVB/service-key/v1") of the Argon2id output; NotAKey when
// the settings are outside the keystore's bounds.
Result<Secret, ServiceKeyError> file_key(std::string_view password, ByteView salt,
                                         const KdfParams& params);

// The file's bytes (at most 256); Io for an open or read failure, NotAKey
// for a larger file.
Result<Secret, ServiceKeyError> read_file(const std::filesystem::path& path);
// More than 6 bytes beginning "SLVB-SK".
bool is_encrypted(ByteView bytes);
// The secret of a plain key file, or NotAKey.
Result<Secret, ServiceKeyError> is_plain_key(ByteView bytes);
// The secret of an encrypted key file for `network`: NotAKey for a short or
// malformed file or bad settings, UnsupportedVersion, WrongNetwork, or
// WrongPassword when the blob does not open to a valid key.
Result<Secret, ServiceKeyError> load(ByteView bytes, Network network, std::string_view password);

// The whole reading of a key file as the helper setup does it: an encrypted
// file is opened with the password; a plain one is refused on the main
// network (PlainKeyOnMainnet) and read elsewhere. The file's bytes are wiped.
Result<HelperKeyPair, ServiceKeyError> load_key_file(const std::filesystem::path& path,
                                                     Network network, std::string_view password);

}  // namespace service_key

namespace helper_key {

// The sealed blob of the secret; RandomFailed when sealing fails.
Result<Bytes, ServiceKeyError> seal_with_password(const Secret& secret, const Secret& file_key,
                                                  ByteView aad, ByteView nonce);

// Writes a new encrypted key file (mode 0600) through a temporary beside it
// that is linked into place, so the path holds the whole file or nothing,
// even after a crash, and an existing key is never replaced; temporaries
// older than ten minutes left by a crashed write are removed. AlreadyExists
// (leaving the file alone) when anything is at the path, a symbolic link
// included, also when another writer creates it first; PasswordTooShort
// under 8 characters, RandomFailed, Io.
Result<void, ServiceKeyError> write_file(const HelperKeyPair& pair,
                                         const std::filesystem::path& path,
                                         std::string_view password, const KdfParams& params);

// A new key written to a new file with the default settings.
Result<HelperKeyPair, ServiceKeyError> create(const std::filesystem::path& path, Network network,
                                              std::string_view password);

}  // namespace helper_key
}  // namespace solvenby
