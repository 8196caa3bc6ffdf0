// Feeds arbitrary bytes to the "peers.dat" reader as both the current and the
// legacy layout. Checks that loading never crashes or over-reads, that the
// book it gives keeps its invariants (every entry sits in the slot that names
// it, tried exactly in table 1, at most 20,480 entries), and that a loaded
// book saved and loaded again keeps its key and loses no tried entry.
#include <cstdint>
#include <set>

#include "common/fuzz_check.h"
#include "node/discovery/addr_book.h"

using namespace solvenby;

namespace {

class FixedRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return true;
  }
};

void check_book(const AddrBook& book) {
  FUZZ_CHECK(book.entries().size() <= addrbook::kMaxEntries);
  FUZZ_CHECK(book.slots().size() == book.entries().size());
  for (const auto& [a, e] : book.entries()) {
    auto s = book.slots().find(e.position);
    FUZZ_CHECK(s != book.slots().end() && s->second == a);
    FUZZ_CHECK(e.tried == (e.position.table == 1));
    FUZZ_CHECK(e.source_group.size() <= addrbook::kMaxSourceGroup);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FixedRandom random;
  constexpr std::uint64_t kNow = 1'700'000'000;
  const ByteView input(data, size);

  // Each entry decoder consumes exactly what it reports and re-encodes to it
  // (apart from a non-zero tried byte, which is written back as 1).
  {
    codec::Reader r(input);
    if (auto e = AddrFileEntry::decode(r)) {
      const Bytes enc = codec::encode_to_bytes(*e);
      FUZZ_CHECK(enc.size() == r.position());
      codec::Reader again(enc);
      auto back = AddrFileEntry::decode(again);
      FUZZ_CHECK(back && *back == *e && again.at_end());
    }
  }

  for (std::uint16_t port : {std::uint16_t{0}, std::uint16_t{29333}}) {
    const AddrBook book = AddrBook::from_bytes(input, port, kNow, random);
    check_book(book);
    const Bytes saved = book.encode();
    const AddrBook again = AddrBook::from_bytes(saved, port, kNow, random);
    check_book(again);
    FUZZ_CHECK(again.bucket_key() == book.bucket_key());
    std::size_t tried = 0, tried_again = 0;
    for (const auto& [a, e] : book.entries()) tried += e.tried;
    for (const auto& [a, e] : again.entries()) tried_again += e.tried;
    FUZZ_CHECK(tried_again == tried);
  }
  return 0;
}
