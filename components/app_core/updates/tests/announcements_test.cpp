// Signed announcements: signed here with PyNaCl under a key handed in
// through the services record, served by the local HTTPS server, taken only
// when newer, shown until expiry, minimum version or dismissal.
#include "app_core/updates/announcements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app_core/core/app_core.h"
#include "app_core/testing/https_services.h"
#include "common/hex.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/testing/run_python.h"

namespace solvenby {
namespace {

// The tests' present, in Unix seconds. Issue times are set relative to it, and the fixture's clock
// starts at it.
constexpr std::uint64_t kNow = 1'800'000'000;

// The view borrows the string. Passing a temporary works, because it lives until the end of the
// full call expression.
ByteView bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Signs announcements with PyNaCl's Ed25519 under one fixed seed.
class Signer {
 public:
  Signer() {
    // Python prints the public key as hexadecimal and a line feed, which is cut off. SetUp checks
    // the length of 64, so a failed Python run shows up there.
    const std::string out = test::run_python(
        "import nacl.signing\n"
        "print(nacl.signing.SigningKey(bytes([5]) * 32).verify_key.encode().hex())\n");
    key_hex = out.substr(0, out.find('\n'));
  }
  // The published JSON of `w`, signed.
  std::string publish(const announcement::Wire& w) const {
    // The signature covers the bytes signed_bytes makes from the fields, not the JSON text, so the
    // layout of the JSON and spaces after it leave the signature valid.
    const Bytes msg = announcement::signed_bytes(w).value();
    const std::string out = test::run_python(
        "import nacl.signing\n"
        "k = nacl.signing.SigningKey(bytes([5]) * 32)\n"
        "print(k.sign(bytes.fromhex('" + hex::encode(msg) + "')).signature.hex())\n");
    nlohmann::json j;
    j["network"] = w.network;
    j["id"] = w.id;
    // Indexed by the enum's numeric value, so the order here must match that of AnnouncementLevel.
    static const char* levels[] = {"info", "important", "critical"};
    j["level"] = levels[static_cast<int>(w.level)];
    j["text"] = w.text;
    j["issued"] = w.issued;
    j["expires"] = w.expires;
    // An absent minimum version is left out of the JSON altogether, not written as null.
    if (w.min_version) j["min_version"] = *w.min_version;
    j["signature"] = out.substr(0, out.find('\n'));
    return j.dump();
  }
  std::string key_hex;
};

// Makes an unsigned announcement for the regression-test network that expires 604,800 seconds, or
// seven days, after its issue. Tests change single fields before signing.
announcement::Wire wire(std::uint64_t id, std::uint64_t issued,
                        AnnouncementLevel level = AnnouncementLevel::info,
                        std::optional<std::string> min_version = std::nullopt) {
  announcement::Wire w;
  w.network = "regtest";
  w.id = id;
  w.level = level;
  w.text = "Maintenance of the test nodes on Sunday.";
  w.issued = issued;
  w.expires = issued + 7 * 86'400;
  w.min_version = std::move(min_version);
  return w;
}

// Runs a whole AppCore over a local HTTPS server, a manual clock and a data folder of its own.
// `core` is declared last and so destroyed first, while the clock it was given a pointer to still
// exists.
class Announcements : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_HTTPS_SERVICES(https);
    ASSERT_EQ(signer.key_hex.size(), 64u);
    ::unsetenv("SOLVENBY_ANNOUNCEMENTS_URL");
    core = make_core(Network::regtest);
  }
  void TearDown() override { ::unsetenv("SOLVENBY_ANNOUNCEMENTS_URL"); }

  // Calling this again within a test acts as a restart: the new core gets the same wallet folder
  // and so finds the saved state.
  std::shared_ptr<AppCore> make_core(Network net) {
    AppCoreParts parts;
    parts.params = &NetworkParams::of(net);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = https.services();
    // Both networks get the signer's key, so a test that switches networks is not refused merely
    // for lack of a key.
    parts.services.regtest_announcement_key = signer.key_hex;
    parts.services.testnet_announcement_key = signer.key_hex;
    return AppCore::create(std::move(parts));
  }

  // Hands a signed announcement straight to the core without the feed. `now` is the time used for
  // verification, not the time of the core's clock.
  bool store(const announcement::Wire& w, std::uint64_t now = kNow) {
    return core->updates().store_announcements(bytes_of(signer.publish(w)), now);
  }

