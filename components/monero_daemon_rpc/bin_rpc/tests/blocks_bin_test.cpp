/*
 * Builds get_blocks.bin answers byte by byte, decodes them, and checks the blocks, prunable hashes
 * and RingCT output numbering that come out. Small builders nest into one another: transactions go
 * into entries, entries into blocks, and output indexes into groups that have to cover the outputs
 * in the same order. The decoding tests cover error texts and accepted layouts, the independence
 * of one transaction from the next, and the lifetime of the borrowed bytes. The last two tests
 * leave the decoder aside and exercise scan_block_of and add_output_index directly.
 */
#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "monero_daemon_rpc/testing/epee_writer.h"
#include "xmr_tx/testing/tx_writer.h"

namespace solvenby::monero_daemon_rpc {
namespace {

using namespace epee_testing;
using xmr_tx::testing::Spec;
using xmr_tx::testing::write_tx;

// Small blocks for the answers: a miner transaction of version 1 or 2 with
// some outputs, and pruned transactions of the kinds the reader tells apart.
Bytes miner(std::uint64_t version, std::size_t outputs, std::uint64_t height = 1) {
  // The height is what block.number() later reports, so tests with several blocks give each its
  // own. Outputs are tagged for version 2 and untagged for version 1.
  return write_tx({.version = version, .miner = true, .height = height, .outputs = outputs,
                   .tagged = version == 2, .rct_type = 0})
      .whole();
}
Bytes block_blob(const Bytes& miner_tx, std::size_t tx_count) {
  // The same made-up hash stands for each transaction, unrelated to the ones placed in the entry.
  // The blocks still decode, because matching them against the chain is left to the caller of the
  // decoder.
  std::vector<Bytes> hashes(tx_count, Bytes(32, 0x5A));
  return xmr_tx::testing::write_block(Bytes(32, 0), miner_tx, hashes);
}
Bytes v1_tx(std::size_t outputs) {
  // Just the prefix is kept: that is the pruned form of a version-1 transaction, which carries its
  // signatures outside it.
  return write_tx({.version = 1, .inputs = 1, .ring = 2, .outputs = outputs, .tagged = false,
                   .rct_type = 0})
      .prefix;
}
Bytes rct_tx(std::size_t outputs) {
  return write_tx({.inputs = 1, .ring = 4, .outputs = outputs, .rct_type = 6}).pruned();
}
// A version-2 transaction with RCT type 0, thus without RingCT data. The decoder wants a prunable
// hash for it to be present, yet keeps zeros in its place.
Bytes null_v2_tx(std::size_t outputs) {
  return write_tx({.inputs = 1, .ring = 2, .outputs = outputs, .rct_type = 0}).pruned();
}

// The default hash of 0x77 bytes is the one later tests look for. Passing nullopt leaves the field
// out altogether, which is not the same as sending zeros.
Bytes tx_entry(const Bytes& blob, std::optional<Bytes> prunable = Bytes(32, 0x77)) {
  std::vector<Bytes> f{bytes_field("blob", blob)};
  if (prunable) f.push_back(bytes_field("prunable_hash", *prunable));
  return object(f);
}
Bytes block_entry(const Bytes& block, const std::vector<Bytes>& txs) {
  std::vector<Bytes> f{bytes_field("block", block)};
  // With no transactions the `txs` field is left out, not written as an empty array. The block's
  // own bytes may still list hashes, as they do in several cases below.
  if (!txs.empty()) f.push_back(array_field("txs", 12, txs));
  return object(f);
}
// One output-index group holding one list per transaction.
Bytes index_group(const std::vector<std::vector<std::uint64_t>>& per_tx) {
  // Type 5 is a 64-bit unsigned integer and 12 an object. {{10}, {11, 12}} becomes an object whose
  // `indices` holds two objects, each with its own `indices` array of one and two numbers. The
  // miner transaction's list comes first.
  std::vector<Bytes> lists;
  for (const auto& l : per_tx) {
    std::vector<Bytes> v;
    for (auto x : l) v.push_back(le64(x));
    lists.push_back(object({array_field("indices", 5, v)}));
  }
  return object({array_field("indices", 12, lists)});
}

// Folds the three possible results, an error, Unavailable or a list of blocks, into one string, so
// that a table of cases can compare them alike.
std::string outcome(const Result<epee::BlocksOutcome, DaemonTransportError>& r) {
  if (!r) return r.error().display();
  if (std::holds_alternative<epee::Unavailable>(*r)) return "unavailable";
  return std::to_string(std::get<0>(*r).size()) + " blocks";
}

TEST(GetBlocksBin, Outcomes) {
  // One miner output and two listed transactions. With a RingCT transaction of two outputs and a
  // version-1 one of one output, an answer needs 1 + 2 + 1 = 4 indexes, here 10 to 13.
  const Bytes b_v2 = block_blob(miner(2, 1), 2);
  Bytes b_extra = b_v2;
  b_extra.push_back(0);
  // Dropping the last byte and adding one test both ends of the rule that a transaction must fill
  // its blob exactly.
  Bytes cut_tx = rct_tx(2);
  cut_tx.pop_back();
  Bytes long_tx = rct_tx(2);
  long_tx.push_back(0);
  const auto blocks = [](std::vector<Bytes> entries) { return array_field("blocks", 12, entries); };
  const auto indices = [](std::vector<Bytes> groups) {
    return array_field("output_indices", 12, groups);
  };
  const Bytes two_txs_ok =
      answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))})}),
              indices({index_group({{10}, {11, 12}, {13}})})});
  struct Case {
    const char* name;
    Bytes answer;
    std::string want;
  };
  // Expected both when the indexes are absent and when they run out early; a surplus has a message
  // of its own.
  const std::string omitted =
      "invalid node (block entry omitted output indexes for present transactions)";
  // Cases that fail while a block or transaction is read mostly carry no output_indices, as the
  // failure comes before indexes are counted. The regrouped case splits the four indexes as 2 + 2
  // across two groups and still passes, because they form one flat list. The last case announces
  // two fields, and the second begins with a zero key length, which the reader would refuse as an
  // empty key; getting "unavailable" shows that the read stopped at the zero prunable hash.
  const Case cases[] = {
      {"no blocks", answer({str_field("status", "OK")}), "0 blocks"},
      {"one block", two_txs_ok, "1 blocks"},
      {"indexes first", answer({indices({index_group({{10}, {11, 12}, {13}})}),
                                blocks({block_entry(b_v2, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))})})}),
       "1 blocks"},
      {"txs before block",
       answer({blocks({object({array_field("txs", 12, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))}),
                               bytes_field("block", b_v2)})}),
               indices({index_group({{10}, {11, 12}, {13}})})}),
       "1 blocks"},
      {"regrouped indexes", answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))})}),
                                    indices({index_group({{10, 11}}), index_group({{12, 13}})})}),
       "1 blocks"},
      {"no output_indices", answer({blocks({block_entry(b_v2, {})})}), omitted},
      {"one index short", answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))})}),
                                  indices({index_group({{10}, {11, 12}})})}),
       omitted},
      {"one index over", answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2)), tx_entry(v1_tx(1))})}),
                                 indices({index_group({{10}, {11, 12}, {13, 14}})})}),
       "invalid node (`get_blocks.bin` had a distinct amount of output indexes than transaction outputs)"},
      {"block with a byte over", answer({blocks({block_entry(b_extra, {})}), indices({index_group({{1}})})}),
       "invalid node (block had extraneous bytes after it)"},
      {"block cut short", answer({blocks({block_entry(Bytes(b_v2.begin(), b_v2.end() - 1), {})})}),
       "invalid node (invalid block: truncated)"},
      {"entry without block", answer({blocks({object({u64_field("x", 1)})})}),
       "invalid node (block entry itself was missing the block)"},
      {"tx as a plain string", answer({blocks({object({bytes_field("block", b_v2),
                                                        array_field("txs", 10, {str_value("x")})})})}),
       "invalid node (epee answer with a field of the wrong type)"},
      {"tx without blob", answer({blocks({block_entry(b_v2, {object({u64_field("x", 1)})})})}),
       "invalid node (transaction without transaction encoding)"},
      {"tx cut short", answer({blocks({block_entry(b_v2, {tx_entry(cut_tx)})})}),
       "invalid node (invalid transaction: truncated)"},
      {"tx with a byte over", answer({blocks({block_entry(b_v2, {tx_entry(long_tx)})})}),
       "invalid node (transaction had extraneous bytes after it)"},
      {"prunable hash of 31 bytes", answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2), Bytes(31, 1))})})}),
       "invalid node (epee answer with a field of the wrong type)"},
      {"v2 null without prunable hash", answer({blocks({block_entry(b_v2, {tx_entry(null_v2_tx(1), std::nullopt)})})}),
       "invalid node (non-v1 transaction missing prunable hash)"},
      {"RingCT without prunable hash",
       answer({blocks({block_entry(b_v2, {tx_entry(rct_tx(2), std::nullopt)})})}), "unavailable"},
      {"RingCT with a zero prunable hash, then garbage",
       cat({header(), varint(2),
            blocks({block_entry(b_v2, {tx_entry(rct_tx(2), Bytes(32, 0))})}), Bytes{0x00}}),
       "unavailable"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(epee::decode_get_blocks(c.answer)), c.want) << c.name;
}

