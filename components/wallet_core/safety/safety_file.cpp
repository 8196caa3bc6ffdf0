/*
 * Seals the spending-safety state into one file, opens it again, and makes and checks the pin.
 * make() derives the two keys and the associated data the other methods share: reading and writing
 * use the file key, the pin methods the pin key. read_state() goes from envelope to seal to state,
 * and tries legacy_state() only when the opened text is not a current state. No method here
 * compares a pin's generation with the one in the state read.
 */
#include "wallet_core/safety/safety_file.h"

#include <fmt/core.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <system_error>

#include "common/files.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "common/random.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/vault/aead.h"

namespace solvenby {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// Takes only what the parser stored as an unsigned integer, so -1, 5.0, null and numbers above
// 2^64 - 1 give nothing instead of being converted.
std::optional<std::uint64_t> u64_of(const json& j) {
  if (!j.is_number_unsigned()) return std::nullopt;
  return j.get<std::uint64_t>();
}

// The plaintext written by the early releases: generation, chain time,
// pause, ended plans and four limits under "settings", no spend lists.
std::optional<SafetyState> legacy_state(std::string_view text) {
  json j = json::parse(text, nullptr, false);
  // "spends", or "large_send" inside "settings", marks the current layout: a faulty current state
  // is refused here, not read as an old one with its spends lost.
  if (j.is_discarded() || !j.is_object() || j.contains("spends")) return std::nullopt;
  const auto settings = j.find("settings");
  if (settings != j.end() && (!settings->is_object() || settings->contains("large_send")))
    return std::nullopt;
  SafetyState s = SafetyState::initial();
  // A missing key leaves `out` as it was; a value of the wrong kind, null included, refuses the
  // whole text.
  auto u64 = [](const json& obj, const char* key, std::uint64_t& out) {
    if (!obj.contains(key)) return true;
    auto v = u64_of(obj[key]);
    if (!v) return false;
    out = *v;
    return true;
  };
  if (!u64(j, "generation", s.generation) || !u64(j, "chain_time", s.chain_time))
    return std::nullopt;
  if (j.contains("paused_until") && !j["paused_until"].is_null()) {
    auto v = u64_of(j["paused_until"]);
    if (!v) return std::nullopt;
    s.paused_until = *v;
  }
  if (j.contains("pause_from_sync")) {
    if (!j["pause_from_sync"].is_boolean()) return std::nullopt;
    s.pause_from_sync = j["pause_from_sync"].get<bool>();
  }
  if (settings != j.end()) {
    // These start at the defaults, so "settings" holding only "daily_limit": 5 gives a limit of 5
    // and three default values.
    std::uint64_t daily = safety::kDefaultDailyLimit, large = safety::kDefaultLargeSend;
    std::uint64_t usd_daily = safety::kDefaultUsdDailyLimit;
    std::uint64_t usd_large = safety::kDefaultUsdLargeSend;
    if (!u64(*settings, "daily_limit", daily) || !u64(*settings, "large_send_threshold", large) ||
        !u64(*settings, "usd_daily_limit", usd_daily) ||
        !u64(*settings, "usd_large_send_threshold", usd_large))
      return std::nullopt;
    s.settings = {daily, large};
    s.usd.settings = {usd_daily, usd_large};
  }
  if (j.contains("ended_plans")) {
    const json& e = j["ended_plans"];
    if (!e.is_array()) return std::nullopt;
    for (const json& n : e) {
      auto v = u64_of(n);
      // Without the range check 4294967296 would be cast to 0 and recorded as plan 0.
      if (!v || *v > 0xFFFFFFFFu) return std::nullopt;
      s.ended_plans.push_back(static_cast<std::uint32_t>(*v));
    }
  }
  return s;
}

}  // namespace

// The network does not enter the key derivation, only aad_: that alone makes a file or pin of one
// network fail under another with the same seed.
Result<SafetyFile, std::string> SafetyFile::make(const std::filesystem::path& folder, ByteView seed,
                                                 std::string_view network) {
  if (seed.empty()) return fail(std::string("key derivation failed"));
  SafetyFile f;
  f.path_ = folder / "safety.json";
  f.aad_ = fmt::format("solvenby-safety-v2|{}", network);
  f.file_key_ = hd::purpose_key(seed, "solvenby/wallet-safety/v1", 32);
  f.pin_key_ = hd::purpose_key(seed, "solvenby/wallet-safety-pin/v1", 32);
  if (f.file_key_.size() != 32 || f.pin_key_.size() != 32)
    return fail(std::string("key derivation failed"));
  return f;
}

