/*
 * Turns each failure of the Ethereum client into a phrase key plus its values, by switching on the
 * error's kind or tag. The quorum and range overloads share one helper, so a shortage of answers
 * reads the same from either.
 */
#include "app_core/coins/eth/eth_reasons.h"

#include <string>

namespace solvenby::app {

namespace ethc = ::solvenby::eth;

namespace {

Phrase not_enough(std::size_t answered, std::size_t needed) {
  return Phrase("coins.line.reasonNotEnough",
                {PhraseValue::of_text("Ethereum"), PhraseValue::of_count(answered), PhraseValue::of_count(needed)});
}

}  // namespace

Phrase reason_phrase(const ethc::EthServerError& e) {
  switch (e.kind) {
    case ethc::EthServerError::Kind::Unreachable:
      return Phrase("coins.line.reasonUnreachable");
    case ethc::EthServerError::Kind::TooLong:
      return Phrase("coins.line.reasonTooLong");
    case ethc::EthServerError::Kind::Unreadable:
      return Phrase("coins.line.reasonUnreadable");
    case ethc::EthServerError::Kind::Refused:
      return Phrase("coins.line.reasonRefused", {PhraseValue::of_text(std::to_string(e.code))});
    case ethc::EthServerError::Kind::WrongChain:
      // Breaks out to the return below, so the function ends in a return for a kind outside the
      // list too. With no default label, compilers can warn when a new kind is added.
      break;
  }
  return Phrase("coins.line.reasonOtherNetwork", {PhraseValue::of_text("Ethereum")});
}

Phrase reason_phrase(const ethc::EthQuorumError& e) {
  // Every tag other than Disagree is worded as too few answers, with both counts.
  if (e.tag == ethc::EthQuorumError::Tag::Disagree)
    return Phrase("coins.line.reasonDisagree", {PhraseValue::of_text("Ethereum")});
  return not_enough(e.answered, e.needed);
}

Phrase reason_phrase(const ethc::EthRangeError& e) {
  switch (e.tag) {
    case ethc::EthRangeError::Tag::NotEnough:
      return not_enough(e.answered, e.needed);
    case ethc::EthRangeError::Tag::TooManyBlocks:
      return Phrase("coins.line.reasonTooManyBlocks");
    case ethc::EthRangeError::Tag::NotARange:
      break;
  }
  return Phrase("coins.line.reasonNotARange");
}

}  // namespace solvenby::app
