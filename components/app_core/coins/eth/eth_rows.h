// The rows of the Ethereum history view: the wallet's own sent payments
// with their status words, the USDC transfers and ETH received of the
// history record, the sync words and the notes under the list. Pure
// functions over copies the caller took under its locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_core/coins/eth/eth_history.h"
#include "eth/account_state.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app::eth_history {

struct EthHistoryItem {
  std::string id;
  std::string asset;
  std::string direction;
  std::string amount;
  std::optional<std::string> counterparty;
  std::optional<std::string> fee;
  bool fee_is_max = false;
  std::string status;
  std::string status_words;  // for the logs; the page shows status_phrase
  Phrase status_phrase;
  std::optional<std::uint64_t> block;
  std::optional<std::uint64_t> time;
  bool time_estimated = false;
  bool derived = false;
  bool operator==(const EthHistoryItem&) const = default;
};

struct EthHistory {
  std::vector<EthHistoryItem> items;
  std::string sync = "off";
  std::string sync_words;  // for the logs; the page shows sync_phrase
  Phrase sync_phrase{"coins.line.off", {PhraseValue::of_text("ETH")}};
  bool incomplete = false;
  std::vector<std::string> notes;
  std::vector<Phrase> note_phrases;  // the notes as phrases, in the same order
  bool operator==(const EthHistory&) const = default;
};

// The status phrase of a sent payment's status ("dropped" reads by whether
// another payment took its place).
Phrase sent_status_phrase(std::string_view status, bool taken_over);
// A note under the list, its English the catalog's words for it.
void add_note(EthHistory& h, Phrase note);

// One row per sent payment, in the list's order.
std::vector<EthHistoryItem> sent_rows(std::span<const safety::EthSent> sent,
                                      const std::optional<::solvenby::eth::EthAccountState>& account);

// What the view needs of the open state.
struct ViewInput {
  const Kept* history = nullptr;
  const std::optional<::solvenby::eth::EthAccountState>* account = nullptr;
  const std::optional<std::string>* balance_error = nullptr;
  const std::optional<std::string>* history_error = nullptr;
  bool history_checked = false;
  bool history_disagree = false;
  bool own_node = false;
  // The errors' reasons as phrases (none: only their texts are known).
  const std::optional<Phrase>* balance_reason = nullptr;
  const std::optional<Phrase>* history_reason = nullptr;
};

// The reply of the history view of an open state, at most `limit` items.
EthHistory history_view(const ViewInput& in, std::span<const safety::EthSent> sent, std::uint32_t limit);

// "2026-03-07": the UTC day of a Unix time.
std::string utc_date(std::uint64_t time);

}  // namespace solvenby::app::eth_history
