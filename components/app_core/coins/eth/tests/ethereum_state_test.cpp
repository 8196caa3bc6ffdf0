// Ethereum in a light-mode core over scripted servers: the on rule (the
// switch file and the exact environment value), the settings command and
// its refusals, the opening with the wallet and the closing at the lock,
// the tick's 30-second gate, a state read while a payment went out kept
// out by the generation, and the status words in their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app_core/coins/eth/ethereum.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "contract/message.h"
#include "eth/testing/fake_servers.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
namespace eth = ::solvenby::eth;
using eth::testing::FakeServer;
using eth::testing::FakeTransport;
using eth::testing::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// This one address is the SOLVENBY_ETH_RPC value, the scripted server's URL and the key for
// counting its requests, so all three have to stay equal.
constexpr const char* kOwnNode = "https://s1.test";

// Sets or clears an environment variable for the test's life.
class EnvPin {
 public:
  // The old value is copied into a string before the variable changes, because the pointer from
  // getenv may not survive a setenv. An unset variable leaves `kept_` empty.
  EnvPin(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) kept_ = v;
    set(value);
  }
  // An empty `kept_` becomes a null pointer, so a variable that was unset before is unset again
  // and not left as an empty string.
  ~EnvPin() { set(kept_ ? kept_->c_str() : nullptr); }
  void set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, not copied, so the name has to outlive the object; the fixture passes
  // string literals.
  const char* name_;
  std::optional<std::string> kept_;
};

// Hands each new server set a view of one scripted transport.
class SharedTransport : public eth::EthTransport {
 public:
  explicit SharedTransport(std::shared_ptr<FakeTransport> t) : t_(std::move(t)) {}
  Result<Bytes, eth::EthServerError> post_json(std::string_view url, ByteView body) override {
    return t_->post_json(url, body);
  }

 private:
  // Shared with the fixture, so requests can still be counted after the client that made them is
  // closed, and a reopened client goes on with the same script.
  std::shared_ptr<FakeTransport> t_;
};

// Binary mode keeps line ends as they are on disk, since the tests compare exact bytes. A file
// that can't be opened reads as an empty string.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EthereumStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lc.clock.set_unix_seconds(1'800'000'000);
    // No methods are scripted here, so a tick against this server ends in the "problem" status
    // that several tests rely on.
    use_servers({});
  }
  // The own node alone, scripted by `server` (its URL is kOwnNode).
  void use_servers(FakeServer server) {
    // The URL and operator name are overwritten whatever the caller set; only the scripted answers
    // of `server` count.
    server.url = kOwnNode;
    server.operator_name = "you";
    transport = std::make_shared<FakeTransport>(std::vector<FakeServer>{std::move(server)});
    // The maker holds its own reference to this transport. A later call swaps in a new transport
    // and maker, and `finalized_reads` then counts from the new one.
    ethereum().set_transport_maker([t = transport] { return std::make_unique<SharedTransport>(t); });
  }
  Ethereum& ethereum() { return lc.core->coins().ethereum(); }
  // Leaves an open wallet with its backup confirmed; without the confirmation, `receive` can
  // refuse before it gets to the ETH checks.
  void restore() {
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  }
  std::size_t finalized_reads() const { return transport->count(kOwnNode, "eth_getBlockByNumber"); }
  // Matches a whole log line exactly, not a part of one.
  bool logged(const std::string& line) const {
    for (const auto& l : lc.core->app_log().lines())
      if (l.text == line) return true;
    return false;
  }

  PinEnv pins;
  // Members are built in this order, so both variables are set before `lc` builds the core, and
  // they are put back only after the core is gone.
  EnvPin env{"SOLVENBY_ETH", nullptr};
  EnvPin rpc{"SOLVENBY_ETH_RPC", kOwnNode};
  LightCore lc;
  std::shared_ptr<FakeTransport> transport;
};

