/*
 * Chooses the coins that fund a payment and works out its fee and change, or the largest amount
 * that can be sent. Both select_coins and send_all_amount begin with selection_start, which leaves
 * out held and reserved coins and lists the must-spend ones; these go in first, or after a hand
 * choice that lacks them. Fees come from a size formula that depends on how many inputs carry a
 * plan lock, so coins are counted by kind before each fee is computed. Sums that could overflow in
 * the fee arithmetic saturate, which makes a payment look too dear, never too cheap.
 */
#include "wallet_core/spend/coin_selection.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/sending.h"

namespace solvenby::wallet {
namespace {

using checked::kMax;
using checked::sat_add;
using checked::sat_mul;

OutPoint outpoint_of(const WalletCoin& c) {
  return OutPoint{c.txid, c.vout};
}

bool is_plan_lock(const std::vector<Hash256>& plan_locks, const Hash256& lock) {
  return std::find(plan_locks.begin(), plan_locks.end(), lock) != plan_locks.end();
}

// The hand-chosen path: the chosen coins in the user's order, then the
// must-spend coins the user left out.
Result<CoinSelection, WalletError> check_plan_inputs(std::uint64_t rate, std::uint64_t amount,
                                                     std::uint64_t extra_bytes,
                                                     const std::vector<OutPoint>& chosen,
                                                     const std::vector<WalletCoin>& selectable,
                                                     const std::vector<OutPoint>& must_spend,
                                                     const std::vector<Hash256>& plan_locks) {
  // Refused before the loops below, which search the lists once per chosen coin.
  if (chosen.size() > kMaxInputs) return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  std::vector<WalletCoin> coins;
  std::vector<OutPoint> taken;
  for (const auto& op : chosen) {
    if (std::find(taken.begin(), taken.end(), op) != taken.end())
      return fail(WalletError::of(WalletError::Kind::DuplicateCoin));
    auto it = std::find_if(selectable.begin(), selectable.end(),
                           [&](const WalletCoin& c) { return outpoint_of(c) == op; });
    // Covers unknown coins as well as held, reserved or otherwise unspendable ones, since none of
    // these is in `selectable`.
    if (it == selectable.end()) return fail(WalletError::of(WalletError::Kind::CoinNotSpendable));
    taken.push_back(op);
    coins.push_back(*it);
  }
  for (const auto& op : must_spend) {
    // A must-spend coin the user did choose is already in, and adding it again would count its
    // amount twice.
    if (std::find(taken.begin(), taken.end(), op) != taken.end()) continue;
    auto it = std::find_if(selectable.begin(), selectable.end(),
                           [&](const WalletCoin& c) { return outpoint_of(c) == op; });
    if (it == selectable.end()) continue;  // the rule only picks selectable coins
    taken.push_back(op);
    coins.push_back(*it);
  }
  // Must-spend coins may push a hand choice past the limit: refuse rather
  // than build a transaction the size check would throw away later.
  if (coins.size() > kMaxInputs) return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  const std::uint64_t total = SOLVENBY_TRY(coin_total(coins));
  const PlanInputCounts n = count_plan_inputs(coins, plan_locks);
  if (auto fc = fee_and_change(total, amount, n.normal, n.plan, extra_bytes, rate))
    return CoinSelection{std::move(coins), fc->first, fc->second};
  // Counts a change output, so the figure shown can be somewhat above the least that would have
  // worked without change.
  const std::uint64_t needed = sat_add(
      amount, own_chain_fee(n.normal, n.plan, sat_add(extra_bytes, kPaymentOutputBytes), rate));
  return fail(WalletError::not_enough_money(total, needed));
}

// The refusal of a payment the spendable coins can't make, with what the
// wallet's balances tell of money no block holds yet (payments on their
// way to it and the change of its own): that money can be spent once a
// block holds it. Without those figures when the balances can't be read.
WalletError short_of_money(const Wallet& w, std::uint64_t spendable, std::uint64_t needed) {
  const auto b = w.coins().balances();
  if (!b) return WalletError::not_enough_money(spendable, needed);
  return WalletError::not_enough_money(spendable, needed, b->incoming, b->pending_change);
}

}  // namespace

// A sum past 64 bits is refused as damaged data: a wrapped or capped total would give a wrong
// change amount.
Result<std::uint64_t, WalletError> coin_total(const std::vector<WalletCoin>& coins) {
  std::uint64_t total = 0;
  for (const auto& c : coins) {
    const auto sum = checked::add(total, c.output.amount);
    if (!sum) return fail(WalletError::damaged("coin amounts overflow"));
    total = *sum;
  }
  return total;
}

PlanInputCounts count_plan_inputs(const std::vector<WalletCoin>& coins,
                                  const std::vector<Hash256>& plan_locks) {
  PlanInputCounts c;
  // The conditional picks one of the two counters and increments it, so each coin is counted
  // exactly once.
  for (const auto& coin : coins) (is_plan_lock(plan_locks, coin.output.lock) ? c.plan : c.normal)++;
  return c;
}

// A single plan input switches the whole formula. Two normal inputs with 100 extra bytes make
// 143*2 + 16 + 100 = 402 bytes, 1,206 at rate 3; one normal and one plan input make 144 + 185 + 20
// + 100 = 449 bytes, 1,347 at the same rate.
std::uint64_t own_chain_fee(std::uint64_t normal, std::uint64_t plan, std::uint64_t extra_bytes,
                            std::uint64_t rate) {
  std::uint64_t size;
  if (plan == 0) {
    size = sat_add(sat_add(sat_mul(143, normal), 16), extra_bytes);
  } else {
    size = sat_add(sat_add(sat_add(sat_mul(144, normal), sat_mul(185, plan)), 20), extra_bytes);
  }
  return sat_mul(size, rate);
}

// Gives the fee and the change, or nothing if the total can't pay. Say the surplus is 1,000, the
// fee without change 900 and with change 1,050: the result is a fee of 1,000 and no change.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fee_and_change(
    std::uint64_t total, std::uint64_t amount, std::uint64_t normal, std::uint64_t plan,
    std::uint64_t extra_bytes, std::uint64_t rate) {
  if (total < amount) return std::nullopt;
  const std::uint64_t surplus = total - amount;
  const std::uint64_t with_change =
      own_chain_fee(normal, plan, sat_add(extra_bytes, kPaymentOutputBytes), rate);
  const std::uint64_t without = own_chain_fee(normal, plan, extra_bytes, rate);
  // The first test keeps the subtraction in the second from wrapping.
  if (surplus >= with_change && surplus - with_change >= kMinChange)
    return std::pair{with_change, surplus - with_change};
  // Change that would be missing or below kMinChange goes to the fee, so the fee paid can exceed
  // the asked rate.
  if (surplus >= without) return std::pair{surplus, std::uint64_t{0}};
  return std::nullopt;
}

