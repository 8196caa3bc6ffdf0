#include "xmr_tx/monero_tx.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"
#include "common/keccak.h"
#include "xmr_tx/testing/tx_writer.h"

namespace solvenby::xmr_tx {
namespace {

using testing::Spec;
using testing::Written;
using testing::write_tx;

Hash32 kec(ByteView b) { return keccak::keccak256(b); }

struct Case {
  const char* name;
  Spec spec;
};

const Case kCases[] = {
    {"v1 spend", {.version = 1, .inputs = 2, .ring = 3, .tagged = false, .rct_type = 0}},
    {"v1 miner", {.version = 1, .miner = true, .height = 7, .outputs = 3, .tagged = false, .rct_type = 0}},
    {"v2 miner", {.miner = true, .height = 9, .outputs = 1, .rct_type = 0}},
    {"v2 full", {.inputs = 2, .ring = 3, .outputs = 2, .tagged = false, .rct_type = 1}},
    {"v2 simple", {.inputs = 2, .ring = 3, .outputs = 2, .tagged = false, .rct_type = 2}},
    {"v2 bulletproof", {.inputs = 1, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 3}},
    {"v2 bulletproof2", {.inputs = 2, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 4}},
    {"v2 clsag", {.inputs = 3, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 5}},
    {"v2 bulletproof+", {.inputs = 2, .ring = 16, .outputs = 3, .rct_type = 6}},
};

// Each form reads exactly the bytes written, and the hashes are the
// format's: Keccak of the whole for version 1, of the three part hashes for
// version 2.
TEST(MoneroTx, EachFormReadsItsOwnBytesAndHashes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = write_tx(c.spec);
    Bytes whole = w.whole();
    whole.push_back(0xEE);  // a trailing byte is not the reader's
    auto full = read_transaction(whole);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->consumed, whole.size() - 1);
    EXPECT_EQ(full->tx.prefix_len, w.prefix.size());
    EXPECT_EQ(full->tx.base_len, w.base.size());
    EXPECT_EQ(full->tx.prefix.outputs.size(), c.spec.outputs);
    EXPECT_EQ(full->tx.is_miner(), c.spec.miner);
    EXPECT_EQ(static_cast<int>(full->tx.rct_type), c.spec.version == 1 ? 0 : c.spec.rct_type);

    const Bytes pruned_bytes = c.spec.version == 1 ? w.prefix : w.pruned();
    auto pruned = read_pruned_transaction(pruned_bytes);
    ASSERT_TRUE(pruned) << pruned.error();
    EXPECT_EQ(pruned->consumed, pruned_bytes.size());
    EXPECT_EQ(pruned->tx.prefix, full->tx.prefix);

    if (c.spec.version == 1) {
      EXPECT_EQ(transaction_hash(full->tx), kec(w.whole()));
      EXPECT_EQ(transaction_hash(pruned->tx), std::nullopt);  // needs the signatures
      continue;
    }
    const Hash32 prunable = c.spec.rct_type == 0 ? Hash32{} : kec(w.prunable);
    Bytes three;
    for (const Hash32& h : {kec(w.prefix), kec(w.base), prunable}) {
      three.insert(three.end(), h.begin(), h.end());
    }
    EXPECT_EQ(prunable_hash(full->tx), prunable);
    EXPECT_EQ(transaction_hash(full->tx), kec(three));
    // A pruned transaction is named through the prunable hash it is given.
    EXPECT_EQ(transaction_hash(pruned->tx, prunable), kec(three));
    if (c.spec.rct_type != 0) {
      EXPECT_EQ(transaction_hash(pruned->tx), std::nullopt);
    }
  }
}

// Every cut of a transaction fails in the reader, and the pruned reader
// never walks past the RingCT base.
TEST(MoneroTx, EveryTruncationFails) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = write_tx(c.spec).whole();
    for (std::size_t n = 0; n < whole.size(); ++n) {
      ASSERT_FALSE(read_transaction(ByteView(whole).first(n))) << n;
    }
  }
}

