// The swap book's two files in the wallet folder: "swaps.sealed", the whole
// book sealed under the wallet's swap-records key, and "swaps-due.json", the
// plain count of open swaps and their act-by times, the only swap state
// that can be read while the wallet is locked.
//
// "swaps-due.json" follows every successful seal of the book and only
// those: it exists exactly when the last sealed book had an open swap. The
// callers hold the swap-book lock around a save, so saves never interleave.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/swaps/swap_book.h"
#include "common/result.h"
#include "contract/message.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::swaps {

inline constexpr std::string_view kBookFile = "swaps.sealed";
inline constexpr std::string_view kDueFile = "swaps-due.json";
inline constexpr std::size_t kMaxBookJson = 4'194'304;
inline constexpr std::size_t kMaxDueFile = 4'096;
inline constexpr std::size_t kMaxDueSwaps = 64;

// Seals the book's compact JSON into "swaps.sealed" (refused above 4 MiB
// with "swaps.sealed would be too large") and then rewrites or deletes
// "swaps-due.json". With `set_aside_first` (the last load found the file
// unreadable) the old "swaps.sealed" is first moved aside as
// ".damaged-{time}", so no save writes over the only copy of what the
// chain can't give back; the save stops when that move fails. The error is
// the message for the user; the book in memory is never changed. Every
// buffer that held the JSON is wiped.
MessageOr<void> save_swap_book(const Wallet& wallet, const SwapBook& book, bool set_aside_first = false);

// "swaps-due.json" from the book's open records: deleted when none is
// open, else replaced through "swaps-due.json.tmp-{random}" unless it
// already holds exactly that text. Failures are dropped: the old file then
// stays.
void write_swaps_due(const std::filesystem::path& wallet_folder, const SwapBook& book);

// What "swaps-due.json" says; none when it is missing, unreadable, longer
// than 4,096 bytes, doesn't parse, or counts more than 64 open swaps or
// act-by times.
std::optional<SwapsDue> load_swaps_due(const std::filesystem::path& wallet_folder);

}  // namespace solvenby::swaps
