// The twin coin wallets inside a light-mode core: the availability rule and
// the settings commands, the opening with a store set aside, the sync
// stage's bookkeeping over a scripted chain client (which is waited on with
// the slot let go), and the status rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app_core/coins/btc_ltc/coin_status.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "btc/primitives/bip32.h"
#include "btc/primitives/transaction.h"
#include "common/hex.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using namespace std::chrono_literals;

// The password that creates, restores and unlocks the wallet in these tests, and the one that
// turning a coin off must match; the settings test passes "wrong" as its opposite.
constexpr const char* kPassword = "correct horse battery";
// A fixed recovery phrase, so the restored wallet has the same seed, and so the same keys, on
// every run.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Sets variables for one test and puts them back.
class Vars {
 public:
  // Starts with all four variables unset, whatever the shell running the tests has exported.
  // Otherwise a developer's own SOLVENBY_BTC=1 would turn the coin on in tests that expect it off.
  Vars() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC", "SOLVENBY_BTC_PEER", "SOLVENBY_LTC_PEER"})
      unset(n);
  }
  // Writes back what each name held before its first change. A name that was absent is removed
  // again, not left as an empty string, since the two are different states of the environment.
  // Each name is kept once, so the order of the loop doesn't matter.
  ~Vars() {
    for (auto& [name, value] : kept_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const char* name, const std::string& value) {
    // Must come before setenv: keeping the name afterwards would record the test's value as the
    // original one.
    keep(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    keep(name);
    ::unsetenv(name);
  }

 private:
  // Only the first call for a name records anything. The constructor has already kept the four
  // SOLVENBY names, so a later set("SOLVENBY_BTC", "1") finds its entry and leaves the value from
  // before the test in place.
  void keep(const char* name) {
    for (const auto& k : kept_)
      if (k.first == name) return;
    const char* v = std::getenv(name);
    // The text is copied into a string because the pointer from getenv may stop being valid at the
    // next setenv or unsetenv. A null pointer becomes nullopt, which tells the destructor to unset
    // the name.
    kept_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// A chain client that answers from a script and records its starts.
struct Script {
  // One entry for each call to start, in order, refused ones included. Its size is how the tests
  // tell whether a sync step restarted the client or kept the running one.
  std::vector<CoinStart> starts;
  // Used up from the front, one for each start. When none is left, start answers false, which is
  // not an error.
  std::deque<MessageOr<bool>> start_answers;
  // Each wait's answer: an error text, an update (with its peers flag), or
  // nothing (the budget ran out).
  struct Wait {
    // Takes precedence: when an error is set, update and disagree are not looked at.
    std::optional<std::string> error;
    bool update = false;
    bool disagree = false;
  };
  // Used up from the front, one for each next_update. An empty queue acts like a wait whose budget
  // ran out, so a test that doesn't care about waits can leave it empty.
  std::deque<Wait> waits;
  // Each restore_progress call takes one entry, whoever makes it. The sync step and the status
  // both draw on this queue, so a test must line up entries in the order of those calls.
  std::deque<std::optional<std::pair<std::uint32_t, std::uint32_t>>> restores;
  // Runs inside next_update, on the thread doing the sync, before the scripted answer is taken. It
  // may be empty, and then nothing is run.
  std::function<void()> during_wait;
  int applied = 0;
  bool reconnecting = false;  // the client's own word
};

// The script is shared with the fixture, not owned here. A test can therefore read and change it
// while the core holds the client, and it outlives any one client. Every client the maker builds
// for a coin goes on with the same queues and the same record of starts.
class ScriptedChain final : public CoinChain {
 public:
  ScriptedChain(TwinCoin coin, std::shared_ptr<Script> s) : coin_(coin), s_(std::move(s)) {}
  TwinCoin coin() const override { return coin_; }
  MessageOr<bool> start(const btc::BtcWallet&, const btc::ContractWatchSet&,
                                  CoinStart start) override {
    // Recorded before the answer is chosen, so a start that is then refused is counted too.
    s_->starts.push_back(start);
    if (s_->start_answers.empty()) return false;
    auto a = s_->start_answers.front();
    s_->start_answers.pop_front();
    return a;
  }
  MessageOr<PendingUpdate> next_update(std::chrono::nanoseconds) override {
    // Run first, so the hook sees the core in exactly the state it is in while waiting on a
    // client.
    if (s_->during_wait) s_->during_wait();
    if (s_->waits.empty()) return PendingUpdate{};
    // Copied, not referenced, because the pop on the next line destroys the front entry.
    const Script::Wait w = s_->waits.front();
    s_->waits.pop_front();
    if (w.error) return fail(*w.error);
    if (!w.update) return PendingUpdate{};
    auto p = std::make_unique<PendingChainUpdate>();
    p->peers_disagree = w.disagree;
    return PendingUpdate(std::move(p));
  }
  // Leaves the wallet and the watch set untouched, so an applied update never moves the wallet's
  // tip. The result is 1 when the update says the peers disagree and 0 otherwise, the same numbers
  // the SyncRows table gives as sync_state for "peers_disagree" and "ok".
  MessageOr<std::uint8_t> apply(btc::BtcWallet&, btc::ContractWatchSet&,
                                          const PendingChainUpdate& u) override {
    ++s_->applied;
    return static_cast<std::uint8_t>(u.peers_disagree ? 1 : 0);
  }
  MessageOr<BroadcastOutcome> broadcast(const btc::Transaction&) override {
    return BroadcastOutcome::taken;
  }
  void broadcast_later(const btc::Transaction&) override {}
  void set_snapshot_file(std::optional<SealedFile>) override {}
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    return std::pair<std::uint64_t, std::uint32_t>{250, 0};
  }
  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override { return {}; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override {
    return std::nullopt;
  }
  // Reading takes the entry away: two calls in a row give two different answers, and an empty
  // queue gives nullopt.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override {
    if (s_->restores.empty()) return std::nullopt;
    auto r = s_->restores.front();
    s_->restores.pop_front();
    return r;
  }
  bool clock_looks_wrong() override { return false; }
  // Read from the script at each call, so a test can flip the flag between two status calls
  // without a sync step.
  bool reconnecting() override { return s_->reconnecting; }

 private:
  TwinCoin coin_;
  std::shared_ptr<Script> s_;
};

// Stands in for the swap side. A test sets how many swaps are open for each coin, and the count of
// rewatch calls shows whether opening a coin wallet asked for the open swaps to be watched again.
class OpenSwaps final : public CoinSwapView {
 public:
  // Indexed by the coin's numeric value, as the fixture's scripts are: 0 is Bitcoin and 1 is
  // Litecoin.
  std::size_t open[2] = {0, 0};
  int rewatched = 0;
  std::size_t open_swaps(TwinCoin coin) override { return open[static_cast<int>(coin)]; }
  std::vector<Hash256> sends(TwinCoin) override { return {}; }
  void rewatch_open_swaps() override { ++rewatched; }
};

class TwinWalletsTest : public ::testing::Test {
 protected:
  // Runs before a test creates or restores its wallet. That order matters, since creating,
  // restoring or unlocking a wallet opens the coin wallets that are on, and they must already find
  // the scripted clients and the swap view.
  void SetUp() override {
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin}) {
      auto script = scripts[static_cast<int>(coin)];
      // The maker holds its own reference to the script, so the script lives as long as the core
      // can still call the maker.
      twins().set_client_maker(coin, [coin, script]() -> Result<std::unique_ptr<CoinChain>, std::string> {
        return std::unique_ptr<CoinChain>(std::make_unique<ScriptedChain>(coin, script));
      });
    }
    twins().set_swap_view(swaps);
  }
  // Leaves the wallet open. A coin whose switch was set before this call is opened with it; a coin
  // switched on afterwards needs a settings command, an unlock or a direct call to open.
  void restore() { ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords)); }
  TwinWallets& twins() { return lc.core->coins().twins(); }
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (const auto& l : lc.core->app_log().lines()) out.push_back(l.text);
    return out;
  }
  // Matches a whole log line, not a part of one.
  bool logged(const std::string& text) {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // Must stay ahead of the core. Members are built in this order, so the variables are cleared
  // before the core exists, and they are destroyed in reverse, so the core is gone before the old
  // values return.
  Vars vars;
  PinEnv pins;
  LightCore lc;
  std::shared_ptr<Script> scripts[2] = {std::make_shared<Script>(), std::make_shared<Script>()};
  std::shared_ptr<OpenSwaps> swaps = std::make_shared<OpenSwaps>();
};

