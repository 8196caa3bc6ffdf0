/*
 * Checks the encrypted wallet file from creation to replacement: what text is written, which
 * inputs decryption refuses and with what sentence, and what stays on disk when a step fails or
 * the process is killed. The fixture gives each test a folder of its own and a helper that returns
 * keystore text without writing it, so a test can alter the text, put it at the wallet path and
 * decrypt it from there. Records that the normal writer would refuse come from a second helper
 * that does the stretching and sealing itself. Independent answers, from a Python library and from
 * fixed Argon2 results, keep the writer and reader from merely agreeing with each other.
 */
#include "wallet_core/vault/keystore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/testing/temp_folder.h"
#include "wallet_core/vault/aead.h"

namespace solvenby {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;
using Json = nlohmann::ordered_json;

// Small settings keep the suite fast; one test runs the defaults.
constexpr KdfParams kFast{16, 1, 1};
// At 13 characters this clears the 8-character minimum. It is also pasted into a Python b'...'
// literal below, so it has to stay plain ASCII without quotes or backslashes.
constexpr std::string_view kPassword = "correct horse";
constexpr Network kNet = Network::regtest;

// Repeats one byte to get a predictable phrase, so a test can rebuild the expected value from the
// same fill and size. The result is dereferenced unchecked, so the size must be one that
// from_entropy accepts; the tests use 16 and 32.
RecoveryPhrase phrase_of(std::uint8_t fill, std::size_t size) {
  Bytes entropy(size, fill);
  return *recovery_phrase::from_entropy(entropy);
}

// A keystore record made step by step here rather than by encrypt_keystore,
// for settings and contents that the writer itself refuses to produce.
std::string manual_record(ByteView plaintext, std::string_view password, std::uint32_t version,
                          std::string_view network, const KdfParams& params, ByteView salt) {
  // The nonce is fixed at the 24 bytes XChaCha20 needs, which makes 48 hex digits in the file.
  const Bytes nonce(24, 0x42);
  auto key = at_rest::stretch_password(password, salt, params);
  EXPECT_TRUE(key.has_value());
  // Version, network and settings are authenticated along with the plaintext. The same three
  // values must go into the record below, because a reader that rebuilds this text from different
  // fields gets a tag failure.
  auto sealed = aead::xchacha_seal(key->view(), nonce, plaintext,
                                   as_bytes(at_rest::keystore_aad(version, network, params)));
  // The members are filled by position, so this order has to match the declaration of
  // KeystoreFile. Several neighbours are strings, and swapping two of them would still compile.
  KeystoreFile f{version,           std::string(network), "argon2id",         params,
                 hex::encode(salt), "xchacha20poly1305",  hex::encode(nonce), hex::encode(*sealed)};
  return f.serialize();
}

// Folds success into the text "ok", so one expected-message column in a table can describe both
// accepted and refused files.
std::string message_of(const Result<DecryptedKeystore, KeystoreError>& r) {
  return r ? "ok" : r.error().message();
}

class KeystoreTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "wallet.json"; }
  // Returns the text and leaves the disk alone. The check inside is non-fatal, so a failed
  // encryption is reported and the caller carries on with an empty string.
  std::string make(const KdfParams& params = kFast, std::uint32_t version = 3,
                   std::size_t entropy = 16) {
    // Tests that compare phrases after using this helper must rebuild them with the same fill,
    // 0x5A.
    auto json =
        at_rest::encrypt_keystore(phrase_of(0x5A, entropy), kPassword, kNet, params, version);
    EXPECT_TRUE(json.has_value()) << json.error().message();
    return json ? *json : std::string();
  }
  TempFolder dir_;
};

