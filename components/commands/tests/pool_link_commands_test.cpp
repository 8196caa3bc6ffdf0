// The pool commands through the dispatcher over a full-node app core on
// regtest whose pool statistics base (SOLVENBY_POOL_STATS) is a local HTTPS
// server: the pool row, the link state and the link asked through a
// scripted approval (declined, failed by an exception, approved), the
// holdings, and the pool's silence, each written with the pool views'
// camel case keys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app_core/prices/pool_links.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/https_services.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/coin_stand_ins.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/reasons.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::CoinStandIns;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string kToken(64, 'a');
constexpr const char* kStats =
    R"({"network":"regtest","fee_bp":150,"min_payout":50000000,"stratum_port":3333,"miners":7,)"
    R"("pool_address":"slvbcustom"})";

class PoolLinkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVENBY_REQUIRE_HTTPS_SERVICES(https);
    ::setenv("SOLVENBY_POOL_STATS", https.url("/pool").c_str(), 1);
    f = std::make_unique<app_core_testing::FullNodeCore>(https.services());
    services.network_name = "regtest";
    services.approver = &approver;
    services.core.register_core(f->core);
    ASSERT_TRUE(f->core->session().restore_wallet(kPassword, kWords));
    mining = *f->core->mining().mining_address();
    answer("/stats", 200, kStats);
  }
  void TearDown() override { ::unsetenv("SOLVENBY_POOL_STATS"); }

  void answer(const std::string& path, int status, const std::string& body) {
    ASSERT_TRUE(https.server.answer("/pool" + path, status, body));
  }
  Reply call(std::string_view name) {
    std::optional<Reply> got;
    CommandRequest request{std::string(name), contract::Payload(), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    dispatcher.run(*match_command(name), request);
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Reply{});
  }
  // What the pool's holdings answer holds for one address: the own coin's
  // three amounts and, when given, one Bitcoin row.
  static std::string holdings(const char* parents = "null") {
    return std::string(R"({"network":"regtest","slvb":{"maturing":1,"owed":250000000,"in_payout":0},)") +
           R"("parents":)" + parents + "}";
  }

  app_core_testing::PinEnv env;
  app_core_testing::HttpsServices https;
  std::unique_ptr<app_core_testing::FullNodeCore> f;
  ScriptedApprover approver;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
  std::string mining;
};

TEST_F(PoolLinkCommands, ThePoolRowHasTheCamelCaseKeysInTheirOrder) {
  const Reply r = call("mining_pools");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_TRUE(r.text.starts_with(R"([{"id":)")) << r.text;
  std::size_t at = 0;
  for (const char* key : {"\"id\":", "\"name\":", "\"note\":", "\"cpuRate\":", "\"gpuRate\":", "\"feeBp\":150,",
                          "\"shareBp\":", "\"miners\":7,", "\"minPayout\":", "\"official\":", "\"cpuUrl\":",
                          "\"gpuUrl\":", "\"asic\":["}) {
    const std::size_t next = r.text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " after " << at << " in " << r.text;
    at = next;
  }
  EXPECT_TRUE(r.text.ends_with("]}]")) << r.text;
}

TEST_F(PoolLinkCommands, TheLinkIsAskedDeclinedFailedAndMade) {
  const std::string unlinked =
      R"({"linkedBtc":null,"linkedLtc":null,"linked":false,"btc":null,"ltc":null,"confirmed":null})";
  EXPECT_EQ(call("pool_link"), Reply::success(unlinked));
  // No coin on: refused before the user is asked.
  EXPECT_EQ(call("link_pool_addresses"), Reply::failure(contract::Message(pool::kNoCoinSaid)));
  EXPECT_TRUE(approver.shown().empty());

  CoinStandIns::put(*f->core, FeatureSlot::bitcoin, "tb1qexamplebtc");
  const std::string with_btc =
      R"({"linkedBtc":null,"linkedLtc":null,"linked":false,"btc":"tb1qexamplebtc","ltc":null,"confirmed":null})";
  EXPECT_EQ(call("pool_link"), Reply::success(with_btc));

  // The approval itself fails: the command still ends, with the frame's
  // sentence, and nothing was linked.
  approver.push(ScriptedAnswer::raise("the dialog went away"));
  EXPECT_EQ(call("link_pool_addresses"), Reply::failure(contract::kSomethingWentWrong));
  EXPECT_EQ(call("pool_link"), Reply::success(with_btc));

  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(call("link_pool_addresses"), Reply::failure(contract::Message(pool::kNotLinkedSaid)));
  EXPECT_EQ(call("pool_link"), Reply::success(with_btc));
  EXPECT_FALSE(std::filesystem::exists(f->folder.wallet() / pool::kLinksFile));

  // A decline pauses the next approval for a while.
  f->clock.advance(std::chrono::minutes(10));
  answer("/miner/" + mining + "/addresses", 200, R"({"token":")" + kToken + R"("})");
  answer("/miner/" + mining, 200, holdings("[]"));
  approver.push(ScriptedAnswer::approve());
  const std::string linked =
      R"({"linkedBtc":"tb1qexamplebtc","linkedLtc":null,"linked":true,"btc":"tb1qexamplebtc","ltc":null,"confirmed":true})";
  EXPECT_EQ(call("link_pool_addresses"), Reply::success(linked));
  EXPECT_EQ(approver.shown().size(), 3u);
  EXPECT_EQ(call("pool_link"), Reply::success(linked));
  // The pool no longer shows the link: no longer confirmed.
  answer("/miner/" + mining, 200, holdings());
  EXPECT_EQ(call("pool_link"),
            Reply::success(R"({"linkedBtc":"tb1qexamplebtc","linkedLtc":null,"linked":true,)"
                           R"("btc":"tb1qexamplebtc","ltc":null,"confirmed":false})"));

  // Locked: the app core's sentence.
  f->core->session().lock_wallet();
  EXPECT_EQ(call("pool_link"), Reply::failure(contract::Message(kWalletLockedSaid)));
}

TEST_F(PoolLinkCommands, WithoutAnApproverTheLinkIsNotBuilt) {
  CoinStandIns::put(*f->core, FeatureSlot::litecoin, "tltc1qexampleltc");
  services.approver = nullptr;
  EXPECT_EQ(call("link_pool_addresses"), Reply::failure(kNotBuilt));
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(PoolLinkCommands, HoldingsPerCoinOrNullWhenThePoolCantTell) {
  answer("/miner/" + mining, 200,
         holdings(R"([{"coin":"btc","address_set":true,"maturing":0,"owed":0,"in_payout":5}])"));
  EXPECT_EQ(call("pool_holdings"),
            Reply::success(R"({"coins":[)"
                           R"({"coin":"SLVB","maturing":"0.00000001","owed":"2.50000000","inPayout":"0.00000000",)"
                           R"("any":true,"addressSet":true},)"
                           R"({"coin":"BTC","maturing":"0.00000000","owed":"0.00000000","inPayout":"0.00000005",)"
                           R"("any":true,"addressSet":true}]})"));
  // An answer of another network, then no answer at all.
  answer("/miner/" + mining, 200, R"({"network":"testnet","slvb":{"maturing":1,"owed":2,"in_payout":3},"parents":null})");
  EXPECT_EQ(call("pool_holdings"), Reply::success("null"));
  https.server.stop();
  EXPECT_EQ(call("pool_holdings"), Reply::success("null"));
  EXPECT_EQ(call("mining_pools").ok(), true);
}

}  // namespace
}  // namespace solvenby::commands
