/*
 * Turns a spend key into its seed words in two passes: the first finds the word indices, the
 * checksum and the exact text length, the second writes the text into a buffer of that length.
 * Key-derived text stays in Secret buffers.
 */
#include "xmr/seed_words.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/crc32.h"
#include "xmr/monero_words.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::xmr {

std::optional<Secret> keys_to_backup_words(Secret spend) {
  if (spend.size() != 32 || !xmr_tx::is_canonical_scalar(spend.view())) return std::nullopt;
  constexpr std::uint32_t n = words::kCount;
  // Word indices, the checksum word last; they are the key in other words.
  std::array<std::uint32_t, 25> index{};
  for (std::size_t g = 0; g < 8; ++g) {
    const std::uint8_t* p = spend.data() + 4 * g;
    std::uint32_t x = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                      std::uint32_t{p[3]} << 24;
    // With n = 1,626, a group of x = 1,627 gives 1, then 1 + 1 = 2, then 0 + 2 = 2.
    index[3 * g] = x % n;
    index[3 * g + 1] = (x / n + index[3 * g]) % n;
    index[3 * g + 2] = (x / n / n + index[3 * g + 1]) % n;
    sodium_memzero(&x, sizeof x);
  }

  Secret prefixes(24 * words::kPrefixLength);
  std::size_t used = 0;
  std::size_t length = 24;  // 24 spaces between 25 words
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string_view word = words::kEnglish[index[i]];
    // A word shorter than the prefix goes in whole, so the checksum covers used bytes, not the
    // whole buffer.
    const std::size_t take = std::min(word.size(), words::kPrefixLength);
    std::memcpy(prefixes.data() + used, word.data(), take);
    used += take;
    length += word.size();
  }
  index[24] = index[crc32::of(ByteView(prefixes.data(), used)) % 24];
  length += words::kEnglish[index[24]].size();

  Secret out(length);
  std::size_t at = 0;
  for (std::size_t i = 0; i < 25; ++i) {
    if (i > 0) out.data()[at++] = ' ';
    const std::string_view word = words::kEnglish[index[i]];
    std::memcpy(out.data() + at, word.data(), word.size());
    at += word.size();
  }
  sodium_memzero(index.data(), sizeof index);
  spend.clear();
  return out;
}

}  // namespace solvenby::xmr
