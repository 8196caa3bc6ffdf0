// Feeds arbitrary bytes to the swap book's reader and to the swaps-due
// reader: neither may crash, hang or read out of bounds; a book that reads
// writes back to a text that reads to the same book and writes the same
// bytes again (nothing read is lost or invented, unknown keys aside).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app_core/swaps/swap_book.h"
#include "common/fuzz_check.h"
#include "common/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto book = swaps::SwapBook::parse(text)) {
    auto written = book->serialize();
    FUZZ_CHECK(written.has_value());
    auto again = swaps::SwapBook::parse(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *book);
    auto rewritten = again->serialize();
    FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
  }
  auto due = json::read_whole(text, [](json::Reader& r) { return swaps::SwapsDue::deserialize(r); });
  if (due) {
    auto written = json::compact(*due);
    FUZZ_CHECK(written.has_value());
    auto again =
        json::read_whole(*written, [](json::Reader& r) { return swaps::SwapsDue::deserialize(r); });
    FUZZ_CHECK(again.has_value() && *again == *due);
  }
  return 0;
}
