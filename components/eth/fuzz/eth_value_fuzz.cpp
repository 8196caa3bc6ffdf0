// The value readers on any text: whatever reads must write back to the
// same text (quantities and data are written in lower case, so the input
// is compared lower-cased), and the narrower readers accept only what the
// wider ones do.
#include <cstdint>
#include <string>

#include "common/fuzz_check.h"
#include "eth/rpc_values.h"

using namespace solvenby;
using namespace solvenby::eth;

namespace {

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const rpc::Json value(text);

  const auto q = rpc::parse_quantity(value);
  if (q) FUZZ_CHECK(rpc::format_quantity(*q) == lower(text));
  const auto q64 = rpc::parse_quantity_u64(value);
  if (q64) FUZZ_CHECK(q && *q == *q64);
  const auto b = rpc::parse_bytes32(value);
  if (b) FUZZ_CHECK(rpc::hex_0x(*b) == lower(text));
  const auto w = rpc::parse_word_u64(value);
  if (w) FUZZ_CHECK(b.has_value());
  const auto t = rpc::address_of_topic(value);
  if (t) FUZZ_CHECK(b && rpc::topic_of_address(*t) == lower(text));
  // A reader never takes a value of another JSON type.
  FUZZ_CHECK(!rpc::parse_quantity(rpc::Json::array({text})));
  return 0;
}
