// The helper tick over a full-node AppCore on a regtest chain (helper nodes
// open from genesis) where the wallet made a self-stake with its helper key:
// the node's helper runtime starts when "helper.json" names this computer
// with that key, and stops, each logged once, when the file names a server,
// holds another key or is torn, or when the wallet is locked.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app_core/settings/helper_file.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "common/amount.h"
#include "common/hex.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kStarted = "Helper node started on this computer";
constexpr const char* kStopped = "Helper node stopped on this computer";

class HelperTick : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    for (std::uint64_t h = 1; h <= 4; ++h) m.pay_wallet(h, 3 * kCoin);
    m.mine_to_finder(1);
    m.sync_wallet();
    // The self-stake with the wallet's helper key, made with the wallet's
    // own operations.
    auto key = core.session().with_open([&](Wallet& w) -> Result<std::string, std::string> {
      auto pair = wallet::helper_node_key_or_new(w);
      if (!pair) return fail(pair.error().message());
      auto stake = wallet::prepare_helper_stake(w, 10 * kCoin, pair->public_key);
      if (!stake) return fail(stake.error().message());
      auto sent = wallet::record_stake_history(w, *stake, submit_through(*m.api));
      if (!sent) return fail(sent.error().message());
      return hex::encode(ByteView(pair->public_key.data(), pair->public_key.size()));
    });
    ASSERT_TRUE(key) << key.error();
    node_key = *key;
    m.mine_to_finder(1);
    m.sync_wallet();
  }

  void save(app::RunsOn where, const std::string& key) {
    ASSERT_TRUE(app::HelperFile::save(m.folder.wallet(), app::HelperFile{where, key, {}, {}}));
  }
  // The lines the tick wrote to the activity log.
  std::vector<std::string> tick() {
    const std::size_t before = core.app_log().lines().size();
    core.staking().helper_tick();
    std::vector<std::string> out;
    const auto lines = core.app_log().lines();
    for (std::size_t i = before; i < lines.size(); ++i) out.push_back(lines[i].text);
    return out;
  }
  using Lines = std::vector<std::string>;

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  std::string node_key;
};

TEST_F(HelperTick, RunsTheHelperExactlyWhileTheFileNamesThisComputerWithTheWalletsKey) {
  EXPECT_EQ(core.staking().helpers_open().kind, app::Staking::HelpersOpen::Kind::open);
  EXPECT_EQ(tick(), Lines{});  // no file
  EXPECT_FALSE(core.staking().helper_node_running());

  std::string upper = node_key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same point's other parity: another key (the helper key is fresh
  // each run, so its own prefix decides).
  const std::string other_key = (node_key.rfind("02", 0) == 0 ? "03" : "02") + node_key.substr(2);
  struct Unwanted {
    const char* what;
    std::function<void()> change;
  };
  const Unwanted unwanted[] = {
      {"a server helper", [&] { save(app::RunsOn::server, node_key); }},
      {"the key in capitals", [&] { save(app::RunsOn::this_computer, upper); }},
      {"another key", [&] { save(app::RunsOn::this_computer, other_key); }},
      {"an odd length", [&] { save(app::RunsOn::this_computer, node_key.substr(1)); }},
      {"not hex", [&] { save(app::RunsOn::this_computer, std::string(66, 'z')); }},
      {"32 bytes", [&] { save(app::RunsOn::this_computer, node_key.substr(2)); }},
      {"34 bytes", [&] { save(app::RunsOn::this_computer, node_key + "00"); }},
      {"a torn file",
       [&] {
         std::ofstream out(m.folder.wallet() / "helper.json", std::ios::trunc);
         out << "{\"runs_on\": \"this_comp";
       }},
      {"no file", [&] { std::filesystem::remove(m.folder.wallet() / "helper.json"); }},
  };
  for (const Unwanted& u : unwanted) {
    SCOPED_TRACE(u.what);
    save(app::RunsOn::this_computer, node_key);
    EXPECT_EQ(tick(), Lines{kStarted});
    EXPECT_TRUE(core.staking().helper_node_running());
    EXPECT_EQ(tick(), Lines{});  // running already: no second start
    u.change();
    EXPECT_EQ(tick(), Lines{kStopped});
    EXPECT_FALSE(core.staking().helper_node_running());
    EXPECT_EQ(tick(), Lines{});  // never started while unwanted
  }
}

TEST_F(HelperTick, LockingTheWalletStopsTheHelperOnce) {
  save(app::RunsOn::this_computer, node_key);
  EXPECT_EQ(tick(), Lines{kStarted});
  core.session().lock_wallet();  // empties the log and writes its stop line
  EXPECT_FALSE(core.staking().helper_node_running());
  EXPECT_EQ(tick(), Lines{});
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(tick(), Lines{kStarted});
}

TEST(HelperTickOffChain, AWalletKeyWithoutAStakeOrRecordIsNotRun) {
  PinEnv env;
  MinedCore bare;
  ASSERT_TRUE(bare.core->session().restore_wallet(kPassword, kWords));
  auto key = bare.core->session().with_open([](Wallet& w) -> Result<std::string, std::string> {
    auto pair = wallet::helper_node_key_or_new(w);
    if (!pair) return fail(pair.error().message());
    return hex::encode(ByteView(pair->public_key.data(), pair->public_key.size()));
  });
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(app::HelperFile::save(bare.folder.wallet(),
                                    app::HelperFile{app::RunsOn::this_computer, *key, {}, {}}));
  bare.core->staking().helper_tick();
  EXPECT_FALSE(bare.core->staking().helper_node_running());
}

}  // namespace
}  // namespace solvenby