TEST_F(KeystoreTest, NewFileWithDefaultsHasTheLayoutAndDecryptsIndependently) {
  const RecoveryPhrase phrase = phrase_of(0x17, 16);
  ASSERT_TRUE(
      at_rest::create_keystore_file(path(), phrase, kPassword, kNet, DEFAULT_KDF_PARAMS, 3));
  const std::string text = slurp(path());
  // The expression fixes member order, indentation and the absence of a final newline, since
  // regex_match must cover the whole text. The digit counts follow from the sizes: a 16-byte salt
  // gives 32, a 24-byte nonce gives 48, and 16 bytes of entropy plus a 16-byte tag give 64.
  const std::regex layout(
      "\\{\n"
      "  \"version\": 3,\n"
      "  \"network\": \"regtest\",\n"
      "  \"kdf\": \"argon2id\",\n"
      "  \"kdf_params\": \\{\n"
      "    \"memory_kib\": 65536,\n"
      "    \"iterations\": 3,\n"
      "    \"parallelism\": 1\n"
      "  \\},\n"
      "  \"salt\": \"([0-9a-f]{32})\",\n"
      "  \"cipher\": \"xchacha20poly1305\",\n"
      "  \"nonce\": \"([0-9a-f]{48})\",\n"
      "  \"ciphertext\": \"([0-9a-f]{64})\"\n"
      "\\}");
  // The captures point into the string above, so that string has to outlive them.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, layout)) << text;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wallet.json.creating"));
  // The mask keeps the group and other bits: mode 0600 gives 0, while 0640 would give 040 and
  // fail.
  EXPECT_EQ(test::mode_of(path()) & 077, 0u);

  // Argon2id and XChaCha20-Poly1305 as an independent implementation sees them.
  const std::string got = test::run_python(
      "import nacl.pwhash, nacl.bindings\n"
      "salt=bytes.fromhex('" +
      m[1].str() + "'); nonce=bytes.fromhex('" + m[2].str() +
      "')\n"
      "ct=bytes.fromhex('" +
      m[3].str() +
      "')\n"
      "key=nacl.pwhash.argon2id.kdf(32, b'" +
      std::string(kPassword) +
      "', salt, opslimit=3,"
      " memlimit=65536*1024)\n"
      "aad=b'solvenby-keystore-v3|regtest|65536|3|1'\n"
      "print(nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(ct, aad, nonce, "
      "key).hex())\n");
  // The script takes its memory limit in bytes, hence 65536*1024 for 65536 KiB. Python's print
  // ends the line, which is why a newline is added to the expected hex.
  EXPECT_EQ(got, hex::encode(recovery_phrase::entropy(phrase).view()) + "\n");

  // The library's own reader gets the same file after the independent check, so an error shared by
  // writer and reader would already have shown above.
  auto back = at_rest::decrypt_keystore(path(), kPassword, kNet);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->phrase, phrase);
  EXPECT_TRUE(back->version_at_least_2);
  EXPECT_TRUE(back->version_is_3);
}

TEST_F(KeystoreTest, RoundTripsBothPhraseLengthsAndGivesTheVersionFlags) {
  // The digit count is twice the entropy plus the 16-byte tag: (16+16)*2 = 64 and (32+16)*2 = 96.
  // Version 2 is the row that tells the two flags apart, setting the first and not the second.
  struct Case {
    std::size_t entropy;
    std::uint32_t version;
    std::size_t hex_digits;
    bool at_least_2, is_3;
  } cases[] = {{16, 1, 64, false, false}, {32, 2, 96, true, false}, {32, 3, 96, true, true}};
  for (const Case& c : cases) {
    const std::string json = make(kFast, c.version, c.entropy);
    auto rec = KeystoreFile::deserialize(json);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->ciphertext.size(), c.hex_digits);
    spill(path(), json);
    auto back = at_rest::decrypt_keystore(path(), kPassword, kNet);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->phrase, phrase_of(0x5A, c.entropy));
    EXPECT_EQ(back->version_at_least_2, c.at_least_2);
    EXPECT_EQ(back->version_is_3, c.is_3);
  }
}

