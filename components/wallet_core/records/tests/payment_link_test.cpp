/*
 * Checks that payment links are built in one fixed form, read back leniently, and refused with a
 * specific LinkError when something is wrong. The fixture supplies a valid address for the prefix
 * "tslvb", and the tests put links together around it. RoundTrip ties both directions together by
 * feeding the output of build_payment_link to parse_payment_link. The last test fixes the sentence
 * shown for the errors.
 */
#include "wallet_core/records/payment_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "consensus/primitives/address.h"

namespace solvenby::link {
namespace {

class PaymentLinkTest : public ::testing::Test {
 protected:
  // Fills the whole payload with one byte, so the address is the same on every run, and another
  // prefix gives a well-formed address of another network. It is static and so can be called while
  // addr is being initialized.
  static std::string address_of(std::string_view prefix, std::uint8_t fill) {
    Hash256 payload;
    std::fill(payload.bytes.begin(), payload.bytes.end(), fill);
    return address::encode(prefix, payload).value();
  }
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
  const std::string prefix = "tslvb";
  const std::string addr = address_of("tslvb", 0x5a);
};

// Amounts are given in units of 1/100,000,000 and written without trailing zeros: 150,000,000
// becomes 1.5 and 200,000,000 becomes 2. The address is trimmed and written in lower case. Notes
// are trimmed and percent-encoded byte by byte, so é gives %C3%A9 and a space gives %20, while ~
// stays. A note of spaces only adds no message setting.
TEST_F(PaymentLinkTest, BuildForms) {
  EXPECT_EQ(build_payment_link(prefix, addr, std::nullopt, std::nullopt).value(),
            "solvenby:" + addr);
  EXPECT_EQ(
      build_payment_link(prefix, "  " + upper(addr) + "\n", std::nullopt, std::nullopt).value(),
      "solvenby:" + addr);
  EXPECT_EQ(build_payment_link(prefix, addr, 150'000'000, "Rent, May").value(),
            "solvenby:" + addr + "?amount=1.5&message=Rent%2C%20May");
  EXPECT_EQ(build_payment_link(prefix, addr, 200'000'000, std::nullopt).value(),
            "solvenby:" + addr + "?amount=2");
  EXPECT_EQ(build_payment_link(prefix, addr, std::nullopt, " caf\u00e9~ ").value(),
            "solvenby:" + addr + "?message=caf%C3%A9~");
  EXPECT_EQ(build_payment_link(prefix, addr, std::nullopt, "   ").value(), "solvenby:" + addr);
  EXPECT_TRUE(build_payment_link(prefix, addr, std::nullopt, std::string(80, 'x')));
}

// An amount of zero is refused instead of being treated as absent; absence is std::nullopt. A
// valid address with another prefix gives OtherNetwork, while a broken one with the right prefix
// gives BadAddress, so the two cases must stay distinct.
TEST_F(PaymentLinkTest, BuildRefusals) {
  EXPECT_EQ(build_payment_link(prefix, addr, 0, std::nullopt).error(), LinkError::BadAmount);
  EXPECT_EQ(build_payment_link(prefix, addr, std::nullopt, std::string(81, 'x')).error(),
            LinkError::NoteTooLong);
  EXPECT_EQ(build_payment_link(prefix, address_of("slvb", 1), 1, std::nullopt).error(),
            LinkError::OtherNetwork);
  EXPECT_EQ(build_payment_link(prefix, "tslvb1qqqq", 1, std::nullopt).error(),
            LinkError::BadAddress);
}

TEST_F(PaymentLinkTest, RoundTrip) {
  // These notes hold the characters that structure a link (&, =, %, # and ?) as well as multi-byte
  // text. If one were left unencoded, the reader would split the note or refuse the link.
  const std::string notes[] = {"Rent, May", "caf\u00e9 & tea = 100%", "a#b?c", "\u4e2d\u6587 ok"};
  for (const auto& note : notes) {
    // 123,456,789 units is 1.23456789, which uses all eight decimals, so any rounding on the way
    // would show up.
    const auto built = build_payment_link(prefix, addr, 123'456'789, note).value();
    const auto read = parse_payment_link(prefix, built).value();
    EXPECT_EQ(read, (PaymentLink{addr, 123'456'789, note})) << built;
  }
  const auto bare = parse_payment_link(prefix, build_payment_link(prefix, addr, {}, {}).value());
  EXPECT_EQ(bare.value(), (PaymentLink{addr, std::nullopt, std::nullopt}));
}

TEST_F(PaymentLinkTest, LenientReading) {
  // Scheme, address and setting names are read in any case, and whitespace around the link is
  // dropped.
  const auto read =
      parse_payment_link(prefix, "  SOLVENBY:" + upper(addr) + "?AMOUNT=2\r\n").value();
  EXPECT_EQ(read.address, addr);
  EXPECT_EQ(read.amount, 200'000'000u);
  // Percent-encoded name, other order, unknown names and empty pieces skipped.
  const auto r2 = parse_payment_link(
      prefix,
      "solvenby:" + addr + "?&label=x&req=1&re=1&%6Dessage=hi%20there&&amount=0.00000001&=z");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->note, "hi there");
  EXPECT_EQ(r2->amount, 1u);
  // A note of hidden characters only is absent; cleaning drops them.
  EXPECT_EQ(parse_payment_link(prefix, "solvenby:" + addr + "?message=%E2%80%8B")->note,
            std::nullopt);
  EXPECT_EQ(parse_payment_link(prefix, "solvenby:" + addr + "?message=a%E2%80%8Bb%20")->note, "ab");
  // A plus sign stays a plus sign; it is not read as a space, unlike in web form encoding.
  EXPECT_EQ(parse_payment_link(prefix, "solvenby:" + addr + "?message=1+1")->note, "1+1");
  // Only the scheme and its colon are looked at, so a link with an unusable address still counts.
  // A leading tab is skipped but a vertical tab is not.
  EXPECT_TRUE(is_payment_link("\tSolVenBy:x"));
  EXPECT_FALSE(is_payment_link("solvenby"));
  EXPECT_FALSE(is_payment_link("\vsolvenby:x"));
}

TEST_F(PaymentLinkTest, ReadRefusals) {
  const std::string base = "solvenby:" + addr;
  std::string mixed = addr;
  // One upper-case letter among lower-case ones makes the address invalid, although LenientReading
  // accepts it entirely in upper case.
  mixed[0] = 'T';
  struct Case {
    std::string text;
    LinkError error;
  };
  // The rows also fix the order of checks: 2001 x's have no scheme and yet give TooLong, and the
  // overlong link ending in # does so too, so length comes first. Amounts need digits on both
  // sides of a point, at most eight decimals and no sign or space; 21000000.00000001 is one unit
  // past 21,000,000. A repeated name is refused even when the values match or the name is
  // otherwise ignored, as with label.
  const Case cases[] = {
      {"bitcoin:" + addr, LinkError::NotALink},
      {addr, LinkError::NotALink},
      {std::string(2001, 'x'), LinkError::TooLong},
      {base + "?message=" + std::string(2001, 'a') + "#", LinkError::TooLong},
      {"solvenby:" + mixed, LinkError::BadAddress},
      {"solvenby:" + address_of("slvb", 1), LinkError::OtherNetwork},
      {"solvenby:", LinkError::BadAddress},
      {base + "?amount=0", LinkError::BadAmount},
      {base + "?amount=.5", LinkError::BadAmount},
      {base + "?amount=5.", LinkError::BadAmount},
      {base + "?amount=1.123456789", LinkError::BadAmount},
      {base + "?amount=+1", LinkError::BadAmount},
      {base + "?amount=1e3", LinkError::BadAmount},
      {base + "?amount=21000000.00000001", LinkError::BadAmount},
      {base + "?amount=", LinkError::BadAmount},
      {base + "?amount=%201", LinkError::BadAmount},
      {base + "?message=" + std::string(81, 'a'), LinkError::NoteTooLong},
      {base + "?message=%4", LinkError::Damaged},
      {base + "?message=%zz", LinkError::Damaged},
      {base + "?message=%FF", LinkError::Damaged},
      {base + "?message=a#b", LinkError::Damaged},
      {base + "#", LinkError::Damaged},
      {base + "?%=1", LinkError::Damaged},
      {base + "?amount=1&Amount=2", LinkError::DuplicateSetting},
      {base + "?message=a&message=a", LinkError::DuplicateSetting},
      {base + "?label=a&LABEL", LinkError::DuplicateSetting},
      {base + "?req-pay=1", LinkError::UnknownFeature},
      // The first piece that fails decides.
      {base + "?amount=x&req-pay=1", LinkError::BadAmount},
  };
  for (const auto& c : cases) {
    const auto r = parse_payment_link(prefix, c.text);
    // Some inputs run past 2000 characters, so the failure text is cut to 120.
    ASSERT_FALSE(r) << c.text.substr(0, 120);
    EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 120);
  }
  // The longest note allowed, the counterpart of the 81-character row above.
  std::string note80(80, 'a');
  EXPECT_TRUE(parse_payment_link(prefix, base + "?message=" + note80));
}

TEST(LinkErrorText, Sentences) {
  // Compared word for word, so a wording change has to be made here too. The 80 in the note
  // sentence must match the limit checked in BuildRefusals and ReadRefusals.
  const std::pair<LinkError, std::string_view> cases[] = {
      {LinkError::NotALink, "this is not a Solvenby payment link"},
      {LinkError::TooLong, "this payment link is too long"},
      {LinkError::BadAddress, "the address in this payment link is not valid"},
      {LinkError::OtherNetwork, "this payment link is for a different Solvenby network"},
      {LinkError::BadAmount, "the amount in this payment link is not valid"},
      {LinkError::NoteTooLong, "the note in this payment link is longer than 80 characters"},
      {LinkError::Damaged, "this payment link is damaged (bad % encoding, or a `#`)"},
      {LinkError::DuplicateSetting, "this payment link gives the same setting more than once"},
      {LinkError::UnknownFeature, "this payment link needs a feature this wallet does not have"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(error_text(e), text);
}

}  // namespace
}  // namespace solvenby::link
