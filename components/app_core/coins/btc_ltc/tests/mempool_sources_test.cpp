// The mempool sources: the coin's list from the environment (credentials
// kept apart, the scheme rule), an explorer on a loopback server (tip
// heights, refused statuses, the body limit, a spend found), and a node
// source against Debian's litecoind on regtest, which lacks
// gettxspendingprevout, so its mempool is searched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "btc/primitives/transaction.h"
#include "btc/testing/litecoind.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "http/testing/loopback_https.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using Kind = btc::MempoolSourceError::Kind;

struct Env {
  std::map<std::string, std::string> values;
  std::vector<std::string> log;
  std::shared_ptr<const http::HttpClient> http = std::make_shared<http::HttpClient>();
  ManualClock clock;
  MempoolSourceEnv make() {
    MempoolSourceEnv e;
    e.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
    e.log = [this](std::string line) { log.push_back(std::move(line)); };
    e.http = http;
    e.clock = &clock;
    return e;
  }
};

TEST(NodeUrlTest, CredentialsAreKeptOutOfTheEndpoint) {
  struct Case {
    std::string url;
    std::optional<std::string> endpoint;
    std::optional<std::string> credentials;
  } cases[] = {
      {"http://user:pa:ss@127.0.0.1:19332/", "http://127.0.0.1:19332", "user:pa:ss"},
      {"http://us@er:pw@127.0.0.1:19332/wallet/x", "http://127.0.0.1:19332/wallet/x", "us@er:pw"},
      {"http://@localhost:9", "http://localhost:9", ""},
      {"https://node.example.com/rpc", "https://node.example.com/rpc", std::nullopt},
      {"127.0.0.1:19332", std::nullopt, std::nullopt},
      {"ftp://127.0.0.1:19332", std::nullopt, std::nullopt},
      {"HTTP://127.0.0.1:19332", std::nullopt, std::nullopt},
      // Plain http only to this computer.
      {"http://u:p@node.example.com:19332", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_node_url(c.url);
    ASSERT_EQ(got.has_value(), c.endpoint.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->endpoint, *c.endpoint) << c.url;
    EXPECT_EQ(got->credentials, c.credentials) << c.url;
  }
}

TEST(NodeRpcClientsTest, ListsFromTheEnvironmentAndTheDefaults) {
  {
    Env env;
    env.values["SOLVENBY_BTC_RPC"] = " http://alice:secret@127.0.0.1:18443/ ";
    auto list = node_rpc_clients(TwinCoin::bitcoin, Network::regtest, env.make());
    ASSERT_EQ(list.size(), 1u);
    auto* node = dynamic_cast<NodeRpcSource*>(list[0].get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->endpoint(), "http://127.0.0.1:18443");
    EXPECT_TRUE(node->has_credentials());
    EXPECT_EQ(node->name(), "your own node (127.0.0.1:18443)");
  }
  {
    // The explorer variable replaces the defaults, trimmed of blanks and
    // every trailing "/"; the node comes after it.
    Env env;
    env.values["SOLVENBY_LTC_MEMPOOL"] = "  https://explorer.example/api///  ";
    env.values["SOLVENBY_LTC_RPC"] = "http://127.0.0.1:19443";
    auto list = node_rpc_clients(TwinCoin::litecoin, Network::testnet, env.make());
    ASSERT_EQ(list.size(), 2u);
    auto* explorer = dynamic_cast<HttpMempoolSource*>(list[0].get());
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->base(), "https://explorer.example/api");
    EXPECT_EQ(explorer->name(), "explorer.example");
    EXPECT_FALSE(dynamic_cast<NodeRpcSource*>(list[1].get())->has_credentials());
    EXPECT_TRUE(env.log.empty());
  }
  {
    // An explorer over plain http elsewhere: none at all, one log line; a
    // malformed node URL is left out without a word.
    Env env;
    env.values["SOLVENBY_BTC_MEMPOOL"] = "http://explorer.example/api";
    env.values["SOLVENBY_BTC_RPC"] = "127.0.0.1:18443";
    EXPECT_TRUE(node_rpc_clients(TwinCoin::bitcoin, Network::mainnet, env.make()).empty());
    ASSERT_EQ(env.log.size(), 1u);
    EXPECT_NE(env.log[0].find("SOLVENBY_BTC_MEMPOOL"), std::string::npos);
  }
  struct Defaults {
    TwinCoin coin;
    Network network;
    std::size_t count;
    std::string path;
  } defaults[] = {
      {TwinCoin::bitcoin, Network::mainnet, 2, "/api"},
      {TwinCoin::bitcoin, Network::testnet, 2, "/signet/api"},
      {TwinCoin::bitcoin, Network::regtest, 0, ""},
      {TwinCoin::litecoin, Network::mainnet, 1, "/api"},
      {TwinCoin::litecoin, Network::testnet, 1, "/testnet/api"},
      {TwinCoin::litecoin, Network::regtest, 0, ""},
  };
  for (const auto& d : defaults) {
    Env env;
    env.values["SOLVENBY_BTC_MEMPOOL"] = "   ";  // blank: the defaults
    auto list = node_rpc_clients(d.coin, d.network, env.make());
    ASSERT_EQ(list.size(), d.count);
    for (const auto& s : list) {
      const std::string& base = dynamic_cast<HttpMempoolSource*>(s.get())->base();
      EXPECT_TRUE(base.starts_with("https://")) << base;
      EXPECT_TRUE(base.ends_with(d.path)) << base;
      EXPECT_EQ(base.find("/", 8), base.size() - d.path.size()) << base;
    }
  }
}

