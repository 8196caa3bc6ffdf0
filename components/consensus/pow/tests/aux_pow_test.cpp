/*
 * Tests the checking and decoding of merged-mining proofs. Recipe builds a proof from the inside
 * out, from chain root to script to coinbase to parent header, so a test can change one piece and
 * keep the rest consistent, or edit the finished proof to break a commitment. The check tests
 * compare exact refusal texts, which also pins the order of the checks where an edit breaks more
 * than one rule. The decode tests use sized() for proofs of a chosen length and cover both
 * encodings, the size caps and forged lengths.
 */
#include "consensus/pow/aux_pow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/testing/alloc_probe.h"

#include <openssl/evp.h>

using namespace solvenby;

namespace {

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Joins two nodes of a Merkle tree; the order of the arguments matters, as the left child is
// hashed first.
Hash256 pair_hash(const Hash256& a, const Hash256& b) {
  Bytes buf(a.bytes.begin(), a.bytes.end());
  append(buf, b.view());
  return hashes::sha256d(buf);
}

// Writes the lowest byte first, as the tree size and nonce stand in the script.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A Bitcoin coinbase with one input whose script is `script` and one output.
Bytes coinbase_tx(const Bytes& script) {
  // The parts around the script come to 4 + 1 + 32 + 4 bytes before its length and 4 + 1 + 8 + 1 +
  // 1 + 4 after it, 60 in all.
  codec::Writer w;
  codec::write_u32(w, 1);
  auxpow::write_compact_size(w, 1);
  w.put(Bytes(32, 0));
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, script.size());
  w.put(script);
  codec::write_u32(w, 0xFFFFFFFF);
  auxpow::write_compact_size(w, 1);
  codec::write_u64(w, 5'000'000'000ULL);
  auxpow::write_compact_size(w, 1);
  w.put_byte(0x51);
  codec::write_u32(w, 0);
  return w.take();
}

// Equals the size of the default before_marker; a test that changes those bytes must not rely on
// this offset.
constexpr std::size_t kMarkerAt = 4;  // after Recipe::before_marker

// The pieces a valid proof is made from; build() assembles them so a test can
// change any one of them and still get a consistent proof around it.
struct Recipe {
  Hash256 header_hash = filled(0x42);
  std::size_t depth = 3;
  std::uint32_t nonce = 7;
  std::uint32_t chain_id = auxpow::kSlvbChainId;
  std::size_t coinbase_branch = 2;
  Bytes before_marker{0x03, 0x01, 0x02, 0x03};  // a height push, as pools write it
  Bytes after_tail{0xAA, 0xBB};

  // The chain-index slot the recipe uses, the expected one by default.
  std::optional<std::uint32_t> slot;
  // Replaces the size written to the script, which is otherwise 2^depth; the branch itself keeps
  // its length.
  std::optional<std::uint32_t> tree_size;
  // Runs before the coinbase is hashed, so the parent header still commits to the edited script
  // and the refusal comes from the script rules, not from the Merkle check.
  std::function<void(Bytes&, const Hash256&)> edit_script;  // sees the reversed root