TEST(GetBlocksBin, PrunableHashesAndFirstRingctIndex) {
  // Block 1: a version-1 miner transaction (2 outputs), a version-1
  // transaction (1 output), then a RingCT one (2 outputs): its first index
  // is the block's first RingCT output. Block 2: version 1 only.
  const Bytes b1 = block_blob(miner(1, 2, 1), 3);
  // Its single output is version 1, so this block has an index in the list but no first RingCT
  // index.
  const Bytes b2 = block_blob(miner(1, 1, 2), 0);
  // The lists follow the transactions: 100 and 101 for the miner, 102 for version 1, 103 and 104
  // for RingCT, an empty list for the transaction without outputs, then 105 for the second block.
  // Hashes of 0x99 and 0x31 bytes are sent where the decoder should not keep them.
  const Bytes a = answer(
      {array_field("blocks", 12,
                   {block_entry(b1, {tx_entry(v1_tx(1), Bytes(32, 0x99)), tx_entry(rct_tx(2)),
                                     tx_entry(null_v2_tx(0), Bytes(32, 0x31))}),
                    block_entry(b2, {})}),
       array_field("output_indices", 12,
                   {index_group({{100, 101}, {102}, {103, 104}, {}}), index_group({{105}})})});
  auto r = epee::decode_get_blocks(a);
  ASSERT_TRUE(r) << r.error().display();
  const auto& list = std::get<0>(*r);
  ASSERT_EQ(list.size(), 2u);
  // Version-1 outputs use up 100 to 102 without counting as RingCT outputs, so the first one is
  // 103.
  EXPECT_EQ(list[0].first_rct_output_index, 103u);
  ASSERT_EQ(list[0].transactions.size(), 3u);
  EXPECT_EQ(list[0].transactions[0].prunable_hash, std::nullopt);  // version 1 keeps none
  EXPECT_EQ(list[0].transactions[1].prunable_hash, xmr_tx::Hash32{[] {
              xmr_tx::Hash32 h;
              h.fill(0x77);
              return h;
            }()});
  EXPECT_EQ(list[0].transactions[2].prunable_hash, xmr_tx::Hash32{});  // Null: zeros
  // Absent, not zero: zero is a valid index, as the next test shows.
  EXPECT_EQ(list[1].first_rct_output_index, std::nullopt);
  EXPECT_EQ(list[1].block.number(), 2u);
}

