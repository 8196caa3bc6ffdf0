// Pool links and holdings: the links file (newest first, at most 8, one per
// address, replaced owner-only, damaged files read as none), the pool's
// answers (token, link state, holdings added up per coin) against a local
// server, and the app core's link command (the approval text, the signed
// text posted, the token kept and sent back as a header) and holdings
// query.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/prices/pool_links.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/https_services.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/coin_stand_ins.h"
#include "chain/testing/temp_dir.h"
#include "contract/catalog.h"
#include "wallet_core/message/signed_message.h"

namespace solvenby::pool {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using app_core_testing::HttpsServices;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::CoinStandIns;

constexpr const char* kPassword = "correct horse battery";
// The widely used BIP39 test phrase. Its last word carries the checksum, so another word there
// would in most cases make the phrase invalid.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// 64 hex digits, the one shape of token that post_link() accepts from a pool.
const std::string kToken(64, 'a');

// Fills the fields the file tests don't vary: a Bitcoin address is set and the Litecoin one is
// left out.
PoolLink link(std::string address, std::uint64_t time, std::string token = kToken) {
  return PoolLink{std::move(address), "slvbpool", std::move(token), "tb1qbtc", std::nullopt, time};
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PoolLinksFile, UpsertKeepsOnePerAddressNewestFirstAndAtMostEight) {
  PoolLinks links;
  // Nine links for eight places, with times 100 to 108, so addr0 has to give way.
  for (int i = 0; i < 9; ++i) links.upsert(link("addr" + std::to_string(i), 100 + i));
  ASSERT_EQ(links.links.size(), 8u);
  EXPECT_EQ(links.links.front().address, "addr8");
  EXPECT_EQ(links.links.back().address, "addr1");  // the oldest fell off
  // An address already in the list is replaced and moves to the front, so the size stays at eight
  // and nothing else falls off.
  links.upsert(link("addr3", 500));
  ASSERT_EQ(links.links.size(), 8u);
  EXPECT_EQ(links.links.front().address, "addr3");
  EXPECT_EQ(links.links.front().time, 500u);
  EXPECT_EQ(std::count_if(links.links.begin(), links.links.end(),
                          [](const PoolLink& l) { return l.address == "addr3"; }),
            1);
  // find() gives a pointer into the list, and null for an address it doesn't hold.
  EXPECT_EQ(links.find("addr3")->time, 500u);
  EXPECT_EQ(links.find("addr0"), nullptr);
}

TEST(PoolLinksFile, SavedOwnerOnlyThroughTheTemporaryAndReadBack) {
  chain_testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "pool-links.json";
  EXPECT_TRUE(PoolLinks::load(dir.path()).links.empty());  // missing: none

  // A leftover temporary of an earlier try, readable by others, goes.
  std::ofstream(dir.path() / "pool-links.json.tmp") << "old";
  ::chmod((dir.path() / "pool-links.json.tmp").c_str(), 0644);
  // Between them the two links leave out each coin once, so both "btc" and "ltc" are seen written
  // as null.
  PoolLinks links;
  links.upsert(link("addr1", 7));
  links.upsert(PoolLink{"addr2", "slvbpool", kToken, std::nullopt, "ltc1qltc", 9});
  ASSERT_TRUE(PoolLinks::save(links, dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pool-links.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits alone. Had the leftover temporary been written over instead
  // of removed, its 0644 would have come along, since opening an existing file doesn't change its
  // mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Compared byte for byte: the order of the keys, two spaces of indent, nulls written out and no
  // line break at the end. A change to the writer's layout has to be made here too.
  EXPECT_EQ(read_text(file), R"({
  "links": [
    {
      "address": "addr2",
      "pool": "slvbpool",
      "token": ")" + kToken + R"(",
      "btc": null,
      "ltc": "ltc1qltc",
      "time": 9
    },
    {
      "address": "addr1",
      "pool": "slvbpool",
      "token": ")" + kToken + R"(",
      "btc": "tb1qbtc",
      "ltc": null,
      "time": 7
    }
  ]
})");
  EXPECT_EQ(PoolLinks::load(dir.path()), links);

  // A file written over by hand with more than eight links keeps eight.
  PoolLinks many;
  // Pushes straight into the vector, because upsert() would already stop at eight.
  for (int i = 0; i < 10; ++i) many.links.push_back(link("a" + std::to_string(i), i));
  ASSERT_TRUE(PoolLinks::save(many, dir.path()));
  EXPECT_EQ(PoolLinks::load(dir.path()).links.size(), 8u);

  // A folder that can't take the file.
  EXPECT_EQ(PoolLinks::save(links, dir.path() / "missing").error(), contract::Message(kSaveFailedSaid));
}

TEST(PoolLinksFile, DamagedFilesReadAsNoLinks) {
  chain_testing::TempDir dir;
  // A complete file whose text also serves the last damaged row, which just loses its closing
  // brace. Loading it whole at the end shows that the rows fail by their damage and not by a field
  // this text lacks.
  const std::string good = R"({"links":[{"address":"a","pool":"p","token":"t","btc":null,"ltc":null,"time":1}]})";
  const std::string cases[] = {
      "",
      "not json",
      R"({"links":[{"address":"a"}]})",
      R"({"links":[{"address":"a","pool":"p","token":"t","btc":null,"ltc":null,"time":-1}]})",
      R"({"links":{}})",
      R"({})",
      good.substr(0, good.size() - 1),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before load() reads it.
    std::ofstream(dir.path() / "pool-links.json", std::ios::trunc) << text;
    EXPECT_TRUE(PoolLinks::load(dir.path()).links.empty());
  }
  std::ofstream(dir.path() / "pool-links.json", std::ios::trunc) << good;
  EXPECT_EQ(PoolLinks::load(dir.path()).links.size(), 1u);
}

// A pool's answer for network byte 2, regtest. The three amounts differ, so fields that were
// swapped would show in the result. Null parents is what a pool says when it holds no link for the
// address.
Json holdings_answer(Json parents = nullptr) {
  return Json{{"network", "regtest"},
              {"slvb", {{"maturing", 1}, {"owed", 2}, {"in_payout", 3}}},
              {"parents", std::move(parents)}};
}

// One entry of the parents list. The amount goes to "maturing" and the other two stay zero.
Json parent(const char* coin, bool set, std::uint64_t amount = 10) {
  return Json{{"coin", coin}, {"address_set", set}, {"maturing", amount}, {"owed", 0},
              {"in_payout", 0}};
}

TEST(PoolHoldings, OneAnswer) {
  const std::uint64_t max = kMaxHoldingAmount;
  struct Case {
    const char* what;
    Json answer;
    std::optional<std::vector<Holding>> holdings;
  };
  const Holding slvb{"SLVB", 1, 2, 3, true};
  Json no_parents = holdings_answer();
  // A missing key isn't the same as null: null reads as an answer without other coins, while a
  // missing key makes the answer unusable.
  no_parents.erase("parents");
  Json bad_slvb = holdings_answer();
  // One past the largest amount, next to a row at exactly the largest, pins the limit from both
  // sides.
  bad_slvb["slvb"]["owed"] = max + 1;
  Json at_max = holdings_answer();
  at_max["slvb"]["owed"] = max;
  Json coin_not_text = holdings_answer(Json::array({parent("btc", true)}));
  coin_not_text["parents"][0]["coin"] = 1;
  // One bad field makes the whole answer std::nullopt, even in a coin that would be skipped, so
  // amounts are checked before the coin is sorted out. Coins that do count are taken once: the
  // second btc with 7 is dropped and not added to the first one's 5. Items after the fourth aren't
  // looked at, which is why the btc behind four doge entries is missing.
  const Case cases[] = {
      {"null parents", holdings_answer(), std::vector<Holding>{slvb}},
      {"missing parents", no_parents, std::nullopt},
      {"parents neither null nor a list", holdings_answer("btc"), std::nullopt},
      {"another network", Json{{"network", "testnet"}, {"slvb", holdings_answer()["slvb"]},
                               {"parents", nullptr}},
       std::nullopt},
      {"no slvb", Json{{"network", "regtest"}, {"parents", nullptr}}, std::nullopt},
      {"an amount of 10^16 + 1", bad_slvb, std::nullopt},
      {"an amount of 10^16", at_max, std::vector<Holding>{{"SLVB", 1, max, 3, true}}},
      {"btc and ltc, doge skipped, a second btc skipped",
       holdings_answer(Json::array({parent("doge", true), parent("btc", false, 5),
                                    parent("ltc", true, 6), parent("btc", true, 7)})),
       std::vector<Holding>{slvb, {"BTC", 5, 0, 0, false}, {"LTC", 6, 0, 0, true}}},
      {"only the first four items", 
       holdings_answer(Json::array({parent("doge", true), parent("doge", true),
                                    parent("doge", true), parent("doge", true),
                                    parent("btc", true)})),
       std::vector<Holding>{slvb}},
      {"a bad amount in a skipped coin spoils it",
       holdings_answer(Json::array({parent("doge", true, max + 1)})), std::nullopt},
      {"address_set not a bool",
       holdings_answer(Json::array({Json{{"coin", "btc"}, {"address_set", 1}, {"maturing", 0},
                                         {"owed", 0}, {"in_payout", 0}}})),
       std::nullopt},
      {"coin not text", coin_not_text, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 2 is the network byte for regtest, which the answer's "network" text has to match.
    EXPECT_EQ(read_holdings(c.answer, 2), c.holdings);
  }
}

TEST(PoolHoldings, Rows) {
  // Amounts are whole numbers of the smallest unit, shown with eight decimals and trailing zeros
  // kept: 150,000,000 becomes "1.50000000" and 1 becomes "0.00000001".
  EXPECT_EQ(holding_rows({{"SLVB", 150'000'000, 0, 1, true}, {"BTC", 0, 0, 0, false}}),
            (std::vector<PoolCoinHolding>{
                {"SLVB", "1.50000000", "0.00000000", "0.00000001", true, true},
                {"BTC", "0.00000000", "0.00000000", "0.00000000", false, false},
            }));
}

TEST(PoolHoldings, ApprovalDetailByScheme) {
  // Without a base the warning for an unencrypted connection is shown, so the milder text needs a
  // base known to be https.
  const struct {
    std::optional<std::string> base;
    const char* detail;
  } cases[] = {
      {std::string("https://pool.example"), "desktop.pool.link.private"},
      {std::string("http://127.0.0.1:3380"), "desktop.pool.link.unencrypted"},
      {std::nullopt, "desktop.pool.link.unencrypted"},
  };
  for (const auto& c : cases) {
    const ApprovalRequest asked = link_request("words", c.base);
    // Ends the test before paragraphs[2] could read past the end.
    ASSERT_EQ(asked.paragraphs.size(), 3u);
    EXPECT_EQ(asked.paragraphs[2], Phrase(c.detail)) << c.base.value_or("none");
  }
}

// The pool's answers from the local server, as a custom HTTPS base.
class PoolServer : public ::testing::Test {
 protected:
  // The macro can skip the test, and skipping in SetUp() keeps the test body from running.
  void SetUp() override { SOLVENBY_REQUIRE_HTTPS_SERVICES(https); }
  // The base has a path of its own, so logged paths begin with "/pool" and show that the base's
  // path is kept in front of the request's.
  PoolEndpoint endpoint() const { return CustomPool{https.url("/pool")}; }
  // Sets what the server says for a path; a later call for the same path replaces the earlier
  // answer. A failed ASSERT here leaves this helper but doesn't stop the test that called it.
  void answer(const std::string& path, int status, const std::string& body) {
    ASSERT_TRUE(https.server.answer("/pool" + path, status, body));
  }
  // The requests so far, oldest first. Reading doesn't clear them, so tests compare sizes from
  // before and after or look at back().
  Json log() { return Json::parse(https.server.log()); }

  HttpsServices https;
  // Given the test authority's certificate, so the local server's TLS certificate can be checked
  // for real.
  http::HttpClient client{app_core_testing::test_pki().ca("a")};
};

TEST_F(PoolServer, PostLinkTakesOnlyAWellFormedToken) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::optional<std::string> token;
    contract::FixedMessage refusal;
  };
  // Capitals and small letters both count as hex digits, and the token is expected back unchanged,
  // not brought to one case.
  const std::string upper = std::string(32, 'A') + std::string(32, 'f');
  // The status is judged before the body, so a 429 with a perfect token is still a refusal, and a
  // 307 is refused and not followed. A body over 4,096 bytes has its own sentence, as it is given
  // up on before its token counts.
  const Case cases[] = {
      {"64 hex digits", 200, R"({"token":")" + upper + R"("})", upper, {}},
      {"63 digits", 200, R"({"token":")" + std::string(63, 'a') + R"("})", std::nullopt,
       kNotUnderstoodSaid},
      {"65 digits", 200, R"({"token":")" + std::string(65, 'a') + R"("})", std::nullopt,
       kNotUnderstoodSaid},
      {"a g", 200, R"({"token":")" + std::string(63, 'a') + R"(g"})", std::nullopt,
       kNotUnderstoodSaid},
      {"not text", 200, R"({"token":5})", std::nullopt, kNotUnderstoodSaid},
      {"not JSON", 200, "token", std::nullopt, kNotUnderstoodSaid},
      {"an error status", 429, R"({"token":")" + kToken + R"("})", std::nullopt, kRefusedSaid},
      {"a redirect", 307, "{}", std::nullopt, kRefusedSaid},
      {"past 4,096 bytes", 200, R"({"token":")" + kToken + R"(","pad":")" + std::string(4096, 'x') + R"("})",
       std::nullopt, kUnreadableSaid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer("/miner/slvbminer/addresses", c.status, c.body);
    const auto got = post_link(client, endpoint(), "slvbminer", std::string("tb1qbtc"),
                               std::nullopt, 1'700'000'001, "SIG");
    if (c.token) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.token);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), contract::Message(c.refusal));
    }
  }
  // The requests of the loop were alike, so looking at the last one is enough.
  const Json seen = log().back();
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["headers"]["content-type"], "application/json");
  // The exact body: keys in alphabetical order, the coin that wasn't given sent as null and not
  // left out, and the time as a number.
  EXPECT_EQ(seen["body"], R"({"btc":"tb1qbtc","ltc":null,"signature":"SIG","time":1700000001})");

  EXPECT_EQ(post_link(client, std::monostate{}, "slvbminer", std::nullopt, std::nullopt, 1, "S")
                .error(),
            contract::Message(kNoPoolSaid));
  // The address becomes part of the request's path, so one with slashes and dots is refused.
  EXPECT_EQ(post_link(client, endpoint(), "SLVB/../x", std::nullopt, std::nullopt, 1, "S").error(),
            contract::Message(kNotOwnAddressSaid));
  // Counts on nothing listening on port 9 of the loopback address, so the connection itself fails.
  EXPECT_EQ(post_link(client, CustomPool{"https://127.0.0.1:9"}, "slvbminer", std::nullopt,
                      std::nullopt, 1, "S")
                .error(),
            contract::Message(kUnreachableSaid));
}

