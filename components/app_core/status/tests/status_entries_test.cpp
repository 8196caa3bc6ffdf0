// The status entries over a regtest full node on loopback: the console
// entry runs the node's read-only console guard and logs the read-only
// methods only; the polled status and the reachability answer as the
// wallet, the mode, the network and connection.json say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/full_node_core.h"

namespace solvenby {
namespace {

using app_core_testing::FullNodeCore;

constexpr const char* kPassword = "correct horse battery";
// The well-known BIP 39 test phrase: the last word carries the checksum, so swapping a word can
// make restore_wallet refuse it.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::vector<std::string> log_texts(AppCore& core) {
  std::vector<std::string> out;
  for (const LogLine& l : core.app_log().lines()) out.push_back(l.text);
  return out;
}

TEST(ConsoleEntry, RunsTheGuardAndLogsTheReadOnlyMethods) {
  app_core_testing::PinEnv env;
  FullNodeCore f;
  AppCore& core = *f.core;
  // With no wallet open the console gives the locked sentence, even for a command it would
  // otherwise run.
  EXPECT_EQ(core.status().rpc_console("getblockcount").error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  // Lines logged up to here are skipped in the final comparison, which covers the cases below and
  // nothing earlier.
  const std::size_t before = log_texts(core).size();

  struct Case {
    const char* line;
    bool ok;
    const char* reply;   // the whole reply or refusal; empty: not compared
    const char* logged;  // the method logged, or none
  };
  // Compared word for word. It must outlive the table below and stay unchanged, since the cases
  // keep c_str() pointers into it.
  const std::string refused =
      "That command is not available here. The console only reads from the node; payments go "
      "through Send money. Available: getblockchaininfo, getblockcount, getbestblockhash, "
      "getblockhash, getblock, getblockfilter, gettxout, getrawmempool, getpeerinfo, getnodekey, "
      "getstakeinfo, getfundinfo.";
  // Spaces around a command are dropped, the wide U+3000 one included, and "0" is the height with
  // no block mined. Names match by exact case, so "GetBlockCount" is refused like "stop". The last
  // case has nine parameters: it is refused yet logged, so a permitted name is logged even when
  // its parameters are turned down.
  const Case cases[] = {
      {"  getblockcount", true, "0", "getblockcount"},
      {"getblockcount\u3000", true, "0", "getblockcount"},
      {"getblock 120", false, "", "getblock"},  // refused by the node, still logged
      {"stop", false, refused.c_str(), nullptr},
      {"GetBlockCount", false, refused.c_str(), nullptr},
      {"sendrawtransaction 00", false, refused.c_str(), nullptr},
      {"   ", false, "Type a command, for example getblockchaininfo.", nullptr},
      {"getblockcount 1 2 3 4 5 6 7 8 9", false, "At most 8 parameters.", "getblockcount"},
  };
  std::vector<std::string> expected_log;
  for (const Case& c : cases) {
    auto r = core.status().rpc_console(c.line);
    EXPECT_EQ(r.has_value(), c.ok) << c.line;
    const std::string text = r ? *r : r.error().english();
    if (*c.reply) {
      EXPECT_EQ(text, c.reply) << c.line;
    }
    if (c.logged) expected_log.push_back(std::string("Console: ") + c.logged);
  }
  // The whole tail is compared, so a refused command that got logged fails the test just as a
  // missing or misplaced line does. Four entries are expected: getblockcount twice, getblock, then
  // getblockcount.
  const std::vector<std::string> lines = log_texts(core);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            expected_log);
}

TEST(StatusEntries, StatusFollowsTheWallet) {
  app_core_testing::PinEnv env;
  FullNodeCore f;
  AppCore& core = *f.core;
  // Unlike the console, the polled status answers with no wallet at all.
  auto locked = core.status().app_status();
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(locked->network, "regtest");
  EXPECT_FALSE(locked->wallet_exists);
  EXPECT_FALSE(locked->unlocked);
  EXPECT_FALSE(locked->backup_confirmed);
  EXPECT_TRUE(locked->family_available);
  EXPECT_EQ(locked->mode, "full");
  EXPECT_TRUE(locked->swaps_live);  // the regression-test chain takes hash locks
  EXPECT_FALSE(locked->market_open);
  EXPECT_EQ(locked->preferences, app::Preferences{});

  ASSERT_TRUE(core.session().create_wallet(kPassword));
  auto fresh = core.status().app_status();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(fresh->wallet_exists);
  EXPECT_TRUE(fresh->unlocked);
  EXPECT_FALSE(fresh->backup_confirmed);  // the new words are not confirmed yet

  // Locking closes the wallet but does not remove it: wallet_exists stays true while unlocked
  // turns false.
  core.session().lock_wallet();
  auto closed = core.status().app_status();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->wallet_exists);
  EXPECT_FALSE(closed->unlocked);
  EXPECT_FALSE(closed->backup_confirmed);
  EXPECT_EQ(core.status().data_dir(), f.folder.data());
}

TEST(StatusEntries, RegtestNeverAcceptsWhateverTheSettingsSay) {
  app_core_testing::PinEnv env;
  FullNodeCore f;
  AppCore& core = *f.core;
  const app::Reachability r = core.status().reachability();
  EXPECT_FALSE(r.accepting);
  // An empty optional means not known, which is a different answer from false.
  EXPECT_EQ(r.reachable, std::nullopt);
  EXPECT_EQ(r.port, core.params().p2p_port);
  EXPECT_EQ(r.firewall_rule, std::nullopt);
  // Only has to return here; no result is compared after it.
  core.status().recheck_reachability();
}

TEST(StatusEntries, OnTheTestNetworkTheSettingsDecide) {
  for (const bool accept : {true, false}) {
    // Declared before the core, so destroyed after it: the core is handed this clock's address for
    // both of its clocks. Clock and folder are new in each pass, so the first pass's saved
    // settings can't reach the second.
    ManualClock clock;
    app_core_testing::DataFolder folder;
    app::ConnectionSettings settings;
    settings.accept_connections = accept;
    // Saved before the core is created, so the file is in place whenever the core reads it.
    ASSERT_TRUE(app::ConnectionSettings::save(settings, folder.data()));
    // No node is set in these parts, so accepting has to follow the saved settings.
    AppCoreParts parts;
    parts.params = &NetworkParams::of(Network::testnet);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    auto core = AppCore::create(std::move(parts));
    const app::Reachability r = core->status().reachability();
    EXPECT_EQ(r.accepting, accept);
    EXPECT_EQ(r.reachable, std::nullopt);  // no node was asked
    EXPECT_EQ(r.port, NetworkParams::of(Network::testnet).p2p_port);
    auto s = core->status().app_status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->network, "testnet");
    EXPECT_TRUE(s->family_available);
  }
}

}  // namespace
}  // namespace solvenby
