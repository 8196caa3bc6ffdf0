/*
 * Pins the wire format and the failure behaviour of the codec's readers and writers. Most tests
 * build a byte buffer, by hand or through a Writer, run a Reader over it and compare the value or
 * the exact DecodeError. Integers are little-endian, and byte strings and lists start with a
 * 32-bit length that is held against the caller's maximum before the input behind it is looked at.
 * The small Item record, with its own encode and decode functions, carries these rules through
 * nested lists.
 */
#include "common/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/hash256.h"

namespace solvenby {
namespace {

// A bare length prefix, which lets a test declare any length without supplying the bytes behind
// it. 2001 becomes d1 07 00 00.
Bytes le32(std::uint32_t v) {
  codec::Writer w;
  codec::write_u32(w, v);
  return w.take();
}

// Nothing follows the prefix, so an error about the length rather than the end of input shows that
// the maximum is tested first.
TEST(Codec, CountAboveMaximumFailsBeforeElements) {
  Bytes in = le32(2001);
  codec::Reader r(in);
  auto n = codec::read_count(r, 2000);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "length 2001 exceeds maximum 2000");
}

// Both limits are broken here: 65535 is over 1024, and just 10 bytes follow. The maximum has to
// win.
TEST(Codec, ByteStringMaximumCheckedBeforeRemainingInput) {
  Bytes in = le32(0x0000FFFF);
  in.resize(in.size() + 10);
  codec::Reader r(in);
  auto v = codec::read_vec(r, 1024);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), DecodeError::too_long(65535, 1024));
}

// The count of 1000000 is within the maximum of 2000000, so it is the input that ends the list: 40
// bytes hold one 32-byte hash and 8 bytes of a second.
TEST(Codec, HugeListOverShortInputReservesLittleAndFails) {
  Bytes in = le32(1000000);
  in.resize(in.size() + 40, 0xab);
  codec::Reader r(in);
  int calls = 0;
  auto list = codec::read_list<Hash256>(r, 2000000, 32, [&](codec::Reader& rr) {
    ++calls;
    return Hash256::decode(rr);
  });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), DecodeError::unexpected_end());
  EXPECT_EQ(calls, 2);  // one whole hash, then the short second one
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

// One byte short in each case: 3 of the 4 for a u32, 31 of the 32 for a hash.
TEST(Codec, ShortFixedReads) {
  Bytes three{1, 2, 3};
  codec::Reader r(three);
  EXPECT_EQ(codec::read_u32(r).error(), DecodeError::unexpected_end());
  Bytes b31(31);
  codec::Reader r2(b31);
  EXPECT_EQ(Hash256::decode(r2).error(), DecodeError::unexpected_end());
}

TEST(Codec, IntegersAreLittleEndian) {
  codec::Writer w;
  codec::write_u8(w, 0xa1);
  codec::write_u16(w, 0xb2c3);
  codec::write_u32(w, 0x01020304);
  codec::write_u64(w, 0x1122334455667788ull);
  codec::write_flag(w, true);
  codec::write_flag(w, false);
  // Literal bytes fix the order independently of the readers; a round trip alone would also pass
  // if both sides swapped it.
  EXPECT_EQ(w.bytes(), (Bytes{0xa1, 0xc3, 0xb2, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55,
                              0x44, 0x33, 0x22, 0x11, 0x01, 0x00}));
  codec::Reader r(w.view());
  EXPECT_EQ(codec::read_u8(r).value(), 0xa1);
  EXPECT_EQ(codec::read_u16(r).value(), 0xb2c3);
  EXPECT_EQ(codec::read_u32(r).value(), 0x01020304u);
  EXPECT_EQ(codec::read_u64(r).value(), 0x1122334455667788ull);
  EXPECT_EQ(codec::read_flag(r, "f").value(), true);
  EXPECT_EQ(codec::read_flag(r, "f").value(), false);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(codec::read_u8(r).error(), DecodeError::unexpected_end());
}

