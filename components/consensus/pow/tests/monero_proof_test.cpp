/*
 * Tests the Monero merge-mining code in layers, from tree hashes, varints and the miner
 * transaction parser up to the tx_extra tag, the aux slot, MoneroProof::check and the proof's
 * encoding. Small builders make raw bytes: MinerTxRecipe serializes a miner transaction around a
 * given tx_extra, and ProofRecipe wraps one into a complete proof. A refusal test starts from a
 * recipe that passes, changes one thing and compares the resulting error. Expected values come
 * from fixed outside results where the comments say so, and otherwise from a second computation,
 * such as hashing the whole transaction list instead of climbing a branch.
 */
#include "consensus/pow/monero_proof.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/base/network_params.h"
#include "consensus/testing/alloc_probe.h"

using namespace solvenby;

namespace {

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

Bytes varint(std::uint64_t v) {
  codec::Writer w;
  monero::write_varint(w, v);
  return w.take();
}

// Comparing against a whole BlockError pins the text as well as the kind, so rewording a message
// in the checker breaks these tests.
BlockError bad(const char* text) {
  return BlockError::bad_monero_proof(text);
}

// Leaf i is the Keccak hash of the single byte i. The cast wraps at 256, so leaves stay distinct
// only up to that count; the largest list used here has 33.
std::vector<Hash256> leaves_of(std::size_t n) {
  std::vector<Hash256> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i);
    out.push_back(monero::keccak256(ByteView(&b, 1)));
  }
  return out;
}

TEST(MoneroTree, TreeHashMatchesMoneroLoopAndEveryBranchLeadsToTheRoot) {
  // Roots from a Python transcription of Monero's tree-hash loop over leaves
  // keccak(byte i): a different shape of the same algorithm.
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "bc36789e7a1e281436464229828f817d6612f7b477d66591ff96a9e064bcc98a"},
      {2, "57d772147cdf27f5f67d679f0f3a513f8b87622ce598a3cf0b048ab178ddfc6e"},
      {3, "31ea648480acca9d46c5cfd2fd5ecf576ce7a797bdd582869c38deeacf6d17d4"},
      {4, "dd5115b5dcca3db0bffa31064a0d21f21362cd02e1263e47d69e38bbeec1d359"},
      {5, "3b85b9b4e7171846e3dd41d242f99cdc136467ff276a272d5d8f960b2c447d67"},
      {6, "339caf14b48992a6c4f2f7fcdb491952fb108febcab38667df0828be8f3651a7"},
      {7, "6db3924fa166ddef0003d700474beb10c7cd9cc90b882af3b1bbb98aeb557a5f"},
      {8, "791521f02a712f28265f5200914f9772b133bc2692260f8c8f426e176b1713ed"},
      {9, "6a31a9bc64f694b411012bf9293fbf312a418c49565fcee0b0125c5c768c77be"},
      {33, "dd0a56eeca14f44d71f1bbf444cfbd32e9ad3ddbee698a7c76595c55eeacc15a"},
  };
  // The sizes cover a lone leaf, full trees (2, 4, 8) and counts just past a power of two, where
  // some leaves sit one level higher than others. With one leaf the root is the leaf itself.
  for (auto [n, want] : cases) {
    SCOPED_TRACE(n);
    auto leaves = leaves_of(n);
    Hash256 root = monero::tree_hash(leaves);
    EXPECT_EQ(root.hex(), want);
    for (std::uint64_t i = 0; i < n; ++i) {
      auto branch = monero::tree_branch(leaves, i);
      EXPECT_EQ(monero::tree_branch_root(leaves[i], i, n, branch), root) << i;
      // One hash more or fewer than the path needs is refused.
      auto longer = branch;
      longer.push_back(filled(0));
      EXPECT_FALSE(monero::tree_branch_root(leaves[i], i, n, longer));
      // A single-leaf tree has an empty branch, so there is nothing to shorten.
      if (!branch.empty()) {
        branch.pop_back();
        EXPECT_FALSE(monero::tree_branch_root(leaves[i], i, n, branch));
      }
      // The leaf at a neighbouring index does not reach the root.
      if (n > 1) {
        // The branch is computed again because the copy above has already lost its last hash.
        auto b = monero::tree_branch(leaves, i);
        // The result may be empty as well as a different hash, because neighbours can sit at
        // different depths: with three leaves, leaf 0 needs one hash and leaf 1 needs two.
        // Comparing optionals accepts both outcomes as not the root.
        auto other = monero::tree_branch_root(leaves[i], (i + 1) % n, n, b);
        EXPECT_NE(other, std::optional<Hash256>(root));
      }
    }
  }
}

