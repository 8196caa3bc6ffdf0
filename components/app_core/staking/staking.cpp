// The staking service's staking commands: preparing a stake or an unstake
// for the user to confirm, dropping it, naming a stake, and moving the
// finality signing history in and out through the wallet's interchange text.
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/sends/sends_part.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "app_core/text/helper_lookups.h"
#include "app_core/text/rows.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/files.h"
#include "common/utf8.h"
#include "consensus/stake/stake.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/stake/slashing_protection.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

// The largest signing history file read back.
constexpr std::size_t kMaxSigningHistoryBytes = 16 * 1024 * 1024;

// Holds `staking` as an ordinary staking action in place of any held one.
void hold_staking(app::SendsPart& sends, PreparedStaking staking) {
  // Assigning the whole slot discards whatever was held, and the confirm details are reset with it
  // so that none kept for an earlier action stand beside the new one.
  sends.prepared_stake = PreparedStakeSlot{std::move(staking), false};
  sends.stake_confirm_details.reset();
}

}  // namespace

// Only stores its arguments. The chain pointer may be null, which is why code here tests it before
// reading a tip.
app::Staking::Staking(AppContext& context, WalletSession& session, Sends& sends,
                      const Status& status, Settings& settings, ports::StakeChainPort* chain)
    : context_(context),
      session_(session),
      sends_(sends),
      status_(status),
      settings_(settings),
      chain_(chain) {}

// Checks run from cheapest to dearest: the amount text, then the node mode, then the sends'
// readiness, and only then the wallet under its lock. The built action stays in the open wallet's
// SendsPart for the confirm step, and the caller gets just the preview of amount, fee and wait in
// blocks.
MessageOr<app::StakingPreview> app::Staking::prepare_stake(std::string_view amount_text) {
  const auto units = amount::parse_amount(amount_text);
  if (!units) return fail(contract::Message(kStakeAmountSaid));
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  SOLVENBY_TRY(sends_.send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::StakingPreview> {
        auto prepared = wallet::prepare_stake(w, *units);
        if (!prepared) return fail(app::wallet_error_message(std::move(prepared).error()));
        // The preview must be filled before the next statement, which moves the prepared action
        // away and its fee with it.
        app::StakingPreview v{"stake", amount::format_amount(*units),
                              amount::format_amount(prepared->fee), context_.params().stake_age};
        // Reached only once the wallet has built the stake, so a failed prepare leaves an earlier
        // held action as it was.
        hold_staking(sends, std::move(*prepared));
        return v;
      });
}

// Takes the id as the staking page shows it, finds the row it names among the wallet's stakes, and
// holds the unstake built for that row's outpoint. Lookup, build and hold share one with_open
// call, so the stake list can't change between them under the wallet lock.
MessageOr<app::StakingPreview> app::Staking::prepare_unstake(std::string_view stake_id) {
  SOLVENBY_TRY(sends_.send_readiness());
  return session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::StakingPreview> {
        auto stakes = wallet::stake_list(w);
        if (!stakes) return fail(app::wallet_error_message(std::move(stakes).error()));
        // Points into the stake list, which has to stay alive and unchanged until the outpoint has
        // been taken from it.
        const StakeRow* found = nullptr;
        for (const StakeRow& s : *stakes) {
          // The match is on exact text, so an id spelled another way, such as with upper-case hex
          // digits, is reported as not found.
          if (app::outpoint_text(s.txid, s.vout) == stake_id) {
            found = &s;
            break;
          }
        }
        if (found == nullptr) return fail(contract::Message(kStakeNotFoundSaid));
        auto prepared = wallet::prepare_unstake(w, OutPoint{found->txid, found->vout});
        if (!prepared) return fail(app::wallet_error_message(std::move(prepared).error()));
        // A successful build alone is not enough: the result must really be an unstake, or the
        // preview would describe a different action from the one held for confirming.
        if (prepared->action != StakeAction::Unstake)
          return fail(contract::Message(app::Staking::kNoUnstakeSaid));
        // Amount and fee come from the built action, not from the listed stake. The last figure is
        // the unlock delay here, where a stake's preview gives the stake age.
        app::StakingPreview v{"unstake", amount::format_amount(prepared->amount),
                              amount::format_amount(prepared->fee), context_.params().unlock_delay};
        hold_staking(sends, std::move(*prepared));
        return v;
      });
}

// The result is ignored on purpose: with the wallet locked there is nothing to drop, and the
// caller is told nothing.
void app::Staking::cancel_staking() {
  (void)session_.with_open<SendsPart, StakingPart>(
      [](Wallet&, SendsPart& sends, StakingPart& steps) {
        sends.drop_stake();
        // A file whose stake already went out still waits for its save.
        if (steps.held_helper_file && !steps.held_helper_file->sent) steps.held_helper_file.reset();
      });
}

