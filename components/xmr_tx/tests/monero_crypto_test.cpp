/*
 * Checks the curve and scalar functions against Monero's own test vectors, and the subaddress keys
 * against a second computation. The fixture reads the whole vector file before each test and
 * groups its lines by their first word; a test then asks for one name and compares hex text or a
 * true/false field. The subaddress tests need no file: they rebuild the keys from the hash and
 * plain field arithmetic, then try inputs that must be refused.
 */
#include "xmr_tx/monero_crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ed25519_field.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"

namespace solvenby::xmr_tx {
namespace {

// The published crypto vectors of Monero's test suite (Debian's
// monero-tests package): one case a line, its name first.
constexpr const char* kVectors = "/usr/share/monero/testdata/crypto/tests.txt";

// Uses EXPECT because ASSERT cannot leave a function that returns a value: malformed text fails
// the test, but a key is still returned.
Key32 k32(std::string_view text) {
  Key32 out{};
  EXPECT_TRUE(hex::decode_into(text, out)) << text;
  return out;
}

class MoneroVectors : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the map starts empty and the file is read
  // again every time.
  void SetUp() override {
    std::ifstream in(kVectors);
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(in.good(), "no " << kVectors << " (Debian's monero-tests)");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, word;
      words >> name;
      std::vector<std::string> fields;
      while (words >> word) fields.push_back(word);
      // A line "check_key <hex> true" adds the fields {hex, "true"} under "check_key".
      cases_[name].push_back(std::move(fields));
    }
  }
  // The cases of one name, checked to be there.
  const std::vector<std::vector<std::string>>& cases(const std::string& name) {
    // Looking up an unknown name creates an empty list. Without the check below, a test's loop
    // would then run zero times and pass.
    auto& list = cases_[name];
    EXPECT_FALSE(list.empty()) << name;
    return list;
  }

 private:
  std::map<std::string, std::vector<std::vector<std::string>>> cases_;
};

TEST_F(MoneroVectors, MapToPoint) {
  // The names cross over: the file's hash_to_point cases belong to map_to_point here, and its
  // hash_to_ec cases to hash_to_point.
  for (const auto& c : cases("hash_to_point")) {
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(hex::encode(map_to_point(k32(c[0]))), c[1]) << c[0];
  }
}

TEST_F(MoneroVectors, HashToPoint) {
  for (const auto& c : cases("hash_to_ec")) {
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(hex::encode(hash_to_point(k32(c[0]))), c[1]) << c[0];
  }
}

TEST_F(MoneroVectors, HashToScalar) {
  for (const auto& c : cases("hash_to_scalar")) {
    // An empty input leaves one field.
    const std::string data = c[0] == "x" ? "" : c[0];  // "x": no bytes
    const std::optional<Bytes> bytes = hex::decode(data);
    ASSERT_TRUE(bytes.has_value()) << data;
    EXPECT_EQ(hex::encode(hash_to_scalar(*bytes)), c.back()) << data;
  }
}

TEST_F(MoneroVectors, ScalarChecksAndReduction) {
  for (const auto& c : cases("check_scalar")) {
    ASSERT_EQ(c.size(), 2u);
    const Key32 s = k32(c[0]);
    EXPECT_EQ(is_canonical_scalar(s), c[1] == "true") << c[0];
    // A canonical scalar is its own reduction; any reduction is canonical.
    EXPECT_EQ(reduce32(s) == s, c[1] == "true") << c[0];
    EXPECT_TRUE(is_canonical_scalar(reduce32(s))) << c[0];
  }
}

TEST_F(MoneroVectors, PointChecks) {
  for (const auto& c : cases("check_key")) {
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(is_point(k32(c[0])), c[1] == "true") << c[0];
  }
}

TEST_F(MoneroVectors, SecretToPublicKey) {
  for (const auto& c : cases("secret_key_to_public_key")) {
    const Secret s{ByteView(k32(c[0]))};
    const std::optional<Key32> pub = public_key_of(s);
    // The third field, the public key, is there only for accepted secrets, so it is read only once
    // a key came back.
    ASSERT_EQ(pub.has_value(), c[1] == "true") << c[0];
    if (pub) {
      ASSERT_EQ(c.size(), 3u);
      EXPECT_EQ(hex::encode(*pub), c[2]) << c[0];
    }
  }
}

// The subaddress keys follow their definition, rebuilt here from the
// hashes and the field arithmetic rather than libsodium.
TEST(Subaddress, KeysFollowTheDefinition) {
  namespace f = ed25519_field;
  // The reduction turns arbitrary bytes into a canonical scalar.
  const Secret view{ByteView(reduce32(k32("0f3c68be9c084d5659edeaea98365969c566719e15837dca1ed92d6c3837f6fc")))};
  const Secret spend{ByteView(reduce32(k32("77fd019c7217435529281186532df5fd406e550a91d95df2c5b67d64439378b0")))};
  const Key32 spend_public = *public_key_of(spend);
  struct Case {
    std::uint32_t account, index;
  };
  for (const Case c : {Case{0, 1}, Case{0, 2}, Case{1, 0}, Case{7, 0xffffffff}}) {
    const std::optional<SubaddressKeys> keys = subaddress_keys(view, spend_public, c.account, c.index);
    ASSERT_TRUE(keys.has_value());
    // The hashed input is this 8-byte prefix with its closing zero, the view secret, then account
    // and index: 8 + 32 + 4 + 4 = 48 bytes.
    Bytes input = {'S', 'u', 'b', 'A', 'd', 'd', 'r', 0};
    input.insert(input.end(), view.view().begin(), view.view().end());
    // Account comes before index, each with its lowest byte first, so account 7 is written 07 00
    // 00 00.
    for (std::uint32_t v : {c.account, c.index})
      for (int i = 0; i < 4; ++i) input.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    const Key32 m = hash_to_scalar(input);
    // The subaddress spend key is the wallet's spend key plus m*G, and its view key is the view
    // secret times that sum.
    const f::Point d = f::add(*f::decompress(spend_public), f::mul(m, f::base_point()));
    Key32 view_bytes{};
    std::copy(view.view().begin(), view.view().end(), view_bytes.begin());
    EXPECT_EQ(keys->spend_public, f::compress(d)) << c.account << "/" << c.index;
    EXPECT_EQ(keys->view_public, f::compress(f::mul(view_bytes, d))) << c.account << "/" << c.index;
  }
}

TEST(Subaddress, RefusesUnusableInputs) {
  const Key32 spend_public = *public_key_of(Secret{ByteView(reduce32(k32(std::string(64, '3'))))});
  const Secret good{ByteView(reduce32(k32(std::string(64, '5'))))};
  Key32 over{};
  over.fill(0xff);  // above l
  EXPECT_FALSE(subaddress_keys(Secret{ByteView(over)}, spend_public, 0, 1).has_value());
  EXPECT_FALSE(subaddress_keys(Secret(32), spend_public, 0, 1).has_value());  // zero view key
  Key32 off_curve = k32("0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(subaddress_keys(good, off_curve, 0, 1).has_value());
  // The same good keys pass together, so each refusal above comes from the one input that was
  // replaced.
  EXPECT_TRUE(subaddress_keys(good, spend_public, 0, 1).has_value());
}

}  // namespace
}  // namespace solvenby::xmr_tx
