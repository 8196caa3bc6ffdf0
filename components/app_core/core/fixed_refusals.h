// The app core's shared refusals, each the same sentence wherever it is
// failed with, kept with their phrases for the replies (contract/refusal.h)
// when a core is made.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contract/refusal.h"

namespace solvenby::app {

// The shared refusals with their keys.
std::span<const contract::FixedRefusal> fixed_refusals();

// The shared refusals that name their coin (the same sentence for each
// coin), with their phrases.
std::vector<std::pair<std::string, Phrase>> coin_refusals();

// Keeps the shared refusals' phrases, those naming their coin and those of
// the Bitcoin and Litecoin address checks; once per program, any thread.
void keep_fixed_refusals();

}  // namespace solvenby::app
