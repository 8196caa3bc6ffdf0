/*
 * Checks sealed files from their byte layout up to the handling of what is found on disk. A handle
 * ties a path to a key and context; write replaces the file with a fresh encrypted blob, and read
 * returns nothing for a missing file and an error for a damaged one. Above that, file_state
 * decides whether to read a file, convert plain JSON or move the file aside. The fixture gives
 * each test its own folder, and tests plant content there behind the handle's back.
 */
#include "wallet_core/vault/sealed_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;

// Repeated as bytes([0x3c])*64 in the Python script of the layout test; the two must change
// together.
const Bytes kSeed(64, 0x3C);

class SealedFileTest : public ::testing::Test {
 protected:
  // Takes the seed and network as parameters so a test can open the same path with a handle that
  // must not be able to read it.
  SealedFile swaps(ByteView seed = kSeed, std::string_view network = "regtest") const {
    auto f =
        sealed_file::open(dir_.path(), "swaps.sealed", seed, "solvenby/swap-records/v1", network);
    EXPECT_TRUE(f);
    return std::move(*f);
  }
  // History files go through a key derived from seed and network first, and then one for the
  // file's name, unlike the swap file above, which is opened from the seed directly.
  SealedFile history(std::string_view name) const {
    auto f = at_rest::history_file_key(at_rest::derive_key(kSeed, "regtest"), dir_.path(), name);
    EXPECT_TRUE(f);
    return std::move(*f);
  }
  // The names in the folder that start with `prefix`.
  std::vector<std::string> names_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename().string().starts_with(prefix))
        out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to give the same result on
    // each run.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempFolder dir_;
};

TEST_F(SealedFileTest, BlobLayoutOpensIndependently) {
  const SealedFile f = swaps();
  const std::string plain = "{\"swaps\":[1,2,3]}";
  ASSERT_TRUE(sealed_file::write(f, as_bytes(plain)));
  const std::string blob = slurp(f.path);
  // The 41 extra bytes are one version byte, a 24-byte nonce and a 16-byte authentication tag. The
  // 17 characters here make a blob of 58 bytes.
  ASSERT_EQ(blob.size(), plain.size() + 41);
  EXPECT_EQ(blob[0], '\x01');
  // The key depends on the seed and the label only. The network enters through the associated
  // data, so a handle for another network has the same key here and still fails authentication.
  const std::string got = test::run_python(
      "import hmac, hashlib, nacl.bindings\n"
      "prk = hmac.new(b'\\0'*32, bytes([0x3c])*64, hashlib.sha256).digest()\n"
      "key = hmac.new(prk, b'solvenby/swap-records/v1\\x01', hashlib.sha256).digest()\n"
      "blob = open('" +
      f.path.string() +
      "', 'rb').read()\n"
      "print(nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(blob[25:],"
      " b'solvenby/swap-records/v1|v1|regtest', blob[1:25], key).decode())\n");
  EXPECT_EQ(got, plain + "\n");
  auto back = sealed_file::read(f);
  // Two layers: the outer result says whether reading worked, the inner optional whether there was
  // a file.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, to_bytes(plain));

  // A fresh nonce each time.
  ASSERT_TRUE(sealed_file::write(f, as_bytes(plain)));
  EXPECT_NE(slurp(f.path), blob);
}

TEST_F(SealedFileTest, EmptyPlaintextAndMissingFile) {
  const SealedFile f = swaps();
  auto none = sealed_file::read(f);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto state = at_rest::file_state(f, false);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->kind, FileState::Kind::Missing);

  // Empty content still yields a full 41-byte blob and reads back as a present but empty value,
  // which keeps it distinct from a missing file.
  ASSERT_TRUE(sealed_file::write(f, {}));
  EXPECT_EQ(std::filesystem::file_size(f.path), 41u);
  auto back = sealed_file::read(f);
  ASSERT_TRUE(back && *back);
  EXPECT_TRUE((*back)->empty());
}

