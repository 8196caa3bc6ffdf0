// The page's error reports on their way to the diagnostics log.
//
// The page's texts are outside input: a report becomes one line with its
// line breaks turned into " | ", hidden and control characters dropped,
// malformed UTF-8 replaced, the screen's name cut to kPageScreenBytes and
// the message and stack together to kPageErrorBytes (a cut text ends in
// "…", never inside a character):
//   "page error on {screen}: {message} | {stack}"
// An empty screen reads "unknown"; an empty stack leaves its part out.
//
// PageErrorLimit keeps a busy page from filling the log: at most
// kPageErrorsPerWindow reports are written in a window of kPageErrorWindow
// that opens with the first report after the last window closed. The
// reports held back are counted, and the first report of the next window
// brings the line "{N} more page errors were not written" before its own.
// Pure values; the caller serialises the limit (see Diagnostics).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace solvenby::diag {

inline constexpr std::size_t kPageErrorBytes = 2048;
inline constexpr std::size_t kPageScreenBytes = 40;
inline constexpr std::size_t kPageErrorsPerWindow = 5;
inline constexpr std::chrono::seconds kPageErrorWindow{60};

// The line's text for one report (see above).
std::string page_error_text(std::string_view screen, std::string_view message,
                            std::string_view stack);

// "{count} more page errors were not written".
std::string page_errors_held_text(std::uint64_t count);

class PageErrorLimit {
 public:
  struct Pass {
    bool write = false;        // this report is written
    std::uint64_t untold = 0;  // reports held back in the window that closed, told before it
  };
  // Takes one report at `now`.
  Pass admit(Clock::TimePoint now);

 private:
  std::optional<Clock::TimePoint> opened_;
  std::size_t written_ = 0;
  std::uint64_t held_ = 0;
};

}  // namespace solvenby::diag
