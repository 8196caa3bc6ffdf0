// Arbitrary text through mempool::hex_to_transaction: no crash, and a
// transaction read back from hex digits is exactly what they encode.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "btc/mempool/mempool.h"
#include "common/fuzz_check.h"
#include "common/hex.h"

using namespace solvenby;
using namespace solvenby::btc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tx = mempool::hex_to_transaction(text);
  if (!tx) return 0;
  const std::string again = hex::encode(tx->serialize());
  FUZZ_CHECK(again.size() <= mempool::kMaxTxHex);
  // The digits read, in lower case, without the white space around them.
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  FUZZ_CHECK(digits == again);
  return 0;
}
