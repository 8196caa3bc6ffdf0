// Ethereum in a light-mode core against a local hardhat node (Sepolia's
// chain id) as the user's own node, behind a loopback proxy that refuses
// log searches over more than 100 blocks: the tick's account state and
// status, ETH received worked out from the finalized balance, and USDC
// transfers found range by range as the window shrinks to what the server
// will search.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app_core/coins/eth/ethereum.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "eth/http_transport.h"
#include "eth/testing/hardhat_node.h"
#include "eth/testing/rpc_proxy.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
namespace ethc = ::solvenby::eth;
using ethc::rpc::Json;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class EnvPin {
 public:
  EnvPin(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) kept_ = v;
    set(value);
  }
  ~EnvPin() { set(kept_); }
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_, v->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> kept_;
};

std::optional<std::uint64_t> block_of(const Json& q) {
  if (!q.is_string()) return std::nullopt;
  const auto v = ethc::rpc::parse_quantity_u64(q);
  if (!v) return std::nullopt;
  return *v;
}

// Sends each built-in public server's requests to a loopback proxy instead.
class RoutingTransport : public ethc::EthTransport {
 public:
  explicit RoutingTransport(std::vector<std::pair<std::string, std::string>> routes) : routes_(std::move(routes)) {}
  Result<Bytes, ethc::EthServerError> post_json(std::string_view url, ByteView body) override {
    for (const auto& [from, to] : routes_) {
      if (from == url) return http_.post_json(to, body);
    }
    return std::unexpected(ethc::EthServerError::of(ethc::EthServerError::Kind::Unreachable));
  }

 private:
  std::vector<std::pair<std::string, std::string>> routes_;
  ethc::HttpEthTransport http_{std::chrono::milliseconds(5'000)};
};

class EthereumNode : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(ethc::testing::hardhat_available(),
                                     "node or the eth npm packages are missing (scripts/setup)");
    node = std::make_unique<ethc::testing::HardhatNode>();
    ASSERT_TRUE(node->start() && node->place_usdc()) << node->error;
    // Log searches over more than 100 blocks are refused, as public
    // servers do; everything else is passed on.
    proxy = std::make_unique<ethc::testing::RpcProxy>([this](const std::string& body) {
      const Json request = Json::parse(body, nullptr, false);
      if (request.is_object() && request.value("method", "") == "eth_getLogs") {
        const Json& f = request["params"][0];
        const auto from = block_of(f.value("fromBlock", Json()));
        const auto to = block_of(f.value("toBlock", Json()));
        if (from && to && *to - *from > 100) {
          ++refused;
          ethc::testing::ProxyReply refusal;
          refusal.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32005,"message":"range too large"}})";
          return refusal;
        }
      }
      const auto r = ethc::testing::post_local(node->url(), body);
      ethc::testing::ProxyReply passed;
      passed.status = r.ok ? static_cast<int>(r.status) : 502;
      passed.body = r.body;
      return passed;
    });
    rpc = std::make_unique<EnvPin>("SOLVENBY_ETH_RPC", proxy->url());
    lc.clock.set_unix_seconds(1'800'000'000);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(ethereum().set_settings({true}));
    me = ethereum().with_state([](EthState* s) { return s->address; });
  }
  void TearDown() override {
    rpc.reset();
    proxy.reset();
    node.reset();
  }
  Ethereum& ethereum() { return lc.core->coins().ethereum(); }
  void tick() {
    lc.clock.advance(std::chrono::seconds(30));
    ethereum().tick();
  }

  PinEnv pins;
  EnvPin eth_on{"SOLVENBY_ETH", std::nullopt};
  LightCore lc;
  std::unique_ptr<ethc::testing::HardhatNode> node;
  std::unique_ptr<ethc::testing::RpcProxy> proxy;
  std::unique_ptr<EnvPin> rpc;
  std::atomic<int> refused{0};
  ethc::EthAddress me;
};

TEST_F(EthereumNode, BalanceEthReceivedAndUsdcOverShrinkingWindows) {
  // Some blocks first, so that the first log ranges are too large.
  ASSERT_TRUE(node->call("hardhat_mine", Json::array({"0x12c"})));
  tick();
  EthStatus st = ethereum().status();
  EXPECT_EQ(st.sync, "ok") << st.sync_words;
  EXPECT_EQ(st.sync_words, "Checked by your own Ethereum node.");
  EXPECT_EQ(st.eth_spendable, "0");
  EXPECT_EQ(st.usdc_spendable, "0");
  auto kept = ethereum().with_state([](EthState* s) { return s->history; });
  ASSERT_TRUE(kept.mark);
  EXPECT_TRUE(kept.received.empty());
  EXPECT_EQ(kept.usdc_from->block, 0u);
  EXPECT_EQ(kept.next_block, 0u);  // [0, 999] was refused
  EXPECT_EQ(kept.window, 500u);
  EXPECT_GT(refused.load(), 0);

  // 1 ETH and 2.5 USDC come in.
  const std::string me_text = me.to_string();
  ASSERT_TRUE(node->send(Json{{"from", node->account(1)}, {"to", me_text}, {"value", "0xde0b6b3a7640000"}}))
      << node->last_error;
  ASSERT_TRUE(node->mint_usdc(me, 2'500'000)) << node->last_error;
  ASSERT_TRUE(node->call("evm_mine", Json::array()));

  // The window halves until ranges of 63 blocks pass, then grows again.
  for (int i = 0; i < 12; ++i) tick();
  kept = ethereum().with_state([](EthState* s) { return s->history; });
  ASSERT_EQ(kept.received.size(), 1u);
  EXPECT_EQ(kept.received[0].amount, amount::U128(1'000'000'000'000'000'000ULL));
  ASSERT_EQ(kept.usdc.size(), 1u);
  EXPECT_TRUE(kept.usdc[0].incoming);
  EXPECT_EQ(kept.usdc[0].amount, 2'500'000u);
  EXPECT_TRUE(kept.disputed.empty());

  st = ethereum().status();
  EXPECT_EQ(st.eth_spendable, "1");
  EXPECT_EQ(st.usdc_spendable, "2.5");
  const auto view = ethereum().history(10);
  ASSERT_EQ(view.items.size(), 2u);
  EXPECT_EQ(view.sync, "ok");
  for (const auto& item : view.items) {
    EXPECT_EQ(item.direction, "received");
    EXPECT_EQ(item.amount, item.asset == "ETH" ? "1" : "2.5");
    EXPECT_EQ(item.derived, item.asset == "ETH");
  }

  // The record was saved sealed and reads back the same after a lock.
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_EQ(ethereum().with_state([](EthState* s) { return s->history; }), kept);
}

