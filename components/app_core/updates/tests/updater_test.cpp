// The updater's pieces: minisign signatures made by the minisign program
// with a key made in the test, the release manifest's reading, the program
// file's kind and its replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_core/updates/minisign.h"
#include "app_core/updates/updater.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/release_signer.h"
#include "contract/catalog.h"
#include "miner/guards/machine_monitor.h"
#include "chain/testing/temp_dir.h"
#include "common/base64.h"
#include "http/testing/loopback_https.h"

namespace solvenby::updates {
namespace {

namespace fs = std::filesystem;

// An unopenable file reads as an empty string rather than an error, so it shows up as a failed
// comparison against the text the test expects. Binary mode matters because whole ELF files pass
// through here.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Used to build input that is valid base64 but decodes to text that isn't a whole key or
// signature.
std::string b64(const std::string& text) {
  return base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// The view owns nothing. Where a literal is passed, as in view("new"), the temporary string lives
// until the end of that full expression. Use it directly as a call argument and don't keep the
// result in a variable.
ByteView view(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

using Signer = app_core_testing::ReleaseSigner;

TEST(Minisign, ChecksTheKeyTheSignatureTheCommentAndTheSignedVersion) {
  // Two keys are needed: a signature by the second one is well formed and names the right version,
  // so the key is the one thing left to refuse it for.
  Signer release;
  Signer other("other");
  ASSERT_TRUE(release.ok() && other.ok()) << "minisign missing";
  const std::string file = "the release file\n";
  struct Case {
    const char* what;
    std::string signature;
    std::string version;  // the manifest's
    bool ok;
  };
  // Each refused row differs from an accepted one in a single point. A leading v in the signed
  // version doesn't count, so v0.3.0 matches 0.3.0, but the comparison isn't by precedence:
  // 0.3.0+1 is a different version from 0.3.0. A trusted comment that names no version is refused
  // even though its signature is genuine.
  const Case cases[] = {
      {"prehashed", release.sign(file, "timestamp:1\tfile:x\tversion:0.3.0"), "0.3.0", true},
      {"legacy", release.sign(file, "version:0.3.0", true), "0.3.0", true},
      {"a leading v on either side", release.sign(file, "version:v0.3.0"), "0.3.0", true},
      {"build metadata counts", release.sign(file, "version:0.3.0+1"), "0.3.0", false},
      {"another version", release.sign(file, "version:0.3.1"), "0.3.0", false},
      {"no version named", release.sign(file, "timestamp:1\tfile:x"), "0.3.0", false},
      {"another key", other.sign(file, "version:0.3.0"), "0.3.0", false},
      {"another file", release.sign(file + "!", "version:0.3.0"), "0.3.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty signature would be refused as well, and the rows that expect a refusal would then
    // pass without having tried their case.
    ASSERT_FALSE(c.signature.empty());
    const auto r = minisign::verify_release(release.key(), c.signature, view(file), c.version);
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error());
  }
}

TEST(Minisign, RefusesAChangedTrustedCommentAndDamagedFiles) {
  Signer release;
  ASSERT_TRUE(release.ok());
  const std::string file = "payload";
  const std::string good = release.sign(file, "version:0.3.0");
  // The untouched signature has to pass first. Otherwise the refusal further down could come from
  // the key, the file or the signing instead of the changed comment.
  ASSERT_TRUE(minisign::verify_release(release.key(), good, view(file), "0.3.0"));
  // The trusted comment rewritten to name the manifest's version: the
  // global signature no longer matches.
  const auto sig = minisign::read_signature(good);
  ASSERT_TRUE(sig);
  // A copy of the parsed signature in which just the trusted comment changes. The signature over
  // the file still fits "payload", and the new comment agrees with the version passed to verify,
  // so the global signature is the check that has to fail.
  auto forged = *sig;
  forged.trusted_comment = "version:0.4.0";
  const auto key = minisign::read_public_key(release.key());
  ASSERT_TRUE(key);
  EXPECT_FALSE(minisign::verify(*key, forged, view(file), "0.4.0"));
  // Four kinds of damage: nothing at all, characters outside base64, valid base64 holding a lone
  // comment line, and a real signature cut in half. Both readers get each of them, since a key and
  // a signature arrive as the same kind of text.
  for (const std::string& bad : {std::string(""), std::string("not base64!"), b64("untrusted comment: x\n"),
                                good.substr(0, good.size() / 2)}) {
    EXPECT_FALSE(minisign::read_signature(bad)) << bad;
    EXPECT_FALSE(minisign::read_public_key(bad)) << bad;
  }
}

TEST(Manifest, FindsThisPlatformsEntryOrRefusesWithAReason) {
  struct Case {
    const char* json;
    std::optional<Release> want;  // none: refused
  };
  const Case cases[] = {
      {R"({"version":"0.3.0","notes":"n","pub_date":"2026-12-01T10:00:00Z","platforms":{)"
       R"("linux-x86_64":{"url":"https://h/b","signature":"s2"},"linux-x86_64-bin":{"url":"https://h/a","signature":"s1"}}})",
       Release{"0.3.0", "n", "https://h/a", "s1"}},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/b","signature":"s2"}}})",
       Release{"0.3.0", std::nullopt, "https://h/b", "s2"}},
      {R"({"version":"0.3.0","url":"http://h/c","signature":"s3","extra":1})",
       Release{"0.3.0", std::nullopt, "http://h/c", "s3"}},
      {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", std::nullopt},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u"}}})", std::nullopt},
      {R"({"version":"0.3.0","pub_date":"yesterday","url":"u","signature":"s"})", std::nullopt},
      {R"({"version":3,"url":"u","signature":"s"})", std::nullopt},
      {R"({"url":"u","signature":"s"})", std::nullopt},
      {R"(["0.3.0"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto got = read_manifest(view(c.json));
    // Compares acceptance first, so a wrong refusal prints the reader's own reason.
    EXPECT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error());
    // Both sides are tested because the expectation above doesn't stop the loop: a manifest
    // accepted by mistake would otherwise lead to reading an empty want.
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  // A date whose seconds run on for a whole answer's worth of digits is
  // refused like any other bad date.
  const std::string long_date = R"({"version":"0.3.0","pub_date":"2026-12-01T10:00:00.)" +
                                std::string(300'000, '1') + R"(Z","url":"u","signature":"s"})";
  const auto got = read_manifest(view(long_date));
  ASSERT_FALSE(got.has_value());
  // The exact text proves that the date caused the refusal, and not some other part of the
  // manifest.
  EXPECT_EQ(got.error(), "the manifest's \"pub_date\" is not an RFC 3339 date-time");
}

TEST(ProgramFile, OnlyAnX86_64ElfIsTakenAndItKeepsTheOldMode) {
  // The running test binary serves as a real ELF file, so this expectation holds when the tests
  // are built for x86-64.
  const std::string self = read_text("/proc/self/exe");
  EXPECT_TRUE(is_x86_64_elf(view(self)));
  std::string arm = self;
  // An ELF header keeps its machine number in bytes 18 and 19, low byte first in a little-endian
  // file: 183 + 0 * 256 = 183, where an x86-64 program has 62. Everything else in the copy stays
  // valid, so the machine number alone decides.
  arm[18] = static_cast<char>(183);  // AArch64
  arm[19] = 0;
  EXPECT_FALSE(is_x86_64_elf(view(arm)));
  EXPECT_FALSE(is_x86_64_elf(view("MZ not a linux program")));
  // Twenty bytes, 0 to 19, include the magic and the right machine number but end inside the
  // 64-byte header. A check that looked at those fields without asking for a whole header would
  // accept this.
  EXPECT_FALSE(is_x86_64_elf(view(self.substr(0, 20))));

  chain_testing::TempDir dir;
  const fs::path program = dir.path() / "solvenby";
  // The unnamed stream is closed at the end of this statement, so the old content is on disk
  // before the file is replaced.
  std::ofstream(program) << "old";
  ::chmod(program.c_str(), 0751);
  ASSERT_TRUE(replace_program(program, view(self)));
  EXPECT_EQ(read_text(program), self);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The mask 07777 drops the file type bits from st_mode and leaves the permission and special
  // bits. 0751 is not a mode that a newly created file gets by default, so finding it here means
  // it was carried over from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // One entry in the folder means that no temporary or backup file stays behind next to the
  // program.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder that can't be written: a failure, and the old file stays.
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
    // With mode 0555 no entry can be created or renamed in the folder. Root isn't bound by these
    // bits, hence the user check around this block. The write bit is restored afterwards because
    // the folder's entries can't be deleted without it.
    EXPECT_FALSE(replace_program(program, view("new")));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(read_text(program), self);
  }
  // Replacing needs an existing program; a missing one is a failure and not a first install.
  EXPECT_FALSE(replace_program(dir.path() / "missing", view(self)));
}

