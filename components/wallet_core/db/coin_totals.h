// The coins' kept total: the sum of the unspent plain payments' amounts (the
// coins kPlainPayment takes, which are nearly all of a large wallet's), kept
// in the one row of "coin_totals" so a balance reads it instead of summing
// every coin.
//
// Triggers on "coins" keep it: every insert, update and delete of a coin
// (receive, spend, confirm, roll back, clear) moves it in the same
// statement, so in the same transaction, on whatever connection writes the
// coin. The connection needs recursive triggers on (apply_schema sets them)
// for the rows an INSERT OR REPLACE removes to be taken out.
//
// The total is trusted only while it is an integer in the row with id 1.
// A total past the signed 64-bit range turns into a real number (SQLite's
// arithmetic) and a missing or NULL one stays missing: balances then sum
// the coins, as without the row. When it is checked: on every open
// (apply_schema), in one write transaction, against a fresh sum of the
// coins; a missing, undecodable or disagreeing total is written again from
// the coins. That is also the upgrade of a wallet stored before the totals
// were kept.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::wallet {

// Creates the table and the triggers (a trigger stored with other text is
// built again), then checks the total against the coins; one transaction.
Result<void, WalletError> apply_coin_totals(sqlite3* db);

// The kept total of the unspent plain payments; nothing when it is not one
// to trust (missing, not an integer). Joins the caller's transaction.
Result<std::optional<std::int64_t>, WalletError> kept_plain_total(sqlite3* db);

// The same sum read from the coins; nothing when it passes the signed 64-bit
// range.
Result<std::optional<std::int64_t>, WalletError> summed_plain_total(sqlite3* db);

// kPlainPayment with each column read from the trigger row `row` ("NEW" or
// "OLD").
std::string plain_payment_of(const char* row);

}  // namespace solvenby::wallet
