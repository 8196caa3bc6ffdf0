/*
 * Decides which fee rate a send may use while sparing the chain client repeated requests. A caller
 * tries without_asking; if that gives nothing, it asks the client and passes the reply to
 * after_asking, which records it and answers. send_fee_rate_of then turns the answer into a rate,
 * a rate with a note, or a refusal. The three optional records are the state these calls share.
 */
#include "app_core/coins/btc_ltc/fee_rate.h"

#include <algorithm>
#include <utility>

#include "app_core/text/said.h"
#include "contract/message.h"

namespace solvenby::app {

namespace {
// A clock set back would make the unsigned difference wrap to a huge age; here the age becomes 0.
std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}
}  // namespace

std::optional<CachedFee> FeeEstimateCache::without_asking(std::uint64_t now) const {
  // With the default reuse time, an estimate 599 seconds old still serves and one of 600 does not.
  // A fresh_reuse_secs of 0 turns off both this reuse and the pause below.
  if (fresh_estimate && since(now, fresh_estimate->at) < fresh_reuse_secs)
    return CachedFee{CachedFee::Kind::fresh, fresh_estimate->rate, 0, std::nullopt};
  // The bound is inclusive: 59 seconds after the request still waits, 60 asks again.
  if (last_estimate_request && last_estimate_request->pauses && fresh_reuse_secs != 0 &&
      since(now, last_estimate_request->at) <= kFeeRequestPauseSeconds)
    return guess_or_none(now);
  return std::nullopt;
}

CachedFee FeeEstimateCache::known_at(std::uint64_t now) const {
  if (auto known = without_asking(now)) return *known;
  return guess_or_none(now);
}

CachedFee FeeEstimateCache::after_asking(
    std::uint64_t now, const MessageOr<std::pair<std::uint64_t, std::uint32_t>>& got, bool reconnecting) {
  // A rate resting on no block is kept as a fallback below, not as an estimate.
  if (got && got->second >= 1) {
    fresh_estimate = Estimate{got->first, now};
    last_good_estimate = Estimate{got->first, now};
    // Drops an earlier fallback too, so it can't raise a later guess.
    last_estimate_request.reset();
    return CachedFee{CachedFee::Kind::fresh, got->first, 0, std::nullopt};
  }
  if (got) {
    last_estimate_request = Request{false, got->first, now, !reconnecting};
  } else {
    last_estimate_request = Request{true, 0, now, !reconnecting};
  }
  return guess_or_none(now);
}

CachedFee FeeEstimateCache::guess_or_none(std::uint64_t now) const {
  const std::optional<std::uint64_t> fallback =
      last_estimate_request && !last_estimate_request->failed
          ? std::optional<std::uint64_t>(last_estimate_request->rate)
          : std::nullopt;
  // The higher rate wins: a last good 250 from 1,800 seconds ago with a fallback of 500 gives a
  // guess of 500, aged 30 minutes.
  if (last_good_estimate) {
    const std::uint64_t age = since(now, last_good_estimate->at);
    if (age < kFeeGuessSeconds)
      return CachedFee{CachedFee::Kind::guess,
                       std::max(last_good_estimate->rate, fallback.value_or(0)), age / 60,
                       std::nullopt};
  }
  return CachedFee{CachedFee::Kind::none, 0, 0, fallback};
}

Phrase fee_guess_age_phrase(std::uint64_t minutes) {
  if (minutes <= 1) return Phrase("desktop.age.a_minute");
  if (minutes <= 89) return Phrase("desktop.age.minutes", {PhraseValue::of_count(minutes)});
  // Adding 30 rounds to the nearest hour: 149 minutes is 2 hours, 150 is 3.
  return Phrase("desktop.age.hours", {PhraseValue::of_count((minutes + 30) / 60)});
}

Phrase fee_guess_age_page_phrase(std::uint64_t minutes) {
  if (minutes <= 1) return Phrase("coins.review.ageMinute");
  if (minutes <= 89) return Phrase("coins.review.ageMinutes", {PhraseValue::of_count(minutes)});
  return Phrase("coins.review.ageHours", {PhraseValue::of_count((minutes + 30) / 60)});
}

MessageOr<SendFeeRate> send_fee_rate_of(TwinCoin coin, const CachedFee& cached, FeeRefusalFacts facts) {
  const std::string_view word = profile_of(coin).name;
  switch (cached.kind) {
    case CachedFee::Kind::fresh:
      return SendFeeRate{cached.rate, std::nullopt};
    case CachedFee::Kind::guess: {
      Phrase page("coins.review.feeGuess", {PhraseValue::of_text(std::string(word)),
                                            PhraseValue::of_phrase(fee_guess_age_page_phrase(cached.age_minutes))});
      // Worded before page is moved into the result.
      std::string note = phrase_message(page).english();
      return SendFeeRate{
          cached.rate, std::move(note),
          Phrase("desktop.payment.fee_guess", {PhraseValue::of_text(std::string(word)),
                                               PhraseValue::of_phrase(fee_guess_age_phrase(cached.age_minutes))}),
          std::move(page)};
    }
    case CachedFee::Kind::none:
      break;
  }
  // Never advice to do what the user has done: with Advanced mode on, the
  // fee box is already there to type in.
  if (facts.reconnecting && facts.advanced)
    return fail(contract::Message::of("refusals.feeReconnectingFeeBox",
                                      {word}));
  if (facts.reconnecting)
    return fail(contract::Message::of("refusals.feeReconnecting",
                                      {word}));
  if (facts.advanced)
    return fail(contract::Message::of("refusals.feeNotEstimatedFeeBox",
                                      {word}));
  return fail(contract::Message::of("refusals.feeNotEstimated",
                                    {word}));
}

}  // namespace solvenby::app
