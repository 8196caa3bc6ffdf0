// The wallet's sealed safety settings file "safety.json" and the 40-byte pin
// that names the generation of the newest state written.
//
// The file is a JSON envelope {"version":2,"nonce":hex,"ciphertext":hex}
// whose ciphertext is the state's JSON sealed with XChaCha20-Poly1305 under a
// key derived from the recovery seed, with "solvenby-safety-v2|{network}" as
// associated data, so the limits cannot be loosened by editing the file. Any
// envelope or seal fault reads as FileDamaged; only the operating system's
// failures are Io. A file written by the early releases (a plaintext of
// "settings" with "large_send_threshold" and no spend lists) still opens:
// its limits, pause, chain time, generation and ended plans carry over. The
// plaintext is wiped after use. Writing goes through a unique owner-only
// temporary renamed over the file, so a crash leaves the old or the new
// state. The handle holds no lock: the open wallet serialises use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/safety/safety_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {

using safety::SafetyState;

class SafetyFile {
 public:
  // folder/"safety.json" with the file and pin keys of the seed; the only
  // failure is "key derivation failed".
  static Result<SafetyFile, std::string> make(const std::filesystem::path& folder, ByteView seed,
                                              std::string_view network);

  // Nothing when there is no file.
  Result<std::optional<SafetyState>, SafetyError> read_state() const;
  // Atomic replacement; the error is the failure's text ("no randomness",
  // "encryption failed" or the operating system's), the old file untouched.
  Result<void, std::string> write_state(const SafetyState& state) const;
  // Deletes the file; a missing file is fine.
  Result<void, std::string> remove_leftover() const;
  // The 8-byte little-endian generation, then HMAC-SHA-256 under the pin key
  // of the associated data and those 8 bytes.
  Bytes pin_value(std::uint64_t generation) const;
  // Valid only for 40 bytes whose MAC matches; the generation either way.
  std::pair<bool, std::uint64_t> check_pin(ByteView pin) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string aad_;
  Secret file_key_;
  Secret pin_key_;
};

}  // namespace solvenby