TEST(Codec, ExtremeIntegersRoundTrip) {
  for (std::uint64_t v :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x80}, std::uint64_t{0xffffffff},
        std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
    codec::Writer w;
    codec::write_u64(w, v);
    // Keeps the low 32 bits, so 2^63 is written here as 0.
    codec::write_u32(w, static_cast<std::uint32_t>(v));
    codec::Reader r(w.view());
    EXPECT_EQ(codec::read_u64(r).value(), v);
    EXPECT_EQ(codec::read_u32(r).value(), static_cast<std::uint32_t>(v));
  }
}

TEST(Codec, ShortInputForEveryFixedReader) {
  Bytes seven(7, 0xff);
  for (std::size_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    ByteView in = ByteView(seven).first(n);
    // One reader for each width, so that every read starts at the first byte and none depends on
    // what another consumed.
    codec::Reader r8(in), r16(in), r32(in), r64(in), rb(in);
    EXPECT_EQ(codec::read_u8(r8).has_value(), n >= 1);
    EXPECT_EQ(codec::read_u16(r16).has_value(), n >= 2);
    EXPECT_EQ(codec::read_u32(r32).has_value(), n >= 4);
    // The longest prefix tried is 7 bytes, one short of a u64, so this fails for every n.
    EXPECT_FALSE(codec::read_u64(r64).has_value());
    EXPECT_EQ(codec::read_bytes(rb, 5).has_value(), n >= 5);
  }
}

TEST(Codec, ReadBytesBorrowsFromTheInput) {
  Bytes in{1, 2, 3, 4, 5};
  codec::Reader r(in);
  auto v = codec::read_bytes(r, 3);
  ASSERT_TRUE(v);
  // The same address means the result is a view into the input, not a copy, so it must not outlive
  // the buffer.
  EXPECT_EQ(v->data(), in.data());
  EXPECT_EQ(v->size(), 3u);
  EXPECT_EQ(r.remaining(), 2u);
  EXPECT_EQ(r.position(), 3u);
  // An empty read succeeds and consumes nothing, so the next one still finds 2 bytes and fails on
  // asking for 3.
  EXPECT_EQ(codec::read_bytes(r, 0).value().size(), 0u);
  EXPECT_EQ(codec::read_bytes(r, 3).error(), DecodeError::unexpected_end());
}

// Accepting other nonzero bytes as true would give one value several encodings. The caller's text
// ends up in the message.
TEST(Codec, FlagOtherThanZeroOrOneIsInvalidWithItsText) {
  for (std::uint8_t b : {2, 0x80, 0xff}) {
    Bytes in{b};
    codec::Reader r(in);
    auto f = codec::read_flag(r, "coinbase flag must be 0 or 1");
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind, DecodeError::Kind::Invalid);
    EXPECT_EQ(f.error().message(), "invalid value: coinbase flag must be 0 or 1");
  }
}

// The numeric values of the kinds are fixed here, so reordering the enum fails. Equality covers
// the details as well as the kind: two too-long errors with different lengths differ.
TEST(Codec, ErrorKindsAndTexts) {
  EXPECT_EQ(static_cast<int>(DecodeError::Kind::UnexpectedEnd), 0);
  EXPECT_EQ(static_cast<int>(DecodeError::Kind::TooLong), 1);
  EXPECT_EQ(static_cast<int>(DecodeError::Kind::TrailingBytes), 2);
  EXPECT_EQ(static_cast<int>(DecodeError::Kind::Invalid), 3);
  EXPECT_EQ(DecodeError::unexpected_end().message(), "unexpected end of input");
  EXPECT_EQ(DecodeError::too_long(4294967295u, 0).message(), "length 4294967295 exceeds maximum 0");
  EXPECT_EQ(DecodeError::trailing_bytes().message(), "trailing bytes after value");
  EXPECT_EQ(DecodeError::invalid("bad tag").message(), "invalid value: bad tag");
  EXPECT_NE(DecodeError::too_long(2, 1), DecodeError::too_long(3, 1));
  EXPECT_NE(DecodeError::invalid("a"), DecodeError::invalid("b"));
  EXPECT_NE(DecodeError::unexpected_end(), DecodeError::trailing_bytes());
}

