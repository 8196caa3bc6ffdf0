/*
 * Checks announcement::verify() and announcement::signed_bytes() against a fixed key and a fixed
 * clock. Most cases start from sample(), change a field, have publish() sign and print it as JSON,
 * and pass the text to check(). Where a case targets a rule behind the signature check, the
 * changed values are signed as well, so the signature holds and the rule itself has to answer. One
 * case takes its text from a Python signer instead, so that the byte layout is not confirmed by
 * the C++ code alone.
 */
#include "wallet_core/records/announcement.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"
#include "wire/ed25519.h"

namespace solvenby {
namespace {

using Kind = AnnouncementError::Kind;
// The clock handed to verify(), in seconds; the time cases are set relative to it, so results do
// not depend on the day of the run.
constexpr std::uint64_t kNow = 1'800'000'000;

class AnnouncementTest : public ::testing::Test {
 protected:
  AnnouncementTest() : key(*ed25519::SigningKey::from_seed(Bytes(32, 7))) {}

  // A valid announcement, issued an hour before kNow and expiring 30 days after it, well inside
  // the 180-day window. Tests that change one field rely on the others being acceptable.
  static announcement::Wire sample() {
    announcement::Wire w;
    w.network = "testnet";
    w.id = 42;
    w.level = AnnouncementLevel::important;
    w.text = "Version 2.1.0 fixes the sync stall seen since Monday.";
    w.issued = kNow - 3600;
    w.expires = kNow + 30 * 86400;
    w.min_version = "2.1.0";
    return w;
  }

  // Signs the values (after `tamper` changes what is published, when given).
  std::string publish(const announcement::Wire& w, const announcement::Wire* published = nullptr) {
    // The signature covers `w` while the JSON shows `p`. Passing a different `published` therefore
    // gives a real signature over other values, which is how tampering is imitated.
    const Bytes msg = announcement::signed_bytes(w).value();
    const auto sig = key.sign({}, msg);
    const announcement::Wire& p = published ? *published : w;
    nlohmann::json j;
    j["network"] = p.network;
    j["id"] = p.id;
    // Indexed by the enum's number, so the order must stay info 0, important 1, critical 2; the
    // level byte in the signed bytes uses the same numbers.
    static const char* levels[] = {"info", "important", "critical"};
    j["level"] = levels[static_cast<int>(p.level)];
    j["text"] = p.text;
    j["issued"] = p.issued;
    j["expires"] = p.expires;
    if (p.min_version) j["min_version"] = *p.min_version;
    j["signature"] = hex::encode(sig);
    // dump() writes no spaces and sorts the keys. The text replacements in SizeAndFormatRefusals
    // depend on this exact spelling, such as "id":42.
    return j.dump();
  }

  Result<announcement::Announcement, AnnouncementError> check(const std::string& bytes,
                                                              std::uint64_t now = kNow) {
    return announcement::verify(bytes, key.public_key(), Network::testnet, now);
  }

