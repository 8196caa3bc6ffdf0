// Helper nodes and delegations through a full-node AppCore on regtest
// (helpers and delegations open from genesis): the wallet self-stakes as a
// helper on this computer, "helper.json" is written only for that stake,
// the record registers, updates and retires, the helper list shows it, the
// wallet's own stake is handed to it and the runtime signs its votes, and
// the delegation tick tells a change another wallet of the same words sent
// from this wallet's own; the set-up view, the server steps and the
// commission heights as tables; light mode's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app_core/settings/delegations_file.h"
#include "app_core/settings/helper_file.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/helper_lookups.h"
#include "common/amount.h"
#include "common/hex.h"
#include "common/testing/eventually.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/vote.h"
#include "contract/catalog.h"
#include "light/testing/header_chain.h"
#include "node/net/node.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app_core_testing::LightCore;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr const char* kPassword = "correct horse battery";
// The same words also restore a second wallet in the notice test further down, which gives both
// wallets the same stake keys.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Title of the security notice, looked for both after a foreign change and again after the file
// that records known changes was damaged.
constexpr const char* kNewsTitle = "A change to your stake's votes you may not have made";

// Fixture of a restored and funded wallet. Its helpers depend on each other's order:
// register_helper needs the self-stake already in a block, since a record prepared without one is
// refused, and plain_stake may be called at any point while coins are left.
class Helpers : public ::testing::Test {
 protected:
  // The wallet is restored before it is paid and synced, so that its keys exist by the time coins
  // are sent to it. A failed restore ends the set-up here, as nothing after it could work.
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    // The finder's coinbases of the first 45 blocks, matured, pay the
    // wallet enough for a self-stake of 100 and two stakes of 10.
    m.mine_to_finder(40);
    // 45 payments of 3 coins make 135. The self-stake of 100 and two stakes of 10 take 120, which
    // leaves 15 coins for fees and change; a test that needs another stake of 10 has to watch this
    // margin.
    for (std::uint64_t h = 1; h <= 45; ++h) m.pay_wallet(h, 3 * kCoin);
    // One more block and then the sync, in this order, so that the wallet has seen its payments
    // before a test prepares a stake from them.
    m.mine_to_finder(1);
    m.sync_wallet();
  }
  std::filesystem::path wallet_file(std::string_view name) { return m.folder.wallet() / name; }
  // Reads the helper key the wallet already holds and makes none, so it fails the test when called
  // before a helper stake on this computer was prepared.
  std::string wallet_helper_key() {
    auto key = core.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
      auto k = wallet::helper_node_public_key(w);
      // Two different cases end here: the read itself failed, or it worked and the wallet holds no
      // helper key yet.
      if (!k || !*k) return fail(std::string("no helper key"));
      return app::helpers::key_text(**k);
    });
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a string. The empty string returned after a failure then makes the
    // later comparisons fail too.
    EXPECT_TRUE(key) << key.error();
    return key.value_or("");
  }
  // A self-stake of 100 coins confirmed and mined; the helper's key text.
  std::string self_stake() {
    // The two empty arguments are the key file and its password, which a helper on a server must
    // have and one on this computer does without.
    auto p = core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {});
    EXPECT_TRUE(p) << p.error();
    ScriptedApprover yes({ScriptedAnswer::approve()});
    // Stakes, the helper's self-stake included, are confirmed through sends(), while helper
    // records and delegations are confirmed through staking().
    auto sent = core.sends().confirm_staking(yes);
    EXPECT_TRUE(sent) << sent.error();
    EXPECT_TRUE(core.mining().dev_mine(1));
    return wallet_helper_key();
  }
  // A register record confirmed and mined.
  void register_helper() {
    // The spaces around 2.5 are deliberate: the commission is trimmed and shown as 2.50. The empty
    // payout lets the record pay to the helper's own payout address.
    auto r = core.staking().prepare_helper_record("register", "Oak", " 2.5 ", {}, {});
    ASSERT_TRUE(r) << r.error();
    ScriptedApprover yes({ScriptedAnswer::approve()});
    auto sent = core.staking().confirm_helper_record(yes);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(core.mining().dev_mine(1));
  }
  // An ordinary stake of 10 coins confirmed and mined; its id.
  std::string plain_stake() {
    // The list is taken before the stake is made, because confirm_staking doesn't tell which
    // output holds the stake. The new stake is then the one row that the earlier list lacks.
    auto before = core.session().with_open([](Wallet& w) { return *wallet::stake_list(w); });
    EXPECT_TRUE(core.staking().prepare_stake("10"));
    ScriptedApprover yes({ScriptedAnswer::approve()});
    EXPECT_TRUE(core.sends().confirm_staking(yes));
    EXPECT_TRUE(core.mining().dev_mine(1));
    auto after = core.session().with_open([](Wallet& w) { return *wallet::stake_list(w); });
    for (const StakeRow& s : *after) {
      bool old = false;
      // A stake is known by its transaction id and output number together, so both are compared;
      // one transaction could hold more than one output.
      for (const StakeRow& b : *before) old = old || (b.txid == s.txid && b.vout == s.vout);
      // The id has the form of the transaction id, a colon and the output number, the same text
      // that prepare_delegation takes and that the stake views carry.
      if (!old) return app::helpers::stake_id_text(OutPoint{s.txid, s.vout});
    }
    // Marks the test as failed but lets it go on, so callers get an empty id that matches no
    // listed stake.
    ADD_FAILURE() << "no new stake";
    return {};
  }
  std::vector<Notice> notices_of(std::vector<Notice> all, std::string_view title) {
    std::vector<Notice> out;
    for (Notice& n : all)
      if (n.title == title) out.push_back(std::move(n));
    return out;
  }

  // Members are built in the order declared and destroyed in reverse, so the environment is in
  // place before the core is made and outlasts it.
  PinEnv env;
  MinedCore m;
  // Refers into the member above, so it has to stay declared after it.
  AppCore& core = *m.core;
};

