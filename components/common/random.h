// Random bytes from the operating system (getrandom), behind an interface
// so tests can fix them.
//
// Failure is reported, never an abort, so each caller gives its own error.
// Every implementation is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <span>

namespace solvenby {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` completely; false when the generator fails (`out` is then
  // unspecified and must not be used).
  [[nodiscard]] virtual bool fill(std::span<std::uint8_t> out) const = 0;
};

// The process-wide operating-system source; blocks only until the kernel's
// generator is first seeded, resumes after EINTR and short reads.
const RandomSource& os_random_source();

// Shorthand for os_random_source().fill(out).
[[nodiscard]] bool os_random(std::span<std::uint8_t> out);

}  // namespace solvenby
