// The wallet's sealed safety settings file "safety.json" and the part of the
// safety state the wallet database code reads and writes.
//
// The file is a JSON envelope {"version":2,"nonce":hex,"ciphertext":hex}
// whose ciphertext is the state's JSON sealed with XChaCha20-Poly1305 under a
// key derived from the recovery seed, with "solvenby-safety-v2|{network}" as
// associated data, so the limits cannot be loosened by editing the file. Any
// envelope or seal fault reads as FileDamaged; only the operating system's
// failures are Io. The handle holds no lock: the open wallet serialises use.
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

namespace solvenby {

// The fields of the safety state that the wallet's database side touches.
// Members of the stored JSON that this reader does not know are kept and
// written back unchanged.
struct SafetyState {
  std::uint64_t generation = 0;
  std::uint64_t chain_time = 0;
  std::optional<std::uint64_t> paused_until;
  bool pause_from_sync = false;
  std::uint64_t daily_limit = 100'000'000'000;
  std::uint64_t large_send_threshold = 10'000'000'000;
  std::uint64_t usd_daily_limit = 1'000'000'000;
  std::uint64_t usd_large_send_threshold = 200'000'000;
  std::vector<std::uint32_t> ended_plans;
  std::string unknown_members;  // a JSON object text, "{}" when none

  std::string to_json() const;
  static std::optional<SafetyState> from_json(std::string_view text);
  bool operator==(const SafetyState&) const = default;
};

class SafetyFile {
 public:
  // folder/"safety.json" with the file and pin keys of the seed; the only
  // failure is "key derivation failed".
  static Result<SafetyFile, std::string> make(const std::filesystem::path& folder, ByteView seed,
                                              std::string_view network);

  // Nothing when there is no file.
  Result<std::optional<SafetyState>, SafetyError> read_state() const;
  // Atomic replacement; the error is the failure's text.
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
