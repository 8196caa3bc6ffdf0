// Staking through a full-node AppCore over a regtest node whose blocks come
// from its own work service: a stake and its unstake prepared, shown
// through the approval gate and sent into the node's pool; the held
// action's checks; the signing history moved out and back through the
// wallet's interchange text; and the finality signing switch, on only
// through the gate.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app_core/sends/sends_part.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/rows.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hash256.h"
#include "contract/catalog.h"
#include "node/mempool/mempool.h"
#include "wallet_core/stake/slashing_protection.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app::SendsPart;
using app::StakingPart;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

// SetUp restores the wallet under this password, and the lock test unlocks it again with the same
// one, so both must go on using a single constant.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Reads in binary so that no line ending is translated and the text can be compared byte for byte.
// A file that cannot be opened gives an empty string, so a caller sees the failure as a mismatch.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The refusals fix the order of the checks on a locked wallet. "25,5" is refused as a number
// before the lock is looked at, while "25" parses and so gets as far as the locked sentence. The
// unstake id "x" belongs to no stake, yet the answer is about the lock, so no lookup came first.
TEST(StakingLocked, AnswersTheLockedSentenceAfterItsInputChecks) {
  MinedCore m;
  AppCore& core = *m.core;
  EXPECT_EQ(core.staking().prepare_stake("25,5").error().english(), contract::english_of("refusals.stakeAmountNumber"));
  EXPECT_EQ(core.staking().prepare_stake("25").error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.staking().prepare_unstake("x").error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.staking().set_stake_name("x", "y").error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.staking().export_signing_history(m.folder.data() / "h.json").error().english(), contract::english_of("refusals.walletLocked"));
  // The refusal has to come before the file is opened, or a locked export would leave an empty
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(m.folder.data() / "h.json"));
  core.staking().cancel_staking();  // nothing to do, and no failure
  // One scripted approval serves both calls below. The off call must leave it unused, which the
  // empty shown list proves, and the on call then takes it, bringing the count to 1.
  ScriptedApprover approver({ScriptedAnswer::approve()});
  // Off needs no approval; on is approved first and then finds no wallet.
  EXPECT_EQ(core.staking().set_finality_signing(approver, false).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_TRUE(approver.shown().empty());
  EXPECT_EQ(core.staking().set_finality_signing(approver, true).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(approver.shown().size(), 1u);
}

// Each test starts with a restored, open wallet holding 12 SLVB. The helpers read the node's pool,
// the wallet's own tables and the app log directly, so what the staking and sends services answer
// is checked against a second source.
class Staking : public ::testing::Test {
 protected:
  // 4 payments of 3 coins make the 12. That covers one stake of 10 or 11 with its fee, but not two
  // stakes at once, so a test that stakes again is replacing the held action, not adding to it.
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    // 12 SLVB in four confirmed coins; the smallest stake is 10.
    for (std::uint64_t h = 1; h <= 4; ++h) m.pay_wallet(h, 3 * kCoin);
    // Mining comes before the sync, so the wallet has caught up with the new tip when a test
    // prepares its first action.
    m.mine_to_finder(1);
    m.sync_wallet();
  }
  // Looks the transaction up inside the callback that with_pool runs on the pool. The text must be
  // a valid transaction id in hex, because the parsed hash is used without a check; the callers
  // pass what confirm_staking returned.
  bool in_pool(const std::string& txid) {
    const Hash256 id = *hashes::parse_hash_hex(txid);
    return m.node->mempool().with_pool(
        [&](const Mempool& p) { return p.get_transaction(id).has_value(); });
  }
  // The rows come from the wallet's own stake list, not from staking_info, so they can serve as
  // the expected values for that page. If the wallet cannot be read, the test is marked failed and
  // the list is empty, which stops callers at their size check.
  std::vector<StakeRow> stakes() {
    auto s = core.session().with_open([](Wallet& w) -> Result<std::vector<StakeRow>, std::string> {
      auto l = wallet::stake_list(w);
      if (!l) return fail(l.error().message());
      return *l;
    });
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : std::vector<StakeRow>{};
  }
  // Reads the stored signer state, which is what outlasts a call, and not the status word the
  // staking page makes of it. A failed read marks the test failed and returns a default state.
  FfgSignerState signer() {
    auto s = core.session().with_open([](Wallet& w) -> Result<FfgSignerState, std::string> {
      auto r = w.meta().ffg_signer_state();
      if (!r) return fail(r.error().message());
      return *r;
    });
    EXPECT_TRUE(s);
    return s ? *s : FfgSignerState{};
  }
  // An empty log gives an empty string, so a comparison with an expected line fails cleanly where
  // back() on no lines would be undefined.
  std::string last_log() {
    const auto lines = core.app_log().lines();
    return lines.empty() ? std::string() : lines.back().text;
  }

  // Members are built in the order declared and destroyed in reverse. The environment is therefore
  // in place for the whole life of the mined core, and `core` can only be bound once `m` exists.
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(Staking, AStakeAndItsUnstakeAreSentThroughTheNode) {
  ScriptedApprover approver;
  // Nothing has been prepared and the script holds no answer, so the refusal must come from the
  // missing action alone.
  EXPECT_EQ(core.sends().confirm_staking(approver).error().english(), contract::english_of("refusals.nothingToConfirmYet"));

  auto stake = core.staking().prepare_stake("10");
  ASSERT_TRUE(stake) << stake.error();
  EXPECT_EQ(stake->action, "stake");
  EXPECT_EQ(stake->amount, "10");
  // For a stake the wait is its age before it counts, while the dialog text below quotes the
  // unlock delay. For the unstake further down, wait_blocks is the unlock delay itself.
  EXPECT_EQ(stake->wait_blocks, m.node->params().stake_age);
  approver.push(ScriptedAnswer::approve());
  auto staked = core.sends().confirm_staking(approver);
  ASSERT_TRUE(staked) << staked.error();
  // This is a copy, so it keeps the stake's request as it was shown until it is assigned again
  // from the unstake's.
  ApprovalRequest shown = approver.shown().back();
  EXPECT_EQ(shown.title, "Approve staking");
  EXPECT_EQ(shown.button, "Stake");
  // 60-second blocks times the regtest unlock delay of 31 blocks.
  EXPECT_EQ(shown.message,
            "Stake 10 SLVB: it stays in this wallet but is locked until you unstake it, and "
            "unlocking then takes about 31 minutes or more.\n\nNetwork fee: " +
                stake->fee + " SLVB.");
  // The same for the dialog to word, the wait a span of 31 minutes.
  EXPECT_EQ(shown.title_phrase, Phrase("desktop.stake.title"));
  EXPECT_EQ(shown.button_phrase, Phrase("desktop.stake.button"));
  // The span is given in seconds: 31 blocks of 60 seconds are 1860. The fee is the one the prepare
  // step returned, which ties the dialog to the held transaction.
  EXPECT_EQ(shown.paragraphs,
            (std::vector<Phrase>{Phrase("desktop.stake.detail", {PhraseValue::of_amount("10", "SLVB"), PhraseValue::of_span(31 * 60)}),
                                 Phrase("desktop.step.fee", {PhraseValue::of_amount(stake->fee, "SLVB")})}));
  EXPECT_TRUE(in_pool(*staked));
  EXPECT_EQ(last_log(), "Stake sent to the network");

  // The stake has to be in a block and seen by a sync before the wallet's list can give the
  // outpoint that names it.
  m.mine_to_finder(1);
  m.sync_wallet();
  const std::vector<StakeRow> list = stakes();
  ASSERT_EQ(list.size(), 1u);
  const std::string id = app::outpoint_text(list[0].txid, list[0].vout);
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values. The
  // check after the loop makes sure the id has at least one letter; an id of digits alone would be
  // its own upper case, and the refusal below would test nothing.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, id);
  // Stake ids are compared as text.
  EXPECT_EQ(core.staking().prepare_unstake(upper).error().english(), contract::english_of("refusals.stakeNotFoundUnlocking"));
  EXPECT_TRUE(core.staking().set_stake_name(id, "Savings"));

  auto unstake = core.staking().prepare_unstake(id);
  ASSERT_TRUE(unstake) << unstake.error();
  EXPECT_EQ(unstake->action, "unstake");
  EXPECT_EQ(unstake->wait_blocks, m.node->params().unlock_delay);
  approver.push(ScriptedAnswer::approve());
  auto unstaked = core.sends().confirm_staking(approver);
  ASSERT_TRUE(unstaked) << unstaked.error();
  shown = approver.shown().back();
  EXPECT_EQ(shown.title, "Approve unstaking");
  EXPECT_EQ(shown.button, "Unstake");
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text. The fee that follows is left open, and the full message is printed on failure.
  EXPECT_EQ(shown.message.rfind("Unstake " + unstake->amount +
                                    " SLVB: it stops earning now and can be spent in about 31 "
                                    "minutes at the earliest.\n\nNetwork fee: ",
                                0),
            0u)
      << shown.message;
  EXPECT_EQ(shown.title_phrase, Phrase("desktop.unstake.title"));
  EXPECT_EQ(shown.button_phrase, Phrase("desktop.unstake.button"));
  ASSERT_EQ(shown.paragraphs.size(), 2u);
  EXPECT_EQ(shown.paragraphs[0],
            Phrase("desktop.unstake.detail", {PhraseValue::of_amount(unstake->amount, "SLVB"), PhraseValue::of_span(31 * 60)}));
  EXPECT_EQ(shown.paragraphs[1].key, "desktop.step.fee");
  EXPECT_TRUE(in_pool(*unstaked));
  EXPECT_EQ(last_log(), "Unstake sent to the network");
}

TEST_F(Staking, TheStakingPageCountsFromTheNextBlock) {
  auto before = core.staking().staking_info();
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before->spendable, "12");
  EXPECT_EQ(before->staked, "0");
  EXPECT_TRUE(before->stakes.empty());
  EXPECT_EQ(before->min_stake, amount::format_amount(m.node->params().min_stake));
  // Written as plain numbers, so a change to the regtest parameters shows up here. The 25 blocks
  // mined later in this test rely on the age being 20.
  EXPECT_EQ(before->stake_age_blocks, 20u);
  EXPECT_EQ(before->unlock_delay_blocks, 31u);
  EXPECT_TRUE(before->can_stake);
  EXPECT_EQ(before->figures, "verified");
  EXPECT_EQ(before->voting_starts_at, 20u);
  EXPECT_EQ(before->blocks_until_voting, 0u);  // the chain is past it
  EXPECT_EQ(before->min_voting_stakes, m.node->params().min_voting_stakes);

  ASSERT_TRUE(core.staking().prepare_stake("10"));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_staking(approver));
  m.mine_to_finder(1);
  m.sync_wallet();
  const std::vector<StakeRow> list = stakes();
  ASSERT_EQ(list.size(), 1u);
  const std::string id = app::outpoint_text(list[0].txid, list[0].vout);
  ASSERT_TRUE(core.staking().set_stake_name(id, "Savings"));
  auto after = core.staking().staking_info();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->staked, "10");
  ASSERT_EQ(after->stakes.size(), 1u);
  const app::StakeView& v = after->stakes[0];
  EXPECT_EQ(v.id, id);
  EXPECT_EQ(v.name, "Savings");
  EXPECT_EQ(v.amount, "10");
  EXPECT_EQ(v.counts_from, list[0].counts_from);
  // Mined in the wallet's tip block: the next block is the first of its age.
  EXPECT_EQ(v.blocks_until_counting, list[0].counts_from - (list[0].height + 1));
  // A restored wallet's signing is on, and nothing signs before a watch:
  // "watching", never "on"; turned off, "off".
  EXPECT_EQ(after->finality_signing, "watching");
  // The script's single approval was spent on the stake above, so this call has to succeed without
  // asking.
  ASSERT_TRUE(core.staking().set_finality_signing(approver, false));
  EXPECT_EQ(core.staking().staking_info()->finality_signing, "off");
  // 25 blocks carry the chain past the stake age of 20, and the wait must then stay at 0 and not
  // run below it.
  m.mine_to_finder(25);
  m.sync_wallet();
  EXPECT_EQ(core.staking().staking_info()->stakes.at(0).blocks_until_counting, 0u);
  // One stake is too few for voting: an unstake would end nothing to earn.
  EXPECT_NE(core.staking().staking_info()->voting_active, true);
  EXPECT_EQ(core.staking().staking_info()->stakes.at(0).unstaked_earns_until, 0u);
  EXPECT_EQ(core.staking().staking_info()->finality_signing, "off");
}

