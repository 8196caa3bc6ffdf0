// Feeds arbitrary text to the interchange reader: it may refuse, never
// crash, hang or read out of bounds, and every refusal is one of its
// reasons; a text it accepts reads to the same votes a second time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "wallet_core/stake/ffg_interchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fi = solvenby::ffg_interchange;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string genesis = "0x" + std::string(64, 'a');
  static const std::string key = "0x" + std::string(96, 'b');
  const auto a = fi::read_votes(text, genesis, key, 1000);
  const auto b = fi::read_votes(text, genesis, key, 1000);
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (a) {
    FUZZ_CHECK(*a == *b);
    for (const auto& e : *a) FUZZ_CHECK(e.source <= e.target && e.target <= 1001);
  } else {
    const std::string_view reasons[] = {
        fi::kNotJson,        fi::kWrongVersion, fi::kOtherNetwork,      fi::kNoData,
        fi::kNoAttestations, fi::kBadEpoch,     fi::kSourceAfterTarget, fi::kFutureEpoch,
        fi::kNothingForKey};
    bool known = false;
    for (auto r : reasons) known = known || a.error() == r;
    FUZZ_CHECK(known);
  }
  return 0;
}
