// Monero in a light-mode core over scripted nodes: the switch, the opening
// with the wallet, the tick's automatic start (created wallets) and its
// waiting for a chosen one (restored wallets), the chosen start's bounds
// and dates, heavy blocks, damaged records set aside, a closing while the
// tick works, the status words in their order, and receive subaddresses
// never given twice, over a restart too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_core/coins/xmr/monero.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/usd_limited.h"
#include "wallet_core/testing/eth_wallet_fixture.h"
#include "wallet_core/vault/at_rest_db.h"
#include "xmr/node/node_url.h"
#include "xmr/testing/node_stub.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;

// The fixture's wallets and the main-network test are both made or unlocked with this password, so
// a test that locks the session can open it again with the same constant.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A node of one operator that tells its height (none: it fails) and can run
// something once, on another thread, the next time it is asked.
struct HeightNode : xmr::testing::NodeStub {
  // The name matters as much as the height: `label()` returns it, and nodes with equal labels
  // count as one operator when a tip is agreed. An empty height makes the node fail.
  HeightNode(std::string l, std::optional<std::uint64_t> h) : name(std::move(l)), at(h) {}
  std::string label() const override { return name; }
  Result<std::uint64_t, xmr::XmrNodeError> height() override {
    // The function is taken out of `once` before it runs, so a height asked while it works can't
    // start it again. Joining the thread means its effects are complete before the caller gets its
    // height. It also means the caller must not hold a lock that the function needs, or both would
    // wait forever.
    if (once) {
      auto f = std::exchange(once, nullptr);
      std::thread(f).join();
    }
    if (!at) return std::unexpected(not_asked());
    return *at;
  }
  // Whether it has the transaction: only those in `has`.
  Result<bool, xmr::XmrNodeError> get_transactions(const xmr_tx::Hash32& tx) override {
    // This answer is never an error. With the default empty `has`, a node states plainly that it
    // lacks the transaction, which is what lets a payment be given up; a failing node would be a
    // different case.
    return std::find(has.begin(), has.end(), tx) != has.end();
  }
  std::vector<xmr_tx::Hash32> has;
  std::string name;
  std::optional<std::uint64_t> at;
  std::function<void()> once;
};

// The core and its pins are members, so they exist before `SetUp` runs and the clock, switch and
// node source are put in place on a core that is already built. `pins` is declared before `lc` and
// therefore outlives it.
class MoneroStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string because the pointer from `getenv` may stop being valid
    // once `setenv` changes the variable. Unset is kept apart from empty, so `TearDown` can
    // restore either.
    kept_ = std::getenv("SOLVENBY_XMR") ? std::optional<std::string>(std::getenv("SOLVENBY_XMR")) : std::nullopt;
    ::setenv("SOLVENBY_XMR", "1", 1);
    // Heights reckoned from dates depend on the clock, so it is fixed here; the exact block
    // numbers in the tests hold for this time.
    lc.clock.set_unix_seconds(kXmrReferenceTime);
    // Two labels make two operators, and the heights differ by 10 to show that agreement doesn't
    // need equal answers. The shared pointers let a test change a node that an open state already
    // uses.
    nodes = {std::make_shared<HeightNode>("a", 2'250'000), std::make_shared<HeightNode>("b", 2'250'010)};
    xmr().set_node_source([this](xmr::MoneroNetwork) {
      return xmr::MoneroNodeSet(nodes.begin(), nodes.end());
    });
  }
  void TearDown() override {
    if (kept_) {
      ::setenv("SOLVENBY_XMR", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_XMR");
    }
  }
  Monero& xmr() { return lc.core->coins().monero(); }
  void create() {
    ASSERT_TRUE(lc.core->session().create_wallet(kPassword));
    confirm();
  }
  void restore() {
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    confirm();
  }
  // A fatal assertion in this helper, or in `create` and `restore`, returns from the helper alone.
  // The test body still carries on, with the failure recorded.
  void confirm() {
    ASSERT_TRUE(lc.core->session().with_open([](Wallet& w) { return w.meta().confirm_backup().has_value(); }));
  }
  // `with_state` can hand over a null state when Monero is closed, which gives an empty string
  // here. Callbacks that use the pointer directly rely on the wallet being open.
  std::string address() {
    return xmr().with_state([](XmrState* s) { return s ? s->address : std::string(); });
  }
  XmrStatus status() { return xmr().status(); }

  PinEnv pins;
  LightCore lc;
  std::vector<std::shared_ptr<HeightNode>> nodes;

 private:
  std::optional<std::string> kept_;
};