TEST_F(Staking, TheStakingPageListsWhatComesBackFromUnstaking) {
  ASSERT_TRUE(core.staking().prepare_stake("10"));
  // The two approvals are used in order, the first by the stake and the second by the unstake.
  ScriptedApprover approver({ScriptedAnswer::approve(), ScriptedAnswer::approve()});
  ASSERT_TRUE(core.sends().confirm_staking(approver));
  m.mine_to_finder(1);
  m.sync_wallet();
  auto staked = core.staking().staking_info();
  ASSERT_TRUE(staked) << staked.error();
  EXPECT_TRUE(staked->unlocking_coins.empty());
  ASSERT_EQ(staked->stakes.size(), 1u);

  auto unstake = core.staking().prepare_unstake(staked->stakes[0].id);
  ASSERT_TRUE(unstake) << unstake.error();
  ASSERT_TRUE(core.sends().confirm_staking(approver));
  m.mine_to_finder(1);
  m.sync_wallet();
  auto info = core.staking().staking_info();
  ASSERT_TRUE(info) << info.error();
  // Once the unstake is mined, its coin moves from the stakes to the unlocking list, with the
  // amount the prepare step announced. With one such coin, the unlocking total must equal it.
  EXPECT_TRUE(info->stakes.empty());
  // The unlocking coin, with its wait, beside the unlocking total.
  ASSERT_EQ(info->unlocking_coins.size(), 1u);
  EXPECT_EQ(info->unlocking_coins[0].amount, unstake->amount);
  EXPECT_EQ(info->unlocking, unstake->amount);
  const std::uint64_t wait = info->unlocking_coins[0].blocks_until_spendable;
  // At least the unlock delay from the unstake's block, the next one first.
  EXPECT_GE(wait, m.node->params().unlock_delay - 1);
  // It counts down with the chain, and is gone once spendable.
  m.mine_to_finder(1);
  m.sync_wallet();
  EXPECT_EQ(core.staking().staking_info()->unlocking_coins.at(0).blocks_until_spendable, wait - 1);
  // One block has already been taken off the wait, so mining the full number again goes one past
  // the end. From a wait of 30, 29 are left and 30 are mined.
  m.mine_to_finder(wait);
  m.sync_wallet();
  EXPECT_TRUE(core.staking().staking_info()->unlocking_coins.empty());
}

