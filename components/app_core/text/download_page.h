// The maker's download page: where the helper's server steps get the node
// program and where the heir's letter sends its reader for the wallet.
#pragma once

#include <string_view>

namespace solvenby {

inline constexpr std::string_view kDownloadPage = "https://solvenby.org/download";

}  // namespace solvenby
