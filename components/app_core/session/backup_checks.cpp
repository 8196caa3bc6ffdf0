// The backup quiz, the check-up and the family pieces checked against the
// open wallet's words.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/session/wallet_session.h"

#include "app_core/session/piece_errors.h"
#include "app_core/text/error_text.h"
#include "common/secret.h"
#include "wallet_core/family/family_backup.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/records/family.h"

namespace solvenby::app {
namespace {

// The answers paired with their positions, as the phrase check takes them;
// the copies are wiped when the pairs go.
class AnswerPairs {
 public:
  AnswerPairs(std::span<const std::size_t> positions, std::span<const std::string_view> answers) {
    // Room for every pair is taken up front: if the vector grew, its strings would move to a new
    // buffer, and short answers kept inside the string objects would stay behind in the old one,
    // where the destructor can't wipe them.
    pairs_.reserve(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) pairs_.emplace_back(positions[i], std::string(answers[i]));
  }
  ~AnswerPairs() {
    for (auto& [position, answer] : pairs_) wipe_text(answer);
  }
  AnswerPairs(const AnswerPairs&) = delete;
  AnswerPairs& operator=(const AnswerPairs&) = delete;

  bool match(const RecoveryPhrase& phrase) const { return recovery_phrase::find_words(phrase, pairs_); }

 private:
  std::vector<std::pair<std::size_t, std::string>> pairs_;
};

bool answers_match(const RecoveryPhrase& phrase, std::span<const std::size_t> positions,
                   std::span<const std::string_view> answers) {
  // An empty quiz never counts as passed. Equal counts also keep the pairing loop in range, since
  // it indexes positions by the number of answers: three positions with two answers end here as
  // false.
  if (positions.empty() || answers.size() != positions.size()) return false;
  // The temporary lives until the full expression ends, so the answers are wiped only after the
  // match has its result.
  return AnswerPairs(positions, answers).match(phrase);
}

MessageOr<void> pieces_allowed(const WalletSession& session,
                                         std::span<const std::string_view> pieces) {
  SOLVENBY_TRY(session.family_recovery_allowed());
  // No pieces and too many get the same message; exactly kMaxPieces still passes.
  if (pieces.empty() || pieces.size() > WalletSession::kMaxPieces) return fail(contract::Message(WalletSession::kPiecesCountSaid));
  for (std::string_view p : pieces)
    if (p.size() > WalletSession::kMaxPieceBytes) return fail(contract::Message(WalletSession::kPiecesCountSaid));
  return {};
}

}  // namespace

MessageOr<bool> WalletSession::confirm_backup(std::span<const std::string_view> answers) {
  return with_wallet([&](OpenWallet& o) -> MessageOr<bool> {
    // With no phrase held there is nothing left to quiz, as after a restore or an earlier success,
    // so the answers aren't looked at.
    if (!o.recovery_phrase) return true;
    if (!answers_match(*o.recovery_phrase, o.quiz_positions, answers)) return false;
    // The confirmation is recorded before the phrase is dropped: if the write fails, phrase and
    // positions stay and the quiz can be answered again.
    if (auto r = o.wallet.meta().confirm_backup(); !r) return fail(wallet_error_message(r.error()));
    o.recovery_phrase.reset();  // a RecoveryPhrase wipes its slots as it goes
    o.quiz_positions.clear();
    return true;
  });
}

MessageOr<bool> WalletSession::finish_checkup(std::span<const std::string_view> answers) {
  return with_wallet([&](OpenWallet& o) -> MessageOr<bool> {
    if (!o.checkup) return fail(contract::Message(kStartCheckupAgainSaid));
    // Wrong answers leave the check-up in place, so the same positions can be tried again.
    if (!answers_match(o.checkup->phrase, o.checkup->positions, answers)) return false;
    // The phrase goes before the result is recorded, so after a failed write a new check-up has to
    // be started.
    o.checkup.reset();
    if (auto r = o.wallet.meta().set_phrase_checked(); !r) return fail(wallet_error_message(r.error()));
    return true;
  });
}

MessageOr<bool> WalletSession::practice_family(std::span<const std::string_view> pieces) {
  SOLVENBY_TRY(pieces_allowed(*this, pieces));
  return with_wallet([&](OpenWallet& o) -> MessageOr<bool> {
    auto same = family::check_family_pieces(o.wallet, pieces);
    if (!same) return fail(family_error_message(same.error()));
    // False means the check ran and the pieces didn't match; pieces that couldn't be checked
    // return an error above.
    return *same;
  });
}

MessageOr<std::vector<std::string>> WalletSession::recover_from_family(
    std::span<const std::string_view> pieces) const {
  SOLVENBY_TRY(pieces_allowed(*this, pieces));
  auto phrase = family::recover_phrase(pieces);
  if (!phrase) return fail(piece_error_message(phrase.error()));
  std::vector<std::string> words = recovery_phrase::words(*phrase);
  // The words are already copied out as strings, so the phrase can be wiped here; the returned
  // copies are the caller's to look after.
  recovery_phrase::wipe(*phrase);
  return words;
}

}  // namespace solvenby::app
