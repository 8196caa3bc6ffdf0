/*
 * Takes payments that the coin wallet has built through the dollar-limit check to a signed
 * transaction, and books them once they are out. New sends, scheduled sends and speed-ups each
 * build or bump a payment in their own way and then meet in prepare_btc_ltc_payment; scheduling
 * builds one only for its figures. Two things must be undone on failure: the built payment,
 * through cancel_tx, and the hold the check recorded, through release_scheduled_hold. A prepared
 * payment later goes to record_btc_ltc_sent, whose list of signed transactions is what
 * speed_up_btc_ltc_send consults.
 */
#include "wallet_core/spend/btc_payments.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "btc/address/address_errors.h"
#include "btc/primitives/script.h"
#include "common/checked_math.h"
#include "wallet_core/keys/btc_account_keys.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/usd_limited.h"

namespace solvenby::wallet {
namespace {

using safety::SafetyState;

constexpr std::string_view kNoSealedRecord =
    "this payment can't be sped up here: this wallet has no sealed record of signing it (for "
    "example, it was sent before a restore). Wait for it to confirm";
// Used both when the old transaction can't be matched and when the replacement would pay something
// else.
constexpr std::string_view kNotTheRecorded =
    "that payment isn't the one this wallet recorded; not replacing it";

WalletError btc_error(std::string text) {
  return WalletError::with_text(WalletError::Kind::Bitcoin, std::move(text));
}
WalletError btc_error(const btc::BtcError& e) { return btc_wallet_error(e); }

std::uint64_t now_of(const Wallet& w) {
  return w.wall_clock().unix_seconds();
}

// Asks the coin wallet's own keys for the network, while account_keys asks the Wallet.
bool ltc_on_main(const btc::BtcWallet& coin) {
  return coin.keys().coin == btc::BtcCoin::Litecoin && coin.keys().network == Network::mainnet;
}

// What the open coin wallets sent today, the paying one first.
Result<OtherSent, WalletError> sent_today(Wallet& w, const btc::BtcWallet& coin,
                                          std::span<const btc::BtcWallet* const> wallets) {
  const BtcWalletHistory first(coin);
  std::vector<BtcWalletHistory> others;
  others.reserve(wallets.size());
  // The paying wallet may be in the list too; it is skipped here because `first` already stands
  // for it, and its sends would count twice.
  for (const btc::BtcWallet* c : wallets)
    if (c != nullptr && c != &coin) others.emplace_back(*c);
  // The pointers go into `others`, so they are taken only once that vector is full; adding to it
  // afterwards could move its elements and leave them dangling.
  std::vector<const CoinHistory*> view;
  for (const BtcWalletHistory& h : others) view.push_back(&h);
  return btc_ltc_sent_today(w, first, view);
}

// The check of the purpose; the hold it recorded and a taken scheduled send.
struct Hold {
  std::uint64_t id = 0;
  // Set only by the Scheduled purpose, so that a later failure can put the send back.
  std::optional<safety::UsdScheduledSend> scheduled;
};

// Every branch that succeeds has recorded a hold, and the caller must give it back if the payment
// goes no further.
Result<Hold, WalletError> check_purpose(Wallet& w, const safety::CoinPayment& payment,
                                        const BtcPaymentPurpose& purpose) {
  switch (purpose.kind) {
    case BtcPaymentPurpose::Kind::New: {
      Hold hold{SOLVENBY_TRY(check_coin_payment(w, payment)), std::nullopt};
      if (!purpose.for_swap) return hold;
      // Runs as a lambda so that a failed SOLVENBY_TRY returns from here and not from
      // check_purpose; the hold just recorded can then still be released.
      Result<void, WalletError> locked = [&]() -> Result<void, WalletError> {
        // The state is read after the check, so that saving it keeps the hold the check recorded.
        SafetyState s = SOLVENBY_TRY(w.safety().state());
        s.lock_swap_number(purpose.swap_number);
        return w.safety().save(s);
      }();
      // The release's own result is dropped: the caller should see why the swap number could not
      // be locked. No scheduled send was taken, hence the nullopt.
      if (!locked) {
        (void)release_scheduled_hold(w, hold.id, std::nullopt);
        return fail(std::move(locked).error());
      }
      return hold;
    }
    case BtcPaymentPurpose::Kind::Scheduled: {
      auto [send, id] = SOLVENBY_TRY(take_scheduled(w, purpose.id, payment));
      return Hold{id, std::move(send)};
    }
    case BtcPaymentPurpose::Kind::SpeedUp: {
      safety::CoinPayment extra = payment;
      // The amount is zeroed and the fee becomes the difference alone, so a replacement does not
      // count the whole payment against the limit a second time.
      extra.amount = 0;
      extra.fee = purpose.extra_fee;
      SafetyState s = SOLVENBY_TRY(w.safety().state());
      Result<std::uint64_t, SafetyError> id = s.check_usd_limit(extra, now_of(w));
      if (!id) return fail(WalletError::safety(std::move(id).error()));
      // The new hold exists only in this copy of the state until it is saved, so its id is handed
      // out after the save.
      SOLVENBY_TRY(w.safety().save(s));
      return Hold{*id, std::nullopt};
    }
  }
  // Reached only by a kind outside the three enumerators, since each case above returns.
  return fail(btc_error("could not build the Bitcoin transaction"));
}

// The outputs paying other parties: not the wallet's, or data outputs.
std::vector<btc::TxOut> paid_out(const btc::BtcWallet& coin, const btc::Transaction& tx) {
  std::vector<btc::TxOut> out;
  for (const btc::TxOut& o : tx.outputs) {
    // The empty test comes first because o.script[0] needs at least one byte.
    const bool data = !o.script.empty() && o.script[0] == btc::script::kOpReturn;
    if (data || !coin.is_mine(o.script)) out.push_back(o);
  }
  return out;
}

Result<btc::BtcAccountKeys, WalletError> account_keys(Wallet& w, btc::BtcCoin coin) {
  // Refused before the seed is used; Litecoin on other networks goes on.
  if (coin == btc::BtcCoin::Litecoin && w.network() == Network::mainnet)
    return fail(btc_error(std::string(btc::LtcUnavailable{}.fmt())));
  Result<btc::BtcAccountKeys, btc::BtcError> keys =
      hd::btc_account_keys(w.keys().seed.view(), w.network(), coin);
  if (!keys) return fail(btc_error(keys.error()));
  return std::move(*keys);
}

}  // namespace

WalletError btc_wallet_error(const btc::BtcError& e) {
  WalletError out = WalletError::with_text(WalletError::Kind::Bitcoin, e.text());
  // Only this kind fills short_of. With no change waiting, its text stays empty instead of showing
  // a zero amount.
  if (e.kind == btc::BtcError::Kind::InsufficientFunds)
    out.short_of = WalletError::Short{"BTC", btc::btc_units_text(e.first), btc::btc_units_text(e.second),
                                      e.change_waiting == 0 ? std::string() : btc::btc_units_text(e.change_waiting),
                                      e.change_blocks};
  return out;
}

// The result is also the key under which scheduled sends and signed transactions are matched, so
// changing a name would orphan the stored records.
std::string_view btc_asset_of(const btc::BtcWallet& coin) {
  return coin.keys().coin == btc::BtcCoin::Bitcoin ? "BTC" : "LTC";
}

bool btc_recipient_known(const btc::BtcWallet& coin, ByteView script, std::uint64_t now) {
  // The subtraction is unsigned: with `now` below kDay it would wrap to a huge cutoff that lets
  // every confirmed transaction through, so it stops at zero.
  const std::uint64_t cutoff = now < safety::kDay ? 0 : now - safety::kDay;
  for (const btc::BtcTxSummary& t : coin.transactions()) {
    // A transaction that only brought money in (sent is zero) proves nothing about whom this
    // wallet paid. One confirmed exactly at the cutoff still counts.
    if (!t.status.confirmed || t.status.time > cutoff || t.sent == 0) continue;
    const std::shared_ptr<const btc::Transaction> tx = coin.get_tx(t.txid);
    if (!tx) continue;
    for (const btc::TxOut& o : tx->outputs)
      if (std::ranges::equal(o.script, script)) return true;
  }
  return false;
}

Result<PreparedCoinPayment, WalletError> prepare_btc_ltc_payment(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    btc::BtcPayment built, const BtcPaymentPurpose& purpose) {
  // For failures before a hold exists. It needs `built` intact, so it can't be used once signing
  // has moved the payment away.
  auto refuse = [&](WalletError e) -> Result<PreparedCoinPayment, WalletError> {
    coin.cancel_tx(built);
    return fail(std::move(e));
  };
  if (ltc_on_main(coin))
    return refuse(btc_error(btc::BtcError::of(btc::BtcError::Kind::NotBitcoinWallet)));
  PreparedCoinPayment out;
  const Bytes script = built.recipient.script;
  out.recipient = built.recipient.address;
  Result<OtherSent, WalletError> today = sent_today(w, coin, wallets);
  if (!today) return refuse(std::move(today).error());
  const bool known = btc_recipient_known(coin, script, now_of(w));
  out.new_recipient = !known;
  const std::string_view asset = btc_asset_of(coin);
  // A state that can't be read leaves the price unset here and does not stop the payment by
  // itself.
  if (Result<SafetyState, WalletError> s = w.safety().state())
    out.price = s->usd_price(asset, now_of(w));
  // Swap fundings, scheduled sends and speed-ups are never passed to the check as going to a known
  // recipient, even when `known` is true; out.new_recipient still reports the plain answer.
  const bool ordinary = purpose.kind == BtcPaymentPurpose::Kind::New && !purpose.for_swap;
  safety::CoinPayment payment{
      std::string(asset), out.recipient, built.amount, built.fee, today->usd, 8, ordinary && known};
  payment.other_leaving = std::move(today->leaving);
  Result<Hold, WalletError> hold = check_purpose(w, payment, purpose);
  if (!hold) return refuse(std::move(hold).error());
  out.hold_id = hold->id;
  out.scheduled = std::move(hold->scheduled);

  // Past this point a failure gives the hold back; signing releases the
  // change itself.
  auto give_back = [&](WalletError e) -> Result<PreparedCoinPayment, WalletError> {
    (void)release_scheduled_hold(w, out.hold_id, out.scheduled);
    return fail(std::move(e));
  };
  Result<std::unique_ptr<btc::BtcSigner>, btc::BtcError> signer =
      hd::btc_signer(w.keys().seed.view(), w.network(), coin.keys().coin);
  if (!signer) {
    // Without a signer the payment was never handed to sign_payment, so its change has to be
    // released here.
    coin.cancel_tx(built);
    return give_back(btc_error(signer.error()));
  }
  Result<btc::BtcSignedPayment, btc::BtcError> signed_tx =
      coin.sign_payment(std::move(built), **signer);
  // Dropped before the result is looked at, so the failure path gets rid of the keys as well.
  signer->reset();  // its keys are wiped now
  if (!signed_tx) return give_back(btc_error(signed_tx.error()));
  out.tx = std::move(signed_tx->tx);
  out.amount = signed_tx->amount;
  out.fee = signed_tx->fee;
  return out;
}

Result<PreparedCoinPayment, WalletError> prepare_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate) {
  Result<btc::BtcPayment, btc::BtcError> built =
      coin.build_payment(recipient, amount, fee_rate, false, std::nullopt);
  if (!built) return fail(btc_error(built.error()));
  // The core takes over the built payment and releases it on refusal, so no cancel_tx is needed
  // here.
  return prepare_btc_ltc_payment(w, coin, wallets, std::move(*built), BtcPaymentPurpose::payment());
}