// Follows the helper file through the ways a prepared self-stake can end: refused, cancelled,
// replaced by another stake, and sent. The file may appear after the last one alone, as otherwise
// it would name a helper that has no self-stake.
TEST_F(Helpers, TheSelfStakeWritesTheHelperFileOnlyWhenItsOwnStakeIsSent) {
  struct Refusal {
    const char* amount;
    std::string text;
  };
  // The second amount is 0.00000001 below the minimum of 100, so it shows that the limit is
  // compared exactly and not after rounding.
  const Refusal refusals[] = {
      {"abc", "Enter the self-stake as a number, for example 150."},
      {"99.99999999", "A helper's self-stake is at least 100 SLVB."},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(core.staking().prepare_helper_stake(r.amount, app::RunsOn::this_computer, {}, {}).error().english(),
              r.text);
  // The refusal carries a phrase key beside its English text, so that it can be worded in another
  // language.
  EXPECT_EQ(core.staking().prepare_helper_stake("abc", app::RunsOn::this_computer, {}, {}).error().phrase(),
            Phrase("refusals.selfStakeNumber"));

  // Prepared, then cancelled: nothing is written.
  auto first = core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {});
  ASSERT_TRUE(first) << first.error();
  // The fee is compared with itself, so the test fixes the action, the amount and the last figure
  // but doesn't depend on what the fee comes to.
  EXPECT_EQ(*first, (app::StakingPreview{"helper stake", "100", first->fee, 20}));
  core.staking().cancel_staking();
  // Two answers serve the three confirms in this test: the first confirm has nothing prepared and
  // is refused, so the answers are left for the ordinary stake and the self-stake.
  ScriptedApprover yes({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  EXPECT_EQ(core.sends().confirm_staking(yes).error().english(), contract::english_of("refusals.nothingToConfirmYet"));
  EXPECT_FALSE(std::filesystem::exists(wallet_file("helper.json")));

  // Prepared for the helper, then replaced by an ordinary stake: sending
  // that one writes no helper file.
  ASSERT_TRUE(core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {}));
  // Preparing an ordinary stake has to displace the helper file held for the earlier one as well
  // as the stake itself. If the file stayed, confirming these 10 coins would write it.
  ASSERT_TRUE(core.staking().prepare_stake("10"));
  ASSERT_TRUE(core.sends().confirm_staking(yes));
  EXPECT_FALSE(std::filesystem::exists(wallet_file("helper.json")));

  // The self-stake itself: the file names this computer and the wallet's
  // key (the same key on every prepare).
  const std::string key = wallet_helper_key();
  ASSERT_TRUE(core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {}));
  // Preparing again must reuse the wallet's helper key. A new key each time would leave an earlier
  // self-stake tied to a key that the file no longer names.
  EXPECT_EQ(wallet_helper_key(), key);
  ASSERT_TRUE(core.sends().confirm_staking(yes));
  const auto file = app::HelperFile::load(m.folder.wallet());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->runs_on, app::RunsOn::this_computer);
  EXPECT_EQ(file->node_key, key);
  ASSERT_TRUE(file->payout_lock);
  // 64 hex digits are the 32 bytes that a payout address encodes.
  EXPECT_EQ(file->payout_lock->size(), 64u);
  ASSERT_TRUE(core.staking().helper_payout_address());
  // Decodes the address back to its bytes, to show that the address offered to the user and the
  // lock kept in the file name the same destination.
  EXPECT_EQ(address::decode(core.params().address_prefix, *core.staking().helper_payout_address())->hex(),
            *file->payout_lock);
}

// Once the network has the stake, a failed save can't undo it. The confirm step therefore still
// succeeds, and the file is kept in memory, marked as sent, until a later helper tick manages to
// write it.
TEST_F(Helpers, AStakeTheNetworkTookWhoseFileFailedToSaveKeepsItsIdAndIsSavedByTheTick) {
  ASSERT_TRUE(core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {}));
  // A folder in the file's place makes the save fail.
  std::filesystem::create_directory(wallet_file("helper.json"));
  ScriptedApprover yes({ScriptedAnswer::approve()});
  auto sent = core.sends().confirm_staking(yes);
  // The result must be a success although the save failed: an error here would hide the stake's id
  // and invite the user to lock another 100 coins.
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->size(), 64u);
  const auto lines = core.app_log().lines();
  ASSERT_FALSE(lines.empty());
  // The failed save is told through the activity log, as its last line, since the confirm step's
  // result is taken up by the transaction id.
  EXPECT_EQ(lines.back().text, contract::english_of("refusals.helperSaveFailed"));
  core.staking().cancel_staking();  // the sent stake's file is not dropped

  // Removes the empty folder that blocked the name, so the next save can succeed. Nothing is
  // confirmed again after this; the tick alone has to write the file.
  std::filesystem::remove(wallet_file("helper.json"));
  core.staking().helper_tick();
  const auto file = app::HelperFile::load(m.folder.wallet());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->node_key, wallet_helper_key());
}