TEST(StakingFigures, BasisPointsAsAPercentage) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {735, "7.35"}, {1205, "12.05"}, {5, "0.05"}, {0, "0.00"}, {100, "1.00"}};
  // A basis point is a hundredth of a percent, so 735 reads 7.35. The value 5 checks the zero
  // after the point, and 0 and 100 check that two decimals are kept when they are zeros.
  for (const auto& [bp, text] : cases) EXPECT_EQ(app::apr_percent_text(bp), text);
}

TEST_F(Staking, TheHeldActionIsSentOnlyAsShown) {
  ASSERT_TRUE(core.staking().prepare_stake("10"));
  // A decline keeps it.
  ScriptedApprover approver({ScriptedAnswer::decline()});
  EXPECT_EQ(core.sends().confirm_staking(approver).error().english(), contract::english_of("refusals.sendNotApproved"));
  EXPECT_TRUE(*core.session().with_open<SendsPart>(
      [](Wallet&, SendsPart& sends) { return sends.prepared_stake.has_value(); }));
  // An inheritance unstake is not confirmed as an ordinary staking action.
  ASSERT_TRUE(core.session().with_open<SendsPart>(
      [](Wallet&, SendsPart& sends) { sends.prepared_stake->inheritance = true; }));
  EXPECT_EQ(core.sends().confirm_staking(approver).error().english(), contract::english_of("refusals.notWhatWasShown"));
  // Dropped by cancel_staking; replaced while its approval is open.
  core.staking().cancel_staking();
  EXPECT_EQ(core.sends().confirm_staking(approver).error().english(), contract::english_of("refusals.nothingToConfirmYet"));
  ASSERT_TRUE(core.staking().prepare_stake("10"));
  // The decline earlier in this test puts the gate on a pause. Moving the fixture's clock on lets
  // the next request be shown without any real waiting.
  m.clock.advance(ApprovalGate::kDefaultBasePause);
  approver.push(ScriptedAnswer::approve().held());
  // Starts as a failure with its own text, so an answer that was never written cannot pass for the
  // expected refusal.
  MessageOr<std::string> answer = fail(contract::Message("not answered"));
  std::thread confirming([&] { answer = core.sends().confirm_staking(approver); });
  // The replacement must fall while the approval for 10 is open. Without this wait, the stake of
  // 11 could be prepared before the other thread reads the held action, and it would then be shown
  // and sent as an ordinary stake.
  approver.wait_until_held();
  ASSERT_TRUE(core.staking().prepare_stake("11"));
  approver.release();
  // The join comes before `answer` is read, because the other thread writes it with no lock.
  confirming.join();
  EXPECT_EQ(answer.error(), contract::Message(app::Sends::kNotWhatWasShownSaid));
  // An empty pool shows that neither the 10 that was approved nor the 11 that replaced it went
  // out.
  EXPECT_EQ(m.node->mempool().with_pool([](const Mempool& p) { return p.size(); }), 0u);
}

