// A mkdtemp or mkstemp template in the temporary folder the test was given
// (TMPDIR, which the test launcher points into the test's own folder), so
// that what a test leaves behind goes with that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace solvenby::test_folders {

// `<temporary folder>/<stem>XXXXXX`, for mkdtemp(t.data()) or mkstemp.
inline std::string temp_template(std::string_view stem) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / (std::string(stem) + "XXXXXX")).string();
}

}  // namespace solvenby::test_folders