Result<PreparedCoinPayment, WalletError> prepare_scheduled_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::uint64_t id, std::uint64_t fee_rate) {
  const SafetyState s = SOLVENBY_TRY(w.safety().state());
  const std::string_view asset = btc_asset_of(coin);
  // The asset must match as well: the id of a Litecoin send given with a Bitcoin wallet is
  // reported as not found.
  const auto send = std::ranges::find_if(s.usd.scheduled, [&](const safety::UsdScheduledSend& e) {
    return e.id == id && e.asset == asset;
  });
  if (send == s.usd.scheduled.end()) return fail(btc_error("that scheduled payment was not found"));
  // Address and amount come from the stored record; only the fee rate is the caller's.
  Result<btc::BtcPayment, btc::BtcError> built =
      coin.build_payment(send->address, send->amount_units, fee_rate, false, std::nullopt);
  if (!built) return fail(btc_error(built.error()));
  return prepare_btc_ltc_payment(w, coin, wallets, std::move(*built),
                                 BtcPaymentPurpose::scheduled(id));
}

Result<safety::UsdScheduledSend, WalletError> schedule_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate) {
  Result<btc::BtcPayment, btc::BtcError> built =
      coin.build_payment(recipient, amount, fee_rate, false, std::nullopt);
  if (!built) return fail(btc_error(built.error()));
  // Released before the steps that can fail, so none of them needs a cleanup. The address, amount
  // and fee are still read from it below.
  coin.cancel_tx(*built);
  OtherSent today = SOLVENBY_TRY(sent_today(w, coin, wallets));
  safety::CoinPayment payment{std::string(btc_asset_of(coin)), built->recipient.address,
                              built->amount, built->fee, today.usd, 8, false};
  payment.other_leaving = std::move(today.leaving);
  return check_usd_payment(w, payment);
}

