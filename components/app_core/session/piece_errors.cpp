/*
 * Turns a Slip39Error, alone or wrapped in a WalletError, into a message for the page.
 * piece_phrase picks the phrase key by the error's kind and adds a value only where the phrase
 * takes one; phrase_message makes the message from it. family_error_message looks inside the
 * wallet error first and falls back to the wallet's wording.
 */
#include "app_core/session/piece_errors.h"

#include <string>
#include <variant>
#include <vector>

#include "app_core/text/error_text.h"

namespace solvenby::app {

namespace {

// The page's key for each kind; its English stays the piece check's own.
Phrase piece_phrase(const Slip39Error& e) {
  using Kind = Slip39Error::Kind;
  // With no default label, a compiler that warns about unhandled enumerators can point at a kind
  // added without a phrase.
  switch (e.kind) {
    case Kind::UnknownWord:
      return Phrase("refusals.pieceUnknownWord", {PhraseValue::of_count(e.position)});
    case Kind::WordCount: return Phrase("refusals.pieceWordCount");
    case Kind::Checksum: return Phrase("refusals.pieceChecksum");
    case Kind::Padding: return Phrase("refusals.piecePadding");
    case Kind::BadSettings: return Phrase("refusals.pieceBadSettings");
    case Kind::Mismatch: return Phrase("refusals.piecesMismatch");
    case Kind::NotEnough: return Phrase("refusals.piecesNotEnough");
    case Kind::TooMany: return Phrase("refusals.piecesTooMany");
    case Kind::DuplicateIndex: return Phrase("refusals.piecesSameNumber");
    case Kind::Digest: return Phrase("refusals.piecesDigest");
    case Kind::NoPieces: return Phrase("refusals.piecesNone");
    case Kind::TooMuchWork: return Phrase("refusals.pieceTooMuchWork");
    case Kind::NotFamilyBackup: return Phrase("refusals.piecesNotFamily");
    case Kind::SecretLength: return Phrase("refusals.pieceSecretLength");
    case Kind::PassphraseNotAscii: return Phrase("refusals.piecePassphrase");
    case Kind::InvalidSettings:
      // The family settings' explanation has a phrase of its own; any other is carried as the
      // phrase's text value.
      if (e.explanation == slip39::kFamilySettings) return Phrase("refusals.familySettings");
      return Phrase("refusals.pieceSettings", {PhraseValue::of_text(std::string(e.explanation))});
    case Kind::RandomFailed: return Phrase("refusals.pieceRandomFailed");
  }
  return Phrase("refusals.piecesDigest");
}

}  // namespace

contract::Message piece_error_message(const Slip39Error& e) {
  return phrase_message(piece_phrase(e));
}

contract::Message family_error_message(const WalletError& e) {
  if (e.kind == WalletError::Kind::Backup) {
    // get_if gives null when a Backup error wraps something other than a piece problem, and the
    // general wording below then applies.
    if (const auto* piece = std::get_if<Slip39Error>(&e.wrapped)) return piece_error_message(*piece);
  }
  return wallet_error_message(e);
}

}  // namespace solvenby::app
