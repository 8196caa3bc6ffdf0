#include "chain/index/block_index.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "common/random.h"

namespace solvenby {
namespace {

const std::array<std::uint8_t, crypto_shorthash_KEYBYTES>& process_hash_key() {
  static const auto key = [] {
    std::array<std::uint8_t, crypto_shorthash_KEYBYTES> k{};
    if (!os_random_source().fill(k)) {
      // Without the OS source the index still works; only its spread
      // against chosen ids is lost.
      k.fill(0x5a);
    }
    return k;
  }();
  return key;
}

}  // namespace

std::size_t BlockIdHasher::operator()(const Hash256& id) const noexcept {
  std::uint64_t out = 0;
  unsigned char h[crypto_shorthash_BYTES];
  crypto_shorthash(h, id.bytes.data(), id.bytes.size(), process_hash_key().data());
  std::memcpy(&out, h, sizeof(out));
  return static_cast<std::size_t>(out);
}

}  // namespace solvenby
