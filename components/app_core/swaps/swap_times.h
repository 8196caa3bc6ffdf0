// The words of swap deadlines (relative, or as a clock time with its day
// word), the "Refund opens" phrase, whether a taker swap is paused, and the
// SLVB chain's observed pace. Pure apart from average_block_interval, which
// reads the chain source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/records/swap_asset.h"
#include "app_core/swaps/swap_book.h"
#include "consensus/base/network_params.h"
#include "contract/phrase.h"
#include "contract/value_words.h"
#include "node_api/node_api.h"

namespace solvenby::swaps {

// Blocks the chain pace is measured over.
inline constexpr std::uint64_t kPaceBlocks = 144;

// A length of time left, rounded for saying, as every window rounds it.
using contract::RoundedSpan;
using contract::SpanUnit;
using contract::rounded_span;

// "now" once the deadline (Unix seconds) is reached; else "in about {n}
// {unit}" with the minutes left rounded up: below 120 in minutes, below
// 2,880 in hours, else in days (half units rounded up). With the clock, the
// local time (UTC offset in minutes) rounded to ten minutes in the 12-hour
// form with "today", "tomorrow" or "on {weekday}":
// "about 4:20 PM today (in 4 hours)".
std::string in_about_text(std::uint64_t now, std::uint64_t deadline, bool show_clock = false,
                          std::int32_t utc_offset_minutes = 0);

// A hold's time text when no open swap has a time to act by.
inline constexpr std::string_view kUntilItFinishes = "until it finishes";

// The three chains' tip heights, by Asset.
using ChainTips = std::array<std::uint64_t, 3>;

// "Refund opens now" once the chain's tip reached the deadline height, else
// "Refund opens in about ..." for the blocks left at the chain's block time,
// as a phrase of the page's swap texts, the time left as a span.
Phrase refund_opens_phrase(const ChainTips& tips, Asset chain, std::uint64_t deadline);

// A line of where a swap stands in the page's swap texts:
// "soon.selfSwap.stands.<name>".
Phrase stands_phrase(std::string_view name, std::vector<PhraseValue> values = {});

// Whether `record` is a taker swap giving Bitcoin or Litecoin whose own
// lock was not sent, off the regression-test network: such a swap waits
// and never locks.
bool paused_taker(Network network, const SwapRecord& record);

// The average seconds a block over the last 144 blocks of the chain (0
// when the times run backwards); none below height 144 or when a read fails.
std::optional<std::uint64_t> average_block_interval(NodeApi& chain);

}  // namespace solvenby::swaps
