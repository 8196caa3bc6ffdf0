// Minisign signatures of release files, checked with libsodium: the
// public-key and signature files (each as the base64 text of the whole
// file, as the update configuration and the release manifest carry them),
// both signature algorithms ("Ed" over the file, "ED" over its BLAKE2b-512
// digest), the key id, the global signature over the signature and its
// trusted comment, and the rule that the trusted comment names the version
// it was signed for. Pure; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `text`: base64 of a public-key file (its untrusted comment line, then the
// line with "Ed", the key id and the key).
Result<PublicKey, std::string> read_public_key(std::string_view text);
// `text`: base64 of a signature file (untrusted comment, signature line,
// trusted comment, global signature).
Result<Signature, std::string> read_signature(std::string_view text);

// Checks `file` against `signature` made by `key`, and that the trusted
// comment has a tab-separated field "version:V" with V the same version as
// `version` (leading "v" characters ignored on both; equal as semantic
// versions, build metadata included, or as texts when either does not
// parse). The failure's text says which check failed.
Result<void, std::string> verify(const PublicKey& key, const Signature& signature, ByteView file,
                                 std::string_view version);

// read_public_key, read_signature and verify in one.
Result<void, std::string> verify_release(std::string_view key_text, std::string_view signature_text,
                                         ByteView file, std::string_view version);

}  // namespace solvenby::minisign
