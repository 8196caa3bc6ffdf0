/*
 * Turns hashes, dollar amounts and other figures into display text, and typed dollars and coin ids
 * back into checked values. Both parsers test the form first with all_digits and then the size
 * with digits_value, and every failure becomes one fixed refusal. The remaining functions word a
 * password refusal, draw the quiz positions, swap a coin's name into a text and read a sequence
 * number from a transaction's records. Nothing is kept between calls.
 */
#include "app_core/text/text_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <variant>

#include "app_core/text/error_text.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby::app {

namespace {

constexpr std::uint64_t kMicrosPerDollar = 1'000'000;
constexpr std::uint64_t kMicrosPerCent = 10'000;
constexpr std::uint64_t kMostWholeDollars = 1'000'000'000;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits' value when it fits in T; nothing on overflow. `s` holds
// digits only.
template <class T>
std::optional<T> digits_value(std::string_view s) {
  // The caller picks the width through T: "4294967296" is refused as a 32-bit coin index, whose
  // largest value is 4294967295, but fits the 64-bit dollar amount.
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_password_refusal(const WalletError& e) {
  // Both the outer kind and the wrapped error must match. Other keystore failures return false, so
  // safety_change_error_text leaves them their own wording.
  if (e.kind != WalletError::Kind::Keystore) return false;
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  return k && k->kind == KeystoreError::Kind::WrongPassword;
}

}  // namespace

std::string hash_hex(const Hash256& hash) {
  return hashes::write_hash_hex(hash);
}

std::string hex_text(ByteView bytes) {
  return hex::encode(bytes);
}

std::string usd_text(std::uint64_t micro_dollars) {
  const std::uint64_t dollars = micro_dollars / kMicrosPerDollar;
  const std::uint64_t rest = micro_dollars % kMicrosPerDollar;
  // The test is on the micro-dollars, not on the cents shown: 12,000,000 gives "12", while
  // 12,005,000 has a rest of 5,000 and gives "12.00".
  if (rest == 0) return fmt::format("{}", dollars);
  return fmt::format("{}.{:02}", dollars, rest / kMicrosPerCent);
}

std::string hundredths_text(std::uint64_t hundredths) {
  return fmt::format("{}.{:02}", hundredths / 100, hundredths % 100);
}

std::string apr_percent_text(std::uint64_t basis_points) { return hundredths_text(basis_points); }

MessageOr<std::optional<std::uint64_t>> parse_whole_dollars(
    std::optional<std::string_view> text) {
  if (!text) return std::optional<std::uint64_t>{};
  const std::string_view s = unicode::trim_white_space(*text);
  const auto value = all_digits(s) ? digits_value<std::uint64_t>(s) : std::nullopt;
  // The upper limit is checked before the multiplication below, which therefore can't overflow: at
  // most 1,000,000,000 * 1,000,000 = 10^15.
  if (!value || *value == 0 || *value > kMostWholeDollars)
    return fail(contract::Message(kWholeDollarsSaid));
  return std::optional<std::uint64_t>{*value * kMicrosPerDollar};
}

contract::Message safety_change_error_text(WalletError e, bool password_given) {
  if (is_password_refusal(e))
    return password_given ? contract::Message(kLooserWrongPasswordSaid)
                          : contract::Message(kLooserNeedsPasswordSaid);
  return wallet_error_message(e);
}

MessageOr<OutPoint> parse_coin_id(std::string_view text) {
  const auto refused = [] { return fail(contract::Message(kCoinNotRecognisedSaid)); };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refused();
  const auto txid = hashes::parse_hash_hex(text.substr(0, colon));
  std::string_view index = text.substr(colon + 1);
  // Only one plus is dropped, so "++1" leaves "+1", which all_digits refuses. An index with
  // nothing after the sign is refused as empty.
  if (index.starts_with('+')) index.remove_prefix(1);
  const auto vout = all_digits(index) ? digits_value<std::uint32_t>(index) : std::nullopt;
  if (!txid || !vout) return refused();
  return OutPoint{*txid, *vout};
}

MessageOr<std::vector<std::size_t>> pick_quiz_positions(std::size_t n, const RandomSource& random) {
  const std::size_t wanted = std::min<std::size_t>(n, 3);
  std::vector<std::size_t> chosen;
  // With n = 0 nothing is wanted and the loop is skipped, so the modulo below never divides by
  // zero. For n = 12 the bytes 30, 6, 250, 3 give 6, 6 (drawn again), 10 and 3, returned as 3, 6,
  // 10.
  while (chosen.size() < wanted) {
    std::array<std::uint8_t, 1> b{};
    if (!random.fill(b))
      return fail(contract::Message::of(std::string(kRandomGeneratorFailedKey)));
    const std::size_t pos = b[0] < n ? b[0] : b[0] % n;
    if (std::find(chosen.begin(), chosen.end(), pos) == chosen.end()) chosen.push_back(pos);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

std::string replace_bitcoin_word(std::string_view text, std::string_view name) {
  static constexpr std::string_view kWord = "Bitcoin";
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(kWord); at != std::string_view::npos;
       at = text.find(kWord, from)) {
    out.append(text.substr(from, at - from));
    out.append(name);
    // The search goes on after the matched word in the source text, so an inserted name is never
    // scanned, even if it contains "Bitcoin" itself. Parts of longer words match too: "Bitcoins"
    // becomes the name followed by "s".
    from = at + kWord.size();
  }
  out.append(text.substr(from));
  return out;
}

std::uint32_t helper_change_value(const Transaction& tx, const OutPoint& stake) {
  auto records = delegation::records_of_tx(tx);
  if (!records) return 0;
  for (const delegation::TxRecord& r : *records) {
    const auto* list = std::get_if<DelegationList>(&r);
    if (list == nullptr) continue;
    for (const DelegationItem& item : list->items)
      if (item.stake == stake) return item.sequence;
  }
  return 0;
}

}  // namespace solvenby::app
