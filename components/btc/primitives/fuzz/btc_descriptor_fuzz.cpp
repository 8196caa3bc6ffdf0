// Arbitrary texts through the descriptor reader, its checksum and the
// extended-key reader: no crash, and whatever parses writes back to a text
// that parses to the same value and carries a checksum that verifies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "btc/primitives/bip32.h"
#include "btc/primitives/descriptor.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto d = btc::WpkhDescriptor::parse(text)) {
    const std::string again = d->text_with_checksum();
    FUZZ_CHECK(btc::WpkhDescriptor::parse(again) == d);
    FUZZ_CHECK(btc::descriptor::strip_checksum(again) == d->text());
  }
  if (auto sum = btc::descriptor::checksum(text)) {
    FUZZ_CHECK(sum->size() == 8);
    FUZZ_CHECK(btc::descriptor::strip_checksum(text + "#" + *sum) == text ||
               text.find('#') != std::string::npos);
  }
  if (auto key = btc::ExtendedPubKey::parse(text)) {
    FUZZ_CHECK(btc::ExtendedPubKey::parse(key->text()) == key);
    if (auto child = key->child(0)) FUZZ_CHECK(child->depth == key->depth + 1);
  }
  return 0;
}
