// The words every coin payment of the app core shares: the note shown when
// the US-dollar daily limit counts at a safer rate than usual, and the text
// of a payment the spending-safety rules refused. Pure functions: no clock,
// no lock, nothing kept.
#pragma once

#include <optional>
#include <string>

#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

// The note for a price the daily limit counts with: out of date (over an
// hour old), its sources disagreeing, or a coin only just tracked, in that
// order of precedence; none for a fresh, agreed, settled price.
std::optional<std::string> usd_limit_price_note(const safety::PriceReading& price);

// The text of a refused payment: the wallet error's own text, followed by
// one space and `price_note` only when the refusal is the US-dollar daily
// limit and a note is given.
std::string spend_error_text(const WalletError& error,
                             const std::optional<std::string>& price_note);

}  // namespace solvenby::app
