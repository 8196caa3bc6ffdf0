// Typed phrases of any bytes: parse never crashes, and an accepted phrase
// reads back as itself from its own words and from its entropy.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "wallet_core/keys/recovery_phrase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = recovery_phrase::parse(text);
  if (!parsed) {
    (void)parsed.error().message();
    return 0;
  }
  std::string joined;
  for (const auto& w : recovery_phrase::words(*parsed)) joined += (joined.empty() ? "" : " ") + w;
  auto again = recovery_phrase::parse(joined);
  FUZZ_CHECK(again && *again == *parsed);
  const Secret e = recovery_phrase::entropy(*parsed);
  auto back = recovery_phrase::from_entropy(e.view());
  FUZZ_CHECK(back && *back == *parsed);
  return 0;
}
