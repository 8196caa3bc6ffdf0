#include "app_core/coins/btc_ltc/coin_status.h"

#include <algorithm>
#include <limits>

#include "common/unicode_props.h"

namespace solvenby::app {

namespace {

// The first block Litecoin's test-network checkpoint starts from.
constexpr std::uint32_t kLtcTestnetCheckpoint = 4'943'231;

std::string decimal(amount::U128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

std::string grouped(std::uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  const std::size_t lead = digits.size() % 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (i % 3) == lead) out += ',';
    out += digits[i];
  }
  return out;
}

std::uint64_t confirming_minutes(const CoinProfile& p, std::uint64_t n) {
  return std::min<std::uint64_t>((n * p.minutes_num + p.minutes_den - 1) / p.minutes_den,
                                 std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

std::string price_text(amount::U128 micro_usd) {
  const auto cents = static_cast<unsigned>((micro_usd % 1'000'000) / 10'000);
  return decimal(micro_usd / 1'000'000) + "." + (cents < 10 ? "0" : "") + std::to_string(cents);
}

std::string confirming_words(const CoinProfile& p, std::uint64_t n) {
  const std::string blocks = n == 1 ? "1 more block" : std::to_string(n) + " more blocks";
  return "received; it can be sent on after " + blocks + " (about " + std::to_string(confirming_minutes(p, n)) +
         " minutes), once it is very unlikely to be reversed";
}

Phrase confirming_phrase(const CoinProfile& p, std::uint64_t n) {
  return Phrase("coins.line.canBeSentOn",
                {PhraseValue::of_count(n), PhraseValue::of_count(confirming_minutes(p, n))});
}

Phrase sentences(Phrase first, Phrase second) {
  return Phrase("coins.line.sentences",
                {PhraseValue::of_phrase(std::move(first)), PhraseValue::of_phrase(std::move(second))});
}

SyncRow sync_row(const CoinProfile& p, const SyncFacts& f) {
  const std::string name(p.name);
  const auto named = [&](const char* key) { return Phrase(key, {PhraseValue::of_text(name)}); };
  const SyncRow disagree{"peers_disagree",
                         name + " peers disagree: your " + std::string(p.ticker) +
                             " balance may be incomplete. Using your own " + name + " node is safest.",
                         Phrase("coins.line.peersDisagree",
                                {PhraseValue::of_text(name), PhraseValue::of_text(std::string(p.ticker))})};
  if (p.coin == TwinCoin::litecoin && f.clock_wrong)
    return {"problem",
            "Your computer's clock looks wrong, so Litecoin can't sync until it's right. Check "
            "this computer's date and time.",
            Phrase("coins.line.ltcClockWrong")};
  if (f.disagreed_lately) return disagree;
  // Synced before, but no peer is connected now: nothing is up to date.
  if (f.sync_state == 0 && !f.has_error && f.reconnecting)
    return {"starting", "Reconnecting to the " + name + " network\u2026", named("coins.line.reconnecting")};
  if (f.sync_state == 0 && !f.has_error) {
    SyncRow row{"ok", "Up to date with the " + name + " network.", named("coins.line.upToDate")};
    if (p.coin == TwinCoin::litecoin && f.network == 1) {
      row.words += " Payments from before block " + std::to_string(kLtcTestnetCheckpoint) +
                   " (28 October 2026) aren't looked for.";
      row.phrase = sentences(std::move(row.phrase),
                             Phrase("coins.line.ltcTestStart", {PhraseValue::of_count(kLtcTestnetCheckpoint)}));
    }
    return row;
  }
  if ((f.sync_state == 0 || f.sync_state == 2) && f.has_error)
    return {"problem", name + " isn't syncing: " + f.error.english(),
            Phrase("coins.line.notSyncing", {PhraseValue::of_text(name), contract::MessagePart(f.error).value})};
  if (f.sync_state == 2) {
    if (p.coin == TwinCoin::litecoin && f.restoring)
      return {"starting",
              "Restoring Litecoin history: block " + grouped(f.restoring->first) + " of " +
                  grouped(f.restoring->second) + ". This can take an hour; your balance shows when it is done.",
              Phrase("coins.line.ltcRestoring",
                     {PhraseValue::of_count(f.restoring->first), PhraseValue::of_count(f.restoring->second)})};
    return {"starting", "Connecting to the " + name + " network\u2026", named("coins.line.connecting")};
  }
  return disagree;
}

std::optional<PeerNote> peer_note(const CoinProfile& p, const std::optional<std::string>& peer) {
  if (!peer) return std::nullopt;
  const std::string trimmed(unicode::trim_white_space(*peer));
  if (trimmed.empty()) return std::nullopt;
  return PeerNote{" Using only the " + std::string(p.name) + " node at " + trimmed +
                      ", as Solvenby was told when it started: it alone decides what this wallet sees, so use "
                      "only your own.",
                  Phrase("coins.line.onlyNode",
                         {PhraseValue::of_text(std::string(p.name)), PhraseValue::of_address(trimmed)})};
}

}  // namespace solvenby::app