  AuxPow build() const {
    AuxPow p;
    for (std::size_t i = 0; i < depth; ++i) p.chain_branch.push_back(filled(0x10 + i));
    p.chain_index = slot ? *slot : auxpow::expected_slot(nonce, chain_id, depth);
    Hash256 root = auxpow::chain_root(header_hash, p.chain_branch, p.chain_index);
    // The script carries the root in reversed byte order, while chain_root returns it in hash
    // order.
    std::reverse(root.bytes.begin(), root.bytes.end());
    Bytes script = before_marker;
    append(script, auxpow::kMergedMiningMarker);
    append(script, root.view());
    // With the default depth of 3 this writes 8.
    put_u32(script, tree_size ? *tree_size : std::uint32_t{1} << depth);
    put_u32(script, nonce);
    append(script, after_tail);
    if (edit_script) edit_script(script, root);
    p.coinbase = coinbase_tx(script);
    for (std::size_t i = 0; i < coinbase_branch; ++i) p.coinbase_branch.push_back(filled(0x60 + i));
    Hash256 node = hashes::sha256d(p.coinbase);
    // The node is the left child at each level, which matches a coinbase at index 0.
    for (const Hash256& b : p.coinbase_branch) node = pair_hash(node, b);
    // Filler bytes; only the Merkle root copied over them at offset 36, after the 4-byte version
    // and the 32-byte previous hash, has to be right.
    for (std::size_t i = 0; i < 80; ++i) p.parent_header[i] = static_cast<std::uint8_t>(i);
    std::copy(node.bytes.begin(), node.bytes.end(), p.parent_header.begin() + 36);
    return p;
  }
};

// The default target is the largest number, so a test that does not set one cannot fail for lack
// of work.
Result<Hash256, BlockError> check(const AuxPow& p, const Recipe& r, std::uint8_t lane = 0,
                                  U256 target = U256::max()) {
  return AuxPow::check(p, r.header_hash, r.chain_id, lane, target);
}

TEST(AuxPowCheck, ValidProofGivesTheParentHashOnBothLanes) {
  Recipe r;
  AuxPow p = r.build();
  auto sha = check(p, r, 0);
  ASSERT_TRUE(sha) << sha.error();
  EXPECT_EQ(*sha, hashes::sha256d(p.parent_header));
  auto scr = check(p, r, 1);
  ASSERT_TRUE(scr) << scr.error();
  EXPECT_NE(*scr, *sha);
}

TEST(AuxPowCheck, ScryptParentHashMatchesOpenSsl) {
  Recipe r;
  AuxPow p = r.build();
  auto got = check(p, r, 1);
  ASSERT_TRUE(got);
  Hash256 want;
  // The 80 header bytes serve as both password and salt, with N = 1024, r = 1 and p = 1. This
  // gives the lane 1 hash a reference from a separate implementation.
  ASSERT_EQ(EVP_PBE_scrypt(reinterpret_cast<const char*>(p.parent_header.data()), 80,
                           p.parent_header.data(), 80, 1024, 1, 1, 0, want.bytes.data(), 32),
            1);
  EXPECT_EQ(*got, want);
}

TEST(AuxPowCheck, ParentHashIsReadLittleEndianAgainstTheTarget) {
  Recipe r;
  AuxPow p = r.build();
  Hash256 h = hashes::sha256d(p.parent_header);
  U256 exact = U256::from_le_bytes(h.bytes);
  // A hash equal to the target passes, so the bound is inclusive.
  EXPECT_TRUE(check(p, r, 0, exact));
  U256 below = exact;
  // A slightly smaller target: the lowest set bit cleared.
  for (auto& w : below.w) {
    if (w) {
      w &= w - 1;
      break;
    }
  }
  // The proof is otherwise valid, so too little work has its own error and is not reported as a
  // bad proof.
  EXPECT_EQ(check(p, r, 0, below).error(), BlockError::insufficient_work());
  // Read big-endian the bytes make another number: a reading in that order
  // would fail the exact target above when it is larger, or pass this one.
  U256 be = U256::from_be_bytes(h.bytes);
  if (be < exact) {
    EXPECT_EQ(check(p, r, 0, be).error(), BlockError::insufficient_work());
  }
}

// `recipe` changes the pieces before build() and leaves the commitments consistent; `edit` changes
// the finished proof and can break them. Either may be null, and the loop then skips it.
struct Refusal {
  const char* name;
  std::function<void(Recipe&)> recipe;
  std::function<void(AuxPow&)> edit;
  std::uint8_t lane;
  const char* text;
};

TEST(AuxPowCheck, RefusalsCarryTheirTexts) {
  // Edits to the finished coinbase, such as dropping its last byte, also break the Merkle root,
  // yet the parse error is expected: the coinbase must be parsed before the Merkle check. Byte 40
  // of the parent header lies inside the root at 36 to 67. Slot 8 is the first one outside a tree
  // of depth 3.
  const Refusal cases[] = {
      {"coinbase index", nullptr, [](AuxPow& p) { p.coinbase_index = 1; }, 0,
       "the parent coinbase isn't at index 0"},
      {"coinbase branch 33", nullptr, [](AuxPow& p) { p.coinbase_branch.resize(33); }, 0,
       "the coinbase branch is too long"},
      {"no inputs", nullptr,
       [](AuxPow& p) { p.coinbase = {1, 0, 0, 0, 0x00, 0x01, 0x01, 0, 0, 0, 0}; }, 0,
       "the parent coinbase has no inputs (or is in segwit serialization)"},
      {"truncated", nullptr, [](AuxPow& p) { p.coinbase.pop_back(); }, 0,
       "the parent coinbase is truncated"},
      {"non-canonical", nullptr, [](AuxPow& p) { p.coinbase = {1, 0, 0, 0, 0xFD, 0x01, 0x00}; }, 0,
       "a non-canonical length in the parent coinbase"},
      {"trailing", nullptr, [](AuxPow& p) { p.coinbase.push_back(0); }, 0,
       "bytes after the parent coinbase"},
      {"merkle", nullptr, [](AuxPow& p) { p.parent_header[40] ^= 1; }, 0,
       "the coinbase isn't in the parent header's Merkle tree"},
      {"merkle branch order", nullptr,
       [](AuxPow& p) { std::swap(p.coinbase_branch[0], p.coinbase_branch[1]); }, 0,
       "the coinbase isn't in the parent header's Merkle tree"},
      {"chain branch 31", [](Recipe& r) { r.depth = 31; }, nullptr, 0,
       "the chain branch is too long"},
      {"chain index outside", [](Recipe& r) { r.slot = 8; }, nullptr, 0,
       "the chain index is outside the chain tree"},
      {"wrong header", nullptr, [](AuxPow& p) { p.chain_branch[0].bytes[0] ^= 1; }, 0,
       "the chain root isn't in the parent coinbase"},
      {"no marker",
       [](Recipe& r) { r.edit_script = [](Bytes& s, const Hash256&) { s[kMarkerAt] = 0x00; }; },
       nullptr, 0, "the parent coinbase has no merged-mining marker"},
      {"marker twice far away",
       [](Recipe& r) { r.after_tail = {0x00, 0xFA, 0xBE, 0x6D, 0x6D, 0x00}; }, nullptr, 0,
       "the merged-mining marker occurs more than once"},
      {"marker not adjacent",
       [](Recipe& r) {
         // Puts one zero byte between the four marker bytes and the root.
         r.edit_script = [](Bytes& s, const Hash256&) {
           s.insert(s.begin() + static_cast<std::ptrdiff_t>(kMarkerAt + 4), 0x00);
         };
       },
       nullptr, 0, "the marker isn't immediately before the chain root"},
      {"root earlier than marker",
       [](Recipe& r) {
         // The real marker and root still stand together, but a copy of the root at the front of
         // the script is enough for a refusal.
         r.edit_script = [](Bytes& s, const Hash256& root) {
           s.insert(s.begin(), root.bytes.begin(), root.bytes.end());
         };
       },
       nullptr, 0, "the marker isn't immediately before the chain root"},
      {"tail missing",
       [](Recipe& r) {
         // Leaves 7 of the 8 bytes that hold tree size and nonce, so a partly present tail is
         // refused as well.
         r.after_tail.clear();
         r.edit_script = [](Bytes& s, const Hash256&) { s.pop_back(); };
       },
       nullptr, 0, "the tree size and nonce are missing after the chain root"},
      {"tree size", [](Recipe& r) { r.tree_size = 4; }, nullptr, 0,
       "the tree size doesn't match the chain branch"},
      {"wrong slot",
       [](Recipe& r) { r.slot = (auxpow::expected_slot(r.nonce, r.chain_id, r.depth) + 1) & 7; },
       nullptr, 0, "the block isn't in SLVB's slot of the chain tree"},
      {"lane 2", nullptr, nullptr, 2, "merged mining is for SHA-256d and Scrypt only"},
      {"lane 3", nullptr, nullptr, 3, "merged mining is for SHA-256d and Scrypt only"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recipe for each case, so no change carries over to the next.
    Recipe r;
    if (c.recipe) c.recipe(r);
    AuxPow p = r.build();
    if (c.edit) c.edit(p);
    auto got = check(p, r, c.lane);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), BlockError::bad_aux_pow(c.text)) << got.error();
  }
}

