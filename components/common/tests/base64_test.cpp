#include "common/base64.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

// RFC 4648's test vectors, and bytes that use the last two characters.
TEST(Base64, Rfc4648VectorsAndTheHighCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(as_bytes(c.in)), c.out) << c.in;
    EXPECT_EQ(base64::decode(c.out), Bytes(as_bytes(c.in).begin(), as_bytes(c.in).end())) << c.out;
  }
  EXPECT_EQ(base64::encode(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(base64::encode(Bytes{0x00, 0x00}), "AAA=");
  EXPECT_EQ(base64::decode("+/+/"), (Bytes{0xfb, 0xff, 0xbf}));
  // A character outside the alphabet gives nothing.
  EXPECT_EQ(base64::decode("Zm9v!"), std::nullopt);
  EXPECT_EQ(base64::decode("Zm 9v"), std::nullopt);
}

}  // namespace
}  // namespace solvenby
