// Small text helpers the app-core functions share: hashes and bytes as hex,
// dollar amounts to and from text, the coin ids a user picks, the backup
// quiz's word positions, the reuse of Bitcoin texts for other coins, and a
// few fixed sentences.
//
// Dollar amounts are unsigned 64-bit micro-dollars (millionths of a US
// dollar), shown as whole dollars, or dollars, a point and two cent digits
// (truncated), without a currency sign or digit grouping. The app core's
// own sentences are written here; a wallet sentence passes through as the
// wallet wrote it. Pure functions, safe from any thread (the quiz draws
// from the random source it is handed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/random.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "contract/message.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::app {

inline constexpr contract::FixedMessage kWholeDollarsSaid{"refusals.wholeDollars"};
inline constexpr contract::FixedMessage kCoinNotRecognisedSaid{"refusals.coinNotRecognised"};
inline constexpr contract::FixedMessage kLooserNeedsPasswordSaid{"refusals.looserNeedsPassword"};
inline constexpr contract::FixedMessage kLooserWrongPasswordSaid{"refusals.looserWrongPassword"};
// The phrase of the key error's "random number generator failed".
inline constexpr std::string_view kRandomGeneratorFailedKey = "refusals.randomGeneratorFailed";
// The refusal of an ETH amount that isn't a number of at most 9 decimals.
inline constexpr contract::FixedMessage kEthAmountSaid{"refusals.ethAmountNumber"};
// The refusal of every inheritance plan step on the main network.
inline constexpr contract::FixedMessage kPlansMainnetSaid{"refusals.plansMainnet"};

// The hash's 64 lower-case hexadecimal digits.
std::string hash_hex(const Hash256& hash);
// Two lower-case hexadecimal digits per byte, first byte first.
std::string hex_text(ByteView bytes);

// Whole dollars alone ("12") when the amount is a whole number of dollars,
// else dollars, "." and the cents rounded down as two digits ("12.05";
// 12,345 micro-dollars give "0.01", 5,000 give "0.00").
std::string usd_text(std::uint64_t micro_dollars);
// a / 100, ".", a mod 100 as two digits: 1234 gives "12.34", 5 "0.05".
std::string hundredths_text(std::uint64_t hundredths);
// Basis points as a percentage with two decimals: 735 "7.35", 5 "0.05".
std::string apr_percent_text(std::uint64_t basis_points);

// No text: none. Otherwise the text without White_Space at either end must
// be ASCII digits only (no sign) of a value from 1 to 1,000,000,000, which
// is returned times 1,000,000; anything else is kWholeDollarsSaid.
MessageOr<std::optional<std::uint64_t>> parse_whole_dollars(
    std::optional<std::string_view> text);

// The refusal of a change to the spending limits as the user reads it: the
// keystore's password refusal (a missing or wrong password) becomes
// kLooserWrongPasswordSaid when a password was given and
// kLooserNeedsPasswordSaid when not; any other error is its own sentence
// (with the page's words for it when there are some).
contract::Message safety_change_error_text(WalletError e, bool password_given);

// "<txid>:<index>": the text up to the first ":" is 64 hexadecimal digits
// (either case), the rest a decimal u32 with an optional leading "+" and
// nothing else. Any failure is kCoinNotRecognisedSaid.
MessageOr<OutPoint> parse_coin_id(std::string_view text);

// min(n, 3) distinct word positions from 0 to n - 1, ascending. Each draw
// takes one byte b from `random`: the position is b when b < n, else
// b mod n; a position already chosen is drawn again. A failing source
// gives its sentence (the key error's "random number generator failed",
// with kRandomGeneratorFailedKey as its phrase).
MessageOr<std::vector<std::size_t>> pick_quiz_positions(std::size_t n, const RandomSource& random);

// Every "Bitcoin" (case-sensitive, left to right, not overlapping) replaced
// by `name`, so the texts of Bitcoin payments serve the other coins.
std::string replace_bitcoin_word(std::string_view text, std::string_view name);

// The sequence number that helper change `tx` carries for `stake`: that of
// the first delegation entry naming the stake (same txid and index) in the
// transaction's records, service-node records passed over. 0 when none
// names it or the records do not read: the chain numbers a stake's changes
// from 1.
std::uint32_t helper_change_value(const Transaction& tx, const OutPoint& stake);


}  // namespace solvenby::app
