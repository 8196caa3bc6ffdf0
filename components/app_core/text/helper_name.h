// The shown name of a helper from the raw bytes of its record: invalid
// UTF-8 replaced, hidden and control characters dropped, the first 64
// characters, white space trimmed; a name that says "solvenby" in any case
// is empty, so no helper poses as the maker's. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace solvenby::app::helpers {

std::string clean_helper_name(std::string_view raw);

}  // namespace solvenby::app::helpers
