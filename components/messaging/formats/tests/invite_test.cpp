/*
 * Tests invites from signing through the link and back, and the refusals at each stage. A
 * fixed-seed maker signs invites with the production body encoder; tables of altered links, raw
 * bytes and fields then check which error comes out. Link, decode and verify failures have
 * separate tests because parsing looks at neither signature nor expiry.
 */
#include "messaging/formats/invite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "common/hex.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;

// A recognisable filler of one repeated byte. It need not be a real key, as decoding takes 32
// bytes as they come.
Hash256 key(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

struct Maker {
  // The fixed seed gives the same key pair on each run.
  ed25519::SigningKey signer = *ed25519::SigningKey::from_seed(Bytes(32, 0x31));

  // Signs last, since the signature covers all the other fields, the signer's own public key
  // included. The default expiry of 2000 is what the times 1999 and 2000 in the tests refer to.
  Invite make(RelayList relays, AddressList addresses, std::uint64_t expires = 2000) const {
    Invite inv;
    inv.relays = std::move(relays);
    inv.addresses = std::move(addresses);
    inv.curve = key(1);
    inv.ed25519 = signer.public_key();
    inv.one_time_key = key(2);
    inv.mailbox = key(3);
    inv.expires = expires;
    sign(inv);
    return inv;
  }
  // Goes through encode_body with the same prefix that verify uses. A field changed after this
  // call leaves the signature stale, which the verify tests rely on.
  void sign(Invite& inv) const {
    codec::Writer body;
    inv.encode_body(body);
    inv.signature = signer.sign(invite::kSignaturePrefix, body.view());
  }
};

Invite standard(const Maker& m) {
  return m.make({"a.example:9333", "b.example:9333"}, {key(10), key(11)});
}

// When a link parses against expectation there is no error to read, so Damaged is returned, a kind
// the callers do not expect; their comparison then fails too.
ChatError::Kind parse_error(std::string_view link) {
  auto r = invite::parse_uri(link);
  EXPECT_FALSE(r) << link;
  return r ? K::Damaged : r.error().kind;
}

TEST(Invite, LinkRoundTripsAndVerifies) {
  const Maker m;
  const Invite inv = standard(m);
  const std::string link = inv.to_uri();
  // The first two hex digits are the version byte, 3 here because the standard invite has
  // addresses.
  EXPECT_TRUE(link.starts_with("solvenby:chat?i=03"));
  auto back = invite::parse_uri(link);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, inv);
  EXPECT_EQ(back->to_uri(), link);
  EXPECT_TRUE(back->verify(1999));

  // Signed bytes: the prefix, then the body.
  const Bytes signed_bytes = invite::signed_bytes(inv);
  // The prefix is 19 characters long.
  EXPECT_EQ(std::string(signed_bytes.begin(), signed_bytes.begin() + 19), "SLVB/chat-invite/v2");

  // White space around it and upper-case hex digits are accepted.
  std::string upper = link;
  // Starts at 16 to leave the prefix alone, which is matched with regard to case.
  std::transform(upper.begin() + 16, upper.end(), upper.begin() + 16,
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  for (const std::string& variant : {"  " + link + "\n", "\t" + link + " \r\n", upper}) {
    auto r = invite::parse_uri(variant);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, inv);
  }
}

TEST(Invite, AVersionTwoInviteReadsAndVerifies) {
  const Maker m;
  const Invite inv = m.make({"a.example:9333"}, {});
  EXPECT_EQ(inv.version(), 2);
  auto back = invite::parse_uri(inv.to_uri());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->addresses.empty());
  EXPECT_TRUE(back->verify(5));
}

// The sum is 1 for the version, 128 for four keys, 316 for relays (a count of 4 and three times 4
// + 100), 100 for addresses (4 + 96), 8 for the expiry and 64 for the signature. In hex behind the
// prefix that makes 1250 characters, well under the link limit. The names differ because equal
// ones would be refused.
TEST(Invite, TheLargestInviteIs617Bytes) {
  const Maker m;
  const Invite inv = m.make({std::string(99, 'a') + "1", std::string(99, 'b') + "2", std::string(99, 'c') + "3"},
                            {key(10), key(11), key(12)});
  const std::string link = inv.to_uri();
  EXPECT_EQ(link.size(), 16u + 2 * 617);
  EXPECT_TRUE(invite::parse_uri(link));
}

