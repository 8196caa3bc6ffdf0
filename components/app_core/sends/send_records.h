// The reply records of the own-chain send, staking and safety screens, and
// the pure pieces of their arithmetic: the payment preview and the unlock
// wait of a staking action (the dollar texts are text_helpers.h's).
// JSON keys follow the order of the fields. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "contract/phrase.h"
#include "wallet_core/spend/spend_building.h"

namespace solvenby::app {

// What the user is shown before confirming an own-chain payment.
struct SendPreview {
  std::string address;
  std::string amount;
  std::string fee;    // empty for a payment that must wait
  std::string total;  // empty for a payment that must wait
  std::optional<std::string> lookalike_of;
  std::optional<std::string> to_name;
  std::optional<std::string> inheritance;
  // A payment that must wait: today's payments to new addresses with it,
  // the total held against the large-payment threshold.
  std::optional<std::string> new_address_total;
  std::uint64_t fee_per_byte = 0;
  std::uint32_t coins_chosen = 0;
  std::uint32_t combines = 0;
  bool new_recipient = false;
  bool needs_wait = false;
  bool high_fee = false;
  bool choices_dropped = false;
  bool cancels_dropped = false;
  bool operator==(const SendPreview&) const = default;
};

// The preview of a built payment to `destination`: amount, fee and their
// total (the amount alone when the fee is 0 or the sum overflows), the fee
// per byte of the full encoding (a size of 0 counts as 1), the chosen
// coins capped at 2^32 - 1, high_fee when amount < 10 x fee (the product
// saturating), cancels_dropped when it replaces a dropped payment.
SendPreview payment_preview(const PreparedPayment& payment, std::string_view destination);

// The preview of a large payment to a new address, which must wait: fee
// and total empty, nothing chosen, new_recipient and needs_wait set;
// choices_dropped when coins or a fee rate had been given; the total it
// brings today's payments to new addresses to.
SendPreview waiting_preview(std::string_view destination, std::uint64_t amount, bool choices_given,
                            std::uint64_t new_address_total);

struct StakingPreview {
  std::string action;  // "stake" or "unstake"
  std::string amount;
  std::string fee;
  std::uint64_t wait_blocks = 0;
  bool operator==(const StakingPreview&) const = default;
};

struct StakeView {
  std::string id;  // "<txid lower-case hex>:<index>"
  std::optional<std::string> name;
  std::string amount;
  std::uint64_t locked_at = 0;
  std::uint64_t counts_from = 0;
  std::uint64_t blocks_until_counting = 0;
  // Unstaked now, the stake is still in the voting snapshot that governs
  // blocks up to this height, and keeps earning through it; 0 when it
  // would earn no more (voting off, or the stake not in that snapshot).
  std::uint64_t unstaked_earns_until = 0;
  // Those blocks counted from the next one; 0 with no height above.
  std::uint64_t unstaked_earns_blocks = 0;
  // Who votes for the stake, the same in full-node and light mode: "own"
  // (its own key: this computer while it runs the node), "helper" (the
  // helper node below, as the chain's delegation state names it), or
  // "unknown" (light mode before it has checked the delegations of the
  // current voter period).
  std::string earns_by = "own";
  std::optional<std::string> helper = std::nullopt;  // the helper's key text
  std::optional<std::string> helper_name = std::nullopt;  // registered name; none unregistered
  std::optional<std::string> helper_commission_percent = std::nullopt;
  bool operator==(const StakeView&) const = default;
};

struct UnlockingCoin {
  std::string amount;
  std::uint64_t blocks_until_spendable = 0;
  bool operator==(const UnlockingCoin&) const = default;
};

// The staking page: the wallet's stakes and rewards, the network's staking
// figures and the finality signer's state on this computer.
struct StakingInfo {
  std::string spendable;
  std::string staked;
  std::string unlocking;
  std::string burned;
  std::vector<StakeView> stakes;
  std::vector<UnlockingCoin> unlocking_coins;  // on their way back from unstaking
  std::string min_stake;
  std::uint64_t stake_age_blocks = 0;
  std::uint64_t unlock_delay_blocks = 0;
  std::string rewards_earned;
  std::string finality_signing = "off";  // off, watching, on, stopped
  std::string apr_percent;
  std::string network_voting_stake;
  std::optional<std::uint64_t> finality_confirming_groups;
  std::optional<std::uint64_t> finality_confirming_seeds;
  std::optional<std::uint64_t> finality_seeds_connected;
  std::optional<bool> voting_active;
  std::uint64_t min_voting_stakes = 0;
  std::uint64_t voting_starts_at = 0;
  std::uint64_t blocks_until_voting = 0;
  std::uint64_t votes_cast = 0;
  std::uint64_t finality_blocks_until_on = 0;
  bool rewards_live = true;
  bool can_stake = false;
  bool finality_long_watch = false;
  std::string figures = "unavailable";  // unavailable, verified, nodes
  bool operator==(const StakingInfo&) const = default;
};

struct PendingSafetyChange {
  std::optional<std::string> daily_limit;
  std::optional<std::string> large_send;
  std::uint64_t effective_at = 0;
  bool operator==(const PendingSafetyChange&) const = default;
};

// The rate the dollar limit counts a coin at now, with today's price and,
// when the two differ, why.
struct UsdLimitRate {
  std::string asset;
  std::string rate;
  std::string today;
  std::optional<std::string> note;
  std::optional<Phrase> note_phrase{};  // note in the page's words
  bool operator==(const UsdLimitRate&) const = default;
};

struct UsdSafetyView {
  std::optional<std::string> daily_limit;
  std::optional<std::string> large_send;
  std::optional<std::string> left_today;
  bool left_today_busy = false;
  std::optional<PendingSafetyChange> pending;
  bool price_feed = false;
  std::optional<std::uint64_t> price_feed_off_at;
  // Each coin with a price, in the order the wallet first priced them.
  std::vector<UsdLimitRate> rates;
  // While less than the whole limit is left: the earliest moment more can
  // be sent, as the first part of today's spending leaves the 24-hour
  // window (Unix seconds; none while nothing counted will leave).
  std::optional<std::uint64_t> more_from{};
  bool operator==(const UsdSafetyView&) const = default;
};

struct SafetyInfo {
  std::optional<std::string> daily_limit;
  std::optional<std::string> large_send;
  std::optional<std::string> left_today;
  std::optional<PendingSafetyChange> pending;
  UsdSafetyView usd;
  bool paused = false;
  std::optional<std::uint64_t> paused_until;
  std::optional<std::uint64_t> phrase_checked_at;
  bool operator==(const SafetyInfo&) const = default;
};

// "about N unit(s)" for a wait of `seconds`: days from 172,800 seconds on,
// hours from 7,200, else minutes (at least 1), plural from 2 on.
std::string about_wait_text(std::uint64_t seconds);
// The wait that text says, in seconds: whole days, hours or minutes as
// above, so the shell's words for it give the same count.
std::uint64_t about_wait_seconds(std::uint64_t seconds);

}  // namespace solvenby::app
