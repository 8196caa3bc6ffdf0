// One file of the page built into the program: its request path, its
// content type and its bytes as brotli stored them. The build's embedding
// tool (gen/embed_files.cpp) writes the program's table of them and the
// script hashes of its policy; asset_server.h answers requests from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace solvenby::shell {

struct EmbeddedFile {
  std::string_view path;          // "/index.html", "/assets/..."
  std::string_view content_type;  // from the file's extension
  std::span<const std::uint8_t> stored;  // brotli, quality 11
  std::size_t unpacked_size = 0;
};

// The program's table, in path order, and the policy's script sources for
// HTML pages: "'sha256-<Base64>'" of each script file, space-separated.
std::span<const EmbeddedFile> embedded_files();
std::string_view embedded_script_hashes();

}  // namespace solvenby::shell