Result<std::vector<std::vector<OutPoint>>, WalletError> dropped_coins(const Wallet& w) {
  return wallet_detail::parts(w).coin_table.dropped_groups();
}

// Picks coins so that every group not already covered has at least one of its coins spent. It is
// greedy: each round takes the spendable coin found in the most open groups. With groups {A,B} and
// {B,C}, all spendable, B scores 2 and closes both alone.
Result<std::vector<OutPoint>, WalletError> dropped_coin_rules(
    const std::vector<std::vector<OutPoint>>& groups,
    const std::vector<CoinCandidate>& candidates) {
  // Null for a coin that is not among the candidates; such a coin neither covers a group nor can
  // be picked.
  auto find = [&](const OutPoint& op) -> const CoinCandidate* {
    for (const auto& c : candidates)
      if (c.outpoint == op) return &c;
    return nullptr;
  };
  std::vector<const std::vector<OutPoint>*> open;
  for (const auto& g : groups) {
    // One coin in any of these three states settles the group, and nothing more has to be spent
    // for it.
    bool covered = false;
    for (const auto& op : g) {
      const CoinCandidate* c = find(op);
      covered =
          covered || (c && (c->state == CoinState::Staked || c->state == CoinState::ClaimWaiting ||
                            c->state == CoinState::ClaimReady));
    }
    // These point into the caller's `groups`, which must stay unchanged while the loop runs.
    if (!covered) open.push_back(&g);
  }
  std::vector<OutPoint> must;
  while (!open.empty()) {
    const CoinCandidate* best = nullptr;
    std::size_t best_score = 0;
    for (const auto* g : open) {
      for (const auto& op : *g) {
        const CoinCandidate* c = find(op);
        if (!c || c->state != CoinState::Spendable) continue;
        std::size_t score = 0;
        for (const auto* h : open) score += std::find(h->begin(), h->end(), op) != h->end() ? 1 : 0;
        // Ties go to the smaller amount, then the lower txid, then the lower index, so the choice
        // does not depend on the order of groups or candidates.
        const bool better =
            !best || score > best_score ||
            (score == best_score &&
             (c->amount < best->amount ||
              (c->amount == best->amount && (c->outpoint.txid.bytes < best->outpoint.txid.bytes ||
                                             (c->outpoint.txid == best->outpoint.txid &&
                                              c->outpoint.index < best->outpoint.index)))));
        if (better) {
          best = c;
          best_score = score;
        }
      }
    }
    // No open group has a spendable coin left. One such group fails the whole call, even if coins
    // were already picked for others; held coins count as Unusable and can lead here.
    if (!best) return fail(WalletError::of(WalletError::Kind::DroppedPaymentPending));
    const OutPoint taken = best->outpoint;
    must.push_back(taken);
    // Removes at least the group the coin was found in, so every round shortens `open` and the
    // loop ends.
    std::erase_if(open, [&](const std::vector<OutPoint>* g) {
      return std::find(g->begin(), g->end(), taken) != g->end();
    });
  }
  return must;
}