TEST_F(EthereumNode, ALyingServerIsOutvotedAndShownAsADisagreement) {
  const std::string me_text = me.to_string();
  ASSERT_TRUE(node->send(Json{{"from", node->account(1)}, {"to", me_text}, {"value", "0xde0b6b3a7640000"}}))
      << node->last_error;
  // The public servers, each its own operator: the first adds a wei to
  // every balance it reports, the others pass the node's answers on.
  const auto pass = [this](const std::string& body) {
    const auto r = ethc::testing::post_local(node->url(), body);
    ethc::testing::ProxyReply out;
    out.status = r.ok ? static_cast<int>(r.status) : 502;
    out.body = r.body;
    return out;
  };
  ethc::testing::RpcProxy liar([&](const std::string& body) {
    auto out = pass(body);
    const Json request = Json::parse(body, nullptr, false);
    Json answer = Json::parse(out.body, nullptr, false);
    if (request.is_object() && request.value("method", "") == "eth_getBalance" && answer.is_object() &&
        answer.contains("result")) {
      const auto v = ethc::rpc::parse_quantity_u64(answer["result"]);
      if (v) answer["result"] = ethc::rpc::format_quantity(*v + 1);
      out.body = answer.dump();
    }
    return out;
  });
  ethc::testing::RpcProxy honest1(pass);
  ethc::testing::RpcProxy honest2(pass);
  const auto servers = ethc::rpc::server_list();
  ASSERT_EQ(servers.size(), 3u);
  std::vector<std::pair<std::string, std::string>> routes{
      {servers[0].url, liar.url()}, {servers[1].url, honest1.url()}, {servers[2].url, honest2.url()}};
  rpc->set(std::nullopt);
  ethereum().set_transport_maker([routes] { return std::make_unique<RoutingTransport>(routes); });
  ethereum().close();
  ethereum().open();
  ASSERT_FALSE(ethereum().with_state([](EthState* s) { return s->client->own_node(); }));

  tick();
  const EthStatus st = ethereum().status();
  EXPECT_EQ(st.sync, "disagree") << st.sync_words;
  EXPECT_EQ(st.sync_words,
            "2 Ethereum servers run by different companies agree, but another said something else. Using your "
            "own Ethereum node is safest.");
  EXPECT_EQ(st.eth_spendable, "1");
  EXPECT_GT(liar.requests(), 0);
  // A disputed state is not used to work out ETH received.
  EXPECT_FALSE(ethereum().with_state([](EthState* s) { return s->history.mark.has_value(); }));
}

// The wallet's own account given code on the node: handed to a contract
// (the delegation form, whose contract the warning names), holding a
// contract's code, and plain again once the code goes. Each tick's status
// shows what the account is now.
TEST_F(EthereumNode, CodeOnTheOwnAccountShowsAWarningThatClearsWhenItGoes) {
  ethc::EthAddress delegate;
  delegate.bytes.fill(0x77);
  const std::string handed = fmt::format(
      "This Ethereum account has handed control to a contract ({}). That contract can move its money. If you "
      "didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      delegate.to_string());
  const std::string contract =
      "This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your "
      "money to a new wallet.";
  const Phrase handed_phrase("coins.review.ethDelegated", {PhraseValue::of_address(delegate.to_string())});
  const Phrase contract_phrase("coins.review.ethContract");
  const struct {
    const char* name;
    std::string code;
    std::optional<std::string> warning;
    std::optional<Phrase> phrase;
  } rows[] = {
      {"plain", "0x", std::nullopt, std::nullopt},
      {"delegated", "0xef0100" + std::string(40, '7'), handed, handed_phrase},
      {"contract code", "0x6080604052348015600f57600080fd5b50", contract, contract_phrase},
      {"delegated again", "0xef0100" + std::string(40, '7'), handed, handed_phrase},
      {"code removed", "0x", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(node->call("hardhat_setCode", Json::array({me.to_string(), row.code}))) << node->last_error;
    tick();
    const EthStatus st = ethereum().status();
    EXPECT_EQ(st.sync, "ok") << st.sync_words;
    EXPECT_EQ(st.delegation_warning, row.warning);
    EXPECT_EQ(st.delegation_warning_phrase, row.phrase);
  }
}

}  // namespace
}  // namespace solvenby::app