  ed25519::SigningKey key;
};

TEST_F(AnnouncementTest, GenuineIsAccepted) {
  const auto w = sample();
  const auto a = check(publish(w)).value();
  EXPECT_EQ(a, (announcement::Announcement{w.network, w.id, w.level, w.text, w.issued, w.expires,
                                           w.min_version}));
  // An info announcement needs no min_version; null reads as absent.
  auto info = sample();
  info.level = AnnouncementLevel::info;
  info.min_version.reset();
  std::string text = publish(info);
  EXPECT_TRUE(check(text));
  // Inserted just before the closing brace. The signature still holds because null and absent sign
  // the same bytes.
  text.insert(text.size() - 1, ",\"min_version\":null");
  EXPECT_TRUE(check(text));
}

TEST_F(AnnouncementTest, SignedBytesLayout) {
  announcement::Wire w;
  w.network = "regtest";
  // Eight different bytes, so a wrong byte order would show in the expected hex.
  w.id = 0x0102030405060708;
  w.level = AnnouncementLevel::critical;
  w.issued = 1;
  w.expires = 0x100;
  w.min_version = "1.2.3";
  w.text = "hi";
  const Bytes b = announcement::signed_bytes(w).value();
  // Expected order: tag, network length and network, id, level, issued, expires, version length
  // and version, text length and text. Numbers are big-endian; the text length takes two bytes,
  // the other two lengths one each.
  EXPECT_EQ(hex::encode(b), hex::encode(as_bytes(std::string_view("SLVB/announcement/v1"))) + "07" +
                                hex::encode(as_bytes(std::string_view("regtest"))) +
                                "0102030405060708" + "02" + "0000000000000001" +
                                "0000000000000100" + "05" +
                                hex::encode(as_bytes(std::string_view("1.2.3"))) + "0002" + "6869");
  // Absent and null min_version give the same bytes: M is 0.
  w.min_version.reset();
  // The fixed part is 20 (tag) + 1 + 8 + 1 + 8 + 8 + 1 + 2 = 49 bytes; the network adds 7, the
  // version 0 and the text 2.
  EXPECT_EQ(announcement::signed_bytes(w).value().size(), 49u + 7 + 0 + 2);
}

TEST_F(AnnouncementTest, SignedByAnIndependentSigner) {
  // PyNaCl builds the signed bytes and signs; our reader must accept it.
  const std::string out = test::run_python(R"(
import json, struct, nacl.signing
k = nacl.signing.SigningKey(bytes([9]) * 32)
net, text, mv = b"testnet", "Maintenance on Sunday, 10:00 UTC.", b"0.2.10"
msg = (b"SLVB/announcement/v1" + bytes([len(net)]) + net + struct.pack(">QB", 7, 1)
       + struct.pack(">QQ", 1799990000, 1800090000) + bytes([len(mv)]) + mv
       + struct.pack(">H", len(text.encode())) + text.encode())
sig = k.sign(msg).signature
print(k.verify_key.encode().hex())
print(json.dumps({"network": "testnet", "id": 7, "level": "important", "text": text,
                  "issued": 1799990000, "expires": 1800090000, "min_version": "0.2.10",
                  "signature": sig.hex().upper()}))
)");
  // The script prints the public key in hex on the first line and the announcement on the second.
  const auto nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  Hash256 pub;
  ASSERT_TRUE(hex::decode_into(out.substr(0, nl), pub.bytes));
  // The text keeps the spaces of json.dumps(), the final line break of print() and an upper-case
  // signature, so a form unlike that of publish() is read here too. kNow lies between its two
  // times.
  const auto a = announcement::verify(out.substr(nl + 1), pub, Network::testnet, kNow);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->id, 7u);
  EXPECT_EQ(a->min_version, "0.2.10");
}

TEST_F(AnnouncementTest, SizeAndFormatRefusals) {
  std::string big = publish(sample());
  // Pads with spaces to exactly the limit, so the one byte added later is what tips it over.
  big.append(announcement::kMaxBytes - big.size(), ' ');
  EXPECT_TRUE(check(big));  // 4,096 bytes, trailing white space allowed
  big.push_back(' ');
  EXPECT_EQ(check(big).error().message(), "the announcement is over 4096 bytes");

  const std::string good = publish(sample());
  // Replaces the first occurrence of `from`, which must be present: otherwise find() gives npos
  // and replace() throws.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::string sig = nlohmann::json::parse(good)["signature"];
  // Each entry spoils the good text in one way: an extra, repeated or missing key, a wrong kind of
  // value, a byte that is not UTF-8, or a signature of wrong length or digits.
  // 18446744073709551616 is 2^64, one more than 64 bits hold.
  const std::string cases[] = {
      "",
      "[]",
      "not json",
      good + "x",
      with("{", "{\"extra\":1,"),
      with("{", "{\"id\":42,"),
      with("\"important\"", "\"warning\""),
      with("\"id\":42", "\"id\":-42"),
      with("\"id\":42", "\"id\":42.0"),
      with("\"id\":42", "\"id\":\"42\""),
      with("\"id\":42", "\"id\":18446744073709551616"),
      with("\"id\":42", "\"id\":{}"),
      with("\"min_version\":\"2.1.0\"", "\"min_version\":[]"),
      with("\"text\":\"V", "\"text\":\"\xff"),
      with("\"network\":\"testnet\",", ""),
      with(sig, sig.substr(1)),
      with(sig, sig + "00"),
      with(sig, "zz" + sig.substr(2)),
  };
  for (const auto& c : cases) {
    const auto r = check(c);
    // Stops the test here on an unexpected success, since error() below needs a failed result.
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().message(), "the announcement is not in the expected format") << c;
  }
}