TEST(AuxPowCheck, EmptyChainBranchMeansTreeSizeOneAndSlotZero) {
  // In a tree with one leaf the slot is 0 whatever the nonce, including its largest value.
  for (std::uint32_t nonce : {0u, 1u, 0xFFFFFFFFu}) {
    Recipe r;
    r.depth = 0;
    r.nonce = nonce;
    EXPECT_EQ(auxpow::expected_slot(nonce, r.chain_id, 0), 0u);
    AuxPow p = r.build();
    EXPECT_TRUE(check(p, r)) << nonce;
    r.tree_size = 2;
    EXPECT_EQ(check(r.build(), r).error(),
              BlockError::bad_aux_pow("the tree size doesn't match the chain branch"));
  }
  Recipe r;
  r.depth = 0;
  r.slot = 1;
  EXPECT_EQ(check(r.build(), r).error(),
            BlockError::bad_aux_pow("the chain index is outside the chain tree"));
}

TEST(AuxPowCheck, ExpectedSlotFollowsTheLinearCongruence) {
  // ((12345 + 0x534C) * 1103515245 + 12345) mod 2^32 = 2787685850 (python).
  EXPECT_EQ(auxpow::expected_slot(0, auxpow::kSlvbChainId, 3), 2787685850u & 7);
  // Same number, deeper tree: the slot is the low `depth` bits, so depth 3 keeps 3 of them (slot
  // 2) and depth 30 keeps 30.
  EXPECT_EQ(auxpow::expected_slot(0, auxpow::kSlvbChainId, 30), 2787685850u & ((1u << 30) - 1));
  // Another chain id lands elsewhere for the same nonce in a deep tree.
  EXPECT_NE(auxpow::expected_slot(0, 1, 30), auxpow::expected_slot(0, auxpow::kSlvbChainId, 30));
  // A proof built for chain id 1 is refused for SLVB's id.
  Recipe r;
  r.depth = 8;
  r.chain_id = 1;
  r.slot = auxpow::expected_slot(r.nonce, 1, 8);
  AuxPow p = r.build();
  // Passing under its own chain id first shows the proof is sound, so the refusal after the id
  // changes can only come from the slot.
  ASSERT_TRUE(check(p, r));
  r.chain_id = auxpow::kSlvbChainId;
  EXPECT_EQ(check(p, r).error(),
            BlockError::bad_aux_pow("the block isn't in SLVB's slot of the chain tree"));
}

