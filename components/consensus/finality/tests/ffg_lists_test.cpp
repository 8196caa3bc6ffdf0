/*
 * Pins down the bytes of the finality records by encoding a value, reading fields at fixed offsets
 * and decoding it again. enc produces the bytes, check_round_trip sends them through T::decode and
 * back, and le_at reads integers without using the codec under test. FfgLists is a row of five
 * counted lists, so its tests go on to the counts: the cap, input that ends early and the memory
 * taken before either is noticed.
 */
#include "consensus/finality/ffg_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/hex.h"
#include "consensus/testing/alloc_probe.h"

namespace solvenby {
namespace {

// Bytes count up from b, so the first byte of an encoded key tells which key it is. hash_of(b)
// also starts with b, because i * 7 is 0 at i = 0.
FinalityKey key_of(std::uint8_t b) {
  FinalityKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(b + i);
  return k;
}

Hash256 hash_of(std::uint8_t b) {
  Hash256 h;
  for (std::size_t i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(b ^ (i * 7));
  return h;
}

template <class T>
Bytes enc(const T& v) {
  codec::Writer w;
  v.encode(w);
  return w.take();
}

bool all_of_bytes(const Bytes& b, std::size_t from, std::size_t to, std::uint8_t v) {
  return std::all_of(b.begin() + from, b.begin() + to, [v](std::uint8_t x) { return x == v; });
}

// Joins n little-endian bytes, with n at most 8. Each byte is widened to 64 bits before the shift,
// so the upper ones are not lost.
std::uint64_t le_at(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

TEST(FfgLists, FreshStakeLayout) {
  FfgStake s;
  s.outpoint = {hash_of(1), 0x01020304};
  s.stake.key = key_of(9);
  s.stake.amount = 0x1122334455667788;
  s.stake.deposit_height = 77;
  const Bytes b = enc(s);
  // 36 bytes of outpoint, 48 of key, 8 of amount, 1 of status, two heights of 4, a hash of 32 and
  // three epochs of 8 make 157. In a fresh stake the unstake height and the epochs are filled with
  // 0xFF.
  ASSERT_EQ(b.size(), 157u);
  EXPECT_EQ(le_at(b, 32, 4), 0x01020304u);
  EXPECT_EQ(b[36], 9);
  EXPECT_EQ(le_at(b, 84, 8), 0x1122334455667788u);
  EXPECT_EQ(b[92], 0);
  EXPECT_EQ(le_at(b, 93, 4), 77u);
  EXPECT_TRUE(all_of_bytes(b, 97, 101, 0xFF));
  EXPECT_TRUE(all_of_bytes(b, 101, 133, 0x00));
  EXPECT_TRUE(all_of_bytes(b, 133, 157, 0xFF));
}

TEST(FfgLists, FieldOffsetsOfTheOtherRecords) {
  // In memory the unstake txid comes before the key, on the wire after it, so the byte order
  // cannot be read off the initializer.
  FfgUnbonding u{{hash_of(2), 5}, {hash_of(3), key_of(4), 1000, 42}};
  Bytes b = enc(u);
  ASSERT_EQ(b.size(), 132u);
  EXPECT_EQ(b[36], 4);                    // key
  EXPECT_EQ(b[84], hash_of(3).bytes[0]);  // unstake txid after the key
  EXPECT_EQ(le_at(b, 116, 8), 1000u);     // amount
  EXPECT_EQ(le_at(b, 124, 8), 42u);       // withdrawable epoch

  FfgValidator v{key_of(1), 0x0102030405060708, 0xAA, 3, 4};
  b = enc(v);
  ASSERT_EQ(b.size(), 59u);
  EXPECT_EQ(le_at(b, 48, 8), 0x0102030405060708u);
  EXPECT_EQ(b[56], 0xAA);
  EXPECT_EQ(b[57], 3);
  EXPECT_EQ(b[58], 4);

  b = enc(FfgKeyEpoch{key_of(5), 0xDEADBEEF});
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(le_at(b, 48, 4), 0xDEADBEEFu);

  b = enc(BurnRecord{{hash_of(6), 7}, 99, true});
  ASSERT_EQ(b.size(), 45u);
  EXPECT_EQ(le_at(b, 36, 8), 99u);
  EXPECT_EQ(b[44], 1);
}

// Every record encodes to its fixed size, reads back equal and re-encodes to
// the same bytes; one byte less is the end of input.
template <class T>
void check_round_trip(const T& value, std::size_t size) {
  const Bytes b = enc(value);
  // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on to its
  // next record.
  ASSERT_EQ(b.size(), size);
  auto back = codec::decode_whole(b, T::decode);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, value);
  EXPECT_EQ(enc(*back), b);
  codec::Reader short_r(ByteView(b).first(b.size() - 1));
  auto cut = T::decode(short_r);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), DecodeError::unexpected_end());
}

TEST(FfgLists, RecordsRoundTrip) {
  check_round_trip(FfgValidator{key_of(1), 5, 0xFF, 255, 255}, 59);
  // Status 200 has to come back unchanged: decode does not compare the byte with the named states.
  ffg::Stake st{hash_of(8), key_of(2), 123, 4, 5, 6, 7, 8, static_cast<StakeStatus>(200)};
  check_round_trip(FfgStake{{hash_of(1), 3}, st}, 157);
  check_round_trip(
      FfgUnbonding{{hash_of(2), 0xFFFFFFFF}, {hash_of(3), key_of(3), 1, ffg::kNoEpoch}}, 132);
  check_round_trip(FfgKeyEpoch{key_of(4), 1}, 52);
  check_round_trip(BurnRecord{{hash_of(5), 1}, 0, false}, 45);
  check_round_trip(BurnRecord{{hash_of(5), 1}, ~std::uint64_t{0}, true}, 45);
}

TEST(FfgLists, BurnFlagMustBeZeroOrOne) {
  for (std::uint8_t flag : {0, 1, 2, 0xFF}) {
    Bytes b = enc(BurnRecord{{hash_of(5), 1}, 10, false});
    // The flag is the last byte, at offset 44. If 2 were read as true it would be written back as
    // 1, and two byte strings would mean the same record.
    b.back() = flag;
    auto r = codec::decode_whole(b, BurnRecord::decode);
    if (flag <= 1) {
      ASSERT_TRUE(r) << int(flag);
      EXPECT_EQ(r->same_block, flag == 1);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), DecodeError::invalid("burn flag"));
      EXPECT_EQ(r.error().message(), "invalid value: burn flag");
    }
  }
}

