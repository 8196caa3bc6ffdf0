/*
 * Carries a Bitcoin or Litecoin payment from preparation to its record. Preparing builds it and
 * parks it in the coin wallet's pending slot; confirming asks the user, takes it out only if its
 * txid still matches, writes it with a refusal mark and then broadcasts it. A refused payment is
 * undone and its hold released; an accepted one is recorded, and a record that fails is kept for a
 * retry. Speed-ups take the same path through a slot of their own. Locks nest as session wallet,
 * then coin slot, and none is held while the user or the network is waited for.
 */
#include "app_core/coins/btc_ltc/twin_payments.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/address_refusals.h"
#include "app_core/coins/btc_ltc/litecoin_wording.h"
#include "app_core/coins/btc_ltc/look_alike.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/records/notices.h"
#include "app_core/settings/preferences.h"
#include "app_core/context/coin_slots.h"
#include "app_core/text/error_text.h"
#include "btc/chain_data/tx_builder.h"
#include "btc/primitives/transaction.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {

namespace {

using contract::Message;

// The unit of a coin's fee rate as its refusals name it.
contract::MessagePart fee_unit(TwinCoin coin) { return coin == TwinCoin::litecoin ? "lit/vB" : "sat/vB"; }

// Rates in this code are per 1,000 weight units. A vbyte is 4 weight units, so a rate per vbyte
// times 250 gives this scale.
constexpr std::uint64_t kMinRate = 250;      // 1 per vbyte
constexpr std::uint64_t kMaxRate = 250'000;  // 1,000 per vbyte
constexpr contract::FixedMessage kNotApprovedSaid{"refusals.sendNotApproved"};
constexpr contract::FixedMessage kNotShownSaid{"refusals.notWhatWasShown"};
contract::Message kNotInWallet() {
  return contract::Message::of("refusals.paymentNotInWallet");
}

const CoinProfile& P(TwinCoin coin) {
  return profile_of(coin);
}

std::string fmt_units(std::uint64_t units) {
  return amount::format_amount(units);
}

// Tests the outer kind and the wrapped variant together, so an error that says Safety but wraps
// something else gives false instead of a null read.
bool is_safety(const WalletError& e, SafetyError::Kind kind) {
  const auto* s = std::get_if<SafetyError>(&e.wrapped);
  return e.kind == WalletError::Kind::Safety && s != nullptr && s->kind == kind;
}

// Gives the hold of a payment that will not be sent back; a failure leaves
// it counted, which is the safe side.
void release_hold(Wallet& w, const PreparedCoinPayment& p) {
  (void)wallet::release_scheduled_hold(w, p.hold_id, p.scheduled);
}

// The coin wallet's refusal of a payment's address, amount or fee rate,
// asked as it would build the payment with nothing reserved: its message,
// or none when those pass and the payment's own build says what else is
// wrong.
std::optional<Message> payment_check(TwinCoin coin, const btc::BtcWallet& wallet, std::string_view address,
                                     std::uint64_t amount, std::uint64_t rate) {
  // Only whether a fee can be worked out matters; the fee itself is dropped. payment_refusal may
  // have no message for an error, and then the caller goes on to the real build, which reports it.
  auto fee = wallet.payment_fee(address, amount, rate, std::nullopt);
  if (fee) return std::nullopt;
  return payment_refusal(coin, fee.error());
}

std::uint64_t now_of(const AppContext& context) {
  return context.wall_clock().unix_seconds();
}

}  // namespace

// ---- Pure pieces ----

std::uint64_t fee_per_vbyte_of(std::uint64_t fee, std::uint64_t weight) {
  // Virtual size is weight / 4 rounded up: weight 561 gives 140 + 1 = 141. The floor of 1 keeps a
  // zero weight from dividing by zero below.
  const std::uint64_t vsize = std::max<std::uint64_t>(1, weight / 4 + (weight % 4 != 0 ? 1 : 0));
  // Adding half the size first rounds to the nearest whole rate: a fee of 1,060 over 141 vbytes is
  // (1,060 + 70) / 141 = 8, where the exact rate is about 7.5.
  return checked::sat_add(fee, vsize / 2) / vsize;
}

bool is_high_fee(std::uint64_t amount, std::uint64_t fee) {
  // High means the fee is more than a tenth of the amount. For an amount of 10,000 a fee of 1,000
  // is not high (10,000 < 10,000 is false), while 1,001 is.
  return amount < checked::sat_mul(fee, 10);
}

CoinSendPreview send_preview(const PreparedCoinPayment& payment) {
  CoinSendPreview p;
  p.address = payment.recipient;
  p.amount = fmt_units(payment.amount);
  p.fee = fmt_units(payment.fee);
  p.total = fmt_units(checked::sat_add(payment.amount, payment.fee));
  p.new_recipient = payment.new_recipient;
  // Worked out from the built transaction's own fee and weight, not from the rate that was asked
  // for, so the page shows what this transaction really pays.
  p.fee_per_vbyte = fee_per_vbyte_of(payment.fee, btc::tx_weight(payment.tx));
  p.high_fee = is_high_fee(payment.amount, payment.fee);
  if (payment.price) set_price_note(p, limit_price_note(*payment.price));
  return p;
}

// Builds the approval from the payment itself plus the notes saved beside it when it was prepared,
// so the caller must pass the two that were stored together. The order of the phrases is the order
// of the paragraphs the user reads.
ApprovalRequest approval_text(TwinCoin coin, const PreparedCoinPayment& payment,
                              const PendingNotes& notes) {
  const CoinProfile& p = P(coin);
  const std::string ticker(p.ticker);
  std::vector<Phrase> phrases;
  phrases.emplace_back("desktop.payment.send", std::vector{PhraseValue::of_amount(fmt_units(payment.amount), ticker),
                                                   PhraseValue::of_address(payment.recipient)});
  phrases.emplace_back("desktop.payment.fee.text", std::vector{PhraseValue::of_amount(fmt_units(payment.fee), ticker),
                                                  PhraseValue::of_amount(fmt_units(checked::sat_add(payment.amount, payment.fee)), ticker)});
  if (notes.fee_phrase) phrases.push_back(*notes.fee_phrase);
  // The wording differs because the comparison does: Bitcoin's candidates include payments already
  // sent, Litecoin's are looked up with an empty sent list. A Bitcoin look-alike warning takes the
  // place of the new-recipient line, while Litecoin shows both.
  if (notes.lookalike_of) {
    phrases.emplace_back(coin == TwinCoin::bitcoin ? "desktop.payment.lookalike.paid_or_saved" : "desktop.payment.lookalike.saved",
                         std::vector{PhraseValue::of_address(*notes.lookalike_of)});
    if (coin == TwinCoin::litecoin && payment.new_recipient) phrases.emplace_back("desktop.payment.new_recipient");
  } else if (payment.new_recipient) {
    phrases.emplace_back("desktop.payment.new_recipient");
  }
  if (payment.price)
    if (auto note = usd_limit_price_phrase(*payment.price)) phrases.push_back(std::move(*note));
  phrases.emplace_back("desktop.payment.cant_undo");
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.payment.title.coin", {PhraseValue::of_text(std::string(p.name))});
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.payment.button.send");
  // Runs last, so the request it is handed already has its title, paragraphs and button.
  word_in_english(request);
  return request;
}

