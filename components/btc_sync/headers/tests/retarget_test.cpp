// Litecoin's difficulty rules against hand-worked values: compact targets
// both ways, work, the retarget's clamps and overflow guard, and the proof
// of work compared exactly at its target.
#include "btc_sync/headers/retarget.h"

#include <gtest/gtest.h>

#include <optional>

namespace solvenby {
namespace {

U256 pow2(unsigned n) {
  return U256(1) << n;
}

TEST(CompactBits, DecodeTable) {
  struct Case {
    std::uint32_t bits;
    std::optional<U256> target;
  };
  const Case cases[] = {
      {0x1e0fffff, U256(0xfffff) << 216}, {0x04123456, U256(0x12345600)}, {0x01003456, U256(0)},
      {0x03123456, U256(0x123456)},       {0x1d800001, std::nullopt},  // sign bit with a mantissa
      {0x23000100, std::nullopt},                                      // exponent 35
      {0x22000100, std::nullopt},       // exponent 34 with a 2-byte mantissa
      {0x220000ff, U256(0xff) << 248},  // exponent 34, one byte: still fits
      {0x21010000, std::nullopt},       // exponent 33 with a 3-byte mantissa
      {0x2100ffff, U256(0xffff) << 240},  {0xff800000, U256(0)},  // a zero mantissa decodes
                                                                  // whatever else is set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits);
    EXPECT_EQ(ltc_rules::decode_compact(c.bits), c.target);
  }
}

TEST(CompactBits, EncodeGivesTheStandardForm) {
  EXPECT_EQ(ltc_rules::encode_compact(U256(0xfffff) << 216), 0x1e0fffffu);
  EXPECT_EQ(ltc_rules::encode_compact(pow2(236) - U256(1)), 0x1e0fffffu);
  EXPECT_EQ(ltc_rules::encode_compact(pow2(255) - U256(1)), 0x207fffffu);
  // A mantissa whose top bit would read as the sign moves up a byte.
  EXPECT_EQ(ltc_rules::encode_compact(U256(0x800000)), 0x04008000u);
  EXPECT_EQ(ltc_rules::encode_compact(U256(0x12)), 0x01120000u);
  EXPECT_EQ(ltc_rules::encode_compact(U256(0)), 0u);
}

TEST(CompactBits, WorkIsTwoToThe256OverTargetPlusOne) {
  EXPECT_EQ(ltc_rules::work_from_bits(0x1d800001), U256(0));  // invalid
  EXPECT_EQ(ltc_rules::work_from_bits(0x01003456), U256(0));  // zero target
  // 0x207fffff: T + 1 = 0x7fffff << 232 + 1, so 2^256 / (T + 1) is 2.
  EXPECT_EQ(ltc_rules::work_from_bits(0x207fffff), U256(2));
  // 0x1e0fffff: T = (2^20 - 1) * 2^216, the work is 2^40 / (2^20 - 1) rounded down, less a bit.
  const U256 t = *ltc_rules::decode_compact(0x1e0fffff);
  const U512 num = U512(1) << 256;
  EXPECT_EQ(ltc_rules::work_from_bits(0x1e0fffff), *checked_div(num, t + U256(1))->to_u256());
}

TEST(Retarget, ClampsAndGuard) {
  const LtcPowParams main = ltc_chain::pow_params(LtcNetwork::Main);
  const LtcPowParams regtest = ltc_chain::pow_params(LtcNetwork::Regtest);
  struct Case {
    const char* what;
    const LtcPowParams& params;
    std::uint32_t bits;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"on target: unchanged", main, 0x1b0404cb, 1'000'000, 1'302'400, 0x1b0404cb},
      {"a quarter of the span: target / 4", main, 0x1c0ffff0, 1'000'000, 1'075'600, 0x1c03fffc},
      {"zero span counts as a quarter", main, 0x1c0ffff0, 1'000'000, 1'000'000, 0x1c03fffc},
      {"a negative span counts as a quarter", main, 0x1c0ffff0, 1'000'000, 900'000, 0x1c03fffc},
      {"four times the span: target * 4", main, 0x1c03fffc, 0, 1'209'600, 0x1c0ffff0},
      {"5,000,000 s counts as four times", main, 0x1c03fffc, 0, 5'000'000, 0x1c0ffff0},
      {"the limit stays the limit", main, 0x1e0fffff, 0, 1'209'600, 0x1e0fffff},
      {"a target of 236 bits, halved first", main, 0x1e0fffff, 0, 151'200, 0x1e07ffff},
      {"invalid bits give the limit", main, 0x1d800001, 0, 302'400, 0x1e0fffff},
      {"regtest never retargets", regtest, 0x207fffff, 0, 1, 0x207fffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ltc_rules::next_bits(c.params, c.bits, c.first, c.last), c.expected);
  }
}

TEST(ProofOfWork, HashAtTheTargetPassesOneAboveFails) {
  const LtcPowParams main = ltc_chain::pow_params(LtcNetwork::Main);
  BtcBlockHeader h;
  h.bits = 0x1e0fffff;
  const U256 target = *ltc_rules::decode_compact(h.bits);
  auto as_hash = [](const U256& v) {
    Hash256 out;
    out.bytes = v.to_le_bytes();
    return out;
  };
  EXPECT_TRUE(ltc_rules::check_proof_of_work_hashed(main, h, as_hash(target)));
  EXPECT_FALSE(ltc_rules::check_proof_of_work_hashed(main, h, as_hash(target + U256(1))));
  // Bits easier than the network's limit, invalid bits and a zero target
  // fail whatever the hash.
  for (std::uint32_t bits : {0x207fffffu, 0x1d800001u, 0x01003456u}) {
    h.bits = bits;
    EXPECT_FALSE(ltc_rules::check_proof_of_work_hashed(main, h, Hash256{})) << std::hex << bits;
    EXPECT_FALSE(ltc_rules::check_proof_of_work(main, h)) << std::hex << bits;
  }
}

}  // namespace
}  // namespace solvenby
