/*
 * Turns an error into its one-line text, choosing the wording by kind and filling in the fields
 * that wording needs.
 */
#include "pow_algos/pow_error.h"

#include <fmt/format.h>

namespace solvenby::pow_algos {

std::string PowError::message() const {
  switch (kind) {
    case Kind::RandomX:
      return fmt::format("RandomX: {}", text);
    case Kind::HeightTooHigh:
      return fmt::format("KawPow: height {} is beyond the reference's block numbers (2^31)",
                         height);
    case Kind::EpochAllocFailed:
      return fmt::format("KawPow: the epoch {} context couldn't be allocated", epoch);
    case Kind::EpochTooHigh:
      return fmt::format("KawPow: epoch {} is past the last one the reference handles ({})", epoch,
                         kKawpowLastEpoch);
    case Kind::WrongEpoch:
      return fmt::format("KawPow: height {} isn't in epoch {}", height, epoch);
  }
  // With no default label, a compiler can warn of an enumerator left without a case; a value
  // outside the enumerators ends here.
  return "KawPow: unknown error";
}

}  // namespace solvenby::pow_algos
