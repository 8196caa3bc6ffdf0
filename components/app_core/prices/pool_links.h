// The links between the wallet's mining address and its Bitcoin and
// Litecoin addresses that the pool pays merged-mining earnings to, kept in
// "pool-links.json" in the wallet folder, and the pool's answers about
// them: whether a link holds, and what the pool holds for the wallet.
//
// The file holds {"links": [...]}, newest first, at most 8, each link with
// the keys address, pool, token, btc, ltc, time (pretty, two spaces). It is
// replaced through "pool-links.json.tmp" made anew owner-only, flushed and
// renamed; a missing, unreadable or damaged file reads as no links. Each
// request to the pool blocks on the caller's thread with its own 3-second
// time-out. No state beyond the file; every function may run on any thread
// (two saves at once: the later rename wins).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/approval_gate.h"
#include "app_core/prices/pool_endpoints.h"
#include "app_core/prices/pool_stats.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "http/http_client.h"

namespace solvenby::pool {

inline constexpr std::string_view kLinksFile = "pool-links.json";
inline constexpr std::size_t kMaxLinks = 8;
inline constexpr std::size_t kMaxLinkAnswer = 4'096;
inline constexpr std::size_t kMaxHoldingQueries = 4;
inline constexpr std::size_t kMaxParents = 4;
inline constexpr std::uint64_t kMaxHoldingAmount = 10'000'000'000'000'000;  // 10^16
inline constexpr std::string_view kTokenHeader = "X-Solvenby-Token";

struct PoolLink {
  std::string address;  // the wallet's mining address
  std::string pool;     // the pool's address the link was made with
  std::string token;    // the pool's answer, 64 hex digits
  std::optional<std::string> btc;
  std::optional<std::string> ltc;
  std::uint64_t time = 0;  // Unix seconds
  static json::Read<PoolLink> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const PoolLink&) const = default;
};

struct PoolLinks {
  std::vector<PoolLink> links;  // newest first

  // What folder/"pool-links.json" holds (its first 8 links); none on any
  // failure.
  static PoolLinks load(const std::filesystem::path& wallet_folder);
  // Drops every link of the same address, puts `link` first, keeps 8.
  void upsert(PoolLink link);
  // Replaces the file; the writer's text or kSaveFailedSaid.
  static MessageOr<void> save(const PoolLinks& links, const std::filesystem::path& wallet_folder);
  // The first link of `address`, or null.
  const PoolLink* find(std::string_view address) const;

  static json::Read<PoolLinks> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const PoolLinks&) const = default;
};

// The pool's address to sign a link with: the built-in pool's own, a
// custom pool's from its statistics.
MessageOr<std::string> check_before_link(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                         std::uint8_t network, std::chrono::milliseconds timeout = kPoolTimeout);

// Posts a signed link; the pool's token, or the sentence for the failure.
MessageOr<std::string> post_link(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                 std::string_view mining_address, const std::optional<std::string>& btc,
                                 const std::optional<std::string>& ltc, std::uint64_t time,
                                 std::string_view signature, std::chrono::milliseconds timeout = kPoolTimeout);

// Whether the pool shows the link of `address` (its "parents" is a list);
// none when that can't be told.
std::optional<bool> fetch_link_state(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                     std::uint8_t network, std::string_view address,
                                     std::string_view token,
                                     std::chrono::milliseconds timeout = kPoolTimeout);

// What the pool holds for one coin, summed over the addresses asked.
struct Holding {
  std::string coin;  // "SLVB", "BTC" or "LTC"
  std::uint64_t maturing = 0;
  std::uint64_t owed = 0;
  std::uint64_t in_payout = 0;
  bool address_set = false;
  bool operator==(const Holding&) const = default;
};

struct HoldingQuery {
  std::string address;
  std::optional<std::string> token;
  bool operator==(const HoldingQuery&) const = default;
};

// Reads one holdings answer of `network`; none when it is spoiled.
std::optional<std::vector<Holding>> read_holdings(const nlohmann::json& answer,
                                                  std::uint8_t network);

// The first 4 queries (an address that can't stand in a path skipped),
// each answer read and all added up per coin, SLVB first; none when any
// request or answer fails.
std::optional<std::vector<Holding>> fetch_holdings(const http::HttpClient& client,
                                                   const PoolEndpoint& endpoint,
                                                   std::uint8_t network,
                                                   const std::vector<HoldingQuery>& queries,
                                                   std::chrono::milliseconds timeout = kPoolTimeout);

// One row of the holdings (keys coin, maturing, owed, inPayout, any,
// addressSet); the amounts with 8 decimals.
struct PoolCoinHolding {
  std::string coin;
  std::string maturing;
  std::string owed;
  std::string in_payout;
  bool any = false;
  bool address_set = false;
  bool operator==(const PoolCoinHolding&) const = default;
};
std::vector<PoolCoinHolding> holding_rows(const std::vector<Holding>& holdings);

// The reply of the holdings command: the rows, per coin (key coins).
struct PoolHoldings {
  std::vector<PoolCoinHolding> coins;
  bool operator==(const PoolHoldings&) const = default;
};

// What the pool and this wallet know of the mining address's link (keys
// linkedBtc, linkedLtc, linked, btc, ltc, confirmed).
struct PoolLinkState {
  std::optional<std::string> linked_btc;
  std::optional<std::string> linked_ltc;
  bool linked = false;
  std::optional<std::string> btc;  // the wallet's receive addresses now
  std::optional<std::string> ltc;
  std::optional<bool> confirmed;  // none without a link or an answer
  bool operator==(const PoolLinkState&) const = default;
};

// What the user is asked before `words` are signed for the pool whose
// statistics are at `base_url`: its last sentence says whether the link
// travels encrypted (an https base) or not.
ApprovalRequest link_request(std::string_view words, const std::optional<std::string>& base_url);

// The refusals as messages, each by its phrase's key.
inline constexpr contract::FixedMessage kSaveFailedSaid{"refusals.poolSaveFailed"};
inline constexpr contract::FixedMessage kNoPoolSaid{"refusals.poolNone"};
inline constexpr contract::FixedMessage kUnreachableSaid{"refusals.poolUnreachable"};
inline constexpr contract::FixedMessage kNotOwnAddressSaid{"refusals.poolNotOwnAddress"};
inline constexpr contract::FixedMessage kRefusedSaid{"refusals.poolRefused"};
inline constexpr contract::FixedMessage kUnreadableSaid{"refusals.poolUnreadable"};
inline constexpr contract::FixedMessage kNotUnderstoodSaid{"refusals.poolNotUnderstood"};
inline constexpr contract::FixedMessage kNoCoinSaid{"refusals.poolNoCoin"};
inline constexpr contract::FixedMessage kNotLinkedSaid{"refusals.poolNotLinked"};
inline constexpr contract::FixedMessage kTakenNotSavedSaid{"refusals.poolTakenNotSaved"};

}  // namespace solvenby::pool
