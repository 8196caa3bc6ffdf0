// Arbitrary bytes through the Bitcoin transaction reader: no crash, no
// allocation the input cannot back, and whatever reads writes back to the
// same bytes (the reader accepts only canonical serializations).
#include <cstddef>
#include <cstdint>

#include "btc/primitives/transaction.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  codec::Reader r(input);
  auto tx = btc::Transaction::read(r);
  if (!tx) return 0;
  const std::size_t used = size - r.remaining();
  const Bytes again = tx->serialize();
  FUZZ_CHECK(again.size() == used);
  FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
  auto whole = btc::Transaction::decode(again);
  FUZZ_CHECK(whole && *whole == *tx);
  FUZZ_CHECK(whole->txid() == tx->txid());
  return 0;
}
