// The reply records of the helper-node screen: the helper list with the
// wallet's stakes, the delegation and helper-record previews, the set-up
// view and the wallet's own helper (what the wallet part holds for the
// helper commands between a prepare and its confirm is
// wallet_parts/staking_part.h's). Fields are in the order the front-end
// reads them; an absent optional is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/settings/helper_file.h"
#include "app_core/status/status_entries.h"
#include "app_core/text/helper_lookups.h"
#include "common/hash256.h"
#include "contract/phrase.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby::app {

struct HelperNodes {
  bool available = false;
  std::optional<std::string> reason;
  // The reason's phrase, for the page to word it.
  std::optional<Phrase> reason_phrase;
  std::vector<HelperNodeView> helpers;
  std::vector<DelegableStake> stakes;
  std::uint64_t next_boundary = 0;
  std::uint64_t blocks_until_boundary = 0;
  // Not shown: the largest weight one helper may carry now, which every
  // helper's row shows and the helper setup names before any is listed.
  std::optional<std::uint64_t> cap;
  bool operator==(const HelperNodes&) const = default;
};

struct DelegationPreview {
  std::string action;  // "delegate" or "revoke"
  std::optional<std::string> helper;
  std::optional<std::string> commission_percent;
  std::uint64_t stakes = 0;
  std::string amount;
  std::string fee;
  std::uint64_t blocks_until_effective = 0;
  bool operator==(const DelegationPreview&) const = default;
};

struct HelperRecordPreview {
  std::string action;  // "register", "update" or "retire"
  std::optional<std::string> name;
  std::optional<std::string> commission_percent;
  std::string fee;
  std::optional<std::uint64_t> commission_from;
  bool operator==(const HelperRecordPreview&) const = default;
};

struct HelperNodeStatus {
  std::string key;
  RunsOn runs_on = RunsOn::this_computer;
  std::string stage;
  bool registered = false;
  std::string name;
  std::optional<std::string> commission_percent;
  std::optional<std::string> pending_commission_percent;
  std::optional<std::uint64_t> pending_commission_from;
  std::string self_stake;
  std::uint32_t delegations = 0;
  std::string delegated;
  std::uint32_t seats = 0;
  std::uint32_t carried = 0;
  std::string claimed;
  std::string cap;
  std::optional<std::string> commission_earned;
  bool running_here = false;
  std::optional<std::uint64_t> uptime_secs;
  std::optional<std::uint32_t> had_peer_percent;
  std::optional<std::uint64_t> votes_signed;
  std::optional<bool> reachable;
  std::uint32_t next_seq = 1;
  // The stage for the page to say: "earn.helperRun.stage.<name>".
  Phrase stage_phrase;
  bool operator==(const HelperNodeStatus&) const = default;
};

struct HelperSetup {
  bool available = false;
  std::optional<std::string> reason;
  std::optional<Phrase> reason_phrase;
  std::optional<std::uint64_t> opens_at;
  std::optional<std::uint64_t> opens_in_secs;
  std::string min_self_stake;
  std::string cap;
  std::uint32_t active_helpers = 0;
  std::string spendable;
  Reachability reachability;
  std::optional<HelperNodeStatus> mine;
  bool operator==(const HelperSetup&) const = default;
};

}  // namespace solvenby::app
