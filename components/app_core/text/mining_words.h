// The words and small figures of the mining screens and the tray: lane and
// pause words of a miner engine's snapshot, the graphics card's intensity
// words with their work sizes, the memory still to free before RandomX's
// fast mode fits, and the activity-log lines of a mining start.
//
// Pure functions, safe from any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/message.h"
#include "miner/engine/engine_shared.h"

namespace solvenby::app {

// "sha256d", "scrypt", "RandomX", "kawpow" for lanes 0 to 3 (RandomX alone
// is capitalised); "unknown" for any other lane.
std::string_view lane_word(std::uint8_t lane);
// "battery" (0), "hot" (1), "user" (2); none for any other pause value
// (255: not paused).
std::optional<std::string_view> pause_word(std::uint8_t pause);

// The stored intensity of a graphics card's word, matched exactly: "low"
// 0, "medium" 1, "high" 2; none for any other text.
std::optional<std::uint8_t> intensity_of(std::string_view word);
// "low" for 0, "high" for 2, "medium" for anything else.
std::string_view intensity_word(std::uint8_t intensity);
// The work size the card's program is prepared with: 2^20 for low, 2^24
// for high, 2^22 otherwise.
std::uint64_t intensity_work_size(std::uint8_t intensity);
// "<word> is not a graphics card intensity." with the word as given.
contract::Message not_an_intensity_text(std::string_view word);

// Tenths of a GiB still to free before RandomX's full dataset fits: the
// shortfall of the free bytes below the needed ones, times 10, divided by
// 2^30 and rounded up; none without both figures or when the free bytes
// cover the need.
std::optional<std::uint64_t> memory_to_free_tenths(const std::optional<engine::MemoryNote>& note);
// The reading when it is a finite number, else none. (Inline: the status
// asks for each engine's on every poll.)
inline std::optional<float> finite_reading(std::optional<float> reading) {
  if (!reading || !std::isfinite(*reading)) return std::nullopt;
  return reading;
}

// "Mining started on <n> thread|threads", then " for the pool at <pool>"
// when a pool text is given.
std::string cpu_mining_started_line(std::uint64_t threads, std::optional<std::string_view> pool);
// "GPU mining started on <device>", then " for the pool at <pool>".
std::string gpu_mining_started_line(std::string_view device, std::optional<std::string_view> pool);

}  // namespace solvenby::app
