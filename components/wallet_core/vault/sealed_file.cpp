/*
 * Encrypts whole files of the wallet folder and opens them again, and on top of that converts
 * plain JSON files and sets aside files that no longer open. A SealedFile handle carries the path,
 * key, associated data and size limit, so open or history_file_key has to make one before read or
 * write can run. write passes through seal_blob and a temporary file, and read passes through
 * open_blob. file_state joins the steps: probe, convert or set aside, then read.
 */
#include "wallet_core/vault/sealed_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "common/fd.h"
#include "common/files.h"
#include "common/random.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/vault/aead.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;

std::string io_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

AtRestError io_error(const fs::path& path, int err) {
  return AtRestError::of(AtRestError::Kind::Io, path.filename().string(), io_text(err));
}

}  // namespace

namespace sealed_file {

Result<Secret, SealedFileError> derive_key(ByteView ikm, std::string_view info) {
  Secret key = hd::purpose_key(ikm, info, aead::kKeySize);
  if (key.size() != aead::kKeySize) return fail(SealedFileError::io("key derivation failed"));
  return key;
}

Result<SealedFile, SealedFileError> open(const fs::path& folder, std::string_view name,
                                         ByteView ikm, std::string_view info,
                                         std::string_view trailing) {
  SealedFile f;
  f.path = folder / name;
  f.key = SOLVENBY_TRY(derive_key(ikm, info));
  // The associated data is not stored in the blob, so it must come out the same at each open: info
  // "history|a.json" and trailing "regtest" give "history|a.json|v1|regtest". Changing this text
  // would make existing files read as damaged.
  f.aad = fmt::format("{}|v1|{}", info, trailing);
  return f;
}

Result<Bytes, std::string> seal_blob(ByteView key, ByteView aad, ByteView plaintext,
                                     ByteView nonce) {
  auto sealed = aead::xchacha_seal(key, nonce, plaintext, aad);
  if (!sealed) return fail(std::string("encryption failed"));
  Bytes blob;
  // For a 100-byte plaintext: 1 format byte, 24 of nonce, 100 of ciphertext and 16 of tag, 141 in
  // all. open_blob slices at these same offsets.
  blob.reserve(1 + nonce.size() + sealed->size());
  blob.push_back(kFormat);
  append(blob, nonce);
  append(blob, *sealed);
  return blob;
}

std::optional<Bytes> open_blob(ByteView key, ByteView aad, ByteView blob,
                               std::size_t max_plaintext) {
  if (blob.size() <= aead::kNonceSize || blob[0] != kFormat) return std::nullopt;
  // The first comparison keeps the unsigned subtraction from wrapping on a blob shorter than 41
  // bytes. With a limit of 100, a blob of 141 bytes passes and one of 142 is refused before
  // decryption.
  if (blob.size() > kOverhead && blob.size() - kOverhead > max_plaintext) return std::nullopt;
  return aead::xchacha_open(key, blob.subspan(1, aead::kNonceSize),
                            blob.subspan(1 + aead::kNonceSize), aad);
}

constexpr std::string_view kTempSuffix = ".sealed.tmp";

Result<std::optional<Bytes>, SealedFileError> read(const SealedFile& file) {
  const std::size_t limit = file.max_plaintext + kOverhead;
  auto bytes = files::read_file(file.path, limit);
  if (!bytes) {
    // A missing file is a normal result, an empty optional, distinct from a file whose plaintext
    // is empty. A file over the limit can't have been written under that limit, so it counts as
    // damaged and not as an I/O failure.
    if (bytes.error().code == ENOENT) return std::optional<Bytes>();
    if (bytes.error().code == EFBIG) return fail(SealedFileError::damaged(file.file_name()));
    return fail(SealedFileError::io(io_text(bytes.error().code)));
  }
  auto plain = open_blob(file.key.view(), as_bytes(file.aad), *bytes, file.max_plaintext);
  if (!plain) return fail(SealedFileError::damaged(file.file_name()));
  return std::optional<Bytes>(std::move(*plain));
}

Result<void, SealedFileError> write(const SealedFile& file, ByteView plaintext) {
  if (plaintext.size() > file.max_plaintext)
    return fail(SealedFileError::io(fmt::format("{} would be too large", file.file_name())));
  // The key stays the same for the file, so each write needs a new nonce: repeating one with
  // XChaCha20-Poly1305 would expose relations between plaintexts and undermine the tag.
  std::array<std::uint8_t, aead::kNonceSize> nonce{};
  if (!os_random(nonce)) return fail(SealedFileError::io("no randomness"));
  auto blob = seal_blob(file.key.view(), as_bytes(file.aad), plaintext, nonce);
  if (!blob) return fail(SealedFileError::io(blob.error()));
  files::remove_leftover_temps(file.path, kTempSuffix, std::chrono::minutes(10));
  if (auto r = files::replace_file(file.path, *blob, kTempSuffix); !r) {
    // Only the folder flush after the rename failed when our blob (with its
    // fresh nonce) is already at the path: the write took effect.
    auto now = files::read_file(file.path, blob->size());
    if (now && *now == *blob) return {};
    return fail(SealedFileError::io(io_text(r.error().code)));
  }
  return {};
}

}  // namespace sealed_file

