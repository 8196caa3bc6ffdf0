// Network statistics: the answer's rules as a table of changes to one good
// answer (one broken item empties the whole answer, the active wallets
// alone fall back field by field), the version texts, and the fetch
// against a loopback HTTPS service: the test network only, nothing sent
// elsewhere or over plain http, no redirect followed, an answer past 64 KiB
// or one that stalls past the time-out is nothing. The AppCore's command
// reaches the service named by its outside services.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/status/network_stats.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/stats_server.h"
#include "http/http_client.h"
#include "http/testing/loopback_https.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using netstats::CountryCount;
using netstats::NetworkStatsDay;
using netstats::VersionShare;

// The one answer every row of the rules starts from. good_day() is the same answer after parsing,
// so the two have to be changed together.
Json good_answer() {
  return Json::parse(R"({
    "day": "2026-03-09",
    "nodes": {"community": 120, "founder": 3, "seeds": 4},
    "countries": [{"code": "DE", "count": 40}, {"code": "other", "count": 7}],
    "versions": [{"version": "0.2.4", "share_bp": 9000}, {"version": "other", "share_bp": 1000}],
    "active_wallets": {"addresses_30d": 812, "unspent_stakes": 95}
  })");
}

NetworkStatsDay good_day() {
  NetworkStatsDay d;
  d.day = "2026-03-09";
  // The day's plain node count is the answer's "community" number alone; founder and seeds are
  // kept beside it and not added in.
  d.nodes = 120;
  d.founder = 3;
  d.seeds = 4;
  d.countries = {CountryCount{"DE", 40}, CountryCount{"other", 7}};
  d.versions = {VersionShare{"0.2.4", 9000}, VersionShare{"other", 1000}};
  d.active_addresses = 812;
  d.unspent_stakes = 95;
  return d;
}

