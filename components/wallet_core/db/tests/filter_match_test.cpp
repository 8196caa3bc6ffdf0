// Block filter matching against watch items.
#include "wallet_core/db/filter_match.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

Bytes item(std::uint8_t b, std::size_t n = 32) {
  return Bytes(n, b);
}
Hash256 key(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

BlockFilter filter_of(std::initializer_list<Bytes> items, const Hash256& k) {
  filter::ItemSet set(items.begin(), items.end());
  return filter::build(set, k);
}

TEST(FilterMatch, Cases) {
  const Hash256 k = key(0x42);
  const BlockFilter f = filter_of({item(1), item(2, 36), item(3)}, k);
  struct Case {
    const char* name;
    std::vector<Bytes> items;
    bool want;
  };
  const Case cases[] = {
      {"empty list", {}, false},
      {"one present lock", {item(3)}, true},
      {"present outpoint", {item(2, 36)}, true},
      {"absent only", {item(9), item(10, 36)}, false},
      {"present after absent", {item(9), item(1)}, true},
      {"present before absent", {item(1), item(9)}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(wallet::matches_any(f, k, c.items), c.want) << c.name;
}

TEST(FilterMatch, KeyIdChangesTheValues) {
  // Items are hashed under the parent block's id: another id gives other
  // values, so a filter built for one parent matches (almost) nothing
  // tested under another.
  std::vector<Bytes> items;
  for (int i = 0; i < 50; ++i) items.push_back(item(static_cast<std::uint8_t>(i)));
  filter::ItemSet set(items.begin(), items.end());
  const BlockFilter f = filter::build(set, key(1));
  int hits = 0;
  for (const auto& it : items) {
    EXPECT_TRUE(wallet::matches_any(f, key(1), {it}));
    hits += wallet::matches_any(f, key(2), {it}) ? 1 : 0;
  }
  EXPECT_LT(hits, 3);
}

TEST(FilterMatch, BadFiltersAnswerFalse) {
  const Hash256 k = key(7);
  BlockFilter f = filter_of({item(1), item(2)}, k);
  ASSERT_TRUE(wallet::matches_any(f, k, {item(1)}));
  BlockFilter empty;
  EXPECT_FALSE(wallet::matches_any(empty, k, {item(1)}));
  // Fewer than 20 bits per item: refused before hashing.
  BlockFilter too_short = f;
  too_short.n = 1000;
  EXPECT_FALSE(wallet::matches_any(too_short, k, {item(1)}));
  // Code cut in the middle of a value.
  BlockFilter cut = f;
  cut.bytes.resize(cut.bytes.size() / 2);
  EXPECT_FALSE(wallet::matches_any(cut, k, {item(2)}));
  // All one-bits: an endless unary quotient runs out of bits.
  BlockFilter ones = f;
  std::fill(ones.bytes.begin(), ones.bytes.end(), 0xFF);
  EXPECT_FALSE(wallet::matches_any(ones, k, {item(1), item(2)}));
}

}  // namespace
}  // namespace solvenby