// Refused shapes are an empty tree, an index equal to the count, a count above 2^32 and a hash
// left over for a one-leaf tree. The one-leaf tree with no branch is the valid neighbour of these
// and returns the leaf unchanged.
TEST(MoneroTree, BranchRootRefusesImpossibleShapes) {
  Hash256 leaf = filled(1);
  EXPECT_FALSE(monero::tree_branch_root(leaf, 0, 0, {}));
  EXPECT_FALSE(monero::tree_branch_root(leaf, 3, 3, {filled(2), filled(3)}));
  EXPECT_FALSE(monero::tree_branch_root(leaf, 0, (1ULL << 32) + 1, std::vector<Hash256>(32)));
  EXPECT_EQ(monero::tree_branch_root(leaf, 0, 1, {}), leaf);
  EXPECT_FALSE(monero::tree_branch_root(leaf, 0, 1, {filled(2)}));
}

// With three leaves the first stays unpaired on the bottom level while leaves 1 and 2 are hashed
// together. The miner transaction is leaf 0, so its branch is that one pair hash, and the root is
// keccak(leaf0, keccak(leaf1, leaf2)).
TEST(MoneroTree, ThreeTransactionsPairTheOtherTwoFirst) {
  auto leaves = leaves_of(3);
  Hash256 pair = monero::keccak256_pair(leaves[1], leaves[2]);
  EXPECT_EQ(monero::tree_branch(leaves, 0), std::vector<Hash256>{pair});
  auto root = monero::tx_tree_root(leaves[0], 3, {pair});
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, monero::keccak256_pair(leaves[0], pair));
  EXPECT_EQ(*root, monero::tree_hash(leaves));
}

TEST(MoneroTree, TransactionCountAndBranchLength) {
  Hash256 leaf = filled(1);
  EXPECT_EQ(monero::tx_tree_root(leaf, 1, {}), leaf);
  EXPECT_EQ(monero::tx_tree_root(leaf, 0, {}).error(), bad("a transaction count out of range"));
  // Leaf 0 needs 20 hashes in a tree of 2^20 + 1 leaves too, since it is left unpaired on the
  // bottom level. The branch length is therefore right and the count alone causes the refusal.
  EXPECT_EQ(monero::tx_tree_root(leaf, (1ULL << 20) + 1, std::vector<Hash256>(20)).error(),
            bad("a transaction count out of range"));
  EXPECT_TRUE(monero::tx_tree_root(leaf, 1ULL << 20, std::vector<Hash256>(20)));
  // Four transactions make a tree two levels deep, so a single hash is one short.
  EXPECT_EQ(monero::tx_tree_root(leaf, 4, {filled(2)}).error(),
            bad("a transaction branch the wrong length for the count"));
  EXPECT_EQ(monero::tx_tree_root(leaf, 1, {filled(2)}).error(),
            bad("a transaction branch the wrong length for the count"));
}