// A server helper signs with a key kept in its own encrypted file, made when the stake is
// prepared. The wallet's file only records where that key file is, so the password is asked for
// again whenever a record has to be signed.
TEST_F(Helpers, AServerHelperKeepsItsKeyInTheFileItMade) {
  const std::string path = (m.folder.data() / "helper.key").string();
  const std::string password = "a long key file password";
  struct Refusal {
    std::optional<std::string> key_file, password;
    std::string text;
  };
  // Each row leaves out one of the two things a server helper needs.
  const Refusal refusals[] = {
      {std::nullopt, password, "Choose where to save the helper's key file."},
      {path, std::nullopt, "Enter the key file's password."},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(core.staking().prepare_helper_stake("100", app::RunsOn::server, r.key_file, r.password).error().english(),
              r.text);
  // A refused prepare must not leave a key file behind. The second row names a real path, so a
  // file made before the password was checked would be found here.
  EXPECT_FALSE(std::filesystem::exists(path));

  // The first prepare makes the file; the second opens it and keeps its key.
  ASSERT_TRUE(core.staking().prepare_helper_stake("100", app::RunsOn::server, path, password));
  // The key file is there before anything was confirmed, unlike helper.json, which waits for the
  // stake to be sent.
  ASSERT_TRUE(std::filesystem::exists(path));
  auto again = core.staking().prepare_helper_stake("100", app::RunsOn::server, path, password);
  ASSERT_TRUE(again) << again.error();
  // A wrong password has to fail rather than replace the existing file with a new key, which would
  // lose the key of a stake already made. The confirm below still succeeds, so the failed prepare
  // left the one before it in place.
  EXPECT_FALSE(core.staking().prepare_helper_stake("100", app::RunsOn::server, path, "another password"));
  // One answer for the self-stake and one for the register record.
  ScriptedApprover yes({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_staking(yes));
  const auto file = app::HelperFile::load(m.folder.wallet());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->runs_on, app::RunsOn::server);
  EXPECT_EQ(file->key_file, std::filesystem::path(path));
  ASSERT_TRUE(core.mining().dev_mine(1));

  // The record is signed with the file's key; the wallet holds none.
  EXPECT_EQ(core.staking().prepare_helper_record("register", "Pine", "1", {}, {}).error().english(),
            "Enter the key file's password.");
  auto record = core.staking().prepare_helper_record("register", "Pine", "1", {}, password);
  ASSERT_TRUE(record) << record.error();
  ASSERT_TRUE(core.staking().confirm_helper_record(yes));
  ASSERT_TRUE(core.mining().dev_mine(1));
  auto setup = core.staking().helper_setup();
  ASSERT_TRUE(setup && setup->mine) << setup.error();
  EXPECT_TRUE(setup->mine->registered);
  EXPECT_EQ(setup->mine->runs_on, app::RunsOn::server);
  EXPECT_EQ(setup->mine->self_stake, "100");
  // The key is in a file meant for another machine, so the view mustn't claim that the helper runs
  // here even though its record is on the chain.
  EXPECT_FALSE(setup->mine->running_here);
  core.staking().helper_tick();  // a server helper never runs here
  EXPECT_FALSE(core.staking().helper_node_running());
}

// Takes one helper through its whole life on this computer: no stake, staked, registered,
// commission raised and retired. The steps build on one another, and the sequence number of its
// records counts up from 1 to 4 along the way.
TEST_F(Helpers, TheHelperRegistersUpdatesAndRunsHere) {
  auto before = core.staking().helper_setup();
  ASSERT_TRUE(before) << before.error();
  EXPECT_TRUE(before->available);
  EXPECT_EQ(before->reason, std::nullopt);
  EXPECT_EQ(before->min_self_stake, "100");
  // The cap is the network's own figure, helpers listed or not: with no
  // stake counting yet, a helper may carry nothing.
  EXPECT_EQ(before->cap, "0");
  EXPECT_EQ(before->active_helpers, 0u);
  EXPECT_EQ(before->mine, std::nullopt);
  // The record is bound to the self-stake, so it can't be prepared before that stake is in a
  // block.
  EXPECT_EQ(core.staking().prepare_helper_record("register", "Oak", "2", {}, {}).error().english(),
            "Lock the helper's self-stake first.");

  const std::string key = self_stake();
  auto staked = core.staking().helper_setup();
  ASSERT_TRUE(staked && staked->mine) << staked.error();
  EXPECT_EQ(staked->mine->key, key);
  // The stake is in a block but no record is, which is the one point in this test where
  // registering is the next step.
  EXPECT_EQ(staked->mine->stage, "ready to register");
  EXPECT_EQ(staked->mine->stage_phrase, Phrase("earn.helperRun.stage.readyToRegister"));
  EXPECT_FALSE(staked->mine->registered);
  EXPECT_EQ(staked->mine->self_stake, "100");
  // The first record carries number 1. Each record sent below takes the next number: 1 to
  // register, 2 to update, 3 to retire.
  EXPECT_EQ(staked->mine->next_seq, 1u);
  // A dash stands for the cap while the helper has no record; once it is registered, the network's
  // own figure takes its place.
  EXPECT_EQ(staked->mine->cap, "\u2014");
  // Staking by itself doesn't start the helper: that is left to the helper tick below.
  EXPECT_FALSE(staked->mine->running_here);

  // The stake scan finds the key before any record: the tick runs it.
  core.staking().helper_tick();
  EXPECT_TRUE(core.staking().helper_node_running());

  // Commission and payout are optional so that a row can tell a value left out from one left
  // blank.
  struct Refused {
    const char* action;
    std::optional<std::string> commission;
    std::optional<std::string> payout;
    std::string text;
  };
  // The action is matched letter for letter, so a capital or a leading space is refused. A missing
  // and a blank commission both ask for a choice, while 10.5 and 100 are numbers outside the
  // range. A payout left out falls back to the helper's own address, but a blank one is refused,
  // because the user emptied it.
  const Refused refused[] = {
      {"Register", "2", {}, "Unknown helper change."},
      {" register", "2", {}, "Unknown helper change."},
      {"register", {}, {}, "Choose a commission from 0% to 10%."},
      {"register", "  ", {}, "Choose a commission from 0% to 10%."},
      {"register", "10.5", {}, "The commission is a percent from 0 to 10, like 5 or 2.5."},
      {"register", "100", {}, "The commission is a percent from 0 to 10, like 5 or 2.5."},
      {"register", "2", "not an address", "That payout address isn't a Solvenby address of this network."},
      {"register", "2", "", "Choose where your commission is paid."},
      {"register", "2", " \t ", "Choose where your commission is paid."},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.action);
    EXPECT_EQ(core.staking().prepare_helper_record(r.action, "Oak", r.commission, r.payout, {}).error().english(),
              r.text);
  }

  auto record = core.staking().prepare_helper_record("register", "  Oak ", " 2.5 ", {}, {});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->action, "register");
  // The preview shows the values as they will be sent: the name without its spaces and the
  // commission with two decimals.
  EXPECT_EQ(record->name, "Oak");
  EXPECT_EQ(record->commission_percent, "2.50");
  // There is no earlier commission to change from, so a first registration has no height at which
  // a new one takes over.
  EXPECT_EQ(record->commission_from, std::nullopt);
  // Replaced during the approval: refused.
  ScriptedApprover held({ScriptedAnswer::approve().held()});
  // The confirm step waits inside the approver until release() is called, so it needs a thread of
  // its own while this one swaps the prepared record.
  std::thread confirm([&] {
    EXPECT_EQ(core.staking().confirm_helper_record(held).error().english(), contract::english_of("refusals.notWhatWasShown"));
  });
  // Makes sure that the approval is open before the record is replaced. Without this wait the
  // replacement could come first, and the confirm would then show and send it without any
  // conflict.
  held.wait_until_held();
  // The same terms paid elsewhere: another transaction.
  Hash256 elsewhere{};
  // Any 32 bytes will do, since nothing is spent from this address. It is encoded with this
  // network's prefix, because an address that doesn't decode here would be refused.
  elsewhere.bytes.fill(0x11);
  const std::string other_payout = *address::encode(core.params().address_prefix, elsewhere);
  ASSERT_TRUE(core.staking().prepare_helper_record("register", "Oak", "2.5", other_payout, {}));
  held.release();
  // Joined before the script's record of what was shown is read, so that the other thread has
  // finished with it.
  confirm.join();
  const auto shown = held.shown();
  // One question was asked. The replacement isn't offered in its place; the user has to confirm
  // anew.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Register your helper node");
  EXPECT_EQ(shown[0].button, "Send");
  EXPECT_EQ(shown[0].message,
            "Register your helper node. Commission 2.50%, paid to " +
                *core.staking().helper_payout_address() + ". The network fee is " + record->fee +
                " SLVB; no coins move otherwise.");
  // The same for the dialog to word, the commission a percent.
  EXPECT_EQ(shown[0].title_phrase, Phrase("desktop.helper.register.title"));
  EXPECT_EQ(shown[0].button_phrase, Phrase("desktop.payment.button.send"));
  // The same sentence as a phrase key with typed values, which lets the dialog format the percent,
  // the address and the fee in the reader's language.
  EXPECT_EQ(shown[0].paragraphs,
            (std::vector<Phrase>{Phrase("desktop.helper.register.detail",
                                        {PhraseValue::of_amount("2.50", "%"),
                                         PhraseValue::of_address(*core.staking().helper_payout_address()),
                                         PhraseValue::of_amount(record->fee, "SLVB")})}));

  // The first answer is used at once; the confirm below sends the replacement, which the refused
  // confirm left in place, so the chain's record pays its commission to the other address.
  ScriptedApprover yes({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  auto sent = core.staking().confirm_helper_record(yes);
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_TRUE(core.mining().dev_mine(1));

  auto registered = core.staking().helper_setup();
  ASSERT_TRUE(registered && registered->mine) << registered.error();
  EXPECT_TRUE(registered->mine->registered);
  EXPECT_EQ(registered->mine->commission_percent, "2.50");
  EXPECT_EQ(registered->mine->name, "Oak");
  EXPECT_EQ(registered->mine->next_seq, 2u);
  // Registration makes the helper known, but it doesn't carry out its duty until it qualifies,
  // hence this stage between registering and being active.
  EXPECT_EQ(registered->mine->stage, "starting");  // not qualified yet
  EXPECT_EQ(registered->mine->stage_phrase, Phrase("earn.helperRun.stage.starting"));
  EXPECT_EQ(registered->cap, registered->mine->cap);
  // Still running from the tick made before the registration; the new record neither stopped it
  // nor required a fresh start.
  EXPECT_TRUE(registered->mine->running_here);
  EXPECT_TRUE(registered->mine->uptime_secs);
  EXPECT_TRUE(registered->mine->votes_signed);

  // A raise applies seven 20-block epochs past the next boundary; the same
  // commission changes nothing.
  const std::uint64_t next = *core.mining().dev_mine(0) + 1;
  // The name is left out on purpose: an update without one keeps the name in the chain's record.
  auto raise = core.staking().prepare_helper_record("update", {}, "3", {}, {});
  ASSERT_TRUE(raise) << raise.error();
  EXPECT_EQ(raise->name, "Oak");  // kept from the record
  // Next height rounded down to its epoch, plus 20 for the coming boundary, plus 7 epochs of 20.
  // With a next height of 53 that is 40 + 20 + 140 = 200; a next height of exactly 60 gives 220,
  // as the boundary has to lie after it.
  EXPECT_EQ(raise->commission_from, next - next % 20 + 20 + 140);
  // Each prepare replaces the one before it, so the raise above is dropped here and has to be
  // prepared again before it can be sent.
  auto same = core.staking().prepare_helper_record("update", "Elm", "2.5", {}, {});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->commission_from, std::nullopt);

  // The raise sent: the chain holds it as pending from the height the
  // preview named.
  ASSERT_TRUE(core.staking().prepare_helper_record("update", {}, "3", {}, {}));
  // One answer for the raise and one for the retirement further down.
  ScriptedApprover twice({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  ASSERT_TRUE(core.staking().confirm_helper_record(twice));
  ASSERT_TRUE(core.mining().dev_mine(1));
  auto updated = core.staking().helper_setup();
  ASSERT_TRUE(updated && updated->mine) << updated.error();
  // The old commission stays in force while the raise is pending, so people who handed over their
  // votes have time to react.
  EXPECT_EQ(updated->mine->commission_percent, "2.50");
  EXPECT_EQ(updated->mine->pending_commission_percent, "3.00");
  // No block was mined between the preview and the raise that was sent, so both start from the
  // same next height and arrive at the same boundary.
  EXPECT_EQ(updated->mine->pending_commission_from, raise->commission_from);
  EXPECT_EQ(updated->mine->next_seq, 3u);

  // Retiring has no terms of its own. Both texts are dropped, even a commission that isn't a
  // number, and the preview leaves the two fields empty.
  auto retire = core.staking().prepare_helper_record("retire", "ignored", "ignored", {}, {});
  ASSERT_TRUE(retire) << retire.error();
  EXPECT_EQ(retire->name, std::nullopt);
  EXPECT_EQ(retire->commission_percent, std::nullopt);
  ASSERT_TRUE(core.staking().confirm_helper_record(twice));
  // The script keeps all it has shown in order: the raise comes first, so the retirement is the
  // last entry.
  EXPECT_EQ(twice.shown().back().title, "Retire your helper node");
  EXPECT_EQ(twice.shown().back().message.find("Commission"), std::string::npos);
  ASSERT_EQ(twice.shown().back().paragraphs.size(), 1u);
  EXPECT_EQ(twice.shown().back().paragraphs[0].key, "desktop.helper.retire.detail");
  // One value here against three for registering, as no commission or payout is named.
  EXPECT_EQ(twice.shown().back().paragraphs[0].values.size(), 1u);
  ASSERT_TRUE(core.mining().dev_mine(1));

  // Retired: listed as retiring, closed to new stakes.
  auto retired = core.staking().helper_setup();
  ASSERT_TRUE(retired && retired->mine) << retired.error();
  EXPECT_EQ(retired->mine->stage, "retiring");
  EXPECT_EQ(retired->mine->next_seq, 4u);
  auto list = core.staking().helper_nodes();
  ASSERT_TRUE(list && list->helpers.size() == 1u) << (list ? "not one helper" : list.error());
  EXPECT_EQ(list->helpers[0].status, "retiring");
  EXPECT_FALSE(list->helpers[0].open);
  // The stake list is empty, yet the refusal speaks of the helper: its state is checked before the
  // stakes are.
  EXPECT_EQ(core.staking().prepare_delegation({}, key).error().english(),
            "That helper node is retiring and takes no new stakes.");
}

// Shows that a delegation has a real effect: after the epoch boundary the handed stake's votes
// need the helper's key, which the runtime in this process holds. The tick has to start that
// runtime before the stakes come of age, or mining would wait for votes that nobody signs.
TEST_F(Helpers, TheHelperRunningHereSignsTheVotesOfAStakeHandedToIt) {
  const std::string helper = self_stake();
  register_helper();
  core.staking().helper_tick();
  ASSERT_TRUE(core.staking().helper_node_running());
  const std::string id = plain_stake();
  plain_stake();  // a third stake: blocks carry votes once the stakes are of age

  // From then on a block waits for the votes of its drawn stakes, the
  // self-stake's among them, which only the runtime signs: each block is
  // tried until the runtime has voted on the tip.
  auto mine = [&](std::uint64_t blocks) {
    // ASSERT leaves this lambda but not the test, so after a block that timed out the caller goes
    // on and fails at its next check.
    for (std::uint64_t i = 0; i < blocks; ++i)
      ASSERT_TRUE(common_testing::eventually([&] { return core.mining().dev_mine(1).has_value(); },
                                             std::chrono::seconds(60)))
          << "block " << i;
  };
  // Any 21 blocks in a row cross at least one boundary of the 20-block epochs, wherever they
  // start.
  mine(21);

  // The staking page names who votes for the stake: its own key until the
  // change takes effect at the boundary, then the helper.
  auto earns_by = [&]() -> app::StakeView {
    // Synced on each call, because the blocks were mined past the wallet and its stake list would
    // otherwise be out of date.
    m.sync_wallet();
    auto info = core.staking().staking_info();
    EXPECT_TRUE(info) << info.error();
    // EXPECT doesn't stop the lambda, so this return keeps the loop below from reading a result
    // that isn't there.
    if (!info) return {};
    for (const app::StakeView& v : info->stakes)
      if (v.id == id) return v;
    ADD_FAILURE() << "stake not listed";
    return {};
  };
  EXPECT_EQ(earns_by().earns_by, "own");
  ASSERT_TRUE(core.staking().prepare_delegation({id}, helper));
  ScriptedApprover yes({ScriptedAnswer::approve()});
  ASSERT_TRUE(core.staking().confirm_delegation(yes));
  // Puts the change into a block. It is now on the chain but waits for the boundary before it
  // counts.
  mine(1);
  auto list = core.staking().helper_nodes();
  ASSERT_TRUE(list) << list.error();
  // With one block or less to go there may be no waiting time left to look at, so the pending
  // state is checked only when the boundary is further off. How far off it is depends on how many
  // blocks were needed above.
  if (list->blocks_until_boundary > 1) {
    const app::StakeView pending = earns_by();
    EXPECT_EQ(pending.earns_by, "own");
    EXPECT_EQ(pending.helper, std::nullopt);
  }
  // Mines exactly up to the boundary: from a tip of 87, for example, the 13 blocks to 100.
  mine(list->blocks_until_boundary);
  list = core.staking().helper_nodes();
  ASSERT_TRUE(list) << list.error();
  const auto row = std::find_if(list->stakes.begin(), list->stakes.end(),
                                [&](const app::DelegableStake& s) { return s.id == id; });
  ASSERT_NE(row, list->stakes.end());
  EXPECT_EQ(row->current, helper);
  // Once in force, the change has moved from pending to current and must not be listed as both.
  EXPECT_EQ(row->pending, std::nullopt);
  const app::StakeView held = earns_by();
  EXPECT_EQ(held.earns_by, "helper");
  EXPECT_EQ(held.helper, helper);
  EXPECT_EQ(held.helper_name, "Oak");
  EXPECT_EQ(held.helper_commission_percent, "2.50");

  // The handed stake's votes now need the helper's key: a block that
  // carries one carries the runtime's signature.
  const OutPoint handed = *app::helpers::parse_stake_id(id);
  bool carried = false;
  // Which stakes vote in a block is drawn anew, so no single block is sure to carry this one. The
  // loop tries up to 40 blocks, two epochs, and stops at the first that does.
  for (int block = 0; block < 40 && !carried; ++block) {
    mine(1);
    carried = m.node->with_chain([&](ChainState& c) {
      auto b = c.read_block(c.tip());
      // Both a failed read and a missing block count as not carried; the loop then simply tries
      // the next block.
      if (!b || !*b) return false;
      return std::any_of((*b)->votes.begin(), (*b)->votes.end(),
                         [&](const Vote& v) { return v.stake == handed; });
    });
  }
  EXPECT_TRUE(carried);
  auto setup = core.staking().helper_setup();
  ASSERT_TRUE(setup && setup->mine) << setup.error();
  ASSERT_TRUE(setup->mine->votes_signed);
  // A lower bound, because the runtime signs for the self-stake too and the number of draws
  // differs from run to run.
  EXPECT_GE(*setup->mine->votes_signed, 1u);
  // The helper's own stake of 100 isn't counted as delegated: one stake of 10 was handed over, and
  // the two figures say so.
  EXPECT_EQ(setup->mine->delegations, 1u);
  EXPECT_EQ(setup->mine->delegated, "10");
}

// The delegation tick compares the chain's entry for each stake with the changes noted in
// delegations.json. A change that this wallet signed is noted when it is confirmed and stays
// quiet; one that is on the chain but not in the file raises a notice.
TEST_F(Helpers, StakesAreHandedToTheHelperAndOnlyForeignChangesRaiseANotice) {
  const std::string helper = self_stake();
  register_helper();
  const std::string id = plain_stake();
  ASSERT_TRUE(core.mining().dev_mine(21));  // both stakes count toward the cap

  // The first tick makes the file silently.
  EXPECT_TRUE(core.staking().delegation_tick().empty());
  {
    std::ifstream in(wallet_file("delegations.json"));
    // Compared as exact text: the file exists from the first tick on, with no changes noted. That
    // sets it apart from a file that is missing.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"signed\":{}}");
  }

  auto list = core.staking().helper_nodes();
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->available);
  ASSERT_EQ(list->helpers.size(), 1u);
  EXPECT_EQ(list->helpers[0].key, helper);
  EXPECT_EQ(list->helpers[0].name, "Oak");
  EXPECT_EQ(list->helpers[0].self_stake, "100");
  // Mining no blocks returns the height of the tip.
  const std::uint64_t tip = *core.mining().dev_mine(0);
  // The boundary lies strictly after the tip: a tip of 87 gives 20 × 5 = 100, and a tip of 80 also
  // gives 100 rather than 80.
  EXPECT_EQ(list->next_boundary, 20 * (tip / 20 + 1));
  EXPECT_EQ(list->blocks_until_boundary, list->next_boundary - tip);
  const auto row = std::find_if(list->stakes.begin(), list->stakes.end(),
                                [&](const app::DelegableStake& s) { return s.id == id; });
  ASSERT_NE(row, list->stakes.end());
  EXPECT_TRUE(row->delegable);
  EXPECT_EQ(row->current, std::nullopt);
  // The self-stake's votes are signed by the helper key, not a stake key.
  for (const app::DelegableStake& s : list->stakes)
    if (s.id != id) {
      EXPECT_FALSE(s.delegable);
    }

  struct Refused {
    std::vector<std::string> stakes;
    std::optional<std::string> helper;
    std::string text;
  };
  const std::string label = app::helpers::helper_label("Oak", helper);
  // The rows go from a helper left out, which means taking votes back, to a key of the right form
  // that nobody registered, a text that is no key, and a stake the wallet doesn't hold.
  const Refused refused[] = {
      {{id}, std::nullopt, "A stake chosen already votes from this wallet."},
      {{id}, "02" + std::string(64, '1'), "That helper node isn't registered on the network."},
      {{id}, "xyz", "That helper node's key isn't valid."},
      {{std::string(64, '0') + ":0"}, helper, "That stake was not found. It may already be unlocking."},
  };
  for (const Refused& r : refused) EXPECT_EQ(core.staking().prepare_delegation(r.stakes, r.helper).error().english(), r.text);

  // Prepared twice: only the second is offered and sent.
  ASSERT_TRUE(core.staking().prepare_delegation({id}, helper));
  // The spaces around the key are trimmed, as they easily come along when a key is pasted.
  auto preview = core.staking().prepare_delegation({id}, " " + helper + " ");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->action, "delegate");
  EXPECT_EQ(preview->helper, label);
  EXPECT_EQ(preview->commission_percent, "2.50");
  EXPECT_EQ(preview->stakes, 1u);
  EXPECT_EQ(preview->amount, "10");
  // Counted from the same tip as above, as preparing a change mines nothing.
  EXPECT_EQ(preview->blocks_until_effective, app::helpers::change_effective(tip, 20).blocks);
  ScriptedApprover yes({ScriptedAnswer::approve()});
  auto sent = core.staking().confirm_delegation(yes);
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_EQ(yes.shown().size(), 1u);
  EXPECT_EQ(yes.shown()[0].title, "Approve handing votes to a helper");
  // rfind with position 0 matches at the start only, so this checks how the message begins and
  // leaves the rest of its wording open.
  EXPECT_EQ(yes.shown()[0].message.rfind("Hand this stake's block votes to " + label + " Your coins", 0), 0u);
  EXPECT_EQ(yes.shown()[0].title_phrase, Phrase("desktop.votes.hand_over.title"));
  ASSERT_EQ(yes.shown()[0].paragraphs.size(), 2u);
  EXPECT_EQ(yes.shown()[0].paragraphs[0],
            Phrase("desktop.votes.hand_over.text", {PhraseValue::of_count(1), PhraseValue::of_text(label)}));
  EXPECT_EQ(yes.shown()[0].paragraphs[1].key, "desktop.step.fee");
  // Sending empties the slot, so a second confirm can't send the change twice. It is refused
  // although the script has no answer left.
  EXPECT_EQ(core.staking().confirm_delegation(yes).error().english(), contract::english_of("refusals.nothingToConfirmYet"));
  // Waiting in the pool: no second change yet.
  EXPECT_EQ(core.staking().prepare_delegation({id}, std::nullopt).error().english(),
            "A change for this stake is still waiting for a block. Try again once it is in one, "
            "in a minute or two.");
  const auto record = app::Delegations::load(m.folder.wallet());
  ASSERT_EQ(record.state, app::Delegations::State::read);
  // Noted at confirmation, before any block holds the change: the number of this stake's change,
  // starting at 1, and the helper it goes to. Without this entry the tick after the next block
  // would report the wallet's own change as foreign.
  EXPECT_EQ(record.record.signed_changes.at(id), (std::pair<std::uint32_t, std::string>(1, helper)));

  ASSERT_TRUE(core.mining().dev_mine(1));
  EXPECT_TRUE(core.staking().delegation_tick().empty());  // this wallet's own change
  EXPECT_EQ(core.staking().prepare_delegation({id}, helper).error().english(), "A stake chosen already goes to " + label + ".");

  // Another wallet made from the same recovery words, so holding the same
  // stake key, takes the votes back behind this wallet's back.
  app_core_testing::DataFolder elsewhere;
  // Opened over the same node but in a wallet folder of its own. Both wallets see one chain, while
  // each keeps its own delegations.json, so the first can't learn of the second's change from a
  // file.
  auto other = AppCore::open_full_node(m.node, elsewhere.wallet(), app_core_testing::fast_kdf(),
                                       app_core_testing::loopback_services(),
                                       AppClocks{&m.clock, &m.clock});
  ASSERT_TRUE(other->session().restore_wallet(kPassword, kWords));
  // The second wallet has to scan the chain first, since it finds the stake there and not in the
  // first wallet's records.
  ASSERT_TRUE(other->chain_sync().sync_chain(app::ChainSync::kSyncToCompletion));
  auto back = other->staking().prepare_delegation({id}, std::nullopt);
  ASSERT_TRUE(back) << back.error();
  ScriptedApprover other_yes({ScriptedAnswer::approve()});
  auto taken = other->staking().confirm_delegation(other_yes);
  ASSERT_TRUE(taken) << taken.error();
  ASSERT_TRUE(core.mining().dev_mine(1));
  // The chain now holds change number 2 for this stake while the file knows number 1, and that
  // difference is what raises the notice.
  const auto news = core.staking().delegation_tick();
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].title, kNewsTitle);
  EXPECT_EQ(news[0].kind, NoticeKind::security);
  EXPECT_NE(news[0].body.find("Your stake of 10 SLVB was just handed"), std::string::npos);
  EXPECT_EQ(news[0].title_phrase, notice_said("votesChanged"));
  EXPECT_EQ(news[0].body_phrase, notice_said("votesChangedBody", {PhraseValue::of_amount("10", "SLVB")}));
  EXPECT_TRUE(core.staking().delegation_tick().empty());  // told once
  // The tick noted the foreign change as well, with the word revoke in place of a helper key,
  // which is why the tick above had nothing more to tell.
  EXPECT_EQ(app::Delegations::load(m.folder.wallet()).record.signed_changes.at(id),
            (std::pair<std::uint32_t, std::string>(2, "revoke")));

  // A damaged file is set aside with a notice; its changes are told again.
  {
    std::ofstream out(wallet_file("delegations.json"), std::ios::trunc);
    // Well-formed apart from naming the same key twice. The reader has to treat that as damage
    // rather than pick one of the two.
    out << "{\"signed\":{}, \"signed\":{}}";
  }
  const auto again = core.staking().delegation_tick();
  // A damaged file isn't handled like a missing one, which starts silently. What the wallet knew
  // is lost, so the change on the chain is reported again, after the notice about the damage
  // itself.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].title, "The record of your helper changes was damaged");
  EXPECT_EQ(again[1].title, kNewsTitle);
  std::size_t set_aside = 0;
  std::string set_aside_as;
  // The end of the set-aside name isn't known beforehand, so the folder is searched by its fixed
  // beginning. The old contents are kept under that name instead of being overwritten.
  for (const auto& e : std::filesystem::directory_iterator(m.folder.wallet()))
    if (e.path().filename().string().rfind("delegations.json.damaged-", 0) == 0) {
      ++set_aside;
      set_aside_as = e.path().filename().string();
    }
  EXPECT_EQ(set_aside, 1u);
  // The file's new name crosses as it is, for the readers to say around it.
  EXPECT_EQ(again[0].title_phrase, notice_said("helperRecordDamaged"));
  EXPECT_EQ(again[0].body_phrase, notice_said("helperRecordDamagedBody", {PhraseValue::of_text(set_aside_as)}));
  EXPECT_TRUE(core.staking().delegation_tick().empty());
}