// Locks of the plans and of the claims together. A lock in both does no harm, as the list is only
// searched for membership.
Result<std::vector<Hash256>, WalletError> plan_spend_rules(Wallet& w) {
  std::vector<Hash256> locks;
  for (const auto& plan : SOLVENBY_TRY(w.addresses().inheritance_plans()))
    locks.push_back(SOLVENBY_TRY(w.addresses().lock_for(plan)));
  for (const auto& claim : w.addresses().claims()) locks.push_back(claim.lock);
  return locks;
}

// Falls back to the first unused change address when no plan is active.
Result<Hash256, WalletError> receive_or_plan_address(Wallet& w) {
  if (auto plan = SOLVENBY_TRY(w.addresses().active_plan())) return w.addresses().lock_for(*plan);
  return w.addresses().first_unused(KeyKind::Change);
}

// `coins` and `states` run in parallel, one state per coin at the same index.
Result<StatedCoins, WalletError> stated_coins(Wallet& w, const std::vector<OutPoint>& reserved) {
  StatedCoins out;
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());
  out.coins = SOLVENBY_TRY(w.coins().unspent());
  std::vector<CoinCandidate> candidates;
  candidates.reserve(out.coins.size());
  for (const auto& c : out.coins) {
    // A held coin is marked Unusable instead of being removed, which keeps the two lists aligned
    // and stops the must-spend rule from picking it.
    const bool held = std::find(reserved.begin(), reserved.end(), outpoint_of(c)) != reserved.end();
    out.states.push_back(held ? CoinState::Unusable : SOLVENBY_TRY(w.coins().state_of(c, tip)));
    candidates.push_back({c.output.amount, outpoint_of(c), out.states.back()});
  }
  const auto groups = SOLVENBY_TRY(dropped_coins(w));
  out.must_spend = SOLVENBY_TRY(dropped_coin_rules(groups, candidates));
  return out;
}

