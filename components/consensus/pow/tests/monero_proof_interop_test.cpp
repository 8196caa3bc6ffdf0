// Merge mining against a real Monero parent: Debian's monerod on regtest with
// fixed difficulty 1. The test takes a block template, checks our miner
// transaction hash, tree root and hashing blob against the template's
// blockhashing_blob, writes SLVB's merge-mining tag into the reserved
// tx_extra space, checks the proof with MoneroProof::check, and submits the
// block: monerod must accept it and name it by the Keccak hash of our
// hashing blob.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "consensus/base/network_params.h"
#include "consensus/pow/monero_proof.h"
#include "consensus/testing/daemon_harness.h"

using namespace solvenby;
using daemon_harness::Json;

namespace {

constexpr const char* kAddress = daemon_harness::Monerod::kAddress;
using daemon_harness::Monerod;

// The length of the block header at the front of a block blob: three
// varints (major, minor, timestamp), the previous id and the 4-byte nonce.
std::size_t header_length(ByteView blob) {
  codec::Reader r(blob);
  for (int i = 0; i < 3; ++i) {
    if (!monero::read_varint(r)) return 0;
  }
  ByteView skip;
  if (!r.take(36, skip)) return 0;
  return r.position();
}

Bytes varint(std::uint64_t v) {
  codec::Writer w;
  monero::write_varint(w, v);
  return w.take();
}

TEST(MoneroInterop, TemplateHashingBlobAndMergeMinedBlock) {
  auto program = daemon_harness::find_program("monerod");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "monerod is not installed (Debian package monero)");
  Monerod node;
  ASSERT_TRUE(node.start(*program)) << node.start_error;

  // 35 bytes reserved: after the 0x02 field's two header bytes they are
  // exactly as long as a merge-mining field with a one-byte varint.
  auto tmpl =
      node.call("get_block_template", Json{{"wallet_address", kAddress}, {"reserve_size", 33}});
  ASSERT_TRUE(tmpl) << node.last_error << "\n" << node.logs();
  Bytes blob = *hex::decode((*tmpl)["blocktemplate_blob"].get<std::string>());
  Bytes want_hashing = *hex::decode((*tmpl)["blockhashing_blob"].get<std::string>());
  std::size_t reserved = (*tmpl)["reserved_offset"];

  std::size_t hlen = header_length(blob);
  ASSERT_GT(hlen, 0u);
  ByteView header(blob.data(), hlen);
  auto tx = monero::parse_miner_tx(ByteView(blob).subspan(hlen));
  ASSERT_TRUE(tx) << tx.error();
  EXPECT_EQ(tx->height, (*tmpl)["height"].get<std::uint64_t>());
  Bytes miner_tx(blob.begin() + static_cast<std::ptrdiff_t>(hlen),
                 blob.begin() + static_cast<std::ptrdiff_t>(hlen + tx->length));
  // An empty mempool: no transaction hashes follow the miner transaction.
  ASSERT_EQ(blob.size(), hlen + tx->length + 1);
  ASSERT_EQ(blob.back(), 0);

  // Our hashing blob of the untouched template is monerod's.
  Hash256 leaf = monero::miner_tx_hash(miner_tx, *tx);
  auto root = monero::tx_tree_root(leaf, 1, {});
  ASSERT_TRUE(root);
  EXPECT_EQ(hex::encode(monero::hashing_blob(header, *root, 1)), hex::encode(want_hashing));
  // Its tx_extra (a public key and the reserved nonce) parses but has no tag.
  EXPECT_EQ(monero::parse_tx_extra(tx->extra).error(),
            BlockError::bad_monero_proof("no merge-mining tag"));

  // SLVB among three aux chains: the unpaired-leaf shape of the tree.
  const Hash256 header_hash = hashes::sha256(as_bytes("an SLVB header"));
  const Hash256 chain = monero::chain_id(NetworkParams::of(Network::regtest).magic);
  const std::uint32_t aux_count = 3, nonce = 1;
  std::uint32_t slot = monero::aux_slot(chain, nonce, aux_count);
  std::vector<Hash256> chains{hashes::sha256(as_bytes("chain a")),
                              hashes::sha256(as_bytes("chain b")),
                              hashes::sha256(as_bytes("chain c"))};
  chains[slot] = header_hash;
  Bytes tag = monero::encode_merge_mining_tag({aux_count, nonce, monero::tree_hash(chains)});
  ASSERT_EQ(tag.size(), 35u);
  ASSERT_EQ(blob[reserved - 2], 0x02);
  ASSERT_EQ(blob[reserved - 1], 33);
  std::copy(tag.begin(), tag.end(), blob.begin() + static_cast<std::ptrdiff_t>(reserved - 2));

  MoneroProof proof;
  proof.header_blob.assign(header.begin(), header.end());
  proof.miner_tx.assign(blob.begin() + static_cast<std::ptrdiff_t>(hlen),
                        blob.begin() + static_cast<std::ptrdiff_t>(hlen + tx->length));
  proof.tx_count = 1;
  proof.aux_slot = slot;
  proof.aux_count = aux_count;
  proof.aux_branch = monero::tree_branch(chains, slot);
  auto hashing = MoneroProof::check(proof, header_hash, chain);
  ASSERT_TRUE(hashing) << hashing.error();
  // The same parent proves nothing for another SLVB header.
  EXPECT_EQ(MoneroProof::check(proof, hashes::sha256(as_bytes("other")), chain).error(),
            BlockError::bad_monero_proof("the tag doesn't commit to this block"));

  // monerod takes the block and names it Keccak(varint(len) ‖ hashing blob).
  auto submitted = node.call("submit_block", Json::array({hex::encode(blob)}));
  ASSERT_TRUE(submitted) << node.last_error << "\n" << node.logs();
  EXPECT_EQ((*submitted)["status"], "OK");
  auto last = node.call("get_last_block_header", Json::object());
  ASSERT_TRUE(last) << node.last_error;
  Bytes id_input = varint(hashing->size());
  append(id_input, *hashing);
  EXPECT_EQ((*last)["block_header"]["hash"].get<std::string>(), monero::keccak256(id_input).hex());
  EXPECT_EQ((*last)["block_header"]["height"].get<std::uint64_t>(), tx->height);
}

}  // namespace
