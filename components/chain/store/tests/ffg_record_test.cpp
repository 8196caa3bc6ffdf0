/*
 * Checks how an FfgRecord is encoded and how damaged bytes are refused. sample_record builds a
 * record with a chosen number of burns, and the tests encode it, alter the bytes and decode. The
 * damage cases rely on the burn list being the last thing in the record: a four-byte count, then
 * fixed-size burn records that each end in a flag byte. decode reads one record and leaves the
 * rest to its caller, while decode_exact also demands that nothing is left.
 */
#include "chain/store/ffg_record.h"

#include <gtest/gtest.h>

#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using block_fixtures::h;

FinalityKey key_of(std::uint8_t b) {
  FinalityKey k{};
  k.fill(b);
  return k;
}

// Puts something in the state, the lists and the burns, so that a round trip covers all three.
// Burns differ in hash, index and amount, and their flags alternate from false: three burns give
// amounts 100, 101, 102 and flags false, true, false.
FfgRecord sample_record(std::size_t burns) {
  FfgRecord rec;
  rec.state.burned_total = 4;
  rec.state.finality_on = true;
  rec.state.append_validator(key_of(1));
  rec.state.append_validator(key_of(2));
  ffg::Stake stake;
  stake.key = key_of(1);
  stake.amount = 500;
  rec.state.stakes.insert_or_assign(OutPoint{h(3), 1}, stake);
  rec.state.banned_keys.insert_or_assign(key_of(9), ffg::Unit{});
  rec.lists.created_stakes.push_back(OutPoint{h(3), 1});
  rec.lists.counted_keys.push_back(key_of(1));
  for (std::size_t i = 0; i < burns; ++i) {
    rec.burns.push_back(
        BurnRecord{OutPoint{h(10 + i), static_cast<std::uint32_t>(i)}, 100 + i, i % 2 == 1});
  }
  return rec;
}

// Compares part by part with non-fatal checks, so one failure shows which of the three parts
// differ.
void expect_same(const FfgRecord& a, const FfgRecord& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.lists, b.lists);
  EXPECT_EQ(a.burns, b.burns);
}

TEST(FfgRecord, RoundTripsWithAndWithoutBurns) {
  for (std::size_t burns : {0u, 1u, 3u}) {
    SCOPED_TRACE(burns);
    FfgRecord rec = sample_record(burns);
    Bytes bytes = rec.encode();
    auto back = FfgRecord::decode_exact(bytes);
    ASSERT_TRUE(back) << back.error().message();
    expect_same(*back, rec);
    if (burns == 0) {
      ASSERT_GE(bytes.size(), 4u);
      // An empty burn list is still written, as a zero count. with_burn_count depends on this to
      // find the bytes it replaces.
      EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 0}));
    }
  }
}

TEST(FfgRecord, BurnRecordsAre45BytesEach) {
  Bytes none = sample_record(0).encode();
  Bytes two = sample_record(2).encode();
  // Both encodings carry the count, so the difference is the two burn records alone, 90 bytes.
  EXPECT_EQ(two.size(), none.size() + 2 * 45);
}

TEST(FfgRecord, TrailingByteFailsOnlyTheExactDecode) {
  Bytes bytes = sample_record(2).encode();
  bytes.push_back(0x7);
  auto exact = FfgRecord::decode_exact(bytes);
  ASSERT_FALSE(exact);
  EXPECT_EQ(exact.error().message(), "trailing bytes after value");

  codec::Reader r(bytes);
  auto rec = FfgRecord::decode(r);
  ASSERT_TRUE(rec) << rec.error().message();
  // The extra byte is left unread for whoever decodes the next value from the same reader.
  EXPECT_EQ(r.remaining(), 1u);
  expect_same(*rec, sample_record(2));
}

// The burn count is the last four bytes of a record without burns.
Bytes with_burn_count(std::uint32_t count, std::size_t payload) {
  Bytes bytes = sample_record(0).encode();
  // Cuts off the zero count so that the given count can take its place, followed by payload zero
  // bytes that need not agree with it.
  bytes.resize(bytes.size() - 4);
  codec::Writer w;
  codec::write_u32(w, count);
  bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
  bytes.resize(bytes.size() + payload, 0);
  return bytes;
}

TEST(FfgRecord, DamagedBurnListsFailCleanly) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  Bytes bad_flag = sample_record(1).encode();
  // The last byte of a record with burns is the flag of its final burn. Only 0 and 1 are accepted
  // there.
  bad_flag.back() = 2;
  Bytes cut = sample_record(1).encode();
  cut.pop_back();
  const Case cases[] = {
      {"count above maximum", with_burn_count(10'000'001, 45),
       "length 10000001 exceeds maximum 10000000"},
      {"maximum count, too few bytes", with_burn_count(10'000'000, 45 * 3),
       "unexpected end of input"},
      {"flag byte 2", bad_flag, "invalid value: burn flag"},
      {"record cut short", cut, "unexpected end of input"},
      {"empty value", Bytes{}, "unexpected end of input"},
  };
  // A count of 10,000,001 is refused for its size, although the input is too short as well, so the
  // limit comes first. 10,000,000 passes the limit and then fails because only 135 bytes follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = FfgRecord::decode_exact(c.bytes);
    ASSERT_FALSE(rec);
    EXPECT_EQ(rec.error().message(), c.message);
  }
}

// Tries every proper prefix from the empty one up to one byte short, so the cut falls inside each
// field and on each boundary between fields.
TEST(FfgRecord, EveryTruncationFailsWithoutCrashing) {
  Bytes bytes = sample_record(2).encode();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(FfgRecord::decode_exact(ByteView(bytes.data(), n))) << n;
  }
}

}  // namespace
}  // namespace solvenby