ApprovalRequest speed_up_approval_text(TwinCoin coin, const PreparedCoinPayment& replacement) {
  const CoinProfile& p = P(coin);
  const std::string ticker(p.ticker);
  std::vector<Phrase> phrases;
  phrases.emplace_back("desktop.speed_up.twin", std::vector{PhraseValue::of_amount(fmt_units(replacement.amount), ticker),
                                                    PhraseValue::of_address(replacement.recipient)});
  // This is the replacement's whole fee, not the increase over the payment it replaces.
  phrases.emplace_back("desktop.speed_up.new_fee", std::vector{PhraseValue::of_amount(fmt_units(replacement.fee), ticker)});
  phrases.emplace_back("desktop.speed_up.unchanged");
  if (replacement.price)
    if (auto note = usd_limit_price_phrase(*replacement.price)) phrases.push_back(std::move(*note));
  const std::string coin_name = coin == TwinCoin::bitcoin ? "Bitcoin" : "Litecoin";
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.speed_up.title.coin", {PhraseValue::of_text(coin_name)});
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.speed_up.button");
  word_in_english(request);
  return request;
}

// Gives fee * 1,000 / weight rounded up, so the current rate is not understated when a higher one
// is derived from it. A fee of 1,410 at weight 561 gives 1,410,000 / 561 = 2,513 with a remainder,
// so 2,514.
std::uint64_t current_fee_rate_of(std::optional<std::uint64_t> fee, std::uint64_t weight) {
  // An unknown fee, a zero weight (a division by zero) or a fee whose product with 1,000 would
  // wrap is treated as the lowest rate.
  if (!fee || weight == 0 || *fee > std::numeric_limits<std::uint64_t>::max() / 1'000)
    return kMinRate;
  const std::uint64_t scaled = *fee * 1'000;
  return scaled / weight + (scaled % weight != 0 ? 1 : 0);
}

// The fee can't be read from a transaction alone, since its inputs don't carry their amounts, so
// it is looked up by txid in the wallet's own list. With no entry there the fee stays empty and
// the result is kMinRate.
std::uint64_t current_fee_rate(const btc::BtcWallet& wallet, const btc::Transaction& tx) {
  const Hash256 id = tx.txid();
  std::optional<std::uint64_t> fee;
  for (const auto& t : wallet.transactions())
    if (t.txid == id) {
      fee = t.fee;
      break;
    }
  return current_fee_rate_of(fee, btc::tx_weight(tx));
}

// The higher of a quarter more, rounded up, and 250 more, capped at kMaxRate. From 500 the quarter
// gives 625 but the step gives 750, so 750; from 2,514 the quarter gives 3,143, above 2,764. The
// two meet at 1,000, and from 200,000 up the cap is the result.
std::uint64_t min_replacement_rate(std::uint64_t current) {
  // Keeps the product below from wrapping. The added 99 fits as well: at the largest rate let
  // through, current * 125 is still 115 short of the 64-bit maximum.
  if (current > std::numeric_limits<std::uint64_t>::max() / 125) return kMaxRate;
  const std::uint64_t quarter_up = (current * 125 + 99) / 100;
  return std::min(std::max(quarter_up, checked::sat_add(current, kMinRate)), kMaxRate);
}

// Goes through the sources in order and lets the first node that gives a verdict decide; later
// ones are then not asked. policy_refused is only ever set to true here, so the caller must start
// it as false.
MessageOr<void> replacement_check(
    TwinCoin coin, const std::vector<std::shared_ptr<btc::MempoolSource>>& sources,
    const btc::Transaction& replacement, bool& policy_refused) {
  const std::string_view name = P(coin).name;
  bool unanswered = false;
  for (const auto& source : sources) {
    // Null entries and sources with no node behind them have no verdict to give, and they don't
    // count as unanswered.
    if (!source || !source->asks_a_node()) continue;
    auto said = source->refusal_of(replacement);
    if (!said) {
      // A node that lacks the method can't judge the replacement and is passed over as if absent.
      // Any other error means a node exists but didn't answer, which blocks the speed-up below
      // unless a later node gives a verdict.
      if (said.error().kind != btc::MempoolSourceError::Kind::MethodMissing) unanswered = true;
      continue;
    }
    // An answer holding no refusal means the node would take the replacement.
    if (!*said) return {};
    // The reject reason a node gives when the transaction conflicts with one in its mempool that
    // it won't let be replaced. It is kept apart from other refusals because the caller remembers
    // it and stops offering speed-ups.
    if (**said == "txn-mempool-conflict") {
      policy_refused = true;
      return fail(Message::of("refusals.noReplacementNothingSent",
                              {name}));
    }
    // The node's own words, as it gave them.
    return fail(Message::of("refusals.fasterRefused",
                            {name, Message(**said)}));
  }
  // Tested before the coin, so a node that failed to answer stops Bitcoin's replacement too.
  if (unanswered)
    return fail(Message::of("refusals.fasterUnanswered",
                            {name}));
  // With no node able to judge, Litecoin refuses, while Bitcoin goes ahead unchecked.
  if (coin == TwinCoin::litecoin)
    return fail(Message::of("refusals.ltcNoNodeToAsk"));
  return {};
}

// Searches from the back, so if a txid was noted more than once the record added last wins.
// Records are compared as display hex, the form in which the sends here note them.
std::optional<swaps::BtcSendRecord> find_sent_record(std::span<const swaps::BtcSendRecord> sent,
                                                     const Hash256& txid) {
  const std::string id = btc::display_hex(txid);
  for (auto it = sent.rbegin(); it != sent.rend(); ++it)
    if (it->txid == id) return *it;
  return std::nullopt;
}

// Hands over the pending speed-up only if it is the one the caller means, and empties the slot in
// the same step. A newer one stays where it is. The caller then owns the payment and must send it
// or release its hold.
std::optional<PreparedCoinPayment> take_pending_speed_up(CoinWallet& cw, const Hash256& txid) {
  if (!cw.pending_speed_up || cw.pending_speed_up->tx.txid() != txid) return std::nullopt;
  return std::exchange(cw.pending_speed_up, std::nullopt);
}

// ---- TwinPayments ----

TwinPayments::TwinPayments(AppContext& context, WalletSession& session, TwinWallets& twins,
                           RecordCoinNotices record_notices)
    : context_(context),
      session_(session),
      twins_(twins),
      record_notices_(std::move(record_notices)) {}

// Locks both coin wallets in one call and sorts them into the paying one, which must be open, and
// the other one. The other may be null when its wallet is not open, so each callback has to test
// it before use.
template <class T, class F>
MessageOr<T> TwinPayments::with_paying(TwinCoin coin, F&& f) {
  return twins_.with_both_coin_wallets(
      [&](CoinWallet* btc, CoinWallet* ltc) -> MessageOr<T> {
        CoinWallet* paying = coin == TwinCoin::bitcoin ? btc : ltc;
        if (paying == nullptr) return fail(wallet_opens_said(coin));
        return f(*paying, coin == TwinCoin::bitcoin ? ltc : btc);
      });
}

// Both coins run on btc::BtcWallet, so its messages need rewording before a Litecoin user reads
// them. Messages from payment_refusal skip this step, because that call is told the coin.
contract::Message TwinPayments::coin_text(TwinCoin coin, contract::Message said) const {
  return coin == TwinCoin::litecoin ? ltc::litecoin_message(said) : said;
}

// With no swap view the list is empty, which callers treat the same as having no record of a
// payment.
std::vector<swaps::BtcSendRecord> TwinPayments::sent_records(TwinCoin coin) {
  auto view = twins_.swap_view();
  return view ? view->sent_records(coin) : std::vector<swaps::BtcSendRecord>{};
}

// speed_up_send finds a payment again through the record noted here; with no swap view there is
// nowhere to note it.
void TwinPayments::note_send(TwinCoin coin, swaps::BtcSendRecord record) {
  if (auto view = twins_.swap_view()) view->note_send(coin, std::move(record));
}

// Works in three steps so that no lock is held during the network wait: look in the cache under
// the slot, ask the client without it, then take the slot again to store the answer. The coin
// wallet may close or be reopened in between, so the last step checks both.
MessageOr<CachedFee> TwinPayments::cached_fee_estimate(TwinCoin coin) {
  // The shared pointer keeps the client alive even if the coin wallet closes while it is being
  // asked, and the generation tells later whether the slot still holds the same opening.
  struct Ask {
    std::shared_ptr<CoinChain> client;
    std::uint64_t generation = 0;
  };
  using First = MessageOr<std::variant<CachedFee, Ask>>;
  First first = twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> First {
    if (cw == nullptr) return fail(wallet_opens_said(coin));
    if (auto known = cw->fee_cache.without_asking(now_of(context_))) return *known;
    return Ask{cw->client, cw->generation};
  });
  if (!first) return fail(std::move(first).error());
  if (auto* known = std::get_if<CachedFee>(&*first)) return *known;
  const Ask ask = std::get<Ask>(*first);
  // The client reads recent blocks: up to its 60 s, with no lock held.
  const auto got = ask.client->fee_estimate();
  // A client left with no peer (its node went away) is asked again as soon
  // as the next send wants it, not after the pause.
  const bool reconnecting = ask.client->reconnecting();
  // Read again, since the wait may have taken a minute and the answer should be dated from its
  // arrival.
  const std::uint64_t now = now_of(context_);
  return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<CachedFee> {
    if (cw == nullptr) return fail(wallet_opens_said(coin));
    if (cw->generation != ask.generation) {
      // A coin wallet opened anew meanwhile keeps its own cache.
      FeeEstimateCache scratch;
      // The throwaway cache turns the old client's answer into the usual result for this caller
      // alone.
      return scratch.after_asking(now, got, reconnecting);
    }
    return cw->fee_cache.after_asking(now, got, reconnecting);
  });
}