// Both the tick and the confirm step read delegations.json, change it and write it back. If they
// overlapped, a tick could write back a copy read before the confirm's entry was added, and the
// wallet's own change would then be reported as foreign.
TEST_F(Helpers, TheTickAndTheConfirmStepNeverLoseEachOthersRecord) {
  const std::string helper = self_stake();
  register_helper();
  const std::string id = plain_stake();
  auto mined = core.mining().dev_mine(21);
  ASSERT_TRUE(mined) << mined.error();
  EXPECT_TRUE(core.staking().delegation_tick().empty());
  // Handed over, then taken back, each confirmed while another thread
  // ticks on.
  for (const std::optional<std::string>& to : {std::optional<std::string>(helper),
                                               std::optional<std::string>()}) {
    ASSERT_TRUE(core.staking().prepare_delegation({id}, to));
    std::atomic<bool> done{false};
    std::thread ticks([&] {
      while (!done.load()) EXPECT_TRUE(core.staking().delegation_tick().empty());
    });
    ScriptedApprover yes({ScriptedAnswer::approve()});
    auto sent = core.staking().confirm_delegation(yes);
    done.store(true);
    // Joined before the ASSERT below, because leaving the test with a thread that is still
    // joinable would end the whole program.
    ticks.join();
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(core.mining().dev_mine(1));
    // The confirm's record survived the ticks: the chain's entry is news
    // to nobody.
    EXPECT_TRUE(core.staking().delegation_tick().empty());
  }
  // Two confirmed changes, so the last one noted is number 2, the taking back. A lost entry would
  // show as number 1 or as none.
  EXPECT_EQ(app::Delegations::load(m.folder.wallet()).record.signed_changes.at(id),
            (std::pair<std::uint32_t, std::string>(2, "revoke")));
}

