// Inheritance plans through full-node AppCores on regtest: an owner and an
// heir over one node, the plan started, renewed and ended through
// confirm_move, the heir's claim added and claimed once dev_mine passed the
// 62-block wait, the screen's reply, the heir's letter written as a new
// file beside earlier ones; and the plan views' arithmetic.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app_core/inheritance/inheritance_records.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/inheritance_letter.h"
#include "common/amount.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Different words from the owner's, so that the heir is a separate wallet whose code the owner can
// name in a plan.
constexpr const char* kHeirWords =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Feeds each unlock height to both plan_view and claim_view. An empty optional means no unlock
// height and 0 means claimable now, and the table keeps the two apart.
TEST(PlanViews, CountBlocksDaysAndSecondsFromTheNextBlock) {
  inheritance::PlanInfo plan;
  plan.confirmed = true;
  plan.wait_blocks = 62;
  plan.covered = 3 * kCoin;
  // One smallest unit, chosen to show that the formatting keeps all eight decimals and that the
  // flag is set for any amount above zero.
  plan.uncovered_staked = 1;
  plan.claim_code = "code";
  struct Case {
    const char* what;
    Network network;
    std::optional<std::uint64_t> unlock;
    std::optional<std::uint64_t> blocks;
    bool now;
    std::optional<std::uint64_t> days;
    std::optional<std::uint64_t> seconds;
  };
  // The tip is then 1,000, which is why the case 100 blocks above the tip, at 1,100, expects 99:
  // the count starts at the next block.
  const std::uint64_t next = 1'001;
  // The expected blocks are the unlock height less 1,001, the days that count over 1,440 rounded
  // down, and the seconds the count times 60. For a year, 525,600 blocks give 365 days and
  // 31,536,000 seconds.
  const Case cases[] = {
      {"no coin on the plan", Network::regtest, std::nullopt, std::nullopt, false, std::nullopt,
       std::nullopt},
      // A regtest wait of a few dozen blocks is under a day, yet an hour, not "a day".
      {"regtest's 62-block wait", Network::regtest, 1'063, 62, false, 0, 62 * 60},
      {"4 blocks left on regtest", Network::regtest, 1'005, 4, false, 0, 240},
      {"100 blocks above the tip", Network::mainnet, 1'100, 99, false, 0, 99 * 60},
      {"at the next block", Network::mainnet, 1'001, 0, true, 0, 0},
      {"below the tip", Network::regtest, 900, 0, true, 0, 0},
      {"two days and a bit on the main network", Network::mainnet, 1'001 + 2 * 1'440 + 5,
       2 * 1'440 + 5, false, 2, (2 * 1'440 + 5) * 60},
      {"a year on the main network", Network::mainnet, 1'001 + 525'600, 525'600, false, 365,
       31'536'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t block_time = NetworkParams::of(c.network).block_time;
    plan.covered_unlock = c.unlock;
    // The stakes get the same unlock height as the coins, so one expected value serves both sets
    // of fields.
    plan.staked_unlock = c.unlock;
    const app::PlanView v = app::plan_view(plan, next, block_time);
    EXPECT_EQ(v.blocks_until_claimable, c.blocks);
    EXPECT_EQ(v.claimable_now, c.now);
    EXPECT_EQ(v.days_until_claimable, c.days);
    EXPECT_EQ(v.stake_days_until_claimable, c.days);
    EXPECT_EQ(v.seconds_until_claimable, c.seconds);
    EXPECT_EQ(v.stake_seconds_until_claimable, c.seconds);
    // The label tells the plan's whole wait, not what is left of it, so it is the same in every
    // case.
    EXPECT_EQ(v.wait_label, "62 blocks (a test-network wait)");
    EXPECT_EQ(v.covered, "3");
    EXPECT_EQ(v.staked_outside, "0.00000001");
    EXPECT_TRUE(v.has_staked_outside);
    // False even where the stake unlock is set, because the flag follows the staked amount, which
    // is zero here.
    EXPECT_FALSE(v.has_stakes);
    EXPECT_EQ(v.claim_code, "code");

    // Only the wait and the ready height are set; the claim's counts must agree with the plan's
    // for the same height.
    ClaimedHoldings claim;
    claim.wait = 62;
    claim.ready_at = c.unlock;
    const app::ClaimView cv = app::claim_view(claim, next, block_time);
    EXPECT_EQ(cv.days_until_claimable, c.days);
    EXPECT_EQ(cv.seconds_until_claimable, c.seconds);
  }
}

// Owner and heir are two AppCores over one node, each with its own wallet folder, so blocks mined
// through one are on the chain the other reads.
class Inheritance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.session().restore_wallet(kPassword, kWords));
    m.pay_wallet(1, 3 * kCoin);
    m.pay_wallet(2, 3 * kCoin);
    m.mine_to_finder(1);
    // Comes after the payments and the mining, so the owner's wallet knows its coins before a test
    // spends them.
    m.sync_wallet();
    // Shares the owner's node and clock. The heir's wallet isn't synced here; a test that depends
    // on its tip has to sync it first.
    heir_core = AppCore::open_full_node(m.node, heir_folder.wallet(), app_core_testing::fast_kdf(),
                                        app_core_testing::loopback_services(),
                                        AppClocks{&m.clock, &m.clock});
    ASSERT_TRUE(heir_core->session().restore_wallet(kPassword, kHeirWords));
  }

  // Starts a plan for the heir with the regtest wait and mines it.
  std::string start_plan() {
    // EXPECT is used in this helper because the ASSERT macros return without a value and so don't
    // compile in a function that returns a string.
    auto code = heir_core->inheritance().heir_code();
    EXPECT_TRUE(code) << code.error();
    auto preview = owner.inheritance().prepare_plan(*code, 62);
    EXPECT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->inheritance, "start");
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto txid = owner.sends().confirm_move(approver, "start");
    EXPECT_TRUE(txid) << txid.error();
    // Without this block the plan stays unconfirmed, and its letter would still be refused.
    EXPECT_TRUE(owner.mining().dev_mine(1));
    return txid ? *txid : std::string();
  }

  // Spends the owner's safety state holds for prepared payments.
  std::size_t held_spends() {
    auto n = owner.session().with_open([](Wallet& w) -> Result<std::size_t, std::string> {
      auto s = wallet::safety_snapshot(w);
      if (!s) return fail(s.error().message());
      return s->spends.size();
    });
    EXPECT_TRUE(n);
    return n ? *n : 0;
  }

  std::string read(const std::filesystem::path& p) {
    // Binary mode, so the comparison sees the bytes as they were written, with no line ending
    // translated.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The order matters: `owner` is bound to m.core, so `m` has to be built first, and `heir_core`
  // comes last so that it is let go before the folder and the node it uses.
  PinEnv env;
  MinedCore m;
  AppCore& owner = *m.core;
  app_core_testing::DataFolder heir_folder;
  std::shared_ptr<AppCore> heir_core;
};

TEST_F(Inheritance, TheScreenBeforeAnyPlanOffersTheRegtestWaits) {
  auto info = owner.inheritance().inheritance_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->plan.has_value());
  EXPECT_EQ(info->leftovers, "0");
  EXPECT_FALSE(info->has_leftovers);
  EXPECT_TRUE(info->claims.empty());
  EXPECT_FALSE(info->claims_lost);
  ASSERT_FALSE(info->wait_choices.empty());
  EXPECT_EQ(
      info->wait_choices.front(),
      (app::WaitChoice{62, "62 blocks (a test-network wait)",
                       Phrase("setup.inheritance.wait.testBlocks", {PhraseValue::of_count(62)})}));
  // The default is 525,600 blocks, 365 days of 1,440, although the first choice offered is the
  // short one of 62.
  EXPECT_EQ(info->default_wait, 525'600u);
  // "Ann" is a good name, so the refusal comes from the missing plan and not from the name check.
  EXPECT_EQ(owner.inheritance().inheritance_letter_check("Ann").error().english(), contract::english_of("refusals.inheritancePlanFirst"));
}

TEST_F(Inheritance, AWaitNotOfferedIsRefusedBeforeTheWalletIsRead) {
  auto code = heir_core->inheritance().heir_code();
  ASSERT_TRUE(code);
  // 61 and 63 stand on either side of the offered 62, so this fails if the check ever becomes a
  // range or a minimum.
  for (const std::uint32_t wait : {0u, 61u, 63u, 259'201u})
    EXPECT_EQ(owner.inheritance().prepare_plan(*code, wait).error().english(), contract::english_of("refusals.inheritanceChooseWait")) << wait;
  // Locking the wallet shows the order of the checks: 61 is still refused for its wait, while the
  // offered 525,600 gets past that check and meets the locked wallet.
  owner.session().lock_wallet();
  EXPECT_EQ(owner.inheritance().prepare_plan(*code, 61).error().english(), contract::english_of("refusals.inheritanceChooseWait"));
  EXPECT_EQ(owner.inheritance().prepare_plan(*code, 525'600).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(owner.inheritance().inheritance_info().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(owner.inheritance().heir_code().error().english(), contract::english_of("refusals.walletLocked"));
}

TEST_F(Inheritance, APlanIsStartedRenewedAndEndedThroughConfirmMove) {
  auto code = heir_core->inheritance().heir_code();
  ASSERT_TRUE(code) << code.error();
  auto preview = owner.inheritance().prepare_plan(*code, 62);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_FALSE(preview->new_recipient);
  // Not yet in a block: no letter.
  EXPECT_EQ(owner.inheritance().inheritance_letter_check("Ann").error().english(), contract::english_of("refusals.inheritancePlanFirst"));
  // One approval for each move that goes through: start, refresh and end. The confirmations
  // refused below for a wrong kind must not use any up.
  ScriptedApprover approver({ScriptedAnswer::approve(), ScriptedAnswer::approve(),
                             ScriptedAnswer::approve()});
  // Naming the wrong kind is refused, and the held move survives the refusal: the next line
  // confirms it under its right name.
  EXPECT_EQ(owner.sends().confirm_move(approver, "end").error().english(), contract::english_of("refusals.notWhatWasShown"));
  ASSERT_TRUE(owner.sends().confirm_move(approver, "start"));
  // The plan's address is the wallet's own: no warning to check it, and
  // nothing but the fee leaves the wallet.
  const std::string start = approver.shown().at(0).message;
  EXPECT_EQ(start.find("never paid"), std::string::npos) << start;
  EXPECT_EQ(start.find("leaves this wallet"), std::string::npos) << start;
  EXPECT_NE(start.find("The money stays in this wallet"), std::string::npos) << start;
  EXPECT_EQ(approver.shown().at(0).button, "Move");
  // The plan has been sent but is in no block, so the letter is still refused until the block
  // mined next.
  EXPECT_EQ(owner.inheritance().inheritance_letter_check("Ann").error().english(), contract::english_of("refusals.inheritancePlanFirst"));
  ASSERT_TRUE(owner.mining().dev_mine(1));

  auto info = owner.inheritance().inheritance_info();
  ASSERT_TRUE(info) << info.error();
  ASSERT_TRUE(info->plan.has_value());
  EXPECT_TRUE(info->plan->confirmed);
  EXPECT_EQ(info->plan->wait_blocks, 62u);
  EXPECT_EQ(info->plan->wait_label, "62 blocks (a test-network wait)");
  EXPECT_FALSE(info->plan->claim_code.empty());
  EXPECT_TRUE(owner.inheritance().inheritance_letter_check("Ann"));

  auto renew = owner.inheritance().prepare_plan_refresh();
  ASSERT_TRUE(renew) << renew.error();
  EXPECT_EQ(renew->inheritance, "refresh");
  ASSERT_TRUE(owner.sends().confirm_move(approver, "refresh"));
  ASSERT_TRUE(owner.mining().dev_mine(1));

  // A payment held before the end is given back; only the end is sent.
  const std::string finder = *address::encode(m.node->params().address_prefix, m.finder.lock());
  // Taken just before the payment is prepared, so the checks below compare against the holds
  // already there and don't assume none.
  const std::size_t spends_before = held_spends();
  ASSERT_TRUE(owner.sends().prepare_send(finder, "0.5", std::nullopt, {}));
  EXPECT_EQ(held_spends(), spends_before + 1);
  auto end = owner.inheritance().prepare_end_plan();
  ASSERT_TRUE(end) << end.error();
  // The count stays at one above the start because the payment's hold went and the end's came. Had
  // the payment not been released, it would be two above.
  EXPECT_EQ(held_spends(), spends_before + 1);  // the payment's hold was given back
  EXPECT_EQ(end->inheritance, "end");
  // A held move can't be sent as an ordinary payment. The confirm_move after it succeeds, so this
  // refusal leaves the end held as well.
  EXPECT_EQ(owner.sends().confirm_send(approver).error().english(), contract::english_of("refusals.notWhatWasShown"));
  ASSERT_TRUE(owner.sends().confirm_move(approver, "end"));
  ASSERT_TRUE(owner.mining().dev_mine(1));
  auto after = owner.inheritance().inheritance_info();
  ASSERT_TRUE(after) << after.error();
  // Once the end is in a block the plan is absent from the reply, not shown as an unconfirmed one.
  EXPECT_FALSE(after->plan.has_value());
  EXPECT_EQ(owner.inheritance().inheritance_letter_check("Ann").error().english(), contract::english_of("refusals.inheritancePlanFirst"));
}

// Follows one claim through its states: added but still waiting, claimable after the wait, then
// claimed with nothing left to spend.
TEST_F(Inheritance, TheHeirClaimsOnceTheWaitIsOver) {
  start_plan();
  auto info = owner.inheritance().inheritance_info();
  ASSERT_TRUE(info && info->plan) << (info ? "no plan" : info.error().english());
  const std::string claim_code = info->plan->claim_code;

  // add_claim measures its search against the heir wallet's own tip, so that wallet has to catch
  // up with the chain first.
  ASSERT_TRUE(heir_core->chain_sync().sync_chain(app::ChainSync::kSyncToCompletion));  // as the sync loop would
  auto added = heir_core->inheritance().add_claim(claim_code);
  ASSERT_TRUE(added) << added.error();
  auto before = heir_core->inheritance().inheritance_info();
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->claims.size(), 1u);
  EXPECT_EQ(before->claims[0].wait_label, "62 blocks (a test-network wait)");
  EXPECT_FALSE(before->claims[0].can_claim);

  // The owner staked nothing: no stake of the claim to unstake.
  EXPECT_EQ(heir_core->inheritance().prepare_claim_unstake(before->claims[0].index + 1).error().english(),
            contract::english_of("refusals.inheritanceClaimNotFound"));
  // The claim exists this time, so the refusal is about its stakes; the index one higher, just
  // above, was refused as unknown.
  EXPECT_EQ(heir_core->inheritance().prepare_claim_unstake(before->claims[0].index).error().english(),
            contract::english_of("refusals.inheritanceNoStakeReady"));
  // Carries the claim past the plan's 62-block wait. can_claim turns true because the coins now
  // count as spendable, which is also what prepare_claim needs.
  auto mined = heir_core->mining().dev_mine(62);
  ASSERT_TRUE(mined) << mined.error();
  auto ready = heir_core->inheritance().inheritance_info();
  ASSERT_TRUE(ready) << ready.error();
  ASSERT_EQ(ready->claims.size(), 1u);
  EXPECT_TRUE(ready->claims[0].can_claim) << ready->claims[0].waiting;
  auto claim = heir_core->inheritance().prepare_claim(ready->claims[0].index);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_EQ(claim->inheritance, "claim");
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto txid = heir_core->sends().confirm_move(approver, "claim");
  ASSERT_TRUE(txid) << txid.error();
  ASSERT_TRUE(heir_core->mining().dev_mine(1));
  auto done = heir_core->inheritance().inheritance_info();
  ASSERT_TRUE(done) << done.error();
  // The claim stays listed after its coins were taken; only can_claim changes, as nothing
  // spendable is left.
  ASSERT_EQ(done->claims.size(), 1u);
  EXPECT_FALSE(done->claims[0].can_claim);
}

TEST_F(Inheritance, LettersAreWrittenAsNewFilesBesideEarlierOnes) {
  start_plan();
  auto info = owner.inheritance().inheritance_info();
  ASSERT_TRUE(info && info->plan);
  const std::filesystem::path folder = heir_folder.data() / "letters";
  std::filesystem::create_directories(folder);

  // The file name drops the & and the < from the heir's name. The two spaces around the & both
  // stay, hence the double space between Ann and Bob.
  const std::string base = (folder / "Solvenby inheritance letter - for Ann  Bob 3").string();
  // The numbering starts at 2 because the first letter has no number. Each round writes the same
  // name, so each must find the earlier files and step past them.
  const char* ends[] = {".html", " (2).html", " (3).html"};
  for (const char* end : ends) {
    auto path = owner.inheritance().write_inheritance_letter("  Ann & Bob <3  ", folder);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, base + end);
    // The expected page is built from the trimmed name with its signs kept; only the file name
    // loses them.
    EXPECT_EQ(read(*path), inheritance::letter_parts("Ann & Bob <3", info->plan->wait_label,
                                                     "regtest", info->plan->claim_code));
  }
  EXPECT_NE(read(base + ".html").find("<h2>Claim code (regtest network)</h2>"), std::string::npos);
  // Inside the page the name is escaped, so its < can't be read as the start of a tag.
  EXPECT_NE(read(base + ".html").find("<h1>For Ann &amp; Bob &lt;3:"), std::string::npos);

  // A folder that is not there: nothing is written.
  EXPECT_EQ(owner.inheritance().write_inheritance_letter("Ann", folder / "missing").error().english(),
            contract::english_of("refusals.inheritanceLetterNotSaved"));
  // The missing folder must not be created as a side effect of the failed write.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// No plan is started here, so a good name is recognised by the next refusal, that a plan must come
// first. That tells the two checks apart without mining anything.
TEST_F(Inheritance, TheHeirsNameIsCheckedBeforeThePlan) {
  // Exactly the longest name allowed; one more letter, tried below, is refused.
  const std::string forty(40, 'a');
  // In turn: nothing, nothing once trimmed, no letter or digit, a zero-width space between two
  // letters, a tab inside the name, and a byte that isn't valid UTF-8.
  const char* bad[] = {"", "   ", "?!-", "a\u200bb", "tab\there", "\xff"};
  for (const char* name : bad)
    EXPECT_EQ(owner.inheritance().inheritance_letter_check(name).error().english(), contract::english_of("refusals.inheritanceHeirName")) << name;
  EXPECT_EQ(owner.inheritance().inheritance_letter_check(forty + "a").error().english(), contract::english_of("refusals.inheritanceHeirName"));
  // Good names reach the plan check.
  for (const std::string& name : {forty, std::string("  Zoë-Marie  "), std::string("李")})
    EXPECT_EQ(owner.inheritance().inheritance_letter_check(name).error().english(), contract::english_of("refusals.inheritancePlanFirst")) << name;
}

}  // namespace
}  // namespace solvenby
