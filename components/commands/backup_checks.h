// The checks behind the backup commands, over the app core's open wallet.
//
// confirm_backup_check: under the wallet lock for its whole run. Locked:
//   kWalletLocked. No words awaiting confirmation: true, nothing checked.
//   No quiz, or another number of answers than quiz positions: false.
//   Each answer (white space trimmed at both ends, ASCII case ignored)
//   against the word at its position: any miss is false and keeps words and
//   quiz for another try; all right records the confirmation in the wallet
//   (its failure is its sentence, the words still held), then drops the
//   held words and the quiz: true.
// finish_checkup_check: the same against the running check-up ("Start the
//   check-up again." without one); all right drops the check-up first, then
//   records the check in the wallet (its failure is its sentence).
// practice_family_check: the main network's sentence, then the pieces'
//   count and size (1 to 5, each at most kMaxPieceBytes), then under the
//   wallet lock whether the pieces rebuild this wallet's words. Nothing is
//   stored.
// recover_from_family_words: the same two refusals, then the words the
//   pieces rebuild; needs no open wallet, takes no lock.
// The answers and pieces are the caller's views (the request's wiping
// arena); every copy made of them or of the words here is wiped before it
// is freed. The words returned are the caller's to wipe.
// Thread-safety: as the app core's operations; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/core/app_core.h"
#include "common/result.h"

namespace solvenby::commands {

inline constexpr std::string_view kStartCheckupAgain = "Start the check-up again.";
inline constexpr std::string_view kPiecesCount = "Type between 2 and 5 pieces, each the words from one page.";
inline constexpr std::size_t kMaxPieces = 5;
inline constexpr std::size_t kMaxPieceBytes = 1000;

Result<bool, std::string> confirm_backup_check(AppCore& core, std::span<const std::string_view> answers);
Result<bool, std::string> finish_checkup_check(AppCore& core, std::span<const std::string_view> answers);
Result<bool, std::string> practice_family_check(AppCore& core, std::span<const std::string_view> pieces);
Result<std::vector<std::string>, std::string> recover_from_family_words(
    AppCore& core, std::span<const std::string_view> pieces);

}  // namespace solvenby::commands
