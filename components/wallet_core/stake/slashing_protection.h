// Export and import of the finality signing history as the interchange
// file (ffg_interchange.h).
//
// Export lists every row of the signed-vote table in target order (a real
// vote with its signing root, an imported row with the root it came with)
// and, when the finality mark is above the table, one more entry for the
// mark; it writes nothing. Import reads the votes of this wallet's finality
// key, refusing a target past the next epoch of both the chain
// (current_epoch) and the highest this wallet already holds, so that an
// export always loads back where it was made; it raises the finality mark to the highest imported
// target and source first (so a database later put back from an older copy still refuses them),
// then merges the votes into the table in one transaction: a new target gets a row, an existing one
// only has its source raised. An import can therefore only refuse more votes, never allow one.
//
// Errors: "signing history: {reason}" (a Staking message) for a file that
// is refused, before anything is written; the mark store's errors; Database
// (rolled back). One thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/stake/finality_mark.h"

namespace solvenby::wallet {

struct ImportedHistory {
  std::uint64_t rows_changed = 0;
  std::uint64_t highest_target = 0;  // 0 when the file had no votes
  bool operator==(const ImportedHistory&) const = default;
};

// "signing history: {reason}".
WalletError signing_history_error(std::string_view reason);

Result<std::string, WalletError> export_slashing_protection(Wallet& w, FinalityMarkStore& marks);
Result<std::string, WalletError> export_slashing_protection(Wallet& w);

Result<ImportedHistory, WalletError> import_slashing_protection(Wallet& w, std::string_view text,
                                                                std::uint64_t current_epoch,
                                                                FinalityMarkStore& marks);
Result<ImportedHistory, WalletError> import_slashing_protection(Wallet& w, std::string_view text,
                                                                std::uint64_t current_epoch);

}  // namespace solvenby::wallet
