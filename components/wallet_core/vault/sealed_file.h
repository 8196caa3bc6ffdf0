// Sealed files: small files of the wallet folder whose whole content is
// encrypted and authenticated with XChaCha20-Poly1305 under a key derived for
// that one file.
//
// A blob is the format byte 0x01, a fresh 24-byte nonce and the ciphertext
// with its 16-byte tag (plaintext + 41 bytes). Reading a file that does not
// open (other wallet, other network, truncated, altered, too long) reports it
// damaged; writing goes through "{name}.sealed.tmp-{random}" (its own
// temporary per target and per write) and a rename, so a failed
// or interrupted write leaves the previous content readable. The at_rest
// routines below add the conversion of files older versions left as plain
// JSON and the setting aside of damaged ones. No locks: writes of one file
// are serialised by the owner of its data.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/at_rest_error.h"

namespace solvenby {

// The handle of one sealed file.
struct SealedFile {
  std::filesystem::path path;
  Secret key;       // 32 bytes
  std::string aad;  // info + "|v1|" + network name
  std::size_t max_plaintext = 4'194'304;

  std::string file_name() const { return path.filename().string(); }
};

namespace sealed_file {

inline constexpr std::uint8_t kFormat = 0x01;
inline constexpr std::size_t kOverhead = 41;

// HKDF-SHA-256, no salt, 32 bytes; Io "key derivation failed" on failure.
Result<Secret, SealedFileError> derive_key(ByteView ikm, std::string_view info);

// The handle of folder/name with the key of `ikm` and `info` and the
// associated data "{info}|v1|{trailing}".
Result<SealedFile, SealedFileError> open(const std::filesystem::path& folder, std::string_view name,
                                         ByteView ikm, std::string_view info,
                                         std::string_view trailing);

// The plaintext; nothing when the file does not exist; Damaged when it does
// not open; Io for other read failures.
Result<std::optional<Bytes>, SealedFileError> read(const SealedFile& file);

// Atomic write; Io "{name} would be too large" above the handle's limit
// (nothing written), "no randomness", "encryption failed" or the I/O text.
Result<void, SealedFileError> write(const SealedFile& file, ByteView plaintext);

// The blob of a plaintext under a key, associated data and 24-byte nonce.
Result<Bytes, std::string> seal_blob(ByteView key, ByteView aad, ByteView plaintext,
                                     ByteView nonce);

// The plaintext of a blob, or nothing when it does not open.
std::optional<Bytes> open_blob(ByteView key, ByteView aad, ByteView blob,
                               std::size_t max_plaintext);

}  // namespace sealed_file

// What reading a sealed-capable file found.
struct FileState {
  enum class Kind : std::uint8_t { Contents, Missing, SetAside };
  Kind kind = Kind::Missing;
  Bytes contents;  // Contents only
};

namespace at_rest {

inline constexpr std::size_t kHistoryMaxPlaintext = 67'108'864;

// The handle of a history or state file of the application core: key of the
// at-rest key with info "history|{name}", 64 MiB at most.
Result<SealedFile, AtRestError> history_file_key(const AtRestKey& key,
                                                 const std::filesystem::path& folder,
                                                 std::string_view name);

// Whether the file is plain JSON: its first byte after blanks (tab, line
// feed, form feed, carriage return, space) within the first 4,096 is "{" or
// "[". A missing file is not plain.
Result<bool, AtRestError> probe_file(const std::filesystem::path& path);

// Converts a plain file to its sealed form in place (true), or finds none
// (false). Refuses a file over 64 MiB with DamagedCantEncrypt.
Result<bool, AtRestError> seal_plain_file(const SealedFile& file);

// Reads a sealed-capable file, converting a plain one (or, with
// `set_aside_plain`, moving it aside as ".plain-{time}") and moving a damaged
// one aside as ".damaged-{time}".
Result<FileState, AtRestError> file_state(const SealedFile& file, bool set_aside_plain);

// Writes sealed, but refuses ("the plain file is still in place") while an
// unconverted plain file is at the path.
Result<void, AtRestError> write_sealed_guarded(const SealedFile& file, ByteView plaintext);

// Renames `path` to "{path}.{suffix}-{unix seconds}"; never over an earlier
// set-aside file (a counter is added when that name is taken).
Result<void, AtRestError> rename_aside(const std::filesystem::path& path, std::string_view suffix);
Result<void, AtRestError> set_aside_damaged(const std::filesystem::path& path);

}  // namespace at_rest
}  // namespace solvenby
