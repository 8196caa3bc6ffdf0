/*
 * Fills the caller's buffer from the kernel through getrandom, resuming after short reads and
 * signals; on false it may be partly filled.
 */
#include "wallet_core/vault/os_random.h"

#include <sys/random.h>

#include <cerrno>

namespace solvenby {

bool os_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace solvenby
