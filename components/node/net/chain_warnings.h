// The node's fixed warning texts about the chain.
#pragma once

#include <string>

#include "chain/store/chain_records.h"

namespace solvenby::node {

// The conflicting-finality warning for a recorded conflict (also listed by
// the console).
std::string conflict_warning_text(const FinalityConflict& c);

}  // namespace solvenby::node
