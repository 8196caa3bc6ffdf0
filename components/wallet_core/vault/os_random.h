// The operating system's random generator (getrandom), reporting failure
// instead of aborting, so callers can give their own error. Thread-safe.
#pragma once

#include <cstdint>
#include <span>

namespace solvenby {

// Fills `out`; false when the generator fails.
[[nodiscard]] bool os_random(std::span<std::uint8_t> out);

}  // namespace solvenby