TEST_F(PoolServer, ALinkHoldsWhenTheParentsAreAList) {
  answer("/miner/slvbminer", 200, holdings_answer(Json::array()).dump());
  // Three outcomes: true when "parents" is a list, even an empty one; false when it is null; and
  // std::nullopt when the answer can't be used, here for another network or a missing key.
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "slvbminer", kToken), true);
  EXPECT_EQ(log().back()["headers"]["x-solvenby-token"], kToken);
  answer("/miner/slvbminer", 200, holdings_answer().dump());
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "slvbminer", kToken), false);
  Json other = holdings_answer();
  other["network"] = "testnet";
  answer("/miner/slvbminer", 200, other.dump());
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "slvbminer", kToken), std::nullopt);
  other = holdings_answer();
  other.erase("parents");
  answer("/miner/slvbminer", 200, other.dump());
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "slvbminer", kToken), std::nullopt);
  // A token that isn't one the pool gave is not sent.
  answer("/miner/slvbminer", 200, holdings_answer(Json::array()).dump());
  // Sent as it is, the line break would start a second header. The request still goes out, just
  // without the token, and the state is read from the answer as usual.
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "slvbminer", "bad\r\nX-Evil: 1"), true);
  EXPECT_FALSE(log().back()["headers"].contains("x-solvenby-token"));
  EXPECT_FALSE(log().back()["headers"].contains("x-evil"));
  EXPECT_EQ(fetch_link_state(client, endpoint(), 2, "Upper", kToken), std::nullopt);
}

