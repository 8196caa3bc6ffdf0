/*
 * Finds a command's table index by name. The length index and the order check run at compile time,
 * so an unsorted table fails the build and match_command can rely on the order for its binary
 * search.
 */
#include "commands/command_names.h"

#include <algorithm>

namespace solvenby::commands {
namespace {

// begin[n] is the first index of a name of length n; begin[n + 1] ends them.
constexpr std::array<std::size_t, kLongestName + 2> make_length_index() {
  // Two extra slots: lengths start at 0, and the longest, 26, needs begin[27], which is 259, as
  // its end.
  std::array<std::size_t, kLongestName + 2> begin{};
  for (std::size_t n = 0; n < begin.size(); ++n) {
    std::size_t i = 0;
    while (i < kCommandNames.size() && kCommandNames[i].name.size() < n) ++i;
    begin[n] = i;
  }
  return begin;
}
constexpr auto kLengthIndex = make_length_index();

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kCommandNames.size(); ++i) {
    const auto& a = kCommandNames[i - 1].name;
    const auto& b = kCommandNames[i].name;
    // Equal names fail too, so duplicates are rejected; once sorted, the first and last rows bound
    // every length.
    if (a.size() > b.size() || (a.size() == b.size() && !(a < b))) return false;
  }
  return kCommandNames.front().name.size() >= kShortestName &&
         kCommandNames.back().name.size() <= kLongestName;
}
static_assert(sorted_and_unique(), "the command table must be sorted by length, then bytes");

}  // namespace

std::optional<std::size_t> match_command(std::string_view name) noexcept {
  const std::size_t n = name.size();
  // This range check also keeps n + 1 inside kLengthIndex.
  if (n < kShortestName || n > kLongestName) return std::nullopt;
  const auto first = kCommandNames.begin() + static_cast<std::ptrdiff_t>(kLengthIndex[n]);
  const auto last = kCommandNames.begin() + static_cast<std::ptrdiff_t>(kLengthIndex[n + 1]);
  const auto it = std::lower_bound(first, last, name,
                                   [](const CommandName& c, std::string_view k) { return c.name < k; });
  if (it == last || it->name != name) return std::nullopt;
  return static_cast<std::size_t>(it - kCommandNames.begin());
}

}  // namespace solvenby::commands