// Of the five values, only the exact text "1" turns the coin on; "1 " with a trailing space and
// "true" count as off, like an unset variable. An open swap then turns on its own coin without any
// switch or setting, and leaves the other coin off.
TEST_F(TwinWalletsTest, OnlyTheExactSwitchTheSettingsOrAnOpenSwapTurnACoinOn) {
  restore();
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, false}, {"1", true}, {"1 ", false}, {"true", false}, {"0", false}};
  for (const auto& c : cases) {
    if (c.value) {
      vars.set("SOLVENBY_BTC", *c.value);
    } else {
      vars.unset("SOLVENBY_BTC");
    }
    auto r = twins().available(TwinCoin::bitcoin);
    EXPECT_EQ(r.has_value(), c.on) << c.value.value_or("(unset)");
    if (!r) {
      EXPECT_EQ(r.error().english(), "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.");
    }
  }
  // The loop ends with the value "0". Removing it leaves the open swap set below as the only thing
  // that could turn a coin on.
  vars.unset("SOLVENBY_BTC");
  EXPECT_EQ(twins().available(TwinCoin::litecoin).error().english(),
            "Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins.");
  EXPECT_EQ(twins().available(TwinCoin::litecoin).error().phrase(),
            Phrase("refusals.coinOff", {PhraseValue::of_text("Litecoin")}));
  swaps->open[1] = 1;
  EXPECT_TRUE(twins().available(TwinCoin::litecoin));
  EXPECT_FALSE(twins().available(TwinCoin::bitcoin));
  EXPECT_TRUE(lc.core->coins().on(FeatureSlot::litecoin));  // the price feed prices it
}