TEST(MoneroVarint, Table) {
  struct Case {
    const char* hex;
    std::uint64_t value;
    const char* error;
  };
  // Ten bytes are the longest valid form: nine bytes of seven bits give 63, and the tenth may add
  // just the top bit. A tenth byte of 02 would set bit 64, and 81 announces an eleventh byte, so
  // both overflow. A final 00 adds nothing to the value and is refused as non-minimal, except when
  // it is the whole encoding of zero.
  const Case cases[] = {
      {"00", 0, nullptr},
      {"7f", 127, nullptr},
      {"8001", 128, nullptr},
      {"ffffffffffffffffff01", ~0ULL, nullptr},
      {"", 0, "truncated"},
      {"80", 0, "truncated"},
      {"8000", 0, "a non-minimal varint"},
      {"ff00", 0, "a non-minimal varint"},
      {"ffffffffffffffffff00", 0, "a non-minimal varint"},
      {"ffffffffffffffffff02", 0, "a varint over 64 bits"},
      {"ffffffffffffffffff81", 0, "a varint over 64 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes in = *hex::decode(c.hex);
    codec::Reader r(in);
    auto got = monero::read_varint(r);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), bad(c.error));
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.value);
      EXPECT_TRUE(r.at_end());
      // Writing the value back must give the input bytes, which holds the reader and writer to the
      // same single encoding per value.
      EXPECT_EQ(varint(c.value), in);
    }
  }
}

// A version-2 miner transaction around the given tx_extra.
struct MinerTxRecipe {
  std::uint64_t version = 2;
  std::uint64_t inputs = 1;
  // 0xFF marks the generating input that a miner transaction must have; the refusal table swaps in
  // another type.
  std::uint8_t input_type = 0xFF;
  std::uint8_t output_type = 3;
  std::uint8_t rct_type = 0;
  Bytes extra;

  Bytes build() const {
    codec::Writer w;
    monero::write_varint(w, version);
    // 160 is above 127, so this field takes two varint bytes and the parser can't get by with
    // assuming one.
    monero::write_varint(w, 160);  // unlock time
    monero::write_varint(w, inputs);
    w.put_byte(input_type);
    monero::write_varint(w, 100);  // height
    monero::write_varint(w, 2);    // outputs
    // The first output is fixed at type 2 and the second follows the recipe, so the default
    // transaction holds both accepted output layouts. Type 3 carries one extra byte after its key;
    // leaving it out would shift the fields behind it.
    for (std::uint8_t type : {std::uint8_t{2}, output_type}) {
      monero::write_varint(w, 600'000'000'000ULL);
      w.put_byte(type);
      w.put(filled(0x33).view());
      if (type == 3) w.put_byte(0x5A);
    }
    monero::write_varint(w, extra.size());
    w.put(extra);
    // The RingCT type is the last byte and lies outside the prefix, which is why prefix_len is
    // expected to be one less than the full length.
    w.put_byte(rct_type);
    return w.take();
  }
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// The field has no length byte: the type 0x01 is followed directly by a 32-byte key.
Bytes pubkey_field() {
  return cat({{0x01}, Bytes(32, 0x44)});
}

TEST(MoneroMinerTx, ParsesAndRefuses) {
  MinerTxRecipe ok;
  ok.extra = pubkey_field();
  Bytes tx = ok.build();
  auto parsed = monero::parse_miner_tx(tx);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->height, 100u);
  EXPECT_EQ(parsed->output_count, 2u);
  EXPECT_EQ(parsed->length, tx.size());
  EXPECT_EQ(parsed->prefix_len, tx.size() - 1);
  EXPECT_TRUE(
      std::equal(parsed->extra.begin(), parsed->extra.end(), ok.extra.begin(), ok.extra.end()));

  struct Case {
    const char* name;
    std::function<void(MinerTxRecipe&)> edit;
    const char* text;
  };
  const Case cases[] = {
      {"version 1", [](MinerTxRecipe& r) { r.version = 1; },
       "a miner transaction version other than 2"},
      {"two inputs", [](MinerTxRecipe& r) { r.inputs = 2; },
       "a miner transaction without exactly one input"},
      {"no inputs", [](MinerTxRecipe& r) { r.inputs = 0; },
       "a miner transaction without exactly one input"},
      {"key input", [](MinerTxRecipe& r) { r.input_type = 0x02; },
       "a miner transaction's input isn't a generating input"},
      {"output type 4", [](MinerTxRecipe& r) { r.output_type = 4; },
       "an output type not in the format table"},
      {"ringct 5", [](MinerTxRecipe& r) { r.rct_type = 5; },
       "a miner transaction with a RingCT type other than 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit works on a fresh copy, so a case differs from the accepted transaction in one field
    // and earlier edits don't carry over.
    MinerTxRecipe r = ok;
    c.edit(r);
    auto got = monero::parse_miner_tx(r.build());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), bad(c.text));
  }
  // Cut anywhere, the transaction is "truncated".
  for (std::size_t n = 0; n < tx.size(); ++n) {
    // The lengths run from an empty input to one that lacks just the final RingCT byte.
    auto got = monero::parse_miner_tx(ByteView(tx).first(n));
    ASSERT_FALSE(got) << n;
    EXPECT_EQ(got.error(), bad("truncated")) << n;
  }
}