// Adds the coins of sends under way to the caller's reserved ones, so that two payments don't pick
// the same coin.
Result<StatedCoins, WalletError> coins_to_spend(Wallet& w, const std::vector<OutPoint>& reserved) {
  std::vector<OutPoint> held = SOLVENBY_TRY(sending_coins(w));
  held.insert(held.end(), reserved.begin(), reserved.end());
  return stated_coins(w, held);
}

namespace {

// What every selection starts from: the fee rate asked (FeeRateOutOfRange
// outside its bounds), the spendable coins no send holds or the options
// reserve, the must-spend list and the plan locks.
struct SelectionStart {
  std::uint64_t rate = 0;
  std::vector<WalletCoin> selectable;
  std::vector<OutPoint> must_spend;
  std::vector<Hash256> plan_locks;
};

Result<SelectionStart, WalletError> selection_start(Wallet& w, const SendOptions& options) {
  SelectionStart out;
  out.rate = options.fee_per_byte.value_or(kDefaultFeePerByte);
  if (out.rate == 0 || out.rate > kMaxFeePerByte)
    return fail(WalletError::of(WalletError::Kind::FeeRateOutOfRange));
  StatedCoins stated = SOLVENBY_TRY(coins_to_spend(w, options.reserved));
  for (std::size_t i = 0; i < stated.coins.size(); ++i)
    if (stated.states[i] == CoinState::Spendable) out.selectable.push_back(std::move(stated.coins[i]));
  out.must_spend = std::move(stated.must_spend);
  out.plan_locks = SOLVENBY_TRY(plan_spend_rules(w));
  return out;
}

}  // namespace

Result<CoinSelection, WalletError> select_coins(Wallet& w, std::uint64_t amount,
                                                std::uint64_t extra_bytes,
                                                const SendOptions& options) {
  SelectionStart start = SOLVENBY_TRY(selection_start(w, options));
  const std::uint64_t rate = start.rate;
  std::vector<WalletCoin>& selectable = start.selectable;
  const std::vector<OutPoint>& must_spend = start.must_spend;
  const std::vector<Hash256>& plan_locks = start.plan_locks;

  // A hand choice is checked as it stands: apart from must-spend coins, nothing is added to make
  // up a shortfall.
  if (!options.coins.empty())
    return check_plan_inputs(rate, amount, extra_bytes, options.coins, selectable,
                             must_spend, plan_locks);

  std::uint64_t spendable_total = 0;
  bool overflow = false;
  for (const auto& c : selectable) {
    if (spendable_total > kMax - c.output.amount)
      overflow = true;
    else
      spendable_total += c.output.amount;
  }
  // The total serves only the choice and figures of a refusal, so an overflow becomes zero here
  // and does not fail a payment that may still succeed.
  if (overflow) spendable_total = 0;
  // Counted now because the split below moves the coins out of `selectable`.
  const PlanInputCounts all = count_plan_inputs(selectable, plan_locks);

  std::vector<WalletCoin> must, rest;
  for (auto& c : selectable) {
    const bool m = std::find(must_spend.begin(), must_spend.end(), outpoint_of(c)) !=
                   must_spend.end();
    (m ? must : rest).push_back(std::move(c));
  }
  if (must.size() > kMaxInputs) return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  std::uint64_t total = SOLVENBY_TRY(coin_total(must));
  std::vector<WalletCoin> chosen = std::move(must);
  PlanInputCounts n = count_plan_inputs(chosen, plan_locks);
  // The must-spend coins may be enough by themselves, in which case no other coin is added.
  if (!chosen.empty()) {
    if (auto fc = fee_and_change(total, amount, n.normal, n.plan, extra_bytes, rate))
      return CoinSelection{std::move(chosen), fc->first, fc->second};
  }
  // Coins are added in the order the wallet listed them, up to the first set that pays. Each one
  // also raises the fee, so the affordability test is repeated every time.
  for (auto& c : rest) {
    if (chosen.size() >= kMaxInputs) break;
    if (total <= kMax - c.output.amount) total += c.output.amount;
    (is_plan_lock(plan_locks, c.output.lock) ? n.plan : n.normal)++;
    chosen.push_back(std::move(c));
    if (auto fc = fee_and_change(total, amount, n.normal, n.plan, extra_bytes, rate))
      return CoinSelection{std::move(chosen), fc->first, fc->second};
  }

  const std::uint64_t with_change_bytes = sat_add(extra_bytes, kPaymentOutputBytes);
  // With no coins at all, one normal input is assumed, so that the needed amount shown includes a
  // fee some real payment could have.
  const std::uint64_t all_normal = selectable.empty() ? 1 : all.normal;
  const std::uint64_t fee_all = own_chain_fee(all_normal, all.plan, with_change_bytes, rate);
  // A sum past 64 bits falls back to the bare amount.
  const std::uint64_t needed = fee_all > kMax - amount ? amount : amount + fee_all;
  // The wallet holds enough but not within kMaxInputs coins, so the refusal names what the chosen
  // ones can send: a total of 90,000 with a fee of 4,000 gives 86,000.
  if (chosen.size() >= kMaxInputs && spendable_total >= needed) {
    const std::uint64_t fee = own_chain_fee(n.normal, n.plan, with_change_bytes, rate);
    return fail(WalletError::too_many_small_coins(total >= fee ? total - fee : 0));
  }
  return fail(short_of_money(w, spendable_total, needed));
}