// The download on a loopback HTTPS host with a test CA: the server's
// /bytes/N answers N letters "x", which the test signs with minisign.
TEST(Download, HoldsTheByteCapExactlyAndChecksTheSignature) {
  http_testing::TestPki pki;
  ASSERT_TRUE(pki.ok());
  // The certificate and the CA file given to the client below come from the same set "a", which
  // lets the client verify a server on loopback.
  http_testing::TestServer server(http_testing::TestServer::Tls{pki.cert("a"), pki.key("a")});
  ASSERT_TRUE(server.ok());
  Signer release;
  ASSERT_TRUE(release.ok());
  const http::HttpClient client(pki.ca("a"));
  // Signs n letters "x" made in memory, without a request. The signature fits a download only if
  // the server sends exactly n of them.
  const auto signed_for = [&](std::size_t n, const std::string& version) {
    return release.sign(std::string(n, 'x'), "version:" + version);
  };
  // The announced version is fixed at 0.3.0, so a signature made for another version has to be
  // refused whatever the file holds.
  const auto fetch = [&](const std::string& path, std::string signature, std::size_t cap) {
    return download_release(client, Release{"0.3.0", std::nullopt, server.url(path), std::move(signature)},
                            release.key(), cap);
  };

  // The cap itself is taken; one byte more stops the download.
  auto whole = fetch("/bytes/" + std::to_string(kMaxDownload), signed_for(kMaxDownload, "0.3.0"), kMaxDownload);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), kMaxDownload);
  // Gives the large body back before the next downloads. clear() alone keeps the capacity, which
  // is why shrink_to_fit() follows and why the result isn't const.
  whole->clear();
  whole->shrink_to_fit();
  // The signature covers one byte and could not verify for this body. Getting the cap's message
  // instead shows that the download ends before any signature is looked at.
  const auto over = fetch("/bytes/" + std::to_string(kMaxDownload + 1), signed_for(1, "0.3.0"), kMaxDownload);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "over 200 MiB; stopped");

  // A host whose Content-Length lies is stopped at the cap all the same:
  // a small length with more than the cap sent, and the cap announced with
  // one byte more sent.
  for (const std::string& path : {"/lying/10/" + std::to_string(kMaxDownload + 1),
                                 "/lying/" + std::to_string(kMaxDownload) + "/" + std::to_string(kMaxDownload + 1)}) {
    // In /lying/A/B the first number is the announced length and the second the bytes sent. Both
    // paths announce a length within the cap, so a check of the header alone would let them
    // through; the bytes have to be counted as they arrive.
    SCOPED_TRACE(path);
    const auto lying = fetch(path, signed_for(10, "0.3.0"), kMaxDownload);
    ASSERT_FALSE(lying);
    EXPECT_EQ(lying.error(), "over 200 MiB; stopped");
  }

  struct Case {
    const char* what;
    std::string path;
    std::string signature;
    std::string error;  // empty: taken
  };
  // The signatures are chosen so that one check is left to refuse each row. The chunked body is
  // 1'049'000 - 1'048'576 = 424 bytes too long and has no Content-Length to warn of it. With 1001
  // bytes sent for 1000 announced, the signature fits the announced 1000, so quietly cutting the
  // body there would pass. With 999 sent, the signature fits what arrived, so a short body must be
  // refused for its length.
  const Case cases[] = {
      {"within a small cap", "/bytes/1000", signed_for(1000, "0.3.0"), ""},
      {"a chunked body past the cap", "/chunked/1049000", signed_for(1049000, "0.3.0"), "over 1 MiB; stopped"},
      {"signed for another version", "/bytes/1000", signed_for(1000, "0.3.1"),
       "the release was signed for another version than the update host announced; the answer may have "
       "been tampered with"},
      {"another file's signature", "/bytes/1000", signed_for(999, "0.3.0"), "the file's signature does not verify"},
      {"more sent than announced, within the cap", "/lying/1000/1001", signed_for(1000, "0.3.0"),
       "the request failed (the body was longer than its Content-Length)"},
      {"less sent than announced", "/lying/1000/999", signed_for(999, "0.3.0"),
       "the server's answer was cut off (the body was shorter than its Content-Length)"},
      {"an error status", "/status/404", signed_for(0, "0.3.0"), "Download request failed with status: 404"},
      {"a redirect is not followed", "/redirect", signed_for(0, "0.3.0"), "Download request failed with status: 301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cap is an argument, so these rows can use 1 MiB, and the refusal names the cap in force:
    // 1'048'576 bytes is the "1 MiB" in the chunked row's message.
    const auto got = fetch(c.path, c.signature, 1'048'576);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Plain http is refused before anything is sent.
  const int seen = server.count();
  const auto plain = download_release(
      client, Release{"0.3.0", std::nullopt, "http://127.0.0.1:" + server.port() + "/bytes/1", signed_for(1, "0.3.0")},
      release.key(), 1000);
  EXPECT_FALSE(plain);
  EXPECT_EQ(server.count(), seen);
}

// A check and an install over a testnet app core whose update host is a
// loopback HTTPS server and whose release key the test made.
class UpdaterCourse : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use core and
    // updater without checking them.
    ASSERT_TRUE(pki.ok() && server.ok() && release.ok());
    OutsideServices services = app_core_testing::loopback_services();
    services.release_key = release.key();
    services.update_host = server.url("");
    AppCoreParts parts;
    parts.params = &NetworkParams::of(Network::testnet);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    // One manual clock fills both places, so advancing it moves all the time the core sees
    // together.
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = std::move(services);
    core = AppCore::create(std::move(parts));
    std::ofstream(program) << "the program";
    UpdaterOptions o;
    o.ca_file = pki.ca("a");
    o.program = program;
    // The callback stores into the fixture through this. That is sound because notices is declared
    // before updater and so is destroyed after it.
    o.notify = [this](const Notice& n) { notices.push_back(n.title); };
    updater.emplace(clock, std::move(o));
  }
  // The manifest offering `version` at `url` with the signature of N "x".
  void offer(const std::string& version, const std::string& url, std::size_t n) {
    // The values are pasted in without JSON escaping, so they must hold no quote, backslash or
    // control character. Base64 signatures and plain addresses meet this. n has to equal the
    // number of bytes the url serves, or the signature won't fit.
    const std::string manifest = "{\"version\":\"" + version + "\",\"platforms\":{\"linux-x86_64\":{\"url\":\"" + url +
                                 "\",\"signature\":\"" + release.sign(std::string(n, 'x'), "version:" + version) +
                                 "\"}}}";
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on with
    // whatever answer the server had before.
    ASSERT_TRUE(server.answer("/testnet/latest.json", 200, manifest));
  }
  // Counts requests by their path in the server's log. Files served under other paths, such as
  // /lying/ or /release.bin, are not counted.
  int downloads() {
    const std::string log = server.log();
    int n = 0;
    for (auto at = log.find("/bytes/"); at != std::string::npos; at = log.find("/bytes/", at + 1)) ++n;
    return n;
  }

  http_testing::TestPki pki;
  // Members are initialised in the order of their declaration, and this one reads its certificate
  // from pki, so pki must stay above it. The same holds for program_dir and program.
  http_testing::TestServer server{http_testing::TestServer::Tls{pki.cert("a"), pki.key("a")}};
  Signer release;
  ManualClock clock{1'700'000'000};
  app_core_testing::DataFolder folder;
  chain_testing::TempDir program_dir;
  fs::path program = program_dir.path() / "solvenby";
  std::shared_ptr<AppCore> core;
  std::vector<std::string> notices;
  // Declared last so that it goes first on destruction, while the clock it was given still exists.
  // It is optional because its options depend on members that SetUp checks first.
  std::optional<Updater> updater;
};