TEST_F(MoneroStateTest, OnlyTheExactSwitchOrTheSettingTurnMoneroOn) {
  restore();
  // The expected result is "setting on, or variable exactly 1". So `1 ` with a trailing space and
  // `true` leave Monero off, while a saved setting of true wins even over a variable of `0`.
  struct Case {
    const char* env;
    bool enabled;
    bool on;
  } cases[] = {{"1", false, true}, {"1 ", false, false}, {"true", false, false}, {nullptr, false, false},
               {nullptr, true, true}, {"0", true, true}};
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("SOLVENBY_XMR", c.env, 1);
    } else {
      ::unsetenv("SOLVENBY_XMR");
    }
    // The setting is written straight to the wallet's folder, past the `Monero` object, so
    // `availability()` has to notice the file's new content without the wallet being reopened.
    ASSERT_TRUE(XmrSettings::save({c.enabled, std::nullopt}, lc.folder.wallet()));
    auto r = xmr().availability();
    EXPECT_EQ(r.has_value(), c.on) << (c.env ? c.env : "(unset)") << c.enabled;
    if (!r) {
      EXPECT_EQ(r.error().english(), "XMR is off. Turn on Advanced mode in Settings, then switch XMR on under Coins.");
      EXPECT_EQ(r.error().phrase(), Phrase("refusals.coinOff", {PhraseValue::of_text("XMR")}));
    }
  }
  ::unsetenv("SOLVENBY_XMR");
  ASSERT_TRUE(XmrSettings::save({false, std::nullopt}, lc.folder.wallet()));
  EXPECT_EQ(status().sync, "off");
  EXPECT_EQ(status().sync_words, "XMR is off.");
  EXPECT_EQ(status().sync_phrase, Phrase("coins.line.off", {PhraseValue::of_text("XMR")}));
  // Being switched off is not the same as being unavailable: the status still offers Monero and
  // names its network while `sync` is "off".
  EXPECT_TRUE(status().available);
  EXPECT_EQ(status().network, "stagenet");

  // The switch opens and closes Monero, and the file keeps no own node.
  const std::uint64_t before = xmr().generation();
  auto on = xmr().set_enabled(true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(xmr().is_open());
  EXPECT_TRUE(lc.core->coins().on(FeatureSlot::monero));
  ASSERT_TRUE(xmr().set_enabled(false));
  EXPECT_FALSE(xmr().is_open());
  // The generation must have moved on after an opening and a closing. The later tests use it to
  // tell whether the state was reopened.
  EXPECT_GT(xmr().generation(), before);
  EXPECT_EQ(status().sync, "off");
}

TEST_F(MoneroStateTest, ACreatedWalletStartsByItselfAndReceivesAtOnce) {
  create();
  ASSERT_TRUE(xmr().is_open());
  // Before the first tick there is neither a start nor a problem, so the status has its own words
  // for that stage.
  EXPECT_EQ(status().sync_words, "Asking Monero nodes for your XMR\u2026");
  EXPECT_EQ(status().sync_phrase, Phrase("coins.line.xmrAsking"));
  // This one tick does two things: it picks and saves the start, then tries to scan and fails. The
  // start must survive that failure.
  xmr().tick();
  const auto s = XmrSettings::load(lc.folder.wallet());
  ASSERT_TRUE(s.start);
  // The height is 5,040 below 2,240,000, just as the highest allowed start in the restored
  // wallet's test, 2,245,040, is 5,040 above it. The third field is false here and true when a
  // start is set by hand.
  EXPECT_EQ(*s.start, (XmrStart{address(), 2'234'960, false, false}));
  auto st = status();
  EXPECT_EQ(st.scan_from, 2'234'960u);
  // The nodes serve no blocks: the problem shows, nothing is lost.
  EXPECT_EQ(st.sync, "problem");
  EXPECT_EQ(st.sync_words,
            "Your XMR couldn't be checked: not enough Monero nodes answered properly. It will be tried "
            "again; nothing was changed.");
  EXPECT_EQ(st.sync_phrase, Phrase("coins.line.xmrNotEnoughProperly"));

  // Fresh subaddresses at once, never one given before, a restart included.
  std::vector<std::string> given;
  for (int i = 0; i < 2; ++i) {
    auto r = xmr().receive();
    ASSERT_TRUE(r) << r.error();
    given.push_back(r->address);
  }
  // Locking closes the Monero state, so the third address can differ from the first two only if
  // the record of what was given outlives that state. Receiving works here although the scan
  // failed, because the wallet was created and has no earlier addresses to find.
  lc.core->session().lock_wallet();
  EXPECT_FALSE(xmr().is_open());
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  ASSERT_TRUE(xmr().is_open());
  auto third = xmr().receive();
  ASSERT_TRUE(third) << third.error();
  given.push_back(third->address);
  EXPECT_NE(given[0], given[1]);
  EXPECT_NE(given[2], given[0]);
  EXPECT_NE(given[2], given[1]);
  auto primary = xmr().primary_address();
  ASSERT_TRUE(primary);
  // A standard Monero address has 95 characters in its base58 form.
  EXPECT_EQ(primary->size(), 95u);
}

