// The overview: the wallet's balances by class read under the wallet
// lock, then the followed chain through the chain summaries, the lanes'
// figures and, in light mode, the branch status; with the rules that word
// the connection and how the balance was confirmed.
#include <algorithm>
#include <utility>

#include "app_core/status/status.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

namespace app {

// The last case breaks to the shared return, so a value outside the enumerators also reads
// "offline". With no default case, a compiler can warn when a new enumerator isn't handled. The
// two functions below have the same shape.
std::string_view word(NodeStatus s) {
  switch (s) {
    case NodeStatus::ok:
      return "ok";
    case NodeStatus::syncing:
      return "syncing";
    case NodeStatus::stuck:
      return "stuck";
    case NodeStatus::offline:
      break;
  }
  return "offline";
}

std::string_view word(FiguresSource s) {
  switch (s) {
    case FiguresSource::verified:
      return "verified";
    case FiguresSource::nodes:
      return "nodes";
    case FiguresSource::unavailable:
      break;
  }
  return "unavailable";
}

std::string_view word(BalanceCheck c) {
  switch (c) {
    case BalanceCheck::own_node:
      return "own_node";
    case BalanceCheck::light_checked:
      return "light_checked";
    case BalanceCheck::light_work_only:
      break;
  }
  return "light_work_only";
}

// Gives the levels that balance_check() tests for: 1 for "verified", 2 for "work_only". Any other
// label has no level, and balance_check() then reports no confirmation in light mode.
std::optional<std::uint8_t> ChainCheck::label_level(std::string_view label) {
  if (label == "verified") return 1;
  if (label == "work_only") return 2;
  return std::nullopt;
}

// Seconds without a block before the chain counts as silent: the longest vote wait plus thirty
// block times, but at least 600. With a block time of 60 and a wait of 20 that is 20 + 1,800 =
// 1,820; with a block time of 10 it would be 320, so 600 applies.
std::uint64_t stale_after(const NetworkParams& params) {
  constexpr std::uint64_t kBlocks = 30;
  constexpr std::uint64_t kFloor = 600;
  // The division tests for overflow before multiplying. Both this product and the sum below stop
  // at UINT64_MAX instead of wrapping to a small limit that would report silence at once.
  const std::uint64_t blocks =
      params.block_time > UINT64_MAX / kBlocks ? UINT64_MAX : params.block_time * kBlocks;
  const std::uint64_t wait = params.vote_wait_max;
  return std::max(blocks > UINT64_MAX - wait ? UINT64_MAX : wait + blocks, kFloor);
}

// Empty means there is nothing to report; a value is the tip's age in minutes once it is past
// stale_after().
std::optional<std::uint64_t> no_block_minutes(const NetworkParams& params, bool peers_expected,
                                              std::uint64_t tip_height, std::uint64_t tip_time,
                                              std::uint64_t now, std::uint64_t network_height) {
  // On regtest silence counts only when peers are expected and a block beyond genesis exists.
  if (params.network == Network::regtest && (!peers_expected || tip_height == 0))
    return std::nullopt;
  // A higher network height means this chain is behind, not that blocks have stopped.
  if (network_height > tip_height) return std::nullopt;
  // A tip time ahead of the local clock gives age 0; a plain subtraction would wrap to a huge age.
  const std::uint64_t age = now > tip_time ? now - tip_time : 0;
  if (age <= stale_after(params)) return std::nullopt;
  // Rounded down to whole minutes: with a limit of 1,820 seconds, an age of 1,820 still gives
  // nothing, and 1,821 gives 30.
  return age / 60;
}

// The order of the tests sets which state wins when several apply: offline, then behind the
// network, then stuck, and last whether the wallet has reached the chain's height.
NodeStatus connection_state(const NetworkParams& params, bool full_node, std::uint64_t peers,
                            bool peers_expected, std::uint64_t wallet_height,
                            std::uint64_t chain_height, std::uint64_t tip_time, std::uint64_t now,
                            std::uint64_t network_height) {
  const bool regtest = params.network == Network::regtest;
  // Having no peers means offline, except for a full node on regtest that expects none.
  if (peers == 0 && (!full_node || !regtest || peers_expected)) return NodeStatus::offline;
  if (network_height > chain_height) return NodeStatus::syncing;
  const NodeStatus caught_up = wallet_height == chain_height ? NodeStatus::ok : NodeStatus::syncing;
  // Regtest leaves before the silence test, so it is never reported as stuck.
  if (regtest) return caught_up;
  // The network height is left out because a higher one has already returned syncing above. Stuck
  // also hides a wallet that is still catching up.
  if (no_block_minutes(params, peers_expected, chain_height, tip_time, now))
    return NodeStatus::stuck;
  return caught_up;
}

// Says how the balance was confirmed, or nothing when that can't be claimed: offline and stuck
// give nothing, and so does light mode without a check or with an unknown label.
std::optional<BalanceCheck> balance_check(bool full_node, NodeStatus connection,
                                          std::uint64_t wallet_height,
                                          std::uint64_t chain_height,
                                          const std::optional<ChainCheck>& check) {
  // While syncing, a wallet at most two blocks behind still qualifies: at chain height 100, wallet
  // height 98 passes and 97 doesn't. The test that the wallet isn't above the chain comes before
  // the subtraction, which would otherwise wrap.
  const bool nearly = connection == NodeStatus::syncing && wallet_height >= 1 &&
                      wallet_height <= chain_height && chain_height - wallet_height <= 2;
  if (connection != NodeStatus::ok && !nearly) return std::nullopt;
  if (full_node) return BalanceCheck::own_node;
  if (!check) return std::nullopt;
  const std::optional<std::uint8_t> level = ChainCheck::label_level(check->label);
  if (level == 1) return BalanceCheck::light_checked;
  if (level == 2) return BalanceCheck::light_work_only;
  return std::nullopt;
}

}  // namespace app