// Each case breaks one rule of a good link. One added digit fails on the odd length, while two
// decode as hex and leave a byte over. Removing two digits takes the last byte of the signature.
// The longest text is 16 + 1985 = 2001 characters, one above the limit.
TEST(Invite, LinkRefusals) {
  const Maker m;
  const std::string link = standard(m).to_uri();
  std::string capital = link;
  // Covers "solvenby:chat", the 13 characters before the question mark.
  for (std::size_t i = 0; i < 13; ++i)
    capital[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[i])));
  const std::string hex_part = link.substr(16);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"prefix in capitals", capital},
      {"prefix alone", "solvenby:chat?i="},
      {"shorter than the prefix", "solvenby:chat"},
      {"odd digit count", link + "0"},
      {"a byte after the signature", link + "00"},
      {"a non-hex digit", link.substr(0, link.size() - 2) + "zz"},
      {"another scheme", "solvenbx:chat?i=" + hex_part},
      {"version 4", "solvenby:chat?i=04" + hex_part.substr(2)},
      {"version 1", "solvenby:chat?i=01" + hex_part.substr(2)},
      {"cut short", link.substr(0, link.size() - 2)},
      {"2,001 bytes", "solvenby:chat?i=" + std::string(1985, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), K::InvalidInvite) << c.name;

  // Only the trimmed text counts towards the limit.
  EXPECT_TRUE(invite::parse_uri(std::string(3000, ' ') + link + std::string(3000, '\n')));
}

TEST(Invite, DecodeRefusals) {
  const Maker m;
  // Writes the body by hand because encode_body derives the version from the addresses and cannot
  // produce a mismatch. The signature is copied unchanged and no longer fits, which does not
  // matter: decode does not check it.
  auto body = [&](const Invite& inv, std::uint8_t version, std::size_t address_count) {
    codec::Writer w;
    codec::write_u8(w, version);
    inv.curve.encode(w);
    inv.ed25519.encode(w);
    inv.one_time_key.encode(w);
    inv.mailbox.encode(w);
    payload::write_relays(w, inv.relays);
    if (version == 3) {
      codec::write_u32(w, static_cast<std::uint32_t>(address_count));
      for (std::size_t i = 0; i < address_count; ++i) key(static_cast<std::uint8_t>(40 + i)).encode(w);
    }
    codec::write_u64(w, inv.expires);
    w.put(inv.signature);
    return w.take();
  };
  const Invite two = m.make({"a:1", "b:1"}, {key(1), key(2)});
  const Invite none = m.make({}, {});
  // Four addresses fail on the list's own limit, before the count is compared with the relays. In
  // the last case the first byte, 3, passes as the version; the 39 bytes after it hold one key and
  // only part of the second.
  const struct {
    const char* name;
    Bytes input;
    DecodeError error;
  } cases[] = {
      {"version 4", body(two, 4, 0), DecodeError::invalid("invite version")},
      {"version 1", body(two, 1, 0), DecodeError::invalid("invite version")},
      {"two relays, three addresses", body(two, 3, 3), DecodeError::invalid("invite addresses")},
      {"relays, no addresses", body(two, 3, 0), DecodeError::invalid("invite addresses")},
      {"no relays, one address", body(none, 3, 1), DecodeError::invalid("invite addresses")},
      {"four addresses", body(two, 3, 4), DecodeError::too_long(4, 3)},
      {"cut short", Bytes(40, 3), DecodeError::unexpected_end()},
  };
  for (const auto& c : cases) {
    codec::Reader r(c.input);
    auto got = invite::decode(r);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name << ": " << got.error().message();
  }
}

TEST(Invite, VerifyRefusals) {
  const Maker m;
  const Invite good = standard(m);
  EXPECT_TRUE(good.verify(1999));
  EXPECT_EQ(good.verify(2000).error().kind, K::InviteExpired);  // at the expiry time
  EXPECT_EQ(good.verify(5000).error().kind, K::InviteExpired);

  // Each change is made without signing again. Dropping the addresses also turns the version byte
  // from 3 to 2. An expiry of 100 is reported as expired although the signature is stale as well,
  // because verify looks at the time first.
  const struct {
    const char* name;
    void (*change)(Invite&);
    ChatError::Kind want;
  } cases[] = {
      {"changed mailbox", [](Invite& i) { i.mailbox.bytes[0] ^= 1; }, K::InvalidInvite},
      {"changed relay", [](Invite& i) { i.relays[0] = "c.example:9333"; }, K::InvalidInvite},
      {"addresses dropped", [](Invite& i) { i.addresses.clear(); }, K::InvalidInvite},
      {"changed signature", [](Invite& i) { i.signature[10] ^= 1; }, K::InvalidInvite},
      {"expiry moved later", [](Invite& i) { i.expires = 3000; }, K::InvalidInvite},
      {"expiry moved into the past", [](Invite& i) { i.expires = 100; }, K::InviteExpired},
      {"a key that is no point", [](Invite& i) { i.ed25519 = key(0xff); }, K::InvalidInvite},
      // The identity point with R = identity and s = 0 satisfies the plain
      // equation; strict verification refuses the small-order key.
      {"small-order key",
       [](Invite& i) {
         // A 1 followed by zeros encodes the identity point. The same bytes go into the first half
         // of the signature as R, and the zero second half is s.
         i.ed25519 = Hash256{};
         i.ed25519.bytes[0] = 1;
         i.signature.fill(0);
         i.signature[0] = 1;
       },
       K::InvalidInvite},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so changes do not add up. The time 1000 lies before the original
    // expiry, which lets the signature check be reached.
    Invite inv = good;
    c.change(inv);
    auto r = inv.verify(1000);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.want) << c.name;
  }
}

}  // namespace
}  // namespace solvenby::messaging