TEST_F(MoneroStateTest, WithOneOperatorNoStartIsChosen) {
  // The second node now fails, which leaves one answer. A start must not rest on a single
  // operator's word, so the tick saves nothing and a later one can try again.
  nodes[1]->at.reset();
  create();
  xmr().tick();
  EXPECT_FALSE(XmrSettings::load(lc.folder.wallet()).start);
  EXPECT_EQ(status().sync_words, "Your XMR couldn't be checked: not enough Monero nodes answered. It will be tried again.");
  EXPECT_FALSE(agreed_tip_height({nodes[0], nodes[1]}));
  auto same = std::make_shared<HeightNode>("a", 2'250'020);  // one operator twice
  // Two answers, 2,250,000 and 2,250,020, still give no tip, because both nodes carry the label
  // "a". With the label "c" on the second they agree, and the lower height is the result.
  EXPECT_FALSE(agreed_tip_height({nodes[0], same}));
  EXPECT_EQ(agreed_tip_height({nodes[0], std::make_shared<HeightNode>("c", 2'250'020)}), 2'250'000u);
}

TEST_F(MoneroStateTest, ARestoredWalletWaitsForAChosenStart) {
  restore();
  // Two ticks run so that neither the first nor a repeated one picks a start. An automatic start
  // could miss payments made to these words before the restore.
  xmr().tick();
  xmr().tick();
  EXPECT_FALSE(XmrSettings::load(lc.folder.wallet()).start);
  EXPECT_EQ(status().sync, "needs_start");
  EXPECT_EQ(xmr().receive().error().english(),
            "XMR is still starting. Try again in a moment, once it says where it is looking from.");

  const std::uint64_t bound = xmr_start_upper_bound(kXmrReferenceTime);
  EXPECT_EQ(bound, 2'245'040u);
  // The bound itself is allowed and one block more is refused, so the limit is inclusive. The
  // refusal names the requested block, 2,245,041, not the bound.
  const auto too_high = xmr().set_scan_from(bound + 1);
  ASSERT_FALSE(too_high);
  EXPECT_EQ(too_high.error().english(), "Monero hasn't reached block 2245041 yet. Choose an earlier date.");
  EXPECT_EQ(too_high.error().phrase(), Phrase("refusals.xmrBlockNotReached", {PhraseValue::of_count(bound + 1)}));
  auto v = xmr().set_scan_from(bound);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->start, (XmrStart{address(), bound, true, false}));
  EXPECT_EQ(status().scan_from, bound);
  // Not caught up yet: a restored wallet is given no address.
  EXPECT_EQ(xmr().receive().error().english(),
            "The wallet is still looking through the Monero chain. A new address is given once it's "
            "done, so it never repeats one already used.");

  // The first date lies a day ahead: at two minutes a block that is 720 more blocks, 2,240,720,
  // less 5,040, giving 2,235,680. Times 0 and 1 come long before the chain began and must stop at
  // block 0 rather than wrap around as unsigned numbers.
  struct Date {
    std::uint64_t time;
    std::uint64_t height;
  } dates[] = {{kXmrReferenceTime + 86'400, 2'240'720 - 5'040}, {0, 0}, {1, 0}};
  for (const auto& d : dates) {
    auto r = xmr().set_scan_from_date(d.time);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->start->height, d.height) << d.time;
  }
  // On a chain shorter than the date's height (a local test chain of 330
  // blocks) the look starts below its tip, not past its end.
  for (auto& n : nodes) n->at = 330;
  auto short_chain = xmr().set_scan_from_date(kXmrReferenceTime);
  ASSERT_TRUE(short_chain) << short_chain.error();
  // The tip of 330 is less than the 5,040 blocks taken off, so the start is held at 0.
  EXPECT_EQ(short_chain->start->height, 0u);
  for (auto& n : nodes) n->at = 20'000;
  short_chain = xmr().set_scan_from_date(kXmrReferenceTime);
  ASSERT_TRUE(short_chain) << short_chain.error();
  // With a tip of 20,000 the same subtraction leaves 14,960, so the nodes' tip takes the place of
  // the much higher block the date alone would give.
  EXPECT_EQ(short_chain->start->height, 20'000u - 5'040u);
  const auto log = lc.core->app_log().lines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const auto& l) { return l.text == "XMR scanning starts again from block 0"; }));
}