Result<PreparedCoinPayment, WalletError> speed_up_btc_ltc_send(
    Wallet& w, btc::BtcWallet& coin, std::span<const btc::BtcWallet* const> wallets,
    const Hash256& txid, std::string_view recipient, std::uint64_t amount, std::uint64_t fee_rate) {
  Result<btc::BtcRecipient, btc::BtcError> to = coin.parse_recipient(recipient);
  if (!to) return fail(btc_error(to.error()));
  const SafetyState s = SOLVENBY_TRY(w.safety().state());
  const std::string_view asset = btc_asset_of(coin);
  // Having the transaction in the coin wallet's history is not enough: record_btc_ltc_sent must
  // have remembered it under the same asset.
  const bool signed_here = std::ranges::any_of(s.usd.signed_txs, [&](const safety::SignedTx& t) {
    return t.asset == asset && t.txid == txid.bytes;
  });
  if (!signed_here) return fail(btc_error(std::string(kNoSealedRecord)));
  const std::shared_ptr<const btc::Transaction> old = coin.get_tx(txid);
  // The id is taken from the transaction itself and compared, so an entry stored under the wrong
  // id is refused.
  if (!old || old->txid() != txid) return fail(btc_error(std::string(kNotTheRecorded)));
  // From here until the move at the end, each refusal has to cancel the bumped payment.
  Result<btc::BtcPayment, btc::BtcError> bumped = coin.bump_fee(txid, fee_rate);
  if (!bumped) return fail(btc_error(bumped.error()));
  // Also guards the read of replaces->fee further down.
  if (!bumped->replaces) {
    coin.cancel_tx(*bumped);
    return fail(btc_error("that is not a replacement"));
  }
  // Change is left out since its value may shrink to pay the higher fee. An old payment of 50,000
  // with 20,000 change matches a new one of 50,000 with 19,000 change.
  const std::vector<btc::TxOut> before = paid_out(coin, *old);
  const std::vector<btc::TxOut> after = paid_out(coin, bumped->tx);
  const bool same = before.size() == after.size() &&
                    std::ranges::equal(before, after, [](const btc::TxOut& a, const btc::TxOut& b) {
                      return a.value == b.value && a.script == b.script;
                    });
  // The outputs must equal the old ones, and the replacement must also be the payment the caller
  // named by recipient and amount.
  if (!same || bumped->recipient.script != to->script || bumped->amount != amount) {
    coin.cancel_tx(*bumped);
    return fail(btc_error(std::string(kNotTheRecorded)));
  }
  // With an old fee of 1,000 and a new one of 1,600 the limits count 600; a new fee that is not
  // higher gives zero instead of wrapping.
  const std::uint64_t extra = checked::sat_sub(bumped->fee, bumped->replaces->fee);
  return prepare_btc_ltc_payment(w, coin, wallets, std::move(*bumped),
                                 BtcPaymentPurpose::speed_up(extra));
}

