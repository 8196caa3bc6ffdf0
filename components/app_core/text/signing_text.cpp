// The signing dialog's shown text (signing_text.h).
#include "app_core/text/signing_text.h"

#include "wallet_core/text/text_safety.h"

namespace solvenby::app {

std::string clean_lines(std::string_view text, std::string (*clean)(std::string_view)) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    // The piece after the last line feed is cleaned too, even when empty: "a\n" gives "a", a line
    // feed and an empty piece, so the final line feed stays. An empty text still calls `clean`
    // once.
    out += clean(
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

std::string signing_shown_text(std::string_view message) {
  return clean_lines(message, link::clean_text);
}

}  // namespace solvenby::app