TEST(Codec, CountAndLengthLimits) {
  struct Case {
    std::uint32_t declared;
    std::size_t present;  // bytes after the prefix
    std::uint32_t max;
    std::optional<DecodeError> want;  // nothing: success
  };
  const Case cases[] = {
      {0, 0, 0, std::nullopt},
      {5, 5, 5, std::nullopt},  // exactly the maximum
      {5, 9, 5, std::nullopt},  // more input than needed is left unread
      {6, 6, 5, DecodeError::too_long(6, 5)},
      {6, 0, 5, DecodeError::too_long(6, 5)},  // maximum before remaining input
      {5, 4, 5, DecodeError::unexpected_end()},
      {0xffffffff, 3, 0xffffffff, DecodeError::unexpected_end()},
      {0xffffffff, 3, 1024, DecodeError::too_long(0xffffffff, 1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.declared << "/" << c.present << "/" << c.max);
    Bytes in = le32(c.declared);
    for (std::size_t i = 0; i < c.present; ++i) in.push_back(static_cast<std::uint8_t>(i + 1));
    codec::Reader r(in);
    auto v = codec::read_vec(r, c.max);
    if (!c.want) {
      ASSERT_TRUE(v) << v.error().message();
      EXPECT_EQ(v->size(), c.declared);
      EXPECT_EQ(r.remaining(), c.present - c.declared);
      // front() on an empty vector is undefined, and the first row declares length 0.
      if (!v->empty()) {
        EXPECT_EQ(v->front(), 1);
      }
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), *c.want);
    }
    // A fresh reader, since read_vec has moved the first one. The count is held against the
    // maximum alone: 5 declared with 4 bytes present fails as a byte string but passes as a count.
    codec::Reader rc(in);
    auto n = codec::read_count(rc, c.max);
    EXPECT_EQ(n.has_value(), c.declared <= c.max);
  }
  // The prefix itself is cut short, 3 bytes of 4, which is an end of input whatever the maximum.
  Bytes short_prefix{1, 0, 0};
  codec::Reader r(short_prefix);
  EXPECT_EQ(codec::read_vec(r, 10).error(), DecodeError::unexpected_end());
  codec::Reader rc(short_prefix);
  EXPECT_EQ(codec::read_count(rc, 10).error(), DecodeError::unexpected_end());
}

// A nested record for list tests: a flag, then a list of byte strings.
struct Item {
  bool flag = false;
  std::vector<Bytes> parts;
  bool operator==(const Item&) const = default;
};

// The cap of 16 bytes is what the "part too long" case exceeds with 17.
Decoded<Bytes> decode_part(codec::Reader& r) {
  return codec::read_vec(r, 16);
}

// Reads the fields in the order encode_item writes them and passes on the first error as it is. An
// item has at most 4 parts, and each part takes at least the 4 bytes of its own length.
Decoded<Item> decode_item(codec::Reader& r) {
  Item it;
  auto f = codec::read_flag(r, "item flag must be 0 or 1");
  if (!f) return fail(f.error());
  it.flag = *f;
  auto parts = codec::read_list<Bytes>(r, 4, 4, decode_part);
  if (!parts) return fail(parts.error());
  it.parts = std::move(*parts);
  return it;
}

// Writes without checking the limits that decode_item enforces, so a test can encode an item that
// would not decode.
void encode_item(codec::Writer& w, const Item& it) {
  codec::write_flag(w, it.flag);
  codec::write_len(w, it.parts.size());
  for (const auto& p : it.parts) codec::write_bytes(w, p);
}

TEST(Codec, NestedListsRoundTrip) {
  // The last item sits on both limits: 4 parts, the first of them 16 bytes long.
  std::vector<Item> items = {
      {true, {}}, {false, {Bytes{}, Bytes{1, 2, 3}}}, {true, {Bytes(16, 0xee), Bytes{9}, {}, {}}}};
  codec::Writer w;
  codec::write_len(w, items.size());
  for (const auto& it : items) encode_item(w, it);
  // decode_whole also fails on leftover bytes, so the lists must consume exactly what was written.
  // The 5 is the smallest item: a flag byte and a 4-byte count of zero.
  auto back = codec::decode_whole(
      w.view(), [](codec::Reader& r) { return codec::read_list<Item>(r, 10, 5, decode_item); });
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, items);
}

