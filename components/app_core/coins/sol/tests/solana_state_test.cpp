// Solana in a light-mode core over a scripted own node on loopback: the
// switch, the opening with the wallet, the balance every 30 seconds, an
// answer dropped after a payment raised the generation, the status rows,
// the history refresh modes, and the amount texts.
#include "app_core/coins/sol/solana.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app_core/coins/sol/sol_reasons.h"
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
// The scripted node gives this as its genesis hash, and with it the opening test expects the
// network to read "localnet".
const std::string kLocalGenesis = "3kWjtsnUvZrHcmeMD6SRV1pbZs5mQkHQj3yVaxEUhVSU";

// Keeps an environment variable for the test and puts it back.
struct EnvVar {
  // The old value is read before set() replaces it. The name is kept as a pointer, not copied, so
  // it has to outlive the object; the fixture passes string literals.
  EnvVar(const char* n, std::optional<std::string> v) : name(n) {
    if (const char* k = std::getenv(n)) kept = k;
    set(v);
  }
  ~EnvVar() { set(kept); }
  // No value unsets the variable, which is not the same as setting it to an empty text. The
  // destructor relies on this to put back a variable that was not there before.
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const char* name;
  // Empty when the variable was not set at construction.
  std::optional<std::string> kept;
};

// The order of the members matters. They are built from the top down, so `node` is listening
// before `rpc` puts its URL in the environment. They are destroyed from the bottom up, so `node`
// is gone before `balance` and `on_balance`, which its handler uses. The environment is set after
// `lc` is built, so Solana has to read it later than that.
class SolanaStateTest : public ::testing::Test {
 protected:
  // The URL is given with spaces around it on purpose: the tests reach the node only if they are
  // trimmed. The on/off switch is stricter, and "1 " does not turn it on.
  SolanaStateTest()
      : node([this](const json& r) { return answer(r); }),
        sol_on("SOLVENBY_SOL", "1"),
        rpc("SOLVENBY_SOL_RPC", "  " + node.url() + " ") {}