TEST_F(MoneroStateTest, StatusWordsGoInTheirOrderAndAHeavyBlockCanBeLetThrough) {
  restore();
  xmr().tick();
  // With no heavy block recorded, the request is refused instead of storing a permission for a
  // later block.
  EXPECT_EQ(xmr().allow_heavy_block().error(), contract::Message(Phrase("refusals.xmrNoHeavyBlock"),
                                                                  "No Monero block is waiting to be let through."));
  xmr().with_state([](XmrState* s) { s->problem = "some problem"; });
  EXPECT_EQ(status().sync, "problem");  // over needs_start
  // The problem set just before is still there, so "heavy" has to come before "problem" in the
  // order, as "problem" came before "needs_start".
  xmr().with_state([](XmrState* s) { s->heavy_block = 2'240'100; });
  auto st = status();
  EXPECT_EQ(st.sync, "heavy");
  EXPECT_EQ(st.sync_words,
            "Monero block 2240100 is too heavy to scan quickly; scanning stopped there. You can let it "
            "through: it may keep this computer busy for a while.");
  // Without a scan there is nothing to let through yet.
  EXPECT_EQ(xmr().allow_heavy_block().error(),
            contract::Message(Phrase("refusals.xmrOpensWhenUnlocked"), "XMR opens when this wallet is unlocked."));
  // Choosing a start gives the state a scan, which the permission needs. The heavy block is then
  // set again, so the check doesn't depend on whether the mark outlived that change.
  ASSERT_TRUE(xmr().set_scan_from(2'240'000));
  xmr().with_state([](XmrState* s) { s->heavy_block = 2'240'100; });
  ASSERT_TRUE(xmr().allow_heavy_block());
  EXPECT_NE(status().sync, "heavy");
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  // The permission is read back from the saved record and not from the open state, so this proves
  // it would survive a restart. It holds the block's height, 2,240,100, and not a general yes.
  auto loaded = XmrScan::load(ctx->seal, ctx->address);
  ASSERT_TRUE(loaded.store.scan);
  EXPECT_EQ(loaded.store.scan->allow_heavy, 2'240'100u);

  // `next` is the first block not yet scanned, so the words name the one before it: 2,240,235
  // gives block 2,240,234, and 2,240,500 less that leaves 266 to go.
  xmr().with_state([](XmrState* s) {
    s->tip = 2'240'500;
    s->scan->next = 2'240'235;
  });
  EXPECT_EQ(status().sync_words,
            "Looking for your XMR: block 2240234 of 2240500 (266 to go). Amounts may be missing until "
            "it's done.");
  EXPECT_EQ(status().sync_phrase,
            Phrase("coins.line.xmrScanning",
                   {PhraseValue::of_count(2'240'234), PhraseValue::of_count(2'240'500), PhraseValue::of_count(266)}));
  EXPECT_EQ(scan_progress_text(1234, 2'234'567),
            "Looking for your XMR: block 1234 of 2234567 (2233333 to go). Amounts may be missing until "
            "it's done.");
  EXPECT_EQ(format_grouped(0), "0");
  EXPECT_EQ(format_grouped(100), "100");
  EXPECT_EQ(format_grouped(1'000), "1,000");
  // The price is in millionths of a dollar, so 150,123,456 reads as 150.12. At an hour old it
  // still counts as fresh.
  lc.core->coins().set_price(FeatureSlot::monero, CoinPrice{150'123'456, kXmrReferenceTime - 3'600});
  EXPECT_EQ(status().price_usd, "150.12");
  EXPECT_TRUE(status().price_fresh);
}

TEST(MoneroStatusWords, EachScanErrorIsAPhraseOfItsKind) {
  using K = xmr::XmrScanError::Kind;
  // The first three errors share one phrase, as they all come down to nodes not answering
  // properly. The heavy error is the one that carries a value, its block height, so that row also
  // checks the number reaches the phrase.
  const std::pair<xmr::XmrScanError, Phrase> cases[] = {
      {xmr::XmrScanError::not_enough(1, 2), Phrase("coins.line.xmrNotEnoughProperly")},
      {xmr::XmrScanError::inconsistent("a gap"), Phrase("coins.line.xmrNotEnoughProperly")},
      {xmr::XmrScanError::of(K::Node), Phrase("coins.line.xmrNotEnoughProperly")},
      {xmr::XmrScanError::of(K::Disagree), Phrase("coins.line.xmrDisagree")},
      {xmr::XmrScanError::of(K::DeepReorg), Phrase("coins.line.xmrDeepReorg")},
      {xmr::XmrScanError::of(K::NewerProtocol), Phrase("coins.line.xmrNewerProtocol")},
      {xmr::XmrScanError::heavy(2'240'101), Phrase("coins.line.xmrHeavyScan", {PhraseValue::of_count(2'240'101)})},
      {xmr::XmrScanError::of(K::KeysUnusable), Phrase("coins.line.xmrKeysUnusable")},
      {xmr::XmrScanError::of(K::TooManyOutputs), Phrase("coins.line.xmrTooManyOutputs")},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(xmr_scan_problem_phrase(error), want) << error.message();
}

// On the main network a scan start by date is refused in the page's words.
TEST(MoneroMainNetwork, AScanStartByDateIsRefusedWithItsPhrase) {
  PinEnv pins;
  // This test builds its own core because the fixture's runs on the test network. No node source
  // is set: the refusal has to come before any node is needed.
  LightCore lc({}, app_core_testing::loopback_services(), Network::mainnet);
  ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
  const auto r = lc.core->coins().monero().set_scan_from_date(kXmrReferenceTime);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), "XMR works on Monero's test network only until its security review.");
  EXPECT_EQ(r.error().phrase(), Phrase("refusals.xmrTestNetworkOnly"));
}

TEST_F(MoneroStateTest, DamagedRecordsAreSetAsideAndTheScanBeginsAgain) {
  restore();
  ASSERT_TRUE(xmr().set_scan_from(2'240'000));
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  // Records whose JSON is not a scan record, sealed as the wallet seals.
  const std::uint8_t junk[] = {'[', ']'};
  // Sealing the junk with the wallet's own seal lets it pass the unsealing, so it is the reading
  // of the record that fails. A file of plain junk would test a different failure.
  ASSERT_TRUE(history_file::write(ctx->seal, kXmrScanFile, junk));
  // The open state may still hold good records in memory. Locking and unlocking makes the next
  // tick read the file.
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  xmr().tick();
  const auto s = XmrSettings::load(lc.folder.wallet());
  ASSERT_TRUE(s.start);
  // The chosen height is kept, and `reset` marks that scanning starts over from it, so the user
  // doesn't have to pick a date again.
  EXPECT_TRUE(s.start->reset);
  EXPECT_EQ(s.start->height, 2'240'000u);
  auto st = status();
  EXPECT_EQ(st.sync, "problem");
  EXPECT_NE(st.sync_words.find("couldn't be read, so they were set aside"), std::string::npos);
  EXPECT_EQ(st.sync_phrase, Phrase("coins.line.xmrDamaged"));
  EXPECT_EQ(st.scan_from, 2'240'000u);
  // Each comparison adds 0 or 1, and `rfind` from position 0 tests for the prefix. Exactly one
  // match shows the damaged file was kept under a new name, once, and not deleted.
  std::size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(lc.folder.wallet()))
    aside += e.path().filename().string().rfind("xmr_scan.json.damaged-", 0) == 0;
  EXPECT_EQ(aside, 1u);
}

TEST_F(MoneroStateTest, ATickClosedWhileItWorksKeepsItsResultsOut) {
  create();
  xmr().tick();
  ASSERT_TRUE(status().scan_from);
  // The wallet's Monero is closed and opened again while the tick asks
  // its nodes: nothing of that tick reaches the new state.
  nodes[0]->once = [this] {
    // This runs on the node's helper thread while the tick waits for a height. If the tick held
    // the state's lock across that call, the closing could not finish and the test would hang.
    xmr().close();
    xmr().open();
  };
  // The tick began with the old state and ends with a new one in place. Its scan, problem and tip
  // belong to the old one, so all three must still be empty afterwards.
  xmr().tick();
  ASSERT_TRUE(xmr().is_open());
  xmr().with_state([](XmrState* s) {
    EXPECT_FALSE(s->scan);
    EXPECT_FALSE(s->problem);
    EXPECT_FALSE(s->tip);
  });
  // The next tick publishes again, from the saved records.
  xmr().tick();
  EXPECT_TRUE(status().scan_from);
}

TEST_F(MoneroStateTest, TheOwnNodeNeedsThePasswordAndADaysWait) {
  const contract::Message no_wallet(Phrase("refusals.createWalletFirst"), "Create or restore a wallet first.");
  EXPECT_EQ(xmr().set_enabled(true).error(), no_wallet);
  EXPECT_EQ(xmr().set_own_node("http://127.0.0.1:18081", std::nullopt).error(), no_wallet);
  restore();
  // The refusal is the address check's own message with its first letter made a capital, so the
  // first letters are compared after the same change.
  EXPECT_EQ(xmr().set_own_node("ftp://example.org", std::nullopt).error().english().substr(0, 1),
            std::string(1, static_cast<char>(std::toupper(
                               static_cast<unsigned char>(xmr::node::check_node_url("ftp://example.org")
                                                              .error()
                                                              .message()[0])))));
  const std::string url = "http://127.0.0.1:18081";
  EXPECT_EQ(xmr().set_own_node(url, std::nullopt).error(),
            contract::Message(Phrase("refusals.xmrNeedsPassword"), "Using your own Monero node needs your password."));
  const auto wrong = xmr().set_own_node(url, "not it");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().english(), "Using your own Monero node needs your password, and that password is not right.");
  EXPECT_TRUE(wrong.error().phrase());
  const std::uint64_t generation = xmr().generation();
  // The spaces around the address are trimmed before it is stored, as the comparison with the
  // plain `url` shows. Even with the right password the node goes into `own_node_waiting`, not
  // into `own_node`.
  auto chosen = xmr().set_own_node("  " + url + " ", kPassword);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->own_node, std::nullopt);
  EXPECT_EQ(chosen->own_node_waiting, url);
  ASSERT_TRUE(chosen->own_node_from);
  // Still open on the public nodes, showing the waiting change.
  EXPECT_EQ(xmr().generation(), generation);
  xmr().with_state([&](XmrState* s) {
    EXPECT_FALSE(s->own_node);
    EXPECT_EQ(s->own_node_from, chosen->own_node_from);
    EXPECT_EQ(s->nodes.size(), 2u);
  });
  // Nothing happens before the day is over; then the tick takes it up.
  xmr().tick();
  EXPECT_EQ(xmr().generation(), generation);
  // The wallet's wait runs on both its clocks: the chain's time too.
  const std::uint64_t at = *chosen->own_node_from;
  // The clock is set to exactly the promised second, so the wait must count as over at that moment
  // and not one second later.
  lc.clock.set_unix_seconds(at);
  // Moving the computer's clock alone would not end the wait. The chain time is saved in the
  // wallet's safety state to bring the second clock to the same moment.
  ASSERT_TRUE(lc.core->session().with_open([at](Wallet& w) {
    auto st = w.safety().state();
    if (!st) return false;
    st->chain_time = at;
    return w.safety().save(*st).has_value();
  }));
  xmr().tick();
  EXPECT_GT(xmr().generation(), generation);
  const auto log = lc.core->app_log().lines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& l) {
    return l.text == "The Monero node change chosen a day ago is now in effect";
  }));
  xmr().with_state([&](XmrState* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->own_node, url);
    // The own node replaces the two public ones instead of joining them, so from here a single
    // node answers for the wallet.
    ASSERT_EQ(s->nodes.size(), 1u);
    EXPECT_TRUE(s->nodes[0]->is_own());
  });
  EXPECT_FALSE(xmr().settings().own_node_waiting);
  // The node in use again: no password; cleared: public nodes at once.
  EXPECT_TRUE(xmr().set_own_node(url, std::nullopt));
  // Going back to the public nodes takes neither a password nor a day's wait, unlike moving to a
  // new own node.
  auto cleared = xmr().set_own_node(std::nullopt, std::nullopt);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(cleared->own_node);
  xmr().with_state([&](XmrState* s) {
    EXPECT_FALSE(s->own_node);
    EXPECT_EQ(s->nodes.size(), 2u);
  });
  // Locked: the file's switch and start, no own node.
  ASSERT_TRUE(xmr().set_own_node(url, kPassword));
  lc.core->session().lock_wallet();
  // All three fields must be empty when locked, the waiting address and its time included.
  const auto locked = xmr().settings();
  EXPECT_FALSE(locked.own_node || locked.own_node_waiting || locked.own_node_from);
}

