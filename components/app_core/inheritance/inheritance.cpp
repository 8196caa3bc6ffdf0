// The inheritance plans on the test networks: the owner's moves held
// with their kind for confirm_move, the inheritance screen's reply, the
// heir code, and the heir's letter written as a new file.
#include <algorithm>
#include <utility>

#include "app_core/inheritance/inheritance.h"
#include "app_core/inheritance/inheritance_records.h"
#include "app_core/sends/held_payment.h"
#include "app_core/sends/sends_part.h"
#include "app_core/staking/staking.h"
#include "app_core/text/error_text.h"
#include "app_core/text/heir_name.h"
#include "app_core/text/inheritance_letter.h"
#include "common/amount.h"
#include "common/files.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/inheritance/claims.h"
#include "wallet_core/inheritance/plan_transactions.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

using namespace app_core_detail;

namespace app {

namespace {
// The blocks from `next` up to `height`, 0 once it is reached.
std::uint64_t blocks_until(std::uint64_t height, std::uint64_t next) {
  // The comparison guards an unsigned subtraction: with `next` at 1,001, a height of 900 would
  // otherwise wrap to a huge count instead of giving 0. A height of 1,063 gives 62.
  return height > next ? height - next : 0;
}
}  // namespace

// Amounts become text here, so each `has_` flag is taken from the raw number and the page need not
// compare strings. The waits stay empty when the plan has no unlock height, which is a different
// answer from 0, "claimable at the next block".
PlanView plan_view(const inheritance::PlanInfo& plan, std::uint64_t next, std::uint64_t block_time) {
  PlanView v;
  v.confirmed = plan.confirmed;
  v.address = plan.address;
  v.wait_blocks = plan.wait_blocks;
  v.wait_label = inheritance::wait_text(plan.wait_blocks);
  v.wait_phrase = inheritance::wait_phrase(plan.wait_blocks);
  v.covered = amount::format_amount(plan.covered);
  v.staked = amount::format_amount(plan.staked);
  v.uncovered = amount::format_amount(plan.uncovered);
  v.uncovered_later = amount::format_amount(plan.uncovered_later);
  v.staked_outside = amount::format_amount(plan.uncovered_staked);
  v.has_stakes = plan.staked != 0;
  v.has_uncovered = plan.uncovered != 0;
  v.has_uncovered_later = plan.uncovered_later != 0;
  v.has_staked_outside = plan.uncovered_staked != 0;
  if (plan.covered_unlock) {
    const std::uint64_t blocks = blocks_until(*plan.covered_unlock, next);
    v.blocks_until_claimable = blocks;
    v.claimable_now = blocks == 0;
    // Whole days, rounded down: at 1,440 blocks a day, 2,885 blocks give 2 and a 62-block wait
    // gives 0. The seconds keep what the division drops, so short waits can still be told apart.
    v.days_until_claimable = blocks / inheritance::kBlocksPerDay;
    v.seconds_until_claimable = blocks * block_time;
  }
  // Stakes carry their own unlock height and are counted apart from the covered coins. They set no
  // claimable flag, only days and seconds.
  if (plan.staked_unlock) {
    const std::uint64_t blocks = blocks_until(*plan.staked_unlock, next);
    v.stake_days_until_claimable = blocks / inheritance::kBlocksPerDay;
    v.stake_seconds_until_claimable = blocks * block_time;
  }
  v.refresh_due = plan.refresh_due;
  v.claim_code = plan.claim_code;
  return v;
}

// Counts the same way as plan_view. Whether the claim can be used comes from its spendable amount
// and not from `ready_at`, so a claim with nothing spendable shows can_claim false whatever its
// height says.
ClaimView claim_view(const ClaimedHoldings& claim, std::uint64_t next, std::uint64_t block_time) {
  ClaimView v;
  v.index = claim.index;
  v.wait_label = inheritance::wait_text(claim.wait);
  v.wait_phrase = inheritance::wait_phrase(claim.wait);
  v.waiting = amount::format_amount(claim.waiting);
  v.claimable = amount::format_amount(claim.spendable);
  v.can_claim = claim.spendable != 0;
  v.staked = amount::format_amount(claim.staked);
  v.has_stakes = claim.staked != 0;
  v.stakes_ready = claim.stakes.size();
  if (claim.ready_at) {
    const std::uint64_t blocks = blocks_until(*claim.ready_at, next);
    v.days_until_claimable = blocks / inheritance::kBlocksPerDay;
    v.seconds_until_claimable = blocks * block_time;
  }
  return v;
}

Inheritance::Inheritance(AppContext& context, WalletSession& session, Sends& sends)
    : context_(context), session_(session), sends_(sends) {}

}  // namespace app