TEST_F(Staking, WhatIsHeldForTheOpenWalletGoesWithItWhenItLocks) {
  ASSERT_TRUE(core.staking().prepare_stake("10"));
  // Both fields are given values a fresh part would not have; otherwise the checks after the
  // unlock would pass even if locking cleared nothing.
  ASSERT_TRUE(core.session().with_open<StakingPart>([](Wallet&, StakingPart& steps) {
    steps.registered = true;
    steps.signing_offset = StakingPart::SigningOffset{1, 2};
  }));
  core.session().lock_wallet();
  ASSERT_TRUE(core.session().unlock(kPassword));
  // Read before anything syncs: the signing pass after a sync sets them
  // again.
  EXPECT_FALSE(*core.session().with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { return steps.registered; }));
  EXPECT_FALSE(*core.session().with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { return steps.signing_offset.has_value(); }));
  EXPECT_FALSE(*core.session().with_open<SendsPart>(
      [](Wallet&, SendsPart& sends) { return sends.prepared_stake.has_value(); }));
  ScriptedApprover approver({ScriptedAnswer::approve()});
  EXPECT_EQ(core.sends().confirm_staking(approver).error().english(), contract::english_of("refusals.nothingToConfirmYet"));
  // An approval was ready, so an empty list shows that the refusal came before the gate was asked.
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(Staking, TheSigningHistoryGoesOutAndBackThroughTheInterchangeText) {
  const std::filesystem::path file = m.folder.data() / "signing.json";
  {
    // Text already in the file shows that the export replaces it and does not append. The inner
    // block closes the stream, so the old text is on disk before the export starts.
    std::ofstream old(file);
    old << "earlier";
  }
  ASSERT_TRUE(core.staking().export_signing_history(file));
  const std::string text = read_text(file);
  auto expected = core.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
    auto t = wallet::export_slashing_protection(w);
    if (!t) return fail(t.error().message());
    return *t;
  });
  ASSERT_TRUE(expected);
  EXPECT_EQ(text, *expected);
  // A folder cannot be written as the file.
  EXPECT_EQ(core.staking().export_signing_history(m.folder.data()).error().english(), contract::english_of("refusals.cannotSave"));

  auto back = core.staking().import_signing_history(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(last_log(),
            "Signing history loaded: " + std::to_string(back->votes) + " finality votes");

  const std::filesystem::path bad = m.folder.data() / "bad.json";
  {
    std::ofstream out(bad, std::ios::binary);
    out << "\xff\xfe{";
  }
  // The three paths fail for different reasons: bytes that are not UTF-8, no file, and a folder.
  // All must give the same refusal, and the unchanged line count shows that a failed import logs
  // nothing.
  const std::size_t lines = core.app_log().lines().size();
  for (const auto& unreadable : {bad, m.folder.data() / "missing.json", m.folder.data()}) {
    SCOPED_TRACE(unreadable.string());
    EXPECT_EQ(core.staking().import_signing_history(unreadable).error().english(),
              contract::english_of("refusals.fileUnreadable"));
  }
  EXPECT_EQ(core.app_log().lines().size(), lines);
}