// Each transaction of an answer reads as it does on its own, however its
// entry is written (as the daemon writes it, in another order, with a
// field more, a field other than the hash after the encoding, its
// encoding given twice) and whatever the transactions of
// the block before were: the records are read into again block after
// block, and nothing of one transaction stays in the next.
TEST(GetBlocksBin, EveryTransactionReadsAsOnItsOwn) {
  // The same bytes are sent with each hash field in this test, so the zeros expected for the
  // transaction without RingCT data can't have come from the answer.
  const Bytes hash(32, 0x77);
  struct Tx {
    Bytes blob;
    Bytes entry;
    std::optional<Bytes> prunable;  // the hash the block keeps for it
  };
  // Neighbours differ in version, output count and field order on purpose, so that anything left
  // over from the transaction before would show. The last entry gives its encoding twice, version
  // 1 and then RingCT, and the second has to win together with its hash.
  const std::vector<std::vector<Tx>> blocks = {
      {{rct_tx(2), tx_entry(rct_tx(2)), hash},
       {rct_tx(1), object({bytes_field("prunable_hash", hash), bytes_field("blob", rct_tx(1))}), hash},
       {v1_tx(1), tx_entry(v1_tx(1)), std::nullopt}},
      {{v1_tx(2), tx_entry(v1_tx(2), std::nullopt), std::nullopt},
       {null_v2_tx(1), object({bytes_field("blob", null_v2_tx(1)), bytes_field("prunable_hash", hash),
                               u64_field("x", 1)}),
        Bytes(32, 0)},
       {v1_tx(1), object({bytes_field("blob", v1_tx(1)), u64_field("x", 1)}), std::nullopt}},
      {{rct_tx(2),
        object({bytes_field("blob", v1_tx(1)), bytes_field("blob", rct_tx(2)),
                bytes_field("prunable_hash", hash)}),
        hash}},
  };
  // Versions 2, 1, 2 at heights 1, 2, 3: the heights match the b + 1 checked below, and the
  // version-1 miner moves the second block's first RingCT index past its start.
  const Bytes miners[] = {miner(2, 1, 1), miner(1, 1, 2), miner(2, 1, 3)};
  // Indexes 0..12 in order, one list per transaction; one list of the
  // second block with a field more.
  const Bytes a = answer(
      {array_field("blocks", 12,
                   {block_entry(block_blob(miners[0], 3),
                                {blocks[0][0].entry, blocks[0][1].entry, blocks[0][2].entry}),
                    block_entry(block_blob(miners[1], 3),
                                {blocks[1][0].entry, blocks[1][1].entry, blocks[1][2].entry}),
                    block_entry(block_blob(miners[2], 1), {blocks[2][0].entry})}),
       array_field("output_indices", 12,
                   {index_group({{0}, {1, 2}, {3}, {4}}),
                    object({array_field(
                        "indices", 12,
                        {object({array_field("indices", 5, {le64(5)})}),
                         object({u64_field("x", 9), array_field("indices", 5, {le64(6), le64(7)})}),
                         object({array_field("indices", 5, {le64(8)})}),
                         object({array_field("indices", 5, {le64(9)})})})}),
                    index_group({{10}, {11, 12}})})});
  auto r = epee::decode_get_blocks(a);
  ASSERT_TRUE(r) << r.error().display();
  const auto& list = std::get<0>(*r);
  ASSERT_EQ(list.size(), 3u);
  // Block one starts with a version-2 miner output at 0. In block two, 5 to 7 belong to version-1
  // outputs and the first version-2 output is 8. Block three starts with a version-2 miner output
  // at 10.
  const std::optional<std::uint64_t> first[] = {0, 8, 10};
  for (std::size_t b = 0; b < list.size(); ++b) {
    EXPECT_EQ(list[b].first_rct_output_index, first[b]) << "block " << b;
    EXPECT_EQ(list[b].block.number(), b + 1);
    ASSERT_EQ(list[b].transactions.size(), blocks[b].size()) << "block " << b;
    for (std::size_t t = 0; t < blocks[b].size(); ++t) {
      const PrunedTxView& got = list[b].transactions[t];
      // The reference is the same blob read by itself, so the comparison doesn't depend on the
      // answer around it.
      auto alone = xmr_tx::read_pruned_transaction(blocks[b][t].blob);
      ASSERT_TRUE(alone) << alone.error();
      const xmr_tx::Transaction& want = alone->tx;
      // Turned into an owning record so that its fields compare with the ones of the transaction
      // read alone.
      const xmr_tx::Transaction owned = xmr_tx::to_owned(got.tx);
      const std::string at = "block " + std::to_string(b) + " tx " + std::to_string(t);
      EXPECT_EQ(owned.prefix, want.prefix) << at;
      EXPECT_EQ(owned.rct_type, want.rct_type) << at;
      EXPECT_EQ(owned.fee, want.fee) << at;
      EXPECT_EQ(owned.pruned, want.pruned) << at;
      EXPECT_EQ(owned.blob, want.blob) << at;
      EXPECT_EQ(owned.prefix_len, want.prefix_len) << at;
      EXPECT_EQ(owned.base_len, want.base_len) << at;
      // Keeps a missing hash distinct from one of 32 zeros, which the comparison below relies on.
      const std::optional<Bytes> kept =
          got.prunable_hash ? std::optional<Bytes>(Bytes(got.prunable_hash->begin(), got.prunable_hash->end()))
                            : std::nullopt;
      EXPECT_EQ(kept, blocks[b][t].prunable) << at;
    }
  }
}

