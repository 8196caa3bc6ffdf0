/*
 * Checks the password-sealed XMR export from both ends: the exact text written, and what is
 * accepted or refused when it is opened. view_only() and full() supply the records, and most cases
 * run them through export_file and then compare the outer JSON text, the opened record or the
 * error kind. A counting random source makes salt and nonce predictable where a test needs their
 * digits. Two checks don't rely on the exporter agreeing with itself: a Python script opens
 * written files, and sealed_file_of seals arbitrary text directly with libsodium.
 */
#include "xmr/export_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>

#include "common/hex.h"
#include "common/testing/temp_template.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrExportError::Kind;

// Bytes 0, 1, 2, ... from the first fill on; a second source starts over.
class CountingRandom : public RandomSource {
 public:
  // Writes the next counter values into the span; after 255 the byte wraps to 0.
  bool fill(std::span<std::uint8_t> out) const override {
    for (std::uint8_t& b : out) b = next_++;
    return true;
  }

 private:
  // Mutable because fill is const in the interface. The count must run on between calls: a 16-byte
  // salt takes 00 to 0f, so the 24-byte nonce drawn next takes 10 to 27.
  mutable std::uint8_t next_ = 0;
};

class FailingRandom : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t>) const override { return false; }
};

// Carried as plain text: other cases export and reopen an address holding a quote, a backslash and
// a newline, so its form isn't checked on the way.
constexpr const char* kAddress =
    "5AbcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKL";
// 64 hex digits for 32 bytes. The key is kept as text, so its Secret is 64 bytes long, which the
// wipe test counts on.
constexpr const char* kViewHex = "0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000";
constexpr const char* kSpendHex = "1112131415161718191a1b1c1d1e1f20a1a2a3a4a5a6a7a8a9aaabacadaeaf0a";

// Leaves the words and the spend key unset and the network at its default, which the expected
// texts show as stagenet.
XmrExport view_only() {
  XmrExport r;
  r.address = kAddress;
  r.restore_height = 1234567;
  r.view_key = Secret::from_text(kViewHex);
  return r;
}

// Sets words and spend key together, since a record with words but no spend key is refused on
// opening.
XmrExport full() {
  XmrExport r = view_only();
  r.words = Secret::from_text("one two three");
  r.spend_key = Secret::from_text(kSpendHex);
  return r;
}

// The value of a member of the outer object ("name": "value" or number).
std::string member(const std::string& file, const std::string& name) {
  // The search text includes the colon and one space, so this reads only the layout export_file
  // writes, not compact JSON. A missing name gives an empty string.
  const std::string key = "\"" + name + "\": ";
  std::size_t at = file.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  // A string value runs to the next quote with no unescaping, which is enough for hex members; a
  // number runs to the comma or line end.
  if (file[at] == '"') return file.substr(at + 1, file.find('"', at + 1) - at - 1);
  return file.substr(at, file.find_first_of(",\n", at) - at);
}

// Gives back everything the command prints to standard output. If the pipe can't be opened the
// result is empty, and the caller's comparison then fails.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns the exit status, so a script that prints something and then fails is still
    // caught.
    EXPECT_EQ(pclose(p), 0) << command;
  }
  return out;
}

TEST(ExportFile, CompactRecordOfEachKind) {
  EXPECT_EQ(std::string(export_plaintext(view_only()).text()),
            std::string("{\"network\":\"stagenet\",\"address\":\"") + kAddress +
                "\",\"restore_height\":1234567,\"view_key\":\"" + kViewHex + "\"}");
  // Unset members are left out altogether rather than written as null; when present, the words
  // come before the spend key.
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
      "  \"salt\": \"0007f5a9593efed78275b51effba6e0f\",\n"
      "  \"nonce\": \"101112131415161718191a1b1c1d1e1f2021222324252627\",\n"
      "  \"ciphertext\": \"";
  EXPECT_EQ(file.substr(0, expected_head.size()), expected_head);
  // The sealed bytes are the n bytes of plaintext plus the 16-byte Poly1305 tag, and hex doubles
  // the count.
  EXPECT_EQ(member(file, "ciphertext").size(), 2 * (n + 16));
  EXPECT_EQ(file.substr(file.size() - 3), "\"\n}");  // nothing after the brace
  // The version and the three costs are bound into the seal, so these numbers must stay equal to
  // those in the head above; any other text makes the tag check fail.
  EXPECT_EQ(export_associated_data(), "solvenby-xmr-export-v1|65536|3|1");
}

