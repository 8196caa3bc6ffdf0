// The second copy of the highest finality vote the wallet signed: the
// safety state's "finality_mark" (target and source epochs). It lives in
// "safety.json", outside the wallet database, so a database put back from
// an older copy or rebuilt after a restore still refuses what was signed.
//
// FinalityMarkStore is the seam the finality signer goes through; the
// wallet's implementation (SafetyStateMark) loads and saves the whole
// safety state through the wallet's SafetyStore, so every save raises the
// state's generation as any other safety write does. Errors: the store's
// Safety or Database error. One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby {

// The highest (target, source) epochs ever signed, as the safety state keeps it.
using FinalityMark = safety::FinalityMark;

class FinalityMarkStore {
 public:
  virtual ~FinalityMarkStore() = default;
  // The stored mark, or nothing when none was ever written.
  virtual Result<std::optional<FinalityMark>, WalletError> load() = 0;
  // Replaces the stored mark.
  virtual Result<void, WalletError> save(const FinalityMark& mark) = 0;
};

// The mark inside the wallet's safety state ("finality_mark"). A mark that
// does not read makes the whole safety state unreadable, never absent:
// treating it as absent would let a lower vote through.
class SafetyStateMark final : public FinalityMarkStore {
 public:
  explicit SafetyStateMark(Wallet& w) : w_(w) {}
  Result<std::optional<FinalityMark>, WalletError> load() override;
  Result<void, WalletError> save(const FinalityMark& mark) override;

 private:
  Wallet& w_;
};

namespace wallet {
// Raises the stored mark to at least (target, source), field by field, and
// saves only when it changed.
Result<void, WalletError> raise_finality_mark(FinalityMarkStore& marks, std::uint64_t target,
                                              std::uint64_t source);
}  // namespace wallet

}  // namespace solvenby