// The steps build on one another: each refusal must leave the coin on for the next one to be
// tested, and the swap counts set along the way stay in force until a line changes them.
TEST_F(TwinWalletsTest, SettingsCommandsAskThePasswordOnlyToTurnACoinOff) {
  const auto no_wallet = twins().set_btc_settings({true, false}, std::nullopt);
  EXPECT_EQ(no_wallet.error().english(), "Create or restore a wallet first.");
  EXPECT_EQ(no_wallet.error().phrase(), Phrase("refusals.createWalletFirst"));
  restore();
  // Turning it on needs no password and opens the coin wallet.
  ASSERT_TRUE(twins().set_btc_settings({true, false}, std::nullopt));
  EXPECT_TRUE(twins().is_open(TwinCoin::bitcoin));
  EXPECT_TRUE(logged("Bitcoin wallet opened"));
  // Opening the coin wallet asked once for the open swaps to be watched again.
  EXPECT_EQ(swaps->rewatched, 1);
  // Changes only the second setting. The coin stays on, so no password is asked for.
  ASSERT_TRUE(twins().set_btc_settings({true, true}, std::nullopt));
  EXPECT_EQ(twins().btc_settings(), (BtcSettings{true, true}));

  // Each refusal to turn a coin off carries its phrase, the coin's name a value of it.
  const auto said = [](const MessageOr<BtcSettings>& r, std::string_view key, std::string_view english) {
    // Checks that the command was refused before error() is read, as a result holding a value has
    // no error to read.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().english(), english);
    EXPECT_EQ(r.error().phrase(), Phrase(std::string(key), {PhraseValue::of_text("Bitcoin")}));
  };
  said(twins().set_btc_settings({false, true}, std::nullopt), "refusals.coinOffNeedsPassword",
       "Turning Bitcoin off needs your password.");
  said(twins().set_btc_settings({false, true}, "wrong"), "refusals.coinOffWrongPassword",
       "Turning Bitcoin off needs your password, and that password is not right.");
  // The password given next is the right one, so the open swap alone is what refuses the command.
  swaps->open[0] = 1;
  said(twins().set_btc_settings({false, true}, kPassword), "refusals.coinOffSwapOpen",
       "Bitcoin can't be turned off while a swap is open: Solvenby needs it to collect or "
       "refund your coins. Turn it off once every swap says Done.");
  // Three refusals in a row have left the saved setting as it was.
  EXPECT_TRUE(twins().btc_settings().enabled);
  swaps->open[0] = 0;
  // With the swap gone, the right password is enough, and the coin wallet is closed at once, not
  // at the next lock.
  ASSERT_TRUE(twins().set_btc_settings({false, true}, kPassword));
  EXPECT_FALSE(twins().is_open(TwinCoin::bitcoin));
  // Saving off while already off needs nothing.
  ASSERT_TRUE(twins().set_btc_settings({false, false}, std::nullopt));

  ASSERT_TRUE(twins().set_ltc_settings({true}, std::nullopt));
  EXPECT_TRUE(twins().is_open(TwinCoin::litecoin));
  EXPECT_TRUE(logged("Litecoin wallet opened"));
  // Litecoin's refusal speaks of a Litecoin swap and has its own phrase key, where Bitcoin's
  // speaks of any swap. This count is not set back, so the Litecoin swap is still open in the
  // locked case below.
  swaps->open[1] = 1;
  const auto ltc_swap_open = twins().set_ltc_settings({false}, kPassword);
  EXPECT_EQ(ltc_swap_open.error().english(),
            "Litecoin can't be turned off while a Litecoin swap is open: Solvenby needs it to "
            "collect or refund your coins. Turn it off once every swap says Done.");
  EXPECT_EQ(ltc_swap_open.error().phrase()->key, "refusals.coinOffOwnSwapOpen");
  // Locked: turning off is refused before the password is looked at.
  lc.core->session().lock_wallet();
  EXPECT_FALSE(twins().is_open(TwinCoin::litecoin));
  // The password is right and the swap is still open, yet the answer is about the lock, so the
  // lock is checked ahead of both.
  EXPECT_EQ(twins().set_ltc_settings({false}, kPassword).error().english(),
            "The wallet is locked. Enter your password to open it.");
  // Unlocking opens the coin wallets that are on.
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_TRUE(twins().is_open(TwinCoin::litecoin));
  // Bitcoin was turned off with the password earlier, and the unlock respects that. Litecoin's
  // refused commands never changed its setting, so it opens again.
  EXPECT_FALSE(twins().is_open(TwinCoin::bitcoin));
}