TEST_F(UpdaterCourse, DownloadsAFoundReleaseOnceAndHoldsIt) {
  offer("0.3.0", server.url("/bytes/5000"), 5000);
  // A single check both reads the manifest and fetches the file, so the returned status already
  // says downloaded.
  const UpdateStatus found = updater->check(core->updates());
  EXPECT_TRUE(found.downloaded);
  ASSERT_TRUE(found.available.has_value());
  EXPECT_EQ(found.available->version, "0.3.0");
  EXPECT_EQ(found.problem, std::nullopt);
  EXPECT_EQ(updater->held_version(), "0.3.0");
  EXPECT_EQ(notices, std::vector<std::string>{"Update ready: Solvenby 0.3.0"});
  // The same version again: nothing downloaded, no second notice.
  clock.advance(std::chrono::hours(13));
  // The offer hasn't changed and the file is still held, so the check answers from the hold
  // instead of fetching the 5000 bytes again.
  EXPECT_TRUE(updater->check(core->updates()).downloaded);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(notices.size(), 1u);

  // No update (204): nothing found, the hold's version no longer shown.
  ASSERT_TRUE(server.answer("/testnet/latest.json", 204, ""));
  const UpdateStatus none = updater->check(core->updates());
  EXPECT_FALSE(none.downloaded);
  EXPECT_EQ(none.available, std::nullopt);
}

