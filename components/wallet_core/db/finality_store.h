// FinalityStore: what the finality signer has signed (the "ffg_signed"
// table: one row per target epoch with its source epoch and the signed
// vote, an imported signing root or a watch floor) and its settings (the
// one-row "ffg_signer" table).
//
// Internal to wallet_core: MetaStore's finality settings and the stake code
// reach it through wallet_internal.h. Each operation is one statement on
// the wallet's connection unless it says otherwise, so it joins a
// transaction the caller holds. Epochs are written capped at the signed
// 64-bit range. Errors: Database for a failed statement or a column of the
// wrong type. Not thread-safe: used through its Wallet, one thread at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "wallet_core/db/meta_store.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

// A signed row: its epochs (negatives read as 0) and data.
struct SignedVoteRow {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  Bytes data;
};

// An imported row to merge: its epochs and data.
struct ImportedVote {
  std::uint64_t target = 0;
  std::uint64_t source = 0;
  Bytes data;
};

class FinalityStore {
 public:
  explicit FinalityStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  FinalityStore(const FinalityStore&) = delete;
  FinalityStore& operator=(const FinalityStore&) = delete;

  // --- Signed votes -----------------------------------------------------
  // The data stored for `target`; nothing when there is no row.
  Result<std::optional<Bytes>, WalletError> signed_at(std::uint64_t target) const;
  // Adds the row for `target`; Database when there is one already.
  Result<void, WalletError> add_signed(std::uint64_t target, std::uint64_t source, ByteView data);
  // Adds the row for `target` unless there is one (then nothing changes).
  Result<void, WalletError> add_signed_if_new(std::uint64_t target, std::uint64_t source,
                                              ByteView data);
  // Every row by target epoch.
  Result<std::vector<SignedVoteRow>, WalletError> signed_votes() const;
  // Merges imported rows in one transaction: a new target is added, a
  // known one keeps its data and takes the higher source. Returns the
  // number of rows changed.
  Result<std::uint64_t, WalletError> merge_imported(const std::vector<ImportedVote>& votes);
  // The highest target and source epochs of the rows.
  Result<SignedEpochs, WalletError> highest_signed() const;

  // --- Signer settings ----------------------------------------------------
  // The stored settings; nothing when the row was never written.
  Result<std::optional<FfgSignerState>, WalletError> signer() const;
  // Stores the settings (the one row made or replaced).
  Result<void, WalletError> set_signer(const FfgSignerState& state);
  // Forgets the watch start of stored settings (none stored: no change).
  Result<void, WalletError> clear_watch();

 private:
  Result<void, WalletError> insert(const char* verb, std::uint64_t target, std::uint64_t source,
                                   ByteView data);
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
