#include "consensus/pow/pow.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvenby {
namespace {

U256 hex256(const char* h) {
  return *U256::from_hex(h);
}

TEST(PowBits, DecodeTable) {
  // Expected targets computed independently (Python big integers).
  struct Case {
    std::uint32_t bits;
    const char* target;  // nullptr: no target
  } cases[] = {
      {0x1d00ffff, "ffff0000000000000000000000000000000000000000000000000000"},
      {0x207fffff, "7fffff0000000000000000000000000000000000000000000000000000000000"},
      {0x1e0fffff, "fffff000000000000000000000000000000000000000000000000000000"},
      {0x03000001, "1"},
      {0x02008000, "80"},
      {0x01010000, "1"},
      {0x01003456, nullptr},  // shifted to zero
      {0x00123456, nullptr},  // exponent 0 always gives zero
      {0x1d000000, nullptr},  // zero mantissa
      {0x1d800001, nullptr},  // sign flag
      {0x04923456, nullptr},  // sign flag with more mantissa
      {0x22000100, nullptr},  // exponent 34, mantissa above 0xFF
      {0x220000ff, "ff00000000000000000000000000000000000000000000000000000000000000"},
      {0x21010000, nullptr},  // exponent 33, mantissa above 0xFFFF
      {0x2100ffff, "ffff000000000000000000000000000000000000000000000000000000000000"},
      {0x20800000, nullptr},
      {0x23000001, nullptr},  // exponent 35
      {0xff7fffff, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits);
    const auto t = pow::bits_to_target(c.bits);
    if (c.target == nullptr) {
      EXPECT_FALSE(t.has_value());
      EXPECT_EQ(pow::work_from_bits(c.bits), U256(0));
    } else {
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(*t, hex256(c.target));
    }
  }
}

TEST(PowBits, CompactEncoding) {
  EXPECT_EQ(pow::target_to_bits(U256(1)), 0x01010000u);
  EXPECT_EQ(pow::target_to_bits(U256(0x80)), 0x02008000u);
  EXPECT_EQ(pow::target_to_bits(U256(0)), 0u);
  EXPECT_EQ(pow::target_to_bits(U256::max()), 0x2100ffffu);
  // Low bytes beyond the three-byte mantissa are dropped.
  EXPECT_EQ(pow::target_to_bits(hex256("123456789a")), 0x05123456u);
  // Canonical bits survive the round trip.
  for (std::uint32_t bits : {0x1d00ffffu, 0x207fffffu, 0x1e0fffffu, 0x1f00ffffu, 0x1b0404cbu,
                             0x03123456u, 0x02008000u, 0x01010000u, 0x2100ffffu}) {
    EXPECT_EQ(pow::target_to_bits(*pow::bits_to_target(bits)), bits) << std::hex << bits;
  }
}

TEST(PowWork, Table) {
  // floor(2^256 / (t + 1)), computed with Python.
  EXPECT_EQ(pow::work_from_bits(0x1d00ffff), U256(4295032833u));
  EXPECT_EQ(pow::work_from_bits(0x207fffff), U256(2));
  EXPECT_EQ(pow::work_from_bits(0x1e0fffff), U256(1048577));
  EXPECT_EQ(pow::work_from_bits(0x1f00ffff), U256(65537));
  EXPECT_EQ(pow::work_from_bits(0x1e00ffff), U256(16777472));
  EXPECT_EQ(pow::work_from_bits(0x2100ffff), U256(1));
  EXPECT_EQ(pow::work_from_bits(0x04000001),
            hex256("ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff"));
  EXPECT_EQ(pow::work_of_target(U256(1)), U256(1) << 255);
  EXPECT_EQ(pow::work_of_target(U256(0)), U256::max());  // 2^256 does not fit; one short of it
  EXPECT_EQ(pow::work_of_target(U256::max()), U256(1));
}

TEST(PowTarget, ByteOrders) {
  Hash256 h{};
  h.bytes[0] = 0x01;  // big-endian: 2^248; little-endian: 1
  EXPECT_TRUE(pow::meets_target(h, true, U256(1)));
  EXPECT_FALSE(pow::meets_target(h, false, U256(1)));
  EXPECT_TRUE(pow::meets_target(h, false, U256(1) << 248));
  EXPECT_FALSE(pow::meets_target(h, false, (U256(1) << 248) - U256(1)));
  EXPECT_TRUE(pow::meets_target(Hash256{}, false, U256(0)));
}

TEST(PowTarget, LaneTarget) {
  const auto& main = NetworkParams::of(Network::mainnet);
  EXPECT_EQ(pow::lane_target(0x1d00ffff, 0, main).value(), *pow::bits_to_target(0x1d00ffff));
  EXPECT_EQ(pow::lane_target(0x1c7fffff, 0, main).value(), *pow::bits_to_target(0x1c7fffff));
  // Easier than the sha256d limit but within the scrypt one.
  EXPECT_EQ(pow::lane_target(0x1d010000, 0, main).error(), BlockError::bad_bits());
  EXPECT_TRUE(pow::lane_target(0x1d010000, 1, main).has_value());
  EXPECT_EQ(pow::lane_target(0x1f010000, 2, main).error(), BlockError::bad_bits());
  EXPECT_EQ(pow::lane_target(0x1d800001, 0, main).error(), BlockError::bad_bits());
  EXPECT_EQ(pow::lane_target(0x1d00ffff, 4, main).error(), BlockError::bad_algo(4));
  EXPECT_EQ(pow::lane_target(0x1d00ffff, 255, main).error(), BlockError::bad_algo(255));
  NetworkParams broken = main;
  broken.lane_limit_bits[3] = 0x00800000;
  EXPECT_EQ(pow::lane_target(0x1d00ffff, 3, broken).error(), BlockError::bad_bits());
}

TEST(PowTarget, MedianTimePast) {
  auto entries = [](std::vector<std::uint64_t> times) {
    std::vector<LaneEntry> out;
    for (auto t : times) out.push_back(LaneEntry{t, 0x207fffff, 0});
    return out;
  };
  EXPECT_EQ(pow::median_time_past({}), 0u);
  EXPECT_EQ(pow::median_time_past(entries({7})), 7u);
  // Ten entries: the sixth smallest (upper middle).
  EXPECT_EQ(pow::median_time_past(entries({10, 1, 9, 2, 8, 3, 7, 4, 6, 5})), 6u);
  // Only the last eleven count: the leading 1000s are outside the window.
  EXPECT_EQ(pow::median_time_past(entries({1000, 1000, 1000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})),
            6u);
  EXPECT_EQ(pow::median_time_past(entries({5, 3})), 5u);
}

TEST(PowTarget, CheckHashBits) {
  const auto& reg = NetworkParams::of(Network::regtest);
  Hash256 low{};
  low.bytes[0] = 0x7f;
  Hash256 high{};
  high.bytes[0] = 0x80;
  EXPECT_TRUE(pow::check_hash_bits(low, 0x207fffff, reg).has_value());
  EXPECT_EQ(pow::check_hash_bits(high, 0x207fffff, reg).error(), BlockError::insufficient_work());
  EXPECT_EQ(pow::check_hash_bits(low, 0x2100ffff, reg).error(), BlockError::bad_bits());
  EXPECT_EQ(pow::check_hash_bits(low, 0x20800000, reg).error(), BlockError::bad_bits());
  // The mainnet limit is genesis_bits: easier bits are refused before the hash matters.
  EXPECT_EQ(
      pow::check_hash_bits(Hash256{}, 0x1d010000, NetworkParams::of(Network::mainnet)).error(),
      BlockError::bad_bits());
}

}  // namespace
}  // namespace solvenby
