// The pool's statistics and the pool row: the statistics answer's rules
// and the ASIC lanes as tables, rates and difficulties as text, the row
// with and without statistics, and the row of each kind of pool against a
// local server (the built-in pool's statistics compared with this release's
// facts, each disagreement noted once; a custom base over plain http; a
// stalled or oversized answer giving dashes).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/prices/pool_stats.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/https_services.h"

namespace solvenby::pool {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using app_core_testing::HttpsServices;

// Made from the header's kDash, so the tests follow the dash if it is ever changed, and a failed
// comparison prints both sides as text.
const std::string kDashText(kDash);

// An answer of the regression-test network that reads; tests change it.
Json good_stats() {
  // Tests reach into the lanes by position: AsicLanes copies lanes[2] and the custom pool's test
  // erases lanes[1] to drop kawpow, so the order has to stay. The scrypt lane carries no
  // hashes_per_second, which gives the row tests a lane without a rate.
  return Json::parse(R"({
    "network": "regtest", "fee_bp": 150, "min_payout": 150000000, "stratum_port": 3333,
    "miners": 12, "recent_blocks": {"found": 1, "of": 3}, "pool_address": "slvbpool1",
    "lanes": [
      {"algo": "randomx", "hashes_per_second": 1500},
      {"algo": "kawpow", "hashes_per_second": 25000000},
      {"algo": "sha256d", "asic": true, "port": 3334, "hashes_per_second": 1000000000000,
       "start_difficulty": 1000, "min_difficulty": 0.25, "parent": "BTC"},
      {"algo": "scrypt", "asic": true, "port": 3335, "start_difficulty": 1.5,
       "min_difficulty": 1, "parent": "LTC"}
    ]})");
}

