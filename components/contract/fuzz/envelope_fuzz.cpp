// Feeds arbitrary bytes to the envelope reader: it must neither crash nor
// hang, an accepted message must read the same way twice, and every string
// of an accepted JSON payload must be valid UTF-8 (lone surrogates replaced).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "common/utf8.h"
#include "contract/envelope.h"

namespace {

using namespace solvenby;
using namespace solvenby::contract;

void check_strings(JsonValue v, unsigned depth) {
  FUZZ_CHECK(depth <= JsonDocument::kMaxDepth + 1);
  switch (v.kind()) {
    case JsonKind::String:
      FUZZ_CHECK(utf8::is_valid(v.text()));
      break;
    case JsonKind::Array:
      for (std::size_t i = 0; i < v.size(); ++i) check_strings(v.element(i), depth + 1);
      break;
    case JsonKind::Object:
      for (std::size_t i = 0; i < v.size(); ++i) {
        FUZZ_CHECK(utf8::is_valid(v.key(i)));
        if (i > 0) FUZZ_CHECK(v.key(i - 1) < v.key(i));
        check_strings(v.member(i), depth + 1);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto a = read_envelope(text);
  const auto b = read_envelope(text);
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (!a) {
    FUZZ_CHECK(a.error() == b.error());
    FUZZ_CHECK(!a.error().empty());
    return 0;
  }
  FUZZ_CHECK(a->name == b->name);
  FUZZ_CHECK(a->name.size() <= kMaxNameBytes);
  FUZZ_CHECK(a->payload.is_bytes() == b->payload.is_bytes());
  if (const auto v = a->payload.json_value()) check_strings(*v, 1);
  return 0;
}
