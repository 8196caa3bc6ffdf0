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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "wallet_core/records/family.h"
#include "wallet_core/safety/safety_error.h"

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

// A payment that went out of a scheduled send, by its transaction id: it
// counted against the limit from `counted_from`, when it was scheduled, so
// the wallet's own history counts it from then too, not from when it went.
// `asset` is "SLVB", "BTC" or "LTC".
struct HeldSent {
  std::string asset;
  Hash32 txid{};
  std::uint64_t counted_from = 0;
  static json::Read<HeldSent> deserialize(json::Reader& r);
  bool operator==(const HeldSent&) const = default;
};

// A hold taken for an own-chain payment that is prepared but not yet
// recorded as sending, written with the hold itself: a program that dies in
// between leaves it, and the next unlock settles it (the hold given back
// and the scheduled send it came out of, if any, put back, unless the
// payment went after all). `txid` is the payment's once it is built.
struct HoldMark {
  std::uint64_t hold = 0;
  std::optional<ScheduledSend> scheduled;
  std::optional<Hash32> txid;
  static json::Read<HoldMark> deserialize(json::Reader& r);
  bool operator==(const HoldMark&) const = default;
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
  // Not signed by this wallet's records but found on the chain under the
  // account's nonce (a restored wallet's earlier payments): its one
  // version is the mined one, with the fee paid as its most.
  bool found = false;
  // The version that was mined, when `mined` names one of `versions`.
  std::optional<EthSentVersion> mined_version() const;
  bool has_version(const Hash32& hash) const;
  static json::Read<EthSent> deserialize(json::Reader& r);
  bool operator==(const EthSent&) const = default;
};

// A signed payment on its way; keys 6 to 15 have defaults. `unnoted`
// holds the dollar holds (UsdSpend ids) of its versions whose recipient
// joins the paid list once the servers have taken them: kept here, so a
// lock or a restart between the hand-out and that note loses nothing.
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
  std::vector<std::uint64_t> unnoted;
  // `hash`, then every entry of `replaced` in order.
  std::vector<Hash32> hashes() const;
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
  // Raises (or adds) the high of `day` to `price`, drops days more than 7
  // before `today` and keeps the 8 newest, sorted by day.
  void record_day_high(std::uint64_t day, std::uint64_t price, std::uint64_t today);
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

// ---- what the rules take and give -------------------------------------------

// A payment of another coin as the US-dollar rules see it. `amount` and
// `fee` are in the coin's limit units, `decimals` the places of one whole
// coin in those units; `other_usd` is what the Bitcoin and Litecoin wallets'
// own histories show as sent today (micro-dollars); `paid_before` is set when
// the coin's history shows a confirmed payment to `recipient` at least a day
// old. A fee paid in another coin (USDC's, in ETH) is `fee_usd`, already in
// micro-dollars at that coin's rate, and counts as it is.
// A part of what another coin's history shows as sent today: `value` in
// micro-dollars, counted until `leaves` (Unix seconds; 2^64 - 1 while it
// has no end yet, as an unconfirmed payment).
struct Leaving {
  std::uint64_t leaves = 0;
  std::uint64_t value = 0;
  bool operator==(const Leaving&) const = default;
};

// `other_leaving` is `other_usd` part by part, for when more can be sent.
struct CoinPayment {
  std::string asset;
  std::string recipient;
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  std::uint64_t other_usd = 0;
  std::uint32_t decimals = 0;
  bool paid_before = false;
  std::uint64_t fee_usd = 0;
  std::vector<Leaving> other_leaving{};
};

// One asset's remembered price as the rules value it (micro-dollars per
// whole coin); `age` in seconds, 2^64 - 1 when the wall clock went back.
struct PriceReading {
  std::uint64_t latest = 0;
  std::uint64_t age = 0;
  std::uint64_t high = 0;
  std::uint64_t floor = 0;
  bool disputed = false;
  bool young = false;
  // max(latest, high, floor), doubled when stale, disputed or young.
  std::uint64_t pessimistic() const;
  bool operator==(const PriceReading&) const = default;
};

// Whether a settings change now waits, and until when (meaningful only when
// it waits).
struct Waiting {
  bool waiting = false;
  std::uint64_t effective_at = 0;
  bool operator==(const Waiting&) const = default;
};

template <class T>
using Rule = Result<T, SafetyError>;