TEST_F(UpdaterCourse, RefusesWhatItMustNotDownloadOrInstall) {
  // A plain download address: nothing fetched, the HTTPS message kept.
  offer("0.3.0", "http://127.0.0.1:" + server.port() + "/bytes/10", 10);
  const UpdateStatus plain = updater->check(core->updates());
  EXPECT_EQ(plain.problem, std::string(contract::english_of("refusals.updateNotHttps")));
  EXPECT_EQ(plain.problem_phrase, Phrase("refusals.updateNotHttps"));
  EXPECT_EQ(downloads(), 0);
  // A file signed for another version than offered.
  const std::string other = release.sign(std::string(10, 'x'), "version:0.3.1");
  ASSERT_TRUE(server.answer("/testnet/latest.json", 200,
                            "{\"version\":\"0.3.0\",\"url\":\"" + server.url("/bytes/10") +
                                "\",\"signature\":\"" + other + "\"}"));
  const UpdateStatus unsigned_file = updater->check(core->updates());
  EXPECT_EQ(unsigned_file.problem, std::string(contract::english_of("refusals.updateDownloadFailed")));
  EXPECT_EQ(unsigned_file.problem_phrase, Phrase("refusals.updateDownloadFailed"));
  EXPECT_EQ(updater->held_version(), std::nullopt);

  // Nothing held: download again, nothing locked or written.
  EXPECT_EQ(updater->install(core->updates()).error(), contract::Message(kDownloadAgainSaid));
  EXPECT_EQ(read_text(program), "the program");

  // Held but not a program of this system: the install fails, the file
  // stays, the update is held again for another try.
  offer("0.3.0", server.url("/bytes/100"), 100);
  // A hundred letters "x" with a proper signature count as downloaded: the check verifies the
  // signature and leaves the question of whether it is a program to the install.
  ASSERT_TRUE(updater->check(core->updates()).downloaded);
  EXPECT_EQ(updater->install(core->updates()).error(), contract::Message(kInstallFailedSaid));
  EXPECT_EQ(read_text(program), "the program");
  EXPECT_EQ(updater->held_version(), "0.3.0");
  // The failure is recorded in the core's update state too, not just returned, so a later status
  // still shows it.
  EXPECT_EQ(core->updates().update_status().problem, std::string(contract::english_of("refusals.updateInstallFailed")));
  EXPECT_EQ(core->updates().update_status().problem_phrase, Phrase("refusals.updateInstallFailed"));
  // The second try used the held file: only the two checks downloaded.
  EXPECT_EQ(updater->install(core->updates()).error(), contract::Message(kInstallFailedSaid));
  EXPECT_EQ(downloads(), 2);
}

