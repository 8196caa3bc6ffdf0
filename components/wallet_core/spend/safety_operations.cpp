/*
 * Applies the wallet's spending rules: an operation loads the saved SafetyState, works on that
 * local copy and, if it changed something to keep, saves it. A refusal or error before the save
 * therefore leaves the stored rules as they were. SafetyLimits holds and releases allowance for
 * own-chain payments; the functions in `wallet` change limits, report what is left today and run
 * scheduled sends. What was spent is taken from the state and from the transaction histories, with
 * other coins priced in dollars.
 */
#include "wallet_core/spend/safety_operations.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"
#include "consensus/primitives/address.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {
namespace {

using checked::sat_add;
using checked::sat_sub;
using safety::SafetyState;
using Kind = SafetyError::Kind;

// Where sums saturate, this stands for more than can be counted; btc_sent_today also uses it as
// the leaving time of a payment with no block yet.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t now_of(const Wallet& w) {
  return w.wall_clock().unix_seconds();
}

WalletError refusal(SafetyError e) {
  return WalletError::safety(std::move(e));
}

// Carries a safety-rule result over into WalletError, so that SOLVENBY_TRY can pass a refusal
// straight to the caller.
template <class T>
Result<T, WalletError> lift(Result<T, SafetyError>&& r) {
  if (!r) return fail(refusal(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

// Opens the keystore with the password only to prove it; the secrets go at
// once.
Result<void, WalletError> check_password(Wallet& w, std::optional<std::string_view> password) {
  if (!password)
    return fail(WalletError::keystore(KeystoreError::of(KeystoreError::Kind::WrongPassword)));
  auto opened = at_rest::decrypt_keystore(w.folder() / "wallet.json", *password, w.network());
  if (!opened) return fail(WalletError::keystore(std::move(opened).error()));
  return {};
}

// What the own history shows as sent today, the payments of scheduled sends
// counted from when they were scheduled.
Result<std::uint64_t, WalletError> history_sent(Wallet& w, const SafetyState& s) {
  return w.coins().sent_since(s.chain_time, [&](const Hash256& txid, std::uint64_t start) {
    // The tag must match the one prepare_scheduled files a payment under, or its schedule time
    // would not be found.
    return s.counted_before("SLVB", txid.bytes, start);
  });
}

// A recipient paid at least a day ago on both clocks.
bool paid_long_enough(const SafetyState& s, const safety::Hash32& to, std::uint64_t now) {
  // The clock that is further behind decides, so setting one forward gains nothing. Paid at
  // 1,000,000, with the wall clock at 1,090,000 and the chain at 1,050,000, the recipient doesn't
  // count yet: the day ends at 1,086,400.
  const std::uint64_t both = std::min(now, s.chain_time);
  return std::any_of(s.paid.begin(), s.paid.end(), [&](const safety::Paid& p) {
    return p.to == to && both >= sat_add(p.time, safety::kDay);
  });
}

// No limit stays nullopt, which is not the same as 0 left. A limit of 100 with 130 used gives 0
// instead of wrapping.
std::optional<std::uint64_t> left(const std::optional<std::uint64_t>& limit, std::uint64_t used) {
  if (!limit) return std::nullopt;
  return sat_sub(*limit, used);
}

}  // namespace

Result<std::uint64_t, WalletError> SafetyLimits::reserve(Wallet& w, std::uint64_t amount,
                                                         const Hash256& recipient,
                                                         bool established) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  const std::uint64_t history = SOLVENBY_TRY(history_sent(w, s));
  const std::uint64_t now = now_of(w);
  const bool known = established || paid_long_enough(s, recipient.bytes, now);
  const std::uint64_t id =
      SOLVENBY_TRY(lift(s.check_own_chain_send(amount, recipient.bytes, known, now, history)));
  // Saved with the hold: a program that dies before the payment is recorded
  // as sending leaves the mark, and the next unlock gives the hold back.
  s.mark_hold(id, std::nullopt);
  SOLVENBY_TRY(w.safety().save(s));
  return id;
}

Result<void, WalletError> SafetyLimits::note_built(Wallet& w, std::uint64_t spend_id,
                                                   const Hash256& txid) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  if (!s.note_hold_txid(spend_id, txid.bytes)) return {};
  return w.safety().save(s);
}

