/*
 * Reads and writes whole blocks, checks their transactions against the header, and builds a
 * network's first block. Decoding computes the txid and wtxid of each transaction as it goes, and
 * the checks rely on those lists being in step with the transactions. merkle_ok() ties the txids
 * to the header, while witness_commitment_ok() ties the wtxids to an output of the coinbase. Both
 * use the same tree function. Decoding does not run the checks, so a caller must ask for them.
 */
#include "btc_sync/p2p/block.h"

#include <algorithm>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {

Bytes BtcBlock::serialize() const {
  codec::Writer w;
  const auto h = header.serialize();
  w.put(h);
  btc::compact_size::write(w, txs.size());
  for (const auto& tx : txs) w.put(tx.serialize());
  return w.take();
}

Decoded<BtcBlock> BtcBlock::decode(ByteView data) {
  codec::Reader r(data);
  BtcBlock b;
  b.header = SOLVENBY_TRY(BtcBlockHeader::read(r));
  // The smallest transaction takes 60 bytes (version, one input, one
  // output, lock time), so no count beyond what the bytes hold is reserved.
  const std::uint64_t n = SOLVENBY_TRY(btc::compact_size::read(r, r.remaining() / 60));
  b.txs.reserve(n);
  b.txids.reserve(n);
  b.wtxids.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Marks where this transaction begins; what the reader has consumed since then is its exact
    // serialization.
    const ByteView start = r.rest();
    Hash256 txid;
    b.txs.push_back(SOLVENBY_TRY(btc::Transaction::read_with_txid(r, txid)));
    b.txids.push_back(txid);
    const ByteView read = start.first(start.size() - r.remaining());
    // Without witness data both serializations are the same, so the txid is reused and no second
    // hash is needed.
    b.wtxids.push_back(b.txs.back().has_witness() ? hashes::sha256d(read) : txid);
  }
  SOLVENBY_TRY(codec::expect_end(r));
  return b;
}

namespace block_check {

// Each round halves the list until one hash is left. A single id is its own root, unhashed, and an
// empty list gives the zero hash.
Hash256 merkle_root(std::vector<Hash256> ids, bool* mutated) {
  if (mutated != nullptr) *mutated = false;
  if (ids.empty()) return Hash256{};
  while (ids.size() > 1) {
    if (mutated != nullptr)
      for (std::size_t i = 0; i + 1 < ids.size(); i += 2)
        if (ids[i] == ids[i + 1]) *mutated = true;
    // Padding follows the comparison, so the copy made here is not taken for a mutation. The ids
    // a, b, c pair as (a, b) and (c, c) and pass, while a list given as a, b, c, c has the same
    // root but is flagged.
    if (ids.size() % 2 == 1) ids.push_back(ids.back());
    std::vector<Hash256> next(ids.size() / 2);
    std::array<std::uint8_t, 64> pair;
    for (std::size_t i = 0; i < next.size(); ++i) {
      std::copy(ids[2 * i].bytes.begin(), ids[2 * i].bytes.end(), pair.begin());
      std::copy(ids[2 * i + 1].bytes.begin(), ids[2 * i + 1].bytes.end(), pair.begin() + 32);
      next[i] = hashes::sha256d(pair);
    }
    ids = std::move(next);
  }
  return ids.front();
}

bool merkle_ok(const BtcBlock& block) {
  if (block.txs.empty()) return false;
  bool mutated = false;
  const Hash256 root = merkle_root(block.txids, &mutated);
  return !mutated && root == block.header.merkle_root;
}

bool witness_commitment_ok(const BtcBlock& block) {
  const bool any_witness = std::any_of(block.txs.begin(), block.txs.end(),
                                       [](const btc::Transaction& t) { return t.has_witness(); });
  if (block.txs.empty()) return !any_witness;
  const btc::Transaction& coinbase = block.txs.front();
  static constexpr std::uint8_t kTag[6] = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
  const btc::TxOut* commitment = nullptr;
  // The loop does not stop at a match, so the last one counts. A script needs 38 bytes: 6 for the
  // tag and 32 for the hash compared at the end.
  for (const auto& out : coinbase.outputs)
    if (out.script.size() >= 38 && std::equal(kTag, kTag + 6, out.script.begin()))
      commitment = &out;
  if (commitment == nullptr) return !any_witness;
  if (!any_witness) return true;  // a commitment with nothing to commit to binds nothing
  if (coinbase.inputs.size() != 1 || coinbase.inputs[0].witness.size() != 1 ||
      coinbase.inputs[0].witness[0].size() != 32)
    return false;
  std::vector<Hash256> ids = block.wtxids;
  // The coinbase counts as zero in this tree, since it carries the commitment and could not
  // contain its own hash.
  ids[0] = Hash256{};
  const Hash256 root = merkle_root(std::move(ids));
  std::array<std::uint8_t, 64> buf;
  std::copy(root.bytes.begin(), root.bytes.end(), buf.begin());
  std::copy(coinbase.inputs[0].witness[0].begin(), coinbase.inputs[0].witness[0].end(),
            buf.begin() + 32);
  const Hash256 expected = hashes::sha256d(buf);
  return std::equal(expected.bytes.begin(), expected.bytes.end(), commitment->script.begin() + 6);
}

}  // namespace block_check

BtcBlock genesis_block_of(std::string_view text, std::string_view script_hex, std::uint32_t time,
                       std::uint32_t bits, std::uint32_t nonce) {
  btc::Transaction tx;
  tx.version = 1;
  btc::TxIn in;
  in.prevout.vout = 0xffffffff;
  in.sequence = 0xffffffff;
  // The text length is a single push byte, which script reads as a plain push only up to 75.
  in.script_sig = {0x04, 0xff, 0xff, 0x00, 0x1d, 0x01, 0x04, static_cast<std::uint8_t>(text.size())};
  in.script_sig.insert(in.script_sig.end(), text.begin(), text.end());
  tx.inputs.push_back(in);
  btc::TxOut out;
  // 50 coins of 100,000,000 units each.
  out.value = 5'000'000'000;
  // The scripts are the networks' own constants, so a bad one is a build fault.
  out.script = *hex::decode(script_hex);
  tx.outputs.push_back(out);
  tx.lock_time = 0;

  BtcBlock b;
  // The id is taken before the transaction is moved into the block. With no witness it serves as
  // the wtxid too, and as the only id it is also the merkle root.
  b.txids.push_back(tx.txid());
  b.wtxids.push_back(b.txids.back());
  b.txs.push_back(std::move(tx));
  b.header.version = 1;
  b.header.merkle_root = block_check::merkle_root(b.txids);
  b.header.time = time;
  b.header.bits = bits;
  b.header.nonce = nonce;
  return b;
}

}  // namespace solvenby