TEST_F(KeystoreTest, PasswordLengthCountsCharactersNotBytes) {
  const RecoveryPhrase phrase = phrase_of(1, 16);
  auto short_pw = at_rest::encrypt_keystore(phrase, "1234567", kNet, kFast, 3);
  ASSERT_FALSE(short_pw);
  EXPECT_EQ(short_pw.error().message(), "the password must be at least 8 characters");
  // Seven two-byte characters are 14 bytes but still too short.
  EXPECT_FALSE(at_rest::encrypt_keystore(phrase, "ééééééé", kNet, kFast, 3));
  // Seven two-byte characters and one of three bytes make 17 bytes but exactly 8 characters, the
  // shortest length accepted.
  const std::string multi = "ééééééé€";  // 8 characters
  ASSERT_TRUE(at_rest::create_keystore_file(path(), phrase, multi, kNet, kFast, 3));
  EXPECT_TRUE(at_rest::decrypt_keystore(path(), multi, kNet));

  // The old password is correct here, so the refusal can come only from the length of the new one.
  auto change = Keystore::change_password(path(), multi, "1234567", kNet, kFast);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().kind, KeystoreError::Kind::PasswordTooShort);
  // Tested before anything is read: a missing file gives the same answer.
  EXPECT_EQ(Keystore::change_password(dir_ / "none.json", multi, "short", kNet, kFast).error().kind,
            KeystoreError::Kind::PasswordTooShort);
}

TEST_F(KeystoreTest, WrongPasswordAndDamagedCiphertextGiveTheSameError) {
  const std::string json = make();
  spill(path(), json);
  EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), "wrong password!", kNet)),
            "wrong password, or the wallet file is damaged");

  Json j = Json::parse(json);
  std::string ct = j["ciphertext"];
  // Swapping in a different valid digit keeps the hex readable, so the failure comes from the tag
  // and not from decoding. Digit 10 is the high half of byte 5, inside the encrypted entropy and
  // ahead of the tag.
  ct[10] = ct[10] == '0' ? '1' : '0';
  j["ciphertext"] = ct;
  spill(path(), j.dump(2));
  EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), kPassword, kNet)),
            "wrong password, or the wallet file is damaged");

  // A tag that verifies over something that is no phrase entropy.
  const Bytes salt(16, 3);
  // Password, settings and tag are all right in this record, which leaves the 20-byte plaintext as
  // the sole reason to refuse it.
  spill(path(), manual_record(Bytes(20, 9), kPassword, 3, "regtest", kFast, salt));
  EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), kPassword, kNet)),
            "wrong password, or the wallet file is damaged");
}