inline constexpr std::uint64_t kDefaultDailyLimit = 100'000'000'000;  // 1,000 SLVB
inline constexpr std::uint64_t kDefaultLargeSend = 10'000'000'000;    // 100 SLVB
inline constexpr std::uint64_t kDay = 86'400;
inline constexpr std::uint64_t kClockLead = 7'200;  // how far the wall clock may run ahead
inline constexpr std::size_t kMaxPaid = 4'096;
inline constexpr std::size_t kMaxSigned = 1'024;
inline constexpr std::size_t kMaxPriceMarks = 256;
inline constexpr std::size_t kMaxEthPending = 16;
inline constexpr std::size_t kMaxEthSent = 500;
inline constexpr std::size_t kMaxSwapsPerDay = 10;
inline constexpr std::size_t kMaxOpenSwaps = 500;
inline constexpr std::size_t kMaxHoldMarks = 16;

// The micro-dollar floor of a coin's price ("BTC", "LTC", ...; 0 for others).
std::uint64_t usd_price_floor(std::string_view asset);
// SHA-256 of the chain name ("USDC" counts as "ETH"), a zero byte and the
// recipient text.
Hash32 recipient_hash(std::string_view asset, std::string_view recipient);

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
  std::vector<HeldSent> held_sent;
  std::vector<HoldMark> hold_marks;

  // A wallet's first state: limits of 1,000 and 100 SLVB, ids from 1, the
  // default dollar bucket.
  static SafetyState initial();
  // The state used when the file is lost or cannot be believed: the first
  // state, paused until a day after the next sync, with `ended_plans`.
  static SafetyState reset(std::vector<std::uint32_t> ended_plans);

  // The compact JSON form: every field in declared order, absent optionals
  // as null, byte fields as arrays of numbers. read_text() gives it back.
  std::string to_json() const;

  // --- time rules (`now` is the wall clock in Unix seconds) ---
  // `now` held between chain_time and chain_time + 7,200.
  std::uint64_t record_time(std::uint64_t now) const;
  // Records strictly after this are inside the 24-hour window.
  std::uint64_t window_start(std::uint64_t now) const;
  // Whether time `t` has come on both clocks.
  bool due(std::uint64_t t, std::uint64_t now) const;
  // The end of a new 24-hour wait.
  std::uint64_t wait_end(std::uint64_t now) const;

  // --- coin limits ---
  // Applies what has become due: waiting changes, the pause, the price feed
  // switch, the own Monero node, and prunes spends older than 48 hours.
  void catch_up(std::uint64_t now);
  // Pause, sync and daily limit; true when the payment is large for a new
  // recipient. Records nothing.
  Rule<bool> check_daily_limit(std::uint64_t amount, const Hash32& to, bool known,
                               std::uint64_t now, std::uint64_t history_sent);
  // check_daily_limit, the new-address rule, then a Spend; its id.
  Rule<std::uint64_t> check_own_chain_send(std::uint64_t amount, const Hash32& to, bool known,
                                           std::uint64_t now, std::uint64_t history_sent);
  // Removes the hold and its mark and puts a taken scheduled send back
  // (once).
  void release_hold(std::uint64_t hold_id, const std::optional<ScheduledSend>& scheduled);
  // Marks a hold as not yet recorded as sending, keeping the newest 16
  // (an older mark dropped only keeps its hold counted).
  void mark_hold(std::uint64_t hold_id, std::optional<ScheduledSend> scheduled);
  // Notes the built payment's id on the hold's mark; false when the hold
  // has no mark.
  bool note_hold_txid(std::uint64_t hold_id, const Hash32& txid);
  // Drops the hold's mark, keeping the hold; whether there was one.
  bool drop_hold_mark(std::uint64_t hold_id);
  // What the SLVB spends and scheduled sends of the window add up to
  // (saturating).
  std::uint64_t own_chain_used(std::uint64_t now) const;

  // --- scheduled sends and waiting changes ---
  Rule<ScheduledSend> schedule_send(std::string_view address, std::uint64_t amount,
                                    std::uint64_t now, std::uint64_t history_sent);
  // A due send, for `amount` (what it takes with its fee), recorded as a
  // known spend at the schedule's time: it counted from the moment it was
  // scheduled and is not counted again; pause and sync still apply.
  Rule<std::pair<ScheduledSend, std::uint64_t>> take_scheduled_send(std::uint64_t id,
                                                                    std::uint64_t amount,
                                                                    const Hash32& to,
                                                                    std::uint64_t now);
  Rule<UsdScheduledSend> schedule_usd_send(const CoinPayment& payment, std::uint64_t now);
  // A due scheduled payment of the same asset and recipient, for no more
  // than was scheduled: removed and recorded as a known spend with the
  // schedule's value and time (it counted from the moment it was
  // scheduled and is not counted again); pause and sync still apply.
  Rule<std::pair<UsdScheduledSend, std::uint64_t>> take_scheduled(std::uint64_t id,
                                                                  const CoinPayment& payment,
                                                                  std::uint64_t now);
  Rule<UsdScheduledSend> remove_usd_scheduled(std::uint64_t id);
  void push_usd_scheduled(UsdScheduledSend send);
  void restore_usd_scheduled(UsdScheduledSend send, std::uint64_t hold_id);
  Waiting set_xmr_node_pending(const std::optional<std::string>& url, std::uint64_t now);
  // Whether `requested` loosens `current` (a limit raised or removed).
  static bool loosens(const std::optional<std::uint64_t>& current_daily,
                      const std::optional<std::uint64_t>& current_large,
                      const std::optional<std::uint64_t>& requested_daily,
                      const std::optional<std::uint64_t>& requested_large);
  // The settings change: catch-up, the stricter of both at once, a
  // loosening waiting a day (or any waiting change dropped).
  Waiting change_settings(const SafetySettings& requested, std::uint64_t now);
  Waiting change_usd_settings(const UsdSettings& requested, std::uint64_t now);

  // --- US-dollar limits and prices ---
  void note_price(std::string_view asset, std::uint64_t price, std::uint64_t now);
  std::optional<PriceReading> usd_price(std::string_view asset, std::uint64_t now) const;
  Rule<std::uint64_t> usd_value(const CoinPayment& payment, std::uint64_t now) const;
  // The daily limit's check, then the large-payment rule: today's total to
  // new recipients and this one, this payment included, when it holds.
  Rule<std::optional<std::uint64_t>> check_daily_usd(const CoinPayment& payment, std::uint64_t now);
  Rule<std::uint64_t> check_send(const CoinPayment& payment, std::uint64_t now);
  Rule<std::uint64_t> check_usd_limit(const CoinPayment& payment, std::uint64_t now);
  // The refusal names when more can be sent (usd_more_from).
  Rule<void> check_record_limit(std::uint64_t value, std::uint64_t now, std::uint64_t other_usd,
                                std::span<const Leaving> other_leaving = {}) const;
  // The earliest moment after `now` at which what the dollar limit counts
  // (the larger of the window's records and `other`, the other coins'
  // histories) goes down, taking the chain to keep up; none without a
  // daily limit or while nothing counted will leave.
  std::optional<std::uint64_t> usd_more_from(std::uint64_t now,
                                             std::span<const Leaving> other) const;
  std::uint64_t record_usd_spend(std::uint64_t value, const Hash32& to, std::uint64_t now);
  // What the dollar spends and scheduled sends of the window add up to.
  std::uint64_t usd_used(std::uint64_t now) const;
  // The feed switch after a catch-up; off waits a day.
  Waiting set_price_feed(bool on, std::uint64_t now);
  // Appends a paid recipient, keeping the newest 4,096.
  static void note_paid(std::vector<Paid>& list, const Hash32& to, std::uint64_t time);

  // --- swap set-ups, signed transactions, Ethereum payments ---
  Rule<void> check_swap_setup(std::uint32_t number, std::uint64_t now);
  void lock_swap_number(std::uint32_t number);
  bool is_swap_locked(std::uint32_t number) const;
  std::vector<std::uint32_t> open_swap_numbers() const;
  void remember_signed(SignedTx tx);
  // Notes a payment that went out of a scheduled send (once per asset and
  // id), keeping the newest 1,024.
  void note_held_sent(HeldSent sent);
  // Whether the history entry `txid` of `asset` went out of a scheduled
  // send that was counted at or before `start`: the history, read for what
  // left after `start`, leaves it out, as the limit already counted it.
  bool counted_before(std::string_view asset, const Hash32& txid, std::uint64_t start) const;
  bool push_eth_pending(EthPending record);
  void add_eth_sent(EthSent record);
  const EthSent* find_eth_sent_by_hash(const Hash32& hash) const;

  // --- merging ---
  // `this` is the reset state, `other` a state that may be an older copy:
  // only what makes the rules stricter is carried over.
  void merge_stricter(SafetyState other);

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
