/*
 * Checks the SHA-256 family, the Hash256 value type and the hex codec against fixed answers and
 * against one another. Digest rows name a message by length and seed, pattern() rebuilds it, and
 * the result is compared as lower-case hex text. Many of those messages then go through the
 * streaming hasher too, so the one-shot and piecewise paths have to agree. The text and binary
 * forms are tested by refusals as well as by round trips. Changing pattern() makes the stored
 * digests of non-empty messages stale, and they must then be computed again.
 */
#include "common/hashes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/hash256.h"
#include "common/hex.h"

namespace solvenby {
namespace {

// The deterministic message used by the expected values below:
// byte i is (i * 31 + seed) mod 256.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // The sum is taken in size_t and only the cast wraps it: with seed 7, byte 9 is 279 + 7 = 286,
  // stored as 30. Since 31 is odd, the bytes repeat only after 256 positions, so a dropped or
  // swapped 64-byte block changes the message.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

// A row holds the recipe for a message and not its bytes, which keeps the megabyte rows to one
// line. The digest is compared as text, so it must stay in lower case.
struct PlainCase {
  std::size_t len;
  std::uint8_t seed;
  const char* hex;
};

// /usr/bin/python3: hashlib.sha256(pattern(len, seed)).hexdigest(). The lengths
// sit on both sides of the one- and two-block padding boundaries.
constexpr PlainCase kSha256Cases[] = {
    {0, 7, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, 7, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
    {55, 7, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
    {56, 7, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
    {63, 7, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
    {64, 7, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
    {65, 7, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
    {119, 7, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
    {120, 7, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
    {1000, 7, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    {1048576, 7, "06b7bbfb7824aa03382051691630eb26de85102d1b08a81e907ec0744cd8a286"},
};

// /usr/bin/python3: sha256(sha256(pattern(len, seed)).digest()).hexdigest().
constexpr PlainCase kSha256dCases[] = {
    {0, 7, "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456"},
    {32, 7, "c5e6768cf302294fd466810e700833b415e5233f17aa803130eb0b830b82e65e"},
    {217, 7, "5af906248c67d9b44eb20056c52628bf314547399d46296293d5e80a875f1182"},
    {1048576, 7, "e6275c3ee9ba455f68a9da0124b847ee3384886cab6c9fad2145ac272664b107"},
};

// The tag is hashed without its terminating zero, as the Python recipe's tag.encode() has none.
struct TaggedCase {
  const char* tag;
  std::size_t len;
  std::uint8_t seed;
  const char* hex;
};

// /usr/bin/python3: th = sha256(tag.encode()).digest();
// sha256(th + th + pattern(len, seed)).hexdigest(). Every transaction-layer
// tag, program-witness tags of a few versions, and two long messages.
constexpr TaggedCase kTaggedCases[] = {
    {"SLVB/txid/v1", 0, 1, "72e0b6231b2df5299fd1f0de9eab8be5e24abc42c16b2834531a0a5551ce06b5"},
    {"SLVB/txid/v1", 100, 1, "ffe509404cec240620691e00ccf31b543ea4fb25d4800cf23e34b8c68c1c6c28"},
    {"SLVB/wtxid/v1", 0, 1, "ed299879025a7319421647533f7da3d5bb1b9f115d4a9f414be76920a8b9fed3"},
    {"SLVB/wtxid/v1", 100, 1, "140f9357a7bf7fe371d9af19dd5b8b1b8e7a3241df33813d307ed8487463662c"},
    {"SLVB/sighash/v1", 0, 1, "1ef5786de5ec40d78e0e983eacc451186100b3652bc72105fd96f6adb33c2ef3"},
    {"SLVB/sighash/v1", 100, 1, "b46593c1a10db1345d6ac2657a8a0ee485803fd3db481407eccaff9e38c19172"},
    {"SLVB/sighash/v2", 0, 1, "af808776d687a79382210b0debe083283ef5c2f9dfff29828690b78c01be2699"},
    {"SLVB/sighash/v2", 100, 1, "fc7a89993f0ddb2217686d7ad21956aa0ba1540ba646ee178da7dcb02acf0a81"},
    {"SLVB/sighash/v3", 0, 1, "0d4f20370f6239bd26800c38adfea3db6e8a256432a51f01e9df87622b28409f"},
    {"SLVB/sighash/v3", 100, 1, "ef848abc19891c618f668f18f7379aaab737cef41a9bbb0dd356f76d987317e2"},
    {"SLVB/lock/v0", 0, 1, "ef814f9e738f8af6070461c8bfb6be0779d88de8ad84642143038c8b2660a6ac"},
    {"SLVB/lock/v0", 100, 1, "e70bad10d58f28cbf1eb025658fe5968b9b11ac6f7b7f4f57f87635c7026b610"},
    {"SLVB/branch/v1", 0, 1, "5f5a1e806fef60988b2ed4138ac362541b9ec07cda5d0c59f61d673d8ca73332"},
    {"SLVB/branch/v1", 100, 1, "92419834ed4e39b682850033f09a2f026ad60a7e6ff4134f428214135971e66d"},
    {"SLVB/lock/v1", 0, 1, "03ad650917ac4397540b1d104d99e6ebf5c0e0c78f298a325f87c8422718ebd2"},
    {"SLVB/lock/v1", 100, 1, "5fd72a2f8957ca94052fe136475ad0332b38aeda193818ea9fcd8717a088d470"},
    {"SLVB/lock/v2", 0, 1, "e0054817e5363da9e4d0aec042380543931ae877c1f24bbba78f22693ff5731c"},
    {"SLVB/lock/v2", 100, 1, "374f6cbbc0dbc2861689f0c08e6752ded54baeec9f0f5fefa2517d060c8a4e15"},
    {"SLVB/lock/v3", 0, 1, "7deb981426bbca88d6b2254471dd958ef5a08b35734a89e3b2ebf7d7dfe5926a"},
    {"SLVB/lock/v3", 100, 1, "83ea3e175b74562158b7c73b64f64e4f0a60b4452ba311a81967f6923b7cfd3a"},
    {"SLVB/lock/v17", 0, 1, "fdac75fa781a104331094edf50ca0dcb0b38e6bd17dc066c50bf5996ef32a1b0"},
    {"SLVB/lock/v17", 100, 1, "3ebedb4dbdf7fc883c11f0f040b350cdd77fa806e3ccafe5afe5802fedb7ed83"},
    {"SLVB/lock/v255", 0, 1, "78d42d52f13b7a903486864a71668668e377d66cafcbe95822076126ebc40ba9"},
    {"SLVB/lock/v255", 100, 1, "4c8c953307d008b790ed33b74a9aa77e1d23124f7cc45bf96724bb1d281bba31"},
    {"SLVB/txid/v1", 1048576, 1,
     "0bd7368ec57dcd1c730448fc67f6a14d4e3740d21aff3aab0311bdb8baf50f10"},
    {"SLVB/txid/v1", 1000003, 1,
     "8528a2949d0ec7c259b45aba78e460871cf869d82beed858d717dc82a88750ec"},
    {"SLVB/sighash/v1", 1048576, 1,
     "215276c9ddeb02f2065fff9ea3fe7ddbe1f1a83914533cb64ea3a6c78e0b166a"},
    {"SLVB/sighash/v1", 1000003, 1,
     "9a6b06761777967674c14d8bfd7e6daedb96050f8f78bc85f55a24909c4d0116"},
};

TEST(Sha256, PublishedVectors) {
  // FIPS 180-4 examples (one block, two blocks) and the million 'a's.
  EXPECT_EQ(hashes::sha256(as_bytes("abc")).hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This message is 56 bytes long. Padding needs at least 9 more, one marker byte and an 8-byte
  // length, and 65 no longer fits a 64-byte block, so a second one is used.
  EXPECT_EQ(
      hashes::sha256(as_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")).hex(),
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes is exactly 15625 blocks, so the padding gets a block of its own. The
  // parentheses matter: they mean a count and a fill value, where braces would list elements.
  EXPECT_EQ(hashes::sha256(Bytes(1000000, 'a')).hex(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Length 119 plus the 9 bytes of padding fills two blocks exactly (128), while 120 needs a third.
TEST(Sha256, MatchesPythonAcrossPaddingBoundaries) {
  for (const auto& c : kSha256Cases) {
    SCOPED_TRACE(c.len);
    Bytes msg = pattern(c.len, c.seed);
    EXPECT_EQ(hashes::sha256(msg).hex(), c.hex);
    // The same bytes fed in uneven pieces give the same digest.
    hashes::Sha256 s;
    std::size_t pos = 0;
    // Steps grow 1, 4, 13, 40, 121 and so on. A 65-byte message is cut into 1, 4, 13, 40 and a
    // last 7, which crosses the block edge at 64. Longer messages also get updates that complete a
    // part-filled block and run on through others. With length 0 the loop never runs, so finish()
    // is tested on a hasher that was given nothing.
    for (std::size_t step = 1; pos < msg.size(); step = step * 3 + 1) {
      // Clamped to what is left, since subspan() must not reach past the end of the message.
      std::size_t n = std::min(step, msg.size() - pos);
      s.update(ByteView(msg).subspan(pos, n));
      pos += n;
    }
    EXPECT_EQ(s.finish().hex(), c.hex);
  }
}

// The second pass runs over the 32 raw bytes of the first digest, never over its hex text,
// whatever the message length.
TEST(Sha256d, MatchesPython) {
  for (const auto& c : kSha256dCases) {
    SCOPED_TRACE(c.len);
    EXPECT_EQ(hashes::sha256d(pattern(c.len, c.seed)).hex(), c.hex);
  }
  // /usr/bin/python3: sha256(sha256(b"abc").digest()).hexdigest()
  EXPECT_EQ(hashes::sha256d(as_bytes("abc")).hex(),
            "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
}

// Needs no stored digest: the double hash is rebuilt from two single ones, so a failure here
// points at how they are joined.
TEST(Sha256d, OfEmptyIsSha256OfEmptyDigest) {
  Hash256 inner = hashes::sha256({});
  EXPECT_EQ(hashes::sha256d({}), hashes::sha256(inner.view()));
}

TEST(TaggedHash, MatchesPythonForEveryTag) {
  for (const auto& c : kTaggedCases) {
    // Tags recur with different lengths, so a failure needs both to identify its row.
    SCOPED_TRACE(std::string(c.tag) + " len " + std::to_string(c.len));
    Bytes msg = pattern(c.len, c.seed);
    EXPECT_EQ(hashes::tagged_hash(c.tag, msg).hex(), c.hex);
    // Streaming through the prefilled hasher agrees with the one-shot form.
    hashes::Sha256 s = hashes::tagged_hasher(c.tag);
    // Length 100 splits into 50 and 50, and 1000003 into 500001 and 500002. Length 0 gives two
    // empty updates, which must leave the state as it was.
    std::size_t half = msg.size() / 2;
    // The chained call relies on update() returning the same hasher. If it returned a copy, the
    // second half would never reach s and the digest below would differ.
    s.update(ByteView(msg).first(half)).update(ByteView(msg).subspan(half));
    EXPECT_EQ(s.finish().hex(), c.hex);
  }
}

// Builds the tag prefix by hand, which pins the construction itself apart from the table of
// expected values.
TEST(TaggedHash, EmptyMessageIsHashOfTwiceTheTagDigest) {
  Hash256 t = hashes::sha256(as_bytes("SLVB/txid/v1"));
  Bytes block(t.bytes.begin(), t.bytes.end());
  append(block, t.bytes);
  // Two 32-byte digests make one whole block. A wrong size would leave the comparison below
  // without meaning, hence the ASSERT.
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(hashes::tagged_hash("SLVB/txid/v1", {}), hashes::sha256(block));
}

// The same 40 bytes must hash differently under tags that differ in one character, and a tagged
// hash must differ from the plain one.
TEST(TaggedHash, TagsSeparateDomains) {
  Bytes msg = pattern(40, 3);
  EXPECT_NE(hashes::tagged_hash("SLVB/lock/v1", msg), hashes::tagged_hash("SLVB/lock/v2", msg));
  EXPECT_NE(hashes::tagged_hash("SLVB/txid/v1", msg), hashes::sha256(msg));
}

TEST(Hash256Text, ParseCases) {
  const std::string lower = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  Hash256 want;
  // Byte i holds the value i, so a parser that reversed or swapped bytes could not produce the
  // same hash.
  for (int i = 0; i < 32; ++i) want.bytes[i] = static_cast<std::uint8_t>(i);
  const std::string valid64(64, 'a');

  struct Case {
    std::string text;
    bool ok;
  };
  // Replaces one character and keeps the length at 64, so a refusal can only come from that
  // character.
  auto with = [&](std::size_t pos, char c) {
    std::string s = lower;
    s[pos] = c;
    return s;
  };
  // The three accepted spellings differ in letter case alone and give one value. Lengths 62 and 66
  // are even, so a check for whole bytes is not enough to refuse them. The rows with a prefix, a
  // leading space or a colon are cut to 64 characters, which leaves the content as the reason for
  // refusal.
  const Case cases[] = {
      {lower, true},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", true},
      {"000102030405060708090a0B0c0D0e0F101112131415161718191A1b1C1d1E1f", true},
      {"", false},
      {lower.substr(0, 63), false},
      {lower + "0", false},
      {lower.substr(0, 62), false},
      {lower + "00", false},
      {with(10, 'g'), false},
      {with(63, 'G'), false},
      {with(0, ' '), false},
      {with(63, '\n'), false},
      {with(5, '\0'), false},
      {with(7, '\xc3'), false},
      {with(0, '-'), false},
      {with(0, '+'), false},
      {"0x" + lower.substr(0, 62), false},
      {" " + lower.substr(0, 63), false},
      {lower.substr(0, 32) + ":" + lower.substr(33), false},
      {with(20, '/'), false},  // just below '0'
      {with(20, ':'), false},  // just above '9'
      {with(20, '@'), false},  // just below 'A'
      {with(20, '`'), false},  // just below 'a'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto h = hashes::parse_hash_hex(c.text);
    EXPECT_EQ(h.has_value(), c.ok);
    // EXPECT_EQ does not stop the test, so h is checked again before it is read: a valid text
    // wrongly refused would leave nothing to dereference.
    if (c.ok && h) {
      EXPECT_EQ(*h, want);
    }
  }
}

TEST(Hash256Text, FormatIsLowerCaseAndRoundTrips) {
  for (std::uint8_t seed : {0, 1, 0x5a, 0xff}) {
    Hash256 h = Hash256::from(pattern(32, seed));
    std::string text = hashes::write_hash_hex(h);
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Compares the parse result itself with h, so a refused parse fails here as well as a wrong
    // value.
    EXPECT_EQ(hashes::parse_hash_hex(text), h);
  }
  // Relies on a default Hash256 being all zeros: only the two end bytes are set, leaving 30 zero
  // bytes, or 60 digits, between them. The 0x0f also shows that a leading zero digit is kept.
  Hash256 h;
  h.bytes[0] = 0xab;
  h.bytes[31] = 0x0f;
  // Byte 0 first, high nibble first, never reversed.
  EXPECT_EQ(h.hex(), "ab" + std::string(60, '0') + "0f");
}

TEST(Hash256Value, OrderIsUnsignedBytewise) {
  Hash256 a, b;
  a.bytes[0] = 0x7f;
  b.bytes[0] = 0x80;  // would sort first if bytes were compared as signed
  EXPECT_LT(a, b);
  Hash256 c = a;
  c.bytes[31] = 1;  // the last byte decides only when all before are equal
  EXPECT_LT(a, c);
  // The first byte decides, 0x7f against 0x80, although c has the larger last byte.
  EXPECT_LT(c, b);
  EXPECT_TRUE(Hash256{}.is_zero());
  EXPECT_FALSE(c.is_zero());
}

TEST(Hash256Value, BinaryFormIsTheBytesAsTheyAre) {
  Hash256 h = Hash256::from(pattern(32, 9));
  codec::Writer w;
  h.encode(w);
  // Equality with the 32 source bytes rules out a length prefix or a reversed order.
  EXPECT_EQ(w.bytes(), pattern(32, 9));
  codec::Reader r(w.view());
  auto back = Hash256::decode(r);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  // Decoding must consume exactly what encoding wrote, or a field following the hash would be read
  // from the wrong place.
  EXPECT_TRUE(r.at_end());
}

TEST(Hex, DecodeCases) {
  struct Case {
    std::string_view text;
    std::optional<Bytes> want;
  };
  // Empty text is valid and gives empty bytes, which the optional keeps apart from a refusal. The
  // last row passes its length explicitly, as a view built from the bare literal would stop at the
  // zero and be refused for its odd length instead.
  const Case cases[] = {
      {"", Bytes{}},
      {"00", Bytes{0}},
      {"ff", Bytes{0xff}},
      {"FF", Bytes{0xff}},
      {"0aF9", Bytes{0x0a, 0xf9}},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"g0", std::nullopt},
      {"0x00", std::nullopt},
      {" 00", std::nullopt},
      {"00 ", std::nullopt},
      {std::string_view("0\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(hex::decode(c.text), c.want);
  }
}

TEST(Hex, EncodeDecodeRoundTripAllByteValues) {
  Bytes all(256);
  // The counter is an int because an 8-bit one would wrap to 0 after 255 and never end the loop.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = hex::encode(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(hex::decode(text), all);
  std::array<std::uint8_t, 2> two{};
  // A two-byte target needs exactly four digits, so three and six are both refused.
  EXPECT_FALSE(hex::decode_into("abc", two));
  EXPECT_FALSE(hex::decode_into("abcdef", two));
  EXPECT_TRUE(hex::decode_into("abcd", two));
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{0xab, 0xcd}));
}

// RFC 4231 cases 1, 2 and 6 (a key longer than the block is hashed first),
// and the pieces of one message fed separately.
TEST(HmacSha256, PublishedVectors) {
  struct Case {
    Bytes key;
    std::string message;
    const char* mac;
  };
  // Keys of 20 and 4 bytes are shorter than the 64-byte block and are filled up with zeros. The
  // 131-byte key takes the other path.
  const Case cases[] = {
      {Bytes(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {to_bytes("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashes::hmac_sha256(c.key, as_bytes(c.message)).hex(), c.mac) << c.message;
    const std::string_view m = c.message;
    // The pieces are joined with nothing between them: "Hi " and "There" must give the MAC of "Hi
    // There". Messages here need at least three characters for substr(3).
    EXPECT_EQ(hashes::hmac_sha256(c.key, {as_bytes(m.substr(0, 3)), as_bytes(m.substr(3))}).hex(),
              c.mac);
  }
}

// RFC 5869 cases 1 (salt and info) and 3 (no salt: 32 zero bytes), and an
// output that ends inside a block.
TEST(HkdfSha256, PublishedVectors) {
  const Bytes ikm(22, 0x0b);
  const Bytes salt = *hex::decode("000102030405060708090a0b0c");
  const Bytes info = *hex::decode("f0f1f2f3f4f5f6f7f8f9");
  // The size of the buffer is the requested output length. 42 bytes take one full 32-byte block
  // and 10 bytes of a second.
  Bytes out(42);
  hashes::hkdf_sha256(salt, ikm, info, out);
  EXPECT_EQ(hex::encode(out),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  hashes::hkdf_sha256({}, ikm, {}, out);
  EXPECT_EQ(hex::encode(out),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // A shorter request gives a prefix of the longer output: these are its first five bytes.
  Bytes short_out(5);
  hashes::hkdf_sha256({}, ikm, {}, short_out);
  EXPECT_EQ(hex::encode(short_out), "8da4e775a5");
}

}  // namespace
}  // namespace solvenby