// A store that can't be opened must not keep the coin from opening, and its bytes must not be
// lost. It is moved to a new name with a label for the reason, and a fresh store takes its place.
TEST_F(TwinWalletsTest, APlainOrDamagedStoreIsSetAsideWithItsCompanions) {
  restore();
  const auto folder = lc.folder.wallet();
  auto put = [](const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  };
  struct Case {
    const char* store;
    // Both are 4096 bytes long. The first starts with the 16-byte header of an unencrypted SQLite
    // file, its ending NUL included, which is why the length is passed to the string: 16 + 4080 =
    // 4096. The second has no such header, so it counts as damaged, not plain.
    std::string bytes;
    const char* label;
  } cases[] = {
      {"btc.db", std::string("SQLite format 3\0", 16) + std::string(4080, '\x01'), "plain"},
      {"ltc.db", std::string(4096, '\xab'), "damaged"},
  };
  // Everything is put in place while both coins are still off, so the first opening of each store
  // meets the bad file and its companions.
  for (const auto& c : cases) {
    put(folder / c.store, c.bytes);
    put(folder / (std::string(c.store) + "-wal"), "old log");
    put(folder / (std::string(c.store) + "-shm"), "old shm");
  }
  ASSERT_TRUE(twins().set_btc_settings({true, false}, std::nullopt));
  ASSERT_TRUE(twins().set_ltc_settings({true}, std::nullopt));
  EXPECT_TRUE(twins().is_open(TwinCoin::bitcoin)) << ::testing::PrintToString(log());
  EXPECT_TRUE(twins().is_open(TwinCoin::litecoin)) << ::testing::PrintToString(log());
  // A file that doesn't exist reads as an empty string, which the checks on the side files below
  // rely on.
  auto text_of = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      // The dot after the store's name picks out the files set aside, such as "btc.db.plain-...".
      // The fresh "btc.db" and its "btc.db-wal" don't match.
      if (n.starts_with(std::string(c.store) + ".")) names.push_back(n);
    }
    // A name sorts ahead of the same name with more letters after it, so the moved store comes
    // first and its "-wal" follows.
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty()) << c.store;
    const std::string prefix = std::string(c.store) + "." + c.label + "-";
    EXPECT_TRUE(names[0].starts_with(prefix)) << names[0];
    // The copy set aside holds the original bytes unchanged.
    EXPECT_EQ(text_of(folder / names[0]), c.bytes);
    // The old log goes with the moved copy (when the failed open left it),
    // never beside the fresh store, which would take it as its own.
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(names[i], names[0] + "-wal");
    // The fresh store may or may not have side files of its own. Both pass: a missing file gives
    // "", and one that exists must not begin with the "old" written above.
    for (const char* side : {"-wal", "-shm"})
      EXPECT_NE(text_of(folder / (std::string(c.store) + side)).substr(0, 3), "old") << c.store << side;
  }
}

