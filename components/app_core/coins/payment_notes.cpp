/*
 * Turns a price reading and the dollars a payment counts as into the notes and refusals shown with
 * a coin payment. counted_note does the main work: it compares the limit's rate with today's
 * price, finds what the rate starts from, wraps that reason in the cause of a doubling, and picks
 * a sentence by what is known. counted_note_of feeds it from the wallet's safety snapshot, and the
 * joining functions merge its result with the limit's own price note. Reason tests run in one
 * order throughout: age, then dispute, then young.
 */
#include "app_core/coins/payment_notes.h"

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "app_core/text/error_text.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {

namespace {
// Compared with a strict greater-than, so a price exactly 3,600 seconds old still counts as in
// date.
constexpr std::uint64_t kPriceOutOfDateSeconds = 3'600;
// One dollar in micro-dollars, the unit of the rates here.
constexpr std::uint64_t kUsdcPeg = 1'000'000;

// How micro-dollars become cents: a price to the nearest cent (half a cent
// up), what a payment counts as up (never 0.00 for a payment that counts).
enum class Cents : std::uint8_t { nearest, up, down };

// "1234.56" from micro-dollars.
std::string dollar_figure(std::uint64_t micro, Cents round = Cents::nearest) {
  // One cent is 10,000 micro-dollars. 1,234,565,000 gives 123,456 cents with 5,000 left over:
  // "1234.57" to the nearest cent or up, "1234.56" down.
  std::uint64_t cents = micro / 10'000;
  const std::uint64_t rest = micro % 10'000;
  if (round == Cents::up ? rest != 0 : round == Cents::nearest && rest >= 5'000) cents = checked::sat_add(cents, 1);
  return fmt::format("{}.{:02}", amount::format_units(cents / 100, 0), cents % 100);
}
}  // namespace

// The dollar minimum applies to the exact code "USDC" and can only raise the rate.
std::uint64_t usd_limit_rate(const safety::PriceReading& price, std::string_view asset) {
  std::uint64_t rate = price.pessimistic();
  if (asset == "USDC") rate = std::max(rate, kUsdcPeg);
  return rate;
}

std::optional<PaymentNote> counted_note(const safety::PriceReading& price, std::string_view asset,
                                        std::optional<std::uint64_t> counted, std::uint64_t fee_usd) {
  const std::uint64_t rate = usd_limit_rate(price, asset);
  // The note exists to explain a difference, so a rate equal to today's price gives none, even for
  // an old or disputed price.
  if (rate == price.latest) return std::nullopt;
  const std::string coin(asset);
  // What the rate starts from, then what doubled it. USDC's dollar, when it
  // is above even the doubled price, is the floor the rate is, undoubled.
  Phrase why;
  // The rate differs from pessimistic() only when USDC's dollar raised it. If pessimistic() gave
  // 800,000, the rate would be 1,000,000 and base the same, so the tests below see no doubling.
  const bool at_peg = rate != price.pessimistic();
  const std::uint64_t floor = at_peg ? rate : price.floor;
  const std::uint64_t base = at_peg ? rate : std::max({price.latest, price.high, price.floor});
  // Ties go to today's price first, then to the week's highest: the floor is named only when it is
  // strictly above price.high, or when it is USDC's dollar.
  if (base == price.latest) {
    why = Phrase("coins.review.rateToday");
  } else if (base == floor && (at_peg || floor > price.high)) {
    why = Phrase("coins.review.rateFloor", {PhraseValue::of_text(coin), PhraseValue::of_amount(dollar_figure(floor), "USD")});
  } else {
    why = Phrase("coins.review.rateHigh", {PhraseValue::of_amount(dollar_figure(price.high), "USD")});
  }
  // Set only when one of the three causes below will be named, because limit_and_counted_notes
  // drops the limit's own note on the strength of this flag.
  const bool doubled = rate != base && (price.age > kPriceOutOfDateSeconds || price.disputed || price.young);
  if (rate != base) {
    if (price.age > kPriceOutOfDateSeconds) {
      // The reason found so far becomes a value inside the new phrase, so the sentence tells both
      // the starting price and why it was doubled.
      why = Phrase("coins.review.doubledOutOfDate", {PhraseValue::of_phrase(std::move(why))});
    } else if (price.disputed) {
      why = Phrase("coins.review.doubledDisputed", {PhraseValue::of_phrase(std::move(why))});
    } else if (price.young) {
      why = Phrase("coins.review.doubledYoung", {PhraseValue::of_phrase(std::move(why)), PhraseValue::of_text(coin)});
    }
  }
  // The phrases take their values by position: coin, rate, today's price, reason. The payment's
  // own figures are put in front of these below, so the order must match the wording of each key.
  std::vector<PhraseValue> values{PhraseValue::of_text(coin), PhraseValue::of_amount(dollar_figure(rate), "USD"),
                                  PhraseValue::of_amount(dollar_figure(price.latest), "USD"),
                                  PhraseValue::of_phrase(std::move(why))};
  // A fee is mentioned only beside a known counted figure, since it is a part of that figure; a
  // fee without one falls through to the rate-only note.
  if (counted && fee_usd != 0) {
    // A fee paid in ETH is in the figure at ETH's rate, not at this coin's.
    values.insert(values.begin(), {PhraseValue::of_amount(dollar_figure(*counted, Cents::up), "USD"),
                                   PhraseValue::of_amount(dollar_figure(fee_usd, Cents::up), "USD")});
    return PaymentNote::of(Phrase("coins.review.countedPaymentFee", std::move(values)), doubled);
  }
  if (counted) {
    values.insert(values.begin(), PhraseValue::of_amount(dollar_figure(*counted, Cents::up), "USD"));
    return PaymentNote::of(Phrase("coins.review.countedPayment", std::move(values)), doubled);
  }
  return PaymentNote::of(Phrase("coins.review.countedLimit", std::move(values)), doubled);
}

// These keys must stay the ones limit_price_note uses; the "desktop." keys of
// usd_limit_price_phrase are not recognised.
bool is_limit_price_note(const Phrase& phrase) {
  return phrase.key == "coins.review.priceOutOfDate" || phrase.key == "coins.review.priceDisputed" ||
         phrase.key == "coins.review.priceYoung";
}

std::optional<PaymentNote> limit_and_counted_notes(std::optional<PaymentNote> limit,
                                                   std::optional<PaymentNote> counted) {
  // The counted note already gives the cause of the doubling, so joining the two would say it
  // twice.
  if (counted && counted->gives_doubling) return counted;
  return joined_notes(std::move(limit), std::move(counted));
}

std::optional<std::string> usd_counted_note(const safety::PriceReading& price, std::string_view asset,
                                            std::optional<std::uint64_t> counted) {
  return note_text(counted_note(price, asset, counted));
}

// Gives no note when the snapshot can't be had or holds no price for the asset, so a missing note
// does not prove that today's price is used.
std::optional<PaymentNote> counted_note_of(Wallet& w, std::string_view asset, std::uint64_t now,
                                           std::optional<std::uint64_t> hold_id, std::uint64_t fee_usd) {
  auto snapshot = wallet::safety_snapshot(w);
  if (!snapshot) return std::nullopt;
  const auto price = snapshot->usd_price(asset, now);
  if (!price) return std::nullopt;
  std::optional<std::uint64_t> counted;
  if (hold_id) {
    // A hold that isn't in the list leaves `counted` empty, and the note then speaks of the rate
    // alone.
    for (const safety::UsdSpend& s : snapshot->usd.spends)
      if (s.id == *hold_id) counted = s.value;
  }
  return counted_note(*price, asset, counted, fee_usd);
}

std::optional<std::string> joined_notes(std::optional<std::string> first, std::optional<std::string> second) {
  if (!first) return second;
  if (!second) return first;
  return *first + " " + *second;
}

// A lone note passes through with its gives_doubling flag; a joined one starts with the flag
// false.
std::optional<PaymentNote> joined_notes(std::optional<PaymentNote> first, std::optional<PaymentNote> second) {
  if (!first) return second;
  if (!second) return first;
  return PaymentNote{first->text + " " + second->text,
                     Phrase("coins.line.sentences", {PhraseValue::of_phrase(std::move(first->phrase)),
                                                     PhraseValue::of_phrase(std::move(second->phrase))})};
}

std::optional<PaymentNote> limit_price_note(const safety::PriceReading& price) {
  if (price.age > kPriceOutOfDateSeconds)
    return PaymentNote::of(Phrase("coins.review.priceOutOfDate"));
  if (price.disputed)
    return PaymentNote::of(Phrase("coins.review.priceDisputed"));
  if (price.young)
    return PaymentNote::of(Phrase("coins.review.priceYoung"));
  return std::nullopt;
}

// Repeats the tests of limit_price_note with other keys; a change of order or threshold in one
// needs the same in the other, or dialog and page would give different reasons.
std::optional<Phrase> usd_limit_price_phrase(const safety::PriceReading& price) {
  if (price.age > kPriceOutOfDateSeconds) return Phrase("desktop.payment.price.out_of_date");
  if (price.disputed) return Phrase("desktop.payment.price.disputed");
  if (price.young) return Phrase("desktop.payment.price.young");
  return std::nullopt;
}

contract::Message spend_refusal(const WalletError& error, const std::optional<PaymentNote>& price_note) {
  const auto* safety = std::get_if<SafetyError>(&error.wrapped);
  // Errors other than the dollar limit leave here without `price_note`, which explains only how
  // the limit counts.
  if (safety == nullptr || safety->kind != SafetyError::Kind::OverUsdLimit) return wallet_error_message(error);
  contract::Message refused = wallet_error_message(error);
  if (safety->counted != 0) {
    // What the payment counts as is rounded up and what is left is rounded down, so neither figure
    // flatters the payer: 1,000,001 reads "1.01", while 1,009,999 left reads "1.00".
    const std::string counted = dollar_figure(safety->counted, Cents::up);
    const std::string left = dollar_figure(safety->amount, Cents::down);
    refused = contract::Message::of("refusals.overUsdLimitCounted",
                                    {contract::amount_part(counted, "USD"),
                                     contract::amount_part(left, "USD")});
  }
  // Zero means the time isn't known. The clamp keeps a value above the signed maximum from turning
  // negative in the cast.
  if (safety->more_from != 0)
    refused += contract::Message::of(
        "coins.shared.limitMoreFrom",
        {contract::time_part(static_cast<std::int64_t>(
            std::min<std::uint64_t>(safety->more_from, std::numeric_limits<std::int64_t>::max())))});
  if (price_note) refused += price_note->message();
  return refused;
}

std::optional<PaymentNote> held_note(const WalletError& error) {
  const auto* safety = std::get_if<SafetyError>(&error.wrapped);
  if (safety == nullptr || safety->kind != SafetyError::Kind::NewAddressLargeSend || safety->counted == 0)
    return std::nullopt;
  const std::string counted = dollar_figure(safety->counted, Cents::up);
  // `amount` is a running total for this kind of error, so it is rounded up, unlike in
  // spend_refusal, where it is what remains.
  const std::string total = dollar_figure(safety->amount, Cents::up);
  return PaymentNote::of(
      Phrase("coins.review.heldCounted", {PhraseValue::of_amount(counted, "USD"), PhraseValue::of_amount(total, "USD")}));
}

}  // namespace solvenby::app