using namespace app_core_detail;

namespace {

constexpr std::uint64_t kDay = 86'400;
constexpr std::uint64_t kWeek = 604'800;

// What the overview reads under the wallet lock.
struct WalletFigures {
  Balances balances;
  std::uint64_t height = 0;
  bool safety_problem = false;
  bool phrase_checked = false;
  bool combine_suggested = false;
  std::uint64_t earned_24h = 0;
  std::uint64_t earned_7d = 0;
};

// Sums that must fit 64 bits; none when one does not.
std::optional<std::uint64_t> sum(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t total = 0;
  for (const std::uint64_t p : parts) {
    // Compares with the room left before adding, since an unsigned sum would wrap silently.
    if (p > UINT64_MAX - total) return std::nullopt;
    total += p;
  }
  return total;
}

}  // namespace

// A failure of the wallet figures, the chain or stake summary, or the balance sums fails the whole
// overview. Block statistics and the branch status are softer: without them their fields stay
// empty and the rest is still returned.
MessageOr<app::Overview> app::Status::compute_overview() {
  // Counted on entry, so a computation that fails is counted too.
  overview_computations_.fetch_add(1);
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  // The figures are collected in a plain struct, so nothing below needs the open wallet. The chain
  // is read afterwards and may have moved on, so the two heights can differ.
  const WalletFigures w = SOLVENBY_TRY(
      session_.with_open([&](Wallet& own) -> MessageOr<WalletFigures> {
        WalletFigures f;
        auto balances = own.coins().balances();
        if (!balances) return fail(app::wallet_error_text(std::move(balances).error()));
        f.balances = *balances;
        auto height = own.meta().tip_height();
        if (!height) return fail(app::wallet_error_text(std::move(height).error()));
        f.height = *height;
        // A missing snapshot becomes a flag to show, not an error, unlike the other wallet reads
        // here.
        f.safety_problem = !wallet::safety_snapshot(own);
        auto checked = own.meta().phrase_checked();
        if (!checked) return fail(app::wallet_error_text(std::move(checked).error()));
        f.phrase_checked = checked->has_value();
        auto combine = own.coins().balance_overview();
        if (!combine) return fail(app::wallet_error_text(std::move(combine).error()));
        f.combine_suggested = combine->combine_suggested;
        // The start of the window stops at 0 when the clock reads less than a day; the weekly
        // window below does the same.
        auto day = wallet::rewards_since(own, now > kDay ? now - kDay : 0);
        if (!day) return fail(app::wallet_error_text(std::move(day).error()));
        f.earned_24h = *day;
        auto week = wallet::rewards_since(own, now > kWeek ? now - kWeek : 0);
        if (!week) return fail(app::wallet_error_text(std::move(week).error()));
        f.earned_7d = *week;
        return f;
      }));

  const ChainTipSummary tip = SOLVENBY_TRY(chain_summary());
  const bool full = chain_.keeps_chain();
  app::Overview v;
  v.wallet_height = w.height;
  v.chain_height = tip.height;
  v.last_block_time = tip.time;
  const ports::NetworkNotes notes = network_notes(now);
  // Set only when a peer reports more than the followed tip, so a value here means the chain is
  // behind.
  if (notes.best_peer_height > tip.height) v.network_height = notes.best_peer_height;
  v.known_nodes = notes.known_nodes;
  v.outside_nodes = notes.set_outside;
  // A vote wait is shown only for the block right after the tip: at tip height 100, only a wait
  // for 101 is kept, and one for a block already passed is dropped.
  if (notes.vote_wait && notes.vote_wait->height == tip.height + 1) {
    const ports::VoteWait& wait = *notes.vote_wait;
    v.vote_wait = app::VoteWait{wait.height, wait.votes, wait.needed, wait.from};
  }
  v.connection = app::connection_state(context_.params(), full, peer_count(), peers_expected(),
                                       w.height, tip.height, tip.time, now, notes.best_peer_height);
  v.no_block_minutes = app::no_block_minutes(context_.params(), peers_expected(), tip.height,
                                             tip.time, now, notes.best_peer_height);

  const std::optional<StakeSummary> stakes = SOLVENBY_TRY(stake_summary());
  if (auto shares = recent_blocks_stats(tip.id, stakes)) v.network = std::move(*shares);
  if (!full && chain_.ports.light_choices != nullptr) {
    // An error is dropped here, leaving stake_check empty, and balance_check() then claims nothing
    // in light mode.
    if (auto check = branch_status(context_.wall_clock().unix_seconds())) {
      v.stake_check = std::move(*check);
    }
  }
  // Must come after the connection and the stake check are set, because both are inputs.
  v.balance_check = app::balance_check(full, v.connection, w.height, tip.height, v.stake_check);

  const Balances& b = w.balances;
  // Incoming amounts are part of both figures. If either sum doesn't fit 64 bits the overview
  // fails rather than showing a wrapped amount.
  const auto balance = sum({b.total, b.incoming});
  const auto waiting = sum({b.pending_change, b.maturing, b.incoming, b.staked, b.unlocking});
  if (!balance || !waiting) return fail(contract::Message(kBalanceOverflowSaid));
  v.balance = amount::format_amount(*balance);
  v.not_spendable_yet = amount::format_amount(*waiting);
  v.spendable = amount::format_amount(b.spendable);
  v.staked = amount::format_amount(b.staked);
  v.unlocking = amount::format_amount(b.unlocking);
  v.incoming = amount::format_amount(b.incoming);
  v.maturing = amount::format_amount(b.maturing);
  v.pending_change = amount::format_amount(b.pending_change);
  v.peers = peer_count();

  // Without a stake summary these fields, the source of the figures included, keep their defaults.
  if (stakes) {
    v.liquidity_pool_total = amount::format_amount(stakes->liquidity_pool);
    v.dev_fund_total = amount::format_amount(stakes->dev_fund);
    v.staking_apr = app::apr_percent_text(stakes->apr_bp);
    v.figures = stakes->verified ? app::FiguresSource::verified : app::FiguresSource::nodes;
  }
  v.safety_problem = w.safety_problem;
  v.phrase_checked = w.phrase_checked;
  v.combine_suggested = w.combine_suggested;
  v.mode = full ? "full" : "light";
  v.unresolved_nodes = unresolved_nodes();

  if (chain_.ports.reads != nullptr) {
    // Each mode leaves the other's part at its default (view_generation.cpp).
    v.key_changed_nodes = chain_.ports.reads->key_change_count();
    const ports::ChainWarnings warn = chain_.ports.status->warnings();
    v.finality_conflict = warn.conflict.has_value();
    v.offline_too_long = warn.offline_too_long;
    if (warn.block_time_lag) {
      // Rounded up, so a small lag still shows: 1 second gives 1 minute, 60 give 1, 61 give 2, and
      // 0 stays 0.
      v.clock_lag_minutes = *warn.block_time_lag / 60 + (*warn.block_time_lag % 60 != 0);
    }
  }
  v.earned_24h = amount::format_amount(w.earned_24h);
  v.earned_7d = amount::format_amount(w.earned_7d);
  return v;
}

}  // namespace solvenby