TEST(MoneroTag, EncodingRoundTripsAndIsMinimal) {
  // The counts sit on both sides of the points where count - 1 needs another bit: 4 chains store 3
  // in two bits, 5 store 4 in three, 128 store 127 in seven, 129 store 128 in eight. The largest
  // nonce pushes the packed number past 32 bits, so the packing needs 64-bit arithmetic.
  for (std::uint32_t count : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 128u, 129u, 256u}) {
    for (std::uint32_t nonce : {0u, 1u, 0xFFFFFFFFu}) {
      monero::MergeMiningTag t{count, nonce, filled(0x77)};
      Bytes field = monero::encode_merge_mining_tag(t);
      auto got = monero::parse_tx_extra(field);
      ASSERT_TRUE(got) << count << " " << nonce << " " << got.error();
      EXPECT_EQ(*got, t);
    }
  }
  // One chain: k - 1 = 0 and count - 1 = 0 in the low four bits.
  Bytes one = monero::encode_merge_mining_tag({1, 5, filled(1)});
  // Bytes 0 and 1 are the field type and its length, so the packed varint starts at index 2. The
  // nonce begins at bit 4 here, and 5 << 4 = 80 is below 128, so the varint is one byte.
  EXPECT_EQ(one[2], 5u << 4);
}

// Builds a tag from a raw packed number, so the tests can make encodings that
// encode_merge_mining_tag wouldn't. The length byte is computed from the body and stays consistent
// with it even when root_len is wrong; a bad root size is then caught by the tag's contents, not
// by the field running past the end.
Bytes tag_field(std::uint64_t v, std::size_t root_len = 32) {
  Bytes body = cat({varint(v), Bytes(root_len, 0x77)});
  return cat({{0x03}, varint(body.size()), body});
}

TEST(MoneroTag, TxExtraTable) {
  Bytes tag = monero::encode_merge_mining_tag({1, 0, filled(0x77)});
  struct Case {
    const char* name;
    Bytes extra;
    const char* error;  // nullptr: the tag is found
  };
  // Padding counts its own 0x00 type byte, so 254 more zeros reach the limit of 255 and 255 more
  // exceed it. It must also run to the end, which is why a tag behind it is refused. The 255-byte
  // cap applies to the 0x02 nonce field but not to 0xDE, and field 0x04 holds a count of 32-byte
  // keys: two need 64 bytes, three need 96.
  const Case cases[] = {
      {"tag alone", tag, nullptr},
      {"pubkey, nonce, tag", cat({pubkey_field(), {0x02, 0x03, 1, 2, 3}, tag}), nullptr},
      {"padding 254", cat({tag, {0x00}, Bytes(254, 0)}), nullptr},
      {"padding 255", cat({tag, {0x00}, Bytes(255, 0)}),
       "tx_extra padding that isn't zeros to the end"},
      {"padding nonzero", cat({tag, {0x00, 0x00, 0x01}}),
       "tx_extra padding that isn't zeros to the end"},
      {"padding before tag", cat({{0x00}, tag}), "tx_extra padding that isn't zeros to the end"},
      {"nonce 255", cat({{0x02}, varint(255), Bytes(255, 9), tag}), nullptr},
      {"nonce 256", cat({{0x02}, varint(256), Bytes(256, 9), tag}),
       "a tx_extra nonce over 255 bytes"},
      {"miner data 256", cat({{0xDE}, varint(256), Bytes(256, 9), tag}), nullptr},
      {"additional keys", cat({{0x04, 0x02}, Bytes(64, 8), tag}), nullptr},
      {"additional keys short", cat({{0x04, 0x03}, Bytes(64, 8)}), "truncated"},
      {"two tags", cat({tag, tag}), "two merge-mining tags"},
      {"unknown field", cat({tag, {0x05}}), "a tx_extra field not in the format table"},
      {"no tag", pubkey_field(), "no merge-mining tag"},
      {"empty", {}, "no merge-mining tag"},
      {"pubkey short", {0x01, 0x00}, "truncated"},
      {"tag root short", tag_field(0, 31), "truncated"},
      {"tag root long", tag_field(0, 33), "a merge-mining tag's size doesn't match its contents"},
      {"tag length past the end", {0x03, 0x40, 0x00}, "truncated"},
      {"tag varint non-minimal", cat({{0x03, 34, 0x80, 0x00}, Bytes(32, 0)}),
       "a non-minimal varint"},
      // k = 2 for one chain, k = 1 for five chains, k = 3 for two chains.
      {"k too wide for 1", tag_field(0b001),
       "a merge-mining tag's tree size isn't minimally encoded"},
      {"k too wide for 2", tag_field((1 << 3) | 2),
       "a merge-mining tag's tree size isn't minimally encoded"},
      {"k = 3 for 5 chains", tag_field((4 << 3) | 2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = monero::parse_tx_extra(c.extra);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), bad(c.error)) << got.error();
    } else {
      ASSERT_TRUE(got) << got.error();
    }
  }
}

