// The Solana account's history as the wallet keeps it in
// "sol_history.json" (sealed at rest, through history_file): the read
// transactions, the signatures still waiting to be read, the ones the
// servers no longer keep, the holes still to be listed and where listing
// of older signatures goes on, the own payments on their way; and the
// refresh that brings it up to date from the servers' signature pages
// (newest first, 25 to a page) and transaction reads.
//
// Invariants, checked on load and kept by every change: "seen", "listed"
// and "unavailable" are each ordered by slot, newest first, ties by id
// ascending; an id occurs at most once over the three; "older" and
// "reached_end" are never both set; the last gap is worked on first.
//
// Pure data and file work; the owner (coins/sol/solana.h) serialises use.
// refresh_history asks servers and must run with no lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/history_file.h"
#include "app_core/text/small_checks.h"
#include "contract/phrase.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"
#include "sol/history.h"
#include "sol/rpc.h"

namespace solvenby::app::sol_history {

inline constexpr std::string_view kFileName = "sol_history.json";
inline constexpr std::size_t kFileCap = 2'097'152;
inline constexpr std::size_t kPage = 25;
inline constexpr std::size_t kMaxSeen = 1'000;
inline constexpr std::size_t kMaxListed = 300;
inline constexpr std::size_t kMaxUnavailable = 300;
inline constexpr std::size_t kMaxGaps = 4;
// A newest page is ignored while more than this many wait to be read.
inline constexpr std::size_t kNewestPauseAbove = 275;
inline constexpr std::size_t kReadsPerRefresh = 10;
inline constexpr std::size_t kOlderPagesPerRefresh = 4;
inline constexpr std::uint64_t kNullRetry = 3'600;
inline constexpr std::uint32_t kNullsUnavailable = 3;

// One read transaction.
struct Seen {
  std::string id;
  std::uint64_t slot = 0;
  std::optional<std::uint64_t> time;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t fee = 0;
  bool paid_fee = false;
  bool failed = false;
  bool plain = false;
  bool operator==(const Seen&) const = default;
  static json::Read<Seen> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};

// One signature waiting for its transaction (also an unavailable one).
struct Listed {
  std::string id;
  std::uint64_t slot = 0;
  std::optional<std::uint64_t> time;
  bool disputed = false;
  std::uint32_t tries = 0;
  std::uint32_t nulls = 0;
  std::uint64_t retry_at = 0;
  bool operator==(const Listed&) const = default;
  static json::Read<Listed> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};

// A hole in the listing: the signatures older than `before`, down to a
// slot below `floor` (the newest slot known when it was found) or a
// signature already known.
struct Gap {
  std::string before;
  std::uint64_t floor = 0;
  bool operator==(const Gap&) const = default;
  static json::Read<Gap> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};

// A payment this wallet signed and keeps offering to the servers until a
// block holds it or its blockhash expired: written before any server sees
// it, so a start after a kill or a lock still knows it.
struct Sending {
  std::string id;         // the signature's text
  std::string tx;         // the signed transaction, base64
  std::string blockhash;  // the one it was signed over
  std::uint64_t hold_id = 0;
  std::string to;
  std::uint64_t lamports = 0;
  bool recorded = false;  // its recipient is on the paid list
  std::uint64_t signed_at = 0;  // Unix seconds; 0 in files from before it was kept
  bool operator==(const Sending&) const = default;
  static json::Read<Sending> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};
inline constexpr std::size_t kMaxSending = 50;

// When this wallet sent a payment that a block has since taken: its rows
// are dated then, as every coin's sent rows are, not at the block's time.
// A copy restored elsewhere never had it and dates them at their block.
struct SentAt {
  std::string id;  // the signature's text
  std::uint64_t at = 0;  // Unix seconds
  bool operator==(const SentAt&) const = default;
  static json::Read<SentAt> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
};
inline constexpr std::size_t kMaxSentAt = kMaxSeen;

using Page = std::vector<SolSignatureEntry>;

struct Kept;

// What load found: the record, and whether a save may replace the file
// (not after a read that failed: the file is then left alone).
struct Loaded;

struct Kept {
  std::string address;
  std::vector<Seen> seen;
  std::vector<Listed> listed;
  std::vector<Listed> unavailable;
  std::uint64_t unavailable_more = 0;
  std::vector<Gap> gaps;
  std::optional<std::string> older;
  bool reached_end = false;
  bool truncated = false;
  // Absent from files written before payments were kept here.
  std::vector<Sending> sending;
  // Absent from files written before send times were kept; newest last.
  std::vector<SentAt> sent_at;
  bool operator==(const Kept&) const = default;

  static Kept fresh(std::string address);
  // Never fails: a missing, unreadable, oversized, foreign or inconsistent
  // file gives a fresh record for the address.
  static Loaded load(const HistorySealing& sealing, const std::string& address);
  // The compact JSON, and the record it reads back as when acceptable for
  // the address (none otherwise).
  std::string to_json() const;
  static std::optional<Kept> from_json(std::string_view text, const std::string& address);
  // Writes the file sealed; a failure is left for the next change.
  void save(const HistorySealing& sealing) const;
  // The same, saying why it failed.
  Result<void, std::string> store(const HistorySealing& sealing) const;

  bool knows(std::string_view id) const;
  // When this wallet sent the payment, while it is on its way or kept in
  // sent_at; none for one it doesn't know it sent (or sent before it kept
  // the time).
  std::optional<std::uint64_t> sent_time(std::string_view id) const;
  // Keeps the send time of a payment leaving `sending` because a block
  // took it; the oldest go past kMaxSentAt.
  void keep_sent_time(const Sending& landed);
  // Appends the page's entries as new listed ones; see the .cpp.
  bool add_listed(const Page& page, bool stop_at_floor, std::uint64_t floor, bool stop_at_known);
  void merge_newest(const Page& page);
  void extend_older(const Page& page);
  // On the last gap; true when the servers stopped listing above its floor.
  bool fill_gap(const Page& page);
  std::vector<Listed> due_listed(std::uint64_t now, std::size_t at_most) const;
  void record_seen(const Listed& entry, const SolTxSummary& summary);
  void add_seen(Seen seen);
  void note_null(std::string_view id, std::uint64_t now);
  void note_dispute(std::string_view id, std::uint64_t now);
  // What the history can't show, as phrases; notes() says them in the
  // catalog's English, in the same order.
  std::vector<Phrase> note_phrases() const;
  std::vector<std::string> notes() const;
  // The checks a file's record must pass.
  bool acceptable(const std::string& for_address) const;
};

struct Loaded {
  Kept kept;
  bool may_save = true;
};

// The wait before a transaction the servers disagreed about `tries` times
// is asked again: 300 s doubled per try, at most a day.
std::uint64_t dispute_backoff(std::uint32_t tries);

}  // namespace solvenby::app::sol_history

namespace solvenby::sol {

// What a refresh hands back to the tick.
struct HistoryRefresh {
  app::sol_history::Kept history;
  std::optional<std::string> error;
  std::optional<Phrase> reason;  // the error as a phrase
  bool first_page_disputed = false;
  bool older_disputed = false;
  bool stopped_partway = false;
  bool dissent = false;
  bool older_phase_ran = false;
};

// Mode 0: full; 1: retry after a disputed newest page; 2: after a balance
// change (newest page and reads only).
enum class RefreshMode : std::uint8_t { full = 0, first_page_retry = 1, balance_changed = 2 };

HistoryRefresh refresh_history(SolServerSet& client, const SolAddress& address,
                               app::sol_history::Kept history, std::uint64_t now, RefreshMode mode);

}  // namespace solvenby::sol
