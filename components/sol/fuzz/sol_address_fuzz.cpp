// Feeds arbitrary text to the Solana address reader, the typo test and the
// curve test. Checks that an accepted address came from at most 44
// characters after trimming and writes back to exactly that text, and that
// every refusal has its sentence.
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/fuzz_check.h"
#include "common/unicode_props.h"
#include "sol/address.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  const std::string_view text(copy.get(), size);

  (void)sol::looks_like_bech32_typo(text);
  const auto got = sol::parse_address(text);
  if (!got) {
    FUZZ_CHECK(!got.error().message().empty());
    return 0;
  }
  const std::string_view trimmed = unicode::trim_white_space(text);
  FUZZ_CHECK(trimmed.size() <= 44);
  FUZZ_CHECK(got->fmt() == trimmed);
  (void)sol::is_on_curve(got->bytes);
  return 0;
}
