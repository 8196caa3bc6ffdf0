// The wallet's side of family backups: writing one printable page per
// holder of a SLIP-39 piece of the recovery phrase, remembering holders and
// pages in the safety state's family record, marking pieces handed over,
// deleting the pages, and checking typed pieces against this wallet.
//
// Pages are created new in the chosen folder, owner-only (0600), never over
// an existing file, flushed to disk, and removed again when anything fails,
// so a failed write leaves no page of that call behind and the record
// unchanged. Delete removes only files that begin with the page header.
// Errors: FamilyNames (reason 0..2), Family (a sentence), Backup (SLIP-39),
// Key, Safety, Database. Not thread-safe: one caller per wallet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/records/family.h"

namespace solvenby::family {

// Checks names, folder and phrase, splits the phrase, writes the pages and
// replaces the family record (older pages that still exist stay listed).
// Returns the paths written, in piece order.
Result<std::vector<std::filesystem::path>, WalletError> write_family_backup(
    Wallet& w, const RecoveryPhrase& phrase, std::uint8_t threshold, std::uint8_t count,
    const std::vector<std::string>& names, const std::filesystem::path& folder);

// The family record; nothing before the first backup. May write the safety
// state when it needs repairing on first read (see SafetyStore::state).
Result<std::optional<FamilyRecord>, WalletError> family_info(Wallet& w);

// Sets whether piece `index` (from 0) was handed over; "no such piece".
Result<void, WalletError> mark_piece_given(Wallet& w, std::size_t index, bool given);

// Removes the listed pages that still carry the page header; returns how
// many were removed. A page that cannot be removed stays listed.
Result<std::size_t, WalletError> delete_family_files(Wallet& w);

// Whether typed pieces rebuild this wallet's recovery phrase; a SLIP-39
// failure is returned with its reason. Nothing is stored.
Result<bool, WalletError> check_family_pieces(const Wallet& w,
                                              std::span<const std::string_view> pieces);

}  // namespace solvenby::family