TEST(AuxPowCheck, ChainRootHashesTheLeafOnTheSideItsIndexBitNames) {
  Hash256 leaf = filled(1), a = filled(2), b = filled(3);
  // Bit i of the index places the running node at level i: 0 puts it on the left, 1 on the right.
  // Index 1 therefore flips only the first pair and index 2 only the second.
  EXPECT_EQ(auxpow::chain_root(leaf, {a, b}, 0), pair_hash(pair_hash(leaf, a), b));
  EXPECT_EQ(auxpow::chain_root(leaf, {a, b}, 1), pair_hash(pair_hash(a, leaf), b));
  EXPECT_EQ(auxpow::chain_root(leaf, {a, b}, 2), pair_hash(b, pair_hash(leaf, a)));
  EXPECT_EQ(auxpow::chain_root(leaf, {}, 0), leaf);
}

// A parseable coinbase of exactly n bytes (n >= 70): 60 bytes around the
// script, plus its CompactSize length.
Bytes coinbase_of_size(std::size_t n) {
  // The three cases follow the 1, 3 and 5 byte forms of the script length. For n = 98,883 the last
  // one applies: a script of 98,818 bytes, 5 for its length and 60 around it.
  if (n - 61 < 0xFD) return coinbase_tx(Bytes(n - 61, 0x11));
  if (n - 63 < 0x10000) return coinbase_tx(Bytes(n - 63, 0x11));
  return coinbase_tx(Bytes(n - 65, 0x11));
}

