/*
 * Maps a failed server call or an unmet quorum to a catalog key plus the values its words need,
 * without composing any sentence itself.
 */
#include "app_core/coins/sol/sol_reasons.h"

#include <string>

namespace solvenby::app {

namespace solc = ::solvenby;

Phrase reason_phrase(const solc::SolServerError& e) {
  switch (e.kind) {
    // Unreachable breaks out to the return under the switch, which also catches a kind value that
    // matches no enumerator, so a phrase comes back on every path.
    case solc::SolServerError::Kind::Unreachable:
      break;
    case solc::SolServerError::Kind::TooLong:
      return Phrase("coins.line.reasonTooLong");
    case solc::SolServerError::Kind::Unreadable:
      return Phrase("coins.line.reasonUnreadable");
    case solc::SolServerError::Kind::Refused:
      return Phrase("coins.line.reasonRefused", {PhraseValue::of_text(std::to_string(e.code))});
    case solc::SolServerError::Kind::OtherNetwork:
      return Phrase("coins.line.reasonOtherNetwork", {PhraseValue::of_text("Solana")});
  }
  return Phrase("coins.line.reasonUnreachable");
}

Phrase reason_phrase(const solc::SolQuorumError& e) {
  if (e.disagree) return Phrase("coins.line.reasonDisagree", {PhraseValue::of_text("Solana")});
  return Phrase("coins.line.reasonNotEnough",
                {PhraseValue::of_text("Solana"), PhraseValue::of_count(e.answered), PhraseValue::of_count(e.needed)});
}

}  // namespace solvenby::app
