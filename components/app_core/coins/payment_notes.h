// The words every coin payment of the app core shares: the note shown when
// the US-dollar daily limit counts at a safer rate than usual, and the text
// of a payment the spending-safety rules refused. Pure functions: no clock,
// no lock, nothing kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_core/text/said.h"
#include "contract/message.h"
#include "contract/phrase.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

// A note of a payment's review as the page shows it: its English and its
// phrase in the page's words, both made from the same values. Dollars are
// amounts of "USD" in the phrase, the page writing them its own way.
struct PaymentNote {
  std::string text;
  Phrase phrase;
  // A counted note that names why its rate is doubled (prices out of date,
  // sources disagreeing, a coin only just tracked): the limit's own price
  // note would say the same again, so it goes where this one comes.
  bool gives_doubling = false;
  // The note of `phrase`, its English the catalog's words for it.
  static PaymentNote of(Phrase phrase, bool gives_doubling = false) {
    std::string text = app::phrase_message(phrase).english();
    return PaymentNote{std::move(text), std::move(phrase), gives_doubling};
  }
  // The note as a message, for a refusal that adds it.
  contract::Message message() const { return worded_message(phrase, text); }
  bool operator==(const PaymentNote&) const = default;
};

// The note for a price the daily limit counts with: out of date (over an
// hour old), its sources disagreeing, or a coin only just tracked, in that
// order of precedence; none for a fresh, agreed, settled price. As a
// phrase for the dialogs to word, and as a note with its phrase for the page.
std::optional<Phrase> usd_limit_price_phrase(const safety::PriceReading& price);
std::optional<PaymentNote> limit_price_note(const safety::PriceReading& price);

// The rate the daily limit counts `asset` at, in micro-dollars a coin: the
// largest of today's price, the week's highest and the coin's floor,
// doubled while prices are out of date, disagree or only just tracked
// (USDC never under a dollar).
std::uint64_t usd_limit_rate(const safety::PriceReading& price, std::string_view asset);

// When the limit counts `asset` at another rate than today's price: what
// a payment counts as (`counted`, in micro-dollars, when known) and at what
// rate, and why; none when it counts at today's price.
std::optional<std::string> usd_counted_note(const safety::PriceReading& price, std::string_view asset,
                                            std::optional<std::uint64_t> counted);
// The same note with its phrase for the page. `fee_usd` is the part of
// `counted` that is a fee paid in ETH (a USDC payment's), in micro-dollars
// at ETH's rate: the note then says so.
std::optional<PaymentNote> counted_note(const safety::PriceReading& price, std::string_view asset,
                                        std::optional<std::uint64_t> counted, std::uint64_t fee_usd = 0);

// The counted note of `asset` now from the wallet's safety state: with the
// dollars of the hold `hold_id` when it is there, else the rate alone.
std::optional<PaymentNote> counted_note_of(Wallet& w, std::string_view asset, std::uint64_t now,
                                           std::optional<std::uint64_t> hold_id = std::nullopt,
                                           std::uint64_t fee_usd = 0);

// Two notes as one paragraph, either or both missing.
std::optional<std::string> joined_notes(std::optional<std::string> first, std::optional<std::string> second);
std::optional<PaymentNote> joined_notes(std::optional<PaymentNote> first, std::optional<PaymentNote> second);
// Whether `phrase` is the limit's own price note (limit_price_note).
bool is_limit_price_note(const Phrase& phrase);
// The limit's price note, then the counted note; the limit's alone left out
// when the counted note already says why the rate is doubled.
std::optional<PaymentNote> limit_and_counted_notes(std::optional<PaymentNote> limit,
                                                   std::optional<PaymentNote> counted);

// The note's English, for a refusal that adds it.
inline std::optional<std::string> note_text(const std::optional<PaymentNote>& note) {
  return note ? std::optional<std::string>(note->text) : std::nullopt;
}

// A view's price note and its phrase set to `note`.
template <class View>
void set_price_note(View& v, const std::optional<PaymentNote>& note) {
  v.price_note = note_text(note);
  v.price_note_phrase = note ? std::optional<Phrase>(note->phrase) : std::nullopt;
}

// A view's warning and its phrase set to `note`.
template <class View>
void set_warning(View& v, const std::optional<PaymentNote>& note) {
  v.warning = note_text(note);
  v.warning_phrase = note ? std::optional<Phrase>(note->phrase) : std::nullopt;
}

// `note` added after a view's price note; a note there as English alone
// stays English, the new one's English after it. The limit's own price
// note there goes when `note` says why the rate is doubled.
template <class View>
void add_price_note(View& v, std::optional<PaymentNote> note) {
  std::optional<PaymentNote> first;
  if (v.price_note && v.price_note_phrase) first = PaymentNote{*v.price_note, *v.price_note_phrase};
  if (first && is_limit_price_note(first->phrase) && note && note->gives_doubling) {
    set_price_note(v, note);
    return;
  }
  if (v.price_note && !v.price_note_phrase) {
    v.price_note = joined_notes(v.price_note, note_text(note));
    return;
  }
  set_price_note(v, joined_notes(std::move(first), std::move(note)));
}

// The refusal of a payment: over the US-dollar daily limit, what the
// payment counts as and what can still be sent (when that is known, else
// the limit's own sentence), when more can be sent where that is known,
// then `price_note` (why it counts at that rate); any other refusal as the
// wallet error's own message.
contract::Message spend_refusal(const WalletError& error, const std::optional<PaymentNote>& price_note);

// For a payment held for the 24-hour wait: what it counts as and today's
// total to new addresses with it; none for any other refusal.
std::optional<PaymentNote> held_note(const WalletError& error);

}  // namespace solvenby::app
