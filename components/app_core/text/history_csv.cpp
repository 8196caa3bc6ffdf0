/*
 * Turns the wallet's own history and those of Bitcoin, Litecoin, Solana, Monero and Ethereum into
 * one CSV text. assemble walks the lists one after the other, has a row function convert each
 * entry, counts the payments that don't read and collects a reason for whatever is missing; build
 * then sorts the rows and writes them, passing every value through cell. Bitcoin, Litecoin, Solana
 * and Monero amounts are computed in base units between parse_amount and amount_text. The wallet's
 * own amounts and the Ethereum ones stay text.
 */
#include "app_core/text/history_csv.h"

#include <fmt/format.h>

#include <algorithm>

#include "app_core/text/said.h"
#include "common/utc_calendar.h"
#include "common/utf8.h"
#include "contract/message.h"

namespace solvenby::app::history_csv {
namespace {

constexpr unsigned kCoinDecimals = 8;
constexpr unsigned kSolDecimals = 9;
constexpr unsigned kXmrDecimals = 12;
constexpr unsigned kWeiDecimals = 18;
constexpr unsigned kUsdcDecimals = 6;

// Covers the control characters, line breaks among them, and Unicode's direction marks,
// embeddings, overrides and isolates, which can make a cell display in another order than it is
// stored.
bool left_out_of_cells(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// True for empty text as well, so a caller that needs at least one digit tests for that itself.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sent and received read at `decimals`: the larger side's word and the
// difference, or none when either does not read.
struct Flow {
  bool sent;
  std::uint64_t amount;
};
std::optional<Flow> flow(std::string_view sent_text, std::string_view received_text, unsigned decimals) {
  const std::optional<std::uint64_t> sent = parse_amount(sent_text, decimals);
  const std::optional<std::uint64_t> received = parse_amount(received_text, decimals);
  if (!sent || !received) return std::nullopt;
  // Equal sides count as received with an amount of 0.
  if (*sent > *received) return Flow{true, *sent - *received};
  return Flow{false, *received - *sent};
}

// The amount and fee cells of a coin row. A send's difference holds the
// network fee, which has its own cell: the amount is what went elsewhere.
// A receipt's fee was the sender's, so its cell stays empty.
void put_flow(CsvRow& row, const Flow& f, const std::optional<std::string>& fee, unsigned decimals) {
  // Sent 1.5 and received 0.4 with a fee of 0.1 gives a difference of 1.1, an amount of 1 and a
  // fee cell of 0.1.
  std::uint64_t amount = f.amount;
  if (f.sent && fee) {
    row.fee = *fee;
    // A fee that does not read, or is larger than the difference, still fills its cell but is not
    // subtracted, so the amount cannot wrap below 0.
    if (const std::optional<std::uint64_t> units = parse_amount(*fee, decimals); units && *units <= amount)
      amount -= *units;
  }
  row.amount = amount_text(amount, decimals);
}

// Digits, then at most `decimals` of them after one point: an amount of
// any size as a history writes it.
bool plain_decimal(std::string_view text, unsigned decimals) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Stricter than parse_amount about the point: "5." is refused here, because a point must have
  // digits after it.
  if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) return false;
  return dot == std::string_view::npos || (!fraction.empty() && fraction.size() <= decimals);
}

// A cut list's cut-off time: the last kept row's, when the list was longer
// than kKeptRows and that row has a time.
template <typename T, typename TimeOf>
void cut(std::vector<T>& list, TimeOf time_of, std::vector<std::uint64_t>& cut_offs) {
  // Takes the last kept row as the point from which the list is complete, which holds only for
  // lists that come newest first.
  if (list.size() <= kKeptRows) return;
  list.resize(kKeptRows);
  if (const std::optional<std::uint64_t> t = time_of(list.back())) cut_offs.push_back(*t);
}

// Every other status reads as final, so a failed or cancelled payment gets that word too; eth_row
// tells those apart in the direction cell.
std::string eth_status(std::string_view status) {
  if (status == "waiting") return "waiting for a block";
  if (status == "confirming") return "confirmed";
  return "final";
}

}  // namespace