TEST_F(TwinWalletsTest, TheSyncStageKeepsItsBookkeepingAndWaitsWithTheSlotLetGo) {
  restore();
  // Set after the restore, so the restore did not open the coin wallet; the settings command below
  // does.
  vars.set("SOLVENBY_BTC", "1");
  // Saving "off" still opens the coin wallet here, because the switch in the environment keeps the
  // coin on. No password is needed, as the setting was off already.
  ASSERT_TRUE(twins().set_btc_settings({false, false}, std::nullopt));
  ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
  auto& s = *scripts[0];
  auto status = [&] { return twins().status(TwinCoin::bitcoin, std::nullopt); };
  EXPECT_EQ(status().sync, "starting");
  EXPECT_EQ(status().sync_words, "Connecting to the Bitcoin network\u2026");
  EXPECT_EQ(status().sync_phrase, Phrase("coins.line.connecting", {PhraseValue::of_text("Bitcoin")}));

  // While the client is waited on, another thread gets the slot at once.
  s.during_wait = [&] {
    // Needs a real second thread, which launch::async forces. A deferred call would not begin
    // until get(), and wait_for would report it as deferred, not ready. If the sync step held the
    // slot while waiting, is_open would not return and the ten seconds would run out.
    auto other = std::async(std::launch::async, [&] { return twins().is_open(TwinCoin::bitcoin); });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(other.get());
  };
  // A restored wallet without a chain starts from the beginning (kind 2).
  s.waits.push_back({});
  twins().sync(TwinCoin::bitcoin);
  ASSERT_EQ(s.starts.size(), 1u);
  EXPECT_EQ(s.starts[0].kind, CoinStart::Kind::Recover);
  // The later steps need no second thread, so the hook is taken out.
  s.during_wait = nullptr;

  // A failed wait is kept and restarts the client at the next step.
  s.waits.push_back({std::string("the Bitcoin light client stopped")});
  twins().sync(TwinCoin::bitcoin);
  EXPECT_EQ(status().sync, "problem");
  EXPECT_EQ(status().sync_words, "Bitcoin isn't syncing: the Bitcoin light client stopped");
  // An update whose peers disagree. The step restarts the client after the failed wait, which
  // makes the second start, then applies the update, and the disagreement replaces the kept error
  // in the status.
  s.waits.push_back({std::nullopt, true, true});
  twins().sync(TwinCoin::bitcoin);
  EXPECT_EQ(s.starts.size(), 2u);
  EXPECT_EQ(s.applied, 1);
  EXPECT_EQ(status().sync, "peers_disagree");

  // A later synced step shows "ok" once the disagreement is a day old.
  s.waits.push_back({std::nullopt, true, false});
  // A day is 86,400 seconds, so this is one second short of it. The sync that follows brings an
  // update without disagreement, yet the status still reports the earlier one.
  lc.clock.advance(86'399s);
  twins().sync(TwinCoin::bitcoin);
  EXPECT_EQ(status().sync, "peers_disagree");
  // Completes the day. The status turns to "ok" with no sync step in between, so the age is worked
  // out when the status is asked for.
  lc.clock.advance(1s);
  EXPECT_EQ(status().sync, "ok");
  EXPECT_EQ(status().sync_words, "Up to date with the Bitcoin network.");
  // Still two: a step that goes well keeps the running client.
  EXPECT_EQ(s.starts.size(), 2u);

  // A start the client refuses is kept as the error and tried at every step.
  s.waits.push_back({std::string("gone")});
  twins().sync(TwinCoin::bitcoin);
  // The lost client forces a third start, which gets this refusal. The step after it tries a
  // fourth time, and with the answers used up that start goes through.
  s.start_answers.push_back(fail(std::string("SOLVENBY_BTC_PEER must be an address like 127.0.0.1:18444")));
  twins().sync(TwinCoin::bitcoin);
  EXPECT_EQ(status().sync_words,
            "Bitcoin isn't syncing: SOLVENBY_BTC_PEER must be an address like 127.0.0.1:18444");
  twins().sync(TwinCoin::bitcoin);
  EXPECT_EQ(s.starts.size(), 4u);

  // Kept for comparison: the sentence about the single node is added after this row and must not
  // change it.
  const Phrase row = status().sync_phrase;
  // The spaces around the address are trimmed before it is shown. The sentence appears without a
  // new sync step.
  vars.set("SOLVENBY_BTC_PEER", " 127.0.0.1:18444 ");
  EXPECT_TRUE(status().sync_words.ends_with(
      " Using only the Bitcoin node at 127.0.0.1:18444, as Solvenby was told when it started: it "
      "alone decides what this wallet sees, so use only your own."));
  EXPECT_EQ(status().sync_phrase,
            sentences(row, Phrase("coins.line.onlyNode", {PhraseValue::of_text("Bitcoin"),
                                                          PhraseValue::of_address("127.0.0.1:18444")})));
  // Nothing but spaces counts as no address, and the row is again exactly the one kept above.
  vars.set("SOLVENBY_BTC_PEER", "   ");
  EXPECT_FALSE(status().sync_words.ends_with("use only your own."));
  EXPECT_EQ(status().sync_phrase, row);
}

// Litecoin's status after a sync, once its client lost its peers: it says
// it is reconnecting until a peer is back, never up to date meanwhile.
TEST_F(TwinWalletsTest, LitecoinSaysItIsReconnectingWhileItsClientHasNoPeer) {
  restore();
  ASSERT_TRUE(twins().set_ltc_settings({true}, std::nullopt));
  auto& s = *scripts[1];
  s.waits.push_back({std::nullopt, true});
  twins().sync(TwinCoin::litecoin);
  auto status = [&] { return twins().status(TwinCoin::litecoin, std::nullopt); };
  ASSERT_EQ(status().sync, "ok") << status().sync_words;
  // No sync step runs from here on, so the status has to ask the client itself. The synced state
  // is kept underneath, which is why "ok" comes back as soon as the flag drops.
  s.reconnecting = true;
  EXPECT_EQ(status().sync, "starting");
  EXPECT_EQ(status().sync_words, "Reconnecting to the Litecoin network\u2026");
  EXPECT_EQ(status().sync_phrase, Phrase("coins.line.reconnecting", {PhraseValue::of_text("Litecoin")}));
  s.reconnecting = false;
  EXPECT_EQ(status().sync, "ok");
}

// An error from a wait stays in the status until the restore makes real progress. The first look
// at block 100 doesn't clear it, and a second look at the same 100 is no progress; only 101, one
// block further, does.
TEST_F(TwinWalletsTest, AKeptErrorGoesOnceTheRestoreMovesPastIt) {
  restore();
  ASSERT_TRUE(twins().set_ltc_settings({true}, std::nullopt));
  auto& s = *scripts[1];
  s.waits.push_back({std::string("a peer went away")});
  twins().sync(TwinCoin::litecoin);
  // Budget ran out three times, the restore at 100, 100, then 101.
  for (std::uint32_t block : {100u, 100u, 101u}) {
    s.waits.push_back({});
    s.restores.push_back(std::pair<std::uint32_t, std::uint32_t>{block, 5000});
    s.restores.push_back(std::nullopt);  // the status's own look
    twins().sync(TwinCoin::litecoin);
    const auto st = twins().status(TwinCoin::litecoin, std::nullopt);
    EXPECT_EQ(st.sync, block == 101 ? "starting" : "problem") << block;
  }
}

TEST_F(TwinWalletsTest, ANewWalletGetsReadyForTenMinutesAndThenReceives) {
  // Set before the wallet is created, so creating it opens the Bitcoin wallet straight away.
  vars.set("SOLVENBY_BTC", "1");
  ASSERT_TRUE(lc.core->session().create_wallet(kPassword));
  ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
  auto& s = *scripts[0];
  // The recovery phrase comes first.
  EXPECT_EQ(twins().receive(TwinCoin::bitcoin).error().english(),
            "Confirm your recovery phrase before receiving money.");
  auto ready = twins().btc_getting_ready();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (BtcGettingReady{0, 0, 60}));
  // Then, until the first sync is done, no address yet, in the page's words.
  ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  const auto getting_ready = twins().receive(TwinCoin::bitcoin);
  ASSERT_FALSE(getting_ready);
  EXPECT_EQ(getting_ready.error().english(),
            "Bitcoin is still getting ready for this new wallet. Your address appears when it is done, in a "
            "minute or two.");
  EXPECT_EQ(getting_ready.error().phrase(),
            Phrase("refusals.coinGettingReady", {PhraseValue::of_text("Bitcoin")}));
  // Of the 60 seconds reported at first, 2 are left after this, and the floor raises them to 5.
  lc.clock.advance(58s);
  EXPECT_EQ(twins().btc_getting_ready()->secs_left, 5u);  // never below 5
  // A brand-new wallet's client starts as new (kind 0).
  twins().sync(TwinCoin::bitcoin);
  ASSERT_EQ(s.starts.size(), 1u);
  EXPECT_EQ(s.starts[0].kind, CoinStart::Kind::New);
  // Synced with a tip below 6: the checkpoint at 0 is no birthday.
  s.waits.push_back({std::nullopt, true, false});
  twins().sync(TwinCoin::bitcoin);
  // The scripted apply adds no blocks, so the tip stays too low for a checkpoint worth keeping and
  // no file is written.
  EXPECT_FALSE(std::filesystem::exists(lc.folder.wallet() / "btc-birthday.sealed"));
  EXPECT_FALSE(twins().btc_getting_ready());  // synced: no longer starting
}