// The blocks point into the answer and keep it: it lives as long as any
// block of it, or any copy of one, and goes with the last.
TEST(GetBlocksBin, BlocksKeepTheAnswerTheyBorrowFrom) {
  const Bytes b1 = block_blob(miner(2, 1, 1), 1);
  const Bytes b2 = block_blob(miner(2, 2, 2), 0);
  const Bytes t1 = rct_tx(2);
  auto a = std::make_shared<const Bytes>(answer(
      {array_field("blocks", 12, {block_entry(b1, {tx_entry(t1)}), block_entry(b2, {})}),
       array_field("output_indices", 12, {index_group({{10}, {11, 12}}), index_group({{13, 14}})})}));
  // Watches the answer without keeping it alive, so expired() tells when its last owner has gone.
  const std::weak_ptr<const Bytes> watch = a;
  // Taken before `a` is moved away, since the pointer would be empty afterwards.
  const std::uint8_t* const begin = a->data();
  const std::uint8_t* const end = begin + a->size();
  // True if the view lies wholly within the answer's bytes; a view over copied bytes would fail
  // here.
  auto inside = [&](ByteView v) { return v.data() >= begin && v.data() + v.size() <= end; };

  auto r = epee::decode_get_blocks(std::move(a));
  ASSERT_TRUE(r) << r.error().display();
  std::optional<ScanBlock> kept;
  {
    // Moved out of `r`, which lives until the end of the test. Blocks left in there would keep the
    // answer alive and the final expired() check would fail.
    auto list = std::get<std::vector<ScanBlock>>(std::move(*r));
    ASSERT_EQ(list.size(), 2u);
    const ScanBlock& first = list[0];
    EXPECT_TRUE(inside(first.block.header_blob));
    EXPECT_TRUE(inside(first.block.miner_tx.blob));
    ASSERT_EQ(first.transactions.size(), 1u);
    EXPECT_TRUE(inside(first.transactions[0].tx.blob));
    EXPECT_TRUE(inside(first.transactions[0].tx.prefix.extra));
    EXPECT_EQ(Bytes(first.transactions[0].tx.blob.begin(), first.transactions[0].tx.blob.end()), t1);
    EXPECT_EQ(first.first_rct_output_index, 10u);
    EXPECT_EQ(list[1].first_rct_output_index, 13u);
    // Copying one block is enough to hold the whole answer, the first block's bytes included.
    kept = list[1];
  }
  // The list is gone; the copy of its second block still reads.
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(kept->block.number(), 2u);
  // Hashing goes through the borrowed bytes after the list is gone, and the result must equal that
  // of a fresh, separate read of the same block.
  EXPECT_EQ(xmr_tx::block_hash(kept->block), xmr_tx::block_hash(xmr_tx::read_block(b2)->block));
  EXPECT_EQ(kept->block.miner_tx.prefix.outputs.size(), 2u);
  // Drops the last owner; if the answer still existed after this, something else would be holding
  // it.
  kept.reset();
  EXPECT_TRUE(watch.expired());
}