std::optional<CsvRow> own_row(const HistoryItem& item) {
  // An inheritance item has no row, and assemble does not count it as unreadable.
  if (item.inheritance) return std::nullopt;
  CsvRow row;
  // A negative time stands for no time; cast to unsigned it would become a huge one.
  if (item.time >= 0) row.time = static_cast<std::uint64_t>(item.time);
  row.amount = item.amount.value_or("");
  row.fee = item.fee.value_or("");
  row.txid = item.txid;
  row.coin = "SLVB";
  // The first matching kind wins, so the plain "sent" and "received" are left for items with no
  // special kind.
  if (item.mined)
    row.direction = item.staking_reward      ? "staking reward"
                    : item.helper_commission ? "helper commission"
                                             : "mining reward";
  else if (item.staking)
    row.direction = *item.staking == kStakedWord ? "staked" : "unstaked";
  else if (item.offer_fee)
    row.direction = "swap offer posting fee";
  else if (item.to_self)
    row.direction = "to self";
  else
    row.direction = item.outgoing ? "sent" : "received";
  // Tested first: an item without confirmations is waiting, whatever its other flags say.
  if (item.confirmations == 0)
    row.status = "waiting for a block";
  else if (item.possibly_cancelled)
    row.status = "possibly cancelled";
  else
    row.status = item.final ? "final" : "confirmed";
  return row;
}

std::optional<CsvRow> coin_row(const CoinEntry& entry, std::string_view ticker) {
  const std::optional<Flow> f = flow(entry.sent, entry.received, kCoinDecimals);
  if (!f) return std::nullopt;
  CsvRow row;
  row.time = entry.time;
  put_flow(row, *f, entry.fee, kCoinDecimals);
  row.txid = entry.txid;
  row.coin = std::string(ticker);
  row.direction = f->sent ? "sent" : "received";
  row.status = entry.confirmations != 0 ? "confirmed" : "waiting for a block";
  return row;
}

std::optional<CsvRow> sol_row(const SolEntry& entry) {
  const std::optional<Flow> f = flow(entry.sent, entry.received, kSolDecimals);
  if (!f) return std::nullopt;
  CsvRow row;
  row.time = entry.time;
  // For a failed payment whose difference is just its fee, this leaves an amount of 0 with the fee
  // in its own cell.
  put_flow(row, *f, entry.fee, kSolDecimals);
  row.txid = entry.txid;
  row.coin = "SOL";
  if (entry.failed)
    row.direction = "failed payment (fee)";
  else if (entry.other)
    row.direction = f->sent ? "sent (other Solana activity)" : "received (other Solana activity)";
  else
    row.direction = f->sent ? "sent" : "received";
  row.status = "finalized";
  return row;
}

// Parsing and writing back gives the amount one form, without needless zeros: "1.500" becomes
// "1.5".
std::optional<CsvRow> xmr_row(const XmrEntry& entry) {
  const std::optional<std::uint64_t> amount = parse_amount(entry.amount, kXmrDecimals);
  if (!amount) return std::nullopt;
  CsvRow row;
  row.time = entry.time;
  row.amount = amount_text(*amount, kXmrDecimals);
  // Only the wallet's own sends know their fee; a receipt's was the sender's.
  if (entry.outgoing && entry.fee) {
    const std::optional<std::uint64_t> fee = parse_amount(*entry.fee, kXmrDecimals);
    // An outgoing entry whose fee does not read loses its whole row and is counted as unreadable,
    // unlike put_flow, which keeps the row.
    if (!fee) return std::nullopt;
    row.fee = amount_text(*fee, kXmrDecimals);
  }
  row.txid = entry.txid;
  // The wallet's own send is dated when it was sent, on its way and in a
  // block alike; any other row by its block's estimated time.
  row.time_estimated = entry.time.has_value() && !entry.time_sent && entry.state != "pending";
  row.coin = "XMR";
  row.direction = entry.miner ? "mining reward" : entry.outgoing ? "sent" : "received";
  if (entry.state == "pending")
    row.status = "waiting for a block";
  else if (entry.state == "locked")
    row.status = "locked";
  else if (entry.state == "done")
    row.status = "final";
  else
    row.status = "confirmed";
  return row;
}

