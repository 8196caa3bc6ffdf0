// The content type of a page file, from its name's extension (what the
// embedding tool stores beside each file).
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace solvenby::shell {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kContentTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".png", "image/png"},
    {".txt", "text/plain"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".wasm", "application/wasm"},
}};
inline constexpr std::string_view kUnknownContentType = "application/octet-stream";

// The type of `path` by its last extension (compared as written: ".HTML" is
// not ".html"); anything else is kUnknownContentType.
constexpr std::string_view content_type_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknownContentType;
  const std::string_view ext = name.substr(dot);
  for (const auto& [e, type] : kContentTypes)
    if (e == ext) return type;
  return kUnknownContentType;
}

}  // namespace solvenby::shell
