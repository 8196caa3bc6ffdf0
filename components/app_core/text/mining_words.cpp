/*
 * Maps small numeric codes for lanes, pauses and GPU intensity to fixed words, and builds the
 * lines and figures shown about mining. Unknown codes are handled in two ways: some functions fall
 * back to a default word or size, others return none and leave the decision to the caller.
 */
#include "app_core/text/mining_words.h"

#include <cmath>

namespace solvenby::app {

std::string_view lane_word(std::uint8_t lane) {
  switch (lane) {
    case 0:
      return "sha256d";
    case 1:
      return "scrypt";
    case 2:
      return "RandomX";
    case 3:
      return "kawpow";
    default:
      return "unknown";
  }
}

std::optional<std::string_view> pause_word(std::uint8_t pause) {
  switch (pause) {
    case 0:
      return "battery";
    case 1:
      return "hot";
    case 2:
      return "user";
    default:
      return std::nullopt;
  }
}

// Matches exactly, so "High" gives none. The numbers must stay in step with intensity_word and
// intensity_work_size, which both treat any value other than 0 and 2 as medium.
std::optional<std::uint8_t> intensity_of(std::string_view word) {
  if (word == "low") return 0;
  if (word == "medium") return 1;
  if (word == "high") return 2;
  return std::nullopt;
}

std::string_view intensity_word(std::uint8_t intensity) {
  if (intensity == 0) return "low";
  if (intensity == 2) return "high";
  return "medium";
}

// Each step up is four times the one before: 1,048,576, then 4,194,304, then 16,777,216.
std::uint64_t intensity_work_size(std::uint8_t intensity) {
  if (intensity == 0) return 1ull << 20;
  if (intensity == 2) return 1ull << 24;
  return 1ull << 22;
}

contract::Message not_an_intensity_text(std::string_view word) {
  return contract::Message::of("refusals.gpuIntensityUnknown",
                               {std::string(word)});
}

std::optional<std::uint64_t> memory_to_free_tenths(const std::optional<engine::MemoryNote>& note) {
  // Also guards the unsigned subtraction below, which would wrap if more were available than
  // needed.
  if (!note || !note->available || *note->available >= note->needed) return std::nullopt;
  // The product can pass 64 bits for a shortfall near 2^64.
  const unsigned __int128 tenths = static_cast<unsigned __int128>(note->needed - *note->available) * 10;
  const unsigned __int128 gib = static_cast<unsigned __int128>(1) << 30;
  // Rounds up, so the figure is never less than the shortfall: 1.5 GiB gives 15, and a single
  // missing byte gives 1 rather than 0.
  return static_cast<std::uint64_t>((tenths + gib - 1) / gib);
}

std::string cpu_mining_started_line(std::uint64_t threads, std::optional<std::string_view> pool) {
  std::string line = "Mining started on " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
  if (pool) line += " for the pool at " + std::string(*pool);
  return line;
}

std::string gpu_mining_started_line(std::string_view device, std::optional<std::string_view> pool) {
  std::string line = "GPU mining started on " + std::string(device);
  if (pool) line += " for the pool at " + std::string(*pool);
  return line;
}

}  // namespace solvenby::app
