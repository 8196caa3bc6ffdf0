// Makes the regtest chain the Monero payment tests of this run copy (ctest
// runs this first, as their fixture): any chain left from an earlier run
// is removed, a new one made, and a daemon started on a copy of it serves
// the chain as made.
#include <gtest/gtest.h>

#include <filesystem>

#include "consensus/testing/daemon_harness.h"
#include "xmr/testing/regtest_chain.h"

namespace solvenby::xmr {
namespace {

using daemon_harness::Json;

TEST(RegtestChainFixture, MadeOnceAndServedFromACopy) {
  auto program = daemon_harness::find_program("monerod");
  auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program && wallet_program,
                                   "monerod or monero-wallet-rpc is not installed (Debian package monero)");
  const std::string dir = testing::regtest_chain_folder();
  ASSERT_FALSE(dir.empty());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::string error;
  const auto chain = testing::regtest_chain(*program, *wallet_program, error);
  ASSERT_TRUE(chain) << error;
  EXPECT_GE(chain->outputs, testing::kChainOutputs);

  daemon_harness::Monerod node;
  node.from_copy(chain->daemon_dir);
  ASSERT_TRUE(node.start(*program)) << node.start_error;
  auto h = node.route("/get_height", Json::object());
  ASSERT_TRUE(h) << node.last_error;
  EXPECT_EQ((*h)["height"].get<std::uint64_t>(), chain->height);
  auto g = node.call("on_get_block_hash", Json::array({0}));
  ASSERT_TRUE(g) << node.last_error;
  EXPECT_EQ(g->get<std::string>(), chain->genesis_hex);

  // The funder's copied wallet opens and can pay from the copy.
  daemon_harness::WalletRpc funder;
  funder.from_copy(chain->wallet_dir);
  ASSERT_TRUE(funder.start(*wallet_program, node.port())) << funder.logs();
  ASSERT_TRUE(funder.call("open_wallet", Json{{"filename", testing::kFunder}})) << funder.last_error;
  (void)funder.call("refresh", Json::object());
  auto b = funder.call("get_balance", Json{{"account_index", 0}});
  ASSERT_TRUE(b) << funder.last_error;
  EXPECT_GT((*b)["unlocked_balance"].get<std::uint64_t>(), 100'000'000'000'000ull);
}

}  // namespace
}  // namespace solvenby::xmr