TEST_F(Staking, FinalitySigningIsTurnedOnOnlyThroughTheGate) {
  // A stop the signing pass recorded, with its watch height.
  ASSERT_TRUE(core.session().with_open<StakingPart>(
      [](Wallet& w, StakingPart& steps) -> Result<void, std::string> {
        steps.registered = true;
        // The values are enabled, the watch height and the stop mark. Signing starts off with a
        // watch at 7 and a stop, so the checks after the decline can tell an untouched state from
        // a reset one.
        auto r = w.meta().set_ffg_signer_state(FfgSignerState{false, 7, true});
        if (!r) return fail(r.error().message());
        return {};
      }));
  ScriptedApprover approver({ScriptedAnswer::decline()});
  const std::size_t lines = core.app_log().lines().size();
  EXPECT_EQ(core.staking().set_finality_signing(approver, true).error().english(),
            contract::english_of("refusals.finalityNotApproved"));
  EXPECT_FALSE(signer().enabled);
  EXPECT_TRUE(signer().stopped);
  EXPECT_TRUE(*core.session().with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { return steps.registered; }));
  EXPECT_EQ(core.app_log().lines().size(), lines);

  m.clock.advance(ApprovalGate::kDefaultBasePause);
  approver.push(ScriptedAnswer::approve());
  ASSERT_TRUE(core.staking().set_finality_signing(approver, true));
  const ApprovalRequest shown = approver.shown().back();
  EXPECT_EQ(shown.title, "Turn on finality signing");
  EXPECT_EQ(shown.button, "Turn on");
  EXPECT_EQ(shown.title_phrase, Phrase("desktop.finality.title"));
  EXPECT_EQ(shown.paragraphs, (std::vector<Phrase>{Phrase("desktop.finality.sign_here"), Phrase("desktop.finality.only_one_computer")}));
  EXPECT_EQ(shown.button_phrase, Phrase("desktop.finality.button"));
  EXPECT_EQ(shown.message.rfind("Sign finality votes with this wallet's stakes on this computer."
                                "\n\nSign here only if no other computer",
                                0),
            0u);
  // Approval clears the old watch and the stop along with turning signing on, so signing waits for
  // a new watch and does not resume under the one from 7.
  FfgSignerState s = signer();
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.watch_from);
  EXPECT_FALSE(s.stopped);
  // The next signing pass registers this computer again.
  EXPECT_FALSE(*core.session().with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { return steps.registered; }));
  EXPECT_EQ(last_log(), "Finality signing turned on here");

  // Off asks nothing, keeps the watch and stop marks, and logs each time;
  // the next pass registers again.
  ASSERT_TRUE(core.session().with_open<StakingPart>(
      [](Wallet& w, StakingPart& steps) -> Result<void, std::string> {
        steps.registered = true;
        auto r = w.meta().set_ffg_signer_state(FfgSignerState{true, 9, true});
        if (!r) return fail(r.error().message());
        return {};
      }));
  const std::size_t asked = approver.shown().size();
  // The first round turns signing off and the second finds it off already. Both must succeed and
  // add exactly one log line.
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = core.app_log().lines().size();
    ASSERT_TRUE(core.staking().set_finality_signing(approver, false));
    EXPECT_EQ(core.app_log().lines().size(), before + 1);
    EXPECT_EQ(last_log(), "Finality signing turned off here");
  }
  EXPECT_EQ(approver.shown().size(), asked);
  // Unlike turning on, turning off changes only the enabled flag in the stored state: the watch at
  // 9 and the stop mark are still there after both rounds.
  s = signer();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.watch_from, 9u);
  EXPECT_TRUE(s.stopped);
  EXPECT_FALSE(*core.session().with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { return steps.registered; }));
}

}  // namespace
}  // namespace solvenby
