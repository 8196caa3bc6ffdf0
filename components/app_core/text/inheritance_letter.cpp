/*
 * Builds the fixed waits a plan may use, words each one, and turns an heir's name, a wait label, a
 * network name and a claim code into a page and a file name. Every wait is worded through
 * wait_phrase, so a choice's label and its phrase can't disagree. The heir's name takes two
 * separate routes: letter_parts escapes it for HTML, while letter_name_part strips it down for the
 * file system. Nothing is written to disk here, and no state is kept between calls.
 */
#include "app_core/text/inheritance_letter.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app_core/text/said.h"
#include "wallet_core/keys/inheritance_code.h"
#include "wallet_core/text/text_classes.h"

namespace solvenby {

namespace misc {
// Reads the source once and appends to a separate string, so the '&' of an inserted form is never
// escaped again: "<&" becomes "&lt;&amp;". Working byte by byte is sound for UTF-8, whose
// multi-byte characters contain no ASCII bytes. Text that is already escaped would be escaped a
// second time, so pass it raw.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace misc

namespace inheritance {

namespace {
constexpr std::uint32_t kMonth = 30 * kBlocksPerDay;   // 43,200
constexpr std::uint32_t kYear = 365 * kBlocksPerDay;   // 525,600
constexpr std::uint32_t kChoiceDays[] = {180, 365, 730, 1'825};
}  // namespace

Phrase wait_phrase(std::uint32_t blocks) {
  const auto said = [](std::string_view unit, std::uint64_t n) {
    return Phrase("setup.inheritance.wait." + std::string(unit), {PhraseValue::of_count(n)});
  };
  // Must come first: below 1,440 blocks the day count is 0, and 0 % 365 == 0 would word the wait
  // as years.
  if (blocks < kBlocksPerDay) return said("testBlocks", blocks);
  // Whole days only, the rest is dropped: 1,500 blocks read as 1 day.
  const std::uint32_t days = blocks / kBlocksPerDay;
  // Only exact multiples of 365 days are worded as years: 730 days give 2, while 400 days fall
  // through to the last line and read as 400 days.
  if (days % 365 == 0) return said("years", blocks < 2 * kYear ? 1 : blocks / kYear);
  // 180 days give 6 months. The limit of a year keeps 720 days, also a multiple of 30, worded as
  // days.
  if (blocks < kYear && days % 30 == 0) return said("months", blocks / kMonth);
  return said("days", days);
}

std::string wait_text(std::uint32_t blocks) { return app::phrase_message(wait_phrase(blocks)).english(); }

std::vector<WaitChoice> wait_choices(const NetworkParams& params) {
  const std::uint32_t shortest = min_claim_wait(params);
  std::vector<WaitChoice> out;
  // Strictly less, so a shortest wait of exactly 180 days is added once, by the loop below. Both
  // steps append in ascending order, which default_wait relies on when it takes the front as the
  // shortest.
  if (shortest < kChoiceDays[0] * kBlocksPerDay)
    out.push_back({shortest, wait_text(shortest), wait_phrase(shortest)});
  for (const std::uint32_t days : kChoiceDays) {
    const std::uint32_t blocks = days * kBlocksPerDay;
    if (blocks >= shortest) out.push_back({blocks, wait_text(blocks), wait_phrase(blocks)});
  }
  return out;
}

// The year is matched by its exact block count, not by its label. The 0 for an empty list is no
// usable wait; the list is empty when the network's shortest wait is above 1,825 days.
std::uint32_t default_wait(const std::vector<WaitChoice>& choices) {
  const bool has_year = std::any_of(choices.begin(), choices.end(),
                                    [](const WaitChoice& c) { return c.blocks == kYear; });
  if (has_year) return kYear;
  return choices.empty() ? 0 : choices.front().blocks;
}

// The text is a fmt format string: literal braces, as in the style rules, must be doubled, and the
// four single pairs take name, wait, network and code in that order. Moving a paragraph that holds
// a pair means reordering the arguments too. The content policy blocks all loading and scripts,
// and allows only the inline style the page needs.
std::string letter_parts(std::string_view name, std::string_view wait_label,
                         std::string_view network, std::string_view claim_code) {
  return fmt::format(
      "<!doctype html>\n"
      "<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n"
      "<title>Solvenby inheritance letter</title>\n"
      "<style>body{{font:16px/1.5 Georgia,serif;max-width:40em;margin:2em auto;padding:0 1em}}\n"
      "code{{font-size:15px;word-break:break-all;display:block;border:1px solid "
      "#000;padding:.75em}}</style>\n"
      "</head><body>\n"
      "<h1>For {}: how to receive my Solvenby money</h1>\n"
      "<p>I have named you in an inheritance plan in my Solvenby wallet. Solvenby is a digital\n"
      "currency, and its wallet is a program that runs on a computer.</p>\n"
      "<p>Any of my money in the plan that sits untouched for <strong>{}</strong> can be moved\n"
      "by you to your own Solvenby wallet. Until then, only I can move it. When I confirm in my\n"
      "wallet that I am still here, the wait starts again for the money it moves (money I have\n"
      "staked keeps its own wait).</p>\n"
      "<h2>What to do</h2>\n"
      "<ol>\n"
      "<li>Use the Solvenby wallet program on your own computer, the one in which you made the\n"
      "\"heir code\" you gave me. If you need to install it again, get it from someone you trust;\n"
      "never install it from a link someone sends you.</li>\n"
      "<li>Open the same wallet you used to give me your \"heir code\". If you made a new one, the\n"
      "code below will not work for it.</li>\n"
      "<li>Go to Settings, then \"Security &amp; recovery\", and under Inheritance press \"Add an\n"
      "inheritance\". Type the code below exactly.</li>\n"
      "<li>Your wallet shows the money and when you can claim it. When the wait is over, press\n"
      "\"Claim\". Until you do, I can still move it, so you may see the amount change.</li>\n"
      "</ol>\n"
      "<h2>Claim code ({} network)</h2>\n"
      "<code>{}</code>\n"
      "<h2>Good to know</h2>\n"
      "<ul>\n"
      "<li>This letter holds no password, no recovery words and no keys. On its own it cannot "
      "move\n"
      "any money.</li>\n"
      "<li>Anyone who reads this code can see how much money is in the plan. Keep it "
      "private.</li>\n"
      "<li>No one from Solvenby will ever ask you for your recovery words. Anyone who does is\n"
      "trying to steal from you.</li>\n"
      "</ul>\n"
      "</body></html>\n",
      misc::escape_html(name), misc::escape_html(wait_label), misc::escape_html(network), misc::escape_html(claim_code));
}

// Filters whole code points, not bytes, so accented letters survive. Slashes, dots and quotes fall
// out, which keeps the name from changing the folder or the extension: "O'Neil/../x" becomes
// "ONeilx". Different names can end up the same, and a name of signs alone gives an empty part.
std::string letter_name_part(std::string_view name) {
  std::u32string kept;
  for (const char32_t c : text::decode_utf8(name))
    if (c == U' ' || text::is_alphanumeric(c)) kept += c;
  return text::encode_utf8(kept);
}

MessageOr<std::filesystem::path> letter_file_name(const std::filesystem::path& folder, std::string_view name) {
  const std::string part = letter_name_part(name);
  for (int n = 1; n <= 99; ++n) {
    const std::string file =
        n == 1 ? fmt::format("Solvenby inheritance letter - for {}.html", part)
               : fmt::format("Solvenby inheritance letter - for {} ({}).html", part, n);
    std::filesystem::path candidate = folder / file;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken. The error_code overload reports trouble without throwing.
    const auto status = std::filesystem::symlink_status(candidate, ec);
    if (!std::filesystem::exists(status)) return candidate;
  }
  return fail(contract::Message(kManyLettersSaid));
}

}  // namespace inheritance
}  // namespace solvenby
