// The Ethereum history the wallet learns from the servers, beside the
// payments it sent itself (kept by the wallet's safety state): USDC
// transfers to and from the account, found in the token's transfer logs
// block range by block range, and ETH received, worked out from how the
// account's finalized balance moves. One record, `Kept`, kept in the open
// Ethereum state and stored sealed at rest as "eth_history.json".
//
// The scan works on a copy of the record; the caller stores the copy back
// only while the state it was taken from is still open for the same
// address. Pure logic and file work without locks; the log search is
// handed in, so the scan holds nothing while servers answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_core/coins/history_file.h"
#include "common/amount.h"
#include "common/result.h"
#include "contract/phrase.h"
#include "eth/account_state.h"
#include "eth/rpc_errors.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app::eth_history {

using amount::U128;

inline constexpr const char* kFileName = "eth_history.json";
inline constexpr std::size_t kFileCap = 2'097'152;
inline constexpr std::uint64_t kStartBelow = 50'400;
inline constexpr std::uint64_t kBlockSeconds = 12;
inline constexpr std::uint64_t kMaxWindow = 1'000;
inline constexpr std::size_t kMaxRows = 1'000;
inline constexpr std::size_t kMaxDisputed = 8;
inline constexpr std::size_t kMaxQueries = 4;

struct Since {
  std::uint64_t block = 0;
  std::uint64_t time = 0;
  bool operator==(const Since&) const = default;
};
struct Range {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const Range&) const = default;
};
struct UsdcRow {
  std::array<std::uint8_t, 32> tx{};
  std::uint64_t log_index = 0;
  std::uint64_t block = 0;
  bool incoming = false;
  std::array<std::uint8_t, 20> other{};
  std::uint64_t amount = 0;
  // Its block's time, once a server was asked (none before: the row shows
  // an estimate).
  std::optional<std::uint64_t> time;
  bool operator==(const UsdcRow&) const = default;
};
struct EthInRow {
  std::uint64_t block = 0;
  U128 amount = 0;
  std::uint64_t seen_at = 0;
  bool operator==(const EthInRow&) const = default;
};
struct Mark {
  std::uint64_t block = 0;
  U128 eth = 0;
  std::uint64_t nonce = 0;
  bool operator==(const Mark&) const = default;
};

struct Kept {
  std::string address;  // EIP-55 text of the account the record belongs to
  std::optional<Since> usdc_from;
  std::uint64_t next_block = 0;
  std::uint64_t window = kMaxWindow;
  std::vector<Range> disputed;
  std::vector<UsdcRow> usdc;       // newest first
  std::vector<EthInRow> received;  // newest first
  std::optional<Mark> mark;
  std::optional<Since> eth_from;
  bool sent_elsewhere = false;
  bool truncated = false;
  bool operator==(const Kept&) const = default;

  static Kept fresh(const std::string& address);
  // The record of "eth_history.json" for `address`; a new one when the file
  // is missing, unreadable, damaged, too large, of another address or
  // breaks an invariant. Never fails; `unreadable` tells that the file
  // could not be read at all (it must then not be written over).
  struct Loaded;
  static Loaded load(const HistorySealing& sealing, const std::string& address);
  // Writes the record sealed over the file; the error's text on failure.
  static Result<void, std::string> save(const HistorySealing& sealing, const Kept& record);
};

struct Kept::Loaded {
  Kept record;
  bool unreadable = false;
};

// The compact JSON of the record, and the record of a text (an error for
// text that does not read or breaks an invariant for `address`).
std::string to_json(const Kept& record);
Result<Kept, std::string> from_json(std::string_view text, const std::string& address);
// Whether the record keeps every rule of the file for `address`.
bool valid(const Kept& record, const std::string& address);

// The log search of one range (the servers' `usdc_transfers`).
using LogSearch = std::function<Result<::solvenby::eth::UsdcTransfers, ::solvenby::eth::EthRangeError>(std::uint64_t from,
                                                                                std::uint64_t to)>;

struct ScanOutcome {
  std::optional<std::string> error;  // why the log queries stopped early
  std::optional<Phrase> reason;      // the same as a phrase
  bool answered = false;             // at least one range was answered
  bool disputed = false;             // some answered range had a differing server
};

// The log part of a scan up to the finalized block `head`: plans at most
// four ranges (a disputed one first), asks them in order and applies them.
ScanOutcome scan_logs(Kept& record, const ::solvenby::eth::EthAddress& account, std::uint64_t head,
                      std::uint64_t now, const LogSearch& search);
// Gives up to `most` USDC rows without a time their block's time, newest
// first, from `time_of` (none: not known now, asked again later); whether
// any row changed.
bool fill_block_times(Kept& record,
                      const std::function<std::optional<std::uint64_t>(std::uint64_t)>& time_of,
                      std::size_t most);
// Applies the answered transfers of [from, to].
void apply_transfers(Kept& record, const ::solvenby::eth::EthAddress& account, std::uint64_t from,
                     std::uint64_t to, const ::solvenby::eth::UsdcTransfers& answer);
// After [from, to] was refused as too many blocks.
void shrink(Kept& record, std::uint64_t from, std::uint64_t to);
// ETH received, from the finalized balance's move since the mark and the
// wallet's own payments in between (`sent`, any order).
void work_out_received(Kept& record, const ::solvenby::eth::EthAccountState& account,
                       std::span<const safety::EthSent> sent, std::uint64_t now);
// The whole scan: logs, then ETH received.
ScanOutcome scan(Kept& record, const ::solvenby::eth::EthAddress& account, const ::solvenby::eth::EthAccountState& state,
                 std::span<const safety::EthSent> sent, std::uint64_t now, const LogSearch& search);

}  // namespace solvenby::app::eth_history
