// Addresses::scan_qr over pictures drawn from qr::render, as a camera frame
// reaches it: an address of this network comes back in its lower-case form
// (capitals and all), one of another network and other texts are refused
// with their sentences, a payment link reads as read_payment_link does with
// its note's warning, and while another scan holds the turn a scan answers
// none at once.
#include <gtest/gtest.h>

#include <string>

#include "app_core/testing/light_core.h"
#include "app_core/testing/qr_pictures.h"
#include "consensus/primitives/address.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using app_core_testing::picture_of_text;

// Every byte of the lock hash is `fill`, so calls that share a fill but name different networks
// give addresses for the same lock. A refusal of the other network's address is then due to its
// network and not to another lock.
std::string address_on(Network n, std::uint8_t fill) {
  Hash256 lock;
  lock.bytes.fill(fill);
  return *address::encode(NetworkParams::of(n).address_prefix, lock);
}

// Only ASCII a to z change; digits, signs and spaces stay as they are, whatever the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Goes the whole way from text to picture to scan. The result has three outcomes: an error is a
// refusal with its sentence, a success holding nothing means no code was read or the turn was
// taken, and a success holding a value is what the code asks.
MessageOr<std::optional<app::PaymentLinkInfo>> scan(AppCore& core, const std::string& text) {
  const auto p = picture_of_text(text);
  return core.addresses().scan_qr(p.width, p.height, p.pixels);
}

TEST(ScanQr, WhatAScannedCodeAsks) {
  LightCore f;
  AppCore& core = *f.core;
  // This address has to be accepted below, so the core under test runs on regtest.
  const std::string mine = address_on(Network::regtest, 0x21);
  const std::string phone_note = "call 555 123 4567 now";

  // Whether `address` is set picks the branch in the loop: unset rows compare only `error`, set
  // rows compare the parsed fields and leave `error` unused.
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> address;  // none: refused with `error`
    contract::Message error;  // with its phrase
    std::optional<std::string> amount = std::nullopt;
    bool warned = false;
  };
  // The other-network rows use the same fill, 0x21, as `mine`. The mixed-case row keeps the first
  // 10 characters and raises the rest, so it differs from the accepted capitals row only in its
  // casing. The amount 2.50 is expected back as 2.5, without its trailing zero, and each %20 in
  // the note as a space.
  const Case cases[] = {
      {"an address", mine, mine, {}},
      {"an address in capitals", upper(mine), mine, {}},
      {"an address with space around", "  " + mine + "\n", mine, {}},
      {"mixed case is no address", mine.substr(0, 10) + upper(mine.substr(10)), std::nullopt,
       app::Addresses::kNotOursQrSaid},
      {"the test network's", address_on(Network::testnet, 0x21), std::nullopt,
       app::Addresses::kOtherNetworkQrSaid},
      {"the main network's, in capitals", upper(address_on(Network::mainnet, 0x21)), std::nullopt,
       app::Addresses::kOtherNetworkQrSaid},
      {"a chat invite", "SOLVENBY:chat?i=abc", std::nullopt, app::Addresses::kChatInviteSaid},
      {"just text", "hello there", std::nullopt, app::Addresses::kNotOursQrSaid},
      {"a payment link", "solvenby:" + upper(mine) + "?amount=2.50", mine, {}, "2.5"},
      {"a link whose note gives a phone number",
       "solvenby:" + mine + "?message=call%20555%20123%204567%20now", mine, {}, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    const auto r = scan(core, c.text);
    // A refused row ends here with `continue`, so nothing below dereferences a result that holds
    // an error.
    if (!c.address) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      continue;
    }
    // The outer check comes first because `*r` may be read only on success; the second one then
    // rules out the empty answer before the fields are read.
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    ASSERT_TRUE(*r) << c.what;
    EXPECT_EQ((*r)->address, *c.address) << c.what;
    EXPECT_EQ((*r)->amount, c.amount) << c.what;
    EXPECT_EQ((*r)->warning.has_value(), c.warned) << c.what;
    // The note must come back unchanged beside the warning: a warned link is still a readable
    // link.
    if (c.warned) {
      EXPECT_EQ((*r)->message, phone_note);
      EXPECT_EQ(*(*r)->warning,
                "This note gives a phone number. Solvenby has no phone support, and scammers "
                "ask people to call them.");
    }
    // The turn must be free again once a scan has returned. Rows that are refused skip this line,
    // but a turn they left held would make the next accepted row answer none and fail.
    EXPECT_FALSE(core.addresses().scanning()) << c.what;
  }
  // A picture with no code, and one the reader refuses.
  const Bytes white(100, 0xFF);
  // 10 by 10 at one byte a pixel is 100 bytes, so this picture is well formed and merely holds no
  // code: a success with nothing in it.
  auto r = core.addresses().scan_qr(10, 10, white);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  // 99 bytes is one short of 10 by 10, which is an error and not an empty answer.
  r = core.addresses().scan_qr(10, 10, Bytes(99, 0xFF));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), "the picture data does not match its size");
  // The refusal path gives the turn back as well.
  EXPECT_FALSE(core.addresses().scanning());
}

