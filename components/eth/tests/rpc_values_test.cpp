/*
 * Fixes the text forms of Ethereum's JSON-RPC values: quantities, 32-byte words, addresses inside
 * log topics, and byte strings. Readers are tried on both sides of each bound and writers are read
 * back or compared with exact text. The last test holds the error sentences word for word, so a
 * change of wording has to be made here too.
 */
#include "eth/rpc_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/hex.h"

namespace solvenby::eth::rpc {
namespace {

using Kind = EthServerError::Kind;
// Sixteen bytes of 0xff, which is 32 hex digits, the longest quantity that can be read.
constexpr U128 kU128Max = std::numeric_limits<U128>::max();

// Makes a JSON string value holding s; the text isn't parsed as JSON.
Json str(const std::string& s) { return Json(s); }

TEST(EthRpcQuantity, ReadingRule) {
  struct Case {
    Json value;
    bool ok;
    U128 want;
  };
  // A quantity is a string of "0x" and 1 to 32 hex digits in either case, with no leading zero
  // unless the value is zero itself. The prefix must be lower case, and nothing is trimmed. Length
  // alone rules out the 33-digit value.
  const Case cases[] = {
      {str("0x0"), true, 0},
      {str("0x1"), true, 1},
      {str("0xaa36a7"), true, 11'155'111},
      {str("0xAA36A7"), true, 11'155'111},
      {str("0x" + std::string(32, 'f')), true, kU128Max},
      {str("0x"), false, 0},
      {str("0x00"), false, 0},
      {str("0x01"), false, 0},
      {str("0a"), false, 0},
      {str("0X1"), false, 0},
      {str("0xg1"), false, 0},
      {str("0x1 "), false, 0},
      {str(" 0x1"), false, 0},
      {str("0x-1"), false, 0},
      {str("0x1" + std::string(32, '0')), false, 0},  // 33 digits
      {str(""), false, 0},
      {Json(1), false, 0},
      {Json(nullptr), false, 0},
      {Json::array({"0x1"}), false, 0},
  };
  for (const Case& c : cases) {
    const auto v = parse_quantity(c.value);
    ASSERT_EQ(v.has_value(), c.ok) << c.value.dump();
    if (c.ok) {
      EXPECT_TRUE(v.value() == c.want) << c.value.dump();
    } else {
      EXPECT_EQ(v.error().kind, Kind::Unreadable);
    }
  }
}

TEST(EthRpcQuantity, SixtyFourBitBound) {
  // Sixteen f digits are 2^64 - 1. The next value, 2^64, takes 17 digits: the 64-bit reader
  // refuses it instead of cutting it down, and the 128-bit reader still takes it.
  EXPECT_EQ(parse_quantity_u64(str("0xffffffffffffffff")).value(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(parse_quantity_u64(str("0x10000000000000000")));
  EXPECT_TRUE(parse_quantity_u128(str("0x10000000000000000")));
}

TEST(EthRpcQuantity, WrittenWithoutLeadingZerosAndReadBack) {
  const std::pair<U128, const char*> cases[] = {
      {0, "0x0"}, {1, "0x1"}, {255, "0xff"}, {256, "0x100"}, {11'155'111, "0xaa36a7"}};
  // Each value goes out and comes back, so the writer can't produce a form that the strict reader
  // refuses, such as "0x00" for zero.
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(format_quantity(v), text);
    EXPECT_TRUE(parse_quantity(str(text)).value() == v);
  }
  EXPECT_EQ(format_quantity(kU128Max), "0x" + std::string(32, 'f'));
}

TEST(EthRpcBytes, Bytes32WordAndTopic) {
  const std::string word_hex = std::string(48, '0') + "00000000000f4240";  // 1,000,000
  const std::string addr = "1c7d4b196cb0c7b01d743fbc6116a902379c7238";
  // An address fills the low 20 bytes of a 32-byte topic, so 24 zero digits stand before its 40
  // digits.
  const std::string topic = std::string(24, '0') + addr;
  EXPECT_EQ(parse_word_u64(str("0x" + word_hex)).value(), 1'000'000u);
  EXPECT_EQ(hex::encode(address_of_topic(str("0x" + topic))->bytes), addr);
  // Upper-case digits are read too, and encoding the bytes gives lower case again.
  EXPECT_EQ(hex::encode(address_of_topic(str("0x" + std::string(24, '0') +
                                             "1C7D4B196CB0C7B01D743FBC6116A902379C7238"))
                            ->bytes),
            addr);
  EthAddress a;
  hex::decode_into(addr, a.bytes);
  EXPECT_EQ(topic_of_address(a), "0x" + topic);
  EXPECT_EQ(hex_0x({}), "0x");
  EXPECT_EQ(hex_0x(Bytes{0x00, 0xAB}), "0x00ab");

  // Each value breaks the one accepted form, a string of "0x" and exactly 64 hex digits: one digit
  // short, one too many, the right length without a prefix, a digit that isn't hex, and a number.
  // All three readers must refuse each of them.
  const Json refused[] = {
      str("0x" + std::string(63, '0')),  // 65 characters
      str("0x" + std::string(65, '0')),
      str(std::string(66, '0')),
      str("0x" + std::string(63, '0') + "g"),
      Json(0),
  };
  for (const Json& v : refused) {
    EXPECT_FALSE(parse_bytes32(v)) << v.dump();
    EXPECT_FALSE(parse_word_u64(v)) << v.dump();
    EXPECT_FALSE(address_of_topic(v)) << v.dump();
  }
  // A word above 64 bits, and a topic with bytes before the address.
  EXPECT_FALSE(parse_word_u64(str("0x" + std::string(47, '0') + "1" + std::string(16, '0'))));
  // The full low 64 bits are still accepted. The word refused just above has its 1 one digit
  // higher, which makes it 2^64.
  EXPECT_TRUE(parse_word_u64(str("0x" + std::string(48, '0') + std::string(16, 'f'))));
  // The 1 is the last digit of the 12 padding bytes. The topic is refused, not shortened to its
  // low 20 bytes.
  EXPECT_FALSE(address_of_topic(str("0x" + std::string(23, '0') + "1" + addr)));
}

TEST(EthRpcErrors, Sentences) {
  EXPECT_EQ(EthServerError::refused(-32000).message(), "the server refused the request (-32000)");
  EXPECT_EQ(EthServerError::of(Kind::Unreachable).message(), "the server could not be reached");
  EXPECT_EQ(EthServerError::of(Kind::WrongChain).message(),
            "the server is on another Ethereum network");
  // The first argument is how many answered and the second how many were needed.
  EXPECT_EQ(EthQuorumError::not_enough(1, 2).message(),
            "not enough Ethereum servers answered (1 of 2 needed)");
  EXPECT_EQ(EthQuorumError::disagree().message(),
            "Ethereum servers disagree about this balance, so it isn't shown");
  // The range error shares the quorum error's sentence when answers are lacking. Its counts play
  // no part in the TooManyBlocks sentence.
  EXPECT_EQ((EthRangeError{EthRangeError::Tag::NotEnough, 0, 2}).message(),
            "not enough Ethereum servers answered (0 of 2 needed)");
  EXPECT_EQ((EthRangeError{EthRangeError::Tag::TooManyBlocks, 0, 0}).message(),
            "Ethereum's servers wouldn't search that many blocks at once");
}

}  // namespace
}  // namespace solvenby::eth::rpc