// `kind` is stored beside the payment and must be named again to confirm_move, so a move of one
// kind can't be confirmed as another. `build` runs at most once, inside this call, which lets
// callers capture their locals by reference.
MessageOr<app::SendPreview> app::Inheritance::prepare_plan_move(
    std::string_view kind,
    const std::function<Result<PreparedPayment, WalletError>(Wallet&, SpendLimits&)>& build) {
  // Checked before the session is asked for the open wallet, so when this refuses, a payment or
  // staking action already held is left as it was.
  SOLVENBY_TRY(sends_.send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::SendPreview> {
        // The earlier payment is given back before `build` runs, so the new move is built without
        // the old hold and two prepared payments are never held for the one slot. It isn't
        // restored if a later step fails.
        SOLVENBY_TRY(release_held(w, sends));
        sends.drop_stake();
        SafetyLimits limits;
        auto built = build(w, limits);
        if (!built) return fail(app::wallet_error_text(std::move(built).error()));
        // Checked before front() below, which is undefined on an empty vector. From here on a
        // built payment has to be cancelled on each refusal, or its hold would stay in the wallet
        // with no slot pointing to it.
        if (built->tx.outputs.empty()) {
          (void)wallet::cancel_prepared(w, std::move(*built));
          return fail(contract::Message(kMoveNotBuiltSaid));
        }
        // The first output's lock is taken as the destination shown in the preview. An address
        // that can't be encoded refuses the move, since there would be nothing to show for
        // approval.
        auto to = address::encode(context_.params().address_prefix, built->tx.outputs.front().lock);
        if (!to) {
          (void)wallet::cancel_prepared(w, std::move(*built));
          return fail(app::address_error_text(to.error()));
        }
        // The preview has to be made before the payment is moved into the slot below, because
        // `built` is left moved-from there.
        app::SendPreview v = app::payment_preview(*built, *to);
        v.inheritance = std::string(kind);
        v.new_recipient = false;  // every move goes to an address of this wallet's own
        // Only a move that passed every check reaches the slot, and its kind is copied into a
        // string because `kind` is just a view of the caller's text.
        sends.prepared_payment = PreparedPaymentSlot{std::move(*built), std::string(kind)};
        return v;
      });
}

MessageOr<app::SendPreview> app::Inheritance::prepare_plan(std::string_view heir_code,
                                                                     std::uint32_t wait_blocks) {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  const auto choices = inheritance::wait_choices(context_.params());
  // The wait must equal one of the choices; a value between two of them isn't accepted. On regtest
  // 62 is offered, while 61 and 63 are refused.
  const bool offered = std::any_of(choices.begin(), choices.end(), [&](const app::WaitChoice& c) {
    return c.blocks == wait_blocks;
  });
  if (!offered) return fail(contract::Message(kChooseWaitSaid));
  const std::string code(heir_code);
  return prepare_plan_move("start", [&](Wallet& w, SpendLimits& limits) {
    return inheritance::prepare_plan(w, code, wait_blocks, limits);
  });
}

MessageOr<app::SendPreview> app::Inheritance::prepare_plan_refresh() {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  return prepare_plan_move("refresh", [](Wallet& w, SpendLimits& limits) {
    return inheritance::prepare_plan_refresh(w, limits);
  });
}

MessageOr<app::SendPreview> app::Inheritance::prepare_end_plan() {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  return prepare_plan_move("end", [](Wallet& w, SpendLimits& limits) {
    return inheritance::prepare_end_plan(w, limits);
  });
}

MessageOr<app::SendPreview> app::Inheritance::prepare_move_leftovers() {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  return prepare_plan_move("leftovers", [](Wallet& w, SpendLimits& limits) {
    return wallet::prepare_move_leftovers(w, limits);
  });
}

