/*
 * Checks that chat payloads survive encoding and decoding, and that malformed bytes are refused
 * with the exact error expected. The accepting tests build payload values from filler keys and
 * ids, encode them with to_vec and compare what decode_exact returns. The refusing tests assemble
 * bytes field by field behind a common header, so that one field can break a rule while what
 * precedes it stays well formed. A last group calls the relay name rules directly, and a folder of
 * seed files checks the codec against bytes it did not write itself.
 */
#include "messaging/formats/payload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace solvenby::messaging {
namespace {

Hash256 key(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}
Id16 id(std::uint8_t b) {
  Id16 out;
  out.fill(b);
  return out;
}

// Builds a roster entry whose keys all derive from n: for n = 1 they are filled with 1, 101 and
// 201, and the fallback key with 51. Only odd n gets a fallback, so a roster of neighbouring
// numbers covers both forms. Keep n at 55 or below, since n + 200 must fit in a byte.
RosterMember member(std::uint8_t n, AddressList addresses = {}) {
  RosterMember m{key(n), key(n + 100), key(n + 200), {}, std::nullopt, std::move(addresses)};
  // One relay per address, because the decoder refuses any other non-zero address count. The size
  // comes from m.addresses, as the parameter has already been moved from.
  m.relays.assign(m.addresses.size(), "");
  for (std::size_t i = 0; i < m.relays.size(); ++i) m.relays[i] = "r" + std::to_string(i) + ".example:9";
  if (n % 2) m.fallback = FallbackKey{n, key(n + 50)};
  return m;
}

// One payload of every kind, the address-carrying forms included.
std::vector<Payload> every_kind() {
  const RelayList relays = {"a.example:1", "b.example:2"};
  const AddressList addresses = {key(1), key(2)};
  std::vector<Payload> out;
  auto add = [&](PayloadBody body) { out.push_back(Payload{id(7), 1700000000, std::move(body)}); };
  HelloBody hello{key(3), {}, "Ada", key(4), key(5), 9, relays, addresses};
  // A filler, not a real signature: the round trip relies on decoding leaving signatures
  // unverified.
  hello.signature.fill(0x66);
  add(hello);
  // Without addresses the same body takes its other wire form, kind 0 instead of 14.
  hello.addresses.clear();
  add(hello);
  add(TextBody{"hello \xF0\x9F\x98\x80"});
  add(PaymentRequestBody{id(1), "SLVB", "1.5", "slvb1qq", "for lunch"});
  add(PaidBody{id(1), "ab12"});
  add(WelcomeBody{{"Bo", key(6), 3, relays, addresses}});
  add(WelcomeBody{{"", key(6), 0, {}, {}}});
  add(RelaysBody{4, relays, addresses});
  add(RelaysBody{4, relays, {}});
  add(FallbackBody{{12, key(8)}});
  add(AgainBody{{"Cy", key(9), 5, relays, addresses}});
  add(GroupInviteBody{id(2), "Friends"});
  add(GroupInboxBody{id(2), key(10), 77, relays, addresses});
  add(GroupInboxBody{id(2), key(10), 0, {}, {}});
  add(GroupRosterBody{id(2), 3, "Friends", {member(1), member(2)}});
  add(GroupRosterBody{id(2), 3, "Friends", {member(1, {key(20)}), member(2)}});
  add(GroupLeaveBody{id(2)});
  add(GroupHelloBody{id(2), "Di"});
  add(GroupEpochBody{id(2), 8});
  return out;
}

TEST(Payload, EveryKindRoundTripsInItsWireForm) {
  // Kind bytes in the order every_kind adds its payloads, so a payload added there needs its kind
  // at the same position here. Bodies with two forms appear as pairs, the address-carrying one
  // first, such as 14 then 0 for the hello.
  const std::uint8_t wire[] = {14, 0, 1, 2, 3, 15, 4, 16, 5, 6, 17, 8, 18, 9, 10, 19, 11, 12, 13};
  const auto payloads = every_kind();
  // Stops the test before the loop could index past the end of wire.
  ASSERT_EQ(payloads.size(), std::size(wire));
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const Bytes bytes = payloads[i].to_vec();
    // The kind byte follows the 16-byte id and the 8-byte time, hence offset 24.
    EXPECT_EQ(bytes[24], wire[i]) << i;
    auto back = payload::decode_exact(bytes);
    ASSERT_TRUE(back) << i << ": " << back.error().message();
    EXPECT_EQ(*back, payloads[i]) << i;
    // A single extra byte must be refused, so that a payload has no second encoding with padding
    // behind it.
    Bytes longer = bytes;
    longer.push_back(0);
    auto trailing = payload::decode_exact(longer);
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error(), DecodeError::trailing_bytes());
  }
}

