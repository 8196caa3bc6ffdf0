/*
 * Prepares payments on the wallet's own chain and writes their records once the network has taken
 * them. A preparation picks coins, reserves a spend with the limits and builds under that id; a
 * failed build gives the spend back. The combine and the leftover move share one ending, which
 * pays everything chosen, less the fee, to the wallet itself. After an accepted submit,
 * record_taken can no longer fail: what it can't write goes to the caller's `unrecorded` list,
 * which retry_unrecorded works off.
 */
#include "wallet_core/spend/payments.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/spend/offer_fee.h"
#include "wallet_core/spend/sending.h"

namespace solvenby::wallet {
namespace {

using checked::sat_add;
using wallet_detail::cap_i64;

constexpr std::uint64_t kCombineRate = 2;
// A smaller coin is left out of a combine unless it must be spent: one of 2,859 is passed over.
constexpr std::uint64_t kWorthCombining = 1'430 * kCombineRate;  // 2,860 base units

OutPoint outpoint_of(const WalletCoin& c) {
  return OutPoint{c.txid, c.vout};
}

// Splits the coins by whether their lock is one of the plan locks, since own_chain_fee takes the
// two counts separately. Callers unpack the pair by position, normal first. Three coins, one of
// them on a plan lock, give {2, 1}.
std::pair<std::uint64_t, std::uint64_t> counts(const std::vector<WalletCoin>& coins,
                                               const std::vector<Hash256>& plan_locks) {
  std::uint64_t normal = 0, plan = 0;
  for (const auto& c : coins)
    (std::find(plan_locks.begin(), plan_locks.end(), c.output.lock) != plan_locks.end() ? plan
                                                                                        : normal)++;
  return {normal, plan};
}

// The self-payment both the combine and the leftover move end with.
Result<PreparedPayment, WalletError> pay_self(Wallet& w, std::vector<WalletCoin> chosen,
                                              std::uint64_t total, std::uint64_t fee,
                                              SpendLimits& limits) {
  const Hash256 dest = SOLVENBY_TRY(receive_or_plan_address(w));
  // The money stays in the wallet: only the fee counts against the limits.
  const std::uint64_t id = SOLVENBY_TRY(limits.reserve(w, fee, dest, true));
  // total - fee can't wrap, as both callers have refused totals below the fee. The change is 0
  // because the one payment output takes the whole remainder.
  return finish_or_release(
      build_spend(w, dest, total - fee, std::move(chosen), fee, 0, {}, id, std::nullopt), w, limits,
      id);
}

Result<void, WalletError> write_record(Wallet& w, const UnrecordedPayment& u) {
  const bool own = SOLVENBY_TRY(w.addresses().is_own_lock(u.recipient));
  // With amount 100, fee 5 and change 20, sent is 125. Paid to someone else, received is 20 and
  // the wallet is down 105; paid to an own address, received is 120 and only the fee of 5 is gone.
  const std::uint64_t sent = sat_add(sat_add(u.amount, u.fee), u.change);
  const std::uint64_t received = own ? sat_add(u.change, u.amount) : u.change;
  const std::optional<std::string_view> label =
      offers::is_own_offer_fee(w, u.tx)
          ? std::optional<std::string_view>(offers::kOfferFeeLabel)
          : std::nullopt;
  return record_sent(w, u.txid, u.tx, sent, received, u.fee, u.recipient, label,
                     own ? std::optional<std::uint64_t>(u.amount) : std::nullopt);
}

// Keeps the plan notes the payment carries, recognised by opening each data output with the
// wallet's note key. Outputs that don't open are skipped, so a payment without notes still reaches
// the refresh at the end. Nothing is returned: the payment is already out, and record_taken goes
// on regardless.
void store_plan_notes(Wallet& w, const Transaction& tx, const Hash256& txid) {
  Secret key = hd::plan_note_key(w.keys());
  bool stored_all = true;
  for (const auto& out : tx.outputs) {
    auto payload = DataOutput::payload(out);
    if (!payload || !plan_note::open(key.view(), *payload)) continue;
    if (!wallet_detail::parts(w).plan_notes.record_sent(*payload, txid)) {
      stored_all = false;
      break;
    }
  }
  if (!stored_all) return;
  w.addresses().forget_plans();
  (void)w.addresses().rebuild();
}

}  // namespace

Result<PreparedPayment, WalletError> finish_or_release(Result<PreparedPayment, WalletError> built,
                                                       Wallet& w, SpendLimits& limits,
                                                       std::uint64_t spend_id) {
  if (!built) {
    (void)limits.release(w, spend_id, std::nullopt);
    return built;
  }
  if (auto noted = limits.note_built(w, spend_id, built->tx.txid()); !noted) {
    (void)limits.release(w, spend_id, std::nullopt);
    return fail(std::move(noted).error());
  }
  return built;
}

Result<PreparedPayment, WalletError> prepare_send(Wallet& w, std::string_view address_text,
                                                  std::uint64_t amount, const SendOptions& options,
                                                  SpendLimits& limits) {
  auto lock = address::decode(w.params().address_prefix, address_text);
  if (!lock) return fail(WalletError::address(lock.error()));
  if (amount == 0) return fail(WalletError::of(WalletError::Kind::ZeroAmount));
  // Selecting comes before reserving, so a bad address, a zero amount or too few coins end the
  // call with no spend to give back.
  CoinSelection sel = SOLVENBY_TRY(select_coins(w, amount, kPaymentOutputBytes, options));
  // Amount and fee count together. Where the sum would pass 2^64 - 1 the amount alone is counted:
  // wrapped around, a huge payment would look tiny to the limits.
  const std::uint64_t counted =
      sel.fee > std::numeric_limits<std::uint64_t>::max() - amount ? amount : amount + sel.fee;
  const std::uint64_t id = SOLVENBY_TRY(limits.reserve(w, counted, *lock, false));
  auto built = finish_or_release(build_spend(w, *lock, amount, std::move(sel.coins), sel.fee,
                                             sel.change, {}, id, std::nullopt),
                                 w, limits, id);
  if (built) built->chosen_coins = options.coins.size();
  return built;
}

Result<PreparedPayment, WalletError> prepare_combine(Wallet& w, SpendLimits& limits) {
  StatedCoins stated = SOLVENBY_TRY(coins_to_spend(w));
  std::vector<WalletCoin> spendable;
  for (std::size_t i = 0; i < stated.coins.size(); ++i)
    if (stated.states[i] == CoinState::Spendable) spendable.push_back(std::move(stated.coins[i]));
  // Smallest first, so the room left after the must-spend coins goes to the smallest coins that
  // qualify. Txid and output index break ties, which makes the choice the same for the same coins.
  std::sort(spendable.begin(), spendable.end(), [](const WalletCoin& a, const WalletCoin& b) {
    if (a.output.amount != b.output.amount) return a.output.amount < b.output.amount;
    if (a.txid != b.txid) return a.txid < b.txid;
    return a.vout < b.vout;
  });
  std::vector<WalletCoin> chosen, rest;
  for (auto& c : spendable) {
    const bool must = std::find(stated.must_spend.begin(), stated.must_spend.end(),
                                outpoint_of(c)) != stated.must_spend.end();
    (must ? chosen : rest).push_back(std::move(c));
  }
  // Must-spend coins can't be trimmed to fit, so too many of them is an error.
  if (chosen.size() > kMaxInputs) return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  for (auto& c : rest) {
    if (chosen.size() >= kMaxInputs) break;
    if (c.output.amount >= std::max<std::uint64_t>(kMinChange, kWorthCombining))
      chosen.push_back(std::move(c));
  }
  if (chosen.size() <= 1) return fail(WalletError::of(WalletError::Kind::NothingToCombine));
  const std::uint64_t total = SOLVENBY_TRY(wallet::coin_total(chosen));
  const auto [normal, plan] = counts(chosen, SOLVENBY_TRY(plan_spend_rules(w)));
  const std::uint64_t fee = own_chain_fee(normal, plan, kPaymentOutputBytes, kCombineRate);
  // total < fee is tested first because total - fee would wrap. With a total of 5,000 and a fee of
  // 4,990, the 10 left over is refused if kMinChange is higher.
  if (total < fee || total - fee < kMinChange)
    return fail(WalletError::of(WalletError::Kind::NothingToCombine));
  return pay_self(w, std::move(chosen), total, fee, limits);
}

Result<PreparedPayment, WalletError> prepare_move_leftovers(Wallet& w, SpendLimits& limits) {
  std::vector<Hash256> ended;
  for (const auto& p : SOLVENBY_TRY(w.addresses().inheritance_plans()))
    if (p.ending || p.end_confirmed) ended.push_back(SOLVENBY_TRY(w.addresses().lock_for(p)));
  if (ended.empty())
    return fail(WalletError::with_text(WalletError::Kind::Inheritance, "no plan has ended"));
  (void)SOLVENBY_TRY(receive_or_plan_address(w));
  StatedCoins stated = SOLVENBY_TRY(coins_to_spend(w));
  // With the must-spend coins known to fit, the cut further down reaches only leftovers.
  if (stated.must_spend.size() > kMaxInputs)
    return fail(WalletError::of(WalletError::Kind::TooManyCoins));
  std::vector<WalletCoin> chosen;
  for (const auto& op : stated.must_spend)
    for (const auto& c : stated.coins)
      if (outpoint_of(c) == op) chosen.push_back(c);
  for (std::size_t i = 0; i < stated.coins.size(); ++i) {
    const WalletCoin& c = stated.coins[i];
    if (stated.states[i] != CoinState::Spendable) continue;
    if (std::find(ended.begin(), ended.end(), c.output.lock) == ended.end()) continue;
    // Already taken by the loop above; a second entry would name the same coin twice in one
    // payment.
    if (std::find(stated.must_spend.begin(), stated.must_spend.end(), outpoint_of(c)) !=
        stated.must_spend.end())
      continue;
    chosen.push_back(c);
  }
  // The must-spend coins stand first, so the cut falls on leftovers alone. Those cut stay where
  // they are and can go with a later call.
  if (chosen.size() > kMaxInputs) chosen.resize(kMaxInputs);
  if (chosen.empty())
    return fail(WalletError::with_text(WalletError::Kind::Inheritance,
                                       "there is no spendable money to move yet"));
  const std::uint64_t total = SOLVENBY_TRY(wallet::coin_total(chosen));
  const auto [normal, plan] = counts(chosen, SOLVENBY_TRY(plan_spend_rules(w)));
  const std::uint64_t fee = own_chain_fee(normal, plan, kPaymentOutputBytes, kCombineRate);
  if (total < fee || total - fee < kMinChange)
    return fail(WalletError::with_text(WalletError::Kind::Inheritance,
                                       "there is too little money to cover the fee"));
  return pay_self(w, std::move(chosen), total, fee, limits);
}

Result<SentPayment, WalletError> record_sent_with_notes(
    Wallet& w, PreparedPayment payment, const SubmitStep& submit, SpendLimits& limits,
    std::vector<UnrecordedPayment>& unrecorded) {
  // On a refusal the scheduled entry, if the payment came from one, goes back together with the
  // spend.
  if (auto sent = submit(payment.tx); !sent) {
    (void)limits.release(w, payment.spend_id, payment.scheduled);
    return fail(WalletError::network(std::move(sent).error()));
  }
  const Hash256 txid = payment.tx.txid();
  return record_taken(w,
                      UnrecordedPayment{txid, std::move(payment.tx), payment.recipient,
                                        payment.amount, payment.fee, payment.change},
                      payment.spend_id, limits, unrecorded);
}

SentPayment record_taken(Wallet& w, UnrecordedPayment u, std::uint64_t spend_id,
                         SpendLimits& limits, std::vector<UnrecordedPayment>& unrecorded) {
  // The payment is on the network: whatever fails below, it is reported as
  // sent and its spend stays counted.
  store_plan_notes(w, u.tx, u.txid);
  (void)limits.note_paid(w, spend_id);
  // A block scanned since the submit recorded it confirmed; an unconfirmed
  // row written over that would be dropped by the next pass.
  if (auto lookup = wallet_detail::parts(w).history_table.known_lookup(); lookup) {
    // Only a true flag ends the call here. An absent or unconfirmed row, or a lookup that failed,
    // goes on to write_record.
    if (auto known = lookup->known(u.txid); known && *known) return SentPayment{u.txid, std::nullopt};
  }
  const Hash256 txid = u.txid;
  if (auto r = write_record(w, u); !r) {
    unrecorded.push_back(std::move(u));
    return SentPayment{txid, std::string(kNotRecordedWarning)};
  }
  // Given back if the chain refuses it later; a failure here only keeps
  // the spend counted.
  (void)wallet_detail::parts(w).pending_sends.set_spend(txid, spend_id);
  return SentPayment{txid, std::nullopt};
}

// The wallet's tables may not show these coins as spent yet, since marking them is part of the
// record that failed; without this list a new selection could pick them again.
std::vector<OutPoint> reserved_coins(const std::vector<UnrecordedPayment>& unrecorded) {
  std::vector<OutPoint> out;
  for (const auto& u : unrecorded)
    for (const auto& in : u.tx.inputs) out.push_back(in.prevout);
  return out;
}

// Tries each payment even after one has failed, and reports the first error at the end.
Result<void, WalletError> retry_unrecorded(Wallet& w, std::vector<UnrecordedPayment>& unrecorded) {
  std::optional<WalletError> first_error;
  std::vector<UnrecordedPayment> still;
  for (auto& u : unrecorded) {
    if (auto r = write_record(w, u); !r) {
      if (!first_error) first_error = r.error();
      still.push_back(std::move(u));
      continue;
    }
    // Its sending record, kept while the record was missing, has done its
    // part.
    if (auto dropped = drop_sending(w, u.txid); !dropped && !first_error)
      first_error = dropped.error();
  }
  // Assigned before any error is returned, so payments that were written leave the list even when
  // others failed. One whose sending record alone couldn't be dropped leaves it too, as its
  // history row exists.
  unrecorded = std::move(still);
  if (first_error) return fail(std::move(*first_error));
  return {};
}

Result<void, WalletError> record_sent(Wallet& w, const Hash256& txid, const Transaction& tx,
                                      std::uint64_t sent, std::uint64_t received,
                                      std::optional<std::uint64_t> fee,
                                      std::optional<Hash256> recipient,
                                      std::optional<std::string_view> label,
                                      std::optional<std::uint64_t> moved) {
  wallet_detail::WalletParts& parts = wallet_detail::parts(w);
  {
    // The marks, the spent coins, the row and the kept bytes take hold together at the commit, so
    // coins are not left spent without a row to explain them.
    auto guard = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    auto used = SOLVENBY_TRY(parts.address_table.use_marks());
    auto mark = [&](const Hash256& lock) -> Result<void, WalletError> {
      SOLVENBY_TRY(used.mark(lock));
      return {};
    };
    for (const auto& o : tx.outputs) {
      SOLVENBY_TRY(mark(o.lock));
      if (const auto* stake = o.kind.get<OutputKind::Stake>())
        SOLVENBY_TRY(mark(stake->reward_lock));
    }
    SOLVENBY_TRY(parts.coin_table.mark_spent(txid, tx.inputs));
    SentEntry e;
    e.time = cap_i64(w.wall_clock().unix_seconds());
    e.received = cap_i64(received);
    e.sent = cap_i64(sent);
    if (fee) e.fee = cap_i64(*fee);
    e.recipient = recipient;
    e.label = label;
    if (moved) e.moved = cap_i64(*moved);
    SOLVENBY_TRY(parts.history_table.record_sent(txid, e));
    // Its bytes stay with it until the chain settles it, so the network
    // gets it again after a restart and the unconfirmed pass keeps it.
    SOLVENBY_TRY(parts.pending_sends.keep(txid, tx));
    WALLET_DB(guard.commit());
  }
  // Runs after the commit, when the new marks are stored. A failure here reaches the caller
  // although the records stay written.
  return w.addresses().top_up();
}

}  // namespace solvenby::wallet
