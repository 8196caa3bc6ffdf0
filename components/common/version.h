// The program's version text, as peers, the light client's header store and
// the diagnostics log record it.
#pragma once

#include <string_view>

namespace solvenby {

inline constexpr std::string_view kProgramVersion = "0.2.4";

}  // namespace solvenby