// Either source is enough alone. The variable has to be exactly "1", so a trailing space fails,
// and the file has to be one JSON object with a real boolean and no repeated key or trailing text.
// The last row shows that "0" in the variable doesn't override a file that says true.
TEST_F(EthereumStateTest, OnlyTheExactSwitchOrABooleanSettingTurnEthOn) {
  restore();
  const auto file = lc.folder.wallet() / kEthSettingsFile;
  struct Case {
    const char* env;
    const char* file;  // none: no file
    bool on;
  } cases[] = {
      {"1", nullptr, true},
      {"1 ", nullptr, false},
      {"true", nullptr, false},
      {nullptr, nullptr, false},
      {nullptr, "{\"enabled\": true}", true},
      {nullptr, "{\"enabled\": \"true\"}", false},
      {nullptr, "not json", false},
      {nullptr, "{\"enabled\": true} x", false},
      {nullptr, "{\"enabled\": true, \"enabled\": true}", false},
      {"0", "{\"enabled\": true}", true},
  };
  for (const auto& c : cases) {
    env.set(c.env);
    // Clears what the row before wrote; removing a file that isn't there is no error.
    std::filesystem::remove(file);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // `availability` looks for it.
    if (c.file) std::ofstream(file) << c.file;
    auto r = ethereum().availability();
    EXPECT_EQ(r.has_value(), c.on) << (c.env ? c.env : "(unset)") << " " << (c.file ? c.file : "(none)");
    if (!r) {
      EXPECT_EQ(r.error().english(), "ETH is off. Turn on Advanced mode in Settings, then switch ETH on under Coins.");
      EXPECT_EQ(r.error().phrase(), Phrase("refusals.coinOff", {PhraseValue::of_text("ETH")}));
    }
    EXPECT_EQ(lc.core->coins().on(FeatureSlot::ethereum), c.on);
  }
}

TEST_F(EthereumStateTest, TheSettingNeedsAWalletAndOpensAndClosesEth) {
  const auto file = lc.folder.wallet() / kEthSettingsFile;
  auto refused = ethereum().set_settings({true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().english(), "Create or restore a wallet first.");
  EXPECT_EQ(refused.error().phrase(), Phrase("refusals.createWalletFirst"));
  // A refused change must leave no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(file));

  restore();
  EXPECT_FALSE(ethereum().is_open());  // off: the unlock leaves it closed
  EXPECT_EQ(ethereum().status().sync_words, "ETH is off.");
  auto on = ethereum().set_settings({true});
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(read_text(file), "{\n  \"enabled\": true\n}");
  EXPECT_TRUE(ethereum().settings().enabled);
  EXPECT_TRUE(ethereum().is_open());
  EXPECT_TRUE(logged("ETH opened"));
  const std::string address = ethereum().with_state([](EthState* s) { return s->address.to_string(); });
  // "0x" and 40 hex digits for the 20 address bytes.
  EXPECT_EQ(address.size(), 42u);
  // The history names the account it belongs to, and that has to be the one just opened.
  EXPECT_EQ(ethereum().with_state([](EthState* s) { return s->history.address; }), address);
  EXPECT_TRUE(ethereum().with_state([](EthState* s) { return s->client->own_node(); }));

  auto receive = ethereum().receive();
  ASSERT_TRUE(receive) << receive.error();
  EXPECT_EQ(receive->address, address);

  // Locking closes it and the status says so; unlocking opens it again.
  lc.core->session().lock_wallet();
  EXPECT_FALSE(ethereum().is_open());
  EXPECT_EQ(ethereum().status().sync_words, "ETH opens when this wallet is unlocked.");
  // `enabled` follows the setting and `is_open` the unlocked wallet, so a lock changes only the
  // second.
  EXPECT_TRUE(ethereum().status().enabled);
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  EXPECT_TRUE(ethereum().is_open());

  ASSERT_TRUE(ethereum().set_settings({false}));
  EXPECT_EQ(read_text(file), "{\n  \"enabled\": false\n}");
  EXPECT_FALSE(ethereum().is_open());
  auto off = ethereum().receive();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().english(), "ETH is off. Turn on Advanced mode in Settings, then switch ETH on under Coins.");
}

