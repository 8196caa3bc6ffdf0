/*
 * Fills a caller's span from getrandom through one shared, stateless object.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>

namespace solvenby {
namespace {

class OsRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      // The kernel may deliver fewer bytes than asked: with 300 wanted and 256 delivered, the next
      // call asks for 44 at offset 256.
      const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
};

}  // namespace

const RandomSource& os_random_source() {
  static const OsRandom source;
  return source;
}

bool os_random(std::span<std::uint8_t> out) {
  return os_random_source().fill(out);
}

}  // namespace solvenby
