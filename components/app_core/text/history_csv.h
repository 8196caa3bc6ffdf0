// The history export as comma-separated values: one line per payment of
// the wallet's own coin, Bitcoin, Litecoin, Solana, Monero, Ethereum and
// USDC, newest first, in a file a spreadsheet opens.
//
// The file is UTF-8 without a byte-order mark; every line, the last one
// too, ends with CR LF. The header is
//   date_utc,coin,direction,amount,fee,txid,status,time_estimated
// (the first seven columns as older files have them, so a reader of those
// reads these too) and each further line holds one CsvRow's cells in that
// order, each
// through cell(): control and text-direction characters removed (so no
// line break or tab reaches the file), a leading "-", "=", "+" or "@" put
// behind an apostrophe so that no spreadsheet reads the cell as a formula,
// and a cell with a comma or a double quote enclosed in double quotes with
// its quotes doubled.
//
// Each coin's list is asked for kAskedRows rows and cut to kKeptRows; a cut
// list makes its last kept row's time a cut-off, and complete_from is the
// UTC date of the latest cut-off: from that day on every coin's rows are in
// the file. What could not be included is said in left_out, in the order
// assemble() meets it, and beside it in left_out_phrases in the page's
// texts: the coin's name and its reason (the phrase the reason's message
// came with, else its English as text), the coin still being checked, or
// the count of payments that couldn't be read. Pure functions; safe on any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/text/rows.h"
#include "common/result.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::app {

// The reply of export_history_csv.
struct CsvExport {
  std::string file;  // the chosen path's last component
  std::uint64_t rows = 0;  // data lines written (not the header)
  std::optional<std::string> complete_from;  // YYYY-MM-DD, or none when no list was cut
  std::vector<std::string> left_out;
  std::vector<Phrase> left_out_phrases;  // each of left_out in the page's texts, in the same order
  bool operator==(const CsvExport&) const = default;
};

