// The look-alike check of a Bitcoin or Litecoin destination: the first
// address this wallet paid or saved that looks like the destination
// without being it (wallet_core's looks_alike over the lower-cased texts).
// Pure functions; the caller gathers the candidates under its own locks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/records/coin_send_record.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app {

// The candidates in the order they are compared: the destinations of the
// payments sent (oldest first), then the address book's addresses in its
// order (an address-book error adds none).
std::vector<std::string> lookalike_candidates(std::span<const swaps::BtcSendRecord> sent,
                                              const Wallet& wallet);

// The first candidate, as written, that looks like `destination` once
// both are lower-cased (ASCII letters only); none when none does.
std::optional<std::string> first_lookalike(std::string_view destination,
                                           std::span<const std::string> candidates);

}  // namespace solvenby::app
