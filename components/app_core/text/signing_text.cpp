// The signing dialog's shown text (signing_text.h).
#include "app_core/text/signing_text.h"

#include "wallet_core/text/text_safety.h"

namespace solvenby::app {

std::string signing_shown_text(std::string_view message) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = message.find('\n', start);
    out += link::clean_text(
        message.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

}  // namespace solvenby::app