namespace history_csv {

inline constexpr std::uint32_t kAskedRows = 10'001;
inline constexpr std::size_t kKeptRows = 10'000;
inline constexpr std::string_view kHeader = "date_utc,coin,direction,amount,fee,txid,status,time_estimated";

// One line of the file before it is written.
struct CsvRow {
  std::optional<std::uint64_t> time;  // none: the list gives no time
  std::string amount;
  std::string fee;
  std::string txid;
  std::string coin;  // "SLVB", "BTC", "LTC", "SOL", "XMR", "ETH" or "USDC"
  std::string direction;
  std::string status;
  // The time is worked out from block counts, not the block's own time:
  // "yes" in the last column (empty for a row without a time, else "no").
  bool time_estimated = false;
  bool operator==(const CsvRow&) const = default;
};

// What the export reads of a Bitcoin or Litecoin history row: amounts as
// coin texts with 8 decimals.
struct CoinEntry {
  std::string txid;
  std::string sent;
  std::string received;
  std::optional<std::string> fee;
  std::optional<std::uint64_t> time;
  std::uint64_t confirmations = 0;
};

// What the export reads of a Solana history row: amounts with 9 decimals;
// `failed` a payment that failed and only paid its fee, `other` any other
// Solana activity of the wallet.
struct SolEntry {
  std::string txid;
  std::string sent;
  std::string received;
  std::optional<std::string> fee;
  std::optional<std::uint64_t> time;
  bool failed = false;
  bool other = false;
};

// The Solana history as the export reads it: `sync` "ok" or another word
// with its sentence `sync_words`, whether older payments are still being
// checked, and the notes to pass on.
struct SolHistory {
  std::string sync = "ok";
  std::string sync_words;
  std::optional<Phrase> sync_phrase;  // `sync_words` in the page's texts
  bool incomplete = false;
  std::vector<std::string> notes;
  std::vector<Phrase> note_phrases;  // the notes' phrases, in the same order (may be fewer)
  std::vector<SolEntry> items;
};

// What the export reads of a Monero history row: amounts with 12
// decimals; `state` "pending", "confirming", "locked" or "done"; the time
// of a row in a block is counted back from the chain's tip, so an
// estimate, and a pending send's is when it was sent.
struct XmrEntry {
  std::string txid;
  bool outgoing = false;
  bool miner = false;
  std::string amount;
  std::optional<std::string> fee;
  std::optional<std::uint64_t> time;
  std::string state;
  // `time` is when this wallet sent it, not a block's estimated time.
  bool time_sent = false;
};

// What the export reads of an Ethereum history row (ETH or USDC): amounts
// as the history gives them (ETH with 18 decimals, USDC with 6, the fee
// always in ETH); `status` "waiting", "confirming", "final", "failed",
// "cancelled" or "dropped"; a fee that is only the most it can cost has
// `fee_is_max`; a `derived` row (an ETH receipt seen only as a balance
// change) has an id that is no transaction's.
struct EthEntry {
  std::string id;
  std::string asset;
  std::string direction;
  std::string amount;
  std::optional<std::string> fee;
  bool fee_is_max = false;
  std::string status;
  std::optional<std::uint64_t> time;
  bool time_estimated = false;
  bool derived = false;
};

// The Ethereum history as the export reads it, like SolHistory.
struct EthHistory {
  std::string sync = "ok";
  std::string sync_words;
  std::optional<Phrase> sync_phrase;
  bool incomplete = false;
  std::vector<std::string> notes;
  std::vector<Phrase> note_phrases;
  std::vector<EthEntry> items;
};

// The row of an own-coin history item; none for an inheritance move,
// which the file leaves out. A negative time counts as none.
std::optional<CsvRow> own_row(const HistoryItem& item);
// The row of a Bitcoin ("BTC") or Litecoin ("LTC") entry; none when its
// sent or received amount does not read.
std::optional<CsvRow> coin_row(const CoinEntry& entry, std::string_view ticker);
// The row of a Solana entry; none when its sent or received amount does
// not read.
std::optional<CsvRow> sol_row(const SolEntry& entry);
// The row of a Monero entry; none when its amount or fee does not read.
std::optional<CsvRow> xmr_row(const XmrEntry& entry);
// The row of an ETH or USDC entry; none for a payment that didn't go
// through (nothing left the account) and for an amount or fee that is not
// a plain decimal number. A failed or cancelled payment is its fee alone,
// with an amount of 0. A derived receipt has an empty txid cell. A USDC
// row's fee cell stays empty: its fee was paid in ETH and is its own row.
// A cancelled USDC payment moved no USDC: it is the ETH row of its cancel,
// as a copy restored from the chain sees it.
std::optional<CsvRow> eth_row(const EthEntry& entry);
// The ETH row of a USDC payment's fee ("fee (USDC payment)", amount 0, the
// fee in ETH, the payment's id, time and status); none for any other
// entry (a cancelled one is its own ETH row), or when the fee is unknown,
// only the most it can cost, or not a plain decimal number.
std::optional<CsvRow> usdc_fee_row(const EthEntry& entry);

// A coin amount text in base units at `decimals` places: white space at
// both ends removed, at least one integer digit, at most `decimals`
// fraction digits, ASCII digits only, fitting 64 bits; else none.
std::optional<std::uint64_t> parse_amount(std::string_view text, unsigned decimals);
// Base units as the shortest text at `decimals` places ("1.5", "0").
std::string amount_text(std::uint64_t units, unsigned decimals);
// "YYYY-MM-DD hh:mm:ss" in UTC (the year with at least 4 digits).
std::string utc_text(std::uint64_t unix_seconds);
// The text as one cell of the file (the rules at the top).
std::string cell(std::string_view text);
// The whole file: rows sorted stably newest first (rows without a time
// before all others), the header, one line per row.
std::string build(std::vector<CsvRow> rows);

// The file's text and the reply without its file name.
struct Assembled {
  std::string text;
  CsvExport reply;
};
// Everything of the export but the reading and the writing: the own
// coin's rows as history_rows gave them (at most kAskedRows), each other
// coin's list or the sentence it failed with, Solana's history when
// Solana is enabled, Monero's list (or its sentence) when Monero is on and
// Ethereum's history when Ethereum is on. Lists longer than kKeptRows are
// cut.
Assembled assemble(std::vector<HistoryItem> own, MessageOr<std::vector<CoinEntry>> btc,
                   MessageOr<std::vector<CoinEntry>> ltc, const std::optional<SolHistory>& sol,
                   std::optional<MessageOr<std::vector<XmrEntry>>> xmr = std::nullopt,
                   const std::optional<EthHistory>& eth = std::nullopt);

}  // namespace history_csv
}  // namespace solvenby::app