TEST(MoneroSlot, ChainIdAndSlotMatchIndependentValues) {
  // Python: tagged hash of b"SLVR"; sha256(bytes 0..31 ‖ 04030201 ‖ 6d).
  EXPECT_EQ(monero::chain_id(NetworkParams::of(Network::regtest).magic).hex(),
            "9dc4bd84680005f9645ea65ab814f21e9799eeb9030685b388c76f58d15bf113");
  EXPECT_NE(monero::chain_id(NetworkParams::of(Network::mainnet).magic),
            monero::chain_id(NetworkParams::of(Network::testnet).magic));
  Hash256 id;
  for (int i = 0; i < 32; ++i) id.bytes[i] = static_cast<std::uint8_t>(i);
  // The nonce is hashed in little-endian order, so 0x01020304 enters as 04030201. One hash is
  // reduced to different slots by the count alone, and a count of zero must yield slot 0 instead
  // of a division by zero.
  EXPECT_EQ(monero::aux_slot(id, 0x01020304, 256), 143u);
  EXPECT_EQ(monero::aux_slot(id, 0x01020304, 5), 0u);
  EXPECT_EQ(monero::aux_slot(id, 0x01020304, 1), 0u);
  EXPECT_EQ(monero::aux_slot(id, 0x01020304, 0), 0u);
}

// A valid proof: SLVB at its slot among `aux_count` chains, the miner
// transaction first among `tx_count`.
struct ProofRecipe {
  Hash256 header_hash = filled(0x42);
  Hash256 chain = monero::chain_id(NetworkParams::of(Network::regtest).magic);
  std::uint32_t aux_count = 4;
  std::uint32_t nonce = 11;
  std::uint64_t tx_count = 3;
  // A 43-byte header: one byte each for the major and minor version, a five-byte timestamp varint,
  // a 32-byte previous id and a four-byte nonce.
  Bytes header_blob = *hex::decode("1010d2a9a6d906" + std::string(64, 'a') + "00000000");
  // Optional hook that runs after the tag is placed in tx_extra and before the transaction is
  // serialized and hashed, so the rest of the proof follows the edited transaction.
  std::function<void(MinerTxRecipe&, const monero::MergeMiningTag&)> edit_tx;

