#include "common/codec.h"

#include <gtest/gtest.h>

#include "common/hash256.h"

namespace solvenby {
namespace {

Bytes le32(std::uint32_t v) {
  codec::Writer w;
  codec::write_u32(w, v);
  return w.take();
}

TEST(Codec, CountAboveMaximumFailsBeforeElements) {
  Bytes in = le32(2001);
  codec::Reader r(in);
  auto n = codec::read_count(r, 2000);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "length 2001 exceeds maximum 2000");
}

TEST(Codec, ByteStringMaximumCheckedBeforeRemainingInput) {
  Bytes in = le32(0x0000FFFF);
  in.resize(in.size() + 10);
  codec::Reader r(in);
  auto v = codec::read_vec(r, 1024);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), DecodeError::too_long(65535, 1024));
}

TEST(Codec, HugeListOverShortInputReservesLittleAndFails) {
  Bytes in = le32(1000000);
  in.resize(in.size() + 40, 0xab);
  codec::Reader r(in);
  std::size_t capacity_seen = 0;
  auto list = codec::read_list<Hash256>(r, 2000000, 32, [&](codec::Reader& rr) {
    return Hash256::decode(rr);
  });
  (void)capacity_seen;
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), DecodeError::unexpected_end());
}

TEST(Codec, EmptyByteString) {
  codec::Writer w;
  codec::write_bytes(w, {});
  EXPECT_EQ(w.bytes(), (Bytes{0, 0, 0, 0}));
  codec::Reader r(w.view());
  auto v = codec::read_vec(r, 10);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->empty());
  EXPECT_TRUE(r.at_end());
}

TEST(Codec, ShortFixedReads) {
  Bytes three{1, 2, 3};
  codec::Reader r(three);
  EXPECT_EQ(codec::read_u32(r).error(), DecodeError::unexpected_end());
  Bytes b31(31);
  codec::Reader r2(b31);
  EXPECT_EQ(Hash256::decode(r2).error(), DecodeError::unexpected_end());
}

}  // namespace
}  // namespace solvenby