// Must-spend coins go in first here as well, then the others in list order. With more than
// kMaxInputs coins the result covers only those that fit, not the whole balance.
Result<std::uint64_t, WalletError> send_all_amount(Wallet& w, std::uint64_t extra_bytes,
                                                   const SendOptions& options) {
  SelectionStart start = SOLVENBY_TRY(selection_start(w, options));
  const std::uint64_t rate = start.rate;
  std::vector<WalletCoin>& selectable = start.selectable;
  const std::vector<OutPoint>& must_spend = start.must_spend;
  const std::vector<Hash256>& plan_locks = start.plan_locks;

  std::vector<WalletCoin> coins;
  if (!options.coins.empty()) {
    // The hand choice as a payment of nothing takes: every chosen coin and
    // the must-spend ones, or its refusal.
    coins = SOLVENBY_TRY(check_plan_inputs(rate, 0, extra_bytes, options.coins, selectable,
                                           must_spend, plan_locks))
                .coins;
  } else {
    std::vector<WalletCoin> rest;
    for (auto& c : selectable) {
      const bool m = std::find(must_spend.begin(), must_spend.end(),
                               outpoint_of(c)) != must_spend.end();
      (m ? coins : rest).push_back(std::move(c));
    }
    if (coins.size() > kMaxInputs) return fail(WalletError::of(WalletError::Kind::TooManyCoins));
    for (auto& c : rest) {
      if (coins.size() >= kMaxInputs) break;
      coins.push_back(std::move(c));
    }
  }
  const std::uint64_t total = SOLVENBY_TRY(coin_total(coins));
  const PlanInputCounts n = count_plan_inputs(coins, plan_locks);
  // No change output is counted, unlike in select_coins. An empty list is priced as one normal
  // input, to give the refusal below a fee to show.
  const std::uint64_t fee = own_chain_fee(coins.empty() ? 1 : n.normal, n.plan, extra_bytes, rate);
  // Equality is refused too, since nothing would be left to send: a total of 1,000 against a fee
  // of 1,000 reports 1,001 as needed.
  if (total <= fee) {
    if (!options.coins.empty()) return fail(WalletError::not_enough_money(total, sat_add(fee, 1)));
    return fail(short_of_money(w, total, sat_add(fee, 1)));
  }
  // Paying this amount from the same coins leaves a surplus of exactly the fee without change,
  // which fee_and_change accepts with zero change.
  return total - fee;
}

}  // namespace solvenby::wallet
