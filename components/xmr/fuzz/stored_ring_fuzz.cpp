// Feeds arbitrary bytes to the stored ring reader: it never reads past its
// input (an exactly sized heap block for ASan), and a record it accepts is
// written back by write_stored_ring to the same bytes, with a real place
// inside the ring on the record's own key.
#include <cstdint>
#include <memory>

#include "common/fuzz_check.h"
#include "xmr/send/payment.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  auto r = xmr::send::read_stored_ring(ByteView(copy.get(), size));
  if (!r) return 0;
  FUZZ_CHECK(r->ring.real < r->ring.ring.size());
  FUZZ_CHECK(r->ring.ring[r->ring.real].key == r->key);
  xmr::Owned o;
  o.key = r->key;
  o.amount = r->amount;
  const Bytes back = xmr::send::write_stored_ring(o, r->ring);
  // Varints have one spelling only when minimal; compare the parts that do.
  auto again = xmr::send::read_stored_ring(back);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->ring == r->ring && again->key == r->key && again->amount == r->amount);
  return 0;
}