  // The order matters: nonce and count choose the slot, the header hash goes into that slot, the
  // tree root goes into the tag, and the tag goes into the miner transaction. The transaction can
  // be hashed only after that, since its hash covers tx_extra.
  MoneroProof build() const {
    MoneroProof p;
    p.aux_count = aux_count;
    p.aux_slot = monero::aux_slot(chain, nonce, aux_count);
    std::vector<Hash256> chains;
    // These filler leaves stand for the other chains. The fill byte wraps past 0xFF for large
    // counts, yet up to 256 chains get different values.
    for (std::uint32_t i = 0; i < aux_count; ++i) chains.push_back(filled(0x90 + i));
    chains[p.aux_slot] = header_hash;
    p.aux_branch = monero::tree_branch(chains, p.aux_slot);
    monero::MergeMiningTag tag{aux_count, nonce, monero::tree_hash(chains)};
    MinerTxRecipe tx;
    tx.extra = cat({pubkey_field(), monero::encode_merge_mining_tag(tag)});
    if (edit_tx) edit_tx(tx, tag);
    p.miner_tx = tx.build();
    p.header_blob = header_blob;
    p.tx_count = tx_count;
    auto parsed = monero::parse_miner_tx(p.miner_tx);
    // An edit may leave a transaction that doesn't parse, and a zero hash then takes its place so
    // that build still finishes. The branch is the same either way, because a branch for index 0
    // holds the other side's hashes and not leaf 0.
    std::vector<Hash256> txs{parsed ? monero::miner_tx_hash(p.miner_tx, *parsed) : Hash256{}};
    for (std::uint64_t i = 1; i < tx_count; ++i)
      txs.push_back(filled(static_cast<std::uint8_t>(i)));
    p.tx_branch = monero::tree_branch(txs, 0);
    return p;
  }
};

TEST(MoneroProofCheck, ValidProofGivesTheHashingBlob) {
  for (std::uint32_t aux_count : {1u, 2u, 3u, 4u, 7u, 256u}) {
    for (std::uint64_t tx_count : {1u, 2u, 3u, 9u}) {
      SCOPED_TRACE(std::to_string(aux_count) + " chains, " + std::to_string(tx_count) + " txs");
      ProofRecipe r;
      r.aux_count = aux_count;
      r.tx_count = tx_count;
      MoneroProof p = r.build();
      auto blob = MoneroProof::check(p, r.header_hash, r.chain);
      ASSERT_TRUE(blob) << blob.error();
      auto parsed = monero::parse_miner_tx(p.miner_tx);
      std::vector<Hash256> txs{monero::miner_tx_hash(p.miner_tx, *parsed)};
      for (std::uint64_t i = 1; i < tx_count; ++i)
        txs.push_back(filled(static_cast<std::uint8_t>(i)));
      // The root is computed here from the full list, while check has to reach it from the miner
      // transaction and tx_branch, so a mistake in climbing the branch would show.
      Hash256 root = monero::tree_hash(txs);
      Bytes want =
          cat({r.header_blob, Bytes(root.bytes.begin(), root.bytes.end()), varint(tx_count)});
      EXPECT_EQ(hex::encode(*blob), hex::encode(want));
      if (aux_count == 1) {
        // With one chain the tree root is the header hash itself and there is nothing to climb.
        EXPECT_TRUE(p.aux_branch.empty());
      }
    }
  }
}

// The transaction hash is Keccak over three 32-byte parts: the hash of the prefix, the hash of the
// single RingCT type byte 0, and 32 zero bytes. The prefix is cut by hand as all but the last
// byte, independently of the parser's prefix_len.
TEST(MoneroProofCheck, MinerTxHashIsKeccakOfPrefixBaseAndZeros) {
  ProofRecipe r;
  MoneroProof p = r.build();
  auto parsed = monero::parse_miner_tx(p.miner_tx);
  ASSERT_TRUE(parsed);
  Bytes prefix(p.miner_tx.begin(), p.miner_tx.end() - 1);
  std::uint8_t zero = 0;
  Hash256 prefix_hash = monero::keccak256(prefix);
  Hash256 base_hash = monero::keccak256(ByteView(&zero, 1));
  Bytes buf = cat({Bytes(prefix_hash.bytes.begin(), prefix_hash.bytes.end()),
                   Bytes(base_hash.bytes.begin(), base_hash.bytes.end()), Bytes(32, 0)});
  EXPECT_EQ(monero::miner_tx_hash(p.miner_tx, *parsed), monero::keccak256(buf));
}