Result<void, WalletError> SafetyLimits::release(
    Wallet& w, std::uint64_t spend_id, const std::optional<safety::ScheduledSend>& scheduled) {
  return wallet::release_prepared(w, spend_id, scheduled);
}

Result<void, WalletError> SafetyLimits::note_paid(Wallet& w, std::uint64_t spend_id) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  auto spend = std::find_if(s.spends.begin(), s.spends.end(),
                            [spend_id](const safety::Spend& e) { return e.id == spend_id; });
  // A spend no longer in the state has no recipient to note, and that is not treated as an error.
  if (spend == s.spends.end()) return {};
  // The time stored here is what paid_long_enough later measures from, so a new recipient becomes
  // known only a day after it.
  SafetyState::note_paid(s.paid, spend->to, s.record_time(now_of(w)));
  return w.safety().save(s);
}

namespace wallet {

// Only a request that loosens a limit asks for the password; tightening goes through without it. A
// failed check returns before the change is made.
Result<safety::Waiting, WalletError> change_safety(Wallet& w,
                                                   const safety::SafetySettings& requested,
                                                   std::optional<std::string_view> password) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  // Loosening is measured against the limits in force now, a waiting change
  // that has come due included.
  s.catch_up(now_of(w));
  if (SafetyState::loosens(s.settings.daily_limit, s.settings.large_send, requested.daily_limit,
                           requested.large_send))
    SOLVENBY_TRY(check_password(w, password));
  const safety::Waiting out = s.change_settings(requested, now_of(w));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

Result<safety::Waiting, WalletError> set_usd_safety(Wallet& w, const safety::UsdSettings& requested,
                                                    std::optional<std::string_view> password) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  if (SafetyState::loosens(s.usd.settings.daily_limit, s.usd.settings.large_send,
                           requested.daily_limit, requested.large_send))
    SOLVENBY_TRY(check_password(w, password));
  const safety::Waiting out = s.change_usd_settings(requested, now_of(w));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

// Needs no password, since the settings in force stay as they are and only the waiting change is
// dropped.
Result<void, WalletError> cancel_safety_change(Wallet& w) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.pending.reset();
  return w.safety().save(s);
}

Result<void, WalletError> cancel_usd_safety_change(Wallet& w) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.usd.pending.reset();
  return w.safety().save(s);
}

// Switching the feed off takes the password, switching it on does not.
Result<safety::Waiting, WalletError> set_price_feed(Wallet& w, bool on,
                                                    std::optional<std::string_view> password) {
  if (!on) SOLVENBY_TRY(check_password(w, password));
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  const safety::Waiting out = s.set_price_feed(on, now_of(w));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

Result<bool, WalletError> price_feed_on(Wallet& w) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  return !s.usd.feed_off;
}

Result<void, WalletError> note_price(Wallet& w, std::string_view asset, std::uint64_t price) {
  // USDC is noted at no less than 1,000,000: a reading of 998,500 becomes 1,000,000, while
  // 1,002,000 is kept. A dip in its price is therefore not recorded.
  if (asset == "USDC" && price <= 1'000'000) price = 1'000'000;
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.note_price(asset, price, now_of(w));
  return w.safety().save(s);
}

Result<void, WalletError> note_price_dispute(Wallet& w, std::string_view asset) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  for (safety::PriceMark& m : s.usd.latest) {
    if (m.asset == asset) {
      m.disputed = true;
      break;
    }
  }
  return w.safety().save(s);
}

Result<SafetyState, WalletError> safety_snapshot(Wallet& w) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  return s;
}

Result<std::optional<std::uint64_t>, WalletError> own_chain_left_today(Wallet& w) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  const std::uint64_t history = SOLVENBY_TRY(history_sent(w, s));
  const std::uint64_t now = now_of(w);
  // The state and the history can both hold the same payment, so the larger figure is taken, not
  // the sum. With a limit of 1,000, 300 in the state and 450 in the history, 550 is left; adding
  // them would leave 250.
  const std::uint64_t used = s.own_chain_used(now);
  // A window that adds up past 2^64 - 1 leaves nothing.
  return left(s.settings.daily_limit, used == kU64Max ? kU64Max : std::max(used, history));
}

