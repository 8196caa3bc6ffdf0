// solvenby_embed: the build's embedding tool. Reads every file under the
// page's folder (frontend/dist) and writes a C++ source with the program's
// file table (shell/assets/embedded_file.h): each file compressed with
// brotli at quality 11, its content type from its extension, and the
// policy's script hashes ("'sha256-<Base64 of SHA-256>'" of every ".js"
// file). Each compressed file is unpacked again and compared before it is
// written, so the program ships only data that unpacks.
//
// Usage: solvenby_embed <page folder> <output .cpp>
// Exits 1 with one line on stderr on any failure (no index.html, a file
// that cannot be read, a failed compression); the output is written whole
// through a temporary file, never half.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets/content_type.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;
  std::string type;
  std::vector<std::uint8_t> stored;
  std::size_t unpacked = 0;
};

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "solvenby_embed: %s\n", text.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + p.string());
  return out;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, const std::string& name) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             data.data(), &size, out.data()))
    fail("brotli could not compress " + name);
  out.resize(size);
  std::vector<std::uint8_t> back(data.size());
  std::size_t back_size = back.size();
  if (BrotliDecoderDecompress(out.size(), out.data(), &back_size, back.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != data.size() || !std::equal(back.begin(), back.end(), data.begin()))
    fail("the compressed " + name + " does not unpack to the file");
  return out;
}

std::string script_hash(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    fail("SHA-256 failed");
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: solvenby_embed <page folder> <output .cpp>");
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  if (!fs::is_regular_file(root / "index.html", ec)) fail(root.string() + " holds no index.html");

  std::vector<Entry> entries;
  std::vector<std::string> hashes;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string rel = fs::relative(it->path(), root).generic_string();
    Entry e;
    e.path = "/" + rel;
    e.type = std::string(solvenby::shell::content_type_of(e.path));
    const auto data = read_all(it->path());
    e.unpacked = data.size();
    e.stored = compress(data, rel);
    if (e.path.ends_with(".js")) hashes.push_back(script_hash(data));
    entries.push_back(std::move(e));
  }
  if (ec) fail("cannot list " + root.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  std::sort(hashes.begin(), hashes.end());

  std::ostringstream out;
  out << "// Written by solvenby_embed from the page's folder; not edited by hand.\n"
      << "#include \"shell/assets/embedded_file.h\"\n\nnamespace solvenby::shell {\nnamespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "const std::uint8_t kStored" << i << "[] = {";
    for (std::size_t j = 0; j < entries[i].stored.size(); ++j) {
      if (j % 24 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(entries[i].stored[j]) << ',';
    }
    out << "\n};\n";
  }
  out << "const EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "  {" << c_literal(entries[i].path) << ", " << c_literal(entries[i].type) << ", kStored" << i << ", "
        << entries[i].unpacked << "},\n";
  }
  std::string joined;
  for (const auto& h : hashes) joined += (joined.empty() ? "" : " ") + h;
  out << "};\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_files() { return kFiles; }\n"
      << "std::string_view embedded_script_hashes() { return " << c_literal(joined) << "; }\n\n"
      << "}  // namespace solvenby::shell\n";

  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.close();
    if (!f) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, output, ec);
  if (ec) fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