TEST_F(Helpers, ServerStepsAndPayoutAddressComeFromTheFile) {
  const std::string key = "02" + std::string(64, 'a');
  const std::string lock(64, 'b');
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> key_file;
    std::optional<std::string> payout;
    bool steps;
    bool address;
  };
  // The two results are independent. The server steps need a key file path that ends in a file
  // name, and the address needs a payout of exactly 32 bytes in hex, which is 64 digits.
  const Case cases[] = {
      {"a key file and a payout", "/srv/keys/helper-1.key", lock, true, true},
      {"no key file", std::nullopt, lock, false, true},
      {"a folder root has no file name", "/", std::nullopt, false, false},
      {"a payout of 31 bytes", "/k.key", std::string(62, 'b'), true, false},
      {"a payout that is not hex", "/k.key", std::string(64, 'z'), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(app::HelperFile::save(m.folder.wallet(),
                                      app::HelperFile{app::RunsOn::server, key, c.key_file, c.payout}));
    EXPECT_EQ(core.staking().helper_server_steps().has_value(), c.steps);
    EXPECT_EQ(core.staking().helper_payout_address().has_value(), c.address);
  }
  ASSERT_TRUE(app::HelperFile::save(
      m.folder.wallet(), app::HelperFile{app::RunsOn::server, key, "/srv/keys/helper-1.key", lock}));
  // The text names the key file without its folder, as the folder on this computer means nothing
  // on the server.
  EXPECT_EQ(*core.staking().helper_server_steps(),
            "1. Copy helper-1.key to the server (it stays encrypted; its password unlocks it).\n"
            "2. Install slvb-node from https://solvenby.org/download and check its signature.\n"
            "3. Open TCP port 39333 in the server's firewall (for example: sudo ufw allow "
            "39333/tcp).\n"
            "4. Put the password in a root-only file: sudo install -D -m 600 /dev/null "
            "/etc/solvenby/helper.env, then add the line SLVB_SERVICE_KEY_PASSWORD=... with "
            "sudoedit /etc/solvenby/helper.env\n"
            "5. Run it as a service with EnvironmentFile=/etc/solvenby/helper.env and:\n"
            "   slvb-node --network regtest --service-node /path/to/helper-1.key\n"
            "6. Never run the same key file on two machines: both would sign.");
  EXPECT_EQ(address::decode(core.params().address_prefix, *core.staking().helper_payout_address())->hex(),
            lock);

  // A server helper the chain has never seen is still staking; another key
  // than the wallet's on this computer is missing.
  auto setup = core.staking().helper_setup();
  ASSERT_TRUE(setup && setup->mine) << setup.error();
  EXPECT_EQ(setup->mine->stage, "staking");
  EXPECT_EQ(setup->mine->stage_phrase, Phrase("earn.helperRun.stage.staking"));
  EXPECT_EQ(setup->mine->commission_earned, std::nullopt);  // not a wallet address
  ASSERT_TRUE(app::HelperFile::save(m.folder.wallet(),
                                    app::HelperFile{app::RunsOn::this_computer, key, {}, {}}));
  // The wallet holds no such key, so the helper named for this computer can't sign here, and the
  // view says so instead of showing it as staking.
  EXPECT_EQ(core.staking().helper_setup()->mine->stage, "key missing");
  EXPECT_EQ(core.staking().helper_setup()->mine->stage_phrase,
            Phrase("earn.helperRun.stage.keyMissing"));
  ASSERT_TRUE(app::HelperFile::save(m.folder.wallet(),
                                    app::HelperFile{app::RunsOn::server, key.substr(2), {}, {}}));
  // Without its first two digits the key is 32 bytes rather than 33. Such a file is refused as
  // damaged, not shown as a helper.
  EXPECT_EQ(core.staking().helper_setup().error().english(), contract::english_of("refusals.helperDamaged"));
}