TEST(PoolStats, RequiredFieldsAndTheirRules) {
  struct Case {
    const char* what;
    const char* pointer;  // JSON pointer of the field changed
    Json value;           // null: removed
    bool reads;
  };
  // Each entry changes one field of the good answer, so a refusal can only come from that field.
  // The entries sit on both sides of each limit: fee_bp 10000, which is 100 %, reads and 10001
  // doesn't; port 65535 reads and 65536 doesn't.
  const Case cases[] = {
      {"as it is", "/miners", 12, true},
      {"another network", "/network", "testnet", false},
      {"no network", "/network", nullptr, false},
      {"network not text", "/network", 2, false},
      {"fee_bp 10000", "/fee_bp", 10000, true},
      {"fee_bp 10001", "/fee_bp", 10001, false},
      {"fee_bp a fraction", "/fee_bp", 1.5, false},
      {"fee_bp text", "/fee_bp", "150", false},
      {"no min_payout", "/min_payout", nullptr, false},
      {"stratum_port 0", "/stratum_port", 0, false},
      {"stratum_port 65535", "/stratum_port", 65535, true},
      {"stratum_port 65536", "/stratum_port", 65536, false},
      {"no miners", "/miners", nullptr, false},
      // Optional figures that break their rule are left out, not fatal.
      {"recent_blocks not an object", "/recent_blocks", "1/3", true},
      {"pool_address with a capital", "/pool_address", "SLVBpool", true},
      {"lanes not a list", "/lanes", "none", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json answer = good_stats();
    const Json::json_pointer p(c.pointer);
    if (c.value.is_null()) {
      // A missing field isn't the same as a field holding null, so the key is really erased. erase
      // works on the object that holds the key, hence the split: for "/fee_bp" the parent pointer
      // is the root and back() is "fee_bp".
      answer[p.parent_pointer()].erase(p.back());
    } else {
      answer[p] = c.value;
    }
    // The 2 is the network byte whose name is "regtest", the network good_stats() gives. Only
    // reading or not is checked here; the values are checked in AGoodAnswerInFull.
    EXPECT_EQ(read_stats(answer, 2).has_value(), c.reads);
  }
  EXPECT_FALSE(read_stats(Json::array(), 2));
  EXPECT_FALSE(read_stats(good_stats(), 7));  // no name for that network byte
}

TEST(PoolStats, AGoodAnswerInFull) {
  const auto s = read_stats(good_stats(), 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fee_bp, 150u);
  EXPECT_EQ(s->min_payout, 150'000'000u);
  EXPECT_EQ(s->stratum_port, 3333);
  EXPECT_EQ(s->miners, 12u);
  // One block found of three is 10000 / 3 = 3333.3 basis points, rounded down to 3333.
  EXPECT_EQ(s->share_bp, std::optional<std::uint32_t>(3333));
  EXPECT_EQ(s->pool_address, std::optional<std::string>("slvbpool1"));
  EXPECT_TRUE(s->has_randomx);
  EXPECT_TRUE(s->has_kawpow);
  EXPECT_EQ(s->randomx_rate, std::optional<std::uint64_t>(1500));
  EXPECT_EQ(s->kawpow_rate, std::optional<std::uint64_t>(25'000'000));
  // The randomx and kawpow lanes don't appear here; they become the has_ flags and rates above.
  // The ASIC lanes keep the answer's order, which the disagreement test relies on when it picks
  // asic_configs[1] as scrypt.
  EXPECT_EQ(s->asic_configs,
            (std::vector<PoolMinerConfig>{
                {1'000'000'000'000, "sha256d", 1000, 0.25, "BTC", 3334},
                {std::nullopt, "scrypt", 1.5, 1, "LTC", 3335},
            }));
}

TEST(PoolStats, ShareOfRecentBlocks) {
  struct Case {
    Json recent;
    std::optional<std::uint32_t> share;
  };
  // A share exists only when both counts are whole and not negative, "of" isn't 0 and "found"
  // isn't above it. So 0 of 5 is a real share of 0, while 0 of 0 is none. The pair of largest
  // 64-bit counts must still give exactly 10000, although found * 10000 doesn't fit 64 bits.
  const Case cases[] = {
      {{{"found", 1}, {"of", 3}}, 3333},
      {{{"found", 3}, {"of", 0}}, std::nullopt},
      {{{"found", 0}, {"of", 0}}, std::nullopt},
      {{{"found", 4}, {"of", 3}}, std::nullopt},
      {{{"found", 3}, {"of", 3}}, 10000},
      {{{"found", 0}, {"of", 5}}, 0},
      {{{"found", 18446744073709551615ULL}, {"of", 18446744073709551615ULL}}, 10000},
      {{{"found", -1}, {"of", 3}}, std::nullopt},
      {{{"of", 3}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recent.dump());
    Json answer = good_stats();
    answer["recent_blocks"] = c.recent;
    const auto s = read_stats(answer, 2);
    // A bad recent_blocks costs only the share: the answer as a whole has to read in each of these
    // cases.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->share_bp, c.share);
  }
}

TEST(PoolStats, AsicLanes) {
  const Json sha = good_stats()["lanes"][2];
  struct Case {
    const char* what;
    Json lane;
    bool kept;
  };
  // Gives a copy of the sha256d lane with one key changed, or removed when the value is null, so
  // the entries below can't affect each other.
  const auto with = [&](const char* key, Json v) {
    Json l = sha;
    if (v.is_null()) {
      l.erase(key);
    } else {
      l[key] = v;
    }
    return l;
  };
  // Unlike the fields at the top of the answer, a broken figure here drops the whole lane: a rate
  // of 1.5 loses it, while no rate at all keeps it. The start difficulty has to be above 0 and
  // below 1e18. An unknown parent is the exception, losing only the parent.
  const Case cases[] = {
      {"as it is", sha, true},
      {"asic false", with("asic", false), false},
      {"asic the text true", with("asic", "true"), false},
      {"asic missing", with("asic", nullptr), false},
      {"randomx is no ASIC lane", with("algo", "randomx"), false},
      {"kawpow is no ASIC lane", with("algo", "kawpow"), false},
      {"an unknown algo", with("algo", "x11"), false},
      {"port 0", with("port", 0), false},
      {"port missing", with("port", nullptr), false},
      {"a rate that isn't a whole number", with("hashes_per_second", 1.5), false},
      {"no rate", with("hashes_per_second", nullptr), true},
      {"start difficulty 0", with("start_difficulty", 0), false},
      {"start difficulty 1e18", with("start_difficulty", 1e18), false},
      {"start difficulty just below 1e18", with("start_difficulty", 9.99e17), true},
      {"min difficulty text", with("min_difficulty", "1"), false},
      {"another parent is dropped, the lane kept", with("parent", "DOGE"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(miner_configs(Json::array({c.lane})).size(), c.kept ? 1u : 0u);
  }
  // The lane is kept but its parent is empty. The name is compared with its case, so "btc" is
  // dropped just as "DOGE" is.
  EXPECT_EQ(miner_configs(Json::array({with("parent", "DOGE")}))[0].parent, std::nullopt);
  EXPECT_EQ(miner_configs(Json::array({with("parent", "btc")}))[0].parent, std::nullopt);

  // At most two are kept, of the first eight entries only.
  EXPECT_EQ(miner_configs(Json::array({sha, sha, sha})).size(), 2u);
  Json late = Json::array();
  // Eight entries that are no lanes fill the part of the list that is looked at, so the good lane
  // added next is the ninth and goes unseen, even though none has been kept yet.
  for (int i = 0; i < 8; ++i) late.push_back(Json::object());
  late.push_back(sha);
  EXPECT_TRUE(miner_configs(late).empty());
  // The same for the RandomX lookup.
  Json answer = good_stats();
  answer["lanes"] = late;
  // Index 8 is the ninth entry, just past the limit, so this RandomX lane must not be found. The
  // next step puts one at index 7, the last place looked at.
  answer["lanes"][8] = {{"algo", "randomx"}, {"hashes_per_second", 5}};
  EXPECT_FALSE(read_stats(answer, 2)->has_randomx);
  answer["lanes"][7] = {{"algo", "randomx"}, {"hashes_per_second", "5"}};
  const auto s = read_stats(answer, 2);
  // A RandomX lane with an unreadable rate still counts as present and only its rate is missing;
  // an ASIC lane with such a rate would be dropped.
  EXPECT_TRUE(s->has_randomx);
  EXPECT_EQ(s->randomx_rate, std::nullopt);  // not a whole number
}

TEST(PoolStats, RatesAndDifficultiesAsText) {
  struct Rate {
    std::uint64_t rate;
    const char* text;
  };
  // From 1000 up the text has three significant digits: 10'000 is "10.0 kH/s" and 12'345'678 is
  // "12.3 MH/s". PH/s is the largest unit, so the highest rate runs on in it: 18446.74 PH/s is
  // rounded to 18447.
  const Rate rates[] = {
      {0, "0 H/s"},          {999, "999 H/s"},           {1000, "1.00 kH/s"},
      {10'000, "10.0 kH/s"}, {999'000, "999 kH/s"},      {1'000'000, "1.00 MH/s"},
      {12'345'678, "12.3 MH/s"}, {1'000'000'000'000, "1.00 TH/s"},
      {1'000'000'000'000'000, "1.00 PH/s"}, {UINT64_MAX, "18447 PH/s"},
  };
  for (const Rate& r : rates) EXPECT_EQ(format_count_short(r.rate), r.text) << r.rate;
  struct Difficulty {
    double d;
    const char* text;
  };
  // Whole numbers get thousands commas. Fractions below 1 end without padding zeros (0.5), while
  // those above 1 have two decimals (1.50). 999.999 rounds up to "1000.00", without the comma a
  // whole 1000 gets.
  const Difficulty ds[] = {
      {1000, "1,000"}, {1, "1"},         {1234567, "1,234,567"}, {0.25, "0.25"},
      {1.5, "1.50"},   {0.000001, "0.000001"}, {0.5, "0.5"},     {999.999, "1000.00"},
  };
  for (const Difficulty& d : ds) EXPECT_EQ(difficulty_text(d.d), d.text) << d.d;
}

TEST(PoolStats, RowWithoutStatisticsOrConnectInfo) {
  const MiningPoolView row = pool_row(std::nullopt, std::nullopt);
  EXPECT_EQ(row.id, "official");
  EXPECT_EQ(row.name, "Solvenby official pool");
  EXPECT_EQ(row.note, "Fee funds dev and liquidity \u00b7 PPLNS");
  // size() counts bytes, not characters: the note has 35 characters, and the middle dot takes two
  // bytes in UTF-8.
  EXPECT_EQ(row.note.size(), 36u);
  EXPECT_TRUE(row.official);
  EXPECT_EQ(row.cpu_rate, kDashText);
  EXPECT_EQ(row.gpu_rate, kDashText);
  EXPECT_EQ(row.min_payout, kDashText);
  // Two kinds of absence are kept apart: figures the row holds as text become a dash, while
  // numbers stay empty optionals, so a missing fee can't pass for a fee of 0.
  EXPECT_EQ(row.fee_bp, std::nullopt);
  EXPECT_EQ(row.share_bp, std::nullopt);
  EXPECT_EQ(row.miners, std::nullopt);
  // A missing URL is an empty string and not a dash, so a caller can test for it with empty().
  EXPECT_EQ(row.cpu_url, "");
  EXPECT_EQ(row.gpu_url, "");
  EXPECT_TRUE(row.asic.empty());
}

TEST(PoolStats, RowWithStatistics) {
  const auto stats = read_stats(good_stats(), 2);
  // After the lanes come encrypted (false), the TLS port 3443, the plain port 3333, and whether
  // CPU and GPU mining are offered (yes, no).
  PoolConnectInfo plain{"pool.example", {{"sha256d", 3334, "BTC"}, {"scrypt", 3335, "LTC"},
                                         {"x11", 4000, std::nullopt}},
                        false, 3443, 3333, true, false};
  const MiningPoolView row = pool_row(plain, stats);
  EXPECT_EQ(row.cpu_rate, "1.50 kH/s");
  // The rate comes from the statistics and the URL from the connect info, each without regard to
  // the other, so a GPU rate shows here although there is no GPU URL.
  EXPECT_EQ(row.gpu_rate, "25.0 MH/s");
  EXPECT_EQ(row.fee_bp, std::optional<std::uint32_t>(150));
  EXPECT_EQ(row.share_bp, std::optional<std::uint32_t>(3333));
  EXPECT_EQ(row.miners, std::optional<std::uint64_t>(12));
  // 150'000'000 units with eight decimals make 1.50000000 coins.
  EXPECT_EQ(row.min_payout, "1.50000000 SLVB");
  EXPECT_EQ(row.cpu_url, "stratum+tcp://pool.example:3333");
  EXPECT_EQ(row.gpu_url, "");  // gpu not offered
  // The lanes listed are those of the connect info, in its order, and the statistics fill in the
  // figures of the same algo. Nothing in the statistics matches x11, so its figures are dashes but
  // its URL is still built.
  EXPECT_EQ(row.asic, (std::vector<PoolLane>{
                          {"sha256d", "stratum+tcp://pool.example:3334", "1.00 TH/s", "1,000",
                           "0.25", "BTC"},
                          {"scrypt", "stratum+tcp://pool.example:3335", kDashText, "1.50", "1",
                           "LTC"},
                          {"x11", "stratum+tcp://pool.example:4000", kDashText, kDashText,
                           kDashText, std::nullopt},
                      }));
  // Encrypted: both URLs on the TLS port; the ASIC lanes stay plain.
  PoolConnectInfo encrypted = plain;
  encrypted.encrypted = true;
  encrypted.gpu = true;
  const MiningPoolView e = pool_row(encrypted, std::nullopt);
  EXPECT_EQ(e.cpu_url, "stratum+ssl://pool.example:3443");
  EXPECT_EQ(e.gpu_url, "stratum+ssl://pool.example:3443");
  EXPECT_EQ(e.asic[0].url, "stratum+tcp://pool.example:3334");
  EXPECT_EQ(e.asic[0].rate, kDashText);
}

TEST(PoolStats, DisagreementsWithTheBuiltInPool) {
  // The pool address matches good_stats(). The stratum port 3333 and the lane ports aren't given
  // here: official_pool() supplies them, and the expected texts below depend on them.
  const OfficialPool official =
      official_pool(OfficialPoolService{"https://x", "203.0.113.7", "slvbpool1", std::nullopt});
  struct Case {
    const char* what;
    std::function<void(PoolStats&)> change;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"agreeing", [](PoolStats&) {}, std::nullopt},
      {"no pool address given", [](PoolStats& s) { s.pool_address.reset(); }, std::nullopt},
      {"the stratum port", [](PoolStats& s) { s.stratum_port = 4444; },
       "stratum port 4444 instead of 3333"},
      {"another pool address", [](PoolStats& s) { s.pool_address = "slvbother"; },
       "another pool address"},
      {"an ASIC lane on another port", [](PoolStats& s) { s.asic_configs[1].port = 3399; },
       "its scrypt lane on port 3399"},
      {"the first difference wins",
       [](PoolStats& s) {
         // Both the first lane's port and the address are wrong. The address is compared before
         // the lanes, so it is the one named.
         s.asic_configs[0].port = 1;
         s.pool_address = "slvbother";
       },
       "another pool address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case parses a fresh answer and alters the parsed struct, not the JSON. That allows
    // values no reading rule has passed, such as the address "slvbother".
    PoolStats s = *read_stats(good_stats(), 2);
    c.change(s);
    EXPECT_EQ(disagreement(official, s), c.found);
  }
}

TEST(PoolStats, HostOfAUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://pool.example/api", "pool.example"}, {"http://127.0.0.1:3380", "127.0.0.1"},
      {"http://h:1/p:2", "h"},                      {"pool.example:3380", std::nullopt},
      {"HTTP://pool.example", std::nullopt},        {"ftp://pool.example", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host_of_url(c.url), c.host) << c.url;
}

TEST(PoolStats, TheSameDisagreementIsNotedOnce) {
  // Holds only the latest disagreement, not a set of those seen. That is why the address is noted
  // again after the port has been noted in between.
  LastDisagreement last;
  const std::string note =
      "The pool's stats disagreed with this release's pool details (another pool address), so "
      "they were ignored.";
  EXPECT_EQ(last.note("another pool address"), note);
  EXPECT_EQ(last.note("another pool address"), std::nullopt);
  EXPECT_TRUE(last.note("stratum port 1 instead of 3333"));
  EXPECT_EQ(last.note("another pool address"), note);  // changed again
  EXPECT_EQ(last.note(std::nullopt), std::nullopt);    // agreement forgets it
  EXPECT_EQ(last.note("another pool address"), note);
}

// The pool row of each kind of pool against the local server.
class PoolDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override { SOLVENBY_REQUIRE_HTTPS_SERVICES(https); }
  OfficialPool official() const {
    OutsideServices s = https.services();
    // This has to equal the pool_address in good_stats(). With any other value, every answer based
    // on it would count as a disagreement and be ignored.
    s.official_pool.address = "slvbpool1";
    s.official_pool.key_fingerprint = std::string(64, 'a');
    return official_pool(s.official_pool);
  }
  void answer_stats(const std::string& path, const Json& stats) {
    // ASSERT_ leaves only this helper, not the test that called it; the test is marked as failed
    // but runs on.
    ASSERT_TRUE(https.server.answer(path, 200, stats.dump()));
  }
  PoolDetails details(const PoolEndpoint& endpoint, std::chrono::milliseconds timeout = kPoolTimeout) {
    // Each call in a test passes the same `last`, so what one call noted is remembered by the
    // next. The fixture is made anew for each test, so nothing carries over between tests.
    return pool_details(client, endpoint, 2, last, timeout);
  }

  HttpsServices https;
  http::HttpClient client{app_core_testing::test_pki().ca("a")};
  LastDisagreement last;
};

TEST_F(PoolDetailsTest, NoPoolNoRow) {
  const PoolDetails d = details(std::monostate{});
  EXPECT_TRUE(d.rows.empty());
  EXPECT_EQ(d.note, std::nullopt);
  // The missing row alone wouldn't show that nothing was asked; the server's request count does.
  EXPECT_EQ(https.server.count(), 0);
}

TEST_F(PoolDetailsTest, TheBuiltInPoolsRowUsesItsOwnFactsAndAgreeingStatistics) {
  answer_stats("/official/stats", good_stats());
  const PoolDetails d = details(official());
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.note, std::nullopt);
  const MiningPoolView& row = d.rows[0];
  EXPECT_EQ(row.fee_bp, std::optional<std::uint32_t>(150));
  // Port 3443 is nowhere in the statistics, so this URL can only come from the release's own
  // facts. The statistics add figures such as the fee and the lanes' rates.
  EXPECT_EQ(row.cpu_url, "stratum+ssl://127.0.0.1:3443");
  EXPECT_EQ(row.gpu_url, "stratum+ssl://127.0.0.1:3443");
  ASSERT_EQ(row.asic.size(), 2u);
  EXPECT_EQ(row.asic[0].url, "stratum+tcp://127.0.0.1:3334");
  EXPECT_EQ(row.asic[0].rate, "1.00 TH/s");
  const auto seen = Json::parse(https.server.last());
  EXPECT_EQ(seen["path"], "/official/stats");
}

TEST_F(PoolDetailsTest, ADisagreementIsIgnoredAndNotedOnce) {
  Json stats = good_stats();
  // Only the address differs; everything else agrees, so the note has to name the address.
  stats["pool_address"] = "slvbimpostor";
  answer_stats("/official/stats", stats);
  const PoolDetails first = details(official());
  ASSERT_EQ(first.rows.size(), 1u);
  EXPECT_EQ(first.note, std::optional<std::string>(
                            "The pool's stats disagreed with this release's pool details (another "
                            "pool address), so they were ignored."));
  EXPECT_EQ(first.rows[0].fee_bp, std::nullopt);  // built as if there were none
  EXPECT_EQ(first.rows[0].min_payout, kDashText);
  // The connect facts are the release's own and survive the ignored statistics, so the pool can
  // still be mined on.
  EXPECT_EQ(first.rows[0].cpu_url, "stratum+ssl://127.0.0.1:3443");
  EXPECT_EQ(details(official()).note, std::nullopt);  // the same one again

  // Unreachable statistics keep the remembered one.
  ASSERT_TRUE(https.server.answer("/official/stats", 500, "{}"));
  EXPECT_EQ(details(official()).note, std::nullopt);
  answer_stats("/official/stats", stats);
  EXPECT_EQ(details(official()).note, std::nullopt);
  // Agreement forgets it: the next disagreement is noted again.
  stats["pool_address"] = "slvbpool1";
  answer_stats("/official/stats", stats);
  // An agreeing answer gives no note of its own. Its effect shows in the next step, where the same
  // wrong address is noted again.
  EXPECT_EQ(details(official()).note, std::nullopt);
  stats["pool_address"] = "slvbimpostor";
  answer_stats("/official/stats", stats);
  EXPECT_TRUE(details(official()).note);
}

TEST_F(PoolDetailsTest, TheBuiltInPoolOverPlainHttpIsNeverAsked) {
  OfficialPool p = official();
  // The same server and path as before, with only the scheme changed to http. The row is still
  // built, but no request may reach the server.
  p.stats_url = "http://127.0.0.1:" + https.server.port() + "/official";
  const PoolDetails d = details(p);
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].fee_bp, std::nullopt);
  EXPECT_EQ(https.server.count(), 0);
}

TEST_F(PoolDetailsTest, ACustomPoolsRowOverPlainHttp) {
  http_testing::TestServer plain;
  ASSERT_TRUE(plain.ok());
  Json stats = good_stats();
  // Differs from the default 3333, so the URL below proves that the statistics' port was used.
  stats["stratum_port"] = 4000;
  stats["lanes"].erase(1);  // no KawPoW lane
  ASSERT_TRUE(plain.answer("/base/stats", 200, stats.dump()));
  const PoolDetails d = details(CustomPool{plain.url("/base")});
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.note, std::nullopt);
  const MiningPoolView& row = d.rows[0];
  EXPECT_EQ(row.cpu_url, "stratum+tcp://127.0.0.1:4000");
  // With no kawpow lane in the statistics a custom pool is taken not to offer GPU mining. Without
  // any statistics, further down, both URLs are given.
  EXPECT_EQ(row.gpu_url, "");
  ASSERT_EQ(row.asic.size(), 2u);  // the statistics' own lanes
  EXPECT_EQ(row.asic[1].url, "stratum+tcp://127.0.0.1:3335");

  // Without statistics: the base's host on 3333, both URLs, no lanes.
  ASSERT_TRUE(plain.answer("/base/stats", 404, "{}"));
  const MiningPoolView none = details(CustomPool{plain.url("/base")}).rows.at(0);
  EXPECT_EQ(none.cpu_url, "stratum+tcp://127.0.0.1:3333");
  EXPECT_EQ(none.gpu_url, "stratum+tcp://127.0.0.1:3333");
  EXPECT_TRUE(none.asic.empty());
  EXPECT_EQ(none.cpu_rate, kDashText);

  // A base without a scheme has no host: empty URLs, no lanes.
  const MiningPoolView hostless = details(CustomPool{"127.0.0.1:1"}).rows.at(0);
  // The base is used as it was given and no scheme is guessed for it. The row itself is still
  // there, since at(0) would throw without one.
  EXPECT_EQ(hostless.cpu_url, "");
  EXPECT_TRUE(hostless.asic.empty());
}