// Says whether a caller would have to wait for the network, without asking it. A closed coin
// wallet gives false, as there is no client to ask.
bool TwinPayments::fee_estimate_due(TwinCoin coin) {
  const std::uint64_t now = now_of(context_);
  return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
    return cw != nullptr && !cw->fee_cache.without_asking(now).has_value();
  });
}

MessageOr<SendFeeRate> TwinPayments::send_fee_rate(TwinCoin coin) {
  auto cached = SOLVENBY_TRY(cached_fee_estimate(coin));
  FeeRefusalFacts facts;
  // These facts are gathered only when there is no estimate, so a known rate costs neither a
  // second visit to the slot nor a read of the preferences.
  if (cached.kind == CachedFee::Kind::none) {
    facts.reconnecting = twins_.with_coin_wallet(
        coin, [](CoinWallet* cw) { return cw != nullptr && cw->client->reconnecting(); });
    facts.advanced = Preferences::load(context_.wallet_folder()).advanced;
  }
  return send_fee_rate_of(coin, cached, facts);
}

MessageOr<std::uint64_t> TwinPayments::swap_fee_rate(TwinCoin coin) {
  const CachedFee cached = SOLVENBY_TRY(cached_fee_estimate(coin));
  return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<std::uint64_t> {
    // The slot was let go after the estimate, so the coin wallet may have closed since and has to
    // be tested again.
    if (cw == nullptr) return fail(wallet_opens_said(coin));
    return cw->swap_fee_rate(cached);
  });
}