TEST(Payload, GroupInboxWithoutAddressesDropsStampAndRelays) {
  // The stamp 99 and the relay are set on purpose: with no addresses the encoder picks the form
  // that has no room for them. Such a body does not compare equal after a round trip, which is why
  // every_kind uses stamp 0 and no relays for this form.
  const Payload p{id(1), 5, GroupInboxBody{id(2), key(3), 99, {"a.example:1"}, {}}};
  const Bytes bytes = p.to_vec();
  // 73 bytes in all: id, time, kind, group id and one key, with nothing after the key.
  EXPECT_EQ(bytes.size(), 16u + 8 + 1 + 16 + 32);
  auto back = payload::decode_exact(bytes);
  ASSERT_TRUE(back);
  const auto& inbox = std::get<GroupInboxBody>(back->body);
  EXPECT_EQ(inbox.stamp, 0u);
  EXPECT_TRUE(inbox.relays.empty());
}

// The raw bytes of a payload: header with `kind`, then what `body` writes.
Bytes raw(std::uint8_t kind, const std::function<void(codec::Writer&)>& body) {
  codec::Writer w;
  codec::write_raw(w, id(1));
  codec::write_u64(w, 1);
  codec::write_u8(w, kind);
  body(w);
  return w.take();
}
void text(codec::Writer& w, std::string_view t) {
  payload::write_text(w, t);
}
void relays(codec::Writer& w, const RelayList& r) {
  payload::write_relays(w, r);
}
// Writes a count and then n different keys, filled with first, first + 1 and so on. The count is
// not tied to the relays written before it, which lets a case make the two disagree.
void addresses(codec::Writer& w, std::size_t n, std::uint8_t first = 1) {
  codec::write_u32(w, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) key(static_cast<std::uint8_t>(first + i)).encode(w);
}
// The hello fields that come before the relays. A case appends relays and addresses itself, so the
// refusal has to come from those two lists.
void hello_head(codec::Writer& w) {
  key(1).encode(w);
  codec::write_raw(w, Bytes(64, 2));
  text(w, "Ada");
  key(3).encode(w);
  key(4).encode(w);
  codec::write_u64(w, 1);
}
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}
// Writes one member up to its fallback flag. No fallback key follows, so only flag 0 gives a
// complete member. In kinds with addresses the caller writes that member's list straight
// afterwards.
void write_member_raw(codec::Writer& w, std::uint8_t curve, std::uint8_t inbox, std::size_t relay_count,
                      std::uint8_t fallback_flag = 0) {
  key(curve).encode(w);
  key(curve + 1).encode(w);
  key(inbox).encode(w);
  RelayList r;
  for (std::size_t i = 0; i < relay_count; ++i) r.push_back("m" + std::to_string(i) + ".example:1");
  relays(w, r);
  codec::write_u8(w, fallback_flag);
}
// The count is written as given, whatever number of members the caller adds, so a count can be
// tested without its members.
void roster_head(codec::Writer& w, std::uint32_t count) {
  codec::write_raw(w, id(9));
  codec::write_u64(w, 1);
  text(w, "G");
  codec::write_u32(w, count);
}

