// Arbitrary bytes through the block reader and its checks: no crash, no
// allocation the input cannot back, whatever reads writes back to the same
// bytes (transactions are read only in their canonical form), and the
// merkle and witness checks answer for any block read.
#include <cstddef>
#include <cstdint>

#include "btc_sync/p2p/block.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  auto block = BtcBlock::decode(input);
  if (!block) return 0;
  const Bytes again = block->serialize();
  FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
  FUZZ_CHECK(block->txids.size() == block->txs.size());
  for (std::size_t i = 0; i < block->txs.size(); ++i)
    FUZZ_CHECK(block->txids[i] == block->txs[i].txid());
  (void)block_check::merkle_ok(*block);
  (void)block_check::witness_commitment_ok(*block);
  return 0;
}