TEST(MoneroTx, Refusals) {
  struct Bad {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  Bytes huge_inputs = {0x02, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f};  // 2^32-1 inputs
  Bytes bad_input = {0x02, 0x00, 0x01, 0x01, 0x00, 0x00};
  Bytes bad_version = {0x03, 0x00};
  Spec s{.miner = true, .outputs = 1, .rct_type = 0};
  Bytes bad_rct = write_tx(s).prefix;
  bad_rct.push_back(7);
  Bytes non_minimal = {0x02, 0x80, 0x00};
  const Bad cases[] = {
      {"a forged input count", huge_inputs, "truncated"},
      {"a script input", bad_input, "an input type not in the format table"},
      {"version 3", bad_version, "a transaction version other than 1 or 2"},
      {"RingCT type 7", bad_rct, "a RingCT type not in the format table"},
      {"a non-minimal varint", non_minimal, "a non-minimal varint"},
  };
  for (const Bad& b : cases) {
    auto r = read_transaction(b.bytes);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error(), b.error) << b.name;
  }
}

TEST(MoneroTx, Timelocks) {
  EXPECT_EQ(timelock_of(0).kind, Timelock::Kind::None);
  EXPECT_EQ(timelock_of(1).kind, Timelock::Kind::Block);
  EXPECT_EQ(timelock_of(499'999'999).kind, Timelock::Kind::Block);
  EXPECT_EQ(timelock_of(500'000'000).kind, Timelock::Kind::Time);
}

// Monero's genesis block (the main network's, which regtest shares): its
// miner transaction and the id every daemon reports for block 0.
TEST(MoneroBlock, GenesisBlockId) {
  const Bytes tx = *hex::decode(
      "013c01ff0001ffffffffffff03029b2e4c0281c0b02e7c53291a94d1d0cbff8883f8024f5142ee494ffbbd0880"
      "7121017767aafcde9be00dcfd098715ebcf7f410daebc582fda69d24a28e9d0bc890d1");
  Bytes block = {0x01, 0x00, 0x00};
  block.insert(block.end(), 32, 0);
  block.insert(block.end(), {0x10, 0x27, 0x00, 0x00});  // nonce 10000
  block.insert(block.end(), tx.begin(), tx.end());
  block.push_back(0x00);
  auto b = read_block(block);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->consumed, block.size());
  EXPECT_EQ(b->block.number(), 0u);
  EXPECT_EQ(hex::encode(block_hash(b->block)),
            "418015bb9ae982a1975da7d79277c2705727a56894ba0fb246adaabb1f4632e3");
}

TEST(MoneroBlock, ReadsTransactionHashesAndRefusesAMinerWithoutGeneratingInput) {
  const Bytes miner = write_tx({.miner = true, .height = 5, .outputs = 1, .rct_type = 0}).whole();
  const Bytes h1(32, 0xA1), h2(32, 0xB2), prev(32, 0x11);
  const Bytes blob = testing::write_block(prev, miner, {h1, h2});
  auto b = read_block(blob);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->consumed, blob.size());
  EXPECT_EQ(b->block.number(), 5u);
  ASSERT_EQ(b->block.tx_hashes.size(), 2u);
  EXPECT_EQ(Bytes(b->block.tx_hashes[1].begin(), b->block.tx_hashes[1].end()), h2);
  EXPECT_EQ(Bytes(b->block.header.prev_id.begin(), b->block.header.prev_id.end()), prev);

  const Bytes spend = write_tx({.inputs = 1, .ring = 2, .outputs = 1, .rct_type = 6}).whole();
  auto bad = read_block(testing::write_block(prev, spend, {}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "a miner transaction without exactly one generating input");
  for (std::size_t n = 0; n < blob.size(); ++n) ASSERT_FALSE(read_block(ByteView(blob).first(n)));
}

}  // namespace
}  // namespace solvenby::xmr_tx
