// The keystore "wallet.json": the recovery phrase's entropy encrypted under
// the user's password (Argon2id key stretching, XChaCha20-Poly1305 with the
// version, network and settings bound in as associated data).
//
// Reading checks, in order: the file can be read (Io), parses as a keystore
// record (Malformed with the reader's text), the version is 1..3
// (UnsupportedVersion), the algorithms are the expected ones (Malformed
// "unknown algorithm"), the network is the running one (WrongNetwork), the
// hex fields decode (Malformed "bad hex"), salt and nonce lengths (Malformed
// "bad salt or nonce length"), the key-stretching settings (Malformed), and
// finally the tag and the entropy (WrongPassword). A wrong password and a
// damaged ciphertext give the same error.
//
// Writes never leave a half-written "wallet.json": first creation goes
// through "wallet.json.creating" and a hard link that never overwrites;
// later replacements through "wallet.json.new" and a rename. Stretched keys
// and decrypted entropy are wiped after use. No state of its own; safe on
// any thread, but two writers of one keystore at once are not supported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/bytes.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/recovery_phrase.h"

namespace solvenby {

// Argon2id settings. Accepted when reading: memory_kib 8..4,194,304 and at
// least 8 x parallelism, iterations 1..64, parallelism 1..16.
struct KdfParams {
  std::uint32_t memory_kib = 65536;
  std::uint32_t iterations = 3;
  std::uint32_t parallelism = 1;

  // An object with the three keys (any order, each once, others skipped) or
  // an array of the three, each an unsigned 32-bit integer.
  static json::Read<KdfParams> deserialize(json::Reader& r);
  // One whole text: the record, then only whitespace. The error is the
  // reader's text with its line and column.
  static Result<KdfParams, std::string> deserialize(std::string_view json);
  bool operator==(const KdfParams&) const = default;
};

// The settings the application creates and re-keys keystores with.
inline constexpr KdfParams DEFAULT_KDF_PARAMS{65536, 3, 1};

inline constexpr std::size_t kMinPasswordChars = 8;

// The keystore record as stored (hex fields still text).
struct KeystoreFile {
  std::uint32_t version = 3;
  std::string network;
  std::string kdf;
  KdfParams kdf_params;
  std::string salt;
  std::string cipher;
  std::string nonce;
  std::string ciphertext;

  // Keys by name in any order, each exactly once, others skipped; or the
  // eight values as an array in field order. Kinds and presence only.
  static json::Read<KeystoreFile> deserialize(json::Reader& r);
  // One whole text (nothing but whitespace around the record, so no
  // byte-order mark); the error is the reader's text with line and column.
  static Result<KeystoreFile, std::string> deserialize(std::string_view json);
  // Pretty JSON: two-space indent, fields in order, no trailing newline.
  std::string serialize() const;
};

struct KeystoreError {
  enum class Kind : std::uint8_t {
    PasswordTooShort,
    WrongPassword,
    AlreadyExists,
    WrongNetwork,
    UnsupportedVersion,
    Malformed,
    RandomFailed,
    Io,
  };
  Kind kind = Kind::Malformed;
  std::string file_network;     // WrongNetwork: the file's text
  std::string running_network;  // WrongNetwork
  std::uint32_t version = 0;    // UnsupportedVersion
  std::string detail;           // Malformed
  std::error_code io;           // Io

  static KeystoreError of(Kind k) { return KeystoreError{k, {}, {}, 0, {}, {}}; }
  static KeystoreError malformed(std::string d) {
    return KeystoreError{Kind::Malformed, {}, {}, 0, std::move(d), {}};
  }
  static KeystoreError io_error(std::error_code e) {
    return KeystoreError{Kind::Io, {}, {}, 0, {}, e};
  }
  // The sentence shown to the user.
  std::string message() const;
};

// What a successful decryption gives.
struct DecryptedKeystore {
  RecoveryPhrase phrase;
  bool version_at_least_2 = false;
  bool version_is_3 = false;
};

namespace at_rest {

// The settings check of stretch_password alone: Malformed "key-stretching
// settings out of range" or "memory cost is too small".
Result<void, KeystoreError> check_kdf_params(const KdfParams& params);

// Argon2id v0x13, 32 bytes out, no secret, no associated data. The settings
// are checked first (check_kdf_params); a failure of the hash itself is
// Malformed with its own text.
Result<Secret, KeystoreError> stretch_password(std::string_view password, ByteView salt,
                                               const KdfParams& params);

// "solvenby-keystore-v{version}|{network}|{memory}|{iterations}|{parallelism}".
std::string keystore_aad(std::uint32_t version, std::string_view network, const KdfParams& params);

// The JSON text of a new keystore record with fresh salt and nonce.
// PasswordTooShort below 8 Unicode scalar values, RandomFailed, or the
// Malformed errors of stretching and encryption.
Result<std::string, KeystoreError> encrypt_keystore(const RecoveryPhrase& phrase,
                                                    std::string_view password, Network network,
                                                    const KdfParams& params, std::uint32_t version);

// Reads and decrypts a keystore file, with every check listed above.
Result<DecryptedKeystore, KeystoreError> decrypt_keystore(const std::filesystem::path& path,
                                                          std::string_view password,
                                                          Network network);

// Puts the encrypted record `json` (from encrypt_keystore) at `path` as a
// first creation: AlreadyExists when anything is there, which is then left
// as it was. The record is written whole under "{path}.creating" and
// hard-linked into place, so "wallet.json" never appears half-written.
Result<void, KeystoreError> install_keystore_file(const std::filesystem::path& path,
                                                  std::string_view json);

// First creation of a keystore: encrypt_keystore, then install_keystore_file.
Result<void, KeystoreError> create_keystore_file(const std::filesystem::path& path,
                                                 const RecoveryPhrase& phrase,
                                                 std::string_view password, Network network,
                                                 const KdfParams& params, std::uint32_t version);

// The number of Unicode scalar values of a UTF-8 text.
std::size_t count_chars(std::string_view utf8);

}  // namespace at_rest

struct Keystore {
  // Re-encrypts the phrase under a new password and settings, keeping the
  // file's version. The new password is checked before anything is read.
  static Result<void, KeystoreError> change_password(const std::filesystem::path& path,
                                                     std::string_view old_password,
                                                     std::string_view new_password, Network network,
                                                     const KdfParams& params);

  // Rewrites a version 1 or 2 file as version 3 (same password and settings,
  // fresh salt and nonce); a file of version 3 or above is left alone.
  static Result<void, KeystoreError> upgrade_old_version(const std::filesystem::path& path,
                                                         std::string_view password,
                                                         Network network);

  // Atomic replacement through "{path}.new": the old file stays whole until
  // the rename; a failure removes the temporary file and gives Io.
  static Result<void, KeystoreError> write_file(const std::filesystem::path& path, ByteView bytes);
};

}  // namespace solvenby
