// Reading QR codes from the grey pictures the front-end sends: the size and
// data checks come before the reader, a picture without a code answers no
// code, and symbols that qr::render drew come back byte for byte, up to
// the 2,000-character bound and not past it.
#include "app_core/text/qr_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "app_core/testing/qr_pictures.h"

namespace solvenby::app::qr {
namespace {

using app_core_testing::picture_of;
using app_core_testing::picture_of_text;

TEST(QrPicture, SizesAndDataAreCheckedBeforeTheReader) {
  struct Case {
    std::uint64_t width, height, bytes;
    const contract::FixedMessage* error;  // none: read, no code in a white picture
  };
  const Case cases[] = {
      {480, 480, 480 * 480, nullptr},
      {1, 1, 1, nullptr},
      {481, 1, 481, &kPictureSizeSaid},
      {1, 481, 481, &kPictureSizeSaid},
      {0, 10, 0, &kPictureSizeSaid},
      {10, 0, 0, &kPictureSizeSaid},
      {10, 10, 99, &kPictureDataSaid},
      {10, 10, 101, &kPictureDataSaid},
      {UINT64_MAX, 2, 0, &kPictureSizeSaid},
  };
  for (const Case& c : cases) {
    const Bytes pixels(c.bytes, 0xFF);
    const auto r = read_picture(c.width, c.height, pixels);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.width << "x" << c.height << ": " << r.error();
      EXPECT_FALSE(*r) << c.width << "x" << c.height;
    } else {
      ASSERT_FALSE(r) << c.width << "x" << c.height;
      EXPECT_EQ(r.error(), contract::Message(*c.error)) << c.width << "x" << c.height;
    }
  }
}

TEST(QrPicture, DrawnSymbolsReadBackUnchanged) {
  const std::string texts[] = {
      "rslvb1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0jq0un4nz",
      "solvenby:chat?invite=abc",
      "solvenby:RSLVB1QQQ?amount=1.5&message=caf%C3%A9",
      "caf\xC3\xA9 \xE2\x82\xAC 5",  // UTF-8 bytes, not re-encoded by the reader
      "  spaces around  ",
      std::string(2000, 'z'),
  };
  for (const std::string& text : texts) {
    const auto p = picture_of_text(text);
    ASSERT_FALSE(p.pixels.empty()) << text.size();
    const auto r = read_picture(p.width, p.height, p.pixels);
    ASSERT_TRUE(r) << text.size() << ": " << r.error();
    ASSERT_TRUE(*r) << "no code found for a text of " << text.size() << " bytes";
    EXPECT_EQ(**r, text);
  }
}

TEST(QrPicture, CharactersNotBytesCountTowardsTheBound) {
  // 1,000 two-byte characters are 2,000 bytes but only 1,000 characters.
  std::string two_byte;
  for (int i = 0; i < 1000; ++i) two_byte += "\xC3\xA9";
  const std::string cases[] = {two_byte, std::string(2001, 'z')};
  const bool refused[] = {false, true};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto p = picture_of_text(cases[i]);
    const auto r = read_picture(p.width, p.height, p.pixels);
    if (refused[i]) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), contract::Message(kCodeTooLongSaid));
    } else {
      ASSERT_TRUE(r) << r.error();
      ASSERT_TRUE(*r);
      EXPECT_EQ(**r, cases[i]);
    }
  }
}

TEST(QrPicture, ASymbolCutOffOrScrambledIsNoCode) {
  const auto m = render("rslvb1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0jq0un4nz");
  ASSERT_TRUE(m);
  // Only the top half of the symbol fits the picture.
  const auto half = picture_of(*m, 4, (m->size() + 8) * 2);
  auto r = read_picture(half.width, half.height, half.pixels);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
  // Noise of the same size.
  app_core_testing::Picture noise = picture_of(*m, 4);
  std::uint32_t x = 12345;
  for (auto& b : noise.pixels) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  r = read_picture(noise.width, noise.height, noise.pixels);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace solvenby::app::qr