TEST(MoneroProofCheck, RefusalsCarryTheirTexts) {
  // recipe changes the inputs before the proof is built, so the parts still agree with one
  // another; edit damages the finished proof. Either may be null.
  struct Case {
    const char* name;
    std::function<void(ProofRecipe&)> recipe;
    std::function<void(MoneroProof&)> edit;
    const char* text;
  };
  // Several cases break more than one rule, so the expected texts also fix the order of the
  // checks: sizes come before parsing, and the transaction count comes before the branch length.
  // Changing aux_count to 5 must be reported as a mismatch with the tag before the slot is judged.
  const Case cases[] = {
      {"over 101,000", nullptr,
       [](MoneroProof& p) {
         // 100,000 bytes and 32 hashes are both exactly at their own caps, but together they come
         // to 101,024 bytes, so the total limit is what refuses the proof.
         p.miner_tx.resize(100'000);
         p.tx_branch.resize(32);
       },
       "the proof is over 101,000 bytes"},
      {"header blob 257", nullptr, [](MoneroProof& p) { p.header_blob.resize(257); },
       "a part of the proof is over its cap"},
      {"miner tx 100,001", nullptr,
       [](MoneroProof& p) {
         // The other variable parts are emptied to keep the total under 101,000; otherwise the
         // total limit would answer first and the cap on this part would go untested.
         p.miner_tx.resize(100'001);
         p.header_blob.clear();
         p.tx_branch.clear();
         p.aux_branch.clear();
       },
       "a part of the proof is over its cap"},
      {"aux branch 33", nullptr, [](MoneroProof& p) { p.aux_branch.resize(33); },
       "a part of the proof is over its cap"},
      {"tx branch 33", nullptr, [](MoneroProof& p) { p.tx_branch.resize(33); },
       "a part of the proof is over its cap"},
      {"miner tx broken", nullptr, [](MoneroProof& p) { p.miner_tx[0] = 1; },
       "a miner transaction version other than 2"},
      {"trailing", nullptr, [](MoneroProof& p) { p.miner_tx.push_back(0); },
       "bytes after the miner transaction"},
      {"no tag",
       [](ProofRecipe& r) {
         // The tag is dropped before hashing, leaving a well-formed transaction whose sole defect
         // is the absent tag.
         r.edit_tx = [](MinerTxRecipe& t, const monero::MergeMiningTag&) {
           t.extra = pubkey_field();
         };
       },
       nullptr, "no merge-mining tag"},
      {"aux count", nullptr, [](MoneroProof& p) { p.aux_count = 5; },
       "the aux count isn't the tag's"},
      {"slot", nullptr, [](MoneroProof& p) { p.aux_slot = (p.aux_slot + 1) % 4; },
       "the block isn't in SLVB's slot of the aux tree"},
      {"aux branch short", nullptr, [](MoneroProof& p) { p.aux_branch.pop_back(); },
       "an aux branch the wrong length for its slot"},
      {"aux branch altered", nullptr, [](MoneroProof& p) { p.aux_branch[0].bytes[0] ^= 1; },
       "the tag doesn't commit to this block"},
      {"tx count 0", nullptr, [](MoneroProof& p) { p.tx_count = 0; },
       "a transaction count out of range"},
      {"tx count 2^20 + 1", nullptr, [](MoneroProof& p) { p.tx_count = (1 << 20) + 1; },
       "a transaction count out of range"},
      {"tx branch long", nullptr, [](MoneroProof& p) { p.tx_branch.push_back(filled(0)); },
       "a transaction branch the wrong length for the count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProofRecipe r;
    if (c.recipe) c.recipe(r);
    MoneroProof p = r.build();
    if (c.edit) c.edit(p);
    auto got = MoneroProof::check(p, r.header_hash, r.chain);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), bad(c.text)) << got.error();
  }
  // Another header, or another network's chain id, is not committed to.
  ProofRecipe r;
  MoneroProof p = r.build();
  EXPECT_EQ(MoneroProof::check(p, filled(0x43), r.chain).error(),
            bad("the tag doesn't commit to this block"));
  Hash256 main_id = monero::chain_id(NetworkParams::of(Network::mainnet).magic);
  auto other = MoneroProof::check(p, r.header_hash, main_id);
  ASSERT_FALSE(other);
  // Just the kind is compared here, so the test doesn't depend on which of the check's steps
  // notices the foreign chain id.
  EXPECT_EQ(other.error().kind, BlockError::Kind::BadMoneroProof);
}

TEST(MoneroProofDecode, RoundTripAndCaps) {
  ProofRecipe r;
  MoneroProof p = r.build();
  codec::Writer w;
  p.encode(w);
  // encoded_len includes the kind byte that goes in front of a proof, while encode doesn't write
  // it, hence the difference of one.
  EXPECT_EQ(w.size() + 1, MoneroProof::encoded_len(p));
  Bytes in = w.bytes();
  // A byte after the proof must stay unread: decode takes its own bytes from the reader and leaves
  // what follows to the caller.
  in.push_back(0xEE);
  codec::Reader rd(in);
  auto got = MoneroProof::decode(rd);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, p);
  EXPECT_EQ(rd.remaining(), 1u);

  auto encode = [](const MoneroProof& q) {
    codec::Writer out;
    q.encode(out);
    return out.take();
  };
  auto decode = [](const Bytes& b) {
    codec::Reader rr(b);
    return MoneroProof::decode(rr);
  };
  // Restarting from the valid proof before each resize keeps a single part over its cap, by one
  // element, so the error names that part's length and limit.
  MoneroProof big = p;
  big.header_blob.resize(257);
  EXPECT_EQ(decode(encode(big)).error(), DecodeError::too_long(257, 256));
  big = p;
  big.miner_tx.resize(100'001);
  EXPECT_EQ(decode(encode(big)).error(), DecodeError::too_long(100'001, 100'000));
  big = p;
  big.tx_branch.resize(33);
  EXPECT_EQ(decode(encode(big)).error(), DecodeError::too_long(33, 32));
  big = p;
  big.aux_branch.resize(33);
  EXPECT_EQ(decode(encode(big)).error(), DecodeError::too_long(33, 32));

  // Exactly 101,000 with the kind byte decodes; one byte more does not.
  MoneroProof edge;
  edge.header_blob.resize(256);
  edge.tx_branch.resize(32);
  edge.aux_branch.resize(32);
  // The size is measured while miner_tx is empty, and the transaction then fills what remains.
  // This works because the length field has the same width for any size, which the next
  // expectation confirms.
  std::size_t fixed = MoneroProof::encoded_len(edge);
  edge.miner_tx.resize(101'000 - fixed);
  EXPECT_EQ(MoneroProof::encoded_len(edge), 101'000u);
  // Decoding judges sizes, not contents: this miner transaction is all zeros and would not parse,
  // yet the proof decodes.
  EXPECT_TRUE(decode(encode(edge)));
  edge.miner_tx.push_back(0);
  EXPECT_EQ(decode(encode(edge)).error(), DecodeError::too_long(101'001, 101'000));
}

TEST(MoneroProofDecode, ForgedLengthsDoNotAllocateAheadOfTheInput) {
  // A miner transaction claiming 100,000 bytes with 4 present; a branch
  // claiming 32 hashes with none present.
  Bytes a = *hex::decode("00000000a086010001020304");
  Bytes b = *hex::decode(
      "00000000000000000000000000000000"
      "20000000");
  // The probe starts after the inputs are built, so it measures the decoding. Lengths are
  // little-endian: a0860100 claims 100,000 bytes, and reserving that much before looking at the
  // input would break the 4096-byte bound.
  alloc_probe::Scope probe;
  codec::Reader ra(a), rb(b);
  EXPECT_FALSE(MoneroProof::decode(ra));
  EXPECT_FALSE(MoneroProof::decode(rb));
  EXPECT_LT(probe.max(), 4096u);
}

}  // namespace