// A payment the nodes took whose wallet record couldn't be written yet
// outlives the reopening on the chosen node (the files can't be written
// while that tick runs), and the next tick writes it.
TEST_F(MoneroStateTest, ARecordStillToWriteOutlivesTheNodeChange) {
  restore();
  auto chosen = xmr().set_own_node("http://127.0.0.1:18081", kPassword);
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_TRUE(chosen->own_node_from);
  const std::uint64_t at = *chosen->own_node_from;
  lc.clock.set_unix_seconds(at);
  std::string problem;
  // A hold id of 0 means that some step failed, and `problem` carries the reason for the hold
  // itself. The price goes in before the hold so that there is one to count it by: 1,000,000,000
  // at twelve decimals is 0.001 XMR, about 16 cents at 160 dollars.
  auto hold = lc.core->session().with_open([&](Wallet& w) -> std::uint64_t {
    auto st = w.safety().state();
    if (!st) return 0;
    st->chain_time = at;
    if (!w.safety().save(*st) || !wallet::note_price(w, "XMR", 160'000'000)) return 0;
    auto held = wallet::hold_usd_payment(w, safety::CoinPayment{"XMR", "a payee", 1'000'000'000, 0, 0, 12, false},
                                         std::nullopt);
    if (!held) problem = held.error().message();
    return held ? held->id : 0;
  });
  ASSERT_TRUE(hold && *hold != 0) << problem;
  // The 999 stands for a failed read. If both reads failed, the last check would compare 999 with
  // 1,000, so it can't pass by accident.
  const auto paid = [&]() -> std::size_t {
    auto n = lc.core->session().with_open([](Wallet& w) -> std::size_t {
      auto st = wallet::safety_snapshot(w);
      return st ? st->usd.paid.size() : 999;
    });
    return n ? *n : 999;
  };
  const auto unrecorded = [&] { return xmr().unrecorded_count(); };
  const std::size_t before = paid();
  PreparedXmrPayment unwritten;
  unwritten.hold_id = *hold;
  xmr().keep_unrecorded(unwritten);
  const std::uint64_t generation = xmr().generation();
  {
    // File writes fail until this object leaves its block. The tick inside must therefore take up
    // the node change and keep the unwritten payment in memory; the tick after the block can write
    // again.
    test::FileWritesFail writes_fail;
    xmr().tick();
  }
  // The higher generation proves that the state was really reopened during the failing tick.
  // Without that, the count below would show nothing about surviving a reopening.
  ASSERT_GT(xmr().generation(), generation);
  ASSERT_TRUE(xmr().with_state([](XmrState* s) { return s && s->own_node.has_value(); }));
  EXPECT_EQ(unrecorded(), 1u);
  EXPECT_EQ(paid(), before);
  xmr().tick();
  EXPECT_EQ(unrecorded(), 0u);
  EXPECT_EQ(paid(), before + 1);
}

// Records with a payment handed to the nodes (its input pending) and a
// pending mark no payment of `sent` names, saved where the state reads them.
void save_payments(Monero& m, std::uint64_t signed_at, std::uint64_t orphan_at) {
  auto ctx = m.scan_context();
  ASSERT_TRUE(ctx);
  XmrStore s = XmrStore::fresh(ctx->address, ctx->seal);
  s.scan = xmr::ScanState::fresh(2'240'000);
  s.scan->next = 2'240'100;
  // The two outputs get different keys, key images and transactions so that they aren't taken for
  // one. Both heights lie below `next`, so they belong to the part already scanned.
  xmr::Owned a, b;
  a.key.fill(1);
  a.key_image.fill(1);
  a.tx.fill(1);
  a.amount = 5;
  a.height = 2'240'010;
  a.pending = xmr::PendingMark{xmr::Hash32{0xaa}, signed_at};
  b.key.fill(2);
  b.key_image.fill(2);
  b.tx.fill(2);
  b.amount = 7;
  b.height = 2'240'011;
  b.pending = xmr::PendingMark{xmr::Hash32{0xbb}, orphan_at};
  s.scan->outputs = {a, b};
  // The hash 0xaa matches the mark on `a`, which makes that a known payment. Nothing here names
  // 0xbb, so the mark on `b` must be found as an orphan.
  s.sent = {{xmr::Hash32{0xaa}, {1, 2, 3}, signed_at, std::nullopt}};
  s.source = "http://127.0.0.1:1";  // scanned with another node
  ASSERT_TRUE(XmrScan::save(s));
}

TEST_F(MoneroStateTest, PaymentsNoNodeHasAreGivenUpAfterHalfAnHour) {
  restore();
  ASSERT_TRUE(xmr().set_scan_from(2'240'000));
  const std::uint64_t now = lc.clock.unix_seconds();
  save_payments(xmr(), now - 100, now - 100);
  // The records were saved behind the open state's back, so the wallet is locked and unlocked to
  // have them loaded.
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  xmr().tick();
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  auto kept = XmrScan::load(ctx->seal, ctx->address).store;
  // Too young to give up: kept and counted; the node change waits.
  ASSERT_EQ(kept.sent.size(), 1u);
  EXPECT_EQ(kept.source, "http://127.0.0.1:1");
  EXPECT_EQ(kept.orphans.size(), 1u);
  EXPECT_EQ(status().waiting, 1u);

  // Half an hour later, at the next two-minute check, neither operator has
  // them: both are given up, their marks kept as given-up hashes.
  lc.clock.set_unix_seconds(now + 1'800);
  // The payment was signed 100 seconds before `now` and is 1,900 seconds old at this tick, past
  // the 1,800 of half an hour. Both nodes have an empty `has`, so both deny the two transactions.
  xmr().tick();
  auto after = XmrScan::load(ctx->seal, ctx->address).store;
  EXPECT_TRUE(after.sent.empty());
  EXPECT_TRUE(after.orphans.empty());
  for (const auto& o : after.scan->outputs) {
    EXPECT_FALSE(o.pending);
    // Clearing the pending mark makes the money spendable again. The hash moves to `given_up`, so
    // the output still remembers the payment that might yet turn up.
    EXPECT_EQ(o.given_up.size(), 1u);
  }
  EXPECT_EQ(status().waiting, 0u);
  // Nothing on its way any more: the next tick takes the node change up.
  EXPECT_EQ(after.source, "http://127.0.0.1:1");
  // The change of source takes a tick of its own: the one that gave the payments up still left the
  // old source in the record. Here it becomes empty, as no own node is set.
  xmr().tick();
  EXPECT_EQ(XmrScan::load(ctx->seal, ctx->address).store.source, std::nullopt);
  const auto log = lc.core->app_log().lines();
  auto logged = [&](const std::string& t) {
    return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.text == t; });
  };
  EXPECT_TRUE(logged("An XMR payment no Monero node had was given up; its money counts again, and your next XMR "
                     "payment cancels it"));
  EXPECT_TRUE(logged("An XMR payment taken out of the chain never came back; its money counts again"));
}