// The view borrows the text's bytes without a copy; the text outlives the call, and the result is
// a value of its own.
std::optional<NetworkStatsDay> parse_text(const std::string& text) {
  return netstats::parse(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(NetworkStats, VersionTexts) {
  // A version is exactly three groups of digits or the word "other" in lower case. "10.20.300"
  // shows that three digits fit in a group and "0.2.1000" that four don't; prefixes, trailing
  // spaces and empty groups are refused.
  const std::pair<const char*, bool> cases[] = {
      {"0.2.4", true},   {"10.20.300", true}, {"other", true},   {"0.2", false},
      {"0.2.4.1", false}, {"v0.2.4", false},  {"0.2.1000", false}, {"0..4", false},
      {"0.2.", false},   {".2.4", false},     {"", false},       {"Other", false},
      {"0.2.4 ", false}, {"1.2.x", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(netstats::version_text_ok(text), ok) << text;
}

TEST(NetworkStats, AnswerRules) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // none: the whole answer is nothing; else the change to the good day.
    std::optional<std::function<void(NetworkStatsDay&)>> expect;
  };
  const auto nothing = std::nullopt;
  // Not the same as nothing: a change that does nothing expects the good day whole, while an empty
  // optional expects no day at all.
  const auto same = [](NetworkStatsDay&) {};
  // Limits are tested on both sides: 300 and 301 countries, 64 and 65 versions, shares of 10,000
  // and 10,001. The share past 32 bits is 2^32, which would turn into a valid 0 if it were cut to
  // 32 bits before the range check.
  const Case cases[] = {
      {"the good answer", [](Json&) {}, same},
      {"a one-digit month", [](Json& j) { j["day"] = "2026-3-09"; }, nothing},
      {"slashes in the day", [](Json& j) { j["day"] = "2026/03/09"; }, nothing},
      {"a letter in the day", [](Json& j) { j["day"] = "2026-03-0x"; }, nothing},
      {"a day that is a number", [](Json& j) { j["day"] = 20260309; }, nothing},
      {"no nodes", [](Json& j) { j.erase("nodes"); }, nothing},
      {"no seeds", [](Json& j) { j["nodes"].erase("seeds"); }, nothing},
      {"a negative founder count", [](Json& j) { j["nodes"]["founder"] = -1; }, nothing},
      {"a fractional community count", [](Json& j) { j["nodes"]["community"] = 1.5; }, nothing},
      {"a count as text", [](Json& j) { j["nodes"]["seeds"] = "4"; }, nothing},
      {"no countries", [](Json& j) { j.erase("countries"); }, nothing},
      {"countries not a list", [](Json& j) { j["countries"] = Json::object(); }, nothing},
      {"300 countries",
       [](Json& j) {
         // All 300 entries carry the same code and all are expected back, so repeated countries
         // are neither merged nor refused.
         j["countries"] = Json::array();
         for (int i = 0; i < 300; ++i) j["countries"].push_back({{"code", "FR"}, {"count", 1}});
       },
       [](NetworkStatsDay& d) { d.countries.assign(300, CountryCount{"FR", 1}); }},
      {"301 countries",
       [](Json& j) {
         j["countries"] = Json::array();
         // One entry too many empties the whole answer; the list is not cut to its first 300.
         for (int i = 0; i < 301; ++i) j["countries"].push_back({{"code", "FR"}, {"count", 1}});
       },
       nothing},
      {"a lower-case country", [](Json& j) { j["countries"][0]["code"] = "de"; }, nothing},
      {"a three-letter country", [](Json& j) { j["countries"][0]["code"] = "DEU"; }, nothing},
      {"a country without a count", [](Json& j) { j["countries"][1].erase("count"); }, nothing},
      {"a country that is no object", [](Json& j) { j["countries"][1] = "DE"; }, nothing},
      {"64 versions",
       [](Json& j) {
         j["versions"] = Json::array();
         // The shares add up to 64 and not to 10,000, and the answer is still good: each share is
         // checked by itself, not their sum.
         for (int i = 0; i < 64; ++i) j["versions"].push_back({{"version", "1.0.0"}, {"share_bp", 1}});
       },
       [](NetworkStatsDay& d) { d.versions.assign(64, VersionShare{"1.0.0", 1}); }},
      {"65 versions",
       [](Json& j) {
         j["versions"] = Json::array();
         for (int i = 0; i < 65; ++i) j["versions"].push_back({{"version", "1.0.0"}, {"share_bp", 1}});
       },
       nothing},
      {"two version groups", [](Json& j) { j["versions"][0]["version"] = "0.2"; }, nothing},
      {"a share of 10,000", [](Json& j) { j["versions"][0]["share_bp"] = 10000; },
       [](NetworkStatsDay& d) { d.versions[0].share_bp = 10000; }},
      {"a share of 10,001", [](Json& j) { j["versions"][0]["share_bp"] = 10001; }, nothing},
      {"a share past 32 bits", [](Json& j) { j["versions"][0]["share_bp"] = 4294967296ull; }, nothing},
      {"no active wallets", [](Json& j) { j.erase("active_wallets"); },
       [](NetworkStatsDay& d) {
         // Losing the whole object clears both numbers, while one bad field in it clears just that
         // field. The rest of the day stands either way.
         d.active_addresses.reset();
         d.unspent_stakes.reset();
       }},
      {"a negative address count", [](Json& j) { j["active_wallets"]["addresses_30d"] = -5; },
       [](NetworkStatsDay& d) { d.active_addresses.reset(); }},
      {"stakes as text", [](Json& j) { j["active_wallets"]["unspent_stakes"] = "95"; },
       [](NetworkStatsDay& d) { d.unspent_stakes.reset(); }},
      {"active wallets not an object", [](Json& j) { j["active_wallets"] = 3; },
       [](NetworkStatsDay& d) {
         d.active_addresses.reset();
         d.unspent_stakes.reset();
       }},
      {"members the rules don't name are passed over", [](Json& j) { j["extra"] = {1, 2, 3}; }, same},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh answer, so no change carries over into the next.
    Json j = good_answer();
    c.change(j);
    // The changed answer is written out as text and parsed again, so each row takes the same way
    // in as bytes from the network.
    const auto got = parse_text(j.dump());
    if (!c.expect) {
      EXPECT_EQ(got, std::nullopt) << c.name;
      continue;
    }
    NetworkStatsDay want = good_day();
    (*c.expect)(want);
    EXPECT_EQ(got, want) << c.name;
  }
  // Texts that can't be made by changing a good object. The last is 100,000 opening brackets,
  // which must end in a plain refusal and not in recursion as deep as the text.
  const std::pair<const char*, std::string> texts[] = {
      {"not JSON", "{\"day\":"},
      {"a list", "[1,2]"},
      {"empty", ""},
      {"nested past the bound", std::string(100'000, '[')},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(parse_text(text), std::nullopt) << name;
}

// The server's certificates and the client's trust come from the same test PKI, so pki is declared
// before both. The client trusts CA "a".
class NetworkStatsFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(server.ok());
  }
  http_testing::TestPki pki;
  app_core_testing::StatsServer server{pki};
  http::HttpClient client{pki.ca("a")};
};

TEST_F(NetworkStatsFetch, TheTestNetworkOnly) {
  server.set_body(good_answer().dump());
  EXPECT_EQ(netstats::fetch(Network::testnet, client, server.base()), good_day());
  EXPECT_EQ(server.count(), 1);
  // The server is up and holds a good answer, so it is the network alone that leads to nothing
  // here.
  for (const Network other : {Network::mainnet, Network::regtest})
    EXPECT_EQ(netstats::fetch(other, client, server.base()), std::nullopt);
  EXPECT_EQ(netstats::fetch(Network::testnet, client, ""), std::nullopt);
  EXPECT_EQ(server.count(), 1);  // nothing was sent for them
}

TEST_F(NetworkStatsFetch, RefusedAnswers) {
  // The body is good throughout the first part, so each refusal there comes from the connection
  // and not from the answer's rules.
  server.set_body(good_answer().dump());
  // Plain http, another CA, a redirect: nothing.
  EXPECT_EQ(netstats::fetch(Network::testnet, client,
                            "http://127.0.0.1:" + server.base().substr(std::string("https://127.0.0.1:").size())),
            std::nullopt);
  // The same address and answer as in a good fetch, but this client trusts only CA "b", so the
  // server's certificate doesn't pass.
  EXPECT_EQ(netstats::fetch(Network::testnet, http::HttpClient(pki.ca("b")), server.base()),
            std::nullopt);
  // Counted afresh here, so the check after the redirect doesn't depend on how the refused
  // connections above were counted.
  const int before = server.count();
  EXPECT_EQ(netstats::fetch(Network::testnet, client, server.base("/redirect")), std::nullopt);
  EXPECT_EQ(server.count(), before + 1);  // the target was never asked

  // 65,536 bytes of answer are read; one more is cut and is nothing.
  std::string padded = good_answer().dump();
  // JSON allows white space after the value, so padding with spaces reaches the limit exactly and
  // leaves the answer's meaning unchanged.
  const std::string exact = padded + std::string(netstats::kMaxAnswerBytes - padded.size(), ' ');
  server.set_body(exact);
  EXPECT_EQ(netstats::fetch(Network::testnet, client, server.base()), good_day());
  // The extra space would be harmless to the parser; the length alone makes this answer nothing.
  server.set_body(exact + " ");
  EXPECT_EQ(netstats::fetch(Network::testnet, client, server.base()), std::nullopt);

  // A stall ends at the time-out.
  EXPECT_EQ(netstats::fetch(Network::testnet, client, server.base("/stall"), 300ms), std::nullopt);
}

// The same rule seen from the core: the command passes on its own network, the base from its
// services and its HTTP client. No wallet is opened here, so the command works without one.
TEST_F(NetworkStatsFetch, TheCommandAsksTheServicesBase) {
  server.set_body(good_answer().dump());
  for (const Network net : {Network::testnet, Network::mainnet}) {
    // The clock and the folder are declared before the core, which is therefore gone before either
    // of them at the end of each round.
    ManualClock clock;
    app_core_testing::DataFolder folder;
    AppCoreParts parts;
    parts.params = &NetworkParams::of(net);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = app_core_testing::loopback_services();
    // Set after the loopback services are assigned, since that assignment would overwrite it.
    parts.services.stats_base = server.base();
    // The core needs a client that trusts CA "a", or the server's certificate would be refused and
    // the test network would get nothing too.
    parts.http = std::make_shared<http::HttpClient>(pki.ca("a"));
    auto core = AppCore::create(std::move(parts));
    EXPECT_EQ(core->status().network_stats(),
              net == Network::testnet ? std::optional(good_day()) : std::nullopt);
  }
  // One request for two cores: the main network's command ended without asking the server.
  EXPECT_EQ(server.count(), 1);
}

}  // namespace
}  // namespace solvenby