MessageOr<SendFeeRate> TwinPayments::fee_rate_for(TwinCoin coin,
                                                            std::optional<std::int64_t> per_vbyte) {
  if (per_vbyte) {
    // The range is tested while the number is still signed, so a negative one can't turn into a
    // huge rate in the cast below.
    if (*per_vbyte < 1 || *per_vbyte > 1'000)
      return fail(Message::of("refusals.feeRatePerVbyte", {fee_unit(coin)}));
    // A rate of 12 per vbyte becomes 3,000, and the top of the range, 1,000, becomes exactly
    // kMaxRate. The user's own rate carries no fee note.
    return SendFeeRate{static_cast<std::uint64_t>(*per_vbyte) * 250, std::nullopt};
  }
  return send_fee_rate(coin);
}

// Gives the price remark that goes with refusals and scheduled sends. An unreadable safety state
// or a missing price gives no note instead of an error, so a remark can't stop a payment.
std::optional<PaymentNote> TwinPayments::price_note(Wallet& wallet, TwinCoin coin) {
  auto state = wallet.safety().state();
  if (!state) return std::nullopt;
  auto price = state->usd_price(P(coin).ticker, now_of(context_));
  if (!price) return std::nullopt;
  return limit_and_counted_notes(limit_price_note(*price), counted_note(*price, P(coin).ticker, std::nullopt));
}

// Drops the earlier pending payment, settles the fee rate with no lock held, then builds the new
// payment under both coin slots and leaves it pending for confirm_send. The locks are given up
// around the fee wait, so whatever was checked before it is checked again after it.
MessageOr<CoinSendPreview> TwinPayments::prepare_send(
    TwinCoin coin, std::string_view address_text, std::string_view amount_text,
    std::optional<std::int64_t> fee_per_vbyte, bool all) {
  const CoinProfile& p = P(coin);
  std::optional<std::uint64_t> amount;
  // The amount is parsed before anything is touched, so a mistyped one is refused with the earlier
  // payment still pending. When all is set, it stays empty until send_all_amount fills it in
  // below.
  if (!all) {
    amount = amount::parse_amount(unicode::trim_white_space(amount_text));
    if (!amount || *amount == 0)
      return fail(Message::of("refusals.twinAmountNumber",
                              {p.ticker}));
  }
  const std::string address(unicode::trim_white_space(address_text));

  // The earlier payment goes first: from here on a failing prepare leaves
  // none pending.
  auto released = session_.with_open([&](Wallet& w) -> MessageOr<void> {
    SOLVENBY_TRY(twins_.available(coin));
    return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<void> {
      if (cw == nullptr) return fail(wallet_opens_said(coin));
      // The old hold has to go before the new payment is built, or both would count against the
      // dollar limits at once.
      if (auto old = std::exchange(cw->pending_payment, std::nullopt)) release_hold(w, *old);
      // Notes and payment are reset together, so the approval can't pair an old warning with a new
      // payment.
      cw->pending_notes = PendingNotes{};
      return {};
    });
  });
  if (!released) return fail(std::move(released).error());

  // May wait for the client, which is why it sits between the two locked sections.
  const SendFeeRate rate = SOLVENBY_TRY(fee_rate_for(coin, fee_per_vbyte));
  // Bitcoin compares with the payments sent too; the list is copied before
  // any lock of this part is taken.
  const std::vector<swaps::BtcSendRecord> sent =
      coin == TwinCoin::bitcoin ? sent_records(coin) : std::vector<swaps::BtcSendRecord>{};

  return session_.with_open([&](Wallet& w) -> MessageOr<CoinSendPreview> {
    SOLVENBY_TRY(twins_.available(coin));
    // Holds the paying coin wallet's slot and, for the wallet call, the
    // other one's (Bitcoin's before Litecoin's).
    auto run = [&](CoinWallet& cw, CoinWallet* other) -> MessageOr<CoinSendPreview> {
      std::optional<std::string> lookalike;
      // Found before the build, so the preview that asks for a wait carries it too. Litecoin's is
      // looked up further down, once a payment has been built.
      if (coin == TwinCoin::bitcoin) {
        const auto candidates = lookalike_candidates(sent, w);
        lookalike = first_lookalike(address, candidates);
      }
      // Read before the build, so it describes the limits without this payment's own hold.
      const std::optional<PaymentNote> refusal_note = price_note(w, coin);
      const std::array<const btc::BtcWallet*, 1> others{other ? &other->wallet : nullptr};
      if (all) {
        // The largest amount depends on the fee, and so on the address and rate. The check and the
        // build below use the same two values, under the same lock, so the amount still fits them.
        auto most = cw.wallet.send_all_amount(address, rate.rate);
        if (!most) {
          if (auto said = payment_refusal(coin, most.error())) return fail(std::move(*said));
          return fail(coin_text(coin, most.error().text()));
        }
        amount = *most;
      }
      // Asked first, so that a bad address, amount or rate gets its own message instead of the
      // wallet core's refusal.
      if (auto said = payment_check(coin, cw.wallet, address, *amount, rate.rate)) return fail(std::move(*said));
      auto prepared =
          wallet::prepare_btc_ltc_send(w, cw.wallet, others, address, *amount, rate.rate);
      if (!prepared) {
        const WalletError& e = prepared.error();
        // A large send to a new address is not returned as an error but as a preview with
        // needs_wait set. No payment was built, so it has no fee or total and nothing is put in
        // the pending slot for confirm_send.
        if (is_safety(e, SafetyError::Kind::NewAddressLargeSend)) {
          CoinSendPreview wait;
          wait.address = address;
          wait.amount = fmt_units(*amount);
          wait.new_recipient = true;
          wait.needs_wait = true;
          set_price_note(wait, joined_notes(held_note(e), refusal_note));
          wait.lookalike_of = lookalike;
          return wait;
        }
        return fail(coin_text(coin, spend_refusal(e, refusal_note)));
      }
      if (coin == TwinCoin::litecoin) {
        const auto candidates = lookalike_candidates({}, w);
        lookalike = first_lookalike(address, candidates);
      }
      CoinSendPreview preview = send_preview(*prepared);
      add_price_note(preview, counted_note_of(w, P(coin).ticker, now_of(context_), prepared->hold_id));
      preview.fee_note = rate.note;
      preview.fee_note_phrase = rate.page_phrase;
      preview.lookalike_of = lookalike;
      // A prepare that ran meanwhile left its payment: this one replaces it.
      if (auto old = std::exchange(cw.pending_payment, std::move(*prepared))) release_hold(w, *old);
      // Stored beside the payment because the approval is worded later from the slot, when neither
      // the look-alike nor the rate is at hand.
      cw.pending_notes = PendingNotes{lookalike, rate.note_phrase};
      return preview;
    };
    return with_paying<CoinSendPreview>(coin, run);
  });
}

// The txid of what was shown ties the steps together: the approval runs without a lock, so the
// slot is compared with that txid before anything is taken. From then on the payment is out of the
// slot and ends as refused and given back, or as sent and recorded. A payment that no peer has
// taken yet also returns its txid as a success.
MessageOr<std::string> TwinPayments::confirm_send(TwinCoin coin, Approver& approver) {
  const CoinProfile& p = P(coin);
  SOLVENBY_TRY(twins_.available(coin));
  struct Shown {
    ApprovalRequest request;
    Hash256 txid;
  };
  auto shown = twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<Shown> {
    if (cw == nullptr) return fail(wallet_opens_said(coin));
    if (!cw->pending_payment)
      return fail(Message::of("refusals.nothingToConfirm", {p.name}));
    // The wording and the txid are copied out, so the dialog needs nothing from the slot while it
    // is open.
    return Shown{approval_text(coin, *cw->pending_payment, cw->pending_notes),
                 cw->pending_payment->tx.txid()};
  });
  if (!shown) return fail(std::move(shown).error());

  // The user is asked with no lock held; the payment stays pending.
  auto approved = context_.approval().run(approver, shown->request);
  if (!approved) return fail(std::move(approved).error());
  // An approver error and a plain "no" both leave the payment pending, so it can be confirmed
  // again without preparing it anew.
  if (!*approved) return fail(Message(kNotApprovedSaid));

  // Taken out of the slot, so no other call can take it while it is sent,
  // and written into the coin wallet as sending before any peer sees it.
  struct Taken {
    PreparedCoinPayment payment;
    RefusalMark mark;
  };
  auto taken = session_.with_open([&](Wallet& w) -> MessageOr<Taken> {
    SOLVENBY_TRY(twins_.available(coin));
    return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<Taken> {
      if (cw == nullptr) return fail(wallet_opens_said(coin));
      // Another prepare or a cancel may have run while the dialog was open. The approval was for
      // the payment shown, so a different one is left pending and not sent.
      if (!cw->pending_payment || cw->pending_payment->tx.txid() != shown->txid)
        return fail(Message(kNotShownSaid));
      // The slot is emptied before the write. If write_sending fails it releases the hold itself,
      // so the payment must be prepared again.
      PreparedCoinPayment out = *std::exchange(cw->pending_payment, std::nullopt);
      RefusalMark mark = SOLVENBY_TRY(write_sending(w, *cw, out, coin));
      return Taken{std::move(out), mark};
    });
  });
  if (!taken) return fail(std::move(taken).error());
  PreparedCoinPayment payment = std::move(taken->payment);
  const RefusalMark mark = taken->mark;

  // The true tells the broadcast that a refusal is followed by give_back_refused, so the txid
  // stays out of the sync's offers until the payment is undone.
  const auto sent = broadcast_and_record(coin, payment.tx, true);
  const std::string txid = btc::display_hex(shown->txid);
  if (!sent) {
    give_back_refused(coin, payment, mark, sent.error());
    context_.app_log().push(fmt::format("A {} payment was refused by the network", p.name));
    return fail(coin_text(coin, sent.error()));
  }
  const bool kept = *sent == BroadcastOutcome::kept;
  // Built before the payment is moved into record_answer on the next line.
  swaps::BtcSendRecord record{txid, payment.recipient, payment.amount};
  record_answer(coin, std::move(payment), kept, mark);
  note_send(coin, std::move(record));
  return txid;
}

