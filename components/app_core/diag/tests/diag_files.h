// What the diagnostics tests read back: a log file's lines, with and without
// their time and version prefix.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"

namespace solvenby::diag_testing {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's lines without their line feeds; a last line without one is
// kept with a "<unterminated>" mark, so a torn write shows.
inline std::vector<std::string> lines_of(const std::filesystem::path& p) {
  const std::string all = read_all(p);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(all.substr(at) + "<unterminated>");
      break;
    }
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The texts of the file's lines: each line with its "{seconds} {version} "
// prefix taken off (a line without that shape is kept whole, so it fails
// any comparison).
inline std::vector<std::string> texts_of(const std::filesystem::path& p) {
  std::vector<std::string> texts;
  for (const std::string& line : lines_of(p)) {
    const std::string version = " " + std::string(kProgramVersion) + " ";
    const std::size_t v = line.find(version);
    const bool digits = v != std::string::npos && v > 0 &&
                        line.find_first_not_of("0123456789") == v;
    texts.push_back(digits ? line.substr(v + version.size()) : line);
  }
  return texts;
}

}  // namespace solvenby::diag_testing