  // One signer serves all the tests, so the key is derived by Python once and not for each test.
  static inline Signer signer;
  app_core_testing::HttpsServices https;
  ManualClock clock{kNow};
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
};

TEST(AnnouncementFeed, AddressesThatMayBeFetched) {
  struct Case {
    Network net;
    const char* url;
    bool allowed;
  };
  // The refused loopback look-alikes each aim at a different step: ".example/", "@evil.example/"
  // and "0/" are left over after the host, ":/" has no digits, ":80x/" goes on after them, and
  // "user@" and "localhost" do not match the prefix at all.
  const Case cases[] = {
      {Network::testnet, "https://updates.example/testnet/announcements.json", true},
      {Network::regtest, "https://127.0.0.1:8443/a.json", true},
      {Network::regtest, "http://127.0.0.1", true},
      {Network::regtest, "http://127.0.0.1/", true},
      {Network::regtest, "http://127.0.0.1:8080/feed.json", true},
      {Network::regtest, "http://127.0.0.1.example/", false},
      {Network::regtest, "http://127.0.0.1:/", false},
      {Network::regtest, "http://127.0.0.1:80x/", false},
      {Network::regtest, "http://127.0.0.1@evil.example/", false},
      {Network::regtest, "http://127.0.0.10/", false},
      {Network::regtest, "http://user@127.0.0.1/", false},
      {Network::regtest, "http://localhost/", false},
      {Network::testnet, "http://127.0.0.1/", false},
      {Network::regtest, "ftp://127.0.0.1/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updates::feed_address_allowed(c.net, c.url), c.allowed) << c.url;
  }
}

TEST(AnnouncementFeed, EachNetworkHasItsOwnFeedAndKey) {
  OutsideServices s = app_core_testing::loopback_services();
  s.update_host = "https://updates.example";
  // 64 upper-case digits make a well-formed key, while the regtest text below is none and must
  // give an empty result.
  s.testnet_announcement_key = std::string(64, 'A');
  s.regtest_announcement_key = "not hex";
  EXPECT_EQ(updates::announcements_url(Network::mainnet, s), std::nullopt);
  EXPECT_EQ(updates::announcements_url(Network::testnet, s),
            "https://updates.example/testnet/announcements.json");
  ::unsetenv("SOLVENBY_ANNOUNCEMENTS_URL");
  EXPECT_EQ(updates::announcements_url(Network::regtest, s), std::nullopt);
  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", "", 1);
  // A variable that is set but empty counts as no feed.
  EXPECT_EQ(updates::announcements_url(Network::regtest, s), std::nullopt);
  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", "https://feed.example/a.json", 1);
  EXPECT_EQ(updates::announcements_url(Network::regtest, s), "https://feed.example/a.json");
  ::unsetenv("SOLVENBY_ANNOUNCEMENTS_URL");
  EXPECT_EQ(updates::announcement_key(Network::mainnet, s), std::nullopt);
  EXPECT_TRUE(updates::announcement_key(Network::testnet, s));  // upper-case digits
  EXPECT_EQ(updates::announcement_key(Network::regtest, s), std::nullopt);
}

TEST_F(Announcements, OnlyNewerIdsAndIssueTimesAreTaken) {
  ASSERT_TRUE(store(wire(10, kNow - 1'000)));
  auto file = core->updates().updates_file();
  EXPECT_EQ(file.highest_id, 10u);
  EXPECT_EQ(file.highest_issued, kNow - 1'000);
  const auto path = folder.wallet() / "updates.json";
  ASSERT_TRUE(std::filesystem::exists(path));

  // The same announcement again: true, and the file is not written.
  std::filesystem::remove(path);
  // The file was removed just before, so it would be back if this call had saved the state.
  EXPECT_TRUE(store(wire(10, kNow - 1'000)));
  EXPECT_FALSE(std::filesystem::exists(path));

  struct Case {
    const char* name;
    announcement::Wire w;
    bool taken;
  };
  // The cases run in order on one core. The fourth is taken and raises the highest id to 11, so
  // the last one, accepted at the start of the test, is now refused as older.
  const Case cases[] = {
      {"lower id", wire(9, kNow - 500), false},
      {"same id, other text", [] { auto w = wire(10, kNow - 500); w.text = "Other news."; return w; }(),
       false},
      {"higher id, earlier issue", wire(11, kNow - 2'000), false},
      {"higher id, same issue", wire(11, kNow - 1'000), true},
      {"an older one cannot come back", wire(10, kNow - 1'000), false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(store(c.w), c.taken) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.taken) {
      // The text of the line shows that the refusal came from the id and time test; a failed
      // verification also prints "announcement dropped" but words the rest differently.
      EXPECT_NE(err.find("announcement dropped: id " + std::to_string(c.w.id) +
                         " is not newer than the one already seen"),
                std::string::npos)
          << c.name << ": " << err;
    }
  }
  EXPECT_EQ(core->updates().updates_file().highest_id, 11u);

  // Refused by the check: a line, nothing changes.
  std::string forged = signer.publish(wire(12, kNow));
  // One letter changes and the length stays, so the JSON still parses but the signed bytes no
  // longer match the signature.
  forged.replace(forged.find("Maintenance"), 11, "Maintenancf");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(core->updates().store_announcements(bytes_of(forged), kNow));
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("announcement dropped: "));
  EXPECT_EQ(core->updates().updates_file().highest_id, 11u);

  // Kept across a restart.
  core = make_core(Network::regtest);
  // The new core can know id 11 only from updates.json, which was removed above and written again
  // when that id was taken.
  EXPECT_EQ(core->updates().updates_file().highest_id, 11u);
  EXPECT_EQ(core->updates().announcements_view(kNow).size(), 1u);
}

TEST_F(Announcements, AreShownUntilExpiryMinimumVersionOrDismissal) {
  // Important, minimum 0.2.4: this version has it already.
  ASSERT_TRUE(store(wire(1, kNow - 100, AnnouncementLevel::important, "0.2.4")));
  // Storing does not look at the minimum version, so the announcement is held, and only the view
  // leaves it out.
  EXPECT_TRUE(core->updates().announcements_view(kNow).empty());
  // Minimum 0.2.5: shown, not dismissable.
  ASSERT_TRUE(store(wire(2, kNow - 90, AnnouncementLevel::critical, "0.2.5")));
  auto shown = core->updates().announcements_view(kNow);
  ASSERT_EQ(shown.size(), 1u);
  // The last two fields are dismissable, false for any level but info, and can_update_now, false
  // because updates are not switched on in this fixture.
  EXPECT_EQ(shown[0], (AnnouncementView{2, "critical", "Maintenance of the test nodes on Sunday.",
                                        kNow - 90, kNow - 90 + 7 * 86'400, false, false}));
  EXPECT_EQ(core->updates().dismiss_announcement(2).error(), contract::Message(updates::kNotDismissableSaid));
  // Dismissing an id that is not on show succeeds, and the empty set below proves that it was not
  // recorded.
  EXPECT_TRUE(core->updates().dismiss_announcement(77));  // not shown: nothing changes
  EXPECT_TRUE(core->updates().updates_file().dismissed.empty());

  // An info one is dismissed once and for all.
  ASSERT_TRUE(store(wire(3, kNow - 80)));
  ASSERT_EQ(core->updates().announcements_view(kNow).size(), 1u);
  EXPECT_TRUE(core->updates().announcements_view(kNow)[0].dismissable);
  ASSERT_TRUE(core->updates().dismiss_announcement(3));
  EXPECT_TRUE(core->updates().announcements_view(kNow).empty());
  EXPECT_EQ(core->updates().updates_file().dismissed, std::set<std::uint64_t>{3});

  // Expired: out of the list, still in the file.
  ASSERT_TRUE(store(wire(4, kNow - 70)));
  // Issued 70 seconds before kNow, it expires 70 seconds before the time asked for here.
  EXPECT_EQ(core->updates().announcements_view(kNow + 7 * 86'400).size(), 0u);
  EXPECT_TRUE(core->updates().updates_file().announcement);
  // Asked again with the earlier time, the view shows it: expiry is worked out on each call and
  // removes nothing.
  EXPECT_EQ(core->updates().announcements_view(kNow).size(), 1u);
}

TEST_F(Announcements, KeepTheLargestSixtyFourDismissals) {
  for (std::uint64_t id = 1; id <= 65; ++id) {
    // dismiss_announcement reads the core's clock and not the time given to store, so the clock
    // has to move along with each issue time.
    clock.set_unix_seconds(kNow + id);
    ASSERT_TRUE(store(wire(id, kNow + id), kNow + id)) << id;
    ASSERT_TRUE(core->updates().dismiss_announcement(id)) << id;
  }
  const auto dismissed = core->updates().updates_file().dismissed;
  EXPECT_EQ(dismissed.size(), 64u);
  // 65 dismissals exceed the limit by one, so the smallest id, 1, has gone and the set now runs
  // from 2 to 65.
  EXPECT_EQ(*dismissed.begin(), 2u);
  EXPECT_EQ(*dismissed.rbegin(), 65u);
}

TEST_F(Announcements, TheMainNetworkHasNone) {
  core = make_core(Network::mainnet);
  announcement::Wire w = wire(1, kNow - 10);
  // The name matches the core's network, so the refusal comes from the main network having no key
  // and not from a mismatch of networks.
  w.network = "mainnet";
  EXPECT_FALSE(store(w));
  EXPECT_TRUE(core->updates().announcements_view(kNow).empty());
  // Having no feed is a plain false, not an error; value() would fail the test on an error.
  EXPECT_EQ(core->updates().refresh_announcements().value(), false);
}

TEST_F(Announcements, RefreshFetchesTheFeedWithinItsCap) {
  // No feed set: nothing fetched.
  const int before = https.server.count();
  EXPECT_EQ(core->updates().refresh_announcements().value(), false);
  // The server's request count is unchanged, which proves that the call returned before any fetch.
  EXPECT_EQ(https.server.count(), before);

  const std::string good = signer.publish(wire(5, kNow - 10));
  ASSERT_TRUE(https.server.answer("/feed.json", 200, good));
  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", https.url("/feed.json").c_str(), 1);
  EXPECT_EQ(core->updates().refresh_announcements().value(), true);
  EXPECT_EQ(core->updates().announcements().size(), 1u);

  struct Case {
    std::string body;
    int status;
    MessageOr<bool> result;
  };
  const std::string newer = signer.publish(wire(7, kNow - 8));
  // Spaces after the JSON bring the body to exactly kMaxAnnouncementBytes without touching the
  // signed fields.
  const std::string padded = newer + std::string(4'096 - newer.size(), ' ');
  // The first case takes id 7. The second is one byte longer, 4,097 bytes, and must fail in the
  // download: had it reached the store, the result would be false and not an error. The last two
  // carry a validly signed body, which must not be looked at because of the status.
  const std::vector<Case> cases = {
      {padded, 200, true},  // 4,096 bytes are passed on and taken
      {padded + " ", 200, fail(std::string("the file is too big"))},
      {good, 404, fail(std::string("the server answered 404"))},
      {good, 302, fail(std::string("the server answered 302"))},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(https.server.answer("/feed.json", c.status, c.body));
    const auto got = core->updates().refresh_announcements();
    EXPECT_EQ(got, c.result) << c.status << " " << c.body.size() << " "
                             << (got ? std::string("ok") : got.error().english());
  }

  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", "http://127.0.0.1.example/feed.json", 1);
  // The address is refused before any request is made, so nothing needs to listen there. The next
  // address shows that plain HTTP to another numeric host is refused as well.
  EXPECT_EQ(core->updates().refresh_announcements().error(), contract::Message(updates::kNotHttpsSaid));
  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", "http://10.0.0.1/feed.json", 1);
  EXPECT_EQ(core->updates().refresh_announcements().error(), contract::Message(updates::kNotHttpsSaid));

  // Regtest's plain feed on this computer.
  http_testing::TestServer plain;
  ASSERT_TRUE(plain.ok());
  // Id 8 is above the 7 taken in the first case; a lower id would be fetched but not stored, and
  // the result would be false.
  ASSERT_TRUE(plain.answer("/feed.json", 200, signer.publish(wire(8, kNow - 5))));
  ::setenv("SOLVENBY_ANNOUNCEMENTS_URL", plain.url("/feed.json").c_str(), 1);
  EXPECT_EQ(core->updates().refresh_announcements().value(), true);
  EXPECT_EQ(core->updates().updates_file().highest_id, 8u);
  // Exactly one request reached the plain server, so the refresh really went over HTTP and fetched
  // the feed once.
  EXPECT_EQ(plain.count(), 1);

  // Nothing answers: the fixed sentence.
  plain.stop();
  // The feed address is still set and allowed, so the failure comes from the connection and takes
  // the default branch of http_get.
  EXPECT_EQ(core->updates().refresh_announcements().error().english(), "the server couldn't be reached");
}

}  // namespace
}  // namespace solvenby