// Good for size and decode tests only: the branches are filler that commits to nothing, so such a
// proof would not pass the check.
AuxPow sized(std::size_t coinbase_len, std::size_t nb, std::size_t nc) {
  AuxPow p;
  p.coinbase = coinbase_of_size(coinbase_len);
  EXPECT_EQ(p.coinbase.size(), coinbase_len);
  p.coinbase_branch.assign(nb, filled(5));
  p.chain_branch.assign(nc, filled(6));
  return p;
}

Decoded<AuxPow> decode_bitcoin(ByteView in, std::size_t* consumed = nullptr) {
  codec::Reader r(in);
  auto got = AuxPow::decode(r);
  // Set on failure too, where it tells how far the reader got.
  if (consumed) *consumed = r.position();
  return got;
}

TEST(AuxPowDecode, BothFormsRoundTrip) {
  Recipe r;
  AuxPow p = r.build();
  p.parent_hash = filled(9);
  // Not a slot the checker would accept; decoding must carry the index through without judging it.
  p.chain_index = 0xDEADBEEF;
  codec::Writer bw;
  p.encode_bitcoin(bw);
  Bytes tail = bw.bytes();
  tail.push_back(0x77);
  std::size_t used = 0;
  auto b = decode_bitcoin(tail, &used);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*b, p);
  EXPECT_EQ(used, bw.size());  // the byte after is left to the caller

  codec::Writer cw;
  p.encode(cw);
  // encoded_size has to agree with what encode really writes, since the size bound is computed
  // from it.
  EXPECT_EQ(cw.size(), p.encoded_size());
  codec::Reader cr(cw.view());
  auto c = AuxPow::decode_codec(cr);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(*c, p);
  EXPECT_TRUE(cr.at_end());
}