TEST_F(PoolServer, HoldingsAddUpOverTheFirstFourAddresses) {
  // The sums expected below: SLVB three times 1, 2 and 3 gives 3, 6 and 9, and BTC 5 + 7 gives 12.
  // BTC's address counts as set because one of the two answers says so, while LTC, reported once
  // without an address, stays unset.
  answer("/miner/a1", 200,
         holdings_answer(Json::array({parent("btc", false, 5), parent("ltc", false, 1)})).dump());
  answer("/miner/a2", 200, holdings_answer(Json::array({parent("btc", true, 7)})).dump());
  answer("/miner/a3", 200, holdings_answer().dump());
  answer("/miner/a4", 200, holdings_answer().dump());
  answer("/miner/a5", 200, holdings_answer().dump());
  // Six queries for four places. The malformed address uses up the second place without being sent
  // and without spoiling the call, so a4 and a5 aren't reached.
  const std::vector<HoldingQuery> queries{
      {"a1", kToken}, {"not/ok", std::nullopt}, {"a2", std::nullopt}, {"a3", kToken},
      {"a4", kToken}, {"a5", kToken}};
  const auto got = fetch_holdings(client, endpoint(), 2, queries);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<Holding>{
                      {"SLVB", 3, 6, 9, true}, {"BTC", 12, 0, 0, true}, {"LTC", 1, 0, 0, false}}));
  const Json seen = log();
  ASSERT_EQ(seen.size(), 3u);  // a1, a2, a3: the bad address took a place
  EXPECT_EQ(seen[0]["headers"]["x-solvenby-token"], kToken);
  // a2 was queried without a token, so its request must not carry the one used for a1.
  EXPECT_FALSE(seen[1]["headers"].contains("x-solvenby-token"));

  // Four answers of the largest amount add up.
  Json big = holdings_answer();
  big["slvb"]["owed"] = kMaxHoldingAmount;
  answer("/miner/b", 200, big.dump());
  // The same address four times is asked and counted four times; queries aren't merged. The sum, 4
  // × 10^16, is far below what 64 bits hold.
  const auto capped = fetch_holdings(client, endpoint(), 2,
                                     std::vector<HoldingQuery>(4, HoldingQuery{"b", kToken}));
  ASSERT_TRUE(capped);
  EXPECT_EQ((*capped)[0].owed, 4 * kMaxHoldingAmount);

  // One spoiled answer spoils the whole call.
  Json spoiled = holdings_answer();
  spoiled["slvb"]["owed"] = kMaxHoldingAmount + 1;
  answer("/miner/a2", 200, spoiled.dump());
  // a1 still answers well, but a partial sum would look like a real balance that is too low, so
  // there is no list at all. A 500 in the next step has the same effect.
  EXPECT_EQ(fetch_holdings(client, endpoint(), 2, queries), std::nullopt);
  answer("/miner/a2", 500, "{}");
  EXPECT_EQ(fetch_holdings(client, endpoint(), 2, queries), std::nullopt);
  EXPECT_EQ(fetch_holdings(client, std::monostate{}, 2, queries), std::nullopt);
}

