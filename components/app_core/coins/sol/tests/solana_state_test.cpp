// Solana in a light-mode core over a scripted own node on loopback: the
// switch, the opening with the wallet, the balance every 30 seconds, an
// answer dropped after a payment raised the generation, the status rows,
// the history refresh modes, and the amount texts.
#include "app_core/coins/sol/solana.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "sol/testing/scripted_rpc_server.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using nlohmann::json;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string kLocalGenesis = "3kWjtsnUvZrHcmeMD6SRV1pbZs5mQkHQj3yVaxEUhVSU";

// Keeps an environment variable for the test and puts it back.
struct EnvVar {
  EnvVar(const char* n, std::optional<std::string> v) : name(n) {
    if (const char* k = std::getenv(n)) kept = k;
    set(v);
  }
  ~EnvVar() { set(kept); }
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const char* name;
  std::optional<std::string> kept;
};

class SolanaStateTest : public ::testing::Test {
 protected:
  SolanaStateTest()
      : node([this](const json& r) { return answer(r); }),
        sol_on("SOLVENBY_SOL", "1"),
        rpc("SOLVENBY_SOL_RPC", "  " + node.url() + " ") {}

  sol_testing::Reply answer(const json& r) {
    const std::string m = r.value("method", "");
    if (m == "getGenesisHash") return sol_testing::result(kLocalGenesis);
    if (m == "getMinimumBalanceForRentExemption") return sol_testing::result(890'880u);
    if (m == "getBalance") {
      if (on_balance) on_balance();
      return sol_testing::result({{"context", {{"slot", 10u}}}, {"value", balance.load()}});
    }
    if (m == "getSignaturesForAddress") return sol_testing::result(json::array());
    return sol_testing::error(-32601, "Method not found");
  }
  void unlock() {
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  }
  Solana& sol() { return lc.core->coins().solana(); }
  SolStatus status() { return sol().status(); }

  PinEnv pins;
  LightCore lc;
  std::atomic<std::uint64_t> balance{1'000'000};
  std::function<void()> on_balance;
  sol_testing::ScriptedRpcServer node;
  EnvVar sol_on;
  EnvVar rpc;
};

TEST_F(SolanaStateTest, SwitchRuleAndSettingsFile) {
  struct Case {
    std::optional<std::string> env;
    bool enabled;
    bool on;
  } cases[] = {{"1", false, true}, {"1 ", false, false}, {"true", false, false},
               {std::nullopt, false, false}, {std::nullopt, true, true}};
  unlock();
  for (const auto& c : cases) {
    sol_on.set(c.env);
    ASSERT_TRUE(SolSettings::save({c.enabled}, lc.folder.wallet()));
    auto r = sol().availability();
    EXPECT_EQ(r.has_value(), c.on) << c.env.value_or("(unset)") << c.enabled;
    if (!r) {
      EXPECT_EQ(r.error(), kSolOffText);
    }
  }
  // Written pretty and replaced whole; no temporary file is left.
  std::ifstream in(lc.folder.wallet() / "sol.json");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"enabled\": true\n}");
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(lc.folder.wallet()))
    files += e.path().filename().string().starts_with("sol.json");
  EXPECT_EQ(files, 1u);

  sol_on.set(std::nullopt);
  ASSERT_TRUE(sol().set_settings({false}));
  EXPECT_FALSE(sol().is_open());
  EXPECT_EQ(status().sync_words, "SOL is off.");
  ASSERT_TRUE(sol().set_settings({true}));
  EXPECT_TRUE(sol().is_open());
  EXPECT_TRUE(lc.core->coins().on(FeatureSlot::solana));
  // Off while the variable says "1": saved, and Solana keeps running.
  sol_on.set("1");
  ASSERT_TRUE(sol().set_settings({false}));
  EXPECT_TRUE(sol().is_open());
  EXPECT_FALSE(SolSettings::load(lc.folder.wallet()).enabled);
}

TEST_F(SolanaStateTest, OpensWithTheWalletOverTheOwnNode) {
  EXPECT_EQ(status().sync_words, kSolClosedText);
  unlock();
  ASSERT_TRUE(sol().is_open());
  EXPECT_TRUE(sol().with_state([](SolState* s) { return s->client->own_node(); }));
  EXPECT_EQ(status().network, "localnet");
  EXPECT_EQ(status().sync, "starting");
  EXPECT_EQ(status().sync_words, "Asking Solana servers for your balance\u2026");
  auto r = sol().receive();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->address, sol().with_state([](SolState* s) { return s->address.fmt(); }));
}

