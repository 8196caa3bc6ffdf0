// The reply records of the inheritance screen: the owner's plan, the
// heir's claims and the wait choices, with the counts of blocks and days
// worked out from the wallet's next block. JSON keys follow the order of
// the fields. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/text/inheritance_letter.h"
#include "wallet_core/inheritance/plans.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby::app {

struct PlanView {
  bool confirmed = false;
  std::string address;
  std::uint32_t wait_blocks = 0;
  std::string wait_label;
  std::string covered;
  std::string staked;
  std::string uncovered;
  std::string uncovered_later;
  std::string staked_outside;
  bool has_stakes = false;
  bool has_uncovered = false;
  bool has_uncovered_later = false;
  bool has_staked_outside = false;
  std::optional<std::uint64_t> blocks_until_claimable;
  bool claimable_now = false;
  std::optional<std::uint64_t> days_until_claimable;
  std::optional<std::uint64_t> stake_days_until_claimable;
  // The same waits in seconds at the network's block time, for saying them
  // in the unit that fits: minutes on a test chain, days on the main one.
  std::optional<std::uint64_t> seconds_until_claimable;
  std::optional<std::uint64_t> stake_seconds_until_claimable;
  bool refresh_due = false;
  std::string claim_code;
  Phrase wait_phrase;  // the wait_label's words for the page
  bool operator==(const PlanView&) const = default;
};

struct ClaimView {
  std::uint64_t index = 0;
  std::string wait_label;
  std::string waiting;
  std::string claimable;
  bool can_claim = false;
  std::string staked;
  bool has_stakes = false;
  std::uint64_t stakes_ready = 0;
  std::optional<std::uint64_t> days_until_claimable;
  std::optional<std::uint64_t> seconds_until_claimable;
  Phrase wait_phrase;  // the wait_label's words for the page
  bool operator==(const ClaimView&) const = default;
};

using WaitChoice = inheritance::WaitChoice;

struct InheritanceInfo {
  std::optional<PlanView> plan;
  std::string leftovers;
  bool has_leftovers = false;
  std::vector<ClaimView> claims;
  bool claims_lost = false;
  std::vector<WaitChoice> wait_choices;
  std::uint32_t default_wait = 0;
  bool operator==(const InheritanceInfo&) const = default;
};

// `next` is the wallet's tip height + 1: the first block a move could be in;
// `block_time` the network's seconds per block.
PlanView plan_view(const inheritance::PlanInfo& plan, std::uint64_t next, std::uint64_t block_time);
ClaimView claim_view(const ClaimedHoldings& claim, std::uint64_t next, std::uint64_t block_time);

}  // namespace solvenby::app
