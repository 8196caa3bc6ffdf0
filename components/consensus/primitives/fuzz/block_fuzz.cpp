// Feeds arbitrary bytes to the block-format decoders. Any value that decodes
// must re-encode to exactly the bytes it was read from; a decoded block's
// size, ids, filter and body proof must agree with one another.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "consensus/primitives/block.h"
#include "consensus/primitives/block_filter.h"
#include "consensus/primitives/merkle.h"

using namespace solvenby;

namespace {

template <class T, class Check>
void round_trip(ByteView data, Check check) {
  codec::Reader r(data);
  auto v = T::decode(r);
  if (!v) return;
  codec::Writer w;
  v->encode(w);
  ByteView consumed = data.first(r.position());
  if (w.size() != consumed.size() ||
      !std::equal(consumed.begin(), consumed.end(), w.bytes().begin()))
    std::abort();
  check(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  round_trip<BlockHeader>(in, [](const BlockHeader& h) { (void)h.id_from_proof_hash(Hash256{}); });
  round_trip<PowProof>(in, [](const PowProof& p) {
    if (p.encoded_size() != p.encode().size()) std::abort();
    if (p.encoded_size() > block_limits::kMaxProofBytes) std::abort();
  });
  round_trip<HeaderWithProof>(in, [](const HeaderWithProof& h) {
    if (Block::id_from_parts(h) != BlockHeader::id_with_proof_hash({h.header, h.proof.hash()}))
      std::abort();
  });
  round_trip<HeaderWithProofHash>(in, [](const HeaderWithProofHash&) {});
  round_trip<StakeChanges>(in, [](const StakeChanges& c) { (void)c.hash(); });
  round_trip<BlockSummary>(in, [](const BlockSummary& s) {
    BlockHeader h;
    (void)merkle::verify_body_proof(h, {}, s);
  });
  round_trip<Block>(in, [](const Block& b) {
    if (b.size() + b.proof.encoded_size() != b.encode().size()) std::abort();
    if (b.id() != Block::id_from_parts({b.header, b.proof})) std::abort();
    if (filter::block_filter(b) != filter::build(filter::items(b), b.header.prev_id)) std::abort();
    if (b.transactions.empty()) return;
    // A block whose header commits to its own root proves its body and its
    // first transaction.
    Block committed = b;
    committed.header.merkle_root = b.merkle_root();
    BlockSummary s = committed.merkle_proofs();
    if (!merkle::verify_body_proof(committed.header, committed.votes, s)) std::abort();
    auto p = committed.tx_proof(0);
    if (!p) std::abort();
    auto root = merkle::verify_leaf(b.transactions[0].wtxid(), 0, p->leaf_count, p->branch);
    if (!root || *root != committed.header.merkle_root) std::abort();
  });
  return 0;
}
