// Decoded blocks through the block checks: no crash, and once its roots are
// recomputed a block is never refused for its Merkle or filter root.
#include <cstddef>
#include <cstdint>

#include "common/codec.h"
#include "common/fuzz_check.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "consensus/rules/block_validation.h"

using namespace solvenby;

// Runs the body check twice, first with the roots as decoded and then with recomputed ones, before
// feeding header fields to the coinbase and header checks as arbitrary numbers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codec::Reader r(ByteView(data, size));
  auto decoded = Block::decode(r);
  if (!decoded) return 0;
  Block block = std::move(*decoded);

  const Hash256 parent_filter{};
  // Accepting every transaction lets a body get past the transaction rules, leaving the
  // block-level rules to decide.
  const block::TxContextFreeCheck accept = [](const Transaction&) -> Result<void, TxError> {
    return {};
  };
  (void)block::check_context_free(block, parent_filter, accept);

  block.header.merkle_root = block.merkle_root();
  // The root must chain onto the same parent filter that the check below is given, or a mismatch
  // would be genuine.
  block.header.filter_root = filter::root(block, parent_filter);
  auto sealed = block::check_context_free(block, parent_filter, accept);
  FUZZ_CHECK(sealed || (sealed.error().kind != BlockError::Kind::BadMerkleRoot &&
                        sealed.error().kind != BlockError::Kind::BadFilterRoot));

  const NetworkParams& params = NetworkParams::of(Network::regtest);
  // An empty block can decode, so index 0 needs this guard.
  if (!block.transactions.empty())
    (void)reward::check_coinbase(block.transactions[0], block.header.time, block.header.nonce,
                                 params, RewardLimits{});
  MultiState state;
  state.next_height = block.header.time % 5'000;
  // Using the header's own prev_id as the parent gets past the first rule, so the later ones are
  // reached.
  const HeaderContext ctx{block.header.prev_id, {}, state, Hash256{}, block.header.nonce, params};
  (void)pow::check_header(block.header, ctx);
  return 0;
}
