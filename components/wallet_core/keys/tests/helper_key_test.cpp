/*
 * Exercises node key files end to end: a key pair goes in through write_file or create, the bytes
 * on disk are examined or altered, and service_key reads them back. The fixture gives a test its
 * own folder, a fixed pair and a path where no file exists yet. The damage test alters copies of
 * one good file and checks the kind of error, since the kind picks the sentence a user sees. Later
 * tests cover writes killed midway, plain files, loading on testnet and mainnet, the error texts
 * and the commission parser.
 */
#include "wallet_core/keys/helper_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/testing/temp_folder.h"
#include "wallet_core/vault/helper_key_file.h"

namespace solvenby {
namespace {

using Kind = ServiceKeyError::Kind;
// Argon2 takes no less than 8 KiB of memory per lane, so 8 KiB, one pass and one lane is its
// cheapest setting and keeps the many key derivations here quick.
const KdfParams kFast{8, 1, 1};
const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A file that can't be opened reads as empty instead of failing here, so a test notices it through
// the size or comparison that follows.
Bytes read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a test reads it back.
void write_all(const std::filesystem::path& p, ByteView b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Members are built in the order they are declared, and path is made from dir.path(), so dir has
// to stay declared before path.
class HelperKeyFile : public ::testing::Test {
 protected:
  HelperKeyFile()
      : pair(helper_key::key_pair(*keys::secret_from_hex(kHex), Network::testnet)),
        path(dir.path() / "node.key") {}

  // Needs path to be free, because write_file refuses an existing file; a test that calls this
  // twice removes the file in between. The check is an EXPECT since ASSERT can't be used in a
  // function that returns a value.
  Bytes written() {
    EXPECT_TRUE(helper_key::write_file(pair, path, "correct horse", kFast));
    return read_all(path);
  }

  test::TempFolder dir;
  HelperKeyPair pair;
  std::filesystem::path path;
};

TEST_F(HelperKeyFile, EncryptedRoundTrip) {
  const Bytes file = written();
  // 117 is 16 bytes up to the end of "testnet", 12 of key derivation settings, 16 of salt and a
  // 73-byte blob: a leading 1, a 24-byte nonce, 32 encrypted bytes and a 16-byte tag.
  ASSERT_EQ(file.size(), 117u);
  EXPECT_TRUE(service_key::is_encrypted(file));
  // The byte 0x07 is the length of "testnet". Its escape ends there just because 't' isn't a hex
  // digit; a name starting with a to f would be swallowed into it.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 16),
            std::string("SLVB-SK\x01\x07testnet", 16));
  const auto bytes = service_key::read_file(path).value();
  const auto secret = service_key::load(bytes.view(), Network::testnet, "correct horse").value();
  EXPECT_EQ(hex::encode(secret.view()), kHex);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HelperKeyFile, OpensWithAnIndependentImplementation) {
  const Bytes file = written();
  // The script follows the format on its own: Argon2id over password and salt, HKDF-SHA256 over
  // that result, then decryption with the label and the whole header as authenticated data. The
  // file holds memory in KiB while libsodium takes bytes, hence mem * 1024. libsodium fixes the
  // lanes at 1, so the script agrees only with files written with a parallelism of 1, as kFast
  // has.
  const std::string out = test::run_python(R"(
import nacl.bindings as b, struct
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
f = bytes.fromhex(")" + hex::encode(file) + R"(")
n = f[8]; h = 9 + n + 12 + 16
mem, it, par = struct.unpack("<III", f[9 + n:21 + n]); salt = f[21 + n:h]
s = b.crypto_pwhash_alg(32, b"correct horse", salt, it, mem * 1024, b.crypto_pwhash_ALG_ARGON2ID13)
k = HKDF(hashes.SHA256(), 32, None, b"SLVB/service-key/v1").derive(s)
blob = f[h:]; assert blob[0] == 1
print(b.crypto_aead_xchacha20poly1305_ietf_decrypt(blob[25:], b"SLVB/service-key/v1|" + f[:h], blob[1:25], k).hex())
)");
  EXPECT_EQ(out, kHex + "\n");
}

// A file that parses but doesn't decrypt gives WrongPassword, because a wrong key and damaged
// bytes look the same to the authentication tag. NotAKey is for bytes that can't be a key file at
// all.
TEST_F(HelperKeyFile, DamagedOrWrongFilesAreRefused) {
  const Bytes good = written();
  const auto load = [](const Bytes& b, Network n = Network::testnet) {
    return service_key::load(b, n, "correct horse");
  };
  EXPECT_EQ(service_key::load(good, Network::testnet, "wrong horse").error().kind,
            Kind::WrongPassword);
  // The settings end at byte 27 and the salt fills bytes 28 to 43, so flipping a bit in byte 30
  // derives another key.
  Bytes salt = good;
  salt[30] ^= 1;
  EXPECT_EQ(load(salt).error().kind, Kind::WrongPassword);
  // The blob starts at 44 and its ciphertext at 44 + 1 + 24 = 69, so byte 100 is the last of the
  // 32 encrypted bytes, just before the tag.
  Bytes blob = good;
  blob[100] ^= 1;
  EXPECT_EQ(load(blob).error().kind, Kind::WrongPassword);
  Bytes header = good;
  header[16] = 9;  // memory 9 KiB: still valid settings, another key
  EXPECT_EQ(load(header).error().kind, Kind::WrongPassword);
  // One byte less leaves the 44-byte header whole and cuts the tag, so this is a failed
  // decryption, unlike the cuts inside the header further down.
  EXPECT_EQ(load(Bytes(good.begin(), good.end() - 1)).error().kind, Kind::WrongPassword);

  const auto mainnet = load(good, Network::mainnet).error();
  EXPECT_EQ(mainnet, (ServiceKeyError{Kind::WrongNetwork, "testnet", "mainnet", 0}));
  EXPECT_EQ(mainnet.message(), "the node key file is for testnet, but this is mainnet");
  // "Xestnet" is no known network, so the message says "another network" instead of repeating
  // bytes from the file.
  Bytes other = good;
  other[9] = 'X';
  EXPECT_EQ(load(other).error().message(),
            "the node key file is for another network, but this is testnet");

  Bytes v2 = good;
  v2[7] = 2;
  v2[9] = 'X';  // the version is judged before the network
  EXPECT_EQ(load(v2).error().message(), "node key file version 2 isn't supported by this version");

  Bytes memory = good;
  memory[16] = memory[17] = memory[18] = memory[19] = 0;  // 0 KiB
  EXPECT_EQ(load(memory).error().kind, Kind::NotAKey);
  // Bytes 20 to 23 hold the iteration count, low byte first. The kind is NotAKey, so 200 counts as
  // a setting that isn't accepted, not as one that leads to another key.
  Bytes iterations = good;
  iterations[20] = 200;
  EXPECT_EQ(load(iterations).error().kind, Kind::NotAKey);

  // A 17-byte name would still fit, with the header ending at 9 + 17 + 12 + 16 = 54 of 117 bytes,
  // yet the answer has to be NotAKey and not a network mismatch.
  Bytes long_name = good;
  long_name[8] = 17;
  EXPECT_EQ(load(long_name).error().kind, Kind::NotAKey);
  // These cuts end before the 44-byte header does: at nothing, around the version byte (7, 8),
  // after the name length (9), in the name (15), in the settings (20) and one byte short of the
  // full salt (43).
  for (std::size_t cut : {0u, 7u, 8u, 9u, 15u, 20u, 43u})
    EXPECT_EQ(load(Bytes(good.begin(), good.begin() + cut)).error().kind, Kind::NotAKey) << cut;
}

TEST_F(HelperKeyFile, WritingRefusals) {
  EXPECT_EQ(helper_key::write_file(pair, path, "1234567", kFast).error().message(),
            "the password must be at least 8 characters");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Eight characters is the shortest length accepted, here in letters that take two bytes each in
  // UTF-8.
  EXPECT_TRUE(helper_key::write_file(pair, path, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                                     kFast));
  const Bytes before = read_all(path);
  const auto again = helper_key::write_file(pair, path, "another password", kFast).error();
  EXPECT_EQ(again.message(), path.string() + " already exists; refusing to overwrite a key");
  EXPECT_EQ(read_all(path), before);
  EXPECT_EQ(
      helper_key::write_file(pair, dir.path() / "no" / "such", "password1", kFast).error().kind,
      Kind::Io);
}

// Every name in the key's folder.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

TEST_F(HelperKeyFile, WriteLeavesTheWholeFileOwnerOnlyAndNothingBesideIt) {
  // With the umask cleared, mode 0600 has to come from the writer itself. The umask belongs to the
  // whole process, so it is put back right after; written() uses only EXPECT and so can't return
  // before that.
  const mode_t old = ::umask(0);
  const Bytes file = written();
  ::umask(old);
  EXPECT_EQ(file.size(), 117u);
  EXPECT_EQ(test::mode_of(path), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"node.key"});