// Arms the refusal mark first and writes the transaction second, so a transaction in the coin
// wallet's file has a mark by which the next opening can settle it, even if the program ends
// between the steps. On failure it has already released the hold, and the caller must not send.
MessageOr<RefusalMark> TwinPayments::write_sending(Wallet& w, CoinWallet& cw,
                                                             PreparedCoinPayment& payment,
                                                             TwinCoin coin) {
  const Hash256 txid = payment.tx.txid();
  // The mark takes the hold id and the scheduled send along, because settle_refused has only the
  // mark to work from after a restart.
  auto mark = marks(coin).arm(w, txid, payment.hold_id, payment.scheduled);
  Result<void, std::string> written;  // the store's own words
  if (!mark) {
    written = fail(mark.error().message());
  } else if (auto applied = cw.wallet.apply_and_persist(payment.tx, now_of(context_)); !applied) {
    // The transaction was not written, so its mark has nothing to settle.
    marks(coin).drop(w, context_.wallet_folder(), *mark);
    written = fail(applied.error().text());
  }
  if (written) {
    // Tells the later record step that the coin wallet already has this transaction.
    payment.recorded_in_wallet = true;
    // Left out of the sync's offers from the step that wrote it, until its
    // send knows the answer.
    cw.being_sent.insert(txid);
    return *mark;
  }
  // Nothing left: the payment is not sent without its record.
  release_hold(w, payment);
  const contract::Message said = coin_text(
      coin, contract::Message::of("refusals.coinNotSavedFirst",
                                  {P(coin).name, written.error()}));
  context_.app_log().push(said.english());
  return fail(said);
}

void TwinPayments::give_back_refused(TwinCoin coin, const PreparedCoinPayment& payment,
                                     const RefusalMark& mark, const contract::Message& why) {
  // No peer has it: its hold goes back and its inputs are the coin
  // wallet's to spend again. While the wallet is locked, or the coin
  // wallet closed, its file still has it as sending: its mark is fired,
  // and the next opening of this wallet's coin wallet undoes it before
  // anything is offered to the peers again, also after a restart, so the
  // "not sent" the user was told stays true.
  bool undone = false;
  (void)session_.with_open([&](Wallet& w) {
    // Done before the coin wallet is looked at, so the hold goes back even if that wallet has
    // closed.
    release_hold(w, payment);
    twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
      if (cw == nullptr) return;
      // Counts as undone only if the removal also reached the file; otherwise the next opening
      // would still find the payment there as sending.
      undone = static_cast<bool>(cw->wallet.evict_and_persist(payment.tx.txid(), now_of(context_)));
      // Undone, it is nothing to offer; kept, it stays left out until the
      // next opening settles it.
      if (undone) cw->being_sent.erase(payment.tx.txid());
    });
    // The mark goes last. If the program ends before this, the mark is still there for the next
    // opening to work from.
    if (undone) marks(coin).drop(w, context_.wallet_folder(), mark);
  });
  if (undone) return;
  // Needs only the wallet folder, not the open wallet, so the refusal can be noted while the
  // wallet is locked.
  auto fired = marks(coin).fire(context_.wallet_folder(), mark, why);
  if (fired) return;
  context_.app_log().push(fmt::format(
      "A refused {} payment couldn't be noted in the wallet folder; it is undone when the "
      "wallet opens again while this program runs",
      P(coin).name));
  // Only this run knows it was refused: the user hears at once what to do.
  NewNotice said = refusal_not_kept_notice(P(coin).name, fired.error());
  if (record_notices_)
    record_notices_({CoinNotice{*said.title.phrase(), *said.body.phrase()}});
}

// Works through the marks left by earlier sends, with the wallet and the coin wallet already in
// the caller's hands. Each mark is still in flight, refused, or neither, and it is dropped only
// when its case is fully dealt with; a continue leaves it for a later pass. Notices are gathered
// and given in one call at the end.
void TwinPayments::settle_refused(TwinCoin coin, Wallet& wallet, CoinWallet& cw) {
  const std::uint64_t now = now_of(context_);
  std::vector<CoinNotice> told;
  for (const DueMark& due : marks(coin).due(wallet, context_.wallet_folder())) {
    if (due.in_flight) {
      // Its send is still waiting: nothing offers it before the answer.
      cw.being_sent.insert(due.mark.txid);
      continue;
    }
    if (due.refused) {
      // Its place under the dollar limits goes, and a scheduled one is back
      // on its schedule (a second release of a hold that went back already
      // changes nothing).
      (void)wallet::release_scheduled_hold(wallet, due.mark.hold_id, due.mark.scheduled);
      // If the removal can't be saved, the payment is kept out of the sync's offers and its mark
      // stays, so the next opening tries again.
      if (!cw.wallet.evict_and_persist(due.mark.txid, now)) {
        cw.being_sent.insert(due.mark.txid);
        continue;
      }
      // The page that would have said so went to the lock screen.
      if (due.mark.scheduled) told.push_back(scheduled_not_sent(coin, *due.mark.scheduled));
    } else {
      // Not refused: it left, or its answer died with the program, and it
      // is on its way. One this run still keeps is recorded by its retry.
      if (keeps_unrecorded(coin, due.mark.txid)) continue;
      // Without the transaction in the coin wallet there is nothing to record, and the mark is
      // simply dropped.
      if (const auto tx = cw.wallet.get_tx(due.mark.txid)) {
        // Rebuilt from the mark and the coin wallet's copy. Only the transaction, the hold and the
        // recorded flag are filled in; recipient, amount and fee keep their defaults.
        PreparedCoinPayment left;
        left.tx = *tx;
        left.hold_id = due.mark.hold_id;
        left.recorded_in_wallet = true;
        // What its send's record didn't make (each step repeats harmlessly);
        // a failure leaves the mark for the next opening.
        if (wallet::record_btc_ltc_sent(wallet, left, cw.wallet).warning) continue;
      }
    }
    marks(coin).drop(wallet, context_.wallet_folder(), due.mark);
  }
  if (!told.empty() && record_notices_) record_notices_(std::move(told));
}

// The log line names only the coin, while the amount and address go into the notice alone.
CoinNotice TwinPayments::scheduled_not_sent(TwinCoin coin, const safety::UsdScheduledSend& send) const {
  const CoinProfile& p = P(coin);
  const std::string amount = amount::format_amount(send.amount_units);
  context_.app_log().push(fmt::format("A scheduled {} payment the network refused after a lock is back on its schedule",
                                      p.name));
  return CoinNotice{
      notice_said("scheduledNotSent", {PhraseValue::of_text(std::string(p.name))}),
      notice_said("scheduledNotSentBody",
                  {PhraseValue::of_amount(amount, std::string(p.ticker)), PhraseValue::of_address(send.address)})};
}

std::size_t TwinPayments::refused_count(TwinCoin coin) const {
  // The coin's enum value is the array index here, as it is for unrecorded_, so a change to
  // TwinCoin's values has to keep both arrays in step.
  return marks_[static_cast<std::size_t>(coin)].fired_count();
}