TEST_F(TwinWalletsTest, ReceiveAndHistoryOfAnOpenCoinWallet) {
  restore();
  EXPECT_EQ(twins().receive(TwinCoin::litecoin).error().english(),
            "Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins.");
  EXPECT_EQ(twins().history(TwinCoin::bitcoin, 5).error().english(),
            "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.");
  // The coin is now on, but its wallet isn't open, because the restore came before the switch.
  // That gives a third answer, between "off" and an address, and the call to open below ends it.
  vars.set("SOLVENBY_LTC", "1");
  EXPECT_EQ(twins().receive(TwinCoin::litecoin).error().english(),
            "The Litecoin wallet opens when this wallet is unlocked.");
  EXPECT_EQ(twins().receive(TwinCoin::litecoin).error().phrase(),
            Phrase("coins.line.walletOpensWhenUnlocked", {PhraseValue::of_text("Litecoin")}));
  twins().open(TwinCoin::litecoin);
  auto first = twins().receive(TwinCoin::litecoin);
  ASSERT_TRUE(first);
  // The prefix of a Litecoin regtest address, so the light core's network has reached the address
  // encoding.
  EXPECT_TRUE(first->address.starts_with("rltc1")) << first->address;
  EXPECT_FALSE(first->qr.empty());
  // Asking with 0 is no refusal: it succeeds with an empty list.
  auto history = twins().history(TwinCoin::litecoin, 0);
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->empty());
  // The pool links see the coin's address too.
  EXPECT_TRUE(lc.core->coins().receive_address(FeatureSlot::litecoin));
  // Bitcoin was never turned on here, so it has no address to give.
  EXPECT_FALSE(lc.core->coins().receive_address(FeatureSlot::bitcoin));
}

