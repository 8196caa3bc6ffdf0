// What the restart's process test and its probe program
// (restart_probe_main.cpp, built as solvenby_restart_probe) share.
#pragma once

#include <string_view>

namespace solvenby::shell_testing {

// The end of the served release: the probe's own file with this after it.
inline constexpr std::string_view kUpdatedMark = "\nsolvenby restart probe: the served release\n";

}  // namespace solvenby::shell_testing