// A payment in a block stays kept until it is ten blocks deep, but only
// the one no block holds yet counts as on its way.
TEST_F(MoneroStateTest, OnlyPaymentsNoBlockHoldsCountAsOnTheirWay) {
  restore();
  ASSERT_TRUE(xmr().set_scan_from(2'240'000));
  const std::uint64_t now = lc.clock.unix_seconds();
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  XmrStore s = XmrStore::fresh(ctx->address, ctx->seal);
  s.scan = xmr::ScanState::fresh(2'240'000);
  s.scan->next = 2'240'100;
  xmr::Owned in_block, waiting;
  in_block.key.fill(1);
  in_block.key_image.fill(1);
  in_block.tx.fill(1);
  in_block.amount = 5;
  in_block.height = 2'240'010;
  // The spending block is 2,240,095 and scanning has reached 2,240,099, so the payment is about
  // five blocks deep. That is short of ten, and it must stay in `sent`.
  in_block.spent = xmr::SpentBy{xmr::Hash32{0xaa}, 2'240'095};
  waiting.key.fill(2);
  waiting.key_image.fill(2);
  waiting.tx.fill(2);
  waiting.amount = 7;
  waiting.height = 2'240'011;
  waiting.pending = xmr::PendingMark{xmr::Hash32{0xbb}, now - 100};
  s.scan->outputs = {in_block, waiting};
  s.sent = {{xmr::Hash32{0xaa}, {1, 2, 3}, now - 200, std::nullopt},
            {xmr::Hash32{0xbb}, {4, 5, 6}, now - 100, std::nullopt}};
  ASSERT_TRUE(XmrScan::save(s));
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  xmr().tick();
  // The context is fetched again because the first one was taken before the wallet was locked and
  // reopened.
  ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(XmrScan::load(ctx->seal, ctx->address).store.sent.size(), 2u);
  EXPECT_EQ(status().waiting, 1u);
}

