// Feeds arbitrary bytes to the block-format decoders. Any value that decodes
// must re-encode to exactly the bytes it was read from; a decoded block's
// size, ids, filter and body proof must agree with one another.
#include <cstddef>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "consensus/block/merkle.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  if (auto h = fuzz::check_round_trip<BlockHeader>(in)) (void)h->id_from_proof_hash(Hash256{});
  if (auto p = fuzz::check_round_trip<PowProof>(in)) {
    FUZZ_CHECK(p->encoded_size() == p->encode().size());
    FUZZ_CHECK(p->encoded_size() <= block_limits::kMaxProofBytes);
  }
  if (auto h = fuzz::check_round_trip<HeaderWithProof>(in)) {
    FUZZ_CHECK(Block::id_from_parts(*h) ==
               BlockHeader::id_with_proof_hash({h->header, h->proof.hash()}));
  }
  fuzz::check_round_trip<HeaderWithProofHash>(in);
  if (auto c = fuzz::check_round_trip<StakeChanges>(in)) (void)c->hash();
  if (auto s = fuzz::check_round_trip<BlockSummary>(in)) {
    BlockHeader h;
    (void)merkle::verify_body_proof(h, {}, *s);
  }
  const auto b = fuzz::check_round_trip<Block>(in);
  if (!b) return 0;
  FUZZ_CHECK(b->size() + b->proof.encoded_size() == b->encode().size());
  FUZZ_CHECK(b->id() == Block::id_from_parts({b->header, b->proof}));
  FUZZ_CHECK(filter::block_filter(*b) == filter::build(filter::items(*b), b->header.prev_id));
  if (b->transactions.empty()) return 0;
  // A block whose header commits to its own root proves its body and its
  // first transaction.
  Block committed = *b;
  committed.header.merkle_root = b->merkle_root();
  BlockSummary s = committed.merkle_proofs();
  FUZZ_CHECK(merkle::verify_body_proof(committed.header, committed.votes, s));
  auto p = committed.tx_proof(0);
  FUZZ_CHECK(p);
  auto root = merkle::verify_leaf(b->transactions[0].wtxid(), 0, p->leaf_count, p->branch);
  FUZZ_CHECK(root && *root == committed.header.merkle_root);
  return 0;
}