// Makes the record of a payment the network didn't refuse. The wallet may have been locked, or the
// coin wallet closed, during the send; the payment and its mark are then kept for a later retry.
void TwinPayments::record_answer(TwinCoin coin, PreparedCoinPayment payment, bool kept,
                                 const RefusalMark& mark) {
  auto recorded = session_.with_open([&](Wallet& w) {
    return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
      if (cw == nullptr) return false;
      // Not refused: its mark goes once its record is made.
      after_coin_send(w, *cw, payment, kept, coin, mark);
      return true;
    });
  });
  // Locked meanwhile: its mark stays armed, and the next opening makes its
  // record and drops it unfired, the payment on its way, also after a
  // restart.
  marks(coin).answered(mark);
  // A locked wallet gives an error and a closed coin wallet gives false; both mean that
  // after_coin_send didn't run. When it did run, it has already kept a payment whose record
  // failed, so stopping here avoids keeping it twice.
  if (recorded && *recorded) return;
  // The wallet or the coin wallet closed while it was sent: the coin
  // wallet's file has it as sending, and the rest of its record is made at
  // the next opening.
  context_.app_log().push(fmt::format(
      "A {} payment was sent, but this wallet couldn't save its record ({}). Don't send it "
      "again: check History once it confirms.",
      P(coin).name, "the wallet was locked while it was sent"));
  keep_unrecorded(coin, std::move(payment), mark);
}

// The list has a mutex of its own because it is filled both under the wallet locks, from
// after_coin_send, and without them, from record_answer.
void TwinPayments::keep_unrecorded(TwinCoin coin, PreparedCoinPayment payment, std::optional<RefusalMark> mark) {
  MutexLock lock(unrecorded_mu_);
  unrecorded_[static_cast<std::size_t>(coin)].push_back(Unrecorded{std::move(payment), mark});
}

bool TwinPayments::keeps_unrecorded(TwinCoin coin, const Hash256& txid) const {
  MutexLock lock(unrecorded_mu_);
  const auto& kept = unrecorded_[static_cast<std::size_t>(coin)];
  return std::any_of(kept.begin(), kept.end(), [&](const Unrecorded& u) { return u.payment.tx.txid() == txid; });
}

std::size_t TwinPayments::unrecorded_count(TwinCoin coin) const {
  MutexLock lock(unrecorded_mu_);
  return unrecorded_[static_cast<std::size_t>(coin)].size();
}

// Clears the pending payment and the pending speed-up alike and gives both holds back. A payment
// that confirm_send has already taken is no longer in the slot, so this can't call it back. While
// the wallet is locked nothing is cleared.
void TwinPayments::cancel_send(TwinCoin coin) {
  (void)session_.with_open([&](Wallet& w) {
    twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
      if (cw == nullptr) return;
      if (auto p = std::exchange(cw->pending_payment, std::nullopt)) release_hold(w, *p);
      if (auto p = std::exchange(cw->pending_speed_up, std::nullopt)) release_hold(w, *p);
    });
  });
}

// Sends the transaction with no lock held and then brings the coin wallet up to date. Success
// covers both outcomes, taken by a peer or kept to be offered later; only a refusal, or a closed
// coin wallet, is an error.
MessageOr<BroadcastOutcome> TwinPayments::broadcast_and_record(
    TwinCoin coin, const btc::Transaction& tx, bool give_back_follows) {
  const Hash256 txid = tx.txid();
  std::shared_ptr<CoinChain> client = twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
    if (cw == nullptr) return std::shared_ptr<CoinChain>{};
    // Keeps the sync from offering the transaction while this send waits for its answer. After
    // write_sending the txid is already in the set, and adding it again changes nothing.
    cw->being_sent.insert(txid);
    return cw->client;
  });
  // The callers that pass true treat a coin wallet closed before the send like a refusal: nothing
  // went out, so the payment is given back.
  if (!client) return fail(wallet_opens_said(coin));
  // Up to the client's 30 s, with no lock held.
  const auto sent = client->broadcast(tx);
  if (!sent) {
    // With a give-back to follow, the txid stays in the set, since the coin wallet still holds the
    // transaction until it is undone and the sync could otherwise offer it.
    if (!give_back_follows)
      twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
        if (cw != nullptr) cw->being_sent.erase(txid);
      });
    return fail(sent.error());
  }
  const std::uint64_t now = now_of(context_);
  twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
    // The coin wallet may have closed during the send. The outcome is still returned, because the
    // payment has left either way.
    if (cw == nullptr) return;
    cw->being_sent.erase(txid);
    cw->contract_watches.add_unconfirmed(tx, now);
    (void)cw->wallet.apply_and_persist(tx, now);
  });
  return *sent;
}

// Records a sent payment in the wallet and tells the log, and on failure the user, how it went.
// Nothing is returned: the payment is already out, so a failed record must not look like a failed
// send.
void TwinPayments::after_coin_send(Wallet& wallet, CoinWallet& cw, PreparedCoinPayment& payment,
                                   bool kept, TwinCoin coin, std::optional<RefusalMark> mark) {
  const std::string_view name = P(coin).name;
  const BtcSentRecord record = wallet::record_btc_ltc_sent(wallet, payment, cw.wallet);
  // The mark outlives a failed record, so that the retry or the next opening can still finish it.
  if (!record.warning && mark) marks(coin).drop(wallet, context_.wallet_folder(), *mark);
  if (record.warning) {
    // The payment is copied here, as the caller still owns its own.
    keep_unrecorded(coin, payment, mark);
    context_.app_log().push(fmt::format(
        "A {} payment was sent, but this wallet couldn't save its record ({}). Don't send it "
        "again: check History once it confirms.",
        name, record.reason.value_or(*record.warning)));
    if (record_notices_) {
      record_notices_({CoinNotice{
          notice_said("coinNotSaved", {PhraseValue::of_text(std::string(name))}),
          notice_said("coinNotSavedTxBody", {PhraseValue::of_text(std::string(name)),
                                             PhraseValue::of_text(record.reason.value_or(*record.warning)),
                                             PhraseValue::of_text(btc::display_hex(record.txid))})}});
    }
  }
  if (kept) {
    context_.app_log().push(fmt::format(
        "No {} peer has taken a payment yet. It is kept and offered to peers as they connect: "
        "don't send it again.",
        name));
  } else {
    context_.app_log().push(fmt::format("A {} payment was handed to a {} peer", name, name));
  }
}

// Takes the whole list out under its mutex, tries each record with the mutex free, and puts back
// what still fails.
void TwinPayments::retry_unrecorded(TwinCoin coin) {
  std::vector<Unrecorded> waiting;
  {
    MutexLock lock(unrecorded_mu_);
    // Holding the mutex during the tries would take it before the wallet locks, while
    // after_coin_send takes it after them; the two orders together could deadlock.
    waiting = std::exchange(unrecorded_[static_cast<std::size_t>(coin)], {});
  }
  if (waiting.empty()) return;
  (void)session_.with_open([&](Wallet& w) {
    twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
      if (cw == nullptr) return;
      // Returning false keeps an entry for the next try. If the wallet is locked or the coin
      // wallet closed, this isn't reached and the whole list goes back.
      std::erase_if(waiting, [&](Unrecorded& u) {
        if (wallet::record_btc_ltc_sent(w, u.payment, cw->wallet).warning) return false;
        if (u.mark) marks(coin).drop(w, context_.wallet_folder(), *u.mark);
        return true;
      });
    });
  });
  // Those still failing (or the wallet locked again) wait for the next try.
  MutexLock lock(unrecorded_mu_);
  auto& kept = unrecorded_[static_cast<std::size_t>(coin)];
  // Put back in front, so older payments stay ahead of those added during the tries.
  kept.insert(kept.begin(), std::make_move_iterator(waiting.begin()),
              std::make_move_iterator(waiting.end()));
}