Result<std::optional<SafetyState>, SafetyError> SafetyFile::read_state() const {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) {
    if (ec && ec != std::errc::no_such_file_or_directory)
      return fail(SafetyError::io(ec.message()));
    return std::optional<SafetyState>{};
  }
  auto bytes = files::read_file(path_, kMaxFileBytes);
  if (!bytes) {
    // The file can vanish between the check above and this read; that also counts as no file.
    if (bytes.error().code == ENOENT) return std::optional<SafetyState>{};
    if (bytes.error().code == EFBIG) return fail(SafetyError::of(SafetyError::Kind::FileDamaged));
    return fail(SafetyError::io(bytes.error().message()));
  }
  const auto damaged = SafetyError::of(SafetyError::Kind::FileDamaged);
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto env = safety::SafetyFile::read_text(text);
  if (!env || env->version != 2) return fail(damaged);
  if (env->nonce.size() % 2 != 0 || env->ciphertext.size() % 2 != 0) return fail(damaged);
  auto nonce = hex::decode(env->nonce);
  auto sealed = hex::decode(env->ciphertext);
  // The nonce is 48 hex digits; 16 bytes is the seal's tag alone, the least a ciphertext can hold.
  if (!nonce || nonce->size() != 24 || !sealed || sealed->size() < 16) return fail(damaged);
  auto plain = aead::xchacha_open(file_key_.view(), *nonce, *sealed, as_bytes(aad_));
  if (!plain) return fail(damaged);
  Secret wiped(*plain);  // the plaintext copy is wiped when this goes
  sodium_memzero(plain->data(), plain->size());
  // Both layouts are tried only on text the seal has authenticated, so an old state lying unsealed
  // in the file is FileDamaged.
  auto state = SafetyState::read_text(wiped.text());
  if (state) return std::optional<SafetyState>{std::move(*state)};
  if (auto old = legacy_state(wiped.text())) return std::optional<SafetyState>{std::move(*old)};
  return fail(damaged);
}

Result<void, std::string> SafetyFile::write_state(const SafetyState& state) const {
  std::string text = state.to_json();
  Secret plain = Secret::from_text(text);
  sodium_memzero(text.data(), text.size());
  text.clear();
  // Each write needs a fresh nonce, since reusing one under the same key would break the seal's
  // secrecy; without randomness nothing is written.
  std::array<std::uint8_t, 24> nonce{};
  if (!os_random(nonce)) return fail(std::string("no randomness"));
  auto sealed = aead::xchacha_seal(file_key_.view(), nonce, plain.view(), as_bytes(aad_));
  if (!sealed) return fail(std::string("encryption failed"));
  const std::string out = "{\"version\":2,\"nonce\":\"" + hex::encode(nonce) +
                          "\",\"ciphertext\":\"" + hex::encode(*sealed) + "\"}";
  // A unique owner-only temporary per write, removed when a step fails; the
  // temporaries of writers that died are cleared once they are old enough
  // not to belong to a write still in progress.
  files::remove_leftover_temps(path_, ".tmp", std::chrono::minutes(10));
  auto w = files::replace_file(path_, as_bytes(out), ".tmp");
  if (!w) return fail(w.error().message());
  return {};
}

Result<void, std::string> SafetyFile::remove_leftover() const {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return {};
}

// Generation 258 gives the bytes 2, 1 and six zeros. `msg` must take them before the 32-byte MAC
// is appended to `out`, which then holds 40 bytes.
Bytes SafetyFile::pin_value(std::uint64_t generation) const {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(generation >> (8 * i));
  Bytes msg = to_bytes(aad_);
  append(msg, out);
  append(out, hashes::hmac_sha256(pin_key_.view(), msg).view());
  return out;
}

// Recomputes the whole pin from the generation it names and compares in constant time. When the
// first value is false the generation is unproven, and a pin shorter than 8 bytes gives only its
// low bytes.
std::pair<bool, std::uint64_t> SafetyFile::check_pin(ByteView pin) const {
  std::uint64_t gen = 0;
  for (std::size_t i = 0; i < 8 && i < pin.size(); ++i) gen |= std::uint64_t{pin[i]} << (8 * i);
  if (pin.size() != 40) return {false, gen};
  const Bytes want = pin_value(gen);
  return {CRYPTO_memcmp(want.data(), pin.data(), 40) == 0, gen};
}

}  // namespace solvenby
