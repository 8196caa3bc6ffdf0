/*
 * Checks how an Ethereum payment is priced, built, encoded and signed, without a node or a
 * network. The tests follow a payment's path: fees_for_speed turns a base fee and a tip into fees,
 * build_transfer joins them with a request and a nonce, and signing_hash and signed_transfer
 * encode the result as RLP. The expected bytes are written out or put together by hand instead of
 * with the encoder, so a mistake in it can't hide in the expectation. The tests share no state,
 * just constants and a fixed recipient.
 */
#include "eth/payment.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/hex.h"
#include "common/keccak.h"
#include "eth/rlp.h"

namespace solvenby::eth {
namespace {

constexpr U128 kGwei = 1'000'000'000;
constexpr U128 kEth = 1'000'000'000'000'000'000;
constexpr U128 kU128Max = std::numeric_limits<U128>::max();

TEST(Rlp, PublishedExamples) {
  const auto str = [](std::string_view s) {
    Bytes out;
    rlp::append_bytes(out, as_bytes(s));
    return hex::encode(out);
  };
  const auto num = [](U128 v) {
    Bytes out;
    rlp::append_uint(out, v);
    return hex::encode(out);
  };
  EXPECT_EQ(str("dog"), "83646f67");
  EXPECT_EQ(str(""), "80");
  EXPECT_EQ(str("\x0f"), "0f");
  EXPECT_EQ(str("\x7f"), "7f");
  // A single byte stands for itself up to 0x7f; from 0x80 on it needs a length prefix, here 0x81.
  EXPECT_EQ(str("\x80"), "8180");
  const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";
  // 56 bytes is the shortest string in the long form: b8 says that one length byte follows, and 38
  // is 56 in hex. The neighbouring case of 55 bytes still fits the short form, 0x80 + 55 = b7.
  ASSERT_EQ(lorem.size(), 56u);
  EXPECT_EQ(str(lorem), "b838" + hex::encode(as_bytes(lorem)));
  EXPECT_EQ(str(std::string(55, 'a')).substr(0, 2), "b7");
  EXPECT_EQ(str(std::string(256, 'a')).substr(0, 6), "b90100");
  // Numbers are encoded as strings without leading zero bytes, so zero is the empty string and
  // 1024 is the two bytes 04 00.
  EXPECT_EQ(num(0), "80");
  EXPECT_EQ(num(15), "0f");
  EXPECT_EQ(num(127), "7f");
  EXPECT_EQ(num(128), "8180");
  EXPECT_EQ(num(1024), "820400");
  // Sixteen bytes of ff after the prefix 0x80 + 16 = 0x90.
  EXPECT_EQ(num(kU128Max), "90" + std::string(32, 'f'));

  Bytes cat_dog;
  rlp::append_bytes(cat_dog, as_bytes("cat"));
  rlp::append_bytes(cat_dog, as_bytes("dog"));
  // The list function takes items that are already encoded and adds the prefix: two items of 4
  // bytes give 0xc0 + 8 = c8.
  EXPECT_EQ(hex::encode(rlp::list(cat_dog)), "c88363617483646f67");
  EXPECT_EQ(hex::encode(rlp::list({})), "c0");
  const Bytes long_payload(56, 0x01);
  EXPECT_EQ(hex::encode(rlp::list(long_payload)).substr(0, 4), "f838");
}

TEST(EthFees, ForEachSpeed) {
  struct Case {
    U128 base, tip;
    EthSpeed speed;
    U128 want_max, want_tip;
  };
  // The expectations follow from base and tip: Low is 5/4 of the base plus the tip (125 + 2 = 127
  // gwei), Medium twice the base plus the tip (202), High three times the base plus a doubled tip
  // (300 + 4 = 304). A tip of zero is raised to 1, and the ceiling caps both results.
  const Case cases[] = {
      {0, 0, EthSpeed::Low, 1, 1},
      {0, 0, EthSpeed::Medium, 1, 1},
      {0, 0, EthSpeed::High, 1, 1},
      {100 * kGwei, 2 * kGwei, EthSpeed::Low, 127 * kGwei, 2 * kGwei},
      {100 * kGwei, 2 * kGwei, EthSpeed::Medium, 202 * kGwei, 2 * kGwei},
      {100 * kGwei, 2 * kGwei, EthSpeed::High, 304 * kGwei, 4 * kGwei},
      // floor(3 x 5 / 4) = 3.
      {3, 1, EthSpeed::Low, 4, 1},
      // A doubled tip past the ceiling is the ceiling, and so is the fee.
      {10 * kGwei, 1500 * kGwei, EthSpeed::High, kMaxFeePerGas, kMaxFeePerGas},
      {0, 2500 * kGwei, EthSpeed::Medium, kMaxFeePerGas, kMaxFeePerGas},
      // A tip whose double would not fit counts as the ceiling at once.
      {0, static_cast<U128>(1) << 127, EthSpeed::High, kMaxFeePerGas, kMaxFeePerGas},
      {0, kU128Max, EthSpeed::High, kMaxFeePerGas, kMaxFeePerGas},
      {0, kU128Max, EthSpeed::Low, kMaxFeePerGas, kMaxFeePerGas},
      // A base fee whose product overflows, and a sum that overflows.
      {kU128Max / 5, 1, EthSpeed::High, kMaxFeePerGas, 2},
      {kU128Max, kMaxFeePerGas, EthSpeed::Low, kMaxFeePerGas, kMaxFeePerGas},
      {kU128Max / 2, kMaxFeePerGas, EthSpeed::Medium, kMaxFeePerGas, kMaxFeePerGas},
  };
  for (const Case& c : cases) {
    const EthFees f = fees_for_speed({c.base, c.tip}, c.speed);
    // Streams have no output for 128-bit integers, so the message shows the low 64 bits; large
    // bases are cut short there but not in the comparison.
    EXPECT_EQ(f.max_fee_per_gas, c.want_max)
        << static_cast<std::uint64_t>(c.base) << " " << static_cast<int>(c.speed);
    EXPECT_EQ(f.tip, c.want_tip) << static_cast<std::uint64_t>(c.base);
    // These three hold for each case, overflow included: a tip of at least 1, no tip above the
    // fee, and no fee above the ceiling.
    EXPECT_LE(1, f.tip);
    EXPECT_LE(f.tip, f.max_fee_per_gas);
    EXPECT_LE(f.max_fee_per_gas, kMaxFeePerGas);
  }
}

TEST(EthFees, ReserveHeldBackForFees) {
  // The reserve is 2 % of the value, raised to 0.005 ETH and then limited to the value itself. For
  // 0.1 ETH, 2 % would be 0.002, so the floor applies; for 0.001 ETH the floor is more than there
  // is.
  const std::pair<U128, U128> cases[] = {
      {0, 0},
      {kEth / 1000, kEth / 1000},    // less than the floor: all of it
      {kEth / 10, 5 * kEth / 1000},  // the 0.005 ETH floor
      {kEth, 2 * kEth / 100},        // 2 %
      {kU128Max, kU128Max / 100},    // 2 x value saturates before the division
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(fee_reserve(value), want) << static_cast<std::uint64_t>(value);
  }
}

// The bytes run from a0 to b3, each one different, so a shifted or reversed address shows in the
// encoded hex.
EthAddress recipient() {
  EthAddress a;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return a;
}

TEST(EthTransferBuild, EthAndUsdc) {
  const EthFees fees{30 * kGwei, 2 * kGwei};
  const EthTransfer eth = build_transfer({EthAsset::Eth, 5 * kEth, recipient()}, 7, fees).value();
  EXPECT_EQ(eth.chain_id, 11'155'111u);
  EXPECT_EQ(eth.nonce, 7u);
  EXPECT_EQ(eth.max_priority_fee_per_gas, 2 * kGwei);
  EXPECT_EQ(eth.max_fee_per_gas, 30 * kGwei);
  EXPECT_EQ(eth.gas_limit, 21'000u);
  EXPECT_EQ(eth.to, recipient());
  EXPECT_EQ(eth.value, 5 * kEth);
  EXPECT_TRUE(eth.data.empty());

  // The amount belongs in the call data alone, so value, gas limit and length stay the same from 1
  // unit up to the largest 128-bit number.
  for (U128 amount : {U128{1}, U128{1'500'000}, kU128Max}) {
    const EthTransfer usdc = build_transfer({EthAsset::Usdc, amount, recipient()}, 8, fees).value();
    EXPECT_EQ(usdc.to, kUsdcContract);
    EXPECT_EQ(hex::encode(usdc.to.bytes), "1c7d4b196cb0c7b01d743fbc6116a902379c7238");
    EXPECT_EQ(usdc.value, 0u);
    EXPECT_EQ(usdc.gas_limit, 100'000u);
    ASSERT_EQ(usdc.data.size(), 68u);
  }
  const EthTransfer usdc =
      build_transfer({EthAsset::Usdc, 1'500'000, recipient()}, 8, fees).value();
  // The selector, the address padded to 32 bytes, then the amount: 0x16e360 is 1,500,000.
  EXPECT_EQ(hex::encode(usdc.data),
            "a9059cbb"
            "000000000000000000000000a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3"
            "000000000000000000000000000000000000000000000000000000000016e360");
}

// A nonce of 2^64 - 1 is refused, never wrapped or built: the last one a
// transaction may carry is 2^64 - 2.
TEST(EthTransferBuild, TheNonceStaysBelowTheLastValue) {
  const EthFees fees{30 * kGwei, 2 * kGwei};
  // Both sides of the limit are tried; the last nonce is kMaxNonce + 1.
  const struct {
    std::uint64_t nonce;
    bool built;
  } cases[] = {
      {0, true}, {kMaxNonce - 1, true}, {kMaxNonce, true}, {0xffff'ffff'ffff'ffffull, false}};
  for (const auto& c : cases) {
    for (EthAsset asset : {EthAsset::Eth, EthAsset::Usdc}) {
      const auto t = build_transfer({asset, 1, recipient()}, c.nonce, fees);
      ASSERT_EQ(t.has_value(), c.built) << c.nonce;
      if (t) {
        EXPECT_EQ(t->nonce, c.nonce);
      } else {
        EXPECT_EQ(t.error(), EthSendError{EthSendError::Kind::NonceTooHigh});
      }
    }
  }
  EXPECT_EQ(kMaxNonce, 0xffff'ffff'ffff'fffeull);
  EXPECT_EQ(EthSendError{EthSendError::Kind::NonceTooHigh}.message(),
            "this Ethereum account has used every transaction number the network allows, so it "
            "can't send any more");
}

// A transfer whose unsigned encoding is worked out by hand: nonce 0 and a
// zero value are empty strings, 21000 is 82 52 08.
TEST(EthTransferEncoding, SigningHashCoversTheTypedUnsignedList) {
  EthTransfer t;
  t.nonce = 0;
  t.max_priority_fee_per_gas = 1;
  t.max_fee_per_gas = 2;
  t.gas_limit = 21'000;
  t.to = recipient();
  t.value = 0;
  // In order: chain id 11,155,111 (aa36a7), nonce, tip, maximum fee, gas limit, the 20-byte
  // recipient after 94, value, empty data and an empty access list. The chain id isn't set above,
  // so this also checks the default of EthTransfer.
  const std::string items = "83aa36a7" "80" "01" "02" "825208" "94" +
                            hex::encode(recipient().bytes) + "80" "80" "c0";
  // The one-byte list prefix below covers payloads of up to 55 bytes. These items take 34, which
  // makes the prefix 0xe2.
  ASSERT_LT(items.size() / 2, 56u);
  // The type byte 0x02 stands before the list and is part of what gets hashed.
  Bytes typed{0x02, static_cast<std::uint8_t>(0xc0 + items.size() / 2)};
  append(typed, *hex::decode(items));
  EXPECT_EQ(signing_hash(t), keccak::keccak256(typed));
}

TEST(EthTransferEncoding, SignedListEndsWithParityAndShortenedRAndS) {
  EthTransfer t;
  t.nonce = 1;
  t.max_priority_fee_per_gas = 1;
  t.max_fee_per_gas = 1;
  t.gas_limit = 21'000;
  t.to = recipient();
  // The zeros are leading bytes of r and s, which must disappear from the encoding because both
  // are written as numbers.
  struct Case {
    std::uint8_t parity;
    std::size_t r_zeros, s_zeros;
    std::string want_tail_prefix;  // the parity's encoding and r's length byte
  };
  // Parity 0 is encoded as 80 and parity 1 as 01. The length byte of r is 0x80 plus the bytes
  // left: a0 for 32, 9f for 31, 9e for 30.
  const Case cases[] = {{0, 0, 0, "80a0"}, {1, 0, 0, "01a0"}, {1, 1, 0, "019f"},
                        {0, 2, 3, "809e"}};
  for (const Case& c : cases) {
    EthSignature sig;
    sig.y_parity = c.parity;
    sig.r.fill(0x11);
    sig.s.fill(0x22);
    for (std::size_t i = 0; i < c.r_zeros; ++i) sig.r[i] = 0;
    for (std::size_t i = 0; i < c.s_zeros; ++i) sig.s[i] = 0;
    const EthSignedTransfer st = signed_transfer(t, sig);
    EXPECT_EQ(st.raw[0], 0x02);
    // The transaction hash covers the whole raw form, with the type byte and the signature.
    EXPECT_EQ(st.hash, keccak::keccak256(st.raw));
    EXPECT_EQ(st.nonce, 1u);
    const std::size_t r_len = 32 - c.r_zeros, s_len = 32 - c.s_zeros;
    // Counts back from the end: one byte of parity, then r and s with a length byte each. With 2
    // and 3 zeros removed that is 1 + 1 + 30 + 1 + 29 = 62 bytes.
    const std::string tail = hex::encode(ByteView(st.raw).last(1 + 1 + r_len + 1 + s_len));
    EXPECT_EQ(tail, c.want_tail_prefix + std::string(2 * r_len, '1') +
                        hex::encode(Bytes{static_cast<std::uint8_t>(0x80 + s_len)}) +
                        std::string(2 * s_len, '2'));
    // The list prefix counts the signed items: more than 55 bytes, so one
    // length byte after 0xf8.
    EXPECT_EQ(st.raw[1], 0xf8);
    // The three bytes not counted are the type, 0xf8 and this length byte itself.
    EXPECT_EQ(st.raw[2], st.raw.size() - 3);
  }
}

// Compares whole sentences, so a change to a message's wording has to be made here too.
TEST(EthErrors, Sentences) {
  EXPECT_EQ(EthSendError{EthSendError::Kind::TooMuchUsdc}.message(), "that is more USDC than exists");
  EXPECT_EQ(EthSendError{EthSendError::Kind::FeeTooHigh}.message(),
            "a fee of more than 2,000 gwei per gas is almost certainly a typo");
  EXPECT_EQ(EthAccountError{EthAccountError::Kind::OutOfRange}.message(),
            "there is no Ethereum account with that number");
  EXPECT_EQ(EthAccountError{EthAccountError::Kind::Derivation}.message(),
            "that Ethereum account can't be derived; use the next one");
  EXPECT_EQ(EthSignError{}.message(), "the payment couldn't be signed");
}

}  // namespace
}  // namespace solvenby::eth
