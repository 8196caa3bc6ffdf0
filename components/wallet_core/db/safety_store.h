// SafetyStore: loading and saving the wallet's spending-safety state, and
// the safety checks run when the wallet is opened.
//
// The state lives only in the sealed "safety.json"; each operation loads it
// whole (state()), changes it and saves it whole (save()). Beside it the
// database keeps the 40-byte pin "safety_pin" naming the newest generation
// written, and the rollback pin store outside the folder remembers the
// generation per folder id. A missing, damaged or older file (its
// generation below what the pin or the store remember) becomes the reset
// state: paused until a day after the next sync, keeping only the stricter
// values of the file it replaces. Every save raises the generation above
// every one seen, writes the file, then the pin, then the store; a store
// that fails stops further store updates for this handle, never the save.
// Errors: Safety (Io) for a file that cannot be read or written, Database
// for the meta rows. Not thread-safe: used through its Wallet, one thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/result.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_file.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// Where the rollback pin is kept.
enum class PinStoreKind : std::uint8_t { SystemKeychain = 0, PinFolder = 1, None = 2 };

// Whether the safety file could be believed at open.
enum class SafetyVerdict : std::uint8_t { NotBelieved = 0, Doubtful = 1, Believed = 2 };

class SafetyStore {
 public:
  explicit SafetyStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  SafetyStore(const SafetyStore&) = delete;
  SafetyStore& operator=(const SafetyStore&) = delete;

  // The state to work on. May write: a first state, a rebuilt one, or the
  // pin catching up with the file.
  Result<SafetyState, WalletError> state();
  // Writes a copy of `state` with its folder id, generation and pin marks
  // brought up to date; `state` itself is what the caller keeps.
  Result<void, WalletError> save(const SafetyState& state);
  // Raises the finality mark and swap number to the pin store's; true when
  // something changed.
  bool raise_from_pin(SafetyState& state) const;

  // The chat database generation last seen, and setting it (load, save).
  Result<std::optional<std::uint64_t>, WalletError> chat_generation();
  Result<void, WalletError> set_chat_generation(std::uint64_t generation);

  // The open-time verdict and first save; `is_new` for a create or
  // restore, `upgraded` when the keystore had to be brought up to what the
  // store remembers.
  Result<void, WalletError> load_on_open(bool is_new, bool upgraded);
  // Pins a state that is not yet pinned on this store.
  Result<void, WalletError> check_folder();

  // The groups marker, the entry "{entry}-groups" of the pin store. Read
  // from the store once per open handle and then kept: a store that fails,
  // a missing entry or another value all read as not set, as does a wallet
  // without a pin store. Setting it keeps it set for this handle and writes
  // the entry when there is a store; a failing write is ignored.
  bool groups_marker_state();
  void set_groups_marker();

  PinStoreKind pin_store_kind() const;
  // True once updating the rollback pin failed (no more updates are tried).
  bool pin_failed() const { return pin_failed_; }
  SafetyVerdict verdict() const { return verdict_; }
  const SafetyFile& file() const { return *file_; }

 private:
  friend class Wallet;
  // Reads the pin for this seed from `store`; a store that fails leaves the
  // wallet without a pin.
  void set_up_pin(std::shared_ptr<PinStore> store);
  const rollback_pin::Stored* cached() const;
  std::optional<std::uint64_t> cached_generation(const std::optional<std::string>& folder) const;
  Result<SafetyState, WalletError> reset_state();
  Result<void, WalletError> write_pin(std::uint64_t generation);
  SafetyVerdict judge(bool upgraded);

  wallet_detail::WalletParts& p_;
  std::optional<SafetyFile> file_;
  std::optional<rollback_pin::PinKeys> pin_;
  std::optional<rollback_pin::Check> pin_check_;
  bool pin_failed_ = false;
  bool pin_lookups_ = true;
  bool suspect_ = false;
  bool keystore_v2_ = true;
  std::optional<bool> groups_marker_;  // unknown until first asked
  SafetyVerdict verdict_ = SafetyVerdict::Believed;
};

}  // namespace solvenby