// Each case edits one member of a valid file (made with kFast) and names the
// exact sentence decryption must give.
TEST_F(KeystoreTest, EveryCheckGivesItsSentenceInOrder) {
  const std::string base = make();
  using Edit = std::function<void(Json&)>;
  // The name appears in the failure output, since all the cases share one assertion.
  struct Case {
    const char* name;
    Edit edit;
    std::string want;
  };
  const std::string wrong = "wrong password, or the wallet file is damaged";
  const std::string range = "wallet file is malformed: key-stretching settings out of range";
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Edits that stay within the allowed limits, such as version 3 to 2 or memory 16 to 24, pass the
  // early checks and then fail at the tag, because those fields are authenticated. Parallelism 2
  // still fits in 16 KiB at 8 KiB per lane. A 31-digit salt is reported as bad hex and not as a
  // bad length, so decoding comes before the length check.
  const Case cases[] = {
      {"other network", [](Json& j) { j["network"] = "testnet"; },
       "wallet file is for testnet, but this is regtest"},
      {"network checked before stretching",
       [](Json& j) {
         // Two faults are planted at once, and the sentence returned shows which check runs first.
         // The zero iterations would otherwise give the range message.
         j["network"] = "mainnet";
         j["kdf_params"]["iterations"] = 0;
       },
       "wallet file is for mainnet, but this is regtest"},
      {"version 0", [](Json& j) { j["version"] = 0; },
       "wallet file format 0 is not supported by this version"},
      {"version 4 before algorithm",
       [](Json& j) {
         // Again two faults: an unsupported version has to be reported before the unknown
         // algorithm.
         j["version"] = 4;
         j["kdf"] = "scrypt";
       },
       "wallet file format 4 is not supported by this version"},
      {"version changed", [](Json& j) { j["version"] = 2; }, wrong},
      {"memory changed", [](Json& j) { j["kdf_params"]["memory_kib"] = 24; }, wrong},
      {"iterations changed", [](Json& j) { j["kdf_params"]["iterations"] = 2; }, wrong},
      {"parallelism changed", [](Json& j) { j["kdf_params"]["parallelism"] = 2; }, wrong},
      {"kdf case", [](Json& j) { j["kdf"] = "Argon2id"; },
       "wallet file is malformed: unknown algorithm"},
      {"cipher case", [](Json& j) { j["cipher"] = "XChaCha20Poly1305"; },
       "wallet file is malformed: unknown algorithm"},
      {"salt 7 bytes", [](Json& j) { j["salt"] = "00112233445566"; },
       "wallet file is malformed: bad salt or nonce length"},
      {"nonce 23 bytes", [](Json& j) { j["nonce"] = std::string(46, 'a'); },
       "wallet file is malformed: bad salt or nonce length"},
      {"salt 8 bytes passes the length check", [](Json& j) { j["salt"] = "0011223344556677"; },
       wrong},
      {"odd salt digits", [](Json& j) { j["salt"] = std::string(31, 'a'); },
       "wallet file is malformed: bad hex"},
      {"bad nonce digit", [](Json& j) { j["nonce"] = std::string(47, 'a') + "g"; },
       "wallet file is malformed: bad hex"},
      {"bad ciphertext digit", [](Json& j) { j["ciphertext"] = "zz"; },
       "wallet file is malformed: bad hex"},
      {"upper-case hex",
       [&](Json& j) {
         // Digit case makes no difference because the decoded bytes are what count, and the hex
         // text is not part of the authenticated data.
         for (const char* k : {"salt", "nonce", "ciphertext"})
           j[k] = upper(j[k].get<std::string>());
       },
       "ok"},
      {"memory at the top", [](Json& j) { j["kdf_params"]["memory_kib"] = 4194305; }, range},
      {"iterations 0", [](Json& j) { j["kdf_params"]["iterations"] = 0; }, range},
      {"iterations 65", [](Json& j) { j["kdf_params"]["iterations"] = 65; }, range},
      {"parallelism 0", [](Json& j) { j["kdf_params"]["parallelism"] = 0; }, range},
      {"parallelism 17", [](Json& j) { j["kdf_params"]["parallelism"] = 17; }, range},
      {"memory 7", [](Json& j) { j["kdf_params"]["memory_kib"] = 7; }, range},
      {"memory below 8 per lane",
       [](Json& j) {
         // 8 KiB passes the plain range check, where 7 fails, but two lanes need 2*8 = 16 KiB.
         // That second check has its own sentence.
         j["kdf_params"]["memory_kib"] = 8;
         j["kdf_params"]["parallelism"] = 2;
       },
       "wallet file is malformed: memory cost is too small"},
      {"extra members ignored",
       [](Json& j) {
         // Unknown members are added at both levels, since the outer record and the settings are
         // each read as an object.
         j["comment"] = {1, 2};
         j["kdf_params"]["x"] = "y";
       },
       "ok"},
      {"members in another order",
       [](Json& j) {
         Json r;
         // The ordered JSON type keeps insertion order, so the file really is written back to
         // front. A sorting type would undo the shuffle.
         for (const char* k :
              {"ciphertext", "nonce", "cipher", "salt", "kdf_params", "kdf", "network", "version"})
           r[k] = j[k];
         j = r;
       },
       "ok"},
      {"eight values as an array",
       [](Json& j) {
         // The values are matched by position, so they must be pushed in the order the file has
         // them. The settings stay an object inside the array.
         Json a = Json::array();
         for (auto& [k, v] : j.items()) a.push_back(v);
         j = a;
       },
       "ok"},
      {"missing nonce", [](Json& j) { j.erase("nonce"); },
       "wallet file is malformed: missing field `nonce` at line 13 column 1"},
      {"version as text", [](Json& j) { j["version"] = "3"; },
       "wallet file is malformed: invalid type: string \"3\", expected u32 at line 2 column 14"},
      {"negative version", [](Json& j) { j["version"] = -1; },
       "wallet file is malformed: invalid value: integer `-1`, expected u32 at line 2 column 14"},
      {"version beyond 32 bits", [](Json& j) { j["version"] = 4294967299ull; },
       "wallet file is malformed: invalid value: integer `4294967299`, expected u32 at line 2 "
       "column 14"},
      {"fractional memory", [](Json& j) { j["kdf_params"]["memory_kib"] = 16.0; },
       "wallet file is malformed: invalid type: floating point `16.0`, expected u32 at line 6 "
       "column 19"},
      {"salt as number", [](Json& j) { j["salt"] = 5; },
       "wallet file is malformed: invalid type: integer `5`, expected a string at line 10 column "
       "11"},
      {"settings not an object", [](Json& j) { j["kdf_params"] = "fast"; },
       "wallet file is malformed: invalid type: string \"fast\", expected struct KdfParams at "
       "line 5 column 17"},
      {"top level not an object", [](Json& j) { j = 3; },
       "wallet file is malformed: invalid type: integer `3`, expected struct KeystoreFile at line "
       "1 column 1"},
  };
  for (const Case& c : cases) {
    // Parsing the base text afresh keeps one case's edit from leaking into the next.
    Json j = Json::parse(base);
    c.edit(j);
    spill(path(), j.dump(2));
    EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), kPassword, kNet)), c.want) << c.name;
  }
}