std::optional<CsvRow> eth_row(const EthEntry& entry) {
  if (entry.status == "dropped") return std::nullopt;
  const bool usdc = entry.asset == "USDC";
  // Only the form is checked and the text is kept as it stands: at 18 decimals a 64-bit count of
  // base units ends a little above 18 ETH, so parse_amount would refuse larger payments.
  if (!plain_decimal(entry.amount, usdc ? kUsdcDecimals : kWeiDecimals)) return std::nullopt;
  const bool sent = entry.direction == "sent";
  CsvRow row;
  row.time = entry.time;
  row.time_estimated = entry.time && entry.time_estimated;
  // The id of a derived entry is not written as a transaction id; the cell stays empty.
  if (!entry.derived) row.txid = entry.id;
  row.coin = usdc ? "USDC" : "ETH";
  row.amount = entry.amount;
  row.direction = sent ? "sent" : "received";
  // Only what was paid: a fee still counted at its most is not one yet.
  if (sent && entry.fee && !entry.fee_is_max) {
    if (!plain_decimal(*entry.fee, kWeiDecimals)) return std::nullopt;
    // The fee of a USDC payment is in ETH and can't stand in a row whose coin is USDC;
    // usdc_fee_row gives it a row of its own. It is still checked above, so a fee that does not
    // read makes the payment unreadable.
    if (!usdc) row.fee = *entry.fee;
  }
  // Nothing was paid out in either case, so the amount is 0 and just the fee remains.
  if (sent && (entry.status == "failed" || entry.status == "cancelled")) {
    row.direction = entry.status == "failed" ? "failed payment (fee)" : "cancelled payment (fee)";
    row.amount = "0";
  }
  // A cancel is a transaction of its own that moves no USDC: the chain
  // shows it as ETH, and so does the row, the same in a copy restored from
  // the chain, with its fee in ETH.
  if (usdc && sent && entry.status == "cancelled") {
    row.coin = "ETH";
    // The row is an ETH row now and can hold the fee itself. usdc_fee_row skips cancelled entries
    // for that reason; otherwise the fee would be listed twice.
    if (entry.fee && !entry.fee_is_max) row.fee = *entry.fee;
  }
  row.status = eth_status(entry.status);
  return row;
}

// Gives the second row of a sent USDC payment, a failed one included, since its fee was paid all
// the same. No row is made while the fee is still an upper bound.
std::optional<CsvRow> usdc_fee_row(const EthEntry& entry) {
  if (entry.asset != "USDC" || entry.direction != "sent" || entry.status == "dropped" ||
      entry.status == "cancelled")
    return std::nullopt;
  if (!entry.fee || entry.fee_is_max || !plain_decimal(*entry.fee, kWeiDecimals)) return std::nullopt;
  CsvRow row;
  row.time = entry.time;
  row.time_estimated = entry.time && entry.time_estimated;
  row.txid = entry.id;
  row.coin = "ETH";
  row.direction = "fee (USDC payment)";
  row.amount = "0";
  row.fee = *entry.fee;
  row.status = eth_status(entry.status);
  return row;
}

// Reads a decimal text as base units: "1.5" at 8 decimals gives 150,000,000. Outer white space is
// ignored and "5." is accepted, but ".5", a sign, or more fraction digits than `decimals`, even
// zeros, give none.
std::optional<std::uint64_t> parse_amount(std::string_view text, unsigned decimals) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string_view whole = text;
  std::string_view fraction;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (whole.empty() || fraction.size() > decimals || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  std::uint64_t units = 0;
  auto push = [&units](char digit) {
    const auto d = static_cast<std::uint64_t>(digit - '0');
    // The limit is worked out by division, because units * 10 + d could already have wrapped by
    // the time it was compared.
    if (units > (UINT64_MAX - d) / 10) return false;
    units = units * 10 + d;
    return true;
  };
  for (char c : whole)
    if (!push(c)) return std::nullopt;
  // Fills the missing fraction digits with zeros, so that the result is always in the smallest
  // unit: for "1.5" it pushes a 5 and then seven zeros.
  for (unsigned i = 0; i < decimals; ++i)
    if (!push(i < fraction.size() ? fraction[i] : '0')) return std::nullopt;
  return units;
}

