/*
 * Keeps the wallet's recovery phrase in a password-encrypted JSON file. Creation runs from
 * encrypt_keystore() through serialize() to install_keystore_file(), which refuses to replace a
 * wallet. Reading goes through read_record() and decrypt_keystore(), which checks the record's
 * plain fields before the costly password hash. Changing the password and upgrading the version
 * both decrypt, encrypt again under a fresh salt and nonce, and replace the file through
 * write_file(). Sealing and opening must build the same keystore_aad() string, or the file no
 * longer opens.
 */
#include "wallet_core/vault/keystore.h"

#include <argon2.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "common/files.h"
#include "common/hex.h"
#include "common/random.h"
#include "common/sodium_init.h"
#include "wallet_core/vault/aead.h"

namespace solvenby {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kKdfName = "argon2id";
constexpr std::string_view kCipherName = "xchacha20poly1305";
constexpr std::size_t kSaltSize = 16;
// New files get a 16-byte salt, but reading accepts any of 8 bytes or more; 8 is also the least
// the Argon2 reference library takes.
constexpr std::size_t kMinSaltSize = 8;
constexpr std::size_t kKeySize = 32;
// A keystore is well under a kilobyte; anything this large is refused unread.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Overwriting comes before clear(), because after it the size is 0 and nothing would be erased.
void wipe(Bytes& b) {
  if (!b.empty()) sodium_memzero(b.data(), b.size());
  b.clear();
}

Result<KeystoreFile, KeystoreError> read_record(const fs::path& path) {
  auto bytes = files::read_file(path, kMaxFileSize);
  if (!bytes) return fail(KeystoreError::io_error({bytes.error().code, std::generic_category()}));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto record = KeystoreFile::deserialize(text);
  if (!record) return fail(KeystoreError::malformed(std::move(record).error()));
  return std::move(*record);
}

}  // namespace

std::string KeystoreFile::serialize() const {
  // An ordered_json keeps the fields in the order they are added here, where plain nlohmann json
  // would sort them by name.
  nlohmann::ordered_json params;
  params["memory_kib"] = kdf_params.memory_kib;
  params["iterations"] = kdf_params.iterations;
  params["parallelism"] = kdf_params.parallelism;
  nlohmann::ordered_json j;
  j["version"] = version;
  j["network"] = network;
  j["kdf"] = kdf;
  j["kdf_params"] = std::move(params);
  j["salt"] = salt;
  j["cipher"] = cipher;
  j["nonce"] = nonce;
  j["ciphertext"] = ciphertext;
  return j.dump(2);
}

std::string KeystoreError::message() const {
  switch (kind) {
    case Kind::PasswordTooShort:
      return fmt::format("the password must be at least {} characters", kMinPasswordChars);
    case Kind::WrongPassword:
      return "wrong password, or the wallet file is damaged";
    case Kind::AlreadyExists:
      return "a wallet already exists here; refusing to overwrite it";
    case Kind::WrongNetwork:
      return fmt::format("wallet file is for {}, but this is {}", file_network, running_network);
    case Kind::UnsupportedVersion:
      return fmt::format("wallet file format {} is not supported by this version", version);
    case Kind::Malformed:
      return fmt::format("wallet file is malformed: {}", detail);
    case Kind::RandomFailed:
      return "the operating system's random number generator failed";
    case Kind::Io:
      return fmt::format("could not read or write the wallet file: {}", io.message());
  }
  return "wallet file error";
}

