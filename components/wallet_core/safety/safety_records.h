// The records of the spending-safety state as the wallet reads them back
// from JSON: the coin limits, their waiting change, the payments counted and
// held, the recipients paid, the signed transactions, the finality mark, the
// waiting Monero node, the US-dollar bucket with its Ethereum payments, the
// whole SafetyState and the "safety.json" envelope.
//
// Each deserialize takes a json::Reader positioned before a value and
// returns the record with the reader just past it, or the first failure
// (nothing partly read survives). Records come as an object (keys in any
// order, unknown keys skipped with their value, a key given twice refused,
// the first absent required key in declared order reported) or as an array
// of the values in declared order. The readers check kinds and presence
// only, never one value against another. Pure; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "wallet_core/json/json_reader.h"
#include "wallet_core/records/family.h"

namespace solvenby::safety {

using Hash32 = std::array<std::uint8_t, 32>;
using EthAddress = std::array<std::uint8_t, 20>;
using json::U128;

// ---- coin-limit records -----------------------------------------------------

// The coin spending limits in base units; both keys must be present (null
// meaning no limit recorded).
struct SafetySettings {
  std::optional<std::uint64_t> daily_limit;
  std::optional<std::uint64_t> large_send;
  static json::Read<SafetySettings> deserialize(json::Reader& r);
  bool operator==(const SafetySettings&) const = default;
};

struct PendingChange {
  SafetySettings settings;
  std::uint64_t effective_at = 0;
  static json::Read<PendingChange> deserialize(json::Reader& r);
  bool operator==(const PendingChange&) const = default;
};

struct ScheduledSend {
  std::uint64_t id = 0;
  std::string address;
  std::uint64_t amount = 0;
  std::uint64_t created_at = 0;
  std::uint64_t ready_at = 0;
  static json::Read<ScheduledSend> deserialize(json::Reader& r);
  bool operator==(const ScheduledSend&) const = default;
};

struct Spend {
  std::uint64_t id = 0;
  std::uint64_t time = 0;
  std::uint64_t amount = 0;
  Hash32 to{};
  bool known = false;
  static json::Read<Spend> deserialize(json::Reader& r);
  bool operator==(const Spend&) const = default;
};

struct Paid {
  Hash32 to{};
  std::uint64_t time = 0;
  static json::Read<Paid> deserialize(json::Reader& r);
  bool operator==(const Paid&) const = default;
};

struct SignedTx {
  std::string asset;
  Hash32 txid{};
  static json::Read<SignedTx> deserialize(json::Reader& r);
  bool operator==(const SignedTx&) const = default;
};

struct FinalityMark {
  std::uint64_t target = 0;
  std::uint64_t source = 0;
  static json::Read<FinalityMark> deserialize(json::Reader& r);
  bool operator==(const FinalityMark&) const = default;
};

struct PendingXmrNode {
  std::string url;
  std::uint64_t effective_at = 0;
  static json::Read<PendingXmrNode> deserialize(json::Reader& r);
  bool operator==(const PendingXmrNode&) const = default;
};

// ---- Ethereum payments ------------------------------------------------------

struct EthMined {
  Hash32 hash{};
  std::uint64_t block = 0;
  U128 fee = 0;
  bool success = false;
  static json::Read<EthMined> deserialize(json::Reader& r);
  bool operator==(const EthMined&) const = default;
};

struct EthSentVersion {
  Hash32 hash{};
  bool cancel = false;
  U128 max_fee = 0;
  static json::Read<EthSentVersion> deserialize(json::Reader& r);
  bool operator==(const EthSentVersion&) const = default;
};

// A payment handed to the Ethereum servers, with every version signed.
struct EthSent {
  std::uint64_t nonce = 0;
  std::string asset;
  EthAddress recipient{};
  U128 amount = 0;
  std::uint64_t signed_at = 0;
  std::vector<EthSentVersion> versions;
  std::optional<EthMined> mined;
  bool dropped = false;
  bool taken_over = false;
  static json::Read<EthSent> deserialize(json::Reader& r);
  bool operator==(const EthSent&) const = default;
};

// A signed payment on its way; keys 6 to 14 have defaults.
struct EthPending {
  std::uint64_t nonce = 0;
  Hash32 hash{};
  U128 eth_out = 0;
  std::uint64_t usdc_out = 0;
  Bytes raw;
  std::uint64_t signed_at = 0;
  std::string asset;
  EthAddress recipient{};
  U128 amount = 0;
  std::uint64_t gas_limit = 0;
  U128 max_fee_per_gas = 0;
  U128 tip = 0;
  bool cancelled = false;
  std::vector<Hash32> replaced;
  static json::Read<EthPending> deserialize(json::Reader& r);
  bool operator==(const EthPending&) const = default;
};

// ---- US-dollar records ------------------------------------------------------

// Micro-dollar limits; an absent key reads as no limit, but the array form
// needs both positions.
struct UsdSettings {
  std::optional<std::uint64_t> daily_limit;
  std::optional<std::uint64_t> large_send;
  static json::Read<UsdSettings> deserialize(json::Reader& r);
  bool operator==(const UsdSettings&) const = default;
};

struct UsdPendingChange {
  UsdSettings settings;
  std::uint64_t effective_at = 0;
  static json::Read<UsdPendingChange> deserialize(json::Reader& r);
  bool operator==(const UsdPendingChange&) const = default;
};

struct UsdSpend {
  std::uint64_t id = 0;
  std::uint64_t time = 0;
  std::uint64_t value = 0;
  Hash32 to{};
  bool known = false;
  static json::Read<UsdSpend> deserialize(json::Reader& r);
  bool operator==(const UsdSpend&) const = default;
};

struct UsdScheduledSend {
  std::uint64_t id = 0;
  std::string asset;
  std::string address;
  std::uint64_t amount_units = 0;
  std::uint64_t value = 0;
  std::uint64_t created_at = 0;
  std::uint64_t ready_at = 0;
  static json::Read<UsdScheduledSend> deserialize(json::Reader& r);
  bool operator==(const UsdScheduledSend&) const = default;
};

struct DayHigh {
  std::uint64_t day = 0;  // Unix seconds / 86,400
  std::uint64_t per_coin = 0;
  static json::Read<DayHigh> deserialize(json::Reader& r);
  bool operator==(const DayHigh&) const = default;
};

struct PriceMark {
  std::string asset;
  std::uint64_t per_coin = 0;
  std::uint64_t time = 0;
  std::uint64_t seen_wall = 0;
  std::vector<DayHigh> highs;
  bool disputed = false;
  std::uint64_t first_seen = 0;
  static json::Read<PriceMark> deserialize(json::Reader& r);
  bool operator==(const PriceMark&) const = default;
};

inline constexpr std::uint64_t kDefaultUsdDailyLimit = 1'000'000'000;  // $1,000
inline constexpr std::uint64_t kDefaultUsdLargeSend = 200'000'000;     // $200

// Every key has a default, so {} and [] both read as the default bucket.
struct UsdBucket {
  UsdSettings settings{kDefaultUsdDailyLimit, kDefaultUsdLargeSend};
  std::optional<UsdPendingChange> pending;
  std::vector<UsdSpend> spends;
  std::vector<Paid> paid;
  std::vector<UsdScheduledSend> scheduled;
  std::vector<PriceMark> latest;
  bool feed_off = false;
  std::optional<std::uint64_t> feed_off_at;
  std::vector<SignedTx> signed_txs;  // key "signed"
  std::vector<EthPending> eth_pending;
  std::vector<EthSent> eth_sent;
  static json::Read<UsdBucket> deserialize(json::Reader& r);
  bool operator==(const UsdBucket&) const = default;
};

// ---- the whole state --------------------------------------------------------

// Required: "settings", "spends", "paid", "scheduled", "next_id",
// "chain_time"; the array form needs the first eight values ("pending" and
// "paused_until" may be null there), the rest take their defaults.
struct SafetyState {
  SafetySettings settings;
  std::optional<PendingChange> pending;
  std::vector<Spend> spends;
  std::vector<Paid> paid;
  std::vector<ScheduledSend> scheduled;
  std::uint64_t next_id = 0;
  std::uint64_t chain_time = 0;
  std::optional<std::uint64_t> paused_until;
  bool pause_from_sync = false;
  std::optional<family::FamilyRecord> family;
  std::optional<std::uint64_t> chat_generation;
  std::vector<std::uint32_t> ended_plans;
  std::vector<std::string> claims;
  std::uint64_t generation = 0;
  std::optional<FinalityMark> finality_mark;
  UsdBucket usd;
  std::uint32_t swap_next = 0;
  std::vector<std::uint32_t> swap_locked;
  std::vector<std::uint64_t> swap_handed_out;
  std::vector<std::uint32_t> swap_unlocked;
  std::optional<std::string> pinned_on;
  std::optional<std::string> folder;
  std::optional<std::string> xmr_own_node;
  std::optional<PendingXmrNode> xmr_own_node_pending;
  static json::Read<SafetyState> deserialize(json::Reader& r);
  // The opened plaintext of "safety.json": one state, then only whitespace,
  // under a nesting budget of 128.
  static json::Read<SafetyState> read_text(std::string_view text);
  bool operator==(const SafetyState&) const = default;
};

// The "safety.json" envelope; all three keys required.
struct SafetyFile {
  std::uint32_t version = 0;
  std::string nonce;       // hex
  std::string ciphertext;  // hex
  static json::Read<SafetyFile> deserialize(json::Reader& r);
  // The whole file: one envelope, then only whitespace.
  static json::Read<SafetyFile> read_text(std::string_view text);
  bool operator==(const SafetyFile&) const = default;
};

}  // namespace solvenby::safety