TEST_F(AnnouncementTest, TamperingBreaksTheSignature) {
  const auto w = sample();
  // One copy for each change, so each refusal can be traced to a single field.
  std::vector<announcement::Wire> changed(8, w);
  changed[0].text += "!";
  changed[1].id += 1;
  changed[2].level = AnnouncementLevel::critical;
  changed[3].issued += 1;
  changed[4].expires += 1;
  changed[5].min_version = "2.1.1";
  changed[6].network = "regtest";
  // Without a min_version an important announcement breaks a field rule as well; expecting the
  // signature error shows that the signature is judged first. The changed network above shows the
  // same.
  changed[7].min_version.reset();
  for (const auto& p : changed)
    EXPECT_EQ(check(publish(w, &p)).error().message(), "the signature does not check out");
  // Another key; and an id of 0 is reported as a bad signature unless signed.
  auto other = ed25519::SigningKey::from_seed(Bytes(32, 8));
  EXPECT_EQ(
      announcement::verify(publish(w), other->public_key(), Network::testnet, kNow).error().kind,
      Kind::BadSignature);
  auto zero = w;
  zero.id = 0;
  EXPECT_EQ(check(publish(w, &zero)).error().kind, Kind::BadSignature);
  EXPECT_EQ(check(publish(zero)).error().message(), "the id must be 1 or more");
  // The upper-case signature reads the same.
  std::string s = publish(w);
  const std::string sig = nlohmann::json::parse(s)["signature"];
  std::string up = sig;
  // The cast to unsigned char is what std::toupper() requires, as a negative char would be
  // undefined.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.replace(s.find(sig), sig.size(), up);
  EXPECT_TRUE(check(s));
}

TEST_F(AnnouncementTest, NetworkAndTime) {
  auto w = sample();
  // The signature is good here, so the refusal comes from the network comparison.
  EXPECT_EQ(
      announcement::verify(publish(w), key.public_key(), Network::regtest, kNow).error().message(),
      "the announcement is for another network");
  // Signed with the capital letter, so the case reaches the name lookup and shows that it heeds
  // case.
  w.network = "Testnet";
  EXPECT_EQ(check(publish(w)).error(), (AnnouncementError{Kind::UnknownNetwork, "Testnet"}));
  EXPECT_EQ(check(publish(w)).error().message(), "unknown network `Testnet`");

  w = sample();
  // An issue time 86400 seconds ahead, one day, is still accepted; one second more is not.
  w.issued = kNow + 86400;
  w.expires = w.issued + 10;
  const std::string edge = publish(w);
  EXPECT_TRUE(check(edge));
  // Both times move together, keeping the ten-second window valid, so only the issue date can be
  // at fault.
  w.issued += 1;
  w.expires += 1;
  EXPECT_EQ(check(publish(w)).error().message(), "the announcement is dated in the future");
  // The bound stops at the largest time instead of wrapping.
  EXPECT_EQ(check(edge, UINT64_MAX).error().kind, Kind::Expired);

  w = sample();
  // The expiry second itself is already too late; the last accepted one is expires - 1.
  EXPECT_EQ(check(publish(w), w.expires).error().message(), "the announcement has expired");
  EXPECT_TRUE(check(publish(w), w.expires - 1));
}