TEST_F(SolanaStateTest, BalanceEveryThirtySecondsAndStatusRows) {
  unlock();
  lc.clock.set_unix_seconds(1'800'000'000);
  sol().tick();
  EXPECT_EQ(node.asked("getBalance"), 1u);
  EXPECT_EQ(status().sync, "ok");
  EXPECT_EQ(status().sync_words, "Checked by your own Solana node.");
  EXPECT_EQ(status().spendable, "0.00010912");
  EXPECT_EQ(status().not_spendable_yet, "0.00089088");
  lc.clock.set_unix_seconds(1'800'000'029);
  sol().tick();
  EXPECT_EQ(node.asked("getBalance"), 1u);
  balance = 2'000'000'000;
  lc.clock.set_unix_seconds(1'800'000'030);
  sol().tick();
  EXPECT_EQ(node.asked("getBalance"), 2u);
  EXPECT_TRUE(sol().with_state([](SolState* s) { return s->balance_changed; }));

  // A payment signed while the balance was asked: the answer is dropped.
  on_balance = [this] { sol().with_state([](SolState* s) { s->generation += 1; }); };
  balance = 5;
  lc.clock.set_unix_seconds(1'800'000'060);
  sol().tick();
  EXPECT_EQ(sol().with_state([](SolState* s) { return *s->last_balance; }), 2'000'000'000u);

  // The status rows in their order, over snapshots.
  SolState s;
  s.balance = SolBalance{1'000'000, 890'880, 2, true};
  SolStatus out;
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync, "disagree");
  EXPECT_EQ(out.sync_words,
            "2 Solana servers run by different companies agree, but another said something else. Using your "
            "own Solana node is safest.");
  s.balance->disputed = false;
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync_words, "Checked by 2 Solana servers run by different companies.");
  s.balance_error = "the server could not be reached";
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync, "problem");
  EXPECT_EQ(out.spendable, "0");
  EXPECT_EQ(out.sync_words,
            "Your SOL balance couldn't be checked: the server could not be reached. It will be tried again.");
}

TEST_F(SolanaStateTest, HistoryRefreshModes) {
  unlock();
  const std::uint64_t t0 = 1'800'000'000;
  struct Step {
    std::uint64_t at;
    std::uint32_t disputes;
    bool changed;
    std::size_t pages;  // signature pages asked in all so far
  } steps[] = {
      {t0, 0, false, 1},        // never refreshed: full
      {t0 + 59, 1, true, 1},    // too soon for anything
      {t0 + 60, 1, false, 2},   // the newest page was disputed: retry
      {t0 + 120, 0, true, 3},   // balance changed: quick refresh 1
      {t0 + 180, 0, true, 4},   // quick refresh 2
      {t0 + 240, 0, true, 4},   // no third before the next full one
      {t0 + 480, 0, false, 5},  // 300 s after the last: full
  };
  for (const Step& st : steps) {
    sol().with_state([&](SolState* s) {
      s->first_page_disputes = st.disputes;
      s->balance_changed = st.changed;
      s->balance_checked_at = st.at;  // keep the balance out of it
    });
    lc.clock.set_unix_seconds(st.at);
    sol().tick();
    EXPECT_EQ(node.asked("getSignaturesForAddress"), st.pages) << st.at - t0;
  }
  const SolHistory view = sol().history(0);
  EXPECT_TRUE(view.items.empty());
  EXPECT_EQ(view.sync, "ok");
  EXPECT_EQ(view.sync_words, "Checked by your own Solana node.");
  EXPECT_FALSE(view.incomplete);
}

TEST(SolAmounts, TextsAndParsing) {
  EXPECT_EQ(sol::lamports_text(1), "0.000000001");
  EXPECT_EQ(sol::lamports_text(5'000), "0.000005");
  EXPECT_EQ(sol::lamports_text(2'000'000'000), "2");
  EXPECT_EQ(sol_price_text(150'123'456), "150.12");
  EXPECT_EQ(sol::parse_sol_amount("18446744073.709551615").value_or(0), UINT64_MAX);
  for (const char* bad : {"0", "0.0000000001", "18446744074", "18446744073.709551616", "abc", ""})
    EXPECT_EQ(sol::parse_sol_amount(bad).error(), "Enter the amount in SOL as a number, for example 0.5") << bad;
}

}  // namespace
}  // namespace solvenby::app