// A cut takes effect at the first epoch boundary after the next block. A raise waits longer, from
// that boundary on: seven epochs or the unlock delay, whichever is more, so that those who
// disagree can leave first.
TEST(CommissionChangeHeight, CutsAtTheNextBoundaryRaisesSevenEpochsLater) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t next;
    std::uint16_t old_bp, new_bp;
    std::uint64_t epoch, delay;
    std::uint64_t height;
  };
  // First row: the boundary after 100 is 1'440, and seven epochs add 10'080, which makes 11'520.
  // With epochs of 20 the seven come to 140, so a delay of 31 changes nothing, while one of 500
  // takes over and gives 20 + 500 = 520. Near the top of the range the sum stops at the largest
  // value instead of wrapping round to a low height that has already passed.
  const Case cases[] = {
      {100, 250, 300, 1'440, 1'440, 11'520},  // main network raise
      {1'440, 300, 250, 1'440, 1'440, 2'880}, // cut at a boundary
      {100, 250, 250, 1'440, 1'440, 1'440},   // no change: as a cut
      {1'439, 300, 250, 1'440, 1'440, 1'440},
      {5, 100, 200, 20, 31, 160},             // regtest: 20 + 140
      {5, 100, 200, 20, 500, 520},            // a longer unlock delay wins, rounded up
      {max - 10, 100, 200, 20, 31, max},      // saturates
      {max, 200, 100, 20, 31, max},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::Staking::commission_change_height(c.next, c.old_bp, c.new_bp, c.epoch, c.delay),
              c.height)
        << c.next << " " << c.old_bp << "->" << c.new_bp;
}

// Light mode names a stake's helper from the delegation state of the voter
// period its tip is in, as full-node mode does from the node's; before that
// period's state is checked it says it can't tell, not "this computer".
TEST(HelpersLight, AStakesHelperComesFromTheCheckedVoterPeriod) {
  PinEnv env;
  LightCore l;
  AppCore& core = *l.core;
  // Two stakes that differ in both parts of their id; the delegation state below gets an entry for
  // the first alone.
  const OutPoint held{Hash256{{0x11}}, 0}, own{Hash256{{0x22}}, 3};
  PublicKey oak{};
  oak[0] = 0x02;
  oak[1] = 0xab;
  PeriodState st = PeriodState::empty();
  ServiceNodeRecord node;
  // The line break at the end is there to be removed, since a helper chooses its own name and it
  // is shown in a list.
  node.name = Bytes{'O', 'a', 'k', '\n'};
  // In hundredths of a percent, so 1'000 is shown as 10.00.
  node.commission = 1'000;
  st.delegation.put_node(oak, node);
  DelegationRecord entry;
  entry.current_node = oak;
  st.delegation.upsert(held, entry);

  // Makes fresh views for each round, the wallet's own stake first and the handed one second, so
  // that nothing filled in earlier can pass for a new result.
  auto views = [&] {
    std::vector<app::StakeView> v(2);
    v[0].id = app::helpers::stake_id_text(own);
    v[1].id = app::helpers::stake_id_text(held);
    return v;
  };
  light_testing::HeaderChain chain;
  chain.extend(14);
  // Set before the headers are offered, as they are checked against this clock and could be
  // refused for lying in the future.
  l.clock.set_unix_seconds(1'800'000'000);  // past the headers' times
  l.client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.accept_headers(chain.headers(), l.clock.unix_seconds()));
    ASSERT_TRUE(s.switch_active(chain.id_at(14)));
  });
  std::vector<app::StakeView> before = views();
  // Filling succeeds even though the holder can't be told yet: not knowing is a state to show, not
  // an error.
  ASSERT_TRUE(core.staking().fill_stake_holders(before));
  EXPECT_EQ(before[0].earns_by, "unknown");
  EXPECT_EQ(before[1].earns_by, "unknown");
  EXPECT_EQ(before[1].helper, std::nullopt);

  // Saved under block 10 of the same chain, whose state then answers for the tip at 14.
  l.client->with_store(
      [&](HeaderStore& s) { ASSERT_TRUE(s.save_period(chain.id_at(10), 10, st)); });
  std::vector<app::StakeView> after = views();
  ASSERT_TRUE(core.staking().fill_stake_holders(after));
  // With the state at hand, a stake without an entry in it is known to vote by itself; before, the
  // same missing entry proved nothing.
  EXPECT_EQ(after[0].earns_by, "own");
  EXPECT_EQ(after[0].helper, std::nullopt);
  EXPECT_EQ(after[1].earns_by, "helper");
  EXPECT_EQ(after[1].helper, app::helpers::key_text(oak));
  EXPECT_EQ(after[1].helper_name, "Oak");  // cleaned as the helper list shows it
  EXPECT_EQ(after[1].helper_commission_percent, "10.00");
}