// As for the own chain, the larger count wins: a limit of 500 with 120 used in the state and 200
// in `other_usd` leaves 300.
Result<std::optional<std::uint64_t>, WalletError> usd_allowance_left(Wallet& w,
                                                                     std::uint64_t other_usd) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  const std::uint64_t now = now_of(w);
  return left(s.usd.settings.daily_limit, std::max(s.usd_used(now), other_usd));
}

Result<std::optional<std::uint64_t>, WalletError> usd_allowance_left_with_wallets(
    Wallet& w, std::span<const CoinHistory* const> wallets) {
  std::uint64_t other = 0;
  if (!wallets.empty() && wallets.front() != nullptr)
    other = SOLVENBY_TRY(btc_ltc_sent_today_usd(w, *wallets.front(), wallets.subspan(1)));
  return usd_allowance_left(w, other);
}

Result<std::uint64_t, WalletError> btc_ltc_sent_today_usd(
    Wallet& w, const CoinHistory& first, std::span<const CoinHistory* const> others) {
  return SOLVENBY_TRY(btc_ltc_sent_today(w, first, others)).usd;
}

Result<OtherSent, WalletError> sent_today_of(Wallet& w,
                                             std::span<const CoinHistory* const> wallets) {
  // Finds the first history that is not null, because btc_ltc_sent_today takes that one by
  // reference; null entries after it are skipped there. With none at all the result is empty.
  const auto first = std::find_if(wallets.begin(), wallets.end(),
                                  [](const CoinHistory* c) { return c != nullptr; });
  if (first == wallets.end()) return OtherSent{};
  return btc_ltc_sent_today(w, **first, std::span(first + 1, wallets.end()));
}

Result<std::optional<std::uint64_t>, WalletError> usd_more_from(
    Wallet& w, std::span<const CoinHistory* const> wallets) {
  const OtherSent other = SOLVENBY_TRY(sent_today_of(w, wallets));
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  // Here the list of leaving times is passed on rather than the total: it tells when the other
  // coins' payments drop out of the day.
  return s.usd_more_from(now_of(w), other.leaving);
}

Result<OtherSent, WalletError> btc_ltc_sent_today(Wallet& w, const CoinHistory& first,
                                                  std::span<const CoinHistory* const> others) {
  OtherSent total = SOLVENBY_TRY(btc_sent_today(w, first));
  // A coin is counted once, by its name, starting with `first`. Given histories for BTC, LTC and
  // BTC again, the third adds nothing.
  std::vector<std::string_view> counted{first.coin()};
  for (const CoinHistory* other : others) {
    if (other == nullptr ||
        std::find(counted.begin(), counted.end(), other->coin()) != counted.end())
      continue;
    counted.push_back(other->coin());
    OtherSent more = SOLVENBY_TRY(btc_sent_today(w, *other));
    total.usd = sat_add(total.usd, more.usd);
    total.leaving.insert(total.leaving.end(), more.leaving.begin(), more.leaving.end());
  }
  return total;
}

Result<std::uint64_t, WalletError> btc_spent_today_usd(Wallet& w, const CoinHistory& wallet) {
  return SOLVENBY_TRY(btc_sent_today(w, wallet)).usd;
}

