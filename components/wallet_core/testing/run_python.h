// Runs a script under Debian's Python (/usr/bin/python3, which sees the
// python3-* packages) and gives its standard output; for checking results
// against an independent implementation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "common/testing/temp_template.h"

namespace solvenby::test {

// Problems are recorded as non-fatal test failures, so the caller goes on: with an empty string
// when no script file or process could be made, with whatever was printed when Python exits
// non-zero.
inline std::string run_python(const std::string& script) {
  std::string path = solvenby::test_folders::temp_template("solvenby_py_");
  // mkstemp creates the file and writes its final name into `path` in place.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary script";
    return {};
  }
  close(fd);
  // The unnamed stream closes at the end of this statement, so the script is flushed to disk
  // before Python opens it.
  std::ofstream(path) << script;
  std::string out;
  if (FILE* p = popen((std::string("/usr/bin/python3 ") + path).c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // This is a wait status: exit code 1 shows as 256.
    const int rc = pclose(p);
    if (rc != 0) ADD_FAILURE() << "python exited with " << rc;
  } else {
    ADD_FAILURE() << "cannot start /usr/bin/python3";
  }
  std::remove(path.c_str());
  return out;
}

// A closing newline adds no empty line, but inner blank ones stay: "a\n\nb\n" gives "a", "", "b".
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Empty parts are kept, also at the end: "a,,b," on ',' gives "a", "", "b", "", and an empty line
// gives one empty part.
inline std::vector<std::string> split_on(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace solvenby::test
