// The decimal text of a U256 (kept apart from uint256.h, which every
// consensus header reads, so that the text form costs only its users).
#pragma once

#include <string>

#include "common/uint256.h"

namespace solvenby {

// The decimal digits, most significant first, without leading zeros ("0"
// for zero).
std::string decimal_text(const U256& value);

}  // namespace solvenby
