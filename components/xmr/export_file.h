// The Monero export file: the wallet's Monero keys (view-only, or in full
// with the seed words and the spend key) sealed under a password the user
// chooses, as one JSON text that the app core writes unchanged.
//
// The outer object names the format, its version and the Argon2id costs
// (64 MiB, 3 passes, 1 lane), and carries the 16-byte salt, the 24-byte
// nonce and the XChaCha20-Poly1305 ciphertext with its tag, all in
// lower-case hex, two-space indented, nothing after the closing brace. The
// plaintext is the record's compact JSON; the associated data
// "solvenby-xmr-export-v1|65536|3|1" binds marker, version and costs. The
// derived key and the plaintext live in Secret buffers, wiped whole on
// every path. Salt and nonce come from the given random source. Pure
// otherwise; safe on any thread (64 MiB of memory for the derivation).
//
// open_export_file reads such a file back: the outer object strictly (its
// eight members, this format, version and costs, hex of the right sizes),
// then the sealed record under the password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby::xmr {

// The export record, also the on-screen export's reply. The three secret
// texts are Secrets, overwritten with zeros when the record is dropped.
struct XmrExport {
  std::string network = "stagenet";
  std::string address;              // the primary address, 95 characters
  std::uint64_t restore_height = 0;  // 0 when none is kept
  Secret view_key;                  // 64 lower-case hex digits
  std::optional<Secret> words;      // full export only: the 25 seed words
  std::optional<Secret> spend_key;  // full export only: 64 hex digits
  void wipe();
};

struct XmrExportError {
  enum class Kind : std::uint8_t { PasswordTooShort = 0, WrongPassword = 1, NotAnExport = 2, Failed = 3 };
  Kind kind = Kind::Failed;
  std::string message() const;
  bool operator==(const XmrExportError&) const = default;
};

inline constexpr std::size_t kMinExportPasswordChars = 8;
inline constexpr std::string_view kExportFormat = "solvenby-xmr-export";
inline constexpr int kExportVersion = 1;
inline constexpr std::uint32_t kExportMemoryKib = 65536;
inline constexpr std::uint32_t kExportIterations = 3;
inline constexpr std::uint32_t kExportParallelism = 1;

// "solvenby-xmr-export-v1|65536|3|1"
std::string export_associated_data();

// The record's compact JSON (the plaintext), in a Secret of exactly its size.
Secret export_plaintext(const XmrExport& record);

// The file's bytes. PasswordTooShort for fewer than 8 characters (counted
// as Unicode characters; the password is taken as it is); Failed for a
// failing random source or any other failure, with nothing made.
Result<std::string, XmrExportError> export_file(const XmrExport& record, std::string_view password,
                                                const RandomSource& random = os_random_source());

// The record of a file made by export_file. NotAnExport when the text is not
// such a file (another format, version or cost, a missing or extra member,
// hex of the wrong size) or its opened record is not an export record;
// WrongPassword when the password is not the file's or any sealed byte (salt,
// nonce, ciphertext, tag) was changed; Failed when the derivation could not
// run. The opened record's secret texts are Secrets from the start: no
// plain copy of them is left behind.
Result<XmrExport, XmrExportError> open_export_file(std::string_view file, std::string_view password);

}  // namespace solvenby::xmr