TEST_F(UpdaterCourse, AHostLyingAboutTheLengthLeavesNothingHeldOrWritten) {
  ::chmod(program.c_str(), 0751);
  offer("0.3.0", server.url("/lying/10/" + std::to_string(kMaxDownload + 1)), 10);
  ::testing::internal::CaptureStderr();
  const UpdateStatus status = updater->check(core->updates());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The exact cause goes to stderr, while the status carries the general sentence from the
  // catalog.
  EXPECT_NE(err.find("update download failed: over 200 MiB; stopped\n"), std::string::npos) << err;
  EXPECT_EQ(status.problem, std::string(contract::english_of("refusals.updateDownloadFailed")));
  EXPECT_FALSE(status.downloaded);
  EXPECT_EQ(updater->held_version(), std::nullopt);
  EXPECT_EQ(updater->install(core->updates()).error(), contract::Message(kDownloadAgainSaid));
  EXPECT_EQ(read_text(program), "the program");
  EXPECT_EQ(std::distance(fs::directory_iterator(program_dir.path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterCourse, AServedProgramIsInstalledWithTheOldMode) {
  ::chmod(program.c_str(), 0751);
  // This test's own program, one byte changed past its ELF header, stands
  // for the new release.
  std::string release_file = read_text("/proc/self/exe");
  // Guards the next line: back() on an empty string is undefined, and beyond 100 bytes the last
  // byte lies outside the 64-byte ELF header.
  ASSERT_GT(release_file.size(), 100u);
  // Flipping the lowest bit makes the file differ from the running test whatever the byte was, for
  // example 0 becomes 1, while its header still passes as an x86-64 program.
  release_file.back() = static_cast<char>(release_file.back() ^ 1);
  const fs::path served = folder.data() / "release.bin";
  std::ofstream(served, std::ios::binary) << release_file;
  ASSERT_TRUE(server.serve("/release.bin", served));
  // Signed after the byte was changed, over the same bytes that were written to the served file.
  const std::string manifest = "{\"version\":\"0.3.0\",\"url\":\"" + server.url("/release.bin") +
                               "\",\"signature\":\"" + release.sign(release_file, "version:0.3.0") + "\"}";
  ASSERT_TRUE(server.answer("/testnet/latest.json", 200, manifest));

  ASSERT_TRUE(updater->check(core->updates()).downloaded);
  const auto installed = updater->install(core->updates());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(program), release_file);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(fs::directory_iterator(program_dir.path()), fs::directory_iterator()), 1);
  // A successful install lets go of the held file, unlike the failed one, which keeps it for
  // another try.
  EXPECT_EQ(updater->held_version(), std::nullopt);
}

}  // namespace
}  // namespace solvenby::updates
