// Typed recovery pieces of any bytes: parsing never crashes, an accepted
// piece encodes back to a text that parses to the same share, and combining
// it alone either gives an error or a secret of the piece's length.
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "wallet_core/keys/slip39.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto share = slip39::Share::from_words(text);
  if (!share) {
    (void)share.error().message();
    return 0;
  }
  const Secret words = share->to_words();
  auto again = slip39::Share::from_words(words.text());
  FUZZ_CHECK(again);
  const auto& a = *share;
  const auto& b = *again;
  FUZZ_CHECK(a.identifier == b.identifier && a.extendable == b.extendable &&
             a.iteration_exponent == b.iteration_exponent && a.group_index == b.group_index &&
             a.group_threshold == b.group_threshold && a.group_count == b.group_count &&
             a.member_index == b.member_index && a.member_threshold == b.member_threshold &&
             a.value.equals(b.value.view()));
  // Exponent 0 at most, so an input costs one round of key stretching.
  auto secret = slip39::combine_shares({&b, 1}, {}, 0);
  if (secret) FUZZ_CHECK(secret->size() == b.value.size());
  return 0;
}