// Many inputs end right after the field at fault. The error must therefore be raised as that field
// is read; a check made later would report unexpected_end instead. For example, the 33-member case
// holds a count and no members, so the limit has to be applied before the first member is read.
TEST(Payload, Refusals) {
  const RelayList three = {"a.example:1", "b.example:1", "c.example:1"};
  const struct {
    const char* name;
    Bytes input;
    DecodeError error;
  } cases[] = {
      {"kind 20", raw(20, [](auto&) {}), DecodeError::invalid("message type")},
      {"kind 255", raw(255, [](auto&) {}), DecodeError::invalid("message type")},
      {"header cut short", Bytes(20, 0), DecodeError::unexpected_end()},
      {"kind 14, 2 addresses for 3 relays",
       raw(14, [&](auto& w) { hello_head(w); relays(w, three); addresses(w, 2); }),
       DecodeError::invalid("addresses")},
      {"kind 14, no addresses",
       raw(14, [&](auto& w) { hello_head(w); relays(w, three); addresses(w, 0); }),
       DecodeError::invalid("addresses")},
      {"four addresses",
       raw(14, [&](auto& w) { hello_head(w); relays(w, three); addresses(w, 4); }),
       DecodeError::too_long(4, 3)},
      {"text of 4001 one-byte characters", raw(1, [](auto& w) { text(w, std::string(4001, 'x')); }),
       DecodeError::invalid("text")},
      {"text of 16001 bytes", raw(1, [](auto& w) { text(w, std::string(16001, 'x')); }),
       DecodeError::too_long(16001, 16000)},
      {"text not UTF-8", raw(1, [](auto& w) { text(w, "a\xC0\x80"); }), DecodeError::invalid("text")},
      {"text length past the end", raw(1, [](auto& w) { codec::write_u32(w, 10); }),
       DecodeError::unexpected_end()},
      {"name of 65 characters",
       raw(4, [](auto& w) { text(w, std::string(65, 'n')); }), DecodeError::invalid("name")},
      {"coin of 17 characters",
       raw(2, [](auto& w) { codec::write_raw(w, id(1)); text(w, std::string(17, 'c')); }),
       DecodeError::invalid("coin")},
      {"group name of 65 characters",
       raw(8, [](auto& w) { codec::write_raw(w, id(1)); text(w, std::string(65, 'g')); }),
       DecodeError::invalid("group name")},
      {"txid of 129 characters",
       raw(3, [](auto& w) { codec::write_raw(w, id(1)); text(w, std::string(129, 't')); }),
       DecodeError::invalid("txid")},
      {"two equal relays",
       raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {"a.example:1", "a.example:1"}); }),
       DecodeError::invalid("relays")},
      {"an empty relay name", raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {""}); }),
       DecodeError::invalid("relays")},
      {"a space in a relay name",
       raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {"a example:1"}); }),
       DecodeError::invalid("relays")},
      {"a relay name of 101 characters",
       raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {std::string(101, 'a')}); }),
       DecodeError::invalid("relay")},
      {"four relays",
       raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {"a:1", "b:1", "c:1", "d:1"}); }),
       DecodeError::too_long(4, 3)},
      {"relays announcement without relays", raw(5, [](auto& w) { codec::write_u64(w, 1); relays(w, {}); }),
       DecodeError::invalid("relays")},
      {"fallback flag 2",
       raw(10, [](auto& w) { roster_head(w, 1); write_member_raw(w, 1, 2, 0, 2); }),
       DecodeError::invalid("fallback")},
      {"empty roster", raw(10, [](auto& w) { roster_head(w, 0); }), DecodeError::invalid("roster")},
      {"two members of one curve",
       raw(10, [](auto& w) { roster_head(w, 2); write_member_raw(w, 1, 2, 0); write_member_raw(w, 1, 3, 0); }),
       DecodeError::invalid("roster")},
      {"two members of one inbox",
       raw(10, [](auto& w) { roster_head(w, 2); write_member_raw(w, 1, 9, 0); write_member_raw(w, 5, 9, 0); }),
       DecodeError::invalid("roster")},
      {"33 members", raw(10, [](auto& w) { roster_head(w, 33); }), DecodeError::too_long(33, 32)},
      {"kind 19 with no member carrying addresses",
       raw(19, [](auto& w) {
         // Both members have a relay but an empty address list. A roster without any address
         // belongs in kind 10, so kind 19 is refused here even though each member is well formed
         // by itself.
         roster_head(w, 2);
         write_member_raw(w, 1, 2, 1);
         addresses(w, 0);
         write_member_raw(w, 5, 6, 1);
         addresses(w, 0);
       }),
       DecodeError::invalid("roster")},
      {"kind 19 with addresses not one per relay",
       raw(19, [](auto& w) { roster_head(w, 1); write_member_raw(w, 1, 2, 2); addresses(w, 1); }),
       DecodeError::invalid("addresses")},
      {"kind 19 with an address two members share",
       raw(19, [](auto& w) {
         // Curve and inbox keys differ between the two members, which leaves the shared address,
         // filled with 40, as the only clash.
         roster_head(w, 2);
         write_member_raw(w, 1, 2, 1);
         addresses(w, 1, 40);
         write_member_raw(w, 5, 6, 1);
         addresses(w, 1, 40);
       }),
       DecodeError::invalid("roster")},
  };
  // The error is compared as a whole, so too_long cases also pin the count found and the limit, as
  // in too_long(4, 3).
  for (const auto& c : cases) {
    auto r = payload::decode_exact(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

// Both limits are met exactly: 4,000 characters and 16,000 bytes. The name below has 64 characters
// in 128 bytes, so a limit counted in bytes would refuse it.
TEST(Payload, TextLimitsCountCharactersNotBytes) {
  // 4,000 four-byte characters (16,000 bytes) are within the limit.
  const Payload p{id(1), 2, TextBody{repeat("\xF0\x9F\x98\x80", 4000)}};
  auto back = payload::decode_exact(p.to_vec());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
  const Payload name{id(1), 2, GroupHelloBody{id(3), repeat("\xC3\xA9", 64)}};
  EXPECT_TRUE(payload::decode_exact(name.to_vec()));
}

TEST(Payload, ARosterOf32MembersWithAddressesFits) {
  std::vector<RosterMember> members;
  // Keys stay distinct across the full roster: the member keys run over 0 to 31, 100 to 131 and
  // 200 to 231, and the addresses over 60 to 91. An overlap between members would be refused as a
  // bad roster.
  for (std::uint8_t i = 0; i < 32; ++i) members.push_back(member(i, {key(static_cast<std::uint8_t>(i + 60))}));
  const Payload p{id(1), 2, GroupRosterBody{id(2), 1, "Big", members}};
  auto back = payload::decode_exact(p.to_vec());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, p);
}

// The fuzz target's starting inputs are written by a Python script of their
// own (formats/fuzz/gen_seeds.py): each is a payload that reads and writes
// back byte for byte.
TEST(Payload, TheIndependentlyWrittenSeedsReadAndWriteBack) {
  const std::filesystem::path folder =
      std::filesystem::path(SOLVENBY_SOURCE_DIR) / "components/messaging/formats/fuzz/chat_payload_fuzz_seeds";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps newline bytes unchanged on platforms that translate them in text mode.
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto p = payload::decode_exact(bytes);
    ASSERT_TRUE(p) << entry.path() << ": " << p.error().message();
    EXPECT_EQ(p->to_vec(), bytes) << entry.path();
    ++seen;
  }
  // Without the count an empty folder would pass. Adding or removing a seed means changing this
  // number.
  EXPECT_EQ(seen, 20u);
}

TEST(RelayNames, CharacterAndLengthRules) {
  EXPECT_TRUE(payload::relay_name_valid("[::1]:9333"));
  EXPECT_TRUE(payload::relay_name_valid("relay_1.example-net:9333"));
  EXPECT_TRUE(payload::relay_name_valid(std::string(100, 'a')));
  EXPECT_FALSE(payload::relay_name_valid(std::string(101, 'a')));
  EXPECT_FALSE(payload::relay_name_valid(""));
  EXPECT_FALSE(payload::relay_name_valid("relay/x"));
  EXPECT_FALSE(payload::relay_name_valid("r\xC3\xA9lay"));
  // An empty list passes the general rule; the relays announcement, kind 5, refuses it separately.
  EXPECT_TRUE(payload::relays_valid({}));
  EXPECT_FALSE(payload::relays_valid({"a:1", "b:1", "c:1", "d:1"}));
  EXPECT_FALSE(payload::relays_valid({"a:1", "a:1"}));
  // Names are compared byte for byte, so a difference in case makes two relays distinct.
  EXPECT_TRUE(payload::relays_valid({"a:1", "A:1"}));
}

}  // namespace
}  // namespace solvenby::messaging
