/*
 * Turns a coin wallet's raw facts into the sentences of its status. Each sentence is built as a
 * Phrase, and where a log needs words too, they are that phrase's English, so the two can't drift
 * apart. sync_row tests its facts in order of precedence and returns at the first match; the
 * coin's profile supplies the name, ticker and block time. Nothing is kept between calls.
 */
#include "app_core/coins/btc_ltc/coin_status.h"

#include <algorithm>
#include <limits>

#include "app_core/text/said.h"
#include "common/unicode_props.h"

namespace solvenby::app {

namespace {

// The first block Litecoin's test-network checkpoint starts from.
constexpr std::uint32_t kLtcTestnetCheckpoint = 4'943'231;

// std::to_string has no 128-bit form, so the digits are taken from the low end and put in front.
// Zero needs its own answer because the loop would leave the text empty.
std::string decimal(amount::U128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// Adding minutes_den - 1 rounds up: one Litecoin block is (1 * 5 + 1) / 2 = 3 minutes, not 2. The
// result is capped at the largest 32-bit value.
std::uint64_t confirming_minutes(const CoinProfile& p, std::uint64_t n) {
  return std::min<std::uint64_t>((n * p.minutes_num + p.minutes_den - 1) / p.minutes_den,
                                 std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

std::string price_text(amount::U128 micro_usd) {
  // 5,070,000 leaves 70,000 millionths, so 7 cents, which needs the leading zero to read 5.07 and
  // not 5.7.
  const auto cents = static_cast<unsigned>((micro_usd % 1'000'000) / 10'000);
  return decimal(micro_usd / 1'000'000) + "." + (cents < 10 ? "0" : "") + std::to_string(cents);
}

Phrase confirming_phrase(const CoinProfile& p, std::uint64_t n) {
  return Phrase("coins.line.canBeSentOn",
                {PhraseValue::of_count(n), PhraseValue::of_count(confirming_minutes(p, n))});
}

std::string confirming_words(const CoinProfile& p, std::uint64_t n) {
  return app::phrase_message(confirming_phrase(p, n)).english();
}

Phrase sentences(Phrase first, Phrase second) {
  return Phrase("coins.line.sentences",
                {PhraseValue::of_phrase(std::move(first)), PhraseValue::of_phrase(std::move(second))});
}

namespace {

// A row of `sync`, its sentence for the logs the catalog's English of `said`.
SyncRow said_row(std::string sync, Phrase said) {
  // Has to come before the return, which moves the phrase away.
  std::string words = app::phrase_message(said).english();
  return SyncRow{std::move(sync), std::move(words), std::move(said)};
}

}  // namespace

SyncRow sync_row(const CoinProfile& p, const SyncFacts& f) {
  const std::string name(p.name);
  const auto named = [&](const char* key) { return Phrase(key, {PhraseValue::of_text(name)}); };
  const auto disagree = [&] {
    return said_row("peers_disagree", Phrase("coins.line.peersDisagree", {PhraseValue::of_text(name),
                                                                          PhraseValue::of_text(std::string(p.ticker))}));
  };
  if (p.coin == TwinCoin::litecoin && f.clock_wrong) return said_row("problem", Phrase("coins.line.ltcClockWrong"));
  // Ahead of the up-to-date rows, so a recent disagreement still shows after the client reports
  // state 0.
  if (f.disagreed_lately) return disagree();
  // Synced before, but no peer is connected now: nothing is up to date.
  if (f.sync_state == 0 && !f.has_error && f.reconnecting) return said_row("starting", named("coins.line.reconnecting"));
  if (f.sync_state == 0 && !f.has_error) {
    if (p.coin == TwinCoin::litecoin && f.network == 1)
      return said_row("ok", sentences(named("coins.line.upToDate"),
                                      Phrase("coins.line.ltcTestStart", {PhraseValue::of_count(kLtcTestnetCheckpoint)})));
    return said_row("ok", named("coins.line.upToDate"));
  }
  // An error outranks the restoring and connecting rows, and it also keeps state 0 from passing as
  // up to date.
  if ((f.sync_state == 0 || f.sync_state == 2) && f.has_error)
    return said_row("problem",
                    Phrase("coins.line.notSyncing", {PhraseValue::of_text(name), contract::MessagePart(f.error).value}));
  if (f.sync_state == 2) {
    if (p.coin == TwinCoin::litecoin && f.restoring)
      return said_row("starting", Phrase("coins.line.ltcRestoring", {PhraseValue::of_count(f.restoring->first),
                                                                     PhraseValue::of_count(f.restoring->second)}));
    return said_row("starting", named("coins.line.connecting"));
  }
  // States other than 0 and 2 end here, with or without an error.
  return disagree();
}

std::optional<PeerNote> peer_note(const CoinProfile& p, const std::optional<std::string>& peer) {
  if (!peer) return std::nullopt;
  const std::string trimmed(unicode::trim_white_space(*peer));
  if (trimmed.empty()) return std::nullopt;
  Phrase said("coins.line.onlyNode", {PhraseValue::of_text(std::string(p.name)), PhraseValue::of_address(trimmed)});
  std::string words = app::phrase_message(said).english();
  return PeerNote{std::move(words), std::move(said)};
}

}  // namespace solvenby::app
