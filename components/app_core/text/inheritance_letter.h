// The words of inheritance plans and the heir's letter: a plan's wait in
// words, the wait choices a network offers, the letter's HTML page with
// every inserted value escaped, and the first free file name for the
// letter in a folder. Pure functions except letter_file_name, which asks
// the file system whether candidates exist; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "contract/message.h"
#include "consensus/base/network_params.h"
#include "contract/phrase.h"

namespace solvenby {

namespace misc {
// The text with exactly five characters replaced by their HTML forms:
// '"' by "&quot;", '&' by "&amp;", '\'' by "&#39;", '<' by "&lt;" and
// '>' by "&gt;"; every other byte is copied unchanged.
std::string escape_html(std::string_view text);
}  // namespace misc

namespace inheritance {

inline constexpr std::uint32_t kBlocksPerDay = 1'440;

// A wait of `blocks` as a phrase of the page's tables: below a day in
// blocks ("setup.inheritance.wait.testBlocks"); whole years (1 up to 729
// days, else the whole years) ".years"; whole months of 30 days below a
// year ".months"; else ".days".
Phrase wait_phrase(std::uint32_t blocks);
// The same wait in the catalog's English, for the letter and the log:
// "62 blocks (a test-network wait)", "1 year", "6 months", "1 day".
std::string wait_text(std::uint32_t blocks);

struct WaitChoice {
  std::uint32_t blocks = 0;
  std::string label;    // wait_text, for the letter and the log
  Phrase label_phrase;  // wait_phrase
  bool operator==(const WaitChoice&) const = default;
};

// The network's shortest wait first when it is below 180 days, then 180,
// 365, 730 and 1,825 days, each kept only when not below the shortest.
std::vector<WaitChoice> wait_choices(const NetworkParams& params);
// 525,600 (a year) when among the choices, else the first choice's, else 0.
std::uint32_t default_wait(const std::vector<WaitChoice>& choices);

// The letter's whole page for the heir `name` (trimmed and checked by the
// caller), the plan's wait label, the network's name and the claim code,
// each escaped. Never fails.
std::string letter_parts(std::string_view name, std::string_view wait_label,
                         std::string_view network, std::string_view claim_code);

// The name's letters, digits (in the Unicode sense) and spaces, in order.
std::string letter_name_part(std::string_view name);

inline constexpr contract::FixedMessage kManyLettersSaid{"refusals.letterFolderFull"};

// The first path in `folder`, "Solvenby inheritance letter - for NAME.html"
// then "... NAME (2).html" up to " (99)", at which nothing exists (not even
// a dangling link); kManyLettersSaid when all 99 are taken.
MessageOr<std::filesystem::path> letter_file_name(const std::filesystem::path& folder, std::string_view name);

}  // namespace inheritance
}  // namespace solvenby
