// BIP-158 filters: the size check's refusals before any decoding, matching
// what was built and not what was not, and the BIP-157 header rule.
#include "btc_sync/filters/basic_filter.h"

#include <gtest/gtest.h>

#include "common/hashes.h"

namespace solvenby {
namespace {

Bytes script(std::uint32_t i) {
  Bytes s = {0x76, 0xa9, 0x14};
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<std::uint8_t>(i >> (8 * k)));
  for (int k = 4; k < 20; ++k) s.push_back(static_cast<std::uint8_t>(k));
  s.push_back(0x88);
  s.push_back(0xac);
  return s;
}

TEST(BasicFilter, SizeCheck) {
  struct Case {
    const char* what;
    Bytes filter;
    bool ok;
  };
  Bytes thousand_in_100 = {0xfd, 0xe8, 0x03};
  thousand_in_100.resize(3 + 100);
  Bytes thousand_in_2500 = {0xfd, 0xe8, 0x03};
  thousand_in_2500.resize(3 + 2500);
  const Case cases[] = {
      {"empty", {}, false},
      {"no elements", {0x00}, true},
      {"16 in the long form", {0xfd, 0x10, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff}, false},
      {"a count cut short", {0xfd, 0x10}, false},
      {"1,000 elements in 100 bytes", thousand_in_100, false},
      {"1,000 elements in 2,500 bytes", thousand_in_2500, true},
      {"2^60 elements: 20 N overflows", {0xff, 0, 0, 0, 0, 0, 0, 0, 0x10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(basic_filter::size_check(c.filter).has_value(), c.ok);
  }
}

TEST(BasicFilter, MatchesWhatWasBuilt) {
  Hash256 block;
  block.bytes[3] = 7;
  std::vector<Bytes> items;
  for (std::uint32_t i = 0; i < 2000; ++i) items.push_back(script(i));
  items.push_back(script(5));  // duplicates collapse
  items.push_back({});         // empty items are left out
  const Bytes f = basic_filter::build(items, block);
  EXPECT_EQ(basic_filter::size_check(f)->n, 2000u);
  basic_filter::FilterMatcher m;
  for (std::uint32_t i : {0u, 1u, 999u, 1999u}) {
    const std::vector<Bytes> one{script(i)};
    EXPECT_EQ(m.match_any(f, block, one), true) << i;
  }
  std::vector<Bytes> absent;
  for (std::uint32_t i = 5000; i < 5100; ++i) absent.push_back(script(i));
  EXPECT_EQ(m.match_any(f, block, absent), false);
  absent.push_back(script(1234));
  EXPECT_EQ(m.match_any(f, block, absent), true);
  // Another block's key gives other values: the same scripts do not match.
  Hash256 other = block;
  other.bytes[0] ^= 1;
  EXPECT_EQ(m.match_any(f, other, std::vector<Bytes>(items.begin(), items.begin() + 3)), false);
  // An empty filter matches nothing; a damaged one is no answer at all.
  const Bytes empty = basic_filter::build({}, block);
  EXPECT_EQ(empty, Bytes{0x00});
  EXPECT_EQ(m.match_any(empty, block, items), false);
  Bytes cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2));
  EXPECT_EQ(m.match_any(cut, block, items), std::nullopt);
}

TEST(BasicFilter, HeaderRule) {
  const Bytes f = {0x01, 0x02, 0x03};
  Hash256 prev;
  prev.bytes[31] = 0xee;
  Bytes joined;
  const Hash256 fh = hashes::sha256d(f);
  EXPECT_EQ(basic_filter::filter_hash(f), fh);
  joined.insert(joined.end(), fh.bytes.begin(), fh.bytes.end());
  joined.insert(joined.end(), prev.bytes.begin(), prev.bytes.end());
  EXPECT_EQ(basic_filter::filter_header(fh, prev), hashes::sha256d(joined));
}

}  // namespace
}  // namespace solvenby