TEST(ExportFile, FreshSaltNonceAndCiphertextEachTime) {
  const XmrExport record = view_only();
  // With no source passed, the default one is used. Record and password are the same in both
  // calls, so only a new salt and nonce can make the ciphertexts differ.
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
  // The limit is 8 code points. Seven emoji take 28 bytes, or 14 UTF-16 units, so counting either
  // of those would wrongly accept them.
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
  // The password is long enough here, so the refusal can only come from the random source.
  EXPECT_EQ(export_file(view_only(), "correct horse", FailingRandom{}),
            fail(XmrExportError{Kind::Failed}));
}

TEST(ExportFile, ErrorTexts) {
  // Wrong password and damage share one text because a failed tag check can't tell them apart.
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
  // Wiping overwrites in place and keeps the lengths: 64 digits for each key and 13 characters for
  // "one two three". The optional members stay set, so they can still be read here.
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
    // mkstemp fills in the name within this string, so path must be writable and holds the real
    // file name afterwards.
    std::string path = solvenby::test_folders::temp_template("solvenby_xmr_export_");
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream is flushed and closed at the end of this statement, so the script
    // started next reads the whole file.
    std::ofstream(path, std::ios::binary) << file;
    // The password goes over as hex because the shell would split "correct horse" at the space;
    // the non-ASCII bytes also arrive unchanged this way.
    const std::string out =
        run(std::string("/usr/bin/python3 ") + SOLVENBY_TEST_DATA + "/open_export.py " + path +
            " " + hex::encode(as_bytes(c.password)));
    std::remove(path.c_str());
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

// Compares field by field, with the secrets going through equals. The two ASSERTs leave the
// function when only one side has a value, so the dereferences below them are reached only when
// both do.
void expect_same(const XmrExport& got, const XmrExport& want, const std::string& what) {
  EXPECT_EQ(got.network, want.network) << what;
  EXPECT_EQ(got.address, want.address) << what;
  EXPECT_EQ(got.restore_height, want.restore_height) << what;
  EXPECT_TRUE(got.view_key.equals(want.view_key.view())) << what;
  ASSERT_EQ(got.words.has_value(), want.words.has_value()) << what;
  ASSERT_EQ(got.spend_key.has_value(), want.spend_key.has_value()) << what;
  if (want.words) {
    EXPECT_TRUE(got.words->equals(want.words->view())) << what;
  }
  if (want.spend_key) {
    EXPECT_TRUE(got.spend_key->equals(want.spend_key->view())) << what;
  }
}

// The file's text with the hex digit at `at` of member `name` changed to
// another hex digit.
std::string with_digit_changed(std::string file, const std::string& name, std::size_t at) {
  // Skips the two quotes around the name, the colon, the space and the opening quote: 5 characters
  // plus the name. `at` counts hex digits, not bytes.
  const std::size_t start = file.find("\"" + name + "\": \"") + name.size() + 5;
  char& c = file[start + at];
  // The new digit always differs and is still hex, so the file keeps its form and the fault shows
  // only when the seal is checked.
  c = c == '0' ? '1' : '0';
  return file;
}

// A file of this format sealing `plaintext` (which need not be a record).
std::string sealed_file_of(std::string_view plaintext, std::string_view password) {
  // The bytes not listed are zero. Fixed values will do, as the opener reads both from the file.
  const std::uint8_t salt[16] = {1}, nonce[24] = {2};
  std::uint8_t key[32];
  // libsodium takes memory in bytes, the file states KiB, hence the factor 1024. Passes and memory
  // must match the members written below and the associated data, or the file wouldn't open.
  EXPECT_EQ(crypto_pwhash(key, sizeof key, password.data(), password.size(), salt, 3, 65536u * 1024,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  const std::string ad = export_associated_data();
  // Room for the tag, which the combined-mode call appends to the ciphertext.
  Bytes sealed(plaintext.size() + 16);
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &n, reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                             plaintext.size(), reinterpret_cast<const std::uint8_t*>(ad.data()),
                                             ad.size(), nullptr, nonce, key);
  return "{\"format\": \"solvenby-xmr-export\", \"version\": 1, \"memory_kib\": 65536, \"iterations\": 3, "
         "\"parallelism\": 1, \"salt\": \"" +
         hex::encode(ByteView(salt, 16)) + "\", \"nonce\": \"" + hex::encode(ByteView(nonce, 24)) +
         "\", \"ciphertext\": \"" + hex::encode(sealed) + "\"}";
}

TEST(OpenExportFile, GivesBackTheRecordOfEachKind) {
  XmrExport odd = view_only();
  odd.address = "a\"b\\c\n";
  // Zero must come back as a height of 0, not as a missing member.
  odd.restore_height = 0;
  struct Case {
    const char* what;
    XmrExport record;
    std::string password;
  };
  Case cases[] = {
      {"view-only", view_only(), "correct horse"},
      {"full, non-ASCII password", full(), "p\u00e4ssw\u00f6rd\u20ac"},
      {"escaped text, no height", std::move(odd), "correct horse"},
  };
  for (const Case& c : cases) {
    const std::string file = *export_file(c.record, c.password);
    auto opened = open_export_file(file, c.password);
    ASSERT_TRUE(opened) << c.what << ": " << opened.error().message();
    expect_same(*opened, c.record, c.what);
  }
}

TEST(OpenExportFile, WrongPasswordOrAChangedSealedByteIsRefused) {
  const std::string file = *export_file(full(), "correct horse");
  const std::size_t sealed_digits = member(file, "ciphertext").size();
  struct Case {
    const char* what;
    std::string file;
    std::string password;
  };
  // Each change leaves a well-formed file, so the error is WrongPassword rather than NotAnExport.
  // A changed salt gives another key. Digit 47 is the last of the nonce's 48, and the last
  // ciphertext digit belongs to the tag.
  const Case cases[] = {
      {"wrong password", file, "correct horsE"},
      {"salt", with_digit_changed(file, "salt", 5), "correct horse"},
      {"nonce", with_digit_changed(file, "nonce", 47), "correct horse"},
      {"ciphertext", with_digit_changed(file, "ciphertext", 0), "correct horse"},
      {"tag", with_digit_changed(file, "ciphertext", sealed_digits - 1), "correct horse"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_export_file(c.file, c.password), fail(XmrExportError{Kind::WrongPassword})) << c.what;
}

TEST(OpenExportFile, WhatIsNoExportIsRefusedAsSuch) {
  // Known salt and nonce digits let the cases below replace them by their literal text.
  CountingRandom random;
  const std::string file = *export_file(view_only(), "correct horse", random);
  // Changes the first match only. The text must occur in the file, since replace throws when find
  // returns npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string f = file;
    f.replace(f.find(from), from.size(), to);
    return f;
  };
  const std::string ciphertext = member(file, "ciphertext");
  // Costs other than the writer's own are refused, higher or lower. The short salt is 15 bytes,
  // and 30 digits of ciphertext are 15 bytes, less than the tag alone. Members must appear exactly
  // once, with no others beside them.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not JSON", "Dropbox notes"},
      {"an array", "[1, 2]"},
      {"another format", replaced("solvenby-xmr-export", "solvenby-xmr-exports")},
      {"another version", replaced("\"version\": 1", "\"version\": 2")},
      {"dearer costs", replaced("65536", "4194304")},
      {"fewer passes", replaced("\"iterations\": 3", "\"iterations\": 1")},
      {"a short salt", replaced("0007f5a9593efed78275b51effba6e0f", "0007f5a9593efed78275b51effba6e")},
      {"a nonce not hex", replaced("1011121314", "101112131x")},
      {"a short ciphertext", replaced(ciphertext, ciphertext.substr(0, 30))},
      {"a member missing", replaced("  \"parallelism\": 1,\n", "")},
      {"a member twice", replaced("  \"version\": 1,\n", "  \"version\": 1,\n  \"version\": 1,\n")},
      {"a member more", replaced("  \"version\": 1,\n", "  \"version\": 1,\n  \"note\": \"\",\n")},
      {"text after it", file + "x"},
  };
  for (const auto& [what, text] : cases)
    EXPECT_EQ(open_export_file(text, "correct horse"), fail(XmrExportError{Kind::NotAnExport})) << what;
  // Whitespace is the writer's own choice: a file laid out again still opens.
  std::string compact;
  // Drops only the line breaks; the indenting spaces stay. No value contains a raw newline, so
  // just the layout changes.
  for (char c : file)
    if (c != '\n') compact += c;
  EXPECT_TRUE(open_export_file(compact, "correct horse").has_value());
}

TEST(OpenExportFile, SealedTextThatIsNoRecordIsRefused) {
  // These are sealed with the right password, so decryption succeeds and the refusal comes from
  // reading the record inside. That is why NotAnExport is expected and not WrongPassword.
  const std::pair<const char*, std::string> cases[] = {
      {"an empty object", "{}"},
      {"words without the spend key",
       std::string("{\"network\":\"stagenet\",\"address\":\"") + kAddress +
           "\",\"restore_height\":1,\"view_key\":\"" + kViewHex + "\",\"words\":\"one two\"}"},
  };
  for (const auto& [what, plaintext] : cases)
    EXPECT_EQ(open_export_file(sealed_file_of(plaintext, "correct horse"), "correct horse"),
              fail(XmrExportError{Kind::NotAnExport}))
        << what;
}

}  // namespace
}  // namespace solvenby::xmr
