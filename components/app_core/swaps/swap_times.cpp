/*
 * Turns swap deadlines into wording and measures a chain's pace. The clock text shifts Unix
 * seconds by the UTC offset, rounds, then splits the result into day and time of day with floored
 * 128-bit division. Refund deadlines are block heights instead, turned into seconds through the
 * chain's block time. Nothing is kept between calls.
 */
#include "app_core/swaps/swap_times.h"

#include <fmt/format.h>

#include "common/checked_math.h"

namespace solvenby::swaps {

namespace {

using I128 = __int128;

// Plain division truncates toward zero; flooring keeps times before 1970 on the right day: -1 /
// 86,400 gives day -1, not 0.
I128 floor_div(I128 a, I128 b) {
  const I128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
I128 floor_mod(I128 a, I128 b) {
  return a - floor_div(a, b) * b;
}

// "{n} {unit}{s}" of the time left (more than zero).
std::string left_text(std::uint64_t seconds) {
  // Indexed by SpanUnit's value, so the order must match that enum.
  constexpr std::string_view kUnits[] = {"minute", "hour", "day"};
  const RoundedSpan span = rounded_span(seconds);
  return fmt::format("{} {}{}", span.count, kUnits[static_cast<std::size_t>(span.unit)], span.count >= 2 ? "s" : "");
}

constexpr std::string_view kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};

}  // namespace

std::string in_about_text(std::uint64_t now, std::uint64_t deadline, bool show_clock,
                          std::int32_t utc_offset_minutes) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (deadline <= now) return "now";
  const std::string left = left_text(deadline - now);
  if (!show_clock) return "in about " + left;
  const I128 offset = static_cast<I128>(utc_offset_minutes) * 60;
  // Adding 300 rounds to the nearest ten minutes. The day is taken from the rounded time, so 11:55
  // PM today reads "12:00 AM tomorrow".
  const I128 t = floor_div(static_cast<I128>(deadline) + offset + 300, 600) * 600;
  const I128 of_day = floor_mod(t, 86'400);
  const auto h = static_cast<unsigned>(of_day / 3'600);
  const auto minute = static_cast<unsigned>(of_day / 60 % 60);
  const unsigned h12 = h % 12 == 0 ? 12 : h % 12;
  const I128 day = floor_div(t, 86'400);
  const I128 today = floor_div(static_cast<I128>(now) + offset, 86'400);
  std::string day_word;
  if (day == today) {
    day_word = "today";
  } else if (day == today + 1) {
    day_word = "tomorrow";
  } else {
    // Day 0, 1 January 1970, was a Thursday.
    day_word = fmt::format("on {}", kWeekdays[static_cast<std::size_t>(floor_mod(day + 3, 7))]);
  }
  return fmt::format("about {}:{:02} {} {} (in {})", h12, minute, h < 12 ? "AM" : "PM", day_word,
                     left);
}

Phrase refund_opens_phrase(const ChainTips& tips, Asset chain, std::uint64_t deadline) {
  const std::uint64_t tip = tips[static_cast<std::size_t>(chain)];
  if (tip >= deadline) return stands_phrase("refundOpensNow");
  // The tip is below the deadline here, so the difference can't wrap; a huge product saturates.
  const std::uint64_t wait = checked::sat_mul(deadline - tip, block_seconds(chain));
  return stands_phrase("refundOpensIn", {PhraseValue::of_span(wait)});
}

Phrase stands_phrase(std::string_view name, std::vector<PhraseValue> values) {
  return Phrase("soon.selfSwap.stands." + std::string(name), std::move(values));
}

bool paused_taker(Network network, const SwapRecord& record) {
  return !record.maker && !record.our_lock_txid && network != Network::regtest && record.give != Asset::slvb;
}

std::optional<std::uint64_t> average_block_interval(NodeApi& chain) {
  const auto tip = chain.tip();
  // Keeps the height subtraction from wrapping; at exactly 144 the older block is height 0.
  if (!tip || tip->height < kPaceBlocks) return std::nullopt;
  const auto older_id = chain.block_id_at(tip->height - kPaceBlocks);
  if (!older_id || !*older_id) return std::nullopt;
  const auto newer = chain.header(tip->id);
  const auto older = chain.header(**older_id);
  if (!newer || !*newer || !older || !*older) return std::nullopt;
  // Whole seconds, remainder dropped: 86,500 / 144 gives 600.
  return checked::sat_sub((*newer)->header.time, (*older)->header.time) / kPaceBlocks;
}

}  // namespace solvenby::swaps