TEST_F(KeystoreTest, TextThatIsNotARecordIsMalformed) {
  const std::string base = make();
  const std::string dup_version = "{\"version\": 3, " + base.substr(1);
  // Duplicates are made by editing text because a parsed JSON object cannot hold the same key
  // twice. The pattern relies on kFast using 16 KiB; with another value nothing would be replaced.
  const std::string dup_memory = std::regex_replace(base, std::regex("\"memory_kib\": 16"),
                                                    "\"memory_kib\": 16, \"memory_kib\": 16");
  // An empty expected text means that just the common "malformed" prefix is required. Repeated
  // unknown members are accepted, unlike repeated known ones. The long run of brackets must end in
  // an ordinary error, although a reader that recursed once per bracket could exhaust its stack.
  // Spaces, tabs and line ends may follow the record, but a byte order mark or form feed may not
  // precede it.
  struct Case {
    std::string text, want;
  } cases[] = {
      {dup_version, "wallet file is malformed: duplicate field `version` at line 2 column 3"},
      {dup_memory, "wallet file is malformed: duplicate field `memory_kib` at line 6 column 23"},
      {"{\"comment\": 1, \"comment\": 2, " + base.substr(1), "ok"},
      {"", ""},
      {"not json", ""},
      {base.substr(0, base.size() - 1), ""},
      {base + "x", "wallet file is malformed: trailing characters at line 14 column 2"},
      {std::string(100000, '['), ""},
      {"\xEF\xBB\xBF" + base, "wallet file is malformed: expected a value at line 1 column 1"},
      {"\x0C" + base, "wallet file is malformed: expected a value at line 1 column 1"},
      {base + "\n \t\r\n", "ok"},
  };
  for (const Case& c : cases) {
    spill(path(), c.text);
    const std::string got = message_of(at_rest::decrypt_keystore(path(), kPassword, kNet));
    if (c.want.empty())
      EXPECT_TRUE(got.starts_with("wallet file is malformed: ")) << got;
    else
      EXPECT_EQ(got, c.want);
  }
}