TEST_F(SealedFileTest, AnyChangeReadsAsDamagedAndIsSetAside) {
  const SealedFile f = swaps();
  ASSERT_TRUE(sealed_file::write(f, as_bytes("twelve bytes")));
  const std::string good = slurp(f.path);
  std::vector<std::string> variants;
  // The 12 characters make a blob of 53 bytes. One bit is flipped in each byte in turn, so
  // version, nonce, ciphertext and tag are all covered.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string v = good;
    v[i] = static_cast<char>(v[i] ^ 0x01);
    variants.push_back(v);
  }
  // The lengths sit around the layout's borders: 25 ends the nonce, 40 is one short of the
  // smallest blob, 41 is long enough but carries the wrong tag, and 52 lacks just the last byte.
  for (std::size_t len : {0, 1, 24, 25, 40, 41, 52}) variants.push_back(good.substr(0, len));
  variants.push_back(good + "x");
  const std::string damaged = "the file swaps.sealed is damaged or isn't this wallet's";
  for (const std::string& v : variants) {
    spill(f.path, v);
    auto r = sealed_file::read(f);
    ASSERT_FALSE(r) << v.size();
    EXPECT_EQ(r.error().message(), damaged);
  }
  // Another wallet's or network's handle cannot read the good file.
  spill(f.path, good);
  EXPECT_EQ(sealed_file::read(swaps(Bytes(64, 1))).error().message(), damaged);
  EXPECT_EQ(sealed_file::read(swaps(kSeed, "testnet")).error().message(), damaged);

  // Variant 5 is the blob with a bit flipped in byte 5, inside the nonce. It has full length, so
  // only authentication can reject it.
  spill(f.path, variants[5]);
  auto state = at_rest::file_state(f, false);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->kind, FileState::Kind::SetAside);
  EXPECT_FALSE(std::filesystem::exists(f.path));
  const auto aside = names_starting("swaps.sealed.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(std::regex_match(aside[0], std::regex("swaps\\.sealed\\.damaged-[0-9]+")));
  // The damaged bytes are moved unchanged, so nothing is lost by setting the file aside.
  EXPECT_EQ(slurp(dir_ / aside[0]), variants[5]);

  // A second one in the same second keeps the first copy.
  spill(f.path, "\x02 also damaged");
  ASSERT_TRUE(at_rest::set_aside_damaged(f.path));
  EXPECT_EQ(names_starting("swaps.sealed.damaged-").size(), 2u);
}

TEST_F(SealedFileTest, SizeLimitIsExact) {
  const SealedFile f = swaps();
  // The limit of 4 MiB applies to the plaintext, not the blob. One byte more is refused, and the
  // previous file has to stay byte for byte as it was.
  Bytes big(4'194'304, 0x61);
  ASSERT_TRUE(sealed_file::write(f, big));
  auto back = sealed_file::read(f);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->size(), big.size());
  const std::string before = slurp(f.path);
  big.push_back(0x61);
  auto r = sealed_file::write(f, big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "could not read or write swaps.sealed would be too large");
  EXPECT_EQ(slurp(f.path), before);
  // A file longer than any blob of the handle is damaged, without being loaded.
  ASSERT_EQ(::truncate(f.path.c_str(), 4'194'304 + 42), 0);
  EXPECT_EQ(sealed_file::read(f).error().kind, SealedFileError::Kind::Damaged);
}

TEST_F(SealedFileTest, PlainFilesAreRecognised) {
  // The probe skips leading blanks and looks for { or [ within the first 4096 bytes. After 4095
  // spaces the brace is the last byte seen; after 4096 it is out of reach. A form feed counts as a
  // blank, a vertical tab does not.
  struct Case {
    std::string content;
    bool plain;
  } cases[] = {{"{}", true},
               {" \t\r\n\f[1]", true},
               {"", false},
               {"   \n", false},
               {"\v{}", false},
               {"\x01{", false},
               {std::string(4096, ' ') + "{", false},
               {std::string(4095, ' ') + "{", true},
               {"null", false}};
  const auto p = dir_ / "probe.json";
  for (const Case& c : cases) {
    spill(p, c.content);
    auto r = at_rest::probe_file(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.plain) << c.content.size();
  }
  EXPECT_FALSE(*at_rest::probe_file(dir_ / "missing.json"));
  auto dir_error = at_rest::probe_file(dir_.path());
  ASSERT_FALSE(dir_error);
  EXPECT_EQ(dir_error.error().kind, AtRestError::Kind::Io);
  // A pipe in the file's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  auto pipe_error = at_rest::probe_file(dir_ / "pipe.json");
  ASSERT_FALSE(pipe_error);
  EXPECT_EQ(pipe_error.error().message(),
            "could not read or write pipe.json: it is not a regular file");
}