// Gives back the hold of a speed-up that won't be sent, but only if the slot still holds that one;
// a newer speed-up started meanwhile keeps its place.
void TwinPayments::drop_pending_speed_up(TwinCoin coin, const Hash256& txid) {
  (void)session_.with_open([&](Wallet& w) {
    twins_.with_coin_wallet(coin, [&](CoinWallet* cw) {
      if (cw == nullptr) return;
      if (auto p = take_pending_speed_up(*cw, txid)) release_hold(w, *p);
    });
  });
}

// Replaces a sent payment with one that pays a higher fee to the same address for the same amount.
// It finds the send's record, picks a rate, builds the replacement, has a node check it, asks the
// user, and only then writes and sends it. The original stays as it is until the replacement goes
// out.
MessageOr<std::string> TwinPayments::speed_up_send(TwinCoin coin, Approver& approver,
                                                             std::string_view txid_text) {
  const CoinProfile& p = P(coin);
  const std::string_view trimmed = unicode::trim_white_space(txid_text);
  std::optional<Hash256> txid;
  // Capital A to F are folded to lower case first, so an id pasted in either case works. Other
  // characters are left for parse_display_hex to judge, and a wrong length leaves the id empty and
  // is refused below.
  if (trimmed.size() == 64) {
    std::string lower(trimmed);
    for (char& c : lower)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    txid = btc::parse_display_hex(lower);
  }
  if (!txid)
    return fail(Message::of("refusals.notACoinTxid", {p.name}));

  const auto records = sent_records(coin);
  const auto record = find_sent_record(records, *txid);
  // A swap's claim or refund is re-priced by the swap book, which built it.
  if (!record) {
    if (!session_.wallet_open()) return fail(Message(kWalletLockedSaid));
    if (auto view = twins_.swap_view()) {
      // An empty answer means the id is not one the swap book can speed up, and the search ends in
      // the refusal below. A filled one is the final result, error or new txid.
      if (auto sped = view->speed_up_swap(coin, *txid)) return std::move(*sped);
    }
  }
  if (!record) {
    if (coin == TwinCoin::bitcoin)
      return fail(Message::of("refusals.noSendRecord"));
    return fail(Message::of("refusals.noSendRecordOf",
                            {p.name}));
  }

  // The target rate comes from the estimate cache, which may ask the
  // client: that wait runs before the locks are taken.
  if (!session_.wallet_open()) return fail(Message(kWalletLockedSaid));
  SOLVENBY_TRY(twins_.available(coin));
  auto cached = cached_fee_estimate(coin);
  if (!cached) return fail(std::move(cached).error());
  // Unlike a new send, a speed-up goes on without an estimate: it takes the fallback rate, or else
  // the lowest, and the minimum for a replacement still raises it below.
  std::uint64_t target = kMinRate;
  if (cached->kind != CachedFee::Kind::none) {
    target = cached->rate;
  } else if (cached->fallback) {
    target = *cached->fallback;
  }

  struct Shown {
    ApprovalRequest request;
    Hash256 txid;
    btc::Transaction tx;
    std::shared_ptr<CoinChain> client;
  };
  auto shown = session_.with_open([&](Wallet& w) -> MessageOr<Shown> {
    SOLVENBY_TRY(twins_.available(coin));
    auto run = [&](CoinWallet& cw, CoinWallet* other) -> MessageOr<Shown> {
      // An earlier speed-up that was not finished goes first, so its hold doesn't count against
      // the one built now.
      if (auto old = std::exchange(cw.pending_speed_up, std::nullopt)) release_hold(w, *old);
      // Two memories of a refusal are read: the flag covers this coin wallet's payments while it
      // stays open, and the stored list covers single payments across restarts.
      if (const auto refused = refused_speed_ups(w, coin);
          cw.replacements_refused || std::find(refused.begin(), refused.end(), *txid) != refused.end())
        return fail(Message::of("refusals.noReplacement",
                                {p.name}));
      auto tx = cw.wallet.get_tx(*txid);
      if (!tx) return fail(kNotInWallet());
      // The replacement must beat the current rate by the required step and should also meet the
      // estimate. A payment at 2,514 needs 3,143: a target of 2,000 gives 3,143, a target of 5,000
      // gives 5,000.
      const std::uint64_t rate =
          std::max(min_replacement_rate(current_fee_rate(cw.wallet, *tx)), target);
      const std::optional<PaymentNote> note = price_note(w, coin);
      const std::array<const btc::BtcWallet*, 1> others{other ? &other->wallet : nullptr};
      // Recipient and amount come from the send's record, so only the fee is meant to change.
      auto replacement = wallet::speed_up_btc_ltc_send(w, cw.wallet, others, *txid, record->to,
                                                       record->amount, rate);
      if (!replacement) return fail(coin_text(coin, spend_refusal(replacement.error(), note)));
      // The text, txid and transaction are copied out before the replacement is moved into the
      // slot two lines down.
      Shown s{speed_up_approval_text(coin, *replacement), replacement->tx.txid(), replacement->tx,
              cw.client};
      cw.pending_speed_up = std::move(*replacement);
      return s;
    };
    return with_paying<Shown>(coin, run);
  });
  if (!shown) return fail(std::move(shown).error());

  // The user is asked only for what the network takes: the coin's node is
  // asked first, with no lock held. A refusal gives the replacement's hold
  // back and leaves the payment as it was.
  bool policy_refused = false;
  // The replacement is pending by now, so each way out from here to the approval has to drop it
  // again. With no client the source list is empty, and the coin's own rule decides.
  auto checked =
      replacement_check(coin,
                        shown->client ? shown->client->mempool_sources()
                                      : std::vector<std::shared_ptr<btc::MempoolSource>>{},
                        shown->tx, policy_refused);
  if (!checked) {
    drop_pending_speed_up(coin, shown->txid);
    if (policy_refused) {
      twins_.with_coin_wallet(coin, [](CoinWallet* cw) {
        if (cw != nullptr) cw->replacements_refused = true;
      });
      // Remembered for this payment beyond this opening; a failed write
      // only means it may be offered again after a restart.
      (void)session_.with_open([&](Wallet& w) { (void)note_refused_speed_up(w, coin, *txid); });
    }
    return fail(std::move(checked).error());
  }

  auto approved = context_.approval().run(approver, shown->request);
  // A "no" drops the replacement and its hold, unlike in confirm_send, where the payment stays
  // pending: the next speed-up builds a fresh one anyway.
  if (!approved || !*approved) {
    drop_pending_speed_up(coin, shown->txid);
    if (!approved) return fail(std::move(approved).error());
    return fail(Message(kNotApprovedSaid));
  }

  struct Taken {
    PreparedCoinPayment replacement;
    RefusalMark mark;
  };
  auto taken = session_.with_open([&](Wallet& w) -> MessageOr<Taken> {
    SOLVENBY_TRY(twins_.available(coin));
    return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<Taken> {
      if (cw == nullptr) return fail(wallet_opens_said(coin));
      // Another speed-up or a cancel may have changed the slot during the dialog; only the
      // replacement the user saw is taken.
      auto got = take_pending_speed_up(*cw, shown->txid);
      if (!got) return fail(Message(kNotShownSaid));
      RefusalMark mark = SOLVENBY_TRY(write_sending(w, *cw, *got, coin));
      return Taken{std::move(*got), mark};
    });
  });
  if (!taken) return fail(std::move(taken).error());
  PreparedCoinPayment replacement = std::move(taken->replacement);
  const RefusalMark mark = taken->mark;

  const auto sent = broadcast_and_record(coin, replacement.tx, true);
  if (!sent) {
    // The payment it would replace is the one on its way again.
    give_back_refused(coin, replacement, mark, sent.error());
    return fail(coin_text(coin, sent.error()));
  }
  const bool kept = *sent == BroadcastOutcome::kept;
  const std::string new_id = btc::display_hex(shown->txid);
  record_answer(coin, std::move(replacement), kept, mark);
  // Noted under the new txid with the same recipient and amount, so the replacement can itself be
  // found and sped up later.
  note_send(coin, swaps::BtcSendRecord{new_id, record->to, record->amount});
  return new_id;
}

