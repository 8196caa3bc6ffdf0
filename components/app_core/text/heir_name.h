// The check of the heir's name a letter is written for. Its own file: the
// text-safety header cannot share a translation unit with the consensus
// headers (both declare a `message`). Pure; any thread.
#pragma once

#include <string_view>

namespace solvenby::inheritance {

// Whether a trimmed heir's name may head a letter: well-formed UTF-8 of 1
// to 40 characters, without hidden or control characters (unchanged by
// link::clean_text), holding at least one letter or digit.
bool heir_name_ok(std::string_view trimmed);

}  // namespace solvenby::inheritance