namespace at_rest {

Result<SealedFile, AtRestError> history_file_key(const AtRestKey& key, const fs::path& folder,
                                                 std::string_view name) {
  // The name goes into both the key and the associated data, so a sealed file renamed to another
  // history name no longer opens.
  auto f =
      sealed_file::open(folder, name, key.key.view(), fmt::format("history|{}", name), key.network);
  if (!f) return fail(AtRestError::from_file(std::move(f).error()));
  f->max_plaintext = kHistoryMaxPlaintext;
  return std::move(*f);
}

Result<bool, AtRestError> probe_file(const fs::path& path) {
  // Without O_NONBLOCK a pipe put in the file's place would hold the open
  // (and the unlock) until something wrote to it.
  auto fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!fd) {
    if (fd.error().value() == ENOENT) return false;
    return fail(io_error(path, fd.error().value()));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(io_error(path, errno));
  if (!S_ISREG(st.st_mode))
    return fail(AtRestError::of(AtRestError::Kind::Io, path.filename().string(),
                                "it is not a regular file"));
  std::array<std::uint8_t, 4096> head{};
  auto read = read_full(fd->get(), head);
  if (!read) return fail(io_error(path, read.error().value()));
  const std::size_t got = *read;
  // A sealed file ends the loop at its first byte, since 0x01 is neither a blank nor a bracket. An
  // empty file, or one that starts with 4,096 blanks, falls through to false.
  for (std::size_t i = 0; i < got; ++i) {
    const char c = static_cast<char>(head[i]);
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    return c == '{' || c == '[';
  }
  return false;
}

Result<bool, AtRestError> seal_plain_file(const SealedFile& file) {
  if (!SOLVENBY_TRY(probe_file(file.path))) return false;
  const std::string name = file.file_name();
  auto failed = [&](std::string detail) {
    return AtRestError::of(AtRestError::Kind::EncryptFailed, name, std::move(detail));
  };
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0) return fail(failed(io_text(errno)));
  if (static_cast<std::uint64_t>(st.st_size) > kHistoryMaxPlaintext)
    return fail(AtRestError::of(AtRestError::Kind::DamagedCantEncrypt, name, "it is too large"));
  // Bounded as well, in case the file grew since its size was read.
  auto bytes = files::read_file(file.path, kHistoryMaxPlaintext);
  if (!bytes) {
    if (bytes.error().code == EFBIG)
      return fail(AtRestError::of(AtRestError::Kind::DamagedCantEncrypt, name, "it is too large"));
    return fail(failed(io_text(bytes.error().code)));
  }
  // The write replaces the plain file at the same path. Reading it back through the same handle
  // shows that key, associated data and limit fit before success is reported.
  if (auto w = sealed_file::write(file, *bytes); !w) return fail(failed(w.error().message()));
  auto back = sealed_file::read(file);
  if (!back || !*back || **back != *bytes) return fail(failed("the sealed copy didn't read back"));
  return true;
}

Result<FileState, AtRestError> file_state(const SealedFile& file, bool set_aside_plain) {
  if (SOLVENBY_TRY(probe_file(file.path))) {
    if (set_aside_plain) {
      SOLVENBY_TRY(rename_aside(file.path, "plain"));
      return FileState{FileState::Kind::SetAside, {}};
    }
    SOLVENBY_TRY(seal_plain_file(file));
  }
  auto r = sealed_file::read(file);
  if (!r) {
    // An I/O error says nothing about the content, so the file stays where it is and a later call
    // can try again. Any other error means the content itself was refused; that file is moved
    // aside, and the next call finds none at the path.
    if (r.error().kind == SealedFileError::Kind::Io)
      return fail(AtRestError::from_file(std::move(r).error()));
    SOLVENBY_TRY(set_aside_damaged(file.path));
    return FileState{FileState::Kind::SetAside, {}};
  }
  if (!*r) return FileState{FileState::Kind::Missing, {}};
  return FileState{FileState::Kind::Contents, std::move(**r)};
}

Result<void, AtRestError> write_sealed_guarded(const SealedFile& file, ByteView plaintext) {
  // Without this probe the rename inside write would replace plain data that hasn't been converted
  // yet. Missing and damaged sealed files don't probe as plain, so they don't block the write.
  if (SOLVENBY_TRY(probe_file(file.path)))
    return fail(AtRestError::of(AtRestError::Kind::EncryptFailed, file.file_name(),
                                "the plain file is still in place"));
  if (auto w = sealed_file::write(file, plaintext); !w)
    return fail(AtRestError::from_file(std::move(w).error()));
  return {};
}

Result<void, AtRestError> rename_aside(const fs::path& path, std::string_view suffix) {
  if (auto r = files::set_aside(path, suffix); !r) return fail(io_error(path, r.error().code));
  return {};
}

Result<void, AtRestError> set_aside_damaged(const fs::path& path) {
  return rename_aside(path, "damaged");
}

}  // namespace at_rest
}  // namespace solvenby