TEST_F(PoolServer, CheckBeforeLink) {
  const OfficialPool official =
      official_pool(OfficialPoolService{"https://x", "203.0.113.7", "slvbofficial", std::nullopt});
  // The address comes from the built-in facts, so no server has to be reachable.
  EXPECT_EQ(check_before_link(client, official, 1), std::string("slvbofficial"));
  EXPECT_EQ(https.server.count(), 0);  // the built-in pool isn't asked
  EXPECT_EQ(check_before_link(client, std::monostate{}, 2).error(), contract::Message(kNoPoolSaid));
  // No answer has been set for /stats yet, so this is the case of a pool without usable
  // statistics.
  EXPECT_EQ(check_before_link(client, endpoint(), 2).error(), contract::Message(kUnreachableSaid));
  Json stats = Json::parse(R"({"network":"regtest","fee_bp":1,"min_payout":1,"stratum_port":1,
                               "miners":1,"pool_address":"slvbcustom"})");
  answer("/stats", 200, stats.dump());
  EXPECT_EQ(check_before_link(client, endpoint(), 2), std::string("slvbcustom"));
  // The text the user signs names the pool's address. Statistics without one can't be used for a
  // link, and count as a pool that can't be reached.
  stats.erase("pool_address");
  answer("/stats", 200, stats.dump());
  EXPECT_EQ(check_before_link(client, endpoint(), 2).error(), contract::Message(kUnreachableSaid));
}

