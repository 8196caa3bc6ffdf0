// Feeds fuzzer bytes to our reader of pre-key message bodies: it never reads
// past the input, and what it accepts has every field in place, with the
// inner message borrowed from inside the input.
#include <vector>

#include "common/fuzz_check.h"
#include "messaging/olm/prekey.h"

using namespace solvenby;
using namespace solvenby::messaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  if (auto info = olm::read_prekey(input)) {
    FUZZ_CHECK(input[0] == 3);
    FUZZ_CHECK(!info->message.empty());
    FUZZ_CHECK(info->message.data() >= input.data() &&
               info->message.data() + info->message.size() <= input.data() + input.size());
    FUZZ_CHECK(input.size() >= 1 + 3 * (2 + 32) + 2 + info->message.size());
  }
  return 0;
}