  // Plays the node for each request, choosing by method name. A request without a method reads as
  // an empty name and gets the error at the end.
  sol_testing::Reply answer(const json& r) {
    const std::string m = r.value("method", "");
    if (m == "getGenesisHash") return sol_testing::result(kLocalGenesis);
    // The part of a balance that has to stay in the account. Of 1'000'000 lamports it leaves
    // 109'120 to spend, shown as 0.00010912.
    if (m == "getMinimumBalanceForRentExemption") return sol_testing::result(890'880u);
    if (m == "getBalance") {
      // Runs before the balance is read and before the answer goes out, so a test can change the
      // wallet's state while the request is under way. An empty std::function throws when called,
      // hence the check.
      if (on_balance) on_balance();
      return sol_testing::result({{"context", {{"slot", 10u}}}, {"value", balance.load()}});
    }
    // An account with no transactions: the one page ends the listing, so each refresh costs
    // exactly one request, which the refresh test counts.
    if (m == "getSignaturesForAddress") return sol_testing::result(json::array());
    // JSON-RPC's code for an unknown method, so a call that isn't scripted here comes back as an
    // error.
    return sol_testing::error(-32601, "Method not found");
  }
  // ASSERT_TRUE returns from the function it stands in, so this has to be void, and a failure
  // leaves unlock() but not the test that called it.
  void unlock() {
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  }
  Solana& sol() { return lc.core->coins().solana(); }
  SolStatus status() { return sol().status(); }

  PinEnv pins;
  LightCore lc;
  // In lamports. Atomic, so a test can change it while the node's handler reads it.
  std::atomic<std::uint64_t> balance{1'000'000};
  // Not atomic, unlike `balance`: assign it between ticks, when no request is being answered.
  std::function<void()> on_balance;
  sol_testing::ScriptedRpcServer node;
  EnvVar sol_on;
  EnvVar rpc;
};

// The variable turns SOL on only when it is exactly "1", whatever is saved. When it is unset the
// saved setting decides, and "1 " or "true" does not turn SOL on over a saved off.
TEST_F(SolanaStateTest, SwitchRuleAndSettingsFile) {
  struct Case {
    // No value means the variable is unset.
    std::optional<std::string> env;
    bool enabled;
    // Whether availability() should succeed with this variable and this saved setting.
    bool on;
  } cases[] = {{"1", false, true}, {"1 ", false, false}, {"true", false, false},
               {std::nullopt, false, false}, {std::nullopt, true, true}};
  unlock();
  for (const auto& c : cases) {
    sol_on.set(c.env);
    // Saved straight to the folder, not through set_settings(), so availability() has to look at
    // the file and the variable as they are now, not as they were at the opening.
    ASSERT_TRUE(SolSettings::save({c.enabled}, lc.folder.wallet()));
    auto r = sol().availability();
    EXPECT_EQ(r.has_value(), c.on) << c.env.value_or("(unset)") << c.enabled;
    if (!r) {
      EXPECT_EQ(r.error().english(), "SOL is off. Turn on Advanced mode in Settings, then switch SOL on under Coins.");
      EXPECT_EQ(r.error().phrase(), Phrase("refusals.coinOff", {PhraseValue::of_text("SOL")}));
    }
  }
  // Written pretty and replaced whole; no temporary file is left.
  std::ifstream in(lc.folder.wallet() / "sol.json");
  // The last case saved `true`, which is what the file has to hold. The text ends at the brace,
  // with no newline.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"enabled\": true\n}");
  std::size_t files = 0;
  // Matches on the start of the name, so a leftover such as "sol.json.tmp" would be counted too.
  // Each match adds 1.
  for (auto& e : std::filesystem::directory_iterator(lc.folder.wallet()))
    files += e.path().filename().string().starts_with("sol.json");
  EXPECT_EQ(files, 1u);

  // With the variable unset the setting alone decides, and set_settings() closes and opens Solana
  // at once, without another unlock.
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
  // The file holds the choice even while the variable overrules it, so it takes effect once the
  // variable is gone.
  EXPECT_FALSE(SolSettings::load(lc.folder.wallet()).enabled);
}

TEST_F(SolanaStateTest, OpensWithTheWalletOverTheOwnNode) {
  EXPECT_EQ(status().sync_words, "SOL opens when this wallet is unlocked.");
  EXPECT_EQ(status().sync_phrase, Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("SOL")}));
  unlock();
  ASSERT_TRUE(sol().is_open());
  // with_state() hands the lambda the open state and returns what it returns. The node counts as
  // the user's own because its URL came from SOLVENBY_SOL_RPC.
  EXPECT_TRUE(sol().with_state([](SolState* s) { return s->client->own_node(); }));
  EXPECT_EQ(status().network, "localnet");
  // Nothing has ticked yet, so no balance has been asked for.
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
  // 1'000'000 - 890'880 = 109'120 lamports. The rest is the minimum the account has to keep, shown
  // in the row below.
  EXPECT_EQ(status().spendable, "0.00010912");
  EXPECT_EQ(status().not_spendable_yet, "0.00089088");
  // 29 seconds after the last check is too soon; at exactly 30 the balance is asked for again.
  lc.clock.set_unix_seconds(1'800'000'029);
  sol().tick();
  EXPECT_EQ(node.asked("getBalance"), 1u);
  balance = 2'000'000'000;
  lc.clock.set_unix_seconds(1'800'000'030);
  sol().tick();
  EXPECT_EQ(node.asked("getBalance"), 2u);
  // Raised because the balance went from 1'000'000 to 2'000'000'000. The history refresh takes
  // this flag as a reason for a quick refresh.
  EXPECT_TRUE(sol().with_state([](SolState* s) { return s->balance_changed; }));

  // A payment signed while the balance was asked: the answer is dropped.
  on_balance = [this] { sol().with_state([](SolState* s) { s->generation += 1; }); };
  // A value that would show up in last_balance if the late answer were kept. The hook changes the
  // state while tick() waits for this answer, so tick() has to leave the state reachable during
  // the request.
  balance = 5;
  lc.clock.set_unix_seconds(1'800'000'060);
  sol().tick();
  // Still the balance of the check before: an answer asked for under an older generation is not
  // stored.
  EXPECT_EQ(sol().with_state([](SolState* s) { return *s->last_balance; }), 2'000'000'000u);

  // The status rows in their order, over snapshots.
  SolState s;
  // The balance, the minimum to keep, how many servers agreed, and whether another one disagreed.
  // This state is separate from the core's, so the rows below depend only on what is set here.
  s.balance = SolBalance{1'000'000, 890'880, 2, true};
  SolStatus out;
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync, "disagree");
  EXPECT_EQ(out.sync_words,
            "2 Solana servers run by different companies agree, but another said something else. Using your "
            "own Solana node is safest.");
  // The phrase carries the count and the name as values beside the English sentence, so both have
  // to change together.
  EXPECT_EQ(out.sync_phrase,
            Phrase("coins.line.serversAgreeButOne", {PhraseValue::of_count(2), PhraseValue::of_text("Solana")}));
  // Only the disagreement is cleared. `out` is emptied before each fill so that no row is left
  // over from the last one.
  s.balance->disputed = false;
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync_words, "Checked by 2 Solana servers run by different companies.");
  // A payment on its way is in the finalized balance until a finalized
  // block takes it: it and its fee are not spendable, and never below 0.
  EXPECT_EQ(out.spendable, "0.00010912");
  sol_history::Sending on_its_way;
  // The amount without its fee; 5'000 lamports more are held back for each payment: 109'120 -
  // 100'000 - 5'000 = 4'120.
  on_its_way.lamports = 100'000;
  s.history.sending.push_back(on_its_way);
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.spendable, "0.00000412");
  EXPECT_EQ(sol_spendable(s), 4'120u);
  // The second payment holds back 1 + 5'000 = 5'001 lamports, more than the 4'120 left. The result
  // stops at 0, where an unsigned subtraction would wrap round to a huge amount.
  on_its_way.lamports = 1;
  s.history.sending.push_back(on_its_way);
  EXPECT_EQ(sol_spendable(s), 0u);
  // With no payment on its way 109'120 lamports would be spendable again, so the "0" below comes
  // from the error alone, though the old balance is still in the state.
  s.history.sending.clear();
  s.balance_error = "the server could not be reached";
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync, "problem");
  EXPECT_EQ(out.spendable, "0");
  EXPECT_EQ(out.sync_words,
            "Your SOL balance couldn't be checked: the server could not be reached. It will be tried again.");
  EXPECT_EQ(out.sync_phrase, Phrase("coins.line.balanceUnchecked",
                                    {PhraseValue::of_text("SOL"), PhraseValue::of_text("the server could not be reached")}));
  // The error text is still set. A reason known by its kind takes its place inside the phrase, as
  // a phrase of its own, with the counts 0 and 1 passed on.
  s.balance_reason = reason_phrase(SolQuorumError{false, 0, 1});
  out = {};
  fill_sol_status(out, s);
  EXPECT_EQ(out.sync_phrase,
            Phrase("coins.line.balanceUnchecked",
                   {PhraseValue::of_text("SOL"),
                    PhraseValue::of_phrase(Phrase("coins.line.reasonNotEnough", {PhraseValue::of_text("Solana"),
                                                                                 PhraseValue::of_count(0),
                                                                                 PhraseValue::of_count(1)}))}));
}

// The steps run on one core and build on each other: what a step may do depends on when the
// earlier ones refreshed and how. The last is due at 480 because the latest refresh was at 180.
TEST_F(SolanaStateTest, HistoryRefreshModes) {
  unlock();
  const std::uint64_t t0 = 1'800'000'000;
  struct Step {
    std::uint64_t at;
    std::uint32_t disputes;
    bool changed;
    // Each refresh asks for one page here, so a step that raises this number refreshed and one
    // that repeats it did not.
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
    // Overwrites what the last tick left in the state, so each step starts from exactly the
    // disputes and the balance change in its row.
    sol().with_state([&](SolState* s) {
      s->first_page_disputes = st.disputes;
      s->balance_changed = st.changed;
      // Counts the balance as checked this very second. Otherwise tick() would ask for it as well,
      // and the answer could change balance_changed.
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
  // The node's empty page ended the listing and the last step has no disputes, so nothing is left
  // to read.
  EXPECT_FALSE(view.incomplete);
}

// The history view of a state: each kind of read transaction as its row,
// and which sync word and sentence show when the refresh failed, stopped,
// was never run or met servers that disagree (a state's problem comes
// before its disagreement), with the incomplete flag and the notes.
TEST(SolHistoryView, ItemsAndSyncWords) {
  using sol_history::Seen;
  // Static, so the lambdas below that capture nothing can use it.
  static constexpr std::uint64_t kT = 1'800'000'000;
  const std::string kPublicOk = "Checked by Solana servers run by different companies.";
  const std::string kAsking = "Asking Solana servers for your history\u2026";
  const std::string kUnreachable =
      "Your SOL history couldn't be checked: the server could not be reached. It will be tried again.";
  const std::string kPartway =
      "Your SOL history couldn't be checked: Solana servers stopped listing it partway. It will be tried again.";
  // Shown once the newest page's dispute count is 3. At 2 the word is still "ok" and only the
  // incomplete flag is raised.
  const std::string kSomeDisagree = "Some Solana payments couldn't be checked because servers disagree.";
  const std::string kDissent =
      "Solana servers run by different companies agree on your history, but another said something else. Using "
      "your own Solana node is safest.";
  // Builds an expected row dated kT and not confirming; the rows that differ change the copy.
  const auto item = [](std::string id, std::string sent, std::string received, std::optional<std::string> fee,
                       bool failed, bool other) {
    SolHistoryItem i;
    i.txid = std::move(id);
    i.sent = std::move(sent);
    i.received = std::move(received);
    i.fee = std::move(fee);
    i.time = kT;
    i.failed = failed;
    i.other = other;
    return i;
  };
  // Each sentence with its phrase, the way the view sets both.
  const auto solana = [](const char* key) { return Phrase(key, {PhraseValue::of_text("Solana")}); };
  // view() looks sentences up with at(), which throws for one that isn't here, so a new sentence
  // in a row needs its phrase added to this map.
  const std::map<std::string, Phrase> phrase_of = {
      {kPublicOk, solana("coins.line.checkedByServers")},
      {kAsking, solana("coins.line.askingHistory")},
      {kUnreachable, Phrase("coins.line.historyUnchecked", {PhraseValue::of_text("SOL"),
                                                            PhraseValue::of_text("the server could not be reached")})},
      {kPartway, Phrase("coins.line.solPartway")},
      {kSomeDisagree, Phrase("coins.line.solSomeDisagree")},
      {kDissent, solana("coins.line.historyAgreeButOne")},
      {"1 older Solana payment can't be shown: Solana's servers no longer keep it.",
       Phrase("coins.line.solOlderGone", {PhraseValue::of_count(1)})},
      {"Only your newest 1000 Solana payments are kept here; older ones can't be shown.",
       Phrase("coins.line.solNewestOnly", {PhraseValue::of_count(1000)})},
  };
  const auto view = [&](std::string sync, std::string words, bool incomplete, std::vector<SolHistoryItem> items = {},
                        std::vector<std::string> notes = {}) {
    std::vector<Phrase> note_phrases;
    for (const auto& n : notes) note_phrases.push_back(phrase_of.at(n));
    // Looked up before `words` is moved away in the return below.
    const Phrase phrase = phrase_of.at(words);
    return SolHistory{std::move(items), std::move(sync), std::move(words), phrase, incomplete, std::move(notes),
                      std::move(note_phrases)};
  };
  const auto seen = [](SolState& s, Seen e) { s.history.seen.push_back(std::move(e)); };
  const auto disputed_listed = [](SolState& s) {
    // Listed but not read yet, so it makes the history incomplete as well as "disagree".
    s.history.listed.push_back(sol_history::Listed{"waiting", 3, kT, true, 1, 0, kT + 300});
  };
  const struct Row {
    const char* name;
    // Changes a fresh state that would otherwise show "ok", complete and empty.
    std::function<void(SolState&)> change;
    std::uint32_t limit;
    SolHistory want;
  } rows[] = {
      // The items: what was sent includes the fee this account paid; a fee
      // someone else paid is not shown; "other" is a transaction that is
      // not a plain transfer and did not fail.
      {"sent", [&](SolState& s) { seen(s, Seen{"sent", 9, kT, 250'005'000, 0, 5'000, true, false, true}); }, 10,
       view("ok", kPublicOk, false, {item("sent", "0.250005", "0", "0.000005", false, false)})},
      // A send this wallet made is dated when it sent it, on its way or
      // after a block took it; a receipt at its block's time.
      {"sent, dated when this wallet sent it",
       [&](SolState& s) {
         // 250'005'000 lamports is 0.25 SOL and the 5'000 fee, so the row reads 0.250005 sent,
         // with the fee shown again by itself.
         seen(s, Seen{"sent", 9, kT, 250'005'000, 0, 5'000, true, false, true});
         seen(s, Seen{"got", 8, kT, 0, 1'000'000'000, 0, false, false, true});
         s.history.keep_sent_time(sol_history::Sending{"sent", "tx", "hash", 1, "to", 1, true, kT - 90});
         // A sent time is kept under the receipt's id too, yet the receipt has to go on showing
         // its block's time, kT.
         s.history.keep_sent_time(sol_history::Sending{"got", "tx", "hash", 2, "to", 1, true, kT - 90});
       },
       10,
       view("ok", kPublicOk, false,
            {[&] {
               SolHistoryItem i = item("sent", "0.250005", "0", "0.000005", false, false);
               i.time = kT - 90;
               return i;
             }(),
             item("got", "0", "1", std::nullopt, false, false)})},
      {"received", [&](SolState& s) { seen(s, Seen{"got", 9, kT, 0, 1'500'000'000, 5'000, false, false, true}); },
       10, view("ok", kPublicOk, false, {item("got", "0", "1.5", std::nullopt, false, false)})},
      {"only the fee paid",
       [&](SolState& s) { seen(s, Seen{"fee", 9, kT, 5'000, 0, 5'000, true, false, false}); }, 10,
       view("ok", kPublicOk, false, {item("fee", "0.000005", "0", "0.000005", false, true)})},
      {"failed", [&](SolState& s) { seen(s, Seen{"failed", 9, kT, 5'000, 0, 5'000, true, true, false}); }, 10,
       view("ok", kPublicOk, false, {item("failed", "0.000005", "0", "0.000005", true, false)})},
      {"other", [&](SolState& s) { seen(s, Seen{"other", 9, kT, 0, 2'000'000'000, 0, false, false, false}); }, 10,
       view("ok", kPublicOk, false, {item("other", "0", "2", std::nullopt, false, true)})},
      {"at most the limit, newest first",
       [&](SolState& s) {
         // With a limit of 1 the older one is left out, and leaving it out does not make the
         // history incomplete.
         seen(s, Seen{"new", 9, kT, 0, 1'000'000'000, 0, false, false, true});
         seen(s, Seen{"old", 8, kT, 0, 2'000'000'000, 0, false, false, true});
       },
       1, view("ok", kPublicOk, false, {item("new", "0", "1", std::nullopt, false, false)})},
      // A payment on its way shows when it was signed, the fee apart.
      {"on its way",
       [](SolState& s) {
         sol_history::Sending p;
         p.id = "going";
         // The amount alone. The view adds the 5'000 fee, so 100'000'000 shows as 0.100005 sent.
         p.lamports = 100'000'000;
         p.signed_at = kT - 60;
         s.history.sending.push_back(p);
       },
       10,
       view("ok", kPublicOk, false, {[&] {
              SolHistoryItem i = item("going", "0.100005", "0", "0.000005", false, false);
              i.time = kT - 60;
              // Set only for a payment on its way; the other rows expect the default.
              i.confirmations = 0;
              i.confirming = true;
              return i;
            }()})},
      // The sync words.
      {"starting", [](SolState& s) { s.history_checked_at = 0; }, 10, view("starting", kAsking, false)},
      {"problem", [](SolState& s) { s.history_error = "the server could not be reached"; }, 10,
       view("problem", kUnreachable, false)},
      {"problem before starting",
       [](SolState& s) {
         // Zero means never refreshed. The error has to win over that, or a first refresh that
         // failed would go on reading as "starting".
         s.history_checked_at = 0;
         s.history_error = "the server could not be reached";
       },
       10, view("problem", kUnreachable, false)},
      {"partway", [](SolState& s) { s.stopped_partway = true; }, 10, view("problem", kPartway, false)},
      {"newest page disputed twice", [](SolState& s) { s.first_page_disputes = 2; }, 10,
       view("ok", kPublicOk, true)},
      {"disagree: newest page disputed three times", [](SolState& s) { s.first_page_disputes = 3; }, 10,
       view("disagree", kSomeDisagree, true)},
      {"disagree: a disputed payment waits", disputed_listed, 10, view("disagree", kSomeDisagree, true)},
      {"disagree: older signatures disputed", [](SolState& s) { s.older_disputed = true; }, 10,
       view("disagree", kSomeDisagree, false)},
      {"a disputed payment, and a problem",
       [&](SolState& s) {
         // The problem takes the word and the sentence, but the incomplete flag still comes from
         // the waiting payment.
         disputed_listed(s);
         s.history_error = "the server could not be reached";
       },
       10, view("problem", kUnreachable, true)},
      {"a disputed payment, never refreshed",
       [&](SolState& s) {
         disputed_listed(s);
         // Never refreshed also comes before the disagreement, so the order is problem, starting,
         // disagree.
         s.history_checked_at = 0;
       },
       10, view("starting", kAsking, true)},
      {"a disputed payment, stopped partway",
       [&](SolState& s) {
         disputed_listed(s);
         s.stopped_partway = true;
       },
       10, view("problem", kPartway, true)},
      {"dissent", [](SolState& s) { s.history_dissent = true; }, 10, view("disagree", kDissent, false)},
      {"dissent under a problem",
       [](SolState& s) {
         // Dissent alone would read "disagree"; the listing that stopped partway comes first.
         // Neither raises the incomplete flag.
         s.history_dissent = true;
         s.stopped_partway = true;
       },
       10, view("problem", kPartway, false)},
      // A problem whose reason is known by its kind crosses as that phrase.
      {"problem with its reason",
       [](SolState& s) {
         s.history_error = "the server could not be reached";
         // The sentence still comes from the text above; only the phrase takes the reason.
         s.history_reason = reason_phrase(SolServerError::of(SolServerError::Kind::Unreachable));
       },
       10, [&] {
         // view() would give the phrase with the plain text in it, so that one field is replaced.
         SolHistory v = view("problem", kUnreachable, false);
         v.sync_phrase = Phrase("coins.line.historyUnchecked",
                                {PhraseValue::of_text("SOL"), PhraseValue::of_phrase(Phrase("coins.line.reasonUnreachable"))});
         return v;
       }()},
      // Incomplete while anything is still to be listed or read; the notes.
      {"a gap", [](SolState& s) { s.history.gaps.push_back(sol_history::Gap{"sig", 4}); }, 10,
       view("ok", kPublicOk, true)},
      {"not listed to the end", [](SolState& s) { s.history.reached_end = false; }, 10, view("ok", kPublicOk, true)},
      {"a payment the servers no longer keep, and the cap",
       [](SolState& s) {
         // Given up on, not waiting: it is counted in a note and, like the cap, leaves the
         // incomplete flag down.
         s.history.unavailable.push_back(sol_history::Listed{"gone", 2, kT, false, 0, 3, 0});
         s.history.truncated = true;
       },
       10,
       view("ok", kPublicOk, false, {},
            {"1 older Solana payment can't be shown: Solana's servers no longer keep it.",
             "Only your newest 1000 Solana payments are kept here; older ones can't be shown."})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SolState s;
    // Each row gets its own state, so no change reaches the next row. The two lines below make it
    // complete and refreshed; without reached_end every row would be incomplete.
    s.history = sol_history::Kept::fresh("address");
    s.history.reached_end = true;
    s.history_checked_at = kT;
    row.change(s);
    // Compares the whole view: items, word, sentence, phrase, flag and both forms of the notes.
    EXPECT_EQ(sol_history_view(s, row.limit), row.want);
  }
}

// One SOL is 1'000'000'000 lamports, so texts have up to nine decimals; zeros at the end are
// dropped, and a whole amount has no point.
TEST(SolAmounts, TextsAndParsing) {
  EXPECT_EQ(sol::lamports_text(1), "0.000000001");
  EXPECT_EQ(sol::lamports_text(5'000), "0.000005");
  EXPECT_EQ(sol::lamports_text(2'000'000'000), "2");
  // The price comes in millionths and is shown with two decimals: 150.123456 gives 150.12.
  EXPECT_EQ(sol_price_text(150'123'456), "150.12");
  // The largest amount 64 bits can hold, to the last lamport. Parsing must not go through a
  // floating-point number, which could not keep all these digits.
  EXPECT_EQ(sol::parse_sol_amount("18446744073.709551615").value_or(0), UINT64_MAX);
  // Refused with one and the same message: zero, a tenth decimal, amounts over the 64-bit limit
  // (the second by a single lamport), and texts that are no number.
  for (const char* bad : {"0", "0.0000000001", "18446744074", "18446744073.709551616", "abc", ""})
    EXPECT_EQ(sol::parse_sol_amount(bad).error(), contract::Message(kSolAmountSaid)) << bad;
}

}  // namespace
}  // namespace solvenby::app