// The app core's link command and holdings query, the statistics base set
// by SOLVENBY_POOL_STATS to the local server.
class PoolCommands : public PoolServer {
 protected:
  void SetUp() override {
    PoolServer::SetUp();
    // A skip or fatal failure in the base's SetUp() returns from that function alone, so without
    // this check the rest would run with no server.
    if (IsSkipped() || HasFatalFailure()) return;
    ::setenv("SOLVENBY_POOL_STATS", https.url("/pool").c_str(), 1);
    f = std::make_unique<app_core_testing::FullNodeCore>(https.services());
    // The mining address belongs to a wallet, so it can be asked for after this step and not
    // before.
    ASSERT_TRUE(f->core->session().restore_wallet(kPassword, kWords));
    auto a = f->core->mining().mining_address();
    ASSERT_TRUE(a) << a.error();
    mining = *a;
    // A custom pool is asked for its address before the approval opens, so linking would fail
    // without this answer.
    Json stats = Json::parse(R"({"network":"regtest","fee_bp":1,"min_payout":1,
                                 "stratum_port":3333,"miners":1,"pool_address":"slvbcustom"})");
    answer("/stats", 200, stats.dump());
  }
  // Clears the process-wide variable, so tests that run later don't find a server that is gone.
  void TearDown() override { ::unsetenv("SOLVENBY_POOL_STATS"); }
  AppCore& core() { return *f->core; }
  std::filesystem::path links_file() const { return f->folder.wallet() / "pool-links.json"; }

  // Declared before f, so it is built first and is still there while the core is destroyed.
  app_core_testing::PinEnv env;
  std::unique_ptr<app_core_testing::FullNodeCore> f;
  std::string mining;
};

