// MetaStore: the wallet's stored values (the "meta" table), the synced tip
// (the "blocks" table) and the finality signer's settings.
//
// Values are read and written on the wallet's one connection; a write is a
// single statement, so it joins a transaction the caller already holds.
// Errors: Database for a failed statement, Damaged for a stored value that
// does not decode. Not thread-safe: used through its Wallet, one thread at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// The highest stored block.
struct SyncedTip {
  std::uint64_t height = 0;
  Hash256 hash{};
  Hash256 filter_root{};
};

// The finality signer's stored settings.
struct FfgSignerState {
  bool enabled = false;
  std::optional<std::uint64_t> watch_from;
  bool stopped = false;
};

// The highest target and source epochs the finality signer has signed;
// nothing for each when it never signed.
struct SignedEpochs {
  std::optional<std::int64_t> target;
  std::optional<std::int64_t> source;
};

class MetaStore {
 public:
  explicit MetaStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  MetaStore(const MetaStore&) = delete;
  MetaStore& operator=(const MetaStore&) = delete;

  // The value stored under `key`, or nothing.
  Result<std::optional<Bytes>, WalletError> get(std::string_view key) const;
  // Stores `value` under `key`, replacing any earlier value.
  Result<void, WalletError> set(std::string_view key, ByteView value);
  // Removes `key`; a missing key is fine.
  Result<void, WalletError> remove(std::string_view key);
  // True when the value is exactly the single byte 0x01 (missing: false).
  Result<bool, WalletError> flag(std::string_view key) const;
  // An 8-byte little-endian value; 0 when missing or of another length.
  Result<std::uint64_t, WalletError> u64(std::string_view key) const;
  Result<void, WalletError> set_u64(std::string_view key, std::uint64_t v);

  // The highest stored block; Database "no block is stored" when the
  // table is empty (it never is once the wallet is open: genesis is row 0).
  Result<SyncedTip, WalletError> tip() const;
  Result<std::uint64_t, WalletError> tip_height() const;

  // The flags of the recovery words and of a restore.
  Result<bool, WalletError> backup_confirmed() const { return flag("backup_confirmed"); }
  Result<bool, WalletError> is_restored() const { return flag("restored"); }
  Result<bool, WalletError> restore_confirmed() const { return flag("restore_confirmed"); }
  // Records the wall-clock time (the wallet's WallClock) the words were
  // last checked.
  Result<void, WalletError> set_phrase_checked();
  // Sets "backup_confirmed", then records the check time; a failure of the
  // first write returns before the second.
  Result<void, WalletError> confirm_backup();
  // The time of the last check; nothing when missing or not 8 bytes.
  Result<std::optional<std::uint64_t>, WalletError> phrase_checked() const;
  Result<void, WalletError> confirm_restore();
  // Whether the inheritance claims were found lost (the "claims_lost" key
  // is stored), and the clearing of that mark.
  Result<bool, WalletError> claims_lost() const;
  Result<void, WalletError> clear_claims_lost();
  // The app core's payment-notice mark, stored and returned unchanged.
  Result<std::optional<std::uint64_t>, WalletError> notices_seen_until() const;
  Result<void, WalletError> set_notices_seen_until(std::uint64_t v);
  // The rollback folder id: exactly 32 lower-case hex digits, else nothing.
  Result<std::optional<std::string>, WalletError> rollback_folder() const;

  // Finality: the long watch flag, the (done, due) duty counters (0, 0 when
  // missing), the signer's settings (enabled, no watch and not stopped when
  // never written), the number
  // of epochs to watch before signing, and the highest signed epochs.
  Result<bool, WalletError> ffg_long() const { return flag("ffg_long"); }
  Result<std::pair<std::uint64_t, std::uint64_t>, WalletError> ffg_duties() const;
  Result<FfgSignerState, WalletError> ffg_signer_state() const;
  Result<void, WalletError> set_ffg_signer_state(const FfgSignerState& state);
  Result<std::uint64_t, WalletError> finality_watch_epochs() const;
  Result<SignedEpochs, WalletError> highest_signed_epochs() const;

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