TEST_F(SealedFileTest, PlainJsonIsConvertedInPlace) {
  const SealedFile f = history("sol_history.json");
  // The leading blanks make sure that conversion keeps the bytes as they are and does not reformat
  // the JSON.
  const std::string plain = "  \n{\"txs\": [\"a\", \"b\"]}";
  spill(f.path, plain);
  auto converted = at_rest::seal_plain_file(f);
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_TRUE(*converted);
  EXPECT_FALSE(*at_rest::probe_file(f.path));
  EXPECT_EQ(test::mode_of(f.path) & 077, 0u);
  EXPECT_TRUE(names_starting("sol_history.json.sealed.tmp").empty());
  auto back = sealed_file::read(f);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, to_bytes(plain));
  // False means there was nothing to convert, so calling it again on a sealed file is harmless and
  // does not encrypt twice.
  EXPECT_FALSE(*at_rest::seal_plain_file(f));  // nothing plain any more

  // Through file_state: converted and read in one go.
  spill(f.path, plain);
  auto state = at_rest::file_state(f, false);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->kind, FileState::Kind::Contents);
  EXPECT_EQ(state->contents, to_bytes(plain));

  // Asked to, a plain file is moved aside instead.
  spill(f.path, plain);
  auto aside = at_rest::file_state(f, true);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->kind, FileState::Kind::SetAside);
  ASSERT_EQ(names_starting("sol_history.json.plain-").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.path));
}

TEST_F(SealedFileTest, OversizedPlainFileIsRefused) {
  const SealedFile f = history("eth_history.json");
  spill(f.path, "{");
  // Lengthens the file to 64 MiB plus one byte. It still begins with "{" and so counts as plain;
  // the size alone causes the refusal, and the file must remain at full length.
  ASSERT_EQ(::truncate(f.path.c_str(), 67'108'865), 0);
  auto r = at_rest::seal_plain_file(f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "eth_history.json is damaged and can't be encrypted: it is too large");
  EXPECT_EQ(std::filesystem::file_size(f.path), 67'108'865u);
}

TEST_F(SealedFileTest, GuardedWriteNeverOverwritesPlainData) {
  const SealedFile f = history("xmr_scan.json");
  spill(f.path, "[\"unconverted\"]");
  // The guarded write looks at what is in place first. Plain content there has not been converted
  // yet, and replacing it would lose the only copy.
  auto r = at_rest::write_sealed_guarded(f, as_bytes("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "xmr_scan.json could not be encrypted: the plain file is still in place");
  EXPECT_EQ(slurp(f.path), "[\"unconverted\"]");

  std::filesystem::remove(f.path);
  ASSERT_TRUE(at_rest::write_sealed_guarded(f, as_bytes("new")));
  EXPECT_EQ(**sealed_file::read(f), to_bytes("new"));

  // A write whose temporary cannot be made reports the file error.
  const SealedFile lost =
      *sealed_file::open(dir_ / "no such folder", "x.sealed", kSeed, "i", "regtest");
  auto w = at_rest::write_sealed_guarded(lost, as_bytes("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "could not read or write No such file or directory");
}

TEST_F(SealedFileTest, KilledWriteLeavesOldOrNewWholeAndPrivate) {
  const SealedFile f = swaps();
  // Different fill bytes and lengths, so a mixture of the two or a cut-off write cannot equal
  // either one.
  const Bytes a(100'000, 0xAA), b(60'000, 0xBB);
  // Puts a complete file in place first, so a round killed before its first write finishes still
  // has something to read.
  ASSERT_TRUE(sealed_file::write(f, a));
  test::kill_while_writing(
      40,
      [&] {
        // The loop has no end of its own and runs until it is killed; even rounds write b, odd
        // ones a.
        for (unsigned i = 0;; ++i) (void)sealed_file::write(f, i % 2 ? a : b);
      },
      [&](int round) {
        auto r = sealed_file::read(f);
        ASSERT_TRUE(r && *r) << "round " << round;
        ASSERT_TRUE(**r == a || **r == b) << "round " << round;
        ASSERT_EQ(test::mode_of(f.path) & 077, 0u);
      });
}

}  // namespace
}  // namespace solvenby