// A block to scan over owned records reads as the records do, and keeps
// them after the caller's copies are gone.
TEST(ScanBlockOf, ViewsOverTheRecordsItKeeps) {
  ScanBlock sb;
  const Bytes t1 = rct_tx(2), t2 = v1_tx(1);
  xmr_tx::Hash32 block_id{};
  {
    auto block = xmr_tx::read_block(block_blob(miner(2, 1, 7), 2));
    ASSERT_TRUE(block);
    // Computed before the block is moved into scan_block_of, for comparison once the records'
    // first owners are gone.
    block_id = xmr_tx::block_hash(block->block);
    std::vector<PrunedTx> txs;
    txs.push_back({xmr_tx::read_pruned_transaction(t1)->tx, xmr_tx::Hash32{9}});
    txs.push_back({xmr_tx::read_pruned_transaction(t2)->tx, std::nullopt});
    // The views are assigned to a block outside this scope, so they outlive the local `block` and
    // `txs` and depend on the storage the result carries.
    sb = scan_block_of(std::move(block->block), std::move(txs), 40);
  }
  const ScanBlock copy = sb;
  // Clears the block the copy was made from, leaving the copy's own share of the storage as what
  // keeps the views valid.
  sb = ScanBlock{};
  EXPECT_EQ(copy.block.number(), 7u);
  EXPECT_EQ(xmr_tx::block_hash(copy.block), block_id);
  EXPECT_EQ(copy.first_rct_output_index, 40u);
  ASSERT_EQ(copy.transactions.size(), 2u);
  EXPECT_EQ(copy.transactions[0].prunable_hash, xmr_tx::Hash32{9});
  EXPECT_EQ(copy.transactions[0].tx.prefix, xmr_tx::read_pruned_transaction(t1)->tx.prefix);
  EXPECT_EQ(copy.transactions[1].prunable_hash, std::nullopt);
  EXPECT_EQ(copy.transactions[1].tx.prefix, xmr_tx::read_pruned_transaction(t2)->tx.prefix);
  // The hash computed through the views must equal the one from a freshly read owning record with
  // the same prunable hash.
  EXPECT_EQ(xmr_tx::transaction_hash(copy.transactions[0].tx, copy.transactions[0].prunable_hash),
            xmr_tx::transaction_hash(xmr_tx::read_pruned_transaction(t1)->tx, xmr_tx::Hash32{9}));
}

