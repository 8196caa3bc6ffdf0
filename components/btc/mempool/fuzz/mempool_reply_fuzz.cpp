// Arbitrary bytes through the parsers of mempool replies, the first byte
// choosing the parser: no crash, no hang, and every answer within its
// bounds (at most 5,000 ids; a transaction that serializes back).
#include <cstddef>
#include <cstdint>

#include "btc/mempool/mempool.h"
#include "common/fuzz_check.h"

using namespace solvenby;
using namespace solvenby::btc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView body(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      (void)mempool::parse_json_body(body);
      break;
    case 1:
      (void)mempool::parse_rpc_reply(body);
      break;
    case 2: {
      auto tx = mempool::parse_rpc_raw_tx(body);
      if (tx) FUZZ_CHECK(Transaction::decode(tx->serialize()).has_value());
      break;
    }
    case 3: {
      auto ids = mempool::parse_rpc_txid_list(body);
      if (ids) FUZZ_CHECK(ids->size() <= mempool::kMaxTxids);
      break;
    }
    case 4:
      (void)mempool::parse_spending_txid(body);
      break;
    case 5:
      (void)mempool::parse_outspend(body);
      break;
    case 6: {
      auto tx = mempool::parse_raw_tx_body(body);
      if (tx) FUZZ_CHECK(tx->serialize().size() * 2 <= mempool::kMaxTxHex);
      break;
    }
  }
  return 0;
}