class LoopbackExplorer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }
  std::shared_ptr<const http::HttpClient> http_ = std::make_shared<http::HttpClient>();
  http_testing::TestServer server_;
  test::TempFolder dir_;

  HttpMempoolSource at(const std::string& path) {
    return HttpMempoolSource(server_.url(path) + "/", http_);
  }
  // `body` served at `path` (200, application/octet-stream).
  void serve(const std::string& path, const std::string& body) {
    const auto file = dir_ / ("f" + std::to_string(files_++));
    std::ofstream(file, std::ios::binary) << body;
    ASSERT_TRUE(server_.serve(path, file));
  }
  int files_ = 0;
};

TEST_F(LoopbackExplorer, TipHeights) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {" 812345\n", true},
      {"+5", true},
      {"4294967295", true},
      {"4294967296", false},
      {"-5", false},
      {"+", false},
      {"", false},
      {"12a", false},
      {"\xff" "1", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string base = "/t" + std::to_string(i++);
    serve(base + "/blocks/tip/height", c.body);
    auto r = at(base).probe();
    EXPECT_EQ(r.has_value(), c.ok) << c.body;
    if (!r) {
      EXPECT_EQ(r.error().kind, Kind::BadReply) << c.body;
    }
  }
}

TEST_F(LoopbackExplorer, RefusedStatusesAndTheBodyLimit) {
  // 404 in plain text; 503; a 404 with a JSON body is read as an answer.
  auto missing = at("/nothing").probe();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), btc::MempoolSourceError::of(Kind::HttpStatus, 404));
  ASSERT_TRUE(server_.answer("/busy/blocks/tip/height", 503, "7"));
  EXPECT_EQ(at("/busy").probe().error(), btc::MempoolSourceError::of(Kind::HttpStatus, 503));
  ASSERT_TRUE(server_.answer("/json404/blocks/tip/height", 404, "7"));
  EXPECT_TRUE(at("/json404").probe());

  serve("/full/blocks/tip/height", std::string(865'535, ' ') + "5");
  EXPECT_TRUE(at("/full").probe());
  serve("/over/blocks/tip/height", std::string(865'536, ' ') + "5");
  EXPECT_EQ(at("/over").probe().error().kind, Kind::TooLarge);

  // Nobody listening.
  HttpMempoolSource gone("http://127.0.0.1:1", http_);
  EXPECT_EQ(gone.probe().error().kind, Kind::Unreachable);
}

TEST_F(LoopbackExplorer, ASpendIsFetchedByItsId) {
  btc::Transaction spend;
  spend.version = 2;
  btc::TxIn in;
  in.prevout.txid.bytes.fill(0x11);
  in.prevout.vout = 3;
  spend.inputs.push_back(in);
  btc::TxOut out;
  out.value = 5'000;
  out.script = Bytes{0x51};
  spend.outputs.push_back(out);
  const std::string spent_id = btc::display_hex(in.prevout.txid);
  const std::string spend_id = btc::display_hex(spend.txid());
  ASSERT_TRUE(server_.answer("/x/tx/" + spent_id + "/outspend/3",
                             200, "{\"spent\":true,\"txid\":\"" + spend_id + "\"}"));
  serve("/x/tx/" + spend_id + "/hex", hex::encode(spend.serialize()) + "\n");
  ASSERT_TRUE(server_.answer("/x/tx/" + spent_id + "/outspend/4", 200, "{\"spent\":false}"));
  auto source = at("/x");
  auto found = source.spending_of(in.prevout);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, spend);
  btc::OutPoint other = in.prevout;
  other.vout = 4;
  auto none = source.spending_of(other);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(LoopbackExplorer, NodeRepliesOverHttp) {
  // A node answering another JSON-RPC error than a missing method.
  ASSERT_TRUE(server_.answer("/other", 200,
                             R"({"result":null,"error":{"code":-8,"message":"no"},"id":"solvenby"})"));
  ManualClock clock;
  NodeRpcSource other(server_.url("/other"), Secret::from_text(""), http_, clock);
  btc::OutPoint o;
  EXPECT_EQ(other.spending_of(o).error().kind, Kind::BadReply);
  // The body as written, and empty credentials still sent as "Basic ".
  const auto last = nlohmann::json::parse(server_.last());
  EXPECT_EQ(last["headers"]["authorization"], "Basic ");
  EXPECT_EQ(last["headers"]["content-type"], "application/json");
  const auto log = nlohmann::json::parse(server_.log());
  EXPECT_EQ(log.back()["body"],
            R"({"id":"solvenby","jsonrpc":"1.0","method":"gettxspendingprevout","params":[[{"txid":")" +
                std::string(64, '0') + R"(","vout":0}]]})");
  // A 500 carries the node's error too; a 404 in plain text does not.
  ASSERT_TRUE(server_.answer("/broken", 500,
                             R"({"result":null,"error":{"code":-32601,"message":"x"},"id":"solvenby"})"));
  NodeRpcSource broken(server_.url("/broken"), std::nullopt, http_, clock);
  EXPECT_EQ(broken.probe().error().kind, Kind::MethodMissing);
  NodeRpcSource nowhere(server_.url("/nowhere"), std::nullopt, http_, clock);
  EXPECT_EQ(nowhere.probe().error(), btc::MempoolSourceError::of(Kind::HttpStatus, 404));
}