// In light mode the views that only inform still succeed and give the reason they are empty, while
// the steps that would send something fail with that same sentence.
TEST(HelpersLight, RefuseWithTheNodeSentences) {
  PinEnv env;
  LightCore l;
  AppCore& core = *l.core;
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  EXPECT_EQ(core.staking().delegations_available().error().english(), contract::english_of("refusals.delegationNeedsNode"));
  auto list = core.staking().helper_nodes();
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->available);
  EXPECT_EQ(list->reason, std::string(contract::english_of("refusals.delegationNeedsNode")));
  EXPECT_TRUE(list->helpers.empty());
  EXPECT_EQ(core.staking().prepare_delegation({}, std::nullopt).error().english(),
            contract::english_of("refusals.delegationNeedsNode"));
  // The tick stays quiet and makes no file either, unlike in full-node mode, where the first tick
  // creates it.
  EXPECT_TRUE(core.staking().delegation_tick().empty());
  EXPECT_FALSE(std::filesystem::exists(l.folder.wallet() / "delegations.json"));

  auto setup = core.staking().helper_setup();
  ASSERT_TRUE(setup) << setup.error();
  EXPECT_FALSE(setup->available);
  EXPECT_EQ(setup->reason, std::string(contract::english_of("refusals.helperNeedsNode")));
  // The minimum is still given, because it comes from the network's rules and needs no chain data.
  EXPECT_EQ(setup->min_self_stake, "100");
  EXPECT_EQ(setup->active_helpers, 0u);
  EXPECT_EQ(core.staking().prepare_helper_stake("100", app::RunsOn::this_computer, {}, {}).error().english(),
            contract::english_of("refusals.helperNeedsNode"));
  ASSERT_TRUE(app::HelperFile::save(
      l.folder.wallet(), app::HelperFile{app::RunsOn::server, "02" + std::string(64, 'a'), {}, {}}));
  // Without a helper file the view above could be given with a reason. With one, the helper's
  // state would have to be read from the chain, so the whole call is refused.
  EXPECT_EQ(core.staking().helper_setup().error().english(), contract::english_of("refusals.needsFullNode"));
}

}  // namespace
}  // namespace solvenby