Result<OtherSent, WalletError> btc_sent_today(Wallet& w, const CoinHistory& wallet) {
  const std::uint64_t now = now_of(w);
  const std::uint64_t start = sat_sub(now, safety::kDay);
  const SafetyState s = SOLVENBY_TRY(w.safety().state());
  // Each payment out still in the day, and when it leaves it: a day after
  // its block, or after its schedule when it went out of one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;  // sent, leaves
  std::uint64_t sent = 0;
  for (const CoinTxSummary& t : SOLVENBY_TRY(wallet.transactions())) {
    // A payment confirmed exactly a day ago is already outside. One without a block time passes
    // this test whatever its age.
    if (t.confirmed_at && *t.confirmed_at <= start) continue;
    if (s.counted_before(wallet.coin(), t.txid.bytes, start)) continue;
    // The net outflow: 50,000 sent with 20,000 back as change is 30,000. A transaction that only
    // receives saturates to 0 and is skipped.
    const std::uint64_t out = sat_sub(t.sent, t.received);
    if (out == 0) continue;
    sent = sat_add(sent, out);
    // An unconfirmed payment has no known time of leaving. If it came out of a schedule, the
    // earlier of the two times holds: scheduled 20 hours ago and confirmed just now, it leaves in
    // 4 hours, not 24.
    std::uint64_t leaves = t.confirmed_at ? sat_add(*t.confirmed_at, safety::kDay) : kU64Max;
    for (const safety::HeldSent& h : s.held_sent)
      if (h.asset == wallet.coin() && h.txid == t.txid.bytes)
        leaves = std::min(leaves, sat_add(h.counted_from, safety::kDay));
    parts.emplace_back(out, leaves);
  }
  // Returns before the price is asked for, so a day without payments doesn't fail for want of a
  // price.
  if (sent == 0) return OtherSent{};
  const auto reading = s.usd_price(wallet.coin(), now);
  if (!reading) return fail(refusal(SafetyError::of(Kind::NoPrice)));
  const std::uint64_t price = reading->pessimistic();
  auto usd_of = [&](std::uint64_t sats) {
    // Rounds up, so a small payment doesn't count as nothing: 150 sats at a price of 1,000,000 is
    // 1.5 and counts as 2. A value that doesn't fit counts as the largest number.
    const auto value = amount::mul_div_ceil_u128(sats, price, 100'000'000);
    return !value || *value > kU64Max ? kU64Max : static_cast<std::uint64_t>(*value);
  };
  // The total is priced in one piece and the parts singly, so the parts can add up to more: at a
  // price of 1,000,000 two parts of 50 count 1 each, while their total of 100 also counts 1.
  OtherSent out{usd_of(sent), {}};
  for (const auto& [part, leaves] : parts) out.leaving.push_back({leaves, usd_of(part)});
  return out;
}

// Only puts the payment on the list: no coins are picked yet. The address is handed over as text
// and decoded again when prepare_scheduled runs.
Result<safety::ScheduledSend, WalletError> schedule_send(Wallet& w, std::string_view address_text,
                                                         std::uint64_t amount) {
  auto lock = address::decode(w.params().address_prefix, address_text);
  if (!lock) return fail(WalletError::address(lock.error()));
  if (amount == 0) return fail(WalletError::of(WalletError::Kind::ZeroAmount));
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  const std::uint64_t history = SOLVENBY_TRY(history_sent(w, s));
  safety::ScheduledSend out =
      SOLVENBY_TRY(lift(s.schedule_send(address_text, amount, now_of(w), history)));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

Result<void, WalletError> cancel_scheduled(Wallet& w, std::uint64_t id) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  const auto removed =
      std::erase_if(s.scheduled, [id](const safety::ScheduledSend& e) { return e.id == id; });
  if (removed == 0) return fail(refusal(SafetyError::of(Kind::ScheduledNotFound)));
  return w.safety().save(s);
}

