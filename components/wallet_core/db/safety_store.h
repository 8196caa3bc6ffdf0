// SafetyStore: the wallet's side of the safety state: the sealed file
// "safety.json", its pin in the database ("safety_pin") and the rollback
// pin kept outside the folder.
//
// The full merge of file, database copy and pin belongs to the safety code;
// this store gives a state that opens, writes it back sealed with its
// generation raised, and keeps the pin in meta following every write.
// Errors: Safety for a file that cannot be read or written, Database for
// the pin row. Not thread-safe: used through its Wallet, one thread at a
// time.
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

class SafetyStore {
 public:
  explicit SafetyStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  SafetyStore(const SafetyStore&) = delete;
  SafetyStore& operator=(const SafetyStore&) = delete;

  // The state in the file; the empty state when there is no file.
  Result<SafetyState, WalletError> state() const;
  // Writes `state` with its generation raised by one (saturating), then
  // its pin into meta.
  Result<void, WalletError> save(SafetyState state);
  // Writes an empty state when there is none, and the pin into meta when
  // it is missing there.
  Result<void, WalletError> load_on_open();
  // Stores the pin of `state`'s generation in meta.
  Result<void, WalletError> pin_in_meta(const SafetyState& state);

  PinStoreKind pin_store_kind() const;
  // True once writing the rollback pin failed.
  bool pin_failed() const { return pin_failed_; }

 private:
  friend class Wallet;
  // Reads the pin for this seed from `store`; a store that fails leaves the
  // wallet without a pin.
  void set_up_pin(std::shared_ptr<PinStore> store);

  wallet_detail::WalletParts& p_;
  std::optional<SafetyFile> file_;
  std::optional<rollback_pin::PinKeys> pin_;
  std::optional<rollback_pin::Check> pin_check_;
  bool pin_failed_ = false;
};

}  // namespace solvenby
