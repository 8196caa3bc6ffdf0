/*
 * Prepares the transactions of a swap on this chain and estimates their fees. Lock payments and
 * offer fees share one path: coins are selected, a hold for amount plus fee is saved in the safety
 * state, and only then is the transaction built, with the hold given back if a later step fails.
 * Claims and refunds take no hold: they spend one recorded coin with the swap key, at a fee
 * measured on a trial transaction. Those go through record_swap_payment, which submits before it
 * writes the history.
 */
#include "wallet_core/swap/swap_payments.h"

#include <limits>

#include "common/checked_math.h"
#include "common/codec.h"
#include "common/hashes.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/swap/swap_watch.h"

namespace solvenby {

namespace offers {

// The payment and the id may sit in different outputs and in either order. Amounts are not added
// up: with a minimum of 100, two outputs of 50 to the lock don't count as paid.
bool pays_offer_fee(const Transaction& tx, const Hash256& lock, const Hash256& offer_id,
                    std::uint64_t minimum) {
  bool paid = false, noted = false;
  for (const TxOutput& o : tx.outputs) {
    if (o.kind.tag() == 0 && o.lock == lock && o.amount >= minimum) paid = true;
    auto payload = DataOutput::payload(o);
    // The size is tested first because std::equal runs over the payload's length; a longer payload
    // would read past the 32 bytes of the id.
    if (payload && payload->size() == 32 &&
        std::equal(payload->begin(), payload->end(), offer_id.bytes.begin()))
      noted = true;
  }
  return paid && noted;
}

}  // namespace offers

namespace wallet {
namespace {

WalletError swap_error(const char* text) {
  return WalletError::with_text(WalletError::Kind::Swap, text);
}

using checked::sat_add;

// Builds and signs, its id noted on the hold's mark (SafetyLimits), giving
// the hold back when either fails.
Result<PreparedPayment, WalletError> build_or_release(Wallet& w, const Hash256& to,
                                                      std::uint64_t amount,
                                                      const CoinSelection& sel, TxOutput extra,
                                                      std::uint64_t hold) {
  auto built = build_spend(w, to, amount, sel.coins, sel.fee, sel.change, {std::move(extra)}, hold,
                           std::nullopt);
  // The outcome of the release is dropped on purpose, so the caller gets the error that stopped
  // the payment.
  if (!built) {
    (void)release_prepared(w, hold, std::nullopt);
    return built;
  }
  // The id exists only once the transaction is built. If it can't be noted, the built payment is
  // discarded, so none is handed out whose hold doesn't carry its id.
  if (auto noted = SafetyLimits{}.note_built(w, hold, built->tx.txid()); !noted) {
    (void)release_prepared(w, hold, std::nullopt);
    return fail(std::move(noted).error());
  }
  return built;
}

// The fee of a claim or refund of `coin` at `per_byte`: the size of one
// signed at a fee of 1, which every fee encodes in as many bytes.
Result<std::uint64_t, WalletError> spend_fee(
    const Wallet& w, const OutPoint& outpoint, const TxOutput& coin,
    const HashLockCondition& condition, const Hash256& to,
    const std::optional<std::array<std::uint8_t, 32>>& secret, const Secret& key,
    std::uint64_t per_byte) {
  auto trial = swaps::claim_input(outpoint, coin, condition, to, 1, secret, key, w.params());
  if (!trial) return fail(WalletError::key(trial.error()));
  const std::uint64_t size = trial->encoded_size();
  // Tested by division because the product itself could wrap round to a small fee; too large a
  // product becomes the maximum instead. The rate must not be 0, which the lower bound in
  // prepare_swap_claim_or_refund ensures for a chosen rate. A 200-byte transaction at rate 5 costs
  // 1,000.
  return size > std::numeric_limits<std::uint64_t>::max() / per_byte
             ? std::numeric_limits<std::uint64_t>::max()
             : size * per_byte;
}

}  // namespace

Result<std::uint64_t, WalletError> swap_lock_fee(Wallet& w, std::uint64_t amount) {
  if (amount == 0) return fail(WalletError::of(WalletError::Kind::ZeroAmount));
  if (amount >= kSwapAmountLimit) return fail(swap_error("that swap amount is too large"));
  // Uses the same extra size as prepare_swap_lock_payment, so the estimate also covers the note
  // output.
  const CoinSelection sel =
      SOLVENBY_TRY(select_coins(w, amount, kSwapLockExtraBytes, SendOptions{}));
  return sel.fee;
}

Result<std::uint64_t, WalletError> swap_claim_fee(const Wallet& w, std::uint32_t n,
                                                  const HashLockCondition& condition,
                                                  std::uint64_t amount) {
  if (amount >= kSwapAmountLimit) return fail(swap_error("that swap amount is too large"));
  auto key = hd::derive_key(w.keys(), KeyKind::Swap, n);
  if (!key) return fail(WalletError::key(key.error()));
  // Refers to the key instead of copying it, so the destructor erases the original on every return
  // below. Being declared after the key, it is destroyed first, while the key still exists.
  struct Wipe {
    Secret& k;
    ~Wipe() { keys::erase_secret(k); }
  } wipe{*key};
  // The secret isn't known before the other side reveals it: a stand-in
  // secret opens the same contract under its hash, and the coin, its place
  // and the address are stand-ins of the same sizes too.
  const std::array<std::uint8_t, 32> secret{};
  HashLockCondition stand_in = condition;
  stand_in.hash = hashes::sha256(ByteView(secret.data(), secret.size()));
  TxOutput coin;
  coin.amount = amount;
  coin.lock = stand_in.lock_id();
  return spend_fee(w, OutPoint{}, coin, stand_in, Hash256{}, secret, *key, kDefaultFeePerByte);
}

Result<std::uint64_t, WalletError> swap_refund_fee(const Wallet& w, std::uint32_t n,
                                                   const HashLockCondition& condition,
                                                   std::uint64_t amount) {
  if (amount >= kSwapAmountLimit) return fail(swap_error("that swap amount is too large"));
  auto key = hd::derive_key(w.keys(), KeyKind::Swap, n);
  if (!key) return fail(WalletError::key(key.error()));
  struct Wipe {
    Secret& k;
    ~Wipe() { keys::erase_secret(k); }
  } wipe{*key};
  // The coin, its place and the address are stand-ins of the same sizes.
  TxOutput coin;
  coin.amount = amount;
  coin.lock = condition.lock_id();
  // With no secret the refund path is measured, which needs no preimage; the contract can
  // therefore keep its real hash, unlike in swap_claim_fee.
  return spend_fee(w, OutPoint{}, coin, condition, Hash256{}, std::nullopt, *key, kDefaultFeePerByte);
}

// `amount` is what this wallet locks, while deal.amount is what it receives from the other leg.
// Each has its own limit check: the first here, the second in derive_swap_material.
Result<PreparedPayment, WalletError> prepare_swap_lock_payment(Wallet& w, std::uint32_t n,
                                                               const SwapDeal& deal,
                                                               std::uint64_t amount,
                                                               const SendOptions& options) {
  if (amount == 0) return fail(WalletError::of(WalletError::Kind::ZeroAmount));
  if (amount >= kSwapAmountLimit) return fail(swap_error("that swap amount is too large"));
  const HashLockCondition contract = SOLVENBY_TRY(derive_swap_material(w, n, deal));
  SOLVENBY_TRY(check_swap_number_unused(w, n));
  const auto note = swap_note::make_note(deal, w.keys(), n);
  std::optional<TxOutput> note_output;
  if (note) note_output = DataOutput::create(ByteView(note->data(), note->size()));
  if (!note_output) return fail(swap_error("the swap note doesn't fit a data output"));
  // Selected before the safety state changes, so a refusal here, such as for too few coins,
  // doesn't use up the number.
  const CoinSelection sel = SOLVENBY_TRY(select_coins(w, amount, kSwapLockExtraBytes, options));
  const Hash256 lock = contract.lock_id();

  SafetyState state = SOLVENBY_TRY(w.safety().state());
  const std::uint64_t history = SOLVENBY_TRY(w.coins().sent_since(state.chain_time));
  // The hold covers the fee too: 1,000 with a fee of 20 is checked as 1,020. The saturating sum
  // keeps a huge amount from wrapping round to one that fits the limits. Unlike in the offer
  // payment, the recipient is not passed as known.
  auto hold = state.check_own_chain_send(sat_add(amount, sel.fee), lock.bytes, false,
                                         w.wall_clock().unix_seconds(), history);
  if (!hold) return fail(WalletError::safety(hold.error()));
  state.mark_hold(*hold, std::nullopt);
  // From here the number stays used, whatever happens next.
  state.lock_swap_number(n);
  // One save stores the hold and the used number together, before a signed transaction exists. An
  // interruption after it costs a number but can't lead to the same number being locked twice.
  SOLVENBY_TRY(w.safety().save(state));

  // The lock is watched before the payment can be sent, because a later refund accepts only a coin
  // seen at a watched lock. On failure the hold is given back, but the number stays used.
  if (auto watched = watch_own_swap_lock(w, n, lock); !watched) {
    (void)release_prepared(w, *hold, std::nullopt);
    return fail(std::move(watched).error());
  }
  return build_or_release(w, lock, amount, sel, std::move(*note_output), *hold);
}

Result<PreparedPayment, WalletError> prepare_swap_offer_payment(Wallet& w, const Hash256& offer_id,
                                                                std::uint64_t fee_amount) {
  if (fee_amount == 0) return fail(WalletError::of(WalletError::Kind::ZeroAmount));
  // This output ties the payment to its offer; pays_offer_fee looks for exactly these 32 bytes.
  auto id_output = DataOutput::create(offer_id.view());
  if (!id_output) return fail(swap_error("the offer's fee note didn't fit"));
  // Comes before the fee is remembered, so a failed selection leaves nothing written.
  const CoinSelection sel = SOLVENBY_TRY(select_coins(w, fee_amount, kOfferFeeExtraBytes, {}));
  // Kept before it can be sent, so the history knows it for this offer's.
  SOLVENBY_TRY(offers::remember_offer_fee(w, offers::OwnOfferFee{offer_id, fee_amount}));
  const Hash256 fund = w.params().dev_fund_lock;
  SafetyState state = SOLVENBY_TRY(w.safety().state());
  const std::uint64_t history = SOLVENBY_TRY(w.coins().sent_since(state.chain_time));
  // A known recipient: only the daily limit applies, never the new-address wait.
  auto hold = state.check_own_chain_send(sat_add(fee_amount, sel.fee), fund.bytes, true,
                                         w.wall_clock().unix_seconds(), history);
  if (!hold) return fail(WalletError::safety(hold.error()));
  state.mark_hold(*hold, std::nullopt);
  SOLVENBY_TRY(w.safety().save(state));
  return build_or_release(w, fund, fee_amount, sel, std::move(*id_output), *hold);
}

// The presence of the secret alone decides between claim and refund, and with it which checks run.
// The coin's amount and height come from the wallet's own record, not from the caller.
Result<PreparedSwapSpend, WalletError> prepare_swap_claim_or_refund(
    Wallet& w, std::uint32_t n, const HashLockCondition& condition, const OutPoint& outpoint,
    const std::optional<std::array<std::uint8_t, 32>>& secret, std::optional<std::uint64_t> agreed,
    std::optional<std::uint64_t> rate, NodeApi& node) {
  if (rate && (*rate < 1 || *rate > kMaxFeePerByte))
    return fail(WalletError::of(WalletError::Kind::FeeRateOutOfRange));
  const std::uint64_t per_byte = rate.value_or(kDefaultFeePerByte);
  const auto row = SOLVENBY_TRY(wallet_detail::parts(w).swaps.coin_at(outpoint));
  if (!row) return fail(swap_error("that swap coin hasn't been seen at a watched lock"));
  if (row->spent_height) return fail(swap_error("that swap coin is already spent"));
  codec::Reader rd(row->output);
  auto coin = TxOutput::decode(rd);
  if (!coin) return fail(WalletError::damaged(coin.error()));
  // The stored bytes must be exactly one output; a remainder means the row is damaged, even if the
  // part before it decodes.
  if (!rd.at_end()) return fail(WalletError::damaged("bytes left over after a stored output"));
  // The caller supplies the condition separately from the coin, so the two are matched before
  // anything is signed.
  if (coin->lock != condition.lock_id())
    return fail(swap_error("that coin isn't at this swap's lock"));
  const bool claim = secret.has_value();
  if (claim) {
    if (!agreed) return fail(swap_error("a claim needs the agreed amount to check"));
    // The other side paid this coin, so it is checked through the node before the claim is built.
    // A refund spends this wallet's own lock and needs only the local tip.
    SOLVENBY_TRY(check_swap_lock_on_chain(w, node, outpoint, row->height, condition, *agreed));
  } else {
    const std::uint64_t refund_at = sat_add(row->height, condition.refund_wait);
    // A refund made now can enter the next block at the earliest, so that height is compared. A
    // coin at height 100 with a wait of 50 is refundable from 150: a tip of 148 is refused, a tip
    // of 149 passes.
    const std::uint64_t next = sat_add(SOLVENBY_TRY(w.meta().tip_height()), 1);
    if (next < refund_at)
      return fail(
          WalletError::with_text(WalletError::Kind::Swap,
                                 "the refund can be made from block " + std::to_string(refund_at)));
  }
  auto key = hd::derive_key(w.keys(), KeyKind::Swap, n);
  if (!key) return fail(WalletError::key(key.error()));
  // The address, the fee and the signing can each still fail below, and the key is erased on those
  // returns as well.
  struct Wipe {
    Secret& k;
    ~Wipe() { keys::erase_secret(k); }
  } wipe{*key};
  const Hash256 to = SOLVENBY_TRY(receive_or_plan_address(w));
  const std::uint64_t fee =
      SOLVENBY_TRY(spend_fee(w, outpoint, *coin, condition, to, secret, *key, per_byte));
  // Signed a second time because the trial inside spend_fee carried a fee of 1. The inputs are
  // otherwise the same, so the measured size holds for this one.
  auto tx = swaps::claim_input(outpoint, *coin, condition, to, fee, secret, *key, w.params());
  if (!tx) return fail(WalletError::key(tx.error()));
  return PreparedSwapSpend{std::move(*tx), coin->amount - fee, fee, claim};
}

Result<SentPayment, WalletError> record_swap_payment(Wallet& w, const PreparedSwapSpend& spend,
                                                     const SubmitStep& submit) {
  // Submitting comes first, so a spend the network refuses leaves no history row behind.
  if (auto sent = submit(spend.tx); !sent) return fail(WalletError::network(sent.error()));
  SentPayment out;
  out.txid = spend.tx.txid();
  // The network has it now: a failed record is a warning beside the txid.
  if (auto rec = record_sent(w, out.txid, spend.tx, 0, spend.amount, spend.fee, std::nullopt,
                             "swap", std::nullopt);
      !rec)
    out.warning = std::string(kNotRecordedWarning);
  return out;
}

}  // namespace wallet
}  // namespace solvenby