MessageOr<app::SendPreview> app::Inheritance::prepare_claim(std::uint64_t index) {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  // `index` is the claim's own index as shown in ClaimView, not its position in the list.
  return prepare_plan_move("claim", [index](Wallet& w, SpendLimits& limits) {
    return inheritance::prepare_claim(w, index, limits);
  });
}

// This doesn't go through prepare_plan_move because it yields a staking action, held in
// `prepared_stake`, and not a payment. The claims are read afresh under the lock, so the stakes
// used are those ready now and not those ready when the screen was drawn.
MessageOr<app::StakingPreview> app::Inheritance::prepare_claim_unstake(
    std::uint64_t index) {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  SOLVENBY_TRY(sends_.send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::StakingPreview> {
        auto claims = wallet::claimed_holdings(w);
        if (!claims) return fail(app::wallet_error_text(std::move(claims).error()));
        // Matched on the index field, not on the position in the vector. An unknown index and a
        // claim with no ready stake get different refusals.
        const auto found = std::find_if(claims->begin(), claims->end(),
                                        [&](const ClaimedHoldings& c) { return c.index == index; });
        if (found == claims->end()) return fail(contract::Message(kClaimNotFoundSaid));
        // The claim's stakes are those still staked whose wait is over.
        if (found->stakes.empty()) return fail(contract::Message(kNoStakeReadySaid));
        auto prepared = wallet::prepare_unstake_all(w, found->stakes);
        if (!prepared) return fail(app::wallet_error_text(std::move(prepared).error()));
        // Anything but an unstake is refused before the slot is written, so it can't be confirmed
        // under the name "unstake".
        if (prepared->action != StakeAction::Unstake)
          return fail(contract::Message(app::Staking::kNoUnstakeSaid));
        // The preview shows the longer wait: a claim wait of 62 with an unlock delay of 10 would
        // show 62, and with a delay of 100 would show 100. The amounts are formatted before
        // `prepared` is moved into the slot.
        app::StakingPreview v{"unstake", amount::format_amount(prepared->amount),
                              amount::format_amount(prepared->fee),
                              std::max<std::uint64_t>(context_.params().unlock_delay, found->wait)};
        sends.prepared_stake = PreparedStakeSlot{std::move(*prepared), true};
        // Clears details kept for an earlier staking confirmation, so they can't be paired with
        // the action just stored.
        sends.stake_confirm_details.reset();
        return v;
      });
}

// The tip, plan, leftovers and claims are read in one visit to the open wallet, so all the counts
// in a reply start from the same next block. A failed read returns at once and the partly filled
// `info` is dropped.
MessageOr<app::InheritanceInfo> app::Inheritance::inheritance_info() {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  app::InheritanceInfo info;
  info.wait_choices = inheritance::wait_choices(context_.params());
  info.default_wait = inheritance::default_wait(info.wait_choices);
  return session_.with_open([&](Wallet& w) -> MessageOr<app::InheritanceInfo> {
    auto tip = w.meta().tip_height();
    if (!tip) return fail(app::wallet_error_text(std::move(tip).error()));
    // A coin unlocking at height tip + 1 counts as claimable now, since a move made now could be
    // in that block. With the tip at 1,000, `next` is 1,001 and an unlock at 1,001 leaves 0
    // blocks.
    const std::uint64_t next = *tip + 1;
    auto plan = inheritance::inheritance_info(w);
    if (!plan) return fail(app::wallet_error_text(std::move(plan).error()));
    // Two layers: the outer result is whether the read worked, the inner one whether there is a
    // plan. No plan isn't an error; info.plan simply stays empty.
    if (*plan) info.plan = app::plan_view(**plan, next, context_.params().block_time);
    auto leftovers = inheritance::plan_leftovers(w);
    if (!leftovers) return fail(app::wallet_error_text(std::move(leftovers).error()));
    info.leftovers = amount::format_amount(*leftovers);
    info.has_leftovers = *leftovers != 0;
    auto claims = wallet::claimed_holdings(w);
    if (!claims) return fail(app::wallet_error_text(std::move(claims).error()));
    for (const ClaimedHoldings& c : *claims) info.claims.push_back(app::claim_view(c, next, context_.params().block_time));
    auto lost = inheritance::claims_lost(w);
    if (!lost) return fail(app::wallet_error_text(std::move(lost).error()));
    info.claims_lost = *lost;
    return std::move(info);
  });
}