Result<PreparedPayment, WalletError> prepare_scheduled(Wallet& w, std::uint64_t id) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.catch_up(now_of(w));
  auto it = std::find_if(s.scheduled.begin(), s.scheduled.end(),
                         [id](const safety::ScheduledSend& e) { return e.id == id; });
  if (it == s.scheduled.end()) return fail(refusal(SafetyError::of(Kind::ScheduledNotFound)));
  if (!s.due(it->ready_at, now_of(w)))
    return fail(refusal(SafetyError::of(Kind::ScheduledNotReady)));
  auto lock = address::decode(w.params().address_prefix, it->address);
  if (!lock) return fail(WalletError::address(lock.error()));
  // Copied because take_scheduled_send takes the entry off the list, after which `it` must not be
  // used.
  const std::uint64_t amount = it->amount;
  // Coins are picked while the send is still on its schedule, so too little money leaves the entry
  // in place.
  CoinSelection sel = SOLVENBY_TRY(select_coins(w, amount, kPaymentOutputBytes, SendOptions{}));
  const std::uint64_t counted = checked::add(amount, sel.fee).value_or(amount);
  auto [taken, hold] =
      SOLVENBY_TRY(lift(s.take_scheduled_send(id, counted, lock->bytes, now_of(w))));
  // Off its schedule only with the mark that puts it back should the
  // program die before the payment is recorded as sending.
  s.mark_hold(hold, taken);
  SOLVENBY_TRY(w.safety().save(s));
  auto built =
      build_spend(w, *lock, amount, std::move(sel.coins), sel.fee, sel.change, {}, hold, taken);
  // A payment that could not be built gives its hold back and the send
  // returns to the list, ready at once.
  if (!built) {
    (void)release_prepared(w, hold, taken);
    return built;
  }
  // Its transaction is known as the schedule's, so the history's count of
  // what left today leaves it out once its schedule's window has passed;
  // its id goes on the hold's mark. Not saved, the payment is refused
  // rather than handed out with a mark that can't tell whether it went.
  Result<void, WalletError> noted = [&]() -> Result<void, WalletError> {
    // Read again rather than reusing `s`, so this save builds on the state as it is stored now.
    SafetyState n = SOLVENBY_TRY(w.safety().state());
    n.note_held_sent(safety::HeldSent{"SLVB", built->tx.txid().bytes, taken.created_at});
    (void)n.note_hold_txid(hold, built->tx.txid().bytes);
    return w.safety().save(n);
  }();
  if (!noted) {
    (void)release_prepared(w, hold, taken);
    return fail(std::move(noted).error());
  }
  return built;
}

// Gives back the hold and, when `send` is set, the schedule entry in the same save, so one is not
// stored without the other.
Result<void, WalletError> release_prepared(Wallet& w, std::uint64_t hold_id,
                                           const std::optional<safety::ScheduledSend>& send) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.release_hold(hold_id, send);
  return w.safety().save(s);
}

Result<void, WalletError> cancel_prepared(Wallet& w, PreparedPayment payment) {
  return release_prepared(w, payment.spend_id, payment.scheduled);
}

Result<std::uint64_t, WalletError> check_coin_payment(Wallet& w,
                                                      const safety::CoinPayment& payment) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  const std::uint64_t id = SOLVENBY_TRY(lift(s.check_send(payment, now_of(w))));
  SOLVENBY_TRY(w.safety().save(s));
  return id;
}

// Puts the payment on the dollar schedule, despite its name; what comes back is the scheduled
// entry, not a hold.
Result<safety::UsdScheduledSend, WalletError> check_usd_payment(
    Wallet& w, const safety::CoinPayment& payment) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  safety::UsdScheduledSend out = SOLVENBY_TRY(lift(s.schedule_usd_send(payment, now_of(w))));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

// Returns the entry with the id of its hold. The caller needs both to put the send back through
// release_scheduled_hold if the payment comes to nothing.
Result<std::pair<safety::UsdScheduledSend, std::uint64_t>, WalletError> take_scheduled(
    Wallet& w, std::uint64_t id, const safety::CoinPayment& payment) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  auto out = SOLVENBY_TRY(lift(s.take_scheduled(id, payment, now_of(w))));
  SOLVENBY_TRY(w.safety().save(s));
  return out;
}

// Goes against its name: it restores `send` to the schedule, passing along the id of the hold it
// was taken under.
Result<void, WalletError> remove_scheduled(Wallet& w, safety::UsdScheduledSend send,
                                           std::uint64_t hold_id) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  s.restore_usd_scheduled(std::move(send), hold_id);
  return w.safety().save(s);
}

Result<void, WalletError> release_scheduled_hold(Wallet& w, std::uint64_t hold_id,
                                                 std::optional<safety::UsdScheduledSend> send) {
  // A send that came off a schedule goes back there; a plain payment just loses its hold. An
  // unknown hold id erases nothing and still succeeds.
  if (send) return remove_scheduled(w, std::move(*send), hold_id);
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  std::erase_if(s.usd.spends, [hold_id](const safety::UsdSpend& e) { return e.id == hold_id; });
  return w.safety().save(s);
}

Result<void, WalletError> cancel_btc_scheduled(Wallet& w, std::uint64_t id) {
  SafetyState s = SOLVENBY_TRY(w.safety().state());
  SOLVENBY_TRY(lift(s.remove_usd_scheduled(id)));
  return w.safety().save(s);
}

}  // namespace wallet
}  // namespace solvenby
