#include "app_core/session/piece_errors.h"

#include <string>

#include "app_core/text/error_text.h"

namespace solvenby::app {

contract::Message piece_error_message(const Slip39Error& e) {
  using contract::Message;
  using Kind = Slip39Error::Kind;
  switch (e.kind) {
    case Kind::UnknownWord:
      return Message::of("refusals.pieceUnknownWord",
                         "Word {1} of a recovery piece is not one of the recovery-piece words. Check "
                         "the spelling.",
                         {contract::count_part(e.position)});
    case Kind::WordCount:
      return Message::of("refusals.pieceWordCount", "A recovery piece has the wrong number of words.");
    case Kind::Checksum:
      return Message::of("refusals.pieceChecksum",
                         "One of the words in a recovery piece is wrong or out of order.");
    case Kind::Padding:
      return Message::of("refusals.piecePadding", "A recovery piece is damaged (bad padding).");
    case Kind::BadSettings:
      return Message::of("refusals.pieceBadSettings",
                         "A recovery piece is damaged (its settings do not make sense).");
    case Kind::Mismatch:
      return Message::of("refusals.piecesMismatch", "These recovery pieces do not belong together.");
    case Kind::NotEnough:
      return Message::of("refusals.piecesNotEnough", "Not enough recovery pieces yet.");
    case Kind::TooMany:
      return Message::of("refusals.piecesTooMany",
                         "Too many recovery pieces, or pieces from too many groups.");
    case Kind::DuplicateIndex:
      return Message::of("refusals.piecesSameNumber",
                         "Two different recovery pieces have the same number.");
    case Kind::Digest:
      return Message::of("refusals.piecesDigest",
                         "These recovery pieces do not combine into a valid backup.");
    case Kind::NoPieces:
      return Message::of("refusals.piecesNone", "No recovery pieces were given.");
    case Kind::TooMuchWork:
      return Message::of("refusals.pieceTooMuchWork",
                         "This recovery piece asks for far more work than any backup Solvenby makes, "
                         "so it was not used.");
    case Kind::NotFamilyBackup:
      return Message::of("refusals.piecesNotFamily", "These pieces are not a Solvenby family backup.");
    case Kind::SecretLength:
      return Message::of("refusals.pieceSecretLength",
                         "The secret must be at least 16 bytes, at most 32, and an even number of "
                         "bytes.");
    case Kind::PassphraseNotAscii:
      return Message::of("refusals.piecePassphrase",
                         "A passphrase may only use printable ASCII characters.");
    case Kind::InvalidSettings:
      if (e.explanation == slip39::kFamilySettings)
        return Message::of("refusals.familySettings", "Family recovery uses 2 of 3 or 3 of 5 pieces.");
      return Message::of("refusals.pieceSettings", "Invalid sharing settings: {1}.",
                         {std::string(e.explanation)});
    case Kind::RandomFailed:
      return Message::of("refusals.pieceRandomFailed",
                         "The operating system's random number generator failed.");
  }
  return contract::Message(e.message());
}

contract::Message family_error_message(const WalletError& e) {
  if (e.kind == WalletError::Kind::Backup) {
    if (const auto* piece = std::get_if<Slip39Error>(&e.wrapped)) return piece_error_message(*piece);
  }
  return wallet_error_message(e);
}

}  // namespace solvenby::app