  // A link at the path, even one to nothing, is an existing key: never replaced.
  const auto link = dir.path() / "link.key";
  // exists() follows links and would call this path free, so the refusal depends on looking at the
  // link itself.
  std::filesystem::create_symlink(dir.path() / "nowhere", link);
  EXPECT_EQ(helper_key::write_file(pair, link, "correct horse", kFast).error().kind,
            Kind::AlreadyExists);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

TEST_F(HelperKeyFile, LeftoverTemporariesOfACrashedWriteAreNeitherInTheWayNorTheKey) {
  const Bytes whole = written();
  std::filesystem::remove(path);
  // What a write killed mid-way leaves: part of a file under a temporary name.
  const auto fresh = dir.path() / "node.key.tmp-0123456789abcdef";
  const auto stale = dir.path() / "node.key.tmp-fedcba9876543210";
  // 50 of the 117 bytes hold the full header and 6 bytes of the blob, so the leftovers start just
  // like a real key file.
  for (const auto& p : {fresh, stale}) write_all(p, ByteView(whole).first(50));
  std::filesystem::last_write_time(
      stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  // With node.key gone, reading has to fail and not fall back to a leftover.
  EXPECT_EQ(service_key::read_file(path).error().kind, Kind::Io);
  const Bytes file = written();
  ASSERT_EQ(file.size(), 117u);
  EXPECT_EQ(service_key::load_key_file(path, Network::testnet, "correct horse")->public_key,
            pair.public_key);
  // The stale one is cleared away; a recent one may belong to a write still running.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"node.key", fresh.filename().string()}));
}

TEST_F(HelperKeyFile, KilledWriteNeverLeavesAPartialKey) {
  const auto p = path;
  test::kill_while_writing(
      80,
      [&] {
        // The unlink comes first because write_file won't replace a file; without it, one success
        // would end all further writing.
        for (;;) {
          ::unlink(p.c_str());
          (void)helper_key::write_file(pair, p, "correct horse", kFast);
        }
      },
      [&](int round) {
        // Having no file is a fair outcome, as the kill can land between the unlink and the
        // finished write. A file that does exist must load in full.
        if (!std::filesystem::exists(p)) return;
        auto back = service_key::load_key_file(p, Network::testnet, "correct horse");
        ASSERT_TRUE(back) << "round " << round << ": " << back.error().message();
        ASSERT_EQ(back->public_key, pair.public_key);
        ASSERT_EQ(test::mode_of(p), 0600u);
      });
  // Whatever the last kill left beside it, the next write succeeds.
  ::unlink(p.c_str());
  ASSERT_TRUE(helper_key::write_file(pair, p, "correct horse", kFast));
  EXPECT_TRUE(service_key::load_key_file(p, Network::testnet, "correct horse"));
}

TEST_F(HelperKeyFile, CreateWithDefaultSettings) {
  const auto made = helper_key::create(path, Network::regtest, "a long password").value();
  EXPECT_EQ(made.params->network, Network::regtest);
  const auto bytes = service_key::read_file(path).value();
  ASSERT_EQ(bytes.size(), 117u);
  // Three little-endian numbers: 0x00010000 is 65536 KiB, then 3 passes and 1 lane. "regtest" has
  // seven letters like "testnet", so the settings start at 16 here too.
  EXPECT_EQ(hex::encode(bytes.view().subspan(16, 12)), "000001000300000001000000");
  const auto secret = service_key::load(bytes.view(), Network::regtest, "a long password").value();
  EXPECT_TRUE(secret.equals(made.secret.view()));
  EXPECT_EQ(helper_key::key_pair(secret, Network::regtest).public_key, made.public_key);
}

TEST_F(HelperKeyFile, PlainFiles) {
  write_all(path, as_bytes(std::string_view(" " + kHex + "\r\n")));
  const auto bytes = service_key::read_file(path).value();
  EXPECT_FALSE(service_key::is_encrypted(bytes.view()));
  EXPECT_EQ(hex::encode(service_key::is_plain_key(bytes.view()).value().view()), kHex);

  std::string upper = kHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string order_hex = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  // In order: 63 digits, 65 digits, a letter that isn't hex, zero, the curve order, a space in the
  // middle, a byte outside ASCII, and no text. Valid secrets run from 1 to the order minus 1.
  const std::string refused[] = {
      kHex.substr(1),          kHex + "0", kHex.substr(0, 63) + "g",
      std::string(64, '0'),    order_hex,  kHex.substr(0, 32) + " " + kHex.substr(32),
      "\xff" + kHex.substr(1), ""};
  EXPECT_TRUE(service_key::is_plain_key(as_bytes(std::string_view(upper + "\n"))));
  for (const auto& r : refused)
    EXPECT_EQ(service_key::is_plain_key(as_bytes(std::string_view(r))).error().kind, Kind::NotAKey)
        << r;

  // 257 bytes is one more than read_file takes. 256 spaces pass it although they hold no key,
  // since judging the content is left to is_plain_key.
  write_all(path, Bytes(257, '0'));
  EXPECT_EQ(service_key::read_file(path).error().kind, Kind::NotAKey);
  write_all(path, Bytes(256, ' '));
  EXPECT_TRUE(service_key::read_file(path));
  const auto missing = service_key::read_file(dir.path() / "missing").error();
  EXPECT_EQ(missing.message(), "can't read or write the node key file: No such file or directory");
}

TEST_F(HelperKeyFile, LoadingAsTheSetupDoes) {
  write_all(path, as_bytes(std::string_view(kHex + "\n")));
  const auto plain = service_key::load_key_file(path, Network::testnet, "").value();
  EXPECT_EQ(plain.public_key, pair.public_key);
  EXPECT_EQ(service_key::load_key_file(path, Network::mainnet, "").error().message(),
            "mainnet refuses a plain node key file: encrypt it with `slvb-keytool "
            "encrypt-node-key` (ADR 0109 #75)");
  std::filesystem::remove(path);
  written();
  const auto enc = service_key::load_key_file(path, Network::testnet, "correct horse").value();
  EXPECT_EQ(enc.public_key, pair.public_key);
  EXPECT_EQ(enc.params->network, Network::testnet);
  EXPECT_EQ(service_key::load_key_file(path, Network::testnet, "").error().kind,
            Kind::WrongPassword);
}

// The sentences are compared whole, command and variable names included, so rewording one in the
// code means changing it here. The mainnet one is also checked in LoadingAsTheSetupDoes.
TEST(ServiceKeyError, Texts) {
  EXPECT_EQ(ServiceKeyError::of(Kind::PlainKeyOnMainnet).message(),
            "mainnet refuses a plain node key file: encrypt it with `slvb-keytool "
            "encrypt-node-key` (ADR 0109 #75)");
  EXPECT_EQ(ServiceKeyError::of(Kind::NeedsPassword).message(),
            "the node key file is encrypted: set SLVB_SERVICE_KEY_PASSWORD or start from a "
            "terminal to be asked for its password");
  EXPECT_EQ(ServiceKeyError::of(Kind::PasswordNotText).message(),
            "SLVB_SERVICE_KEY_PASSWORD isn't valid text");
  EXPECT_EQ(ServiceKeyError::of(Kind::NotAKey).message(),
            "the node key file doesn't hold a key (64 hex digits, as slvb-keytool new-key "
            "writes, or an encrypted node key file)");
  EXPECT_EQ(ServiceKeyError::of(Kind::WrongPassword).message(),
            "wrong password, or the node key file is damaged");
  EXPECT_EQ(ServiceKeyError::of(Kind::RandomFailed).message(),
            "the operating system's random number generator failed");
}

TEST(NodeKeys, FreshKeysAreValidAndDiffer) {
  const auto a = keys::new_node_key().value();
  const auto b = keys::new_node_key().value();
  EXPECT_TRUE(keys::is_valid_secret(a.view()));
  EXPECT_FALSE(a.equals(b.view()));
}

TEST(Commission, Parsing) {
  // Results are hundredths of a percent, so "2.5" is 250 and "0.05" is 5. Spaces around the
  // number, a leading zero and a bare point at the end are accepted.
  const std::pair<std::string, std::uint16_t> good[] = {
      {"5", 500}, {"2.5", 250}, {"0.05", 5}, {"10", 1000}, {"3.", 300}, {" 07.25 ", 725}, {"0", 0}};
  for (const auto& [text, bp] : good) EXPECT_EQ(helper_key::parse_commission(text), bp) << text;
  // "10.01" would be 1001, just over the limit of 1000. A third decimal is refused, not rounded,
  // and a digit has to come before the point.
  for (std::string text : {"10.01", "100", ".5", "5%", "1.234", "", "-1", "1,5", "a", "1.2.3"})
    EXPECT_EQ(helper_key::parse_commission(text).error(),
              "The commission is a percent from 0 to 10, like 5 or 2.5.")
        << text;
}

}  // namespace
}  // namespace solvenby
