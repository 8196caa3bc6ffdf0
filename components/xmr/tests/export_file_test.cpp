#include "xmr/export_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrExportError::Kind;

// Bytes 0, 1, 2, ... from the first fill on; a second source starts over.
class CountingRandom : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    for (std::uint8_t& b : out) b = next_++;
    return true;
  }

 private:
  mutable std::uint8_t next_ = 0;
};

class FailingRandom : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t>) const override { return false; }
};

constexpr const char* kAddress =
    "5AbcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKL";
constexpr const char* kViewHex = "0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000";
constexpr const char* kSpendHex = "1112131415161718191a1b1c1d1e1f20a1a2a3a4a5a6a7a8a9aaabacadaeaf0a";

XmrExport view_only() {
  XmrExport r;
  r.address = kAddress;
  r.restore_height = 1234567;
  r.view_key = Secret::from_text(kViewHex);
  return r;
}

XmrExport full() {
  XmrExport r = view_only();
  r.words = Secret::from_text("one two three");
  r.spend_key = Secret::from_text(kSpendHex);
  return r;
}

// The value of a member of the outer object ("name": "value" or number).
std::string member(const std::string& file, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  std::size_t at = file.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  if (file[at] == '"') return file.substr(at + 1, file.find('"', at + 1) - at - 1);
  return file.substr(at, file.find_first_of(",\n", at) - at);
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
  }
  return out;
}

TEST(ExportFile, CompactRecordOfEachKind) {
  EXPECT_EQ(std::string(export_plaintext(view_only()).text()),
            std::string("{\"network\":\"stagenet\",\"address\":\"") + kAddress +
                "\",\"restore_height\":1234567,\"view_key\":\"" + kViewHex + "\"}");
  EXPECT_EQ(std::string(export_plaintext(full()).text()),
            std::string("{\"network\":\"stagenet\",\"address\":\"") + kAddress +
                "\",\"restore_height\":1234567,\"view_key\":\"" + kViewHex +
                "\",\"words\":\"one two three\",\"spend_key\":\"" + kSpendHex + "\"}");
  XmrExport odd = view_only();
  odd.address = "a\"b\\c\n";
  EXPECT_EQ(std::string(export_plaintext(odd).text()).substr(0, 48),
            "{\"network\":\"stagenet\",\"address\":\"a\\\"b\\\\c\\u000a\",");
}

TEST(ExportFile, OuterObjectLayout) {
  const XmrExport record = full();
  CountingRandom random;
  const std::string file = *export_file(record, "correct horse", random);
  const std::size_t n = export_plaintext(record).size();
  std::string expected_head =
      "{\n"
      "  \"format\": \"solvenby-xmr-export\",\n"
      "  \"version\": 1,\n"
      "  \"memory_kib\": 65536,\n"
      "  \"iterations\": 3,\n"
      "  \"parallelism\": 1,\n"
      "  \"salt\": \"000102030405060708090a0b0c0d0e0f\",\n"
      "  \"nonce\": \"101112131415161718191a1b1c1d1e1f2021222324252627\",\n"
      "  \"ciphertext\": \"";
  EXPECT_EQ(file.substr(0, expected_head.size()), expected_head);
  EXPECT_EQ(member(file, "ciphertext").size(), 2 * (n + 16));
  EXPECT_EQ(file.substr(file.size() - 3), "\"\n}");  // nothing after the brace
  EXPECT_EQ(export_associated_data(), "solvenby-xmr-export-v1|65536|3|1");
}

TEST(ExportFile, FreshSaltNonceAndCiphertextEachTime) {
  const XmrExport record = view_only();
  const std::string a = *export_file(record, "correct horse");
  const std::string b = *export_file(record, "correct horse");
  for (const char* name : {"salt", "nonce", "ciphertext"}) EXPECT_NE(member(a, name), member(b, name)) << name;
  EXPECT_EQ(member(a, "salt").size(), 32u);
  EXPECT_EQ(member(a, "nonce").size(), 48u);
}

TEST(ExportFile, PasswordCountsCharacters) {
  struct Case {
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {"1234567", false},
      {"12345678", true},
      {"\u20ac\u20ac\u20ac\u20ac", false},  // 4 characters in 12 bytes
      {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", false},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},  // 8 characters, 16 bytes
      {"       \t", true},  // not trimmed
      {"", false},
  };
  for (const Case& c : cases) {
    CountingRandom random;
    const auto got = export_file(view_only(), c.password, random);
    if (c.accepted) {
      EXPECT_TRUE(got.has_value()) << c.password;
    } else {
      EXPECT_EQ(got, fail(XmrExportError{Kind::PasswordTooShort})) << c.password;
    }
  }
}

TEST(ExportFile, FailingRandomSourceMakesNoFile) {
  EXPECT_EQ(export_file(view_only(), "correct horse", FailingRandom{}),
            fail(XmrExportError{Kind::Failed}));
}

TEST(ExportFile, ErrorTexts) {
  const std::pair<Kind, const char*> texts[] = {
      {Kind::PasswordTooShort, "the file's password must be at least 8 characters"},
      {Kind::WrongPassword, "wrong password, or the file is damaged"},
      {Kind::NotAnExport, "that isn't a Solvenby XMR export file"},
      {Kind::Failed, "the export file couldn't be made"},
  };
  for (const auto& [kind, text] : texts) EXPECT_EQ(XmrExportError{kind}.message(), text);
}

TEST(ExportFile, WipeZeroesTheSecretTexts) {
  XmrExport record = full();
  record.wipe();
  EXPECT_TRUE(record.view_key.equals(Bytes(64, 0)));
  EXPECT_TRUE(record.spend_key->equals(Bytes(64, 0)));
  EXPECT_TRUE(record.words->equals(Bytes(13, 0)));
}

// python3-nacl opens the file on its own: Argon2id from the password and
// the file's salt and costs, XChaCha20-Poly1305 with the rebuilt associated
// data; any one changed byte of associated data, nonce or ciphertext fails.
TEST(ExportFile, OpensWithPyNaclAndRefusesAnyChangedByte) {
  struct Case {
    const char* what;
    XmrExport (*record)();
    std::string password;
  };
  const Case cases[] = {
      {"view-only", &view_only, "correct horse"},
      {"full, non-ASCII password", &full, "p\u00e4ssw\u00f6rd\u20ac"},
  };
  for (const Case& c : cases) {
    const XmrExport record = c.record();
    const std::string file = *export_file(record, c.password);
    char path[] = "/tmp/solvenby_xmr_export_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << file;
    const std::string out =
        run(std::string("/usr/bin/python3 ") + SOLVENBY_TEST_DATA + "/open_export.py " + path +
            " " + hex::encode(as_bytes(c.password)));
    std::remove(path);
    std::istringstream lines(out);
    std::string plain, ad, nonce, ciphertext;
    std::getline(lines, plain);
    std::getline(lines, ad);
    std::getline(lines, nonce);
    std::getline(lines, ciphertext);
    EXPECT_EQ(plain, std::string(export_plaintext(record).text())) << c.what;
    EXPECT_EQ(ad, "ad 0") << c.what;
    EXPECT_EQ(nonce, "nonce 0") << c.what;
    EXPECT_EQ(ciphertext, "ciphertext 0") << c.what;
  }
}

}  // namespace
}  // namespace solvenby::xmr