FfgLists sample_lists() {
  FfgLists l;
  l.created_stakes = {{hash_of(1), 0}, {hash_of(1), 1}};
  l.counted_keys = {key_of(1)};
  l.replaced_stakes = {FfgStake{{hash_of(2), 2}, ffg::Stake{}}};
  l.created_unbonding = {{hash_of(3), 0}};
  l.removed_unbonding = {FfgUnbonding{{hash_of(4), 1}, {hash_of(4), key_of(2), 5, 6}}};
  return l;
}

TEST(FfgLists, UndoRecordRoundTrips) {
  for (const FfgLists& l : {FfgLists{}, sample_lists()}) {
    const Bytes b = enc(l);
    auto back = codec::decode_whole(b, FfgLists::decode);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, l);
    EXPECT_EQ(enc(*back), b);
  }
  EXPECT_EQ(enc(FfgLists{}), Bytes(20, 0));
  // The terms are the five counts, two outpoints, a key, a stake, one more outpoint and an
  // unbonding entry: 465 bytes.
  EXPECT_EQ(enc(sample_lists()).size(), 5 * 4 + 2 * 36 + 48 + 157 + 36 + 132u);
}

// A count above the cap is refused before any element is read or room is
// reserved; a count within the cap that the input cannot hold reserves only
// what the input could hold and ends with UnexpectedEnd.
TEST(FfgLists, CountsAreCheckedBeforeAllocating) {
  codec::Writer w;
  codec::write_u32(w, 0);
  codec::write_u32(w, 0);
  // Two empty lists come first, so this is the count of replaced_stakes, at offset 8.
  codec::write_u32(w, 50000001);
  Bytes over = w.take();
  {
    alloc_probe::Scope probe;
    auto r = codec::decode_whole(over, FfgLists::decode);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::too_long(50000001, 50000000));
    EXPECT_LT(probe.max(), 4096u);
  }
  over[8] = 0x80;  // 50,000,000 exactly: within the cap, far beyond the input
  over[9] = 0xF0;
  over[10] = 0xFA;
  over[11] = 0x02;
  // Room for one whole stake and 3 bytes, so the first element decodes and the second runs out.
  // Reserving by the count would ask for at least 50,000,000 * 157 bytes, about 7.85 GB, and show
  // up in the probe.
  over.resize(over.size() + FfgStake::kSize + 3);
  {
    alloc_probe::Scope probe;
    auto r = codec::decode_whole(over, FfgLists::decode);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::unexpected_end());
    EXPECT_LT(probe.max(), 4096u);
  }
}

TEST(FfgLists, ListReadersHonourTheCallersCap) {
  codec::Writer w;
  codec::write_len(w, 3);
  for (std::uint8_t i = 0; i < 3; ++i) codec::write_raw(w, key_of(i));
  const Bytes b = w.take();
  // A count equal to the cap passes; one above it is refused, and the error carries both numbers.
  // Each attempt gets its own reader, since reading moves the position on.
  codec::Reader ok(b);
  auto keys = codec::read_list_bls_keys(ok, 3);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 3u);
  codec::Reader tight(b);
  auto refused = codec::read_list_bls_keys(tight, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DecodeError::too_long(3, 2));
}

}  // namespace
}  // namespace solvenby
