// What qr::render draws decodes to the same bytes with an independent QR
// reader: each symbol is written as a grey-scale image (4 pixels a module,
// the 4-module quiet zone the matrix leaves to its drawer) and read back by
// zbar's zbarimg (Debian's zbar-tools) without charset conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_core/text/qr.h"
#include "common/testing/temp_template.h"

namespace solvenby::app::qr {
namespace {

constexpr const char* kZbarimg = "/usr/bin/zbarimg";

// The symbol as a binary PGM image.
std::string pgm(const Matrix& m) {
  constexpr std::size_t kScale = 4, kQuiet = 4;
  const std::size_t side = (m.size() + 2 * kQuiet) * kScale;
  std::string image = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  for (std::size_t py = 0; py < side; ++py)
    for (std::size_t px = 0; px < side; ++px) {
      const std::size_t y = py / kScale, x = px / kScale;
      const bool inside =
          y >= kQuiet && x >= kQuiet && y < m.size() + kQuiet && x < m.size() + kQuiet;
      image.push_back(inside && m[y - kQuiet][x - kQuiet] ? '\0' : '\xFF');
    }
  return image;
}

// zbarimg's decoded bytes of the image file exactly as the symbol holds
// them (binary mode: no charset guess, no line feed after), or nothing read.
std::string decode(const std::filesystem::path& image) {
  const std::string command =
      std::string(kZbarimg) + " --quiet --raw -Sbinary '" + image.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class QrDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kZbarimg)) GTEST_SKIP() << "zbarimg is not installed";
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_qr_");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(QrDecode, TheReaderGetsTheTextsBytesBack) {
  const std::string texts[] = {
      "tslvb1qz8d0xq3k6v5n7r2w4y9c8m0h3j5l7p9s2u4x6z8b0d2f4g6k8n0q2r4t6v8x0z",
      "solvenby:tslvb1qqq?amount=12.5&note=caf\xC3\xA9 \xE2\x82\xAC 5",  // UTF-8 note
      std::string(14, 'a'),
      std::string(15, 'a'),
      "0123456789",
      std::string("\x01\x7F\x80\xFE\xFF zero\x00 byte", 17),
      std::string(800, 'x') + "end",
      std::string(2331, 'k'),  // the largest version-40 symbol at level M
  };
  int i = 0;
  for (const std::string& text : texts) {
    const auto m = render(text);
    ASSERT_TRUE(m) << m.error();
    const std::filesystem::path image = dir_ / ("qr" + std::to_string(i++) + ".pgm");
    std::ofstream(image, std::ios::binary) << pgm(*m);
    const std::string got = decode(image);
    ASSERT_FALSE(got.empty()) << "no symbol read for a text of " << text.size() << " bytes";
    EXPECT_EQ(got, text) << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace solvenby::app::qr