TEST(ScanQr, ASecondScanWhileOneRunsAnswersNoneAtOnce) {
  LightCore f;
  AppCore& core = *f.core;
  const std::string mine = address_on(Network::regtest, 0x33);
  {
    // Holding `turn` stands in for a scan still running. It lasts until the inner block closes,
    // and its destruction is what frees the turn for the checks after the block.
    auto turn = core.addresses().begin_scan();
    ASSERT_TRUE(turn);
    EXPECT_TRUE(core.addresses().scanning());
    EXPECT_FALSE(core.addresses().begin_scan());
    // The picture holds a good address, so the empty answer can only come from the taken turn.
    const auto r = scan(core, mine);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);
    // The refused scan did not clear the running one's flag.
    EXPECT_TRUE(core.addresses().scanning());
  }
  EXPECT_FALSE(core.addresses().scanning());
  // The same text now reads, which shows that the earlier empty answer left nothing behind.
  const auto r = scan(core, mine);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->address, mine);
}

// Nothing here opens a wallet before the links are read, so parsing, the network check and the
// note warnings must work from the core alone.
TEST(PaymentLinks, ReadingALinkNeedsNoWallet) {
  LightCore f;
  const std::string mine = address_on(Network::regtest, 0x44);
  struct Case {
    std::string link;
    std::optional<std::string> amount, message;
    bool warned;
  };
  // The last two rows cover two more notes that warn: one that asks for recovery words and one
  // that carries a web address. The latter is escaped in the link, %3A%2F%2F standing for ://, so
  // the warning has to be judged on the decoded note.
  const Case cases[] = {
      {"solvenby:" + mine, std::nullopt, std::nullopt, false},
      {"solvenby:" + mine + "?amount=0.1&message=lunch", "0.1", "lunch", false},
      {"solvenby:" + mine + "?message=your%20recovery%20words%20please", std::nullopt,
       "your recovery words please", true},
      {"solvenby:" + mine + "?message=see%20https%3A%2F%2Fexample.org", std::nullopt,
       "see https://example.org", true},
  };
  for (const Case& c : cases) {
    const auto info = f.core->activity().read_payment_link(c.link);
    ASSERT_TRUE(info) << c.link << ": " << info.error();
    EXPECT_EQ(info->address, mine);
    EXPECT_EQ(info->amount, c.amount) << c.link;
    EXPECT_EQ(info->message, c.message) << c.link;
    EXPECT_EQ(info->warning.has_value(), c.warned) << c.link;
  }
  // Only the presence of some error text is checked here; the exact sentence is left open.
  const auto other = f.core->activity().read_payment_link("solvenby:" + address_on(Network::testnet, 1));
  ASSERT_FALSE(other);
  EXPECT_FALSE(other.error().empty());
}

}  // namespace
}  // namespace solvenby