TEST_F(AnnouncementTest, FieldRefusals) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(announcement::Wire&);
    std::string message;
  };
  const std::string window = "an announcement must expire after it is issued, and within 180 days";
  const std::string version = "min_version must look like 1.2.3";
  // The values sit just past their limits where there is one: 180 days and a second, a version
  // part of six digits, 401 characters.
  const Case cases[] = {
      {[](auto& w) { w.expires = w.issued; }, window},
      {[](auto& w) { w.expires = w.issued + 180 * 86400 + 1; }, window},
      {[](auto& w) { w.min_version = "1.2"; }, version},
      {[](auto& w) { w.min_version = "1.2.3.4"; }, version},
      {[](auto& w) { w.min_version = "1.2.x"; }, version},
      {[](auto& w) { w.min_version = "123456.0.0"; }, version},
      {[](auto& w) { w.min_version = "1..3"; }, version},
      {[](auto& w) { w.min_version = ""; }, version},
      {[](auto& w) {
         w.level = AnnouncementLevel::critical;
         w.min_version.reset();
       },
       "important and critical announcements need a min_version"},
      {[](auto& w) { w.text = "   "; }, "the text is empty"},
      {[](auto& w) { w.text = std::string(401, 'a'); }, "the text is over 400 characters"},
      {[](auto& w) { w.text = "two\nlines"; },
       "the text has a line break or a hidden or direction-changing character"},
      {[](auto& w) { w.text = "evil\u202etxt"; },
       "the text has a line break or a hidden or direction-changing character"},
      {[](auto& w) { w.text = "Update at get.example now"; },
       "the text has something shaped like a web or IP address (name.tld, 1.2.3.4)"},
      {[](auto& w) { w.text = "write to help@x"; }, "the text looks like it holds a link"},
  };
  for (const auto& c : cases) {
    auto w = sample();
    c.change(w);
    // The changed values are what gets signed, so each case passes the signature check and meets
    // its own rule.
    const auto r = check(publish(w));
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Five digits in a part are allowed, and so are leading zeros.
  const char* accepted[] = {"0.2.10", "00000.0.0", "99999.99999.99999"};
  for (const char* v : accepted) {
    auto w = sample();
    w.min_version = v;
    EXPECT_TRUE(check(publish(w))) << v;
  }
  auto w = sample();
  // Exactly 180 days, the longest window accepted.
  w.expires = w.issued + 180 * 86400;
  EXPECT_TRUE(check(publish(w)));
  w = sample();
  w.text = std::string(200, 'a') + std::string(200, ' ');
  EXPECT_FALSE(check(publish(w)));  // 400 characters pass the length; the long run does not
  EXPECT_EQ(check(publish(w)).error().message(),
            "the text has a long run of letters and digits, like an address or key");
}

// Calls signed_bytes() directly, as the limits come from its length fields: 65536 is one more than
// two bytes can hold, and 256 one more than a single byte can.
TEST(AnnouncementText, TooLongForTheSignedBytes) {
  announcement::Wire w;
  w.network = "testnet";
  w.text = std::string(65536, 'a');
  EXPECT_EQ(announcement::signed_bytes(w).error().message(), "the text is too long");
  // The earlier fault is removed before the next is set, so each error has one possible cause.
  w.text.clear();
  w.network = std::string(256, 'n');
  EXPECT_EQ(announcement::signed_bytes(w).error().kind, Kind::Format);
  w.network = "testnet";
  w.min_version = std::string(256, '1');
  EXPECT_EQ(announcement::signed_bytes(w).error().kind, Kind::BadMinVersion);
}

}  // namespace
}  // namespace solvenby