TEST_F(PoolDetailsTest, AnOversizedRedirectedOrStalledAnswerIsNoStatistics) {
  Json stats = good_stats();
  // The padding alone is as long as the cap, so together with the rest the answer is certainly
  // past it. It would otherwise read and agree.
  stats["pad"] = std::string(kMaxStatsAnswer, 'x');
  answer_stats("/official/stats", stats);
  EXPECT_EQ(details(official()).rows.at(0).fee_bp, std::nullopt);
  ASSERT_TRUE(https.server.answer("/official/stats", 302, good_stats().dump()));
  // The 302 carries a body that would read and agree, so a missing fee shows that the status
  // decided and not the content.
  EXPECT_EQ(details(official()).rows.at(0).fee_bp, std::nullopt);
  ASSERT_TRUE(https.server.stall("/official/stats"));
  const auto start = std::chrono::steady_clock::now();
  const PoolDetails d = details(official(), 500ms);
  // The time-out is 500 ms. The bound is loose so that a slow machine doesn't fail the test, yet a
  // call that waited on the stall without end would.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(d.rows.at(0).fee_bp, std::nullopt);
  EXPECT_EQ(d.note, std::nullopt);
}

TEST_F(PoolDetailsTest, MiningPoolsAsksTheVariablesBaseThroughTheAppCore) {
  Json stats = good_stats();
  // Makes the port in cpu_url below come from this answer rather than from the default 3333.
  stats["stratum_port"] = 3334;
  ASSERT_TRUE(https.server.answer("/custom/stats", 200, stats.dump()));
  ::setenv("SOLVENBY_POOL_STATS", (https.url("/custom") + "//").c_str(), 1);
  app_core_testing::FullNodeCore f(https.services());
  // The variable was set with two trailing slashes and before the core was made; the endpoint has
  // to come out without them, or the path asked would not be "/custom/stats".
  EXPECT_EQ(f.core->prices().pool_endpoint(), PoolEndpoint(CustomPool{https.url("/custom")}));
  EXPECT_EQ(f.core->prices().pool_target("stratum+tcp://127.0.0.1:3334"),
            (PoolTarget{"127.0.0.1:3334", false, {}}));
  const auto rows = f.core->prices().mining_pools();
  ::unsetenv("SOLVENBY_POOL_STATS");
  // The variable is cleared before the first ASSERT_, which would leave the test on failure and
  // let the setting leak into later tests in the same process.
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].cpu_url, "stratum+tcp://127.0.0.1:3334");
  EXPECT_TRUE(f.core->app_log().lines().empty());  // a custom pool is not compared
  const auto seen = Json::parse(https.server.last());
  EXPECT_EQ(seen["path"], "/custom/stats");
}

}  // namespace
}  // namespace solvenby::pool
