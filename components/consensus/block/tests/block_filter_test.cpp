#include "consensus/block/block_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {
namespace {

std::array<std::uint8_t, 16> key_from_display_hash(const char* display) {
  // Published block hashes are shown byte-reversed; the key is the first 16
  // bytes of the hash in its internal order.
  Bytes h = *hex::decode(display);
  std::reverse(h.begin(), h.end());
  std::array<std::uint8_t, 16> key;
  std::copy_n(h.begin(), 16, key.begin());
  return key;
}

// The coder agrees with the published basic-filter vectors wherever the
// parameters match: a one-item set (the genesis coinbase output script) under
// the testnet and the main-network genesis hashes.
TEST(BlockFilterCoder, MatchesPublishedGenesisFilters) {
  const Bytes script = *hex::decode(
      "4104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f3550"
      "4e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac");
  struct Case {
    const char* block_hash;
    const char* filter_bytes;
  } cases[] = {
      {"000000000933ea01ad0ee984209779baaec3ced90fa3f408719526f8d77f4943", "9dfca8"},
      {"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f", "7fa880"},
  };
  for (const Case& c : cases) {
    BlockFilter f = filter::build_keyed({script}, key_from_display_hash(c.block_hash));
    EXPECT_EQ(f.n, 1u);
    EXPECT_EQ(hex::encode(f.bytes), c.filter_bytes) << c.block_hash;
  }
}

TEST(BlockFilter, EmptySetHasNoBytesAndFixedIds) {
  Hash256 parent{};
  BlockFilter f = filter::build({}, parent);
  EXPECT_EQ(f.n, 0u);
  EXPECT_TRUE(f.bytes.empty());
  Bytes eight_zero(8, 0);
  Hash256 id = hashes::tagged_hash("SLVB/filter/v1", eight_zero);
  EXPECT_EQ(f.id(), id);
  Bytes msg(id.bytes.begin(), id.bytes.end());
  msg.resize(64, 0);
  EXPECT_EQ(filter::header(f.id(), Hash256{}), hashes::tagged_hash("SLVB/filter-header/v1", msg));
}

TEST(BlockFilter, BuildDecodeRoundTripAndMatch) {
  std::mt19937_64 rng(7);
  filter::ItemSet items;
  for (int i = 0; i < 500; ++i) {
    Bytes item(32 + i % 5);
    for (auto& b : item) b = static_cast<std::uint8_t>(rng());
    items.insert(item);
  }
  Hash256 parent = hashes::sha256(as_bytes("parent"));
  BlockFilter f = filter::build(items, parent);
  ASSERT_EQ(f.n, items.size());
  auto values = filter::decode_items(f.bytes, f.n);
  ASSERT_TRUE(values);
  std::vector<std::uint64_t> expected;
  for (const Bytes& item : items)
    expected.push_back(filter::hash_to_range(parent, item, f.n * filter::kM));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*values, expected);

  for (const Bytes& item : items) EXPECT_TRUE(filter::match_any(f, parent, {item}));
  int false_hits = 0;
  for (int i = 0; i < 2000; ++i) {
    Bytes other(33);
    for (auto& b : other) b = static_cast<std::uint8_t>(rng());
    false_hits += filter::match_any(f, parent, {other});
  }
  EXPECT_LT(false_hits, 3);  // about 1 in 784,931 per test

  // The same items under another parent hash to other values.
  Hash256 other_parent = hashes::sha256(as_bytes("other parent"));
  const Bytes& first = *items.begin();
  EXPECT_NE(filter::hash_to_range(parent, first, f.n * filter::kM),
            filter::hash_to_range(other_parent, first, f.n * filter::kM));
}

TEST(BlockFilter, DecodeRefusals) {
  // N = 1 needs at least 20 bits.
  EXPECT_FALSE(filter::decode_items(Bytes{0x00}, 1));
  // N = 1 over three bytes: a zero quotient and a 19-bit remainder fit.
  auto one = filter::decode_items(Bytes{0x00, 0x00, 0x10}, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(0), 1u);  // 0 | 0000000000000000001 then padding
  // All one-bits: the quotient never ends.
  EXPECT_FALSE(filter::decode_items(Bytes(4, 0xff), 1));
  // Bits left after the last value are ignored.
  EXPECT_TRUE(filter::decode_items(Bytes{0x00, 0x00, 0x3f}, 1));
}

TEST(BlockFilter, DifferenceOfTwoToTheNineteen) {
  // Values 0 and 2^19: differences 0 and 2^19 -> "0" + 19 zero bits, then
  // "10" + 19 zero bits.
  auto values = filter::decode_items(Bytes{0x00, 0x00, 0x08, 0x00, 0x00, 0x00}, 2);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::uint64_t>{0, 1u << 19}));
}

TEST(BlockFilter, WireRoundTrip) {
  BlockFilter f{3, Bytes{1, 2, 3, 4, 5, 6, 7, 8}};
  codec::Writer w;
  f.encode(w);
  codec::Reader r(w.view());
  auto back = BlockFilter::decode(r, 100);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
  codec::Reader r2(w.view());
  EXPECT_FALSE(BlockFilter::decode(r2, 4));
}

}  // namespace
}  // namespace solvenby
