/*
 * Renders one error in two forms, a sentence for display and a variant name with its payload for
 * diagnosis. Both pick by kind, and only the payload belonging to that kind is printed: text for
 * Store, Corrupt and Refused, the block error for Invalid.
 */
#include "chain/store/chain_error.h"

namespace solvenby {

std::string ChainError::message() const {
  switch (kind) {
    case Kind::Store:
      return "storage error: " + text;
    case Kind::Orphan:
      return "block's parent is unknown";
    case Kind::InvalidParent:
      return "block builds on an invalid block";
    case Kind::KnownInvalid:
      return "block was already found invalid";
    case Kind::Invalid:
      return "invalid block: " + block.message();
    case Kind::WrongChain:
      return "this data directory holds a different chain (another network, or an older test "
             "chain)";
    case Kind::OutdatedData:
      return "this data directory holds chain data from an older version of Solvenby; move it "
             "aside and sync again";
    case Kind::Corrupt:
      return "chain data is corrupt: " + text;
    // Refused text is returned without a prefix, so whoever builds the error must supply a
    // complete sentence.
    case Kind::Refused:
      return text;
  }
  // Reached only if kind holds a value outside the enumerators.
  return text;
}

std::string ChainError::debug() const {
  switch (kind) {
    case Kind::Store:
      // The text is quoted but not escaped, so this output is for reading, not parsing.
      return "Store(\"" + text + "\")";
    case Kind::Orphan:
      return "Orphan";
    case Kind::InvalidParent:
      return "InvalidParent";
    case Kind::KnownInvalid:
      return "KnownInvalid";
    case Kind::Invalid:
      return "Invalid(" + block.debug() + ")";
    case Kind::WrongChain:
      return "WrongChain";
    case Kind::OutdatedData:
      return "OutdatedData";
    case Kind::Corrupt:
      return "Corrupt(\"" + text + "\")";
    case Kind::Refused:
      return "Refused(\"" + text + "\")";
  }
  return "?";
}

}  // namespace solvenby