TEST_F(KeystoreTest, SettingsBoundsAndBothArgon2Paths) {
  // The order is memory, iterations, parallelism. The first line is the upper corner, 4194304 KiB
  // or 4 GiB, and is merely checked, not stretched. The others probe the floor of 8 KiB per lane:
  // two lanes accept 16 and refuse 15.
  EXPECT_TRUE(at_rest::check_kdf_params({4194304, 64, 16}));
  EXPECT_TRUE(at_rest::check_kdf_params({8, 1, 1}));
  EXPECT_TRUE(at_rest::check_kdf_params({16, 1, 2}));
  EXPECT_FALSE(at_rest::check_kdf_params({15, 1, 2}));

  // Expected values from Debian's argon2 program (argon2 SALT -id -t -k -p -l 32 -r).
  struct Case {
    // The rows cover one lane and several, and salts of 16 and 8 bytes. Each expected value is 64
    // digits for a 32-byte key.
    std::string password, salt;
    KdfParams params;
    const char* want;
  } cases[] = {
      {"password",
       "somesaltsomesalt",
       {64, 2, 1},
       "1a98fba8e6394425c9bdc333a9c750aaf811df070f5fb4a5788e1cf4db5793a1"},
      {"password",
       "somesalt",
       {64, 2, 4},
       "d5ca7eae4ce6e2269a2dd0362ca3927b49dc0d0e8b344cfadb9e9d499fd5409e"},
      {"correct horse",
       "8bytesal",
       {32, 1, 3},
       "f7bd7b6ae1c0f5647596101fc31eb19c80afce9d1a0dc2132fae51d773f0fe90"},
  };
  for (const Case& c : cases) {
    auto key = at_rest::stretch_password(c.password, as_bytes(c.salt), c.params);
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(hex::encode(key->view()), c.want) << c.salt;
  }
  // The two-letter password is not what gets reported, so the 8-character rule does not belong to
  // this function. The record with a short password in the upgrade test depends on that.
  EXPECT_EQ(at_rest::stretch_password("pw", as_bytes("short"), {8, 1, 1}).error().message(),
            "wallet file is malformed: salt is too short");
}

TEST_F(KeystoreTest, ReadsEightByteSaltsAndManyLanes) {
  const Bytes salt(8, 0x33);
  const RecoveryPhrase phrase = phrase_of(0x44, 32);
  // Files made by the writer carry 16-byte salts, so a record with 8 bytes has to be built by
  // hand. Three lanes need 24 KiB, which 32 covers.
  spill(path(), manual_record(recovery_phrase::entropy(phrase).view(), kPassword, 3, "regtest",
                              {32, 1, 3}, salt));
  auto back = at_rest::decrypt_keystore(path(), kPassword, kNet);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->phrase, phrase);
}

TEST_F(KeystoreTest, MissingFileIsAnIoError) {
  // Nothing has been written to the fresh folder, so the open fails and the system's own error
  // text ends the sentence.
  EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), kPassword, kNet)),
            "could not read or write the wallet file: No such file or directory");
}

TEST_F(KeystoreTest, CreationNeverOverwritesAndSurvivesAStaleMarker) {
  // The marker exists before the first creation, which must succeed anyway and clear it away.
  spill(dir_ / "wallet.json.creating", "left by a crash");
  ASSERT_TRUE(at_rest::create_keystore_file(path(), phrase_of(1, 16), kPassword, kNet, kFast, 3));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wallet.json.creating"));
  const std::string first = slurp(path());

  // A different phrase is used so that an overwrite would change the content compared below.
  auto again = at_rest::create_keystore_file(path(), phrase_of(2, 16), kPassword, kNet, kFast, 3);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "a wallet already exists here; refusing to overwrite it");
  EXPECT_EQ(slurp(path()), first);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wallet.json.creating"));

  // A dangling link counts as something at the path.
  const auto link = dir_ / "linked.json";
  // A check that follows links would find nothing here, as the target does not exist. Creation has
  // to notice the link itself, and the check on "nowhere" shows that nothing was written through
  // it.
  std::filesystem::create_symlink(dir_ / "nowhere", link);
  EXPECT_EQ(
      at_rest::create_keystore_file(link, phrase_of(1, 16), kPassword, kNet, kFast, 3).error().kind,
      KeystoreError::Kind::AlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));

  // Encryption errors come first and leave nothing behind.
  const auto fresh = dir_ / "fresh.json";
  EXPECT_EQ(
      at_rest::create_keystore_file(fresh, phrase_of(1, 16), "short", kNet, kFast, 3).error().kind,
      KeystoreError::Kind::PasswordTooShort);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // The parent folder "no" does not exist, and the result is an I/O error; creation does not make
  // missing folders.
  EXPECT_EQ(at_rest::create_keystore_file(dir_ / "no" / "w.json", phrase_of(1, 16), kPassword, kNet,
                                          kFast, 3)
                .error()
                .kind,
            KeystoreError::Kind::Io);
}