TEST_F(PoolCommands, WithoutALinkNothingIsAskedAboutIt) {
  CoinStandIns::put(core(), FeatureSlot::litecoin, "tltc1qexampleltc");
  const auto state = core().prices().pool_link();
  ASSERT_TRUE(state) << state.error();
  // The first two fields are the addresses of the kept link, the fourth and fifth the wallet's
  // present ones, and the last is what the pool says. With no link the pool isn't asked, so that
  // one is empty and not false.
  EXPECT_EQ(*state, (PoolLinkState{std::nullopt, std::nullopt, false, std::nullopt,
                                   "tltc1qexampleltc", std::nullopt}));
  EXPECT_EQ(https.server.count(), 0);
  // A link of another address is not this one's.
  PoolLinks links;
  links.upsert(link("slvbother", 1));
  ASSERT_TRUE(PoolLinks::save(links, f->folder.wallet()));
  EXPECT_FALSE(core().prices().pool_link()->linked);
  EXPECT_EQ(https.server.count(), 0);
}

TEST_F(PoolCommands, LinkingNeedsACoinAndTheUsersApproval) {
  ScriptedApprover approver;
  // This check comes before the approval: with no coin address there is nothing to sign, so the
  // user isn't asked.
  EXPECT_EQ(core().prices().link_pool_addresses(approver).error(), contract::Message(kNoCoinSaid));
  EXPECT_TRUE(approver.shown().empty());

  CoinStandIns::put(core(), FeatureSlot::bitcoin, "tb1qexamplebtc");
  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(core().prices().link_pool_addresses(approver).error(), contract::Message(kNotLinkedSaid));
  ASSERT_EQ(approver.shown().size(), 1u);
  const ApprovalRequest shown = approver.shown()[0];
  EXPECT_EQ(shown.title, "Link your addresses to the pool");
  EXPECT_EQ(shown.button, "Sign and link");
  // Built anew from its parts to compare with what the user saw. The time matches because the
  // core's clock hasn't moved since the command ran.
  const std::string text = signed_message::pool_payout_text(
      "regtest", "slvbcustom", mining, std::string("tb1qexamplebtc"), std::nullopt,
      f->clock.unix_seconds());
  EXPECT_EQ(shown.message,
            "Sign this message with your mining address, so the pool pays the Bitcoin and "
            "Litecoin your mining machines earn to this wallet:\n\n\u201C" +
                text +
                "\u201D\n\nIt can't move money. The pool doesn't show these addresses to people who ask about "
                "your mining address.");
  EXPECT_FALSE(std::filesystem::exists(links_file()));
  // Nothing was posted.
  for (const Json& r : log()) EXPECT_NE(r["method"], "POST");
}

