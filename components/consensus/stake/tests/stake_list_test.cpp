/*
 * Pins the byte form of a StakeList: a 4-byte little-endian count, the entries, an 8-byte total
 * and a 1-byte flag. Lists are damaged either as encoded bytes or before encoding, and
 * decode_whole must return the same list or one exact error.
 */
#include <gtest/gtest.h>

#include "consensus/stake/stake.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::make_entries;

TEST(StakeListCodec, EmptyTakesThirteenBytes) {
  StakeList l;
  l.total = 42;
  l.active = true;
  const Bytes b = l.encode();
  // 4 bytes of count, 8 of total and 1 of flag, so the total starts at offset 4 and the flag sits
  // at 12.
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[4], 42);
  EXPECT_EQ(b[12], 1);
}

TEST(StakeListCodec, RoundTripKeepsStoredTotal) {
  StakeList l = StakeList::from(make_entries(3, 100), true);
  l.total = 1;  // as stored; the decoder must not recompute it
  const Bytes b = l.encode();
  EXPECT_EQ(b.size(), 4 + 3 * StakeEntry::kEncodedSize + 9);
  EXPECT_EQ(codec::decode_whole(b, StakeList::decode), l);
}

TEST(StakeListCodec, Refusals) {
  const Bytes good = StakeList::from(make_entries(3, 100), false).encode();
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError want;
  };
  Bytes flag2 = good;
  flag2.back() = 2;
  // The count is the whole input, so the limit must be checked before an entry is read; otherwise
  // this case would end in unexpected_end.
  Bytes too_many = {0x81, 0x96, 0x98, 0x00};  // 10,000,001
  Bytes missing_one(good.begin(), good.begin() + 4 + 2 * StakeEntry::kEncodedSize);
  Bytes trailing = good;
  trailing.push_back(0);
  StakeList swapped = StakeList::from(make_entries(3, 100), false);
  // encode writes entries as they stand, so the wrong order reaches the decoder.
  std::swap(swapped.entries[0], swapped.entries[1]);
  StakeList repeated = StakeList::from(make_entries(3, 100), false);
  // The order is strictly ascending, so equal neighbours fail the same check.
  repeated.entries[1] = repeated.entries[0];
  const Case cases[] = {
      {"flag 2", flag2, DecodeError::invalid("snapshot flag must be 0 or 1")},
      {"count too large", too_many, DecodeError::too_long(10'000'001, 10'000'000)},
      {"two of three entries", missing_one, DecodeError::unexpected_end()},
      {"trailing byte", trailing, DecodeError::trailing_bytes()},
      {"no flag", Bytes(good.begin(), good.end() - 1), DecodeError::unexpected_end()},
      {"entries out of order", swapped.encode(),
       DecodeError::invalid("snapshot entries must be in ascending outpoint order")},
      {"repeated outpoint", repeated.encode(),
       DecodeError::invalid("snapshot entries must be in ascending outpoint order")},
  };
  for (const Case& c : cases) {
    auto r = codec::decode_whole(c.bytes, StakeList::decode);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  EXPECT_EQ(codec::decode_whole(flag2, StakeList::decode).error().message(),
            "invalid value: snapshot flag must be 0 or 1");
}

}  // namespace
}  // namespace solvenby
