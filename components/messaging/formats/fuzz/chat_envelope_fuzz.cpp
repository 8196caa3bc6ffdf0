// Feeds fuzzer bytes to the chat envelope reader: a decoded envelope
// re-encodes to exactly its input and never holds a body over the limit.
#include <vector>

#include "common/fuzz_check.h"
#include "messaging/formats/envelope.h"

using namespace solvenby;
using namespace solvenby::messaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized heap block, so ASan sees any overread.
  const std::vector<std::uint8_t> input(data, data + size);
  if (auto e = envelope::decode(input)) {
    FUZZ_CHECK(e->body.size() <= kMaxEnvelopeBody);
    FUZZ_CHECK(fuzz::same_bytes(e->to_vec(), input));
  }
  return 0;
}