TEST_F(KeystoreTest, FailedReplacementLeavesTheOldFileAndNoTemporary) {
  // A folder at the path: the rename fails after the temporary was written.
  const auto target = dir_ / "busy.json";
  // A regular file cannot be renamed over a directory, so this makes the last step fail after the
  // earlier ones have worked.
  std::filesystem::create_directories(target / "inside");
  auto r = Keystore::write_file(target, as_bytes("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, KeystoreError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  // The scan goes by prefix, so it also catches a temporary whose name continues after "new".
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("busy.json.new")) << e.path();

  spill(path(), "old");
  ASSERT_TRUE(Keystore::write_file(path(), as_bytes("new")));
  EXPECT_EQ(slurp(path()), "new");
  EXPECT_EQ(test::mode_of(path()) & 077, 0u);
}

TEST_F(KeystoreTest, ChangePasswordKeepsVersionAndUsesTheNewSettings) {
  const Bytes salt(16, 5);
  const RecoveryPhrase phrase = phrase_of(0x66, 16);
  spill(path(), manual_record(recovery_phrase::entropy(phrase).view(), kPassword, 2, "regtest",
                              kFast, salt));
  // Memory and iterations both differ from kFast, so settings carried over from the old file would
  // be noticed.
  const KdfParams next{24, 2, 1};
  ASSERT_TRUE(Keystore::change_password(path(), kPassword, "new password", kNet, next));
  auto rec = KeystoreFile::deserialize(slurp(path()));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->version, 2u);
  EXPECT_EQ(rec->kdf_params, next);
  EXPECT_EQ(message_of(at_rest::decrypt_keystore(path(), kPassword, kNet)),
            "wrong password, or the wallet file is damaged");
  auto back = at_rest::decrypt_keystore(path(), "new password", kNet);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->phrase, phrase);

  // The new password offered next is long enough, so the call gets past the length rule and fails
  // on the old password. The file must then be byte for byte what it was.
  const std::string before = slurp(path());
  EXPECT_EQ(
      Keystore::change_password(path(), "not the password", "another one", kNet, next).error().kind,
      KeystoreError::Kind::WrongPassword);
  EXPECT_EQ(slurp(path()), before);
}

TEST_F(KeystoreTest, UpgradeRewritesOldVersionsOnly) {
  const std::string v3 = make();
  spill(path(), v3);
  // The password given is wrong, yet the call succeeds: a version 3 file needs no rewrite, and
  // success here says nothing about the password.
  ASSERT_TRUE(Keystore::upgrade_old_version(path(), "any password at all", kNet));
  EXPECT_EQ(slurp(path()), v3);

  const Bytes salt(16, 7);
  const RecoveryPhrase phrase = phrase_of(0x21, 32);
  // These differ from both kFast and the defaults, so finding them afterwards shows that an
  // upgrade keeps the file's own settings.
  const KdfParams old_params{32, 2, 1};
  const std::string v2 = manual_record(recovery_phrase::entropy(phrase).view(), kPassword, 2,
                                       "regtest", old_params, salt);
  spill(path(), v2);
  ASSERT_TRUE(Keystore::upgrade_old_version(path(), kPassword, kNet));
  auto before = KeystoreFile::deserialize(v2);
  auto after = KeystoreFile::deserialize(slurp(path()));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->version, 3u);
  EXPECT_EQ(after->kdf_params, old_params);
  // The upgrade has to encrypt anew with a fresh salt and nonce, not just change the version
  // number, which is authenticated.
  EXPECT_NE(after->salt, before->salt);
  EXPECT_NE(after->nonce, before->nonce);
  auto back = at_rest::decrypt_keystore(path(), kPassword, kNet);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->phrase, phrase);
  EXPECT_TRUE(back->version_is_3);

  // An old file whose password is too short for today's rule stays as it was.
  const std::string v1 =
      manual_record(recovery_phrase::entropy(phrase).view(), "short", 1, "regtest", kFast, salt);
  spill(path(), v1);
  // "short" is the right password for this file, so the refusal comes from the length rule when
  // encrypting again. The longer wrong password below gives the other error, and the file is
  // untouched after the first refusal.
  EXPECT_EQ(Keystore::upgrade_old_version(path(), "short", kNet).error().kind,
            KeystoreError::Kind::PasswordTooShort);
  EXPECT_EQ(slurp(path()), v1);
  EXPECT_EQ(Keystore::upgrade_old_version(path(), "wrong password", kNet).error().kind,
            KeystoreError::Kind::WrongPassword);
}