std::string amount_text(std::uint64_t units, unsigned decimals) {
  std::uint64_t scale = 1;
  for (unsigned i = 0; i < decimals; ++i) scale *= 10;
  // The leading zeros must be kept: 105,000,000 units at 8 decimals leave 5,000,000, which has to
  // print as "05000000" to become 1.05 and not 1.5.
  std::string fraction = fmt::format("{:0{}}", units % scale, decimals);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) return fmt::format("{}", units / scale);
  return fmt::format("{}.{}", units / scale, fraction);
}

std::string utc_text(std::uint64_t unix_seconds) {
  const UtcDateTime t = utc_date_time(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Cleans before it looks at the first character, so a dropped character in front can't hide a sign
// behind it.
std::string cell(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char32_t c : utf8::decode(text, utf8::Malformed::Replace))
    if (!left_out_of_cells(c)) utf8::append(kept, c);
  // Spreadsheets read a cell that starts with one of these as a formula; the apostrophe makes it
  // plain text.
  if (!kept.empty() && (kept[0] == '-' || kept[0] == '=' || kept[0] == '+' || kept[0] == '@')) kept.insert(0, 1, '\'');
  // Only quotes and commas call for quoting, as line breaks were dropped above. A quote inside is
  // doubled: a"b becomes "a""b".
  if (kept.find_first_of("\",") == std::string::npos) return kept;
  std::string quoted = "\"";
  for (char c : kept) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string build(std::vector<CsvRow> rows) {
  // A row without a time is newer than every time.
  std::stable_sort(rows.begin(), rows.end(), [](const CsvRow& a, const CsvRow& b) {
    // Two rows without a time compare as equal, which the sort needs for a consistent order. Equal
    // rows keep the order they were added in, so a USDC fee row stays directly behind its payment.
    if (!a.time || !b.time) return !a.time && b.time;
    return *a.time > *b.time;
  });
  std::string text(kHeader);
  text += "\r\n";
  for (const CsvRow& row : rows) {
    const std::string cells[] = {row.time ? utc_text(*row.time) : std::string(),
                                 row.coin,
                                 row.direction,
                                 row.amount,
                                 row.fee,
                                 row.txid,
                                 row.status,
                                 !row.time ? std::string() : row.time_estimated ? "yes" : "no"};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
      if (i) text += ',';
      text += cell(cells[i]);
    }
    text += "\r\n";
  }
  return text;
}

Assembled assemble(std::vector<HistoryItem> own, MessageOr<std::vector<CoinEntry>> btc,
                   MessageOr<std::vector<CoinEntry>> ltc, const std::optional<SolHistory>& sol,
                   std::optional<MessageOr<std::vector<XmrEntry>>> xmr,
                   const std::optional<EthHistory>& eth) {
  Assembled out;
  std::vector<CsvRow> rows;
  std::vector<std::uint64_t> cut_offs;
  std::uint64_t unreadable = 0;
  // Adds to both lists at once, so that a sentence and its phrase have the same index.
  const auto leave_out = [&](std::string english, Phrase said) {
    out.reply.left_out.push_back(std::move(english));
    out.reply.left_out_phrases.push_back(std::move(said));
  };
  // "<coin>: <reason>", the reason by its phrase where it came with one.
  const auto coin_left_out = [&](std::string_view coin, const contract::Message& reason) {
    const contract::Message said = contract::Message::of("soon.reports.leftOut.coin", {coin, reason});
    leave_out(said.english(), *said.phrase());
  };
  // A coin's own line as a message: its words, with their phrase when given.
  const auto line_of = [](const std::optional<Phrase>& said, const std::string& english) {
    return worded_message(said, english);
  };
  const auto still_checking = [&](std::string_view coin) {
    const contract::Message said = contract::Message::of("soon.reports.leftOut.stillChecking", {coin});
    leave_out(said.english(), *said.phrase());
  };
  const auto notes_left_out = [&](std::string_view coin, const std::vector<std::string>& notes,
                                  const std::vector<Phrase>& said) {
    // Notes and phrases are paired by index; a note beyond the end of the phrases goes out with
    // its English words alone.
    for (std::size_t i = 0; i < notes.size(); ++i)
      coin_left_out(coin, line_of(i < said.size() ? std::optional<Phrase>(said[i]) : std::nullopt, notes[i]));
  };

  // Cut before conversion, so the limit counts history items, including those that give no row.
  cut(own, [](const HistoryItem& i) { return i.time >= 0 ? std::optional<std::uint64_t>(i.time) : std::nullopt; },
      cut_offs);
  for (const HistoryItem& item : own)
    if (std::optional<CsvRow> row = own_row(item)) rows.push_back(std::move(*row));

  const std::pair<MessageOr<std::vector<CoinEntry>>*, std::string_view> coins[] = {
      {&btc, "BTC"}, {&ltc, "LTC"}};
  for (const auto& [list, ticker] : coins) {
    // A list that failed costs only its own coin: the reason is noted and the export goes on with
    // the rest.
    if (!*list) {
      coin_left_out(ticker == "BTC" ? "Bitcoin" : "Litecoin", list->error());
      continue;
    }
    cut(**list, [](const CoinEntry& e) { return e.time; }, cut_offs);
    for (const CoinEntry& entry : **list) {
      if (std::optional<CsvRow> row = coin_row(entry, ticker))
        rows.push_back(std::move(*row));
      else
        ++unreadable;
    }
  }

  if (sol) {
    // A failed sync is reported, but the items already held are still exported below.
    if (sol->sync == "ok") {
      if (sol->incomplete) still_checking("Solana");
    } else {
      coin_left_out("Solana", line_of(sol->sync_phrase, sol->sync_words));
    }
    notes_left_out("Solana", sol->notes, sol->note_phrases);
    for (const SolEntry& entry : sol->items) {
      if (std::optional<CsvRow> row = sol_row(entry))
        rows.push_back(std::move(*row));
      else
        ++unreadable;
    }
  }

  // Three cases: no value adds neither rows nor a reason, an error adds a reason, and a list adds
  // rows.
  if (xmr && !*xmr) {
    coin_left_out("Monero", xmr->error());
  } else if (xmr) {
    cut(
        **xmr, [](const XmrEntry& e) { return e.time; }, cut_offs);
    for (const XmrEntry& entry : **xmr) {
      if (std::optional<CsvRow> row = xmr_row(entry))
        rows.push_back(std::move(*row));
      else
        ++unreadable;
    }
  }

  if (eth) {
    if (eth->sync == "ok") {
      if (eth->incomplete) still_checking("Ethereum");
    } else {
      coin_left_out("Ethereum", line_of(eth->sync_phrase, eth->sync_words));
    }
    notes_left_out("Ethereum", eth->notes, eth->note_phrases);
    for (const EthEntry& entry : eth->items) {
      // Skipped here because eth_row also returns none for a dropped entry, which would then be
      // counted as unreadable.
      if (entry.status == "dropped") continue;
      if (std::optional<CsvRow> row = eth_row(entry)) {
        rows.push_back(std::move(*row));
        // One entry can add two rows, so the row count in the reply can be higher than the number
        // of payments.
        if (std::optional<CsvRow> fee = usdc_fee_row(entry)) rows.push_back(std::move(*fee));
      } else {
        ++unreadable;
      }
    }
  }

  if (unreadable > 0)
    leave_out(fmt::format("{} {}", unreadable, unreadable == 1 ? "payment couldn't be read" : "payments couldn't be read"),
              Phrase("soon.reports.leftOut.unreadable", {PhraseValue::of_count(unreadable)}));
  // The latest cut-off counts, because only from there on is every cut list complete. The first
  // ten characters of utc_text are the date without the time.
  if (!cut_offs.empty())
    out.reply.complete_from = utc_text(*std::max_element(cut_offs.begin(), cut_offs.end())).substr(0, 10);
  // Read before the rows are moved into build, which leaves nothing dependable to count.
  out.reply.rows = rows.size();
  out.text = build(std::move(rows));
  return out;
}

}  // namespace solvenby::app::history_csv