TEST(OutputNumbering, Steps) {
  using blocks_bin::OutputNumbering;
  struct Case {
    const char* name;
    OutputNumbering start;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> txs;  // version, outputs
    OutputNumbering end;
    bool ok;
  };
  // `running` is the index the next output would get: from 1000, outputs of 1, 2 and 2 lead to
  // 1005 while `first` stays 1000. From UINT64_MAX - 1 one output still fits and two do not. With
  // no running index, version 2 without outputs leaves both fields unset.
  const Case cases[] = {
      {"miner 1 output at 1000, two of 2", {1000, std::nullopt}, {{2, 1}, {2, 2}, {2, 2}}, {1005, 1000}, true},
      {"version 1 only", {std::nullopt, std::nullopt}, {{1, 3}, {1, 1}}, {std::nullopt, std::nullopt}, true},
      {"version 1 with an index changes nothing", {7, std::nullopt}, {{1, 3}}, {7, std::nullopt}, true},
      {"no outputs and no index", {std::nullopt, std::nullopt}, {{2, 0}}, {std::nullopt, std::nullopt}, true},
      {"up to the largest", {UINT64_MAX - 1, std::nullopt}, {{2, 1}}, {UINT64_MAX, UINT64_MAX - 1}, true},
      {"past the largest", {UINT64_MAX - 1, std::nullopt}, {{2, 2}}, {}, false},
  };
  for (const Case& c : cases) {
    OutputNumbering n = c.start;
    bool ok = true;
    for (auto [v, outs] : c.txs) {
      auto r = blocks_bin::add_output_index(n, v, outs);
      if (!r) {
        ok = false;
        EXPECT_EQ(r.error().display(), "invalid node (output index exceeded `u64::MAX`)") << c.name;
        // The numbering ends at the first failure, so later steps of the case are not applied.
        break;
      }
    }
    EXPECT_EQ(ok, c.ok) << c.name;
    // The end state is compared just for cases that succeed; the failing case leaves its expected
    // state empty.
    if (ok) {
      EXPECT_EQ(n.running, c.end.running) << c.name;
      EXPECT_EQ(n.first, c.end.first) << c.name;
    }
  }
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
