// Arbitrary texts through the bech32m reader and the address decoder: no
// crash, and whatever decodes re-encodes consistently.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fuzz_check.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/bech32m.h"

using namespace solvenby;

// Reads the input as text and tests two readers on it independently. A bech32m string must
// re-encode to its own ASCII-lowered form, because upper-case input can decode while the encoder
// writes lower case. An address, tried under three prefixes, only has to keep its payload through
// a second encode and decode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto parts = bech32m::decode(text)) {
    std::string lower = text;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    FUZZ_CHECK(bech32m::encode(parts->hrp, parts->data) == lower);
  }
  for (const char* prefix : {"slvb", "tslvb", "rslvb"}) {
    if (auto payload = address::decode(prefix, text)) {
      auto again = address::encode(prefix, *payload);
      FUZZ_CHECK(again && address::decode(prefix, *again) == payload);
    }
  }
  return 0;
}