// ---- Scheduled payments and today's allowance ----

std::string usd_allowance_text(std::uint64_t micro_usd) {
  // Cuts to whole cents instead of rounding, so the text doesn't promise more than is left:
  // 12,345,678 gives 12.34 and 5,009,999 gives 5.00.
  return fmt::format("{}.{:02}", micro_usd / 1'000'000, (micro_usd % 1'000'000) / 10'000);
}

// Puts a payment on the schedule without building a transaction to send: nothing goes into the
// pending slot and no approval is asked. It becomes payable later through prepare_scheduled_send.
MessageOr<CoinScheduledSendView> TwinPayments::schedule_send(
    TwinCoin coin, std::string_view address_text, std::string_view amount_text) {
  const CoinProfile& p = P(coin);
  const auto amount = amount::parse_amount(unicode::trim_white_space(amount_text));
  if (!amount || *amount == 0)
    return fail(Message::of("refusals.twinAmountNumber",
                            {p.ticker}));
  const std::string address(unicode::trim_white_space(address_text));
  // Tested before the estimate, so a locked wallet or a coin that is off is refused without a
  // network wait.
  if (!session_.wallet_open()) return fail(Message(kWalletLockedSaid));
  SOLVENBY_TRY(twins_.available(coin));
  // A payment is scheduled only while a fee can be estimated; the wait for
  // the estimate runs before the locks are taken.
  const SendFeeRate rate = SOLVENBY_TRY(send_fee_rate(coin));
  return session_.with_open([&](Wallet& w) -> MessageOr<CoinScheduledSendView> {
    SOLVENBY_TRY(twins_.available(coin));
    return with_paying<CoinScheduledSendView>(
        coin, [&](CoinWallet& cw, CoinWallet* other) -> MessageOr<CoinScheduledSendView> {
          const std::optional<PaymentNote> note = price_note(w, coin);
          const std::array<const btc::BtcWallet*, 1> others{other ? &other->wallet : nullptr};
          // An address, amount or rate that could not be paid now is refused before anything is
          // scheduled.
          if (auto said = payment_check(coin, cw.wallet, address, *amount, rate.rate))
            return fail(std::move(*said));
          auto send =
              wallet::schedule_btc_ltc_send(w, cw.wallet, others, address, *amount, rate.rate);
          if (!send) return fail(coin_text(coin, spend_refusal(send.error(), note)));
          CoinScheduledSendView view{send->id,       send->address, fmt_units(send->amount_units),
                                     send->ready_at, false,         std::nullopt};
          set_price_note(view, note);
          return view;
        });
  });
}

// Follows prepare_send, but the address and amount come from the scheduled send with this id and
// the rate is the estimated one. The result lands in the same pending slot, so confirm_send
// finishes it like any other payment.
MessageOr<CoinSendPreview> TwinPayments::prepare_scheduled_send(TwinCoin coin,
                                                                          std::uint64_t id) {
  auto released = session_.with_open([&](Wallet& w) -> MessageOr<void> {
    SOLVENBY_TRY(twins_.available(coin));
    return twins_.with_coin_wallet(coin, [&](CoinWallet* cw) -> MessageOr<void> {
      if (cw == nullptr) return fail(wallet_opens_said(coin));
      // If the earlier pending payment was itself a scheduled one, releasing its hold also puts it
      // back on its schedule.
      if (auto old = std::exchange(cw->pending_payment, std::nullopt)) release_hold(w, *old);
      cw->pending_notes = PendingNotes{};
      return {};
    });
  });
  if (!released) return fail(std::move(released).error());
  const SendFeeRate rate = SOLVENBY_TRY(send_fee_rate(coin));
  const std::vector<swaps::BtcSendRecord> sent =
      coin == TwinCoin::bitcoin ? sent_records(coin) : std::vector<swaps::BtcSendRecord>{};
  return session_.with_open([&](Wallet& w) -> MessageOr<CoinSendPreview> {
    SOLVENBY_TRY(twins_.available(coin));
    return with_paying<CoinSendPreview>(
        coin, [&](CoinWallet& cw, CoinWallet* other) -> MessageOr<CoinSendPreview> {
          const std::optional<PaymentNote> note = price_note(w, coin);
          const std::array<const btc::BtcWallet*, 1> others{other ? &other->wallet : nullptr};
          auto prepared =
              wallet::prepare_scheduled_btc_ltc_send(w, cw.wallet, others, id, rate.rate);
          if (!prepared) return fail(coin_text(coin, spend_refusal(prepared.error(), note)));
          std::optional<std::string> lookalike;
          // The recipient is known only once the payment is built, so the comparison comes after
          // it here. Litecoin gets no look-alike note on this path.
          if (coin == TwinCoin::bitcoin) {
            const auto candidates = lookalike_candidates(sent, w);
            lookalike = first_lookalike(prepared->recipient, candidates);
          }
          CoinSendPreview preview = send_preview(*prepared);
          add_price_note(preview, counted_note_of(w, P(coin).ticker, now_of(context_), prepared->hold_id));
          preview.fee_note = rate.note;
          preview.fee_note_phrase = rate.page_phrase;
          preview.lookalike_of = lookalike;
          if (auto old = std::exchange(cw.pending_payment, std::move(*prepared)))
            release_hold(w, *old);
          cw.pending_notes = PendingNotes{lookalike, rate.note_phrase};
          return preview;
        });
  });
}

// Tells how much of today's dollar allowance remains, counting with the coin wallets' histories at
// hand. Three results are kept apart: an error, no figure at all, and the amount as text.
MessageOr<std::optional<std::string>> TwinPayments::left_today() {
  return session_.with_open([&](Wallet& w) -> MessageOr<std::optional<std::string>> {
    return twins_.with_coin_histories([&](std::span<const CoinHistory* const> view)
                                          -> MessageOr<std::optional<std::string>> {
      auto left = wallet::usd_allowance_left_with_wallets(w, view);
      if (!left) return fail(wallet_error_text(std::move(left).error()));
      if (!*left) return std::optional<std::string>{};
      return std::optional<std::string>(usd_allowance_text(**left));
    });
  });
}

}  // namespace solvenby::app
