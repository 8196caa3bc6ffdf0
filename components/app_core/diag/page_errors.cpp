/*
 * Turns a page's report into one bounded line and decides which reports a time window still lets
 * through. Each part is flattened to one line first and cut afterwards, so the byte limits apply
 * to the cleaned text. The limiter takes no lock of its own and keeps its counts between calls.
 */
#include "app_core/diag/page_errors.h"

#include <fmt/format.h>

#include "common/unicode_props.h"
#include "common/utf8.h"
#include "wallet_core/text/text_safety.h"

namespace solvenby::diag {

namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
constexpr std::string_view kBreak = " | ";

// The text's lines, each trimmed and cleaned, the empty ones left out,
// joined by " | ".
std::string one_line(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  // With no break left, end is the text's size and at lands one past it, which ends the loop. A
  // "\r\n" pair yields an empty piece, dropped below.
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = link::clean_text(text.substr(at, end - at));
    const std::string_view trimmed = unicode::trim_white_space(line);
    if (!trimmed.empty()) {
      if (!out.empty()) out += kBreak;
      out += trimmed;
    }
    at = end + 1;
  }
  return out;
}

// The text in at most `bytes` bytes: whole, or cut before a character and
// ended with "…".
std::string bounded(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  if (bytes < kEllipsis.size()) return {};
  // The ellipsis takes 3 bytes of the limit, so a limit of 40 leaves 37 for text.
  text.resize(utf8::cut_point(text, bytes - kEllipsis.size()));
  text += kEllipsis;
  return text;
}

}  // namespace

std::string page_error_text(std::string_view screen, std::string_view message,
                            std::string_view stack) {
  std::string where = bounded(one_line(screen), kPageScreenBytes);
  if (where.empty()) where = "unknown";
  const std::string said = bounded(one_line(message), kPageErrorBytes);
  std::string trace = one_line(stack);
  // The stack has what room the message left, its separator counted.
  const std::size_t room = kPageErrorBytes - said.size();
  if (!trace.empty() && !said.empty()) {
    // After a 2000-byte message room is 48, so the stack gets 45 bytes; with 3 or fewer left it is
    // dropped whole.
    trace = room > kBreak.size() ? bounded(std::move(trace), room - kBreak.size()) : std::string();
  } else {
    trace = bounded(std::move(trace), room);
  }
  std::string out = fmt::format("page error on {}: {}", where, said);
  if (!trace.empty()) {
    if (!said.empty()) out += kBreak;
    out += trace;
  }
  return out;
}

std::string page_errors_held_text(std::uint64_t count) {
  return fmt::format("{} more page errors were not written", count);
}

PageErrorLimit::Pass PageErrorLimit::admit(Clock::TimePoint now) {
  Pass pass;
  // Seven reports within one window give five written and two held; the next report, 60 s or more
  // after the opening one, returns untold 2 and is written itself.
  if (!opened_ || now - *opened_ >= kPageErrorWindow) {
    opened_ = now;
    written_ = 0;
    pass.untold = held_;
    held_ = 0;
  }
  if (written_ < kPageErrorsPerWindow) {
    ++written_;
    pass.write = true;
  } else {
    ++held_;
  }
  return pass;
}

}  // namespace solvenby::diag