TEST_F(PoolCommands, ALinkIsSignedPostedKeptAndItsTokenSentBack) {
  CoinStandIns::put(core(), FeatureSlot::bitcoin, "tb1qexamplebtc");
  CoinStandIns::put(core(), FeatureSlot::litecoin, "tltc1qexampleltc");
  answer("/miner/" + mining + "/addresses", 200, R"({"token":")" + kToken + R"("})");
  answer("/miner/" + mining, 200, holdings_answer(Json::array({parent("btc", true)})).dump());
  // Two approvals, as the test links a second time at its end.
  ScriptedApprover approver({ScriptedAnswer::approve(), ScriptedAnswer::approve()});

  // Taken before the command, so the same second can be looked for in the post, the signed text
  // and the file.
  const std::uint64_t t0 = f->clock.unix_seconds();
  const auto state = core().prices().link_pool_addresses(approver);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(*state, (PoolLinkState{"tb1qexamplebtc", "tltc1qexampleltc", true, "tb1qexamplebtc",
                                   "tltc1qexampleltc", true}));

  // The post carried a signature of the shown text by the mining address.
  Json post;
  for (const Json& r : log())
    if (r["method"] == "POST") post = r;
  ASSERT_TRUE(post.is_object());
  EXPECT_EQ(post["path"], "/pool/miner/" + mining + "/addresses");
  const Json body = Json::parse(post["body"].get<std::string>());
  EXPECT_EQ(body["btc"], "tb1qexamplebtc");
  EXPECT_EQ(body["ltc"], "tltc1qexampleltc");
  EXPECT_EQ(body["time"], t0);
  // The signature is checked against a text built here with both coins and t0. It would not verify
  // if the app had signed another time, pool or address than the ones it posted.
  const std::string text = signed_message::pool_payout_text(
      "regtest", "slvbcustom", mining, std::string("tb1qexamplebtc"),
      std::string("tltc1qexampleltc"), t0);
  const auto verified = core().addresses().verify_message(mining, text, body["signature"].get<std::string>());
  // Two checks: the first that the signature could be examined, the second that it is the mining
  // address's.
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_TRUE(*verified);
  // The link state asked with the token.
  EXPECT_EQ(log().back()["path"], "/pool/miner/" + mining);
  EXPECT_EQ(log().back()["headers"]["x-solvenby-token"], kToken);

  // Kept owner-only.
  struct stat st {};
  ASSERT_EQ(::stat(links_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const PoolLinks links = PoolLinks::load(f->folder.wallet());
  ASSERT_EQ(links.links.size(), 1u);
  EXPECT_EQ(links.links[0], (PoolLink{mining, "slvbcustom", kToken, "tb1qexamplebtc",
                                      "tltc1qexampleltc", t0}));

  // Linking again within the same second: one link, its time one higher.
  ASSERT_TRUE(core().prices().link_pool_addresses(approver));
  const PoolLinks again = PoolLinks::load(f->folder.wallet());
  ASSERT_EQ(again.links.size(), 1u);
  // The clock still stands at t0, so the new link takes the old one's time plus one. Times for an
  // address go up even when two links fall in one second.
  EXPECT_EQ(again.links[0].time, t0 + 1);
}

TEST_F(PoolCommands, TheLinkCommandsFailuresAreItsSentences) {
  CoinStandIns::put(core(), FeatureSlot::litecoin, "tltc1qexampleltc");
  ScriptedApprover approver;
  // The pool takes the link but the wallet folder can't keep it.
  answer("/miner/" + mining + "/addresses", 200, R"({"token":")" + kToken + R"("})");
  // A folder with something in it stands where the temporary goes. It can't be removed like a
  // leftover file, so the save fails after the pool has already accepted the link, and the user is
  // told just that.
  std::filesystem::create_directory(links_file().string() + ".tmp");
  std::ofstream(links_file().string() + ".tmp/x") << "x";  // can't be removed as a file
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(core().prices().link_pool_addresses(approver).error(), contract::Message(kTakenNotSavedSaid));
  std::filesystem::remove_all(links_file().string() + ".tmp");

  answer("/miner/" + mining + "/addresses", 503, "{}");
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(core().prices().link_pool_addresses(approver).error(), contract::Message(kRefusedSaid));

  // Locked while the approval was open: nothing signed, nothing posted.
  const int before = https.server.count();
  // The held answer keeps the command waiting inside the approval, which gives the test time to
  // lock the wallet.
  approver.push(ScriptedAnswer::approve().held());
  // The command blocks until the answer is released, so it needs a thread of its own. The variable
  // hides the link() helper for the rest of this test.
  std::thread link([&] {
    EXPECT_EQ(core().prices().link_pool_addresses(approver).error().english(), contract::english_of("refusals.walletLocked"));
  });
  // Without this wait the lock could come before the approval opens, and the test would cover an
  // ordinary locked wallet instead.
  approver.wait_until_held();
  core().session().lock_wallet();
  approver.release();
  link.join();
  // Read after join(), when the command can't send anything more.
  EXPECT_EQ(https.server.count(), before + 1);  // only the statistics were asked
  EXPECT_EQ(core().prices().pool_link().error().english(), contract::english_of("refusals.walletLocked"));
}

TEST_F(PoolCommands, HoldingsAskTheMiningAddressFirstThenTheOtherLinks) {
  PoolLinks links;
  // Each token repeats its address's digit, "l5" getting 64 times '5', so a token sent with the
  // wrong address would show in the log.
  for (const char* a : {"l6", "l5", "l4", "l3", "l2"}) links.upsert(link(a, 1, std::string(64, a[1])));
  links.upsert(link(mining, 2, std::string(64, 'f')));
  // The mining address is in the middle of the file.
  std::rotate(links.links.begin(), links.links.begin() + 1, links.links.begin() + 3);
  ASSERT_EQ(links.links[2].address, mining);
  ASSERT_TRUE(PoolLinks::save(links, f->folder.wallet()));
  // All six addresses have an answer, so asking more than four would succeed and show up in the
  // sum and the log.
  for (const std::string& a : {mining, std::string("l2"), std::string("l3"), std::string("l4"),
                              std::string("l5"), std::string("l6")})
    answer("/miner/" + a, 200, holdings_answer().dump());

  const auto got = core().prices().pool_holdings();
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  // Four answers of 1, 2 and 3 add up to 4, 8 and 12.
  EXPECT_EQ(**got, (std::vector<PoolCoinHolding>{
                       {"SLVB", "0.00000004", "0.00000008", "0.00000012", true, true}}));
  // Keeps the address and token of the miner requests alone. "/pool/miner/" is 12 characters long,
  // so substr(12) leaves the address, and a request without a token gives "".
  std::vector<std::pair<std::string, std::string>> asked;
  for (const Json& r : log())
    if (r["path"].get<std::string>().starts_with("/pool/miner/"))
      asked.emplace_back(r["path"].get<std::string>().substr(12),
                         r["headers"].value("x-solvenby-token", ""));
  // The mining address comes first with its own token, then the file's order. Index 2 is passed
  // over, as it was already asked, and the last two links find no place left.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {mining, std::string(64, 'f')},
                       {links.links[0].address, links.links[0].token},
                       {links.links[1].address, links.links[1].token},
                       {links.links[3].address, links.links[3].token}}));

  // Locked: the linked addresses are still asked, the mining address isn't.
  core().session().lock_wallet();
  const int before = static_cast<int>(log().size());
  ASSERT_TRUE(core().prices().pool_holdings());
  const Json after = log();
  // Checked first, so the indexes below lie within the log.
  ASSERT_EQ(after.size(), static_cast<std::size_t>(before + 4));
  EXPECT_EQ(after[before]["path"], "/pool/miner/" + links.links[0].address);
  // With the wallet locked the mining address has no priority, yet it is still asked in third
  // place, as an ordinary link kept in the file.
  EXPECT_EQ(after[before + 2]["path"], "/pool/miner/" + mining);

  // No pool answers: no list, no error.
  https.server.stop();
  const auto none = core().prices().pool_holdings();
  ASSERT_TRUE(none);
  // Two levels: the outer result would carry an error such as a locked wallet, while the inner one
  // is empty when the pool gave no usable answer.
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(PoolCommands, APlainHttpBaseShowsTheLongerDetail) {
  // A second server without TLS. The variable is changed after the core was built, so this also
  // shows that the base is read when the command runs.
  http_testing::TestServer plain;
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(plain.answer("/stats", 200,
                           R"({"network":"regtest","fee_bp":1,"min_payout":1,"stratum_port":3333,
                               "miners":1,"pool_address":"slvbplain"})"));
  ::setenv("SOLVENBY_POOL_STATS", plain.url("").c_str(), 1);
  CoinStandIns::put(core(), FeatureSlot::bitcoin, "tb1qexamplebtc");
  ScriptedApprover approver({ScriptedAnswer::decline()});
  EXPECT_EQ(core().prices().link_pool_addresses(approver).error(), contract::Message(kNotLinkedSaid));
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_TRUE(approver.shown()[0].message.ends_with(
      "but this pool's link travels unencrypted, so someone watching the connection could see it."));
  // This address is given by the plain server alone, which proves that the approval was built from
  // its statistics and not from those of the HTTPS one.
  EXPECT_NE(approver.shown()[0].message.find("slvbplain"), std::string::npos);
}

}  // namespace
}  // namespace solvenby::pool