// Moves itself forward by `step` at every reading.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::seconds step) : step_(step) {}
  TimePoint now() const override {
    at_ += step_;
    return TimePoint(at_);
  }

 private:
  std::chrono::seconds step_;
  mutable std::chrono::nanoseconds at_{0};
};

TEST(NodeRpcSourceLitecoind, SearchesTheMempoolOfANodeWithoutTheSpendQuery) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  btc::test::Litecoind node;
  ASSERT_TRUE(node.start(*program, {"-minrelaytxfee=0.00001"})) << node.start_error;
  const std::string miner = node.call("getnewaddress", btc::test::Json::array())->get<std::string>();
  ASSERT_TRUE(node.call("generatetoaddress", btc::test::Json::array({101, miner})));
  std::vector<Hash256> sent;
  for (int i = 0; i < 2; ++i) {
    auto id = node.call("sendtoaddress", btc::test::Json::array({miner, 0.5}));
    ASSERT_TRUE(id);
    sent.push_back(*btc::parse_display_hex(id->get<std::string>()));
  }
  const btc::Transaction first = *node.wallet_tx(sent[0]);
  const btc::Transaction second = *node.wallet_tx(sent[1]);

  auto http = std::make_shared<http::HttpClient>();
  const std::string url = "http://" + std::string(node.kRpcCredentials) + "@127.0.0.1:" +
                          std::to_string(node.rpc_port()) + "/";
  Env env;
  env.values["SOLVENBY_LTC_RPC"] = url;
  auto list = node_rpc_clients(TwinCoin::litecoin, Network::regtest, env.make());
  ASSERT_EQ(list.size(), 1u);
  auto& source = *list[0];
  EXPECT_EQ(source.name().find("interop"), std::string::npos);
  ASSERT_TRUE(source.probe());

  auto found = source.spending_of(second.inputs[0].prevout);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->txid(), second.txid());
  btc::OutPoint unspent{first.txid(), 7};
  auto none = source.spending_of(unspent);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // The search gives up once 10 s have gone (each reading moves 6 s on:
  // the first transaction is looked at, the second is not).
  auto parsed = parse_node_url(url);
  SteppingClock slow(std::chrono::seconds(6));
  NodeRpcSource timed(parsed->endpoint, Secret::from_text(*parsed->credentials), http, slow);
  EXPECT_EQ(timed.spending_of(unspent).error().kind, Kind::Unreachable);

  // Without the right credentials the node refuses.
  NodeRpcSource anonymous(parsed->endpoint, std::nullopt, http, slow);
  EXPECT_EQ(anonymous.probe().error(), btc::MempoolSourceError::of(Kind::HttpStatus, 401));
  NodeRpcSource wrong(parsed->endpoint, Secret::from_text("slvb:nope"), http, slow);
  EXPECT_EQ(wrong.probe().error(), btc::MempoolSourceError::of(Kind::HttpStatus, 401));
}

}  // namespace
}  // namespace solvenby::app