TEST(Codec, ListReturnsTheFirstFailingElementsErrorUnchanged) {
  struct Case {
    const char* name;
    Bytes tail;  // after a good first item
    DecodeError want;
  };
  const Case cases[] = {
      {"bad flag", {7}, DecodeError::invalid("item flag must be 0 or 1")},
      {"too many parts", {1, 5, 0, 0, 0}, DecodeError::too_long(5, 4)},
      {"part too long", {1, 1, 0, 0, 0, 17, 0, 0, 0}, DecodeError::too_long(17, 16)},
      {"part cut short", {1, 1, 0, 0, 0, 3, 0, 0, 0, 0xaa}, DecodeError::unexpected_end()},
      // A later element fails too; only the first failure is reported.
      {"first of two", {2, 0, 0, 0, 0, 9}, DecodeError::invalid("item flag must be 0 or 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three items are declared: a good one, then the tail. In "too many parts" the tail reads as
    // flag 1 and count 5, over the limit of 4.
    Bytes in = le32(3);
    codec::Writer good;
    encode_item(good, Item{true, {Bytes{4}}});
    append(in, good.view());
    append(in, c.tail);
    codec::Reader r(in);
    auto list = codec::read_list<Item>(r, 10, 5, decode_item);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), c.want);
  }
}

// The 64 zero bytes after the count let a few elements decode before the input runs out, so each
// list fails at its end and not at the count.
TEST(Codec, LargestCountsOverTinyInputsNeverAllocateForTheCount) {
  // Reserving what these counts declare would need tens of GiB and abort the
  // test; the reservation must follow the input, not the count.
  const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
  Bytes in = le32(big);
  in.resize(in.size() + 64, 0);
  {
    // 64 bytes are two whole hashes; the third meets the end.
    codec::Reader r(in);
    auto l = codec::read_list<Hash256>(r, big, 32, Hash256::decode);
    EXPECT_EQ(l.error(), DecodeError::unexpected_end());
  }
  {
    // Each zero length decodes as an empty string and uses up 4 bytes, so 16 succeed and the 17th
    // fails, even with 0 given as the element size.
    codec::Reader r(in);
    auto l = codec::read_list<Bytes>(r, big, 0,
                                     [](codec::Reader& rr) { return codec::read_vec(rr, 0); });
    EXPECT_EQ(l.error(), DecodeError::unexpected_end());
  }
  {
    // The inner lists read a count of 0 from the zeros and come out empty, until the 17th finds no
    // bytes for its count.
    codec::Reader r(in);
    auto l = codec::read_list<std::vector<Hash256>>(r, big, 4, [&](codec::Reader& rr) {
      return codec::read_list<Hash256>(rr, big, 32, Hash256::decode);
    });
    EXPECT_EQ(l.error(), DecodeError::unexpected_end());
  }
}

TEST(Codec, DecodeWholeNeedsEveryByte) {
  auto u32 = [](codec::Reader& r) { return codec::read_u32(r); };
  Bytes exact{1, 0, 0, 0};
  EXPECT_EQ(codec::decode_whole(exact, u32).value(), 1u);
  Bytes longer{1, 0, 0, 0, 0};
  EXPECT_EQ(codec::decode_whole(longer, u32).error(), DecodeError::trailing_bytes());
  Bytes shorter{1, 0, 0};
  EXPECT_EQ(codec::decode_whole(shorter, u32).error(), DecodeError::unexpected_end());
  // The same check by hand: expect_end fails while the fifth byte is unread and succeeds once it
  // is consumed.
  codec::Reader r(longer);
  ASSERT_TRUE(codec::read_u32(r));
  EXPECT_EQ(codec::expect_end(r).error(), DecodeError::trailing_bytes());
  ASSERT_TRUE(codec::read_u8(r));
  EXPECT_TRUE(codec::expect_end(r));
}

// write_bytes puts the length in front itself, while write_raw adds none, so a collection needs
// write_len first. Both give the same layout.
TEST(Codec, ByteStringsAndCollectionsCarryTheirLength) {
  codec::Writer w;
  codec::write_bytes(w, Bytes{0xde, 0xad});
  codec::write_len(w, 2);
  codec::write_raw(w, Bytes{7, 8});
  EXPECT_EQ(w.bytes(), (Bytes{2, 0, 0, 0, 0xde, 0xad, 2, 0, 0, 0, 7, 8}));
}

}  // namespace
}  // namespace solvenby