TEST(AuxPowDecode, SizeBoundIsOneHundredAndOneThousandWithTheKindByte) {
  // The largest proof allowed: 98,883 for the coinbase, 62 hashes of 32 bytes making 1,984, 132
  // for the other fields and 1 for the kind byte give 101,000.
  AuxPow fits = sized(98'883, 32, 30);
  EXPECT_EQ(fits.encoded_size() + 1, 101'000u);
  EXPECT_TRUE(AuxPow::check_size(fits));
  codec::Writer w;
  fits.encode(w);
  codec::Reader r(w.view());
  EXPECT_TRUE(AuxPow::decode_codec(r));

  AuxPow over = sized(98'884, 32, 30);
  EXPECT_EQ(AuxPow::check_size(over).error(), DecodeError::too_long(101'001, 101'000));
  codec::Writer w2;
  over.encode(w2);
  codec::Reader r2(w2.view());
  EXPECT_EQ(AuxPow::decode_codec(r2).error(), DecodeError::too_long(101'001, 101'000));
  // In the Bitcoin form the same proof is 10 bytes shorter: still over.
  codec::Writer b2;
  over.encode_bitcoin(b2);
  // The Bitcoin form has 100,990 bytes, below the cap by itself. The error therefore reports the
  // size of the codec form with its kind byte, 101,001, so that a proof accepted in one form also
  // fits in the other.
  EXPECT_EQ(decode_bitcoin(b2.view()).error(), DecodeError::too_long(101'001, 101'000));
}

TEST(AuxPowDecode, BitcoinFormRefusals) {
  Recipe r;
  AuxPow base = r.build();
  auto bitcoin = [](const AuxPow& p) {
    codec::Writer w;
    p.encode_bitcoin(w);
    return w.take();
  };
  const std::size_t cb = base.coinbase.size();
  struct Case {
    const char* name;
    std::function<Bytes()> input;
    DecodeError want;
  };
  // In the last case the Bitcoin bytes alone pass the cap, 98,900 + 1,984 + 122 = 101,006, and
  // that count is reported rather than the codec size.
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }, DecodeError::invalid("the parent coinbase is truncated")},
      {"coinbase without inputs", [] { return Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
       DecodeError::invalid("the parent coinbase has no inputs (or is in segwit serialization)")},
      {"non-canonical script length",
       [] { return Bytes{1, 0, 0, 0, 0xFE, 0x01, 0x00, 0x00, 0x00}; },
       DecodeError::invalid("a non-canonical length in the parent coinbase")},
      {"coinbase over cap", [&] { return bitcoin(sized(100'001, 0, 0)); },
       DecodeError::too_long(100'001, 100'000)},
      {"coinbase branch 33",
       [&] {
         Bytes b = bitcoin(base);
         // The count of the coinbase branch follows the coinbase and the 32-byte parent hash.
         b[cb + 32] = 33;
         return b;
       },
       DecodeError::too_long(33, 32)},
      {"coinbase branch count non-canonical",
       [&] {
         Bytes b = bitcoin(base);
         b[cb + 32] = 0xFD;
         // Together with the 0xFD before them, these bytes spell the count 2 in three bytes where
         // one would do.
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(cb + 33), {0x02, 0x00});
         return b;
       },
       DecodeError::invalid("a non-canonical length in the parent coinbase")},
      {"chain branch 31",
       [&] {
         Bytes b = bitcoin(base);
         // Skips the parent hash, the one-byte count, two hashes of 32 bytes and the 4-byte
         // coinbase index to reach the count of the chain branch.
         b[cb + 32 + 1 + 64 + 4] = 31;
         return b;
       },
       DecodeError::too_long(31, 30)},
      {"parent header short",
       [&] {
         Bytes b = bitcoin(base);
         // The parent header is the last field, so the missing byte is one of its 80.
         b.pop_back();
         return b;
       },
       DecodeError::unexpected_end()},
      {"whole over 101,000", [&] { return bitcoin(sized(98'900, 32, 30)); },
       DecodeError::too_long(101'006, 101'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes in = c.input();
    auto got = decode_bitcoin(in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want) << got.error().message();
    if (c.want.kind == DecodeError::Kind::Invalid) {
      // Compares the characters of the message, not the pointers.
      EXPECT_STREQ(got.error().what, c.want.what);
    }
  }
}

TEST(AuxPowDecode, ForgedLengthsDoNotAllocateAheadOfTheInput) {
  // A script length of 2^32 - 1, and a branch count the input cannot hold.
  Bytes forged{1, 0, 0, 0, 1};
  // The 36 bytes stand for the input's previous output, a 32-byte hash and a 4-byte index; the
  // script length comes next.
  forged.resize(forged.size() + 36, 0);
  for (std::uint8_t b : {0xFE, 0xFF, 0xFF, 0xFF, 0xFF}) forged.push_back(b);
  Recipe r;
  codec::Writer w;
  AuxPow p = r.build();
  p.encode_bitcoin(w);
  Bytes short_branch(w.bytes().begin(),
                     w.bytes().begin() + static_cast<std::ptrdiff_t>(p.coinbase.size() + 32));
  // 32 is the largest count allowed, so the cap lets it through and only the end of the input can
  // refuse it.
  short_branch.push_back(32);
  // Starts after both inputs are built, so their own buffers are not measured.
  alloc_probe::Scope probe;
  EXPECT_EQ(decode_bitcoin(forged).error(),
            DecodeError::invalid("the parent coinbase is truncated"));
  EXPECT_EQ(decode_bitcoin(short_branch).error(), DecodeError::unexpected_end());
  EXPECT_LT(probe.max(), 4096u);
}

}  // namespace