BtcSentRecord record_btc_ltc_sent(Wallet& w, PreparedCoinPayment& payment, btc::BtcWallet& coin) {
  BtcSentRecord out{payment.tx.txid(), std::nullopt, std::nullopt};
  std::optional<std::string> persist_failure;
  if (!payment.recorded_in_wallet) {
    if (Result<void, btc::BtcError> r = coin.apply_and_persist(payment.tx, now_of(w)); r)
      payment.recorded_in_wallet = true;
    else
      persist_failure = r.error().text();
  }
  // Runs even if the coin wallet could not store the transaction, so one failure does not hold up
  // the other records.
  Result<void, WalletError> safety_steps = [&]() -> Result<void, WalletError> {
    // A failure here leaves the lambda, so the signed transaction is not remembered until the
    // payment is noted as paid.
    if (!payment.recorded_paid) {
      SOLVENBY_TRY(note_usd_paid(w, payment.hold_id));
      payment.recorded_paid = true;
    }
    if (!payment.recorded_signed) {
      SafetyState s = SOLVENBY_TRY(w.safety().state());
      // This entry is what later allows speed_up_btc_ltc_send to replace the payment.
      s.remember_signed(safety::SignedTx{std::string(btc_asset_of(coin)), out.txid.bytes});
      // A scheduled send counted from when it was scheduled: the history's
      // count of what left today keeps to that.
      if (payment.scheduled)
        s.note_held_sent(safety::HeldSent{std::string(btc_asset_of(coin)), out.txid.bytes,
                                          payment.scheduled->created_at});
      // One save covers both notes, and the mark is set only after it, so a retry writes both
      // again or neither.
      SOLVENBY_TRY(w.safety().save(s));
      payment.recorded_signed = true;
    }
    return {};
  }();
  std::optional<std::string> failure;
  // Only one failure is reported, the safety one first. A coin wallet failure hidden by it still
  // leaves its mark unset for the next call.
  if (!safety_steps)
    failure = safety_steps.error().message();
  else
    failure = std::move(persist_failure);
  if (failure) {
    // The warning is made before the text is moved into `reason`.
    out.warning = not_recorded_warning(*failure);
    out.reason = std::move(failure);
  }
  return out;
}

Result<btc::BtcAccountKeys, WalletError> btc_account_key(Wallet& w) {
  return account_keys(w, btc::BtcCoin::Bitcoin);
}

Result<btc::BtcAccountKeys, WalletError> ltc_account_key(Wallet& w) {
  return account_keys(w, btc::BtcCoin::Litecoin);
}

}  // namespace solvenby::wallet
