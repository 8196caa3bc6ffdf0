/*
 * Chooses the user's sentence from an error's kind or tag, filling in numbers only for a refusal
 * and for a shortage of answers. EthRangeError builds an EthQuorumError for its own shortage, so
 * both give the same wording.
 */
#include "eth/rpc_errors.h"

#include <fmt/format.h>

namespace solvenby::eth {

std::string EthServerError::message() const {
  switch (kind) {
    case Kind::Unreachable:
      return "the server could not be reached";
    case Kind::TooLong:
      return "the server's answer was too long";
    case Kind::Unreadable:
      return "the server's answer could not be read";
    case Kind::Refused:
      return fmt::format("the server refused the request ({})", code);
    // Leaves the switch for the final return, which also gives a sentence to a value outside the
    // enumerators.
    case Kind::WrongChain:
      break;
  }
  return "the server is on another Ethereum network";
}

std::string EthQuorumError::message() const {
  if (tag == Tag::Disagree) return "Ethereum servers disagree about this balance, so it isn't shown";
  return fmt::format("not enough Ethereum servers answered ({} of {} needed)", answered, needed);
}

std::string EthRangeError::message() const {
  switch (tag) {
    case Tag::NotEnough:
      return EthQuorumError::not_enough(answered, needed).message();
    case Tag::TooManyBlocks:
      return "Ethereum's servers wouldn't search that many blocks at once";
    case Tag::NotARange:
      break;
  }
  return "that isn't a range of blocks that can be asked about";
}

}  // namespace solvenby::eth
