/*
 * Holds the toolkit rules that need no display: picking languages, wording a process end, choosing
 * between reload and restart, and judging a navigation target.
 */
#include "shell/ui/toolkit.h"

#include <algorithm>

namespace solvenby::shell {

std::vector<std::string> preferred_languages(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (std::string name : names) {
    // Cutting before the duplicate test lets "de_DE.UTF-8" and "de_DE@euro" both become "de-DE",
    // kept once at its first position.
    if (auto cut = name.find_first_of(".@"); cut != std::string::npos) name.resize(cut);
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string_view page_process_end_text(PageProcessEnd reason) {
  switch (reason) {
    case PageProcessEnd::crashed:
      return "crashed";
    case PageProcessEnd::exceeded_memory:
      return "exceeded its memory limit";
    case PageProcessEnd::ended_by_program:
      return "was ended by the program";
  }
  return "ended";
}

PageProcessWatch::Step PageProcessWatch::ended() {
  const Clock::TimePoint now = clock_.now();
  const bool again = last_ && now - *last_ < kPageProcessRepeat;
  // Stored on either outcome, so the interval runs from the latest end: ends at 0, 50 and 100
  // seconds give reload, offer, offer.
  last_ = now;
  return again ? Step::offer_restart : Step::reload;
}

bool navigation_allowed(std::string_view uri) { return page_path_of(uri).has_value(); }

}  // namespace solvenby::shell