MessageOr<std::string> app::Inheritance::heir_code() {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  return session_.with_open([](Wallet& w) -> MessageOr<std::string> {
    auto code = inheritance::heir_code(w);
    if (!code) return fail(app::wallet_error_text(std::move(code).error()));
    return std::move(*code);
  });
}

// The work is split so that the slow search runs outside the wallet lock. `scan` is a value that
// carries the state between the two locked steps, and nothing in it is recorded as a claim until
// the last one succeeds.
MessageOr<void> app::Inheritance::add_claim(std::string_view claim_code) {
  constexpr int kPasses = 10;
  constexpr std::uint64_t kCloseEnough = 10;
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  inheritance::ClaimScan scan = SOLVENBY_TRY(
      session_.with_open([&](Wallet& w) -> MessageOr<inheritance::ClaimScan> {
        auto r = inheritance::add_claim_record(w, claim_code);
        if (!r) return fail(app::wallet_error_text(std::move(r).error()));
        return std::move(*r);
      }));
  // Comes after the code was read, so a bad claim code is reported as such even when there is no
  // chain to search.
  if (context_.chain().door == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  NodeApi* api = &context_.chain().door->chain_api();
  // The wallet's tip can move on while the blocks are scanned, so each pass searches and then
  // looks again. The limit on passes keeps this from running on without end behind a tip that
  // keeps moving.
  for (int pass = 0; pass < kPasses; ++pass) {
    if (auto r = scan.scan_blocks(*api); !r)
      return fail(app::wallet_error_text(std::move(r).error()));
    // The lock is taken just for this read. If the wallet was locked during the scan, the call
    // fails here and no claim is recorded.
    const std::uint64_t tip =
        SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<std::uint64_t> {
          auto h = w.meta().tip_height();
          if (!h) return fail(app::wallet_error_text(std::move(h).error()));
          return *h;
        }));
    // The margin is added to the target instead of subtracting the target from the tip, which
    // would wrap if the tip were lower. With a target of 1,000, a tip of 1,010 ends the loop and
    // 1,011 extends the search for another pass.
    if (tip <= scan.search.target + kCloseEnough) break;
    scan.extend_to(tip);
  }
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = inheritance::add_claim(w, scan, *api);
    if (!r) return fail(app::wallet_error_text(std::move(r).error()));
    return {};
  });
}

// The name is judged before the wallet is read, so a bad name gets its own refusal even when there
// is no plan or the wallet is locked.
MessageOr<app::Inheritance::InheritanceLetter> app::Inheritance::inheritance_letter(
    std::string_view name) {
  if (context_.params().network == Network::mainnet) return fail(contract::Message(kPlansMainnetSaid));
  const std::string trimmed(unicode::trim_white_space(name));
  if (!inheritance::heir_name_ok(trimmed)) return fail(contract::Message(kHeirNameSaid));
  // Uses the whole screen reply to get the plan, so a failure in reading the leftovers or the
  // claims fails the letter too.
  const app::InheritanceInfo info = SOLVENBY_TRY(inheritance_info());
  // A plan that was sent but isn't in a block yet is refused like a missing one.
  if (!info.plan || !info.plan->confirmed) return fail(contract::Message(kPlanFirstSaid));
  return InheritanceLetter{trimmed, *info.plan};
}

MessageOr<void> app::Inheritance::inheritance_letter_check(std::string_view name) {
  SOLVENBY_TRY(inheritance_letter(name));
  return {};
}

MessageOr<std::string> app::Inheritance::write_inheritance_letter(
    std::string_view name, const std::filesystem::path& folder) {
  // The letter holds copies of the name and the plan, so nothing below needs the wallet.
  const InheritanceLetter letter = SOLVENBY_TRY(inheritance_letter(name));
  const std::string page =
      inheritance::letter_parts(letter.name, letter.plan.wait_label,
                                network_name(context_.params().network), letter.plan.claim_code);
  // Choosing a free name and creating the file are two steps. Since the creation never replaces a
  // file, one that takes the name in between makes the save fail and isn't overwritten.
  const std::filesystem::path path =
      SOLVENBY_TRY(inheritance::letter_file_name(folder, letter.name));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  if (!files::create_new_file(path, ByteView(bytes, page.size())))
    return fail(contract::Message(kLetterNotSavedSaid));
  return path.string();
}

}  // namespace solvenby
