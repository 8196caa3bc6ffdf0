/*
 * Turns a page request into an unpacked file with its content type and, for HTML, a content
 * policy. The request path is trimmed and looked up in the embedded table, with the index page
 * standing in for a miss, and the stored bytes are then decompressed. Nothing is kept between
 * calls.
 */
#include "shell/assets/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>

namespace solvenby::shell {

std::string content_policy(std::string_view script_hashes) {
  // script-src must stay the last directive, because the hashes are appended to the end of the
  // string.
  std::string policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "connect-src 'self'; script-src 'self'";
  if (!script_hashes.empty()) {
    policy += ' ';
    policy += script_hashes;
  }
  return policy;
}

namespace {

const EmbeddedFile* find(std::span<const EmbeddedFile> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it != table.end() && it->path == path) return &*it;
  // The table is sorted by the tool; a hand-made one may not be.
  for (const EmbeddedFile& f : table)
    if (f.path == path) return &f;
  return nullptr;
}

}  // namespace

Result<AssetAnswer, std::string> answer_asset(std::string_view request_path,
                                              std::span<const EmbeddedFile> table,
                                              std::string_view script_hashes) {
  std::string_view path = request_path;
  // Cutting comes before the index check, so "/?a=1" becomes "/" and then the index page.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = kIndexPath;
  AssetAnswer out;
  const EmbeddedFile* file = find(table, path);
  if (!file) {
    out.fell_back = true;
    file = find(table, kIndexPath);
    if (!file) return fail("the page's table has no " + std::string(kIndexPath));
  }
  out.path = std::string(file->path);
  out.content_type = std::string(file->content_type);
  out.body.resize(file->unpacked_size);
  // Holds the buffer's capacity going in and the bytes written coming out; a shorter result than
  // the table states is therefore caught as well.
  std::size_t size = out.body.size();
  if (BrotliDecoderDecompress(file->stored.size(), file->stored.data(), &size, out.body.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file->unpacked_size)
    return fail("the page's file " + out.path + " does not unpack");
  if (out.content_type == "text/html") out.policy = content_policy(script_hashes);
  return out;
}

std::optional<std::string> page_path_of(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  return std::string(uri.substr(prefix.size() - 1));
}

}  // namespace solvenby::shell