TEST_F(MoneroStateTest, APaymentOneOperatorHasIsKept) {
  restore();
  ASSERT_TRUE(xmr().set_scan_from(2'240'000));
  const std::uint64_t now = lc.clock.unix_seconds();
  // At 4,000 seconds both payments are well past the half hour, so age alone would have them given
  // up. What keeps them is the second node's answer: one operator having the transaction is
  // enough.
  save_payments(xmr(), now - 4'000, now - 4'000);
  nodes[1]->has = {xmr::Hash32{0xaa}, xmr::Hash32{0xbb}};
  lc.core->session().lock_wallet();
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  xmr().tick();
  auto ctx = xmr().scan_context();
  ASSERT_TRUE(ctx);
  auto kept = XmrScan::load(ctx->seal, ctx->address).store;
  EXPECT_EQ(kept.sent.size(), 1u);
  EXPECT_EQ(kept.orphans.size(), 1u);
  // Even the same height as before is refused. Starting over would put aside the records that tie
  // the pending inputs to their payments.
  const auto on_its_way = xmr().set_scan_from(2'240'000);
  ASSERT_FALSE(on_its_way);
  EXPECT_EQ(on_its_way.error().english(),
            "A payment of this wallet's is still on its way. Change where scanning starts once it has gone "
            "through.");
  EXPECT_EQ(on_its_way.error().phrase(), Phrase("refusals.xmrOnItsWay"));
}

}  // namespace
}  // namespace solvenby::app
