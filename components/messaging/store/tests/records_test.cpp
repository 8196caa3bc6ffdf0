/*
 * Checks the small record encoders and readers as pure functions, with no store behind them. Good
 * values go through encode and read and must come back equal. Bad ones are built by hand or by
 * altering good bytes, so that a case breaks one rule at a time. Refusals are compared by their
 * message, so changing an error text breaks these tests too.
 */
#include "messaging/store/records.h"

#include <gtest/gtest.h>

#include "common/codec.h"

namespace solvenby::messaging {
namespace {

// Builds a pin list by hand: a u32 count, then for each pin a length-prefixed name and 32 raw
// bytes. Names differ by letter ("aaaaa", "bbbbb"), so a refusal of count 4 cannot come from
// duplicate names.
Bytes pins_bytes(std::uint32_t count, std::size_t name_len, std::size_t extra = 0) {
  codec::Writer w;
  codec::write_u32(w, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    codec::write_bytes(w, Bytes(name_len, 'a' + i));
    codec::write_raw(w, Bytes(32, 7));
  }
  for (std::size_t i = 0; i < extra; ++i) codec::write_u8(w, 0);
  return w.take();
}

TEST(RelayPinList, ReadsBackAndRefuses) {
  const RelayPins pins = {{"a.example:1", Hash256{}}, {"b.example:2", Hash256{}}};
  EXPECT_EQ(*read_relay_pins(encode_relay_pins(pins)), pins);
  EXPECT_TRUE(read_relay_pins(empty_pin_list())->empty());
  // Both limits at once: three pins and 100-byte names still pass, while the cases below go one
  // past each.
  EXPECT_TRUE(read_relay_pins(pins_bytes(3, 100)));
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"count 4", pins_bytes(4, 5)},
      {"101-byte name", pins_bytes(1, 101)},
      {"one byte too many", pins_bytes(1, 5, 1)},
      {"cut short", [] { Bytes b = pins_bytes(1, 5); b.pop_back(); return b; }()},
      {"name not UTF-8", [] { Bytes b = pins_bytes(1, 2); b[8] = 0xff; return b; }()},
  };
  for (const auto& c : cases) {
    auto r = read_relay_pins(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "chat data is damaged: relay pins") << c.name;
  }
  // An empty relay list needs no pins; otherwise one relay without a pin makes the answer false.
  EXPECT_TRUE(all_relays_pinned({}, {}));
  EXPECT_FALSE(all_relays_pinned({"a.example:1"}, {}));
  EXPECT_TRUE(all_relays_pinned({"a.example:1"}, pins));
  EXPECT_FALSE(all_relays_pinned({"a.example:1", "c.example:1"}, pins));
}

TEST(SmallRecords, ExactSizes) {
  const ContactRecord c{Hash256{}, Hash256{}, 99, true};
  const Bytes bytes = encode_contact_record(c);
  // 73 bytes are two 32-byte hashes, a u64 and one flag byte; a byte less or more is refused.
  ASSERT_EQ(bytes.size(), 73u);
  EXPECT_EQ(*read_contact_record(bytes), c);
  for (std::size_t n : {72u, 74u}) {
    auto r = read_contact_record(Bytes(n, 0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "chat data is damaged: contact");
  }
  EXPECT_TRUE(key32(Bytes(32, 1)));
  EXPECT_EQ(key32(Bytes(31, 1)).error().message(), "chat data is damaged: bad key length");
  // The offset is 1 and the value little-endian, so the byte 1 right after the skipped zero reads
  // as 1.
  EXPECT_EQ(*read_u64_at(Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0}, 1), 1u);
  EXPECT_EQ(read_u64_at(Bytes(8, 0), 1).error().message(), "chat data is damaged: short record");
  // An offset past the end must be refused as well: 4 minus 9 would wrap around in unsigned
  // arithmetic.
  EXPECT_EQ(read_u64_at(Bytes(4, 0), 9).error().message(), "chat data is damaged: short record");
}

TEST(RelayListRecord, VersionThenList) {
  const RelayList relays = {"a.example:1"};
  auto back = decode_relays(encode_relays(5, relays));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, 5u);
  EXPECT_EQ(back->second, relays);
  Bytes longer = encode_relays(5, relays);
  longer.push_back(0);
  EXPECT_EQ(decode_relays(longer).error().message(), "chat data is damaged: relays");
  // The encoder writes the duplicate without complaint; it is the reader that refuses it.
  EXPECT_EQ(decode_relays(encode_relays(1, {"a:1", "a:1"})).error().message(), "chat data is damaged: relays");
}

TEST(BackupReaders, KindsLengthsAndTexts) {
  const std::string good(64, 'a');
  const std::string text = "{\"key\":\"" + good + "\",\"short\":\"abcd\",\"odd\":\"xyz\",\"num\":5}";
  auto doc = contract::JsonDocument::parse(text);
  ASSERT_TRUE(doc);
  const auto root = doc->root();
  EXPECT_EQ(json_key_field(root, "key")->hex(), good);
  // "abcd" is valid hex but only two bytes, hence the length error; "xyz" is not hex and gives the
  // backup error.
  EXPECT_EQ(json_key_field(root, "short").error().message(), "chat data is damaged: bad key length");
  for (const char* field : {"odd", "num", "missing"})
    EXPECT_EQ(json_key_field(root, field).error().message(), "chat data is damaged: backup") << field;
  EXPECT_EQ(json_key(root).error().message(), "chat data is damaged: backup");
  EXPECT_EQ(*json_string(*root.find("short")), "abcd");
  EXPECT_TRUE(short_name(std::string(64, 'n')));
  EXPECT_EQ(short_name(std::string(65, 'n')).error().message(), "chat data is damaged: backup");
}

TEST(PickleJson, AQuotedStringBothWays) {
  const Secret pickle(as_bytes("AbC+/09"));
  const Secret json = *pickle_to_json(pickle, "group link");
  EXPECT_EQ(json.text(), "\"AbC+/09\"");
  // The quotes are added and removed around the same bytes, and "/" stays unescaped.
  EXPECT_TRUE(pickle_from_json(json.view(), "group link")->equals(pickle.view()));
  EXPECT_EQ(pickle_to_json(Secret(), "group link").error().message(), "chat data is damaged: group link");
  for (std::string_view bad : {"AbC", "[\"AbC\"]", "\"AbC", ""})
    EXPECT_EQ(pickle_from_json(as_bytes(bad), "session").error().message(), "chat data is damaged: session") << bad;
}

}  // namespace
}  // namespace solvenby::messaging