TEST_F(KeystoreTest, KilledReplacementLeavesOldOrNewWholeAndPrivate) {
  // Different entropy sizes make the two texts differ in length, 64 against 96 ciphertext digits,
  // so a cut or mixed file would match neither.
  const std::string a = make(kFast, 3, 16);
  const std::string b = make(kFast, 3, 32);
  // A whole file must be in place before the first kill, because each round reads the path without
  // asking whether it exists.
  ASSERT_TRUE(Keystore::write_file(path(), as_bytes(a)));
  const auto p = path();
  test::kill_while_writing(
      40,
      [&] {
        // The loop has no end of its own and relies on being killed. Even counts write b and odd
        // ones a, so the first write already changes the content.
        for (unsigned i = 0;; ++i) (void)Keystore::write_file(p, as_bytes(i % 2 ? a : b));
      },
      [&](int round) {
        const std::string now = slurp(p);
        // A fatal assertion leaves just this callback, not the whole test; the round and size help
        // to tell a truncated file from a mixed one.
        ASSERT_TRUE(now == a || now == b) << "round " << round << " size " << now.size();
        ASSERT_EQ(test::mode_of(p) & 077, 0u);
      });
  ASSERT_TRUE(at_rest::decrypt_keystore(p, kPassword, kNet));
  // The next write succeeds whatever temporary the last kill left.
  ASSERT_TRUE(Keystore::write_file(p, as_bytes(a)));
  EXPECT_EQ(slurp(p), a);
}

TEST_F(KeystoreTest, KilledCreationNeverLeavesAPartialKeystore) {
  const auto p = path();
  const RecoveryPhrase phrase = phrase_of(0x31, 32);
  test::kill_while_writing(
      30,
      [&] {
        // Removing the file first is necessary, since creation refuses an existing one and later
        // turns of the loop would then write nothing.
        for (;;) {
          ::unlink(p.c_str());
          (void)at_rest::create_keystore_file(p, phrase, kPassword, kNet, kFast, 3);
        }
      },
      [&](int round) {
        // A kill can land between the removal and the end of the creation, so a missing file is a
        // valid outcome. If the file is there, it must decrypt completely.
        if (!std::filesystem::exists(p)) return;
        auto back = at_rest::decrypt_keystore(p, kPassword, kNet);
        ASSERT_TRUE(back) << "round " << round << ": " << back.error().message();
        ASSERT_EQ(back->phrase, phrase);
        ASSERT_EQ(test::mode_of(p) & 077, 0u);
      });
  // A marker left by a kill does not block the next creation.
  ::unlink(p.c_str());
  // Just the keystore was removed above, so a marker from the last kill may still be beside it
  // while this creation runs.
  ASSERT_TRUE(at_rest::create_keystore_file(p, phrase, kPassword, kNet, kFast, 3));
}

}  // namespace
}  // namespace solvenby