MessageOr<void> app::Staking::set_stake_name(std::string_view stake_id,
                                                       std::string_view name) {
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = wallet::set_stake_name(w, stake_id, name);
    if (!r) return fail(app::wallet_error_message(std::move(r).error()));
    return {};
  });
}

// The text is taken out of the wallet first and written after with_open has returned, so the
// wallet lock is not held during the disk write.
MessageOr<void> app::Staking::export_signing_history(const std::filesystem::path& path) {
  const std::string text =
      SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<std::string> {
        auto t = wallet::export_slashing_protection(w);
        if (!t) return fail(app::wallet_error_message(std::move(t).error()));
        return std::move(*t);
      }));
  // A view that owns nothing: it borrows the bytes of the text, which must outlive the write
  // below.
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!files::replace_file(path, bytes)) return fail(contract::Message(kCannotSaveSaid));
  return {};
}

// Everything that can be refused without the wallet is checked first: node mode, chain, file size
// and encoding. The wallet then merges the text against the current epoch, and only a successful
// import is logged.
MessageOr<app::Staking::SigningHistoryImport> app::Staking::import_signing_history(
    const std::filesystem::path& path) {
  if (!context_.chain_source().offers_staking()) return fail(contract::Message(kNeedsFullNodeSaid));
  if (!chain_) return fail(contract::Message(kChainUnreadableSaid));
  // Read before the wallet is opened, since the wallet lock and the node's chain lock must not be
  // held together.
  const std::uint64_t tip = chain_->tip_height();
  // Whole epochs up to the tip: with an epoch length of 100, tip 250 gives epoch 2. A length of
  // zero gives epoch 0 instead of a division by zero.
  const std::uint64_t epoch =
      context_.params().epoch_length == 0 ? 0 : tip / context_.params().epoch_length;
  // The size limit keeps a wrongly chosen huge file from being read into memory; it fails with the
  // same sentence as an unreadable one.
  auto bytes = files::read_file(path, kMaxSigningHistoryBytes);
  if (!bytes) return fail(contract::Message(kFileUnreadableSaid));
  const std::string text(bytes->begin(), bytes->end());
  if (!utf8::is_valid(text)) return fail(contract::Message(kFileUnreadableSaid));
  const SigningHistoryImport imported = SOLVENBY_TRY(
      session_.with_open([&](Wallet& w) -> MessageOr<SigningHistoryImport> {
        auto r = wallet::import_slashing_protection(w, text, epoch);
        if (!r) return fail(app::wallet_error_message(std::move(r).error()));
        // Filled by position: the number of changed rows becomes votes, and the highest target
        // becomes highest_epoch.
        return SigningHistoryImport{r->rows_changed, r->highest_target};
      }));
  context_.app_log().push(fmt::format("Signing history loaded: {} finality votes", imported.votes));
  return imported;
}

namespace {

// The comparison comes before the unsigned subtraction, which would otherwise wrap to a huge
// count. Height 105 with next 100 gives 5; a height equal to or below next gives 0.
std::uint64_t blocks_until(std::uint64_t height, std::uint64_t next) {
  return height > next ? height - next : 0;
}


// The largest block age at which the wallet counts as caught up, off the
// regression-test network.
constexpr std::uint64_t kStaleBlockSeconds = 1'800;

}  // namespace


// Asks the chain source once about all the stakes, marks every view with a default, then
// overwrites those the answer lists as held by a helper. The early return leaves the views exactly
// as the caller passed them.
MessageOr<void> app::Staking::fill_stake_holders(std::vector<StakeView>& stakes) const {
  // Where no stake can be handed on, every stake votes with its own key.
  if (stakes.empty() || context_.on_main_network() ||
      context_.params().delegation_height == std::numeric_limits<std::uint64_t>::max())
    return {};
  ports::ChainReadsPort* reads = context_.chain_source().ports.reads;
  // Stays empty when there is no reads port, which is different from an answer that lists no
  // holders: the first makes the stakes "unknown", the second makes them "own".
  std::optional<ports::StakeHolders> holders;
  if (reads != nullptr) {
    std::vector<OutPoint> asked;
    for (const StakeView& s : stakes) {
      auto o = helpers::parse_stake_id(s.id);
      if (o) asked.push_back(*o);
    }
    // A failure returns here, before any view has been touched.
    holders = SOLVENBY_TRY(reads->stake_holders(asked));
  }
  for (StakeView& s : stakes) {
    // Clearing first keeps a helper from an earlier fill from surviving on a stake that has since
    // been taken back.
    s.helper = s.helper_name = s.helper_commission_percent = std::nullopt;
    s.earns_by = holders ? "own" : "unknown";
  }
  if (!holders) return {};
  for (const ports::StakeHolder& h : holders->held) {
    const std::string id = helpers::stake_id_text(h.stake);
    for (StakeView& s : stakes) {
      if (s.id != id) continue;
      s.earns_by = "helper";
      s.helper = helpers::key_text(h.helper);
      // Name and commission are set together and only when a commission is given; otherwise the
      // view still carries the helper's key.
      if (h.commission_bp) {
        s.helper_name = helpers::helper_name(helpers::seed_name(h.helper, context_.params().network),
                                             h.helper_name);
        s.helper_commission_percent = helpers::percent_text(*h.commission_bp);
      }
    }
  }
  return {};
}