TEST_F(EthereumStateTest, ReceivingNeedsAConfirmedPhraseFirst) {
  // Not `restore`, which would confirm the backup.
  ASSERT_TRUE(lc.core->session().create_wallet(kPassword));
  auto r = ethereum().receive();  // ETH is off too; the phrase comes first
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), contract::Message(kBackupNotConfirmedSaid));
}

TEST_F(EthereumStateTest, TheTickRunsEveryThirtySecondsAndProblemsShow) {
  restore();
  ASSERT_TRUE(ethereum().set_settings({true}));
  EXPECT_EQ(ethereum().status().sync, "starting");
  EXPECT_EQ(ethereum().status().sync_words, "Asking Ethereum servers for your balance\u2026");

  ethereum().tick();
  // Kept as a baseline, so the test doesn't depend on how many such requests one tick makes.
  const std::size_t first = finalized_reads();
  // With a count of zero, the comparisons below would hold even if no tick ever asked.
  EXPECT_GT(first, 0u);
  const EthStatus st = ethereum().status();
  EXPECT_EQ(st.sync, "problem");
  // Only the start is compared, as the reason after the colon comes from the failed request.
  EXPECT_EQ(st.sync_words.rfind("Your ETH balance couldn't be checked: ", 0), 0u) << st.sync_words;
  EXPECT_EQ(st.eth_spendable, "0");
  EXPECT_TRUE(st.running);

  lc.clock.advance(std::chrono::seconds(29));
  ethereum().tick();
  EXPECT_EQ(finalized_reads(), first);
  // 29 + 1 makes exactly 30 seconds since the first tick, which is enough for the second one to
  // run.
  lc.clock.advance(std::chrono::seconds(1));
  ethereum().tick();
  EXPECT_EQ(finalized_reads(), 2 * first);
  // A clock set back counts as no time gone.
  lc.clock.set_unix_seconds(1'700'000'000);
  ethereum().tick();
  EXPECT_EQ(finalized_reads(), 2 * first);
}

TEST_F(EthereumStateTest, AReadFromBeforeAPaymentIsNotStored) {
  restore();
  ASSERT_TRUE(ethereum().set_settings({true}));
  // While the servers are asked (no lock held), a payment goes out.
  bool sent = false;
  FakeServer s;
  // The payment is noted in the middle of the tick's own read, and only on the first request, so
  // the second tick runs undisturbed.
  s.on("eth_getBlockByNumber", [this, &sent](const eth::rpc::Json&) -> Reply {
    if (!sent) {
      sent = true;
      ethereum().note_payment_sent();
    }
    // A refusal leaves a visible trace, `balance_error`, if the read is stored, so its absence
    // proves the read was dropped.
    return eth::testing::refusal(-32000);
  });
  use_servers(std::move(s));
  // The client opened by `set_settings` predates the new script; reopening makes one over it.
  ethereum().close();
  ethereum().open();
  ethereum().tick();
  ASSERT_TRUE(sent);
  EXPECT_EQ(ethereum().with_state([](EthState* st) { return st->generation; }), 1u);
  EXPECT_FALSE(ethereum().with_state([](EthState* st) { return st->balance_error.has_value(); }));
  EXPECT_EQ(ethereum().status().sync, "starting");
  // The payment let the next tick run at once; its read is stored.
  ethereum().tick();
  EXPECT_EQ(ethereum().status().sync, "problem");
}

// A payment sent keeps the last account state shown (the payment counted
// from the wallet's records), and a prepare reads the state itself: when
// it can't, the refusal names the asset being sent.
TEST_F(EthereumStateTest, APaymentKeepsTheStateAndThePrepareReadsItsOwn) {
  restore();
  ASSERT_TRUE(ethereum().set_settings({true}));
  ethereum().with_state([](EthState* s) {
    ::solvenby::eth::EthAccountState a;
    // 10^18 wei, shown as "1" in `eth_spendable`.
    a.finalized_eth = 1'000'000'000'000'000'000;
    a.agreeing = 1;
    s->account = a;
  });
  ASSERT_NE(ethereum().status().sync, "starting");
  ethereum().note_payment_sent();
  EXPECT_TRUE(ethereum().with_state([](EthState* s) { return s->account.has_value(); }));
  EXPECT_NE(ethereum().status().sync, "starting");
  EXPECT_EQ(ethereum().status().eth_spendable, "1");

  const std::string to = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const struct {
    const char* asset;
    const char* named;
  } cases[] = {{"usdc", "USDC"}, {"ETH", "ETH"}};
  for (const auto& c : cases) {
    // An account state is already held, yet the refusal comes from a fresh read that the scripted
    // server can't answer.
    auto r = ethereum().prepare_send(c.asset, to, "1", "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().english().starts_with(std::string("Your ") + c.named + " balance couldn't be checked just now ("))
        << r.error();
    // The page words it, the servers' reason as they gave it.
    const std::optional<Phrase> said = r.error().phrase();
    ASSERT_TRUE(said) << r.error();
    EXPECT_EQ(said->key, "refusals.balanceRecheckFailed");
    ASSERT_EQ(said->values.size(), 2u);
    EXPECT_EQ(said->values[0], PhraseValue::of_text(c.named));
    EXPECT_EQ(said->values[1].kind, PhraseValue::Kind::text);
    // The English text and the phrase have to carry the same reason.
    EXPECT_NE(r.error().english().find("(" + said->values[1].text + ")"), std::string::npos) << r.error();
  }
  // With no state held at all the refusal is a different one, with no server reason in it.
  ethereum().with_state([](EthState* s) { s->account.reset(); });
  auto r = ethereum().prepare_send("usdc", to, "1", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(),
            "Your USDC balance hasn't been checked by the servers yet, so nothing can be sent. Try again in a moment.");
  EXPECT_EQ(r.error().phrase(),
            Phrase("refusals.balanceNotChecked", {PhraseValue::of_text("USDC")}));
}

TEST(EthereumWords, PriceAndWaitingTexts) {
  // Millionths are cut to two decimals, never rounded: 1'234'567'890 is 1234.56789 and gives
  // "1234.56", and 5'000 is 0.005 and gives "0.00". The last row has 2^64 whole units, which a
  // 64-bit step would lose.
  struct Price {
    amount::U128 micro;
    const char* text;
  } prices[] = {{1'234'567'890, "1234.56"}, {5'000, "0.00"}, {0, "0.00"}, {(amount::U128(1) << 64) * 1'000'000, "18446744073709551616.00"}};
  for (const auto& p : prices) EXPECT_EQ(eth_price_text(p.micro), p.text);

  // Ages are in seconds. Nothing is said below 600, then whole minutes rounded down: 659 / 60
  // gives 10.
  struct Waiting {
    std::uint64_t age;
    std::optional<std::uint64_t> minutes;
  } waits[] = {{599, std::nullopt}, {600, 10}, {659, 10}, {3'600, 60}};
  for (const auto& w : waits) {
    const auto words = eth_waiting_words(w.age);
    ASSERT_EQ(words.has_value(), w.minutes.has_value()) << w.age;
    // The phrase and the English words have to appear from the same age and give the same minutes.
    EXPECT_EQ(eth_waiting_phrase(w.age),
              w.minutes ? std::optional(Phrase("coins.line.ethOnItsWay", {PhraseValue::of_count(*w.minutes)}))
                        : std::nullopt)
        << w.age;
    if (w.minutes) {
      EXPECT_EQ(*words, "A payment has been on its way for " + std::to_string(*w.minutes) +
                            " minutes. It is handed to Ethereum's servers again every 2 minutes. If none of "
                            "them has it after 15 minutes, it is dropped and its money counts as yours again.");
    }
  }
}

}  // namespace
}  // namespace solvenby::app