// What the swap machinery keeps in an open coin wallet: the mempool
// rounds' spends by contract key, and the answering count's 60 seconds.
TEST_F(TwinWalletsTest, TheSwapMachineryKeepsMempoolRoundsAndTheAnsweringCount) {
  restore();
  vars.set("SOLVENBY_LTC", "1");
  twins().open(TwinCoin::litecoin);
  // Makes easily told apart hashes by repeating one byte.
  const auto filled = [](std::uint8_t v) {
    Hash256 h;
    h.bytes.fill(v);
    return h;
  };
  const Hash256 a = filled(1), b = filled(2), spend = filled(9), later = filled(10);
  app_core_testing::with_coin_wallet(twins(), TwinCoin::litecoin, [&](CoinWalletState* cw) {
    ASSERT_NE(cw, nullptr);
    // Before any round is noted there is no count at all, which is different from a count of 0.
    EXPECT_FALSE(cw->answering_sources(1'000));
    // A hit past the end of the list changes no spend, but the round counts.
    cw->note_mempool_round({a, b}, MempoolRoundResult{{{2, spend}}, 3, 2}, 1'000);
    // Positions start at 0, so for the list {a, b} position 2 is past the end and is dropped. The
    // round's figures and time are still stored.
    EXPECT_TRUE(cw->mempool_spends.empty());
    EXPECT_EQ(cw->last_mempool_round, (MempoolRound{3, 2, 1'000}));
    // The position counts within the list given to this round, so 1 means b here, while in the
    // next round, whose list is just {b}, the same contract is at 0.
    cw->note_mempool_round({a, b}, MempoolRoundResult{{{1, spend}}, 3, 3}, 1'010);
    EXPECT_EQ(cw->mempool_spend_of(b), spend);
    EXPECT_FALSE(cw->mempool_spend_of(a));
    // A later spend of the same contract replaces the earlier one.
    cw->note_mempool_round({b}, MempoolRoundResult{{{0, later}}, 3, 1}, 1'020);
    EXPECT_EQ(cw->mempool_spend_of(b), later);
    // The count is reused for 59 seconds, not 60; a time ahead counts as now.
    EXPECT_EQ(cw->answering_sources(1'079), 1u);
    // The last round was noted at 1,020 with 1 source answering. At 1,079 it is 59 seconds old and
    // still given; at 1,080 it is 60 and dropped.
    EXPECT_FALSE(cw->answering_sources(1'080));
    cw->note_answering(2, 5'000);
    EXPECT_EQ(cw->answering_sources(4'000), 2u);
  });
}

// A birthday file lets a restored wallet start from a known block. It is used only if it parses in
// full, names this wallet's account, has a height above 0 and a hash of full length; otherwise the
// wallet recovers from the beginning, with no error.
TEST_F(TwinWalletsTest, OnlyThisWalletsBirthdayIsReadBack) {
  vars.set("SOLVENBY_BTC", "1");
  restore();
  ASSERT_TRUE(twins().is_open(TwinCoin::bitcoin));
  const std::string mine =
      app_core_testing::with_coin_wallet(twins(), TwinCoin::bitcoin, [](CoinWalletState* cw) {
        // The file names its account by this key's fingerprint, in hex. It is read from the open
        // coin wallet so that the first case matches it.
        const auto fp = btc::fingerprint_of(cw->wallet.keys().account.key);
        return hex::encode(ByteView(fp.data(), fp.size()));
      });
  // The file's key comes from the wallet's seed and network, so it can be derived only while the
  // wallet is open. The handle is kept for the loop, which writes while the wallet is locked.
  auto file = *lc.core->session().with_open([&](Wallet& w) {
    const AtRestKey key = at_rest::derive_key(w.keys().seed.view(), network_name(w.network()));
    return std::move(*at_rest::history_file_key(key, lc.folder.wallet(), "btc-birthday.sealed"));
  });
  const std::string hash(64, 'a');
  // Only the first is whole and this wallet's own. The others change one thing each: another
  // account, a height of 0, a hash of 63 digits in place of 64, and JSON without its closing
  // brace.
  struct Case {
    std::string json;
    bool read;
  } cases[] = {
      {R"({"account":")" + mine + R"(","height":5,"hash":")" + hash + R"("})", true},
      {R"({"account":"00000000","height":5,"hash":")" + hash + R"("})", false},
      {R"({"account":")" + mine + R"(","height":0,"hash":")" + hash + R"("})", false},
      {R"({"account":")" + mine + R"(","height":5,"hash":")" + hash.substr(1) + R"("})", false},
      {R"({"account":")" + mine + R"(","height":5)", false},
  };
  for (const auto& c : cases) {
    // Locking closes the coin wallet and its client. The file is changed in between, so the unlock
    // and the sync after it meet the new contents and start a client afresh.
    lc.core->session().lock_wallet();
    ASSERT_TRUE(sealed_file::write(file, as_bytes(c.json)));
    ASSERT_TRUE(lc.core->session().unlock(kPassword));
    // Drops the previous case's start, so entry 0 below belongs to this case.
    scripts[0]->starts.clear();
    twins().sync(TwinCoin::bitcoin);
    ASSERT_EQ(scripts[0]->starts.size(), 1u) << c.json;
    const CoinStart start = scripts[0]->starts[0];
    if (c.read) {
      EXPECT_EQ(start.kind, CoinStart::Kind::RecoverFrom) << c.json;
      EXPECT_EQ(start.height, 5u);
      EXPECT_EQ(btc::display_hex(start.hash), hash);
    } else {
      EXPECT_EQ(start.kind, CoinStart::Kind::Recover) << c.json;
    }
  }
}

// The table fixes which fact wins when several hold. For Litecoin a wrong clock beats a
// disagreement; a disagreement, current or recent, beats an error; an error beats reconnecting;
// and reconnecting beats up to date. Bitcoin's row ignores the clock. Moving a check in sync_row
// can change the row shown for these mixed cases.
TEST(CoinStatusTest, SyncRows) {
  const CoinProfile& btc = profile_of(TwinCoin::bitcoin);
  const CoinProfile& ltc = profile_of(TwinCoin::litecoin);
  const auto text = [](std::string t) { return PhraseValue::of_text(std::move(t)); };
  const auto count = [](std::uint64_t n) { return PhraseValue::of_count(n); };
  struct Case {
    const CoinProfile* p;
    // Fields a case doesn't name keep their defaults. Only Litecoin on network 1 adds the sentence
    // about its starting block; with network 2 the plain row is expected.
    SyncFacts f;
    std::string sync, words;
    Phrase phrase;
  } cases[] = {
      {&btc, {.sync_state = 0}, "ok", "Up to date with the Bitcoin network.",
       Phrase("coins.line.upToDate", {text("Bitcoin")})},
      {&ltc, {.network = 1, .sync_state = 0}, "ok",
       "Up to date with the Litecoin network. Payments from before block 4943231 (28 October "
       "2026) aren't looked for.",
       sentences(Phrase("coins.line.upToDate", {text("Litecoin")}), Phrase("coins.line.ltcTestStart", {count(4943231)}))},
      {&ltc, {.network = 2, .sync_state = 0}, "ok", "Up to date with the Litecoin network.",
       Phrase("coins.line.upToDate", {text("Litecoin")})},
      // Synced before, every peer lost since: never up to date.
      {&ltc, {.network = 2, .sync_state = 0, .reconnecting = true}, "starting",
       "Reconnecting to the Litecoin network\u2026", Phrase("coins.line.reconnecting", {text("Litecoin")})},
      {&ltc, {.sync_state = 0, .has_error = true, .error = "x", .reconnecting = true}, "problem",
       "Litecoin isn't syncing: x", Phrase("coins.line.notSyncing", {text("Litecoin"), text("x")})},
      {&btc, {.sync_state = 0, .has_error = true, .error = "x"}, "problem", "Bitcoin isn't syncing: x",
       Phrase("coins.line.notSyncing", {text("Bitcoin"), text("x")})},
      {&btc, {.sync_state = 2, .has_error = true, .error = "x"}, "problem", "Bitcoin isn't syncing: x",
       Phrase("coins.line.notSyncing", {text("Bitcoin"), text("x")})},
      {&btc, {.sync_state = 1, .has_error = true, .error = "x"}, "peers_disagree",
       "Bitcoin peers disagree: your BTC balance may be incomplete. Using your own Bitcoin node is "
       "safest.",
       Phrase("coins.line.peersDisagree", {text("Bitcoin"), text("BTC")})},
      {&ltc, {.sync_state = 0, .disagreed_lately = true}, "peers_disagree",
       "Litecoin peers disagree: your LTC balance may be incomplete. Using your own Litecoin node "
       "is safest.",
       Phrase("coins.line.peersDisagree", {text("Litecoin"), text("LTC")})},
      {&ltc, {.sync_state = 0, .disagreed_lately = true, .clock_wrong = true}, "problem",
       "Your computer's clock looks wrong, so Litecoin can't sync until it's right. Check this "
       "computer's date and time.",
       Phrase("coins.line.ltcClockWrong")},
      {&btc, {.sync_state = 2, .clock_wrong = true}, "starting", "Connecting to the Bitcoin network\u2026",
       Phrase("coins.line.connecting", {text("Bitcoin")})},
      {&ltc, {.sync_state = 2, .restoring = std::pair<std::uint32_t, std::uint32_t>{1234567, 4943231}},
       "starting",
       "Restoring Litecoin history: block 1234567 of 4943231. This can take an hour; your "
       "balance shows when it is done.",
       Phrase("coins.line.ltcRestoring", {count(1234567), count(4943231)})},
      {&ltc, {.sync_state = 2}, "starting", "Connecting to the Litecoin network\u2026",
       Phrase("coins.line.connecting", {text("Litecoin")})},
  };
  for (const auto& c : cases) {
    const SyncRow row = sync_row(*c.p, c.f);
    // The expected words are printed on a failure because they tell which case it was.
    EXPECT_EQ(row.sync, c.sync) << c.words;
    EXPECT_EQ(row.words, c.words);
    EXPECT_EQ(row.phrase, c.phrase) << c.words;
  }
}

TEST(CoinStatusTest, PricesAndConfirmingWords) {
  // The amount is in millionths, so this is 12345.6789. Two decimals are kept by cutting, not
  // rounding, which would have given 12345.68.
  EXPECT_EQ(price_text(12'345'678'900), "12345.67");
  EXPECT_EQ(price_text(5'000'000), "5.00");
  EXPECT_EQ(price_text(0), "0.00");
  // Two blocks at Bitcoin's ten minutes each make the 20.
  EXPECT_EQ(confirming_words(profile_of(TwinCoin::bitcoin), 2),
            "received; it can be sent on after 2 more blocks (about 20 minutes), once it is very "
            "unlikely to be reversed");
  // One block uses the singular, and Litecoin's two and a half minutes are shown as 3. The phrase
  // checks below carry the same two numbers as counts.
  EXPECT_EQ(confirming_words(profile_of(TwinCoin::litecoin), 1),
            "received; it can be sent on after 1 more block (about 3 minutes), once it is very "
            "unlikely to be reversed");
  EXPECT_EQ(confirming_phrase(profile_of(TwinCoin::bitcoin), 2),
            Phrase("coins.line.canBeSentOn", {PhraseValue::of_count(2), PhraseValue::of_count(20)}));
  EXPECT_EQ(confirming_phrase(profile_of(TwinCoin::litecoin), 1),
            Phrase("coins.line.canBeSentOn", {PhraseValue::of_count(1), PhraseValue::of_count(3)}));
}

}  // namespace
}  // namespace solvenby::app
