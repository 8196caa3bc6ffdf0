// Answers the web view's requests for the page's files from the embedded
// table: the path (query and fragment cut off) is looked up, "/" and any
// path not in the table give "/index.html", the stored bytes are unpacked
// anew for each request (no unpacked copy is kept), and an HTML answer
// carries the page's content policy, whose script sources are "'self'"
// and the table's script hashes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/assets/embedded_file.h"

namespace solvenby::shell {

// The page's scheme and host: the window shows kPageUrl.
inline constexpr std::string_view kPageScheme = "solvenby";
inline constexpr std::string_view kPageOrigin = "solvenby://app";
inline constexpr std::string_view kPageUrl = "solvenby://app/index.html";
inline constexpr std::string_view kIndexPath = "/index.html";

struct AssetAnswer {
  std::string path;  // the table's path that answered
  std::string content_type;
  Bytes body;
  // The Content-Security-Policy header's value, for HTML only.
  std::optional<std::string> policy;
  // The path asked for was not in the table (the page answered instead).
  bool fell_back = false;
};

// The policy of HTML pages with the given script sources added.
std::string content_policy(std::string_view script_hashes);

// The answer to a request for `request_path` ("/...", possibly with "?" or
// "#" parts). Fails only when the table has no "/index.html" or stored
// bytes do not unpack (a build fault), with a sentence naming the path.
Result<AssetAnswer, std::string> answer_asset(std::string_view request_path,
                                              std::span<const EmbeddedFile> table,
                                              std::string_view script_hashes);

// The path part of a "solvenby://app/..." address; none for another
// scheme or host.
std::optional<std::string> page_path_of(std::string_view uri);

}  // namespace solvenby::shell
