// The words every coin payment of the app core shares: the note shown when
// the US-dollar daily limit counts at a safer rate than usual, and the text
// of a payment the spending-safety rules refused. Pure functions: no clock,
// no lock, nothing kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/phrase.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

// The note for a price the daily limit counts with: out of date (over an
// hour old), its sources disagreeing, or a coin only just tracked, in that
// order of precedence; none for a fresh, agreed, settled price.
std::optional<std::string> usd_limit_price_note(const safety::PriceReading& price);
// The same note as a phrase, for the dialogs to word.
std::optional<Phrase> usd_limit_price_phrase(const safety::PriceReading& price);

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

// The counted note of `asset` now from the wallet's safety state: with the
// dollars of the hold `hold_id` when it is there, else the rate alone.
std::optional<std::string> usd_counted_note_of(Wallet& w, std::string_view asset, std::uint64_t now,
                                               std::optional<std::uint64_t> hold_id = std::nullopt);

// Two notes as one paragraph, either or both missing.
std::optional<std::string> joined_notes(std::optional<std::string> first, std::optional<std::string> second);

// The text of a refused payment: the wallet error's own text, followed by
// one space and `price_note` only when the refusal is the US-dollar daily
// limit and a note is given.
std::string spend_error_text(const WalletError& error,
                             const std::optional<std::string>& price_note);

}  // namespace solvenby::app
