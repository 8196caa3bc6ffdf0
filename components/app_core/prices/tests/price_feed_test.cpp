// The price feed: dollar texts and the agreement rule as tables, each
// coin's three services, fetching from a local HTTPS server (agreement,
// string and number rules, failures, the cap, a stall, plain http refused),
// and the price thread's tick through a full-node AppCore: coins from their
// slots, the 300-second spacing on the manual clock, prices and disputes
// noted in the wallet, and the activity-log lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/prices/price_feed.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/https_services.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/coin_stand_ins.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::price {
namespace {

using namespace std::chrono_literals;
using app_core_testing::HttpsServices;
using app_core_testing::CoinStandIns;

// Prices are whole micro-dollars: 1'000'000 is one dollar and 1 is the smallest price there is.
constexpr Usd kDollar = 1'000'000;
constexpr const char* kPassword = "correct horse battery";
// A well-known BIP-39 test phrase whose last word fits the checksum, so restoring from it works
// and gives the same wallet each time.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(PriceFeed, ParseUsd) {
  struct Case {
    std::string_view text;
    std::optional<Usd> price;
  };
  // A price has 1 to 12 whole digits and at most 18 fraction digits, all ASCII. Digits after the
  // sixth decimal are cut off, not rounded: 0.1234567 gives 123'456. A result of 0 is refused, so
  // 0.0000001 fails although it is well formed. A trailing point is allowed ("5."), a leading one
  // isn't (".5").
  const Case cases[] = {
      {"65000.5", Usd(65'000'500'000)},
      {"0.1234567", Usd(123'456)},
      {"5.", Usd(5'000'000)},
      {"1", Usd(1'000'000)},
      {"0.000001", Usd(1)},
      {"999999999999.999999999999999999", Usd(999'999'999'999'999'999ULL)},
      {"007.50", Usd(7'500'000)},
      {"1e5", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {".5", std::nullopt},
      {"0.0000001", std::nullopt},  // its first six fraction digits are 0
      {"0", std::nullopt},
      {"0.000000", std::nullopt},
      {"1234567890123", std::nullopt},  // 13 whole digits
      {"1.0000000000000000000", std::nullopt},  // 19 fraction digits
      {"1.2.3", std::nullopt},
      {"1,5", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_usd(c.text), c.price);
  }
}

TEST(PriceFeed, Agree) {
  using Kind = PriceOutcome::Kind;
  // The largest value a Usd can hold, for the cases near overflow.
  const Usd max = ~Usd(0);
  struct Case {
    const char* what;
    std::vector<Usd> prices;
    PriceOutcome outcome;
  };
  // At least two prices are needed, and each has to lie within 2 % of the median, the limit
  // included. For 103, 100 and 101 the median is 101 and the tolerance 2.02, so 103 just fits. For
  // 100 and 105 the median is 102.5 and the tolerance 2.05, and both are 2.5 away. An outcome that
  // isn't agreed has price 0. Equal prices too large for the tolerance sum count as disagreeing.
  const Case cases[] = {
      {"three within 2 % of the middle", {103 * kDollar, 100 * kDollar, 101 * kDollar},
       {Kind::agreed, 101 * kDollar}},
      {"two: the mean", {100 * kDollar, 103 * kDollar}, {Kind::agreed, 101'500'000}},
      {"two 2.5 away from their mean of 102.5", {100 * kDollar, 105 * kDollar}, {Kind::disagree, 0}},
      {"one far off is enough", {100 * kDollar, 100 * kDollar, 110 * kDollar}, {Kind::disagree, 0}},
      {"exactly at the tolerance", {100 * kDollar, 102 * kDollar, 98 * kDollar},
       {Kind::agreed, 100 * kDollar}},
      {"an even count's mean is rounded down", {3'000'000, 3'000'001}, {Kind::agreed, 3'000'000}},
      {"one price", {100 * kDollar}, {Kind::too_few, 0}},
      {"none", {}, {Kind::too_few, 0}},
      {"the mean of two huge prices does not overflow", {max - 1, max - 1}, {Kind::disagree, 0}},
      {"a median too large for the tolerance", {max / 100, max / 100}, {Kind::disagree, 0}},
      {"the largest median that has a tolerance", {max / 200, max / 200},
       {Kind::agreed, max / 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(agree(c.prices), c.outcome);
  }
}

TEST(PriceFeed, EachCoinsThreeServices) {
  PriceServices s;
  // This base ends in a slash and the others don't. The expected URLs have a single slash at the
  // join either way.
  s.spot = {"S", "https://spot.example/"};
  s.ticker = {"T", "https://ticker.example"};
  s.last_price = {"L", "https://last.example"};
  s.array_ticker = {"A", "https://array.example"};
  s.order_book = {"O", "https://book.example"};
  struct Case {
    Coin coin;
    std::vector<std::pair<std::string, std::string>> sources;  // name, url
  };
  // The order counts: requests go out in it, failed services are listed in it, and later tests
  // pick services by index. Monero has a set of its own, sharing only the ticker with the other
  // coins.
  const Case cases[] = {
      {Coin::bitcoin,
       {{"S", "https://spot.example/v2/prices/BTC-USD/spot"},
        {"T", "https://ticker.example/0/public/Ticker?pair=XBTUSD"},
        {"L", "https://last.example/api/v2/ticker/btcusd/"}}},
      {Coin::litecoin,
       {{"S", "https://spot.example/v2/prices/LTC-USD/spot"},
        {"T", "https://ticker.example/0/public/Ticker?pair=LTCUSD"},
        {"L", "https://last.example/api/v2/ticker/ltcusd/"}}},
      {Coin::solana,
       {{"S", "https://spot.example/v2/prices/SOL-USD/spot"},
        {"T", "https://ticker.example/0/public/Ticker?pair=SOLUSD"},
        {"L", "https://last.example/api/v2/ticker/solusd/"}}},
      {Coin::ether,
       {{"S", "https://spot.example/v2/prices/ETH-USD/spot"},
        {"T", "https://ticker.example/0/public/Ticker?pair=ETHUSD"},
        {"L", "https://last.example/api/v2/ticker/ethusd/"}}},
      {Coin::usdc,
       {{"S", "https://spot.example/v2/prices/USDC-USD/spot"},
        {"T", "https://ticker.example/0/public/Ticker?pair=USDCUSD"},
        {"L", "https://last.example/api/v2/ticker/usdcusd/"}}},
      {Coin::monero,
       {{"T", "https://ticker.example/0/public/Ticker?pair=XMRUSD"},
        {"A", "https://array.example/v2/ticker/tXMRUSD"},
        {"O", "https://book.example/api/v1/market/orderbook/level1?symbol=XMR-USDT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.coin));
    const auto got = sources(c.coin, s);
    // ASSERT_, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.sources.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.sources[i].first);
      EXPECT_EQ(got[i].url, c.sources[i].second);
      // Only Monero's second source, the array ticker, may give its price as a JSON number; all
      // the others have to send a string.
      EXPECT_EQ(got[i].number_ok, c.coin == Coin::monero && i == 1);
    }
  }
}

TEST(PriceFeed, WhereEachServiceKeepsThePrice) {
  // The base URLs don't matter here, since nothing is fetched: the test only calls each source's
  // extract on a ready reply.
  const PriceServices s;
  const auto btc = sources(Coin::bitcoin, s);
  const auto eth = sources(Coin::ether, s);
  const auto sol = sources(Coin::solana, s);
  const auto xmr = sources(Coin::monero, s);
  struct Case {
    const char* what;
    // A reference into one of the vectors above, so these have to outlive the cases.
    const PriceSource& source;
    const char* reply;
    std::optional<std::string> found;  // the value's dump
  };
  // extract finds the value but doesn't judge it, and gives null when a step of the path is
  // missing or of the wrong type. The ticker answers BTC, ETH and XMR under another name than the
  // one asked, and only that name is read. The array's element 6 counts from zero, so an array of
  // six is too short.
  const Case cases[] = {
      {"spot", btc[0], R"({"data":{"amount":"1.5"}})", R"("1.5")"},
      {"spot without data", btc[0], R"({"amount":"1.5"})", std::nullopt},
      {"spot's data not an object", btc[0], R"({"data":["amount"]})", std::nullopt},
      {"ticker: asked XBTUSD, read XXBTZUSD", btc[1],
       R"({"result":{"XXBTZUSD":{"c":["2.5","0.1"]}}})", R"("2.5")"},
      {"ticker under the asked name is not read", btc[1], R"({"result":{"XBTUSD":{"c":["2.5"]}}})",
       std::nullopt},
      {"ticker: asked ETHUSD, read XETHZUSD", eth[1], R"({"result":{"XETHZUSD":{"c":["3"]}}})",
       R"("3")"},
      {"ticker: SOLUSD both ways", sol[1], R"({"result":{"SOLUSD":{"c":["4"]}}})", R"("4")"},
      {"ticker with an empty c", btc[1], R"({"result":{"XXBTZUSD":{"c":[]}}})", std::nullopt},
      {"ticker with c not a list", btc[1], R"({"result":{"XXBTZUSD":{"c":"2.5"}}})", std::nullopt},
      {"last price", btc[2], R"({"last":"9"})", R"("9")"},
      {"Monero's ticker", xmr[0], R"({"result":{"XXMRZUSD":{"c":["160.1"]}}})", R"("160.1")"},
      {"array ticker: element 6", xmr[1], R"([1,2,3,4,-5,-0.1,160.5,8])", "160.5"},
      {"array ticker with 6 elements", xmr[1], R"([1,2,3,4,5,6])", std::nullopt},
      {"array ticker not an array", xmr[1], R"({"6":1})", std::nullopt},
      {"order book", xmr[2], R"({"data":{"price":"161"}})", R"("161")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept in a variable because extract gives a pointer to a value inside the reply, which is
    // used after the call.
    const nlohmann::json reply = nlohmann::json::parse(c.reply);
    const nlohmann::json* v = c.source.extract(reply);
    if (c.found) {
      ASSERT_NE(v, nullptr);
      // The dump keeps the quotes of a string, so this also tells the text "160.5" from the number
      // 160.5.
      EXPECT_EQ(v->dump(), *c.found);
    } else {
      EXPECT_EQ(v, nullptr);
    }
  }
}

// A local HTTPS server answering the services' paths.
class PriceServer : public ::testing::Test {
 protected:
  void SetUp() override { SOLVENBY_REQUIRE_HTTPS_SERVICES(https); }

  void answer(const PriceSource& source, int status, const std::string& body) {
    const std::string base = https.url();
    ASSERT_TRUE(source.url.starts_with(base)) << source.url;
    // The server is told the path with its query but without the base, so the base is cut from the
    // source's URL. The check above makes sure there is one to cut.
    ASSERT_TRUE(https.server.answer(source.url.substr(base.size()), status, body));
  }
  // The coin's three services answering `prices`, each in its own format
  // (a string, or a number where the service takes one).
  void answer_prices(Coin coin, const std::vector<std::string>& prices) {
    const auto list = sources(coin, https.services().prices);
    // Stops at the shorter list. With fewer prices than services the remaining ones keep whatever
    // answer they had before, and two of the tick tests below build on that.
    for (std::size_t i = 0; i < list.size() && i < prices.size(); ++i) {
      const std::string& p = prices[i];
      std::string body;
      const std::string& url = list[i].url;
      if (url.find("/v2/prices/") != std::string::npos) {
        body = R"({"data":{"amount":")" + p + R"("}})";
      } else if (url.find("Ticker?pair=") != std::string::npos) {
        std::string pair = url.substr(url.find("pair=") + 5);
        // The reply has to use the name the ticker answers with, not the one asked, or extract
        // finds nothing. SOLUSD and USDCUSD are the same both ways and need no change.
        if (pair == "XBTUSD") pair = "XXBTZUSD";
        if (pair == "ETHUSD") pair = "XETHZUSD";
        if (pair == "LTCUSD") pair = "XLTCZUSD";
        if (pair == "XMRUSD") pair = "XXMRZUSD";
        body = R"({"result":{")" + pair + R"(":{"c":[")" + p + R"(","1.0"]}}})";
      } else if (url.find("/api/v2/ticker/") != std::string::npos) {
        body = R"({"last":")" + p + R"("})";
      } else if (url.find("tXMRUSD") != std::string::npos) {
        // The price goes in without quotes, as a number, at index 6 where the source looks. So it
        // has to be valid JSON by itself; an empty text would break the reply.
        body = "[1,2,3,4,-5,-0.02," + p + ",9,10,11]";
      } else {
        body = R"({"data":{"price":")" + p + R"("}})";
      }
      answer(list[i], 200, body);
    }
  }
  FetchResult fetch(Coin coin, std::chrono::milliseconds timeout = kRequestTimeout) {
    // The sources are built anew from the local server's addresses on each call, so a fetch
    // depends only on the answers set at that moment.
    return fetch_price(client, sources(coin, https.services().prices), timeout);
  }

  HttpsServices https;
  http::HttpClient client{app_core_testing::test_pki().ca("a")};
};

TEST_F(PriceServer, ThreeAnswersAgreeOnTheirMedian) {
  answer_prices(Coin::bitcoin, {"65000.5", "65100", "64990.25"});
  const FetchResult got = fetch(Coin::bitcoin);
  // In order the prices are 64990.25, 65000.5 and 65100. The middle one is taken and 2 % of it is
  // about 1300, so all three agree.
  EXPECT_EQ(got.outcome, (PriceOutcome{PriceOutcome::Kind::agreed, Usd(65'000'500'000)}));
  EXPECT_TRUE(got.failed.empty());
  // The requests were plain GETs of the services' paths, one each.
  const auto log = nlohmann::json::parse(https.server.log());
  // The services are asked one after another, in the order of the list, so the log can be checked
  // by index.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/v2/prices/BTC-USD/spot");
  EXPECT_EQ(log[1]["path"], "/0/public/Ticker?pair=XBTUSD");
  EXPECT_EQ(log[2]["path"], "/api/v2/ticker/btcusd/");
}

TEST_F(PriceServer, MoneroTakesANumberOnlyFromTheArrayTicker) {
  // The median of 160, 161 and 160.5 is 160.5, and the second price reaches the client as a bare
  // number.
  answer_prices(Coin::monero, {"160", "161", "160.5"});
  EXPECT_EQ(fetch(Coin::monero).outcome,
            (PriceOutcome{PriceOutcome::Kind::agreed, Usd(160'500'000)}));
  // A string from the array ticker is taken as well.
  const auto list = sources(Coin::monero, https.services().prices);
  answer(list[1], 200, R"([1,2,3,4,5,6,"161"])");
  EXPECT_EQ(fetch(Coin::monero).outcome,
            (PriceOutcome{PriceOutcome::Kind::agreed, Usd(160'500'000)}));
  // A number where a string is wanted fails that service.
  answer(list[2], 200, R"({"data":{"price":160.5}})");
  const FetchResult got = fetch(Coin::monero);
  // The two left, 160 and 161, have a mean of 160.5, the same price as before. Only the failed
  // list shows that the third service was dropped.
  EXPECT_EQ(got.outcome, (PriceOutcome{PriceOutcome::Kind::agreed, Usd(160'500'000)}));
  EXPECT_EQ(got.failed, (std::vector<std::string>{"order-book service"}));
}

TEST_F(PriceServer, AFailingServiceIsNamedAndTwoAreEnough) {
  const auto list = sources(Coin::bitcoin, https.services().prices);
  struct Case {
    const char* what;
    int status;
    std::string body;
  };
  // Most of the bodies would give a price of 100 if the fault were overlooked. The redirect and
  // the error status carry a perfectly good body, so their status alone has to fail them.
  const Case cases[] = {
      {"an error status", 500, R"({"data":{"amount":"100"}})"},
      {"a redirect is not followed", 301, R"({"data":{"amount":"100"}})"},
      {"not JSON", 200, R"({"data":{"amount":"100"})"},
      {"two JSON values", 200, R"({"data":{"amount":"100"}} {})"},
      {"a number where a string is wanted", 200, R"({"data":{"amount":100}})"},
      {"a price that doesn't read", 200, R"({"data":{"amount":"1e2"}})"},
      {"a zero price", 200, R"({"data":{"amount":"0.00"}})"},
      {"past the 65,536-byte cap", 200,
       R"({"data":{"amount":"100"},"pad":")" + std::string(65'536, 'x') + R"("})"},
  };
  // These two answers stay in place for the whole loop; only the first service changes from case
  // to case.
  answer(list[1], 200, R"({"result":{"XXBTZUSD":{"c":["100"]}}})");
  answer(list[2], 200, R"({"last":"101"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer(list[0], c.status, c.body);
    const FetchResult got = fetch(Coin::bitcoin);
    // The price itself shows that the bad answer wasn't used: the two good ones, 100 and 101, have
    // a mean of 100.5, while a third price of 100 would have made the median 100.
    EXPECT_EQ(got.outcome, (PriceOutcome{PriceOutcome::Kind::agreed, Usd(100'500'000)}));
    EXPECT_EQ(got.failed, (std::vector<std::string>{"spot service"}));
  }
  // A body right at the cap is read.
  std::string at_cap = R"({"data":{"amount":"100"},"pad":")";
  // The 2 leaves room for the closing quote and brace, so the body is exactly 65,536 bytes long.
  // The next line checks that against the real cap.
  at_cap += std::string(65'536 - at_cap.size() - 2, 'x') + R"("})";
  ASSERT_EQ(at_cap.size(), kMaxAnswer);
  answer(list[0], 200, at_cap);
  EXPECT_TRUE(fetch(Coin::bitcoin).failed.empty());

  // One answer alone: too few, and no dispute.
  answer(list[0], 500, "{}");
  answer(list[1], 404, "{}");
  const FetchResult one = fetch(Coin::bitcoin);
  // A single price can't be compared with anything, so this is too_few and not disagree; the tick
  // treats only the latter as a dispute.
  EXPECT_EQ(one.outcome.kind, PriceOutcome::Kind::too_few);
  EXPECT_EQ(one.failed, (std::vector<std::string>{"spot service", "ticker service"}));
}

TEST_F(PriceServer, AStallingServiceEndsAtTheTimeOut) {
  const auto list = sources(Coin::bitcoin, https.services().prices);
  answer_prices(Coin::bitcoin, {"100", "100", "100"});
  // Set after answer_prices, so that the stall is the ticker's last instruction.
  ASSERT_TRUE(https.server.stall("/0/public/Ticker?pair=XBTUSD"));
  const auto start = std::chrono::steady_clock::now();
  const FetchResult got = fetch(Coin::bitcoin, 1s);
  const auto took = std::chrono::steady_clock::now() - start;
  // The service after the stalled one is still asked: its price and the spot price make the two
  // that are needed.
  EXPECT_EQ(got.outcome, (PriceOutcome{PriceOutcome::Kind::agreed, 100 * kDollar}));
  EXPECT_EQ(got.failed, (std::vector<std::string>{"ticker service"}));
  EXPECT_LT(took, 20s);  // bounded by the time-out, not by the stall
}

TEST_F(PriceServer, PlainHttpIsRefused) {
  http_testing::TestServer plain;
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(plain.answer("/api/v2/ticker/btcusd/", 200, R"({"last":"100"})"));
  PriceServices services = https.services().prices;
  // Only the last service moves to plain http. The plain server has a good answer ready, so the
  // failure can't come from a missing one.
  services.last_price.base_url = plain.url("");
  answer_prices(Coin::bitcoin, {"100", "100"});
  // Called directly and not through fetch(), which would build the sources from the unchanged
  // addresses.
  const FetchResult got = fetch_price(client, sources(Coin::bitcoin, services));
  EXPECT_EQ(got.failed, (std::vector<std::string>{"last-price service"}));
  EXPECT_EQ(plain.count(), 0);  // nothing was sent
}

// The price thread's tick on a full-node AppCore whose services point at
// the local server.
class PriceTick : public PriceServer {
 protected:
  void SetUp() override {
    PriceServer::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before a core is built on services that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    f = std::make_unique<app_core_testing::FullNodeCore>(https.services());
    // Leaves the wallet open, which the ticks need before they fetch.
    ASSERT_TRUE(f->core->session().restore_wallet(kPassword, kWords));
  }
  AppCore& core() { return *f->core; }
  // Gives the latest price recorded in the wallet for the asset, or nothing when there is none. It
  // reads through with_open, so the wallet has to be open; if it can't be read, the test fails
  // here as well.
  std::optional<safety::PriceMark> mark(std::string_view asset) {
    auto state =
        core().session().with_open([](Wallet& w) -> Result<safety::SafetyState, std::string> {
          auto s = wallet::safety_snapshot(w);
          if (!s) return fail(s.error().message());
          return std::move(*s);
        });
    EXPECT_TRUE(state) << (state ? "" : state.error());
    if (!state) return std::nullopt;
    for (const safety::PriceMark& m : state->usd.latest)
      if (m.asset == asset) return m;
    return std::nullopt;
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    // Keeps only the price lines, so that lines from other parts of the core don't upset the
    // comparisons.
    for (const LogLine& l : core().app_log().lines())
      if (l.text.starts_with("Price")) out.push_back(l.text);
    return out;
  }

  // Declared before f, so it is in place before the core is made and is destroyed only after the
  // core is gone.
  app_core_testing::PinEnv env;
  std::unique_ptr<app_core_testing::FullNodeCore> f;
};

TEST_F(PriceTick, WithEveryCoinOffTheNetworkIsNeverAsked) {
  answer_prices(Coin::bitcoin, {"100", "100", "100"});
  core().prices().price_tick();
  // An hour is far more than the 300-second spacing, so the second tick can't be held back by
  // that. Only the empty coin slots explain why nothing is asked.
  f->clock.advance(3600s);
  core().prices().price_tick();
  EXPECT_EQ(https.server.count(), 0);
  EXPECT_EQ(mark("BTC"), std::nullopt);
}

TEST_F(PriceTick, AtMostEvery300SecondsAndOnlyWhileAWalletIsOpen) {
  CoinStandIns::put(core(), FeatureSlot::bitcoin);
  answer_prices(Coin::bitcoin, {"100", "101", "102"});
  const std::uint64_t first = f->clock.unix_seconds();
  core().prices().price_tick();
  // One fetch is three requests, one to each service, so the counts 3, 6 and 9 below stand for
  // one, two and three fetches.
  EXPECT_EQ(https.server.count(), 3);
  // The price carries the clock's time at the fetch, which is why it moves to first + 300 after
  // the second one.
  EXPECT_EQ(core().prices().coin_price(FeatureSlot::bitcoin), (CoinPrice{101 * kDollar, first}));
  ASSERT_TRUE(mark("BTC"));
  EXPECT_EQ(mark("BTC")->per_coin, 101'000'000u);
  EXPECT_FALSE(mark("BTC")->disputed);

  f->clock.advance(299s);
  core().prices().price_tick();
  // At 299 seconds the fetch isn't due yet. One second more makes it exactly 300, which is enough.
  EXPECT_EQ(https.server.count(), 3);
  f->clock.advance(1s);
  answer_prices(Coin::bitcoin, {"110", "110", "110"});
  core().prices().price_tick();
  EXPECT_EQ(https.server.count(), 6);
  EXPECT_EQ(mark("BTC")->per_coin, 110'000'000u);
  EXPECT_EQ(core().prices().coin_price(FeatureSlot::bitcoin), (CoinPrice{110 * kDollar, first + 300}));

  // A wall clock set back counts as no time passed.
  f->clock.set_unix_seconds(first);
  // The last fetch was at first + 300 and the clock now reads first. The times are unsigned, so a
  // plain subtraction would wrap to a huge age and fetch at once.
  core().prices().price_tick();
  EXPECT_EQ(https.server.count(), 6);
  // Exactly 300 seconds after the last fetch, so one is due again. That way the locked tick below
  // is held back by the lock and not by the spacing.
  f->clock.set_unix_seconds(first + 600);

  // Locking empties the coin slots: the coin is off.
  core().session().lock_wallet();
  EXPECT_FALSE(core().slot_filled(FeatureSlot::bitcoin));
  // With the coin on but the wallet locked: no fetch, and the next open
  // tick is free to fetch at once.
  CoinStandIns::put(core(), FeatureSlot::bitcoin);
  core().prices().price_tick();
  EXPECT_EQ(https.server.count(), 6);
  ASSERT_TRUE(core().session().unlock(kPassword));
  ASSERT_TRUE(core().slot_filled(FeatureSlot::bitcoin));
  core().prices().price_tick();
  // The clock hasn't moved since the locked tick, so that tick can't have started a new 300-second
  // wait.
  EXPECT_EQ(https.server.count(), 9);
}

TEST_F(PriceTick, DisagreementsAreLoggedAndRecordedAsDisputes) {
  CoinStandIns::put(core(), FeatureSlot::bitcoin);
  // This one slot switches on two prices, ETH and USDC, so the tick asks nine times in all.
  CoinStandIns::put(core(), FeatureSlot::ethereum);
  answer_prices(Coin::bitcoin, {"100", "100", "100"});
  answer_prices(Coin::ether, {"3000", "3001", "2999"});
  answer_prices(Coin::usdc, {"1.0001", "0.9999", "1"});
  core().prices().price_tick();
  ASSERT_TRUE(mark("BTC"));
  ASSERT_TRUE(mark("ETH"));
  ASSERT_TRUE(mark("USDC"));
  // The median of 1.0001, 0.9999 and 1 is 1 dollar.
  EXPECT_EQ(mark("USDC")->per_coin, 1'000'000u);
  EXPECT_EQ(core().prices().coin_price(FeatureSlot::ethereum)->micro_usd, 3000 * kDollar);
  EXPECT_TRUE(log_lines().empty());

  // Bitcoin's and Ether's services now disagree, one USDC service is gone:
  // no new price, the disputes are recorded, and USDC is still fetched.
  f->clock.advance(300s);
  answer_prices(Coin::bitcoin, {"100", "100", "120"});
  // Only two prices are given, so the third service still answers 2999 from before. The median is
  // 3000 with a tolerance of 60, and 3500 is far outside it.
  answer_prices(Coin::ether, {"3000", "3500"});
  const auto usdc = sources(Coin::usdc, https.services().prices);
  answer(usdc[1], 503, "{}");
  answer_prices(Coin::usdc, {"1.02", "", "1.02"});
  // Has to come after answer_prices, which has just given the ticker a 200 with an empty price;
  // the empty text only holds its place in the list.
  answer(usdc[1], 503, "{}");
  core().prices().price_tick();
  EXPECT_TRUE(mark("BTC")->disputed);
  // A dispute marks the recorded price but doesn't replace it: the last agreed 100 dollars stay.
  EXPECT_EQ(mark("BTC")->per_coin, 100'000'000u);
  EXPECT_TRUE(mark("ETH")->disputed);
  // A service that doesn't answer is no dispute. The other two both say 1.02, so USDC gets a new
  // price.
  EXPECT_FALSE(mark("USDC")->disputed);
  EXPECT_EQ(mark("USDC")->per_coin, 1'020'000u);
  EXPECT_EQ(core().prices().coin_price(FeatureSlot::ethereum)->micro_usd, 3000 * kDollar);
  // The lines follow the order in which the coins were fetched. The log calls Bitcoin by its name
  // and the others by their symbol.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Price sources disagree: no new Bitcoin price taken",
                             "Price sources disagree: no new ETH price taken",
                             "Price sources not answering: ticker service",
                         }));

  // The next agreed price clears the dispute.
  f->clock.advance(300s);
  answer_prices(Coin::bitcoin, {"100", "100", "100"});
  core().prices().price_tick();
  EXPECT_FALSE(mark("BTC")->disputed);
}

TEST_F(PriceTick, MoneroKeepsItsPriceAndNotesIt) {
  CoinStandIns::put(core(), FeatureSlot::monero);
  answer_prices(Coin::monero, {"160", "161", "160.5"});
  core().prices().price_tick();
  ASSERT_TRUE(mark("XMR"));
  EXPECT_EQ(mark("XMR")->per_coin, 160'500'000u);
  EXPECT_EQ(core().prices().coin_price(FeatureSlot::monero)->micro_usd, Usd(160'500'000));
  f->clock.advance(300s);
  answer_prices(Coin::monero, {"160", "200"});
  // The two prices above set only the first two services, and the third still holds its 160.5. It
  // is made to fail next, which leaves 160 and 200: their mean is 180, the tolerance 3.6, and both
  // are 20 away.
  const auto list = sources(Coin::monero, https.services().prices);
  answer(list[2], 500, "");
  core().prices().price_tick();
  EXPECT_TRUE(mark("XMR")->disputed);
  // The dispute is the last line even though a service also failed in the same tick.
  EXPECT_EQ(core().app_log().lines().back().text, "Price sources disagree: no new XMR price taken");
}

TEST_F(PriceServer, AFeedTurnedOffFetchesNothingUntilItIsOnAgain) {
  app_core_testing::PinEnv env;
  // A core with a chain it can mine on, because turning the feed off waits on the chain's time.
  // That is why this test doesn't use the PriceTick fixture.
  app_core_testing::MinedCore m(https.services());
  AppCore& core = *m.core;
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  CoinStandIns::put(core, FeatureSlot::litecoin);
  answer_prices(Coin::litecoin, {"70", "70", "70"});
  // Off takes effect a day later on the chain's time.
  ASSERT_TRUE(core.sends().set_price_feed(false, kPassword));
  m.clock.advance(std::chrono::seconds(86'400));
  // Moving the clock isn't enough: the chain's time only follows with blocks mined afterwards, and
  // the wallet learns of them when it is synced. Without either step the feed might still be on at
  // the tick.
  m.mine_to_finder(11);
  m.sync_wallet();
  core.prices().price_tick();
  EXPECT_EQ(https.server.count(), 0);
  // A tick that found the feed off leaves the next one free to fetch.
  ASSERT_TRUE(core.sends().set_price_feed(true, std::nullopt));
  // Turning the feed on needs no password and works at once, unlike turning it off. The clock
  // hasn't moved since the tick before, so a fetch here shows that the tick started no wait.
  core.prices().price_tick();
  EXPECT_EQ(https.server.count(), 3);
  EXPECT_EQ(core.prices().coin_price(FeatureSlot::litecoin)->micro_usd, 70 * kDollar);
}

}  // namespace
}  // namespace solvenby::price