namespace at_rest {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9 and counts
// once, so four of them are 8 bytes but only 4 characters. The input is not checked for being
// valid UTF-8.
std::size_t count_chars(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// These settings may come from a file not yet authenticated, so they are bounded before any
// hashing: 8 KiB to 4 GiB of memory, 1 to 64 passes and 1 to 16 lanes.
Result<void, KeystoreError> check_kdf_params(const KdfParams& p) {
  if (p.memory_kib < 8 || p.memory_kib > 4'194'304 || p.iterations < 1 || p.iterations > 64 ||
      p.parallelism < 1 || p.parallelism > 16)
    return fail(KeystoreError::malformed("key-stretching settings out of range"));
  // Argon2 needs 8 KiB for each lane: 16 lanes need 128 KiB, so 100 KiB with 16 lanes is refused
  // here although it passed the range check above.
  if (static_cast<std::uint64_t>(p.memory_kib) < 8ull * p.parallelism)
    return fail(KeystoreError::malformed("memory cost is too small"));
  return {};
}

Result<Secret, KeystoreError> stretch_password(std::string_view password, ByteView salt,
                                               const KdfParams& params) {
  SOLVENBY_TRY(check_kdf_params(params));
  Secret key(kKeySize);
  // libsodium's Argon2id is the faster one but has a single lane and a fixed
  // 16-byte salt; every other setting goes to the reference library, which
  // gives the same hash for the settings both accept.
  if (params.parallelism == 1 && salt.size() == crypto_pwhash_SALTBYTES && sodium_ready()) {
    // libsodium takes the memory in bytes, not KiB. The cast comes before the multiplication
    // because the largest setting, 4,194,304 KiB, is 2^32 bytes and would wrap to 0 in 32 bits.
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                      params.iterations, static_cast<std::size_t>(params.memory_kib) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
      return fail(KeystoreError::malformed("the key-stretching hash failed (out of memory)"));
    return key;
  }
  const int rc =
      argon2id_hash_raw(params.iterations, params.memory_kib, params.parallelism, password.data(),
                        password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    std::string text = argon2_error_message(rc);
    // The reference library's wording starts with a capital; ours do not.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return fail(KeystoreError::malformed(std::move(text)));
  }
  return key;
}

// Binds the record's plain fields to the ciphertext: version 3 with 65536 KiB, 3 passes and 1 lane
// gives "solvenby-keystore-v3|", the network name and "|65536|3|1". Editing one of these fields in
// the file makes opening fail. The salt needs no place here, since another salt gives another key.
// The format is part of every stored file and can't change without locking existing wallets.
std::string keystore_aad(std::uint32_t version, std::string_view network, const KdfParams& p) {
  return fmt::format("solvenby-keystore-v{}|{}|{}|{}|{}", version, network, p.memory_kib,
                     p.iterations, p.parallelism);
}

// Returns the JSON text and touches no file. The version is stored and bound into the associated
// data, so it can't be altered afterwards without encrypting again.
Result<std::string, KeystoreError> encrypt_keystore(const RecoveryPhrase& phrase,
                                                    std::string_view password, Network network,
                                                    const KdfParams& params,
                                                    std::uint32_t version) {
  if (count_chars(password) < kMinPasswordChars)
    return fail(KeystoreError::of(KeystoreError::Kind::PasswordTooShort));
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, aead::kNonceSize> nonce{};
  if (!os_random(salt) || !os_random(nonce))
    return fail(KeystoreError::of(KeystoreError::Kind::RandomFailed));
  const Secret key = SOLVENBY_TRY(stretch_password(password, salt, params));
  const std::string_view name = network_name(network);
  const Secret entropy = recovery_phrase::entropy(phrase);
  auto sealed = aead::xchacha_seal(key.view(), nonce, entropy.view(),
                                   as_bytes(keystore_aad(version, name, params)));
  if (!sealed) return fail(KeystoreError::malformed("encryption failed"));
  KeystoreFile f;
  f.version = version;
  f.network = std::string(name);
  f.kdf = std::string(kKdfName);
  f.kdf_params = params;
  f.salt = hex::encode(salt);
  f.cipher = std::string(kCipherName);
  f.nonce = hex::encode(nonce);
  f.ciphertext = hex::encode(*sealed);
  // dump() throws when a string is not valid UTF-8; the exception is turned into a Malformed
  // result here.
  try {
    return f.serialize();
  } catch (const std::exception& e) {
    return fail(KeystoreError::malformed(e.what()));
  }
}

// The version, algorithm and network checks come first, so a file that can't be used here gets its
// own error without the wait for the password hash. They read unauthenticated text, which the
// associated data confirms only when the ciphertext opens.
Result<DecryptedKeystore, KeystoreError> decrypt_keystore(const fs::path& path,
                                                          std::string_view password,
                                                          Network network) {
  const KeystoreFile f = SOLVENBY_TRY(read_record(path));
  if (f.version < 1 || f.version > 3) {
    KeystoreError e = KeystoreError::of(KeystoreError::Kind::UnsupportedVersion);
    e.version = f.version;
    return fail(std::move(e));
  }
  if (f.kdf != kKdfName || f.cipher != kCipherName)
    return fail(KeystoreError::malformed("unknown algorithm"));
  const std::string_view running = network_name(network);
  if (f.network != running) {
    KeystoreError e = KeystoreError::of(KeystoreError::Kind::WrongNetwork);
    e.file_network = f.network;
    e.running_network = std::string(running);
    return fail(std::move(e));
  }
  // Each decode runs only if the one before succeeded, so testing ciphertext alone covers all
  // three, and nonce and salt may be dereferenced after it.
  auto salt = hex::decode(f.salt);
  auto nonce = salt ? hex::decode(f.nonce) : std::nullopt;
  auto ciphertext = nonce ? hex::decode(f.ciphertext) : std::nullopt;
  if (!ciphertext) return fail(KeystoreError::malformed("bad hex"));
  if (nonce->size() != aead::kNonceSize || salt->size() < kMinSaltSize)
    return fail(KeystoreError::malformed("bad salt or nonce length"));
  const Secret key = SOLVENBY_TRY(stretch_password(password, *salt, f.kdf_params));
  auto plain = aead::xchacha_open(key.view(), *nonce, *ciphertext,
                                  as_bytes(keystore_aad(f.version, f.network, f.kdf_params)));
  // The cipher can't tell a wrong password from altered data, so both give WrongPassword.
  if (!plain) return fail(KeystoreError::of(KeystoreError::Kind::WrongPassword));
  auto phrase = recovery_phrase::from_entropy(*plain);
  // Wiped before the phrase is tested, so the entropy is erased on the failure path too.
  wipe(*plain);
  if (!phrase) return fail(KeystoreError::of(KeystoreError::Kind::WrongPassword));
  DecryptedKeystore out;
  out.phrase = *phrase;
  recovery_phrase::wipe(*phrase);
  out.version_at_least_2 = f.version >= 2;
  out.version_is_3 = f.version == 3;
  return out;
}

Result<void, KeystoreError> create_keystore_file(const fs::path& path, const RecoveryPhrase& phrase,
                                                 std::string_view password, Network network,
                                                 const KdfParams& params, std::uint32_t version) {
  const std::string json =
      SOLVENBY_TRY(encrypt_keystore(phrase, password, network, params, version));
  return install_keystore_file(path, json);
}

// Writes the whole record to a marker beside the target, then links it to the final name. link()
// fails if the name is taken, so a wallet that appears after the first check is still kept and
// reported as AlreadyExists.
Result<void, KeystoreError> install_keystore_file(const fs::path& path, std::string_view json) {
  auto exists = [&]() {
    std::error_code e;
    return fs::symlink_status(path, e).type() != fs::file_type::not_found && !e;
  };
  if (exists()) return fail(KeystoreError::of(KeystoreError::Kind::AlreadyExists));
  // A marker left by an interrupted creation is removed first, since it would otherwise make the
  // exclusive create fail.
  const fs::path marker = files::with_suffix(path, ".creating");
  ::unlink(marker.c_str());
  // Each exit after this point goes through finish, which drops the marker name and passes the
  // result on unchanged. After a successful link the record stays reachable under its final name.
  auto finish = [&](Result<void, KeystoreError> r) -> Result<void, KeystoreError> {
    ::unlink(marker.c_str());
    (void)files::sync_folder_of(path);
    return r;
  };
  if (auto w = files::create_new_file(marker, as_bytes(json)); !w)
    return finish(fail(KeystoreError::io_error({w.error().code, std::generic_category()})));
  if (::link(marker.c_str(), path.c_str()) != 0) {
    // Saved at once, because exists() makes system calls that can change errno.
    const int err = errno;
    // The path is looked at again for other link errors too, because the rename below would
    // replace an existing file.
    if (err == EEXIST || exists())
      return finish(fail(KeystoreError::of(KeystoreError::Kind::AlreadyExists)));
    // No hard links here (some file systems): fall back to a plain rename.
    if (::rename(marker.c_str(), path.c_str()) != 0)
      return finish(fail(KeystoreError::io_error({errno, std::generic_category()})));
  }
  return finish({});
}

}  // namespace at_rest

// The new password's length is checked before any file is read or hash run. The record is read
// here for its version, which is kept: a version 1 file stays version 1 under the new password,
// while the key-stretching settings come from params.
Result<void, KeystoreError> Keystore::change_password(const fs::path& path,
                                                      std::string_view old_password,
                                                      std::string_view new_password,
                                                      Network network, const KdfParams& params) {
  if (at_rest::count_chars(new_password) < kMinPasswordChars)
    return fail(KeystoreError::of(KeystoreError::Kind::PasswordTooShort));
  const KeystoreFile f = SOLVENBY_TRY(read_record(path));
  const DecryptedKeystore d = SOLVENBY_TRY(at_rest::decrypt_keystore(path, old_password, network));
  const std::string json =
      SOLVENBY_TRY(at_rest::encrypt_keystore(d.phrase, new_password, network, params, f.version));
  return write_file(path, as_bytes(json));
}

// A file already at version 3 returns success without the password being checked. An older one is
// encrypted again under the same password and its own settings, because the version is part of the
// associated data and can't simply be edited.
Result<void, KeystoreError> Keystore::upgrade_old_version(const fs::path& path,
                                                          std::string_view password,
                                                          Network network) {
  const KeystoreFile f = SOLVENBY_TRY(read_record(path));
  if (f.version >= 3) return {};
  const DecryptedKeystore d = SOLVENBY_TRY(at_rest::decrypt_keystore(path, password, network));
  const std::string json =
      SOLVENBY_TRY(at_rest::encrypt_keystore(d.phrase, password, network, f.kdf_params, 3));
  return write_file(path, as_bytes(json));
}

Result<void, KeystoreError> Keystore::write_file(const fs::path& path, ByteView bytes) {
  // Temporaries of replacements killed part-way are cleared once they are
  // clearly stale; one still being written elsewhere is left alone.
  files::remove_leftover_temps(path, ".new", std::chrono::minutes(10));
  if (auto r = files::replace_file(path, bytes, ".new"); !r) {
    // A failure after the rename (flushing the folder) leaves the new file in
    // place; reporting it as failed would have the user keep a password the
    // file no longer takes.
    auto now = files::read_file(path, bytes.size());
    // Each encryption draws a new salt and nonce, so a file equal to these bytes is the new record
    // and not the old one.
    if (now && std::equal(now->begin(), now->end(), bytes.begin(), bytes.end())) return {};
    return fail(KeystoreError::io_error({r.error().code, std::generic_category()}));
  }
  return {};
}

}  // namespace solvenby