// Gathers the page in stages: wallet figures under the lock, then holders, network summary, signer
// state and the voting countdown. The lock is released between stages because the chain and status
// are read there, so the stages may see slightly different tips.
MessageOr<app::StakingInfo> app::Staking::staking_info() {
  app::StakingInfo info = SOLVENBY_TRY(
      session_.with_open([&](Wallet& w) -> MessageOr<app::StakingInfo> {
        app::StakingInfo i;
        auto balances = w.coins().balances();
        if (!balances) return fail(app::wallet_error_message(std::move(balances).error()));
        i.spendable = amount::format_amount(balances->spendable);
        i.staked = amount::format_amount(balances->staked);
        i.unlocking = amount::format_amount(balances->unlocking);
        i.burned = amount::format_amount(balances->burned_stake);
        auto tip = w.meta().tip_height();
        if (!tip) return fail(app::wallet_error_message(std::move(tip).error()));
        // Countdowns start from the next block: with the wallet at tip 99, next is 100, and a
        // stake counting from 105 has 5 blocks to go.
        const std::uint64_t next = *tip + 1;
        auto stakes = wallet::stake_list(w);
        if (!stakes) return fail(app::wallet_error_message(std::move(stakes).error()));
        for (const StakeRow& s : *stakes) {
          auto name = address_book::stake_name(w, app::hash_hex(s.txid));
          if (!name) return fail(app::wallet_error_message(std::move(name).error()));
          app::StakeView view{app::outpoint_text(s.txid, s.vout), std::move(*name),
                              amount::format_amount(s.amount), s.height,
                              s.counts_from, blocks_until(s.counts_from, next)};
          // Counted from the tip itself, not from next: tip 100 and a last drawn height of 108
          // give 8 blocks. Without a value both fields keep their defaults.
          if (const auto until = stake::last_drawn_after_spend(*tip, s.counts_from, context_.params())) {
            view.unstaked_earns_until = *until;
            view.unstaked_earns_blocks = *until - *tip;
          }
          i.stakes.push_back(std::move(view));
        }
        // The coins on their way back from unstaking, each until its
        // withdrawable height (the unlock delay from its block when the
        // chain has not named one yet).
        auto coins = w.coins().views();
        if (!coins) return fail(app::wallet_error_message(std::move(coins).error()));
        for (const WalletCoinView& c : *coins) {
          if (c.state != CoinState::Unlocking) continue;
          // A negative height becomes 0 before the cast, which would otherwise turn it into an
          // enormous block number.
          const std::uint64_t from = c.height < 0 ? 0 : static_cast<std::uint64_t>(c.height);
          // A named height of zero counts as not named. For a coin from block 500 with a delay of
          // 100, the fallback is 600, so 40 blocks remain when next is 560. The saturating sum
          // can't wrap round to an early height.
          const std::uint64_t at = c.unlock_height && *c.unlock_height > 0
                                       ? *c.unlock_height
                                       : checked::sat_add(from, context_.params().unlock_delay);
          i.unlocking_coins.push_back(
              app::UnlockingCoin{amount::format_amount(c.amount), blocks_until(at, next)});
        }
        // The own stakes' rewards: an heir's wallet also holds the plan's
        // coins, among them what the owner's stakes earned into it.
        auto rewards = wallet::unspent_rewards_total(w);
        if (!rewards) return fail(app::wallet_error_message(std::move(rewards).error()));
        i.rewards_earned = amount::format_amount(*rewards);
        return i;
      }));
  // Runs after with_open has returned, so the chain source is not asked while the wallet lock is
  // held.
  SOLVENBY_TRY(fill_stake_holders(info.stakes));
  info.min_stake = amount::format_amount(context_.params().min_stake);
  info.stake_age_blocks = context_.params().stake_age;
  info.unlock_delay_blocks = context_.params().unlock_delay;
  info.can_stake = context_.chain_source().offers_staking();

  // A missing summary is not an error: the network figures simply keep their defaults, while a
  // failed read fails the whole page.
  const std::optional<StakeSummary> summary = SOLVENBY_TRY(status_.stake_summary());
  if (summary) {
    info.apr_percent = app::apr_percent_text(summary->apr_bp);
    info.network_voting_stake = amount::format_amount(summary->voting_stake);
    info.voting_active = summary->rewards_live;
    info.figures = summary->verified ? "verified" : "nodes";
  }
  // Earning after an unstake is told only while voting is known to be on.
  if (info.voting_active != true) {
    for (app::StakeView& s : info.stakes) s.unstaked_earns_until = s.unstaked_earns_blocks = 0;
  }
  info.min_voting_stakes = context_.params().min_voting_stakes;

  // Without a node chain the finality fields keep their defaults.
  if (chain_) {
    const std::uint64_t t = chain_->tip_height();
    const std::uint64_t epoch_length = context_.params().epoch_length;
    const std::uint64_t epoch = epoch_length == 0 ? 0 : t / epoch_length;
    // The signer's state as the signing itself sees it: on only once a
    // watch began and ended, so a signer turned on (or back on) reads
    // "watching" until its next watch is over, and one turned off reads
    // "off" whatever watch a pass left behind.
    auto signer = SOLVENBY_TRY(session_.with_open(
        [&](Wallet& w) -> MessageOr<std::pair<SigningGate, bool>> {
          auto gate = w.coins().signing_gate(epoch);
          if (!gate) return fail(app::wallet_error_message(std::move(gate).error()));
          auto long_watch = w.meta().ffg_long();
          if (!long_watch) return fail(app::wallet_error_message(std::move(long_watch).error()));
          return std::pair<SigningGate, bool>(*gate, *long_watch);
        }));
    const SigningGate& gate = signer.first;
    switch (gate.state) {
      case SigningGate::State::Off:
        info.finality_signing = "off";
        break;
      case SigningGate::State::Stopped:
        info.finality_signing = "stopped";
        break;
      case SigningGate::State::Waiting: {
        info.finality_signing = "watching";
        // Widened to 128 bits because epoch times length may exceed 64. For epoch 7, length 100
        // and tip 650, signing turns on at 700, so 50 blocks remain; a height already reached
        // gives 0, and the result is capped before it is narrowed.
        const unsigned __int128 on_at = static_cast<unsigned __int128>(gate.epoch) * epoch_length;
        info.finality_blocks_until_on =
            on_at > t
                ? static_cast<std::uint64_t>(std::min<unsigned __int128>(on_at - t, UINT64_MAX))
                : 0;
        info.finality_long_watch = signer.second;
        break;
      }
      case SigningGate::State::Active:
        info.finality_signing = "on";
        break;
    }
    // While watching or on, the duty's state may say more: still
    // confirming with the network, or a conflict.
    if (info.finality_signing == "watching" || info.finality_signing == "on") {
      // Asked only after the gate has been read, and its answer replaces the text set above. A
      // blocks-until-on figure set while watching stays beside it.
      const app::FinalityStatus status = SOLVENBY_TRY(finality_status());
      if (status.kind == app::FinalityStatus::Kind::confirming) {
        info.finality_signing = "confirming";
        info.finality_confirming_groups = status.groups;
        // The seed figures are given as a pair, so the page never has one without the other.
        if (status.seeds_connected) {
          info.finality_confirming_seeds = status.seeds;
          info.finality_seeds_connected = status.seeds_connected;
        }
      } else if (status.kind == app::FinalityStatus::Kind::conflict) {
        info.finality_signing = "conflict";
      }
    }
  }
  // Outside the chain check, as it needs only the network's parameters and so is told in light
  // mode too.
  info.voting_starts_at = stake::first_voting_height(context_.params());

  // The wallet's tip is read afresh because a sync may have moved it since the first stage, and it
  // is about to be compared with the chain's present height.
  const std::uint64_t wallet_tip =
      SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<std::uint64_t> {
        auto tip = w.meta().tip_height();
        if (!tip) return fail(app::wallet_error_message(std::move(tip).error()));
        return *tip;
      }));
  const ChainTipSummary chain = SOLVENBY_TRY(status_.chain_summary());
  // Only a source that works through nodes needs a peer to count as connected.
  const bool connected =
      !context_.chain_source().through_nodes() || status_.peer_count() > 0;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  // A block time ahead of this computer's clock counts as age 0, not as a wrapped huge age. With
  // the clock at 10,000, a block from 8,200 is still fresh and one from 8,199 is not.
  const bool fresh = context_.params().network == Network::regtest ||
                     (now >= chain.time ? now - chain.time : 0) <= kStaleBlockSeconds;
  // The countdown is given only when all three hold, since a lagging wallet or an old tip would
  // make it misleading. It counts from the chain's height: voting from 500 at height 480 gives 20.
  if (connected && fresh && wallet_tip == chain.height)
    info.blocks_until_voting = blocks_until(info.voting_starts_at, chain.height);
  info.votes_cast = votes_cast_.load();
  return info;
}

}  // namespace solvenby
