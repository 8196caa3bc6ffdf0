// The diagnostics log file: the line's shape, when the file is rotated and
// what a failed rotation leaves, and whole lines from writers on several
// threads, across a rotation too.
#include "app_core/diag/diag_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_core/diag/tests/diag_files.h"
#include "chain/testing/temp_dir.h"

namespace solvenby::diag {
namespace {

using diag_testing::lines_of;
using diag_testing::read_all;

// A text whose line (with the "1700000000 0.2.4 " prefix and the line feed)
// is exactly `line_bytes` long.
std::string text_for_line(std::size_t line_bytes, char fill = 'x') {
  const std::size_t overhead = std::string("1700000000 0.2.4 \n").size();
  return std::string(line_bytes - overhead, fill);
}

void write_bytes(const std::filesystem::path& p, std::size_t n, char fill) {
  std::ofstream(p, std::ios::binary).write(std::string(n, fill).data(),
                                            static_cast<std::streamsize>(n));
}

TEST(DiagLogTest, WritesTheWallClockSecondsTheVersionAndTheTextOnALineOfItsOwn) {
  chain_testing::TempDir dir;
  ManualClock clock(1'700'000'000);
  DiagLog log(dir.path(), clock);
  EXPECT_EQ(log.path(), dir.path() / "diag.log");
  EXPECT_FALSE(std::filesystem::exists(log.path()));  // nothing before the first line
  log.write("started");
  clock.advance(std::chrono::seconds(42));
  log.write("command status took 42s");
  clock.set_unix_seconds(0);  // a clock set back as far as it goes
  log.write("");
  EXPECT_EQ(read_all(log.path()),
            "1700000000 0.2.4 started\n"
            "1700000042 0.2.4 command status took 42s\n"
            "0 0.2.4 \n");
}

TEST(DiagLogTest, RotatesOnlyANonEmptyFileThatTheLineWouldTakePastOneMebibyte) {
  struct Case {
    const char* what;
    std::size_t existing;  // bytes in diag.log before the line; npos: no file
    std::size_t line;      // bytes of the new line
    bool rotates;
  };
  constexpr std::size_t kNoFile = std::string::npos;
  const Case cases[] = {
      {"no file yet", kNoFile, 100, false},
      {"an empty file, a line longer than the limit", 0, 2 * kRotateLimit, false},
      {"exactly at the limit afterwards", kRotateLimit - 100, 100, false},
      {"one byte past the limit", kRotateLimit - 99, 100, true},
      {"1,048,500 bytes and a 100-byte line", 1'048'500, 100, true},
      {"already past the limit", kRotateLimit + 10, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chain_testing::TempDir dir;
    ManualClock clock(1'700'000'000);
    DiagLog log(dir.path(), clock);
    if (c.existing != kNoFile) write_bytes(log.path(), c.existing, 'o');
    // An earlier rotated file is replaced by a rotation, else left alone.
    write_bytes(log.rotated_path(), 7, 'e');
    const std::string text = text_for_line(c.line);
    log.write(text);
    const std::string line = "1700000000 0.2.4 " + text + "\n";
    ASSERT_EQ(line.size(), c.line);
    const std::size_t before = c.existing == kNoFile ? 0 : c.existing;
    if (c.rotates) {
      EXPECT_EQ(read_all(log.path()), line);
      EXPECT_EQ(read_all(log.rotated_path()), std::string(before, 'o'));
    } else {
      EXPECT_EQ(read_all(log.path()), std::string(before, 'o') + line);
      EXPECT_EQ(read_all(log.rotated_path()), "eeeeeee");
    }
  }
}

TEST(DiagLogTest, AFailedRotationStartsTheFileAfreshAndLaterLinesAppendAgain) {
  chain_testing::TempDir dir;
  ManualClock clock(1'700'000'000);
  DiagLog log(dir.path(), clock);
  write_bytes(log.path(), 1'048'500, 'o');
  // A non-empty folder in the rotated file's place: the rename must fail.
  std::filesystem::create_directory(log.rotated_path());
  write_bytes(log.rotated_path() / "keep", 3, 'k');
  const std::string text = text_for_line(100);
  log.write(text);
  log.write("next");
  EXPECT_EQ(read_all(log.path()), "1700000000 0.2.4 " + text + "\n1700000000 0.2.4 next\n");
  EXPECT_EQ(read_all(log.rotated_path() / "keep"), "kkk");
}

TEST(DiagLogTest, ALineThatCannotBeWrittenIsLostAndTheNextOneTriesAgain) {
  chain_testing::TempDir dir;
  ManualClock clock(1'700'000'000);
  DiagLog log(dir.path(), clock);
  std::filesystem::create_directory(log.path());  // diag.log cannot be opened
  log.write("lost");
  std::filesystem::remove(log.path());
  log.write("kept");
  EXPECT_EQ(read_all(log.path()), "1700000000 0.2.4 kept\n");
}

TEST(DiagLogTest, LinesFromSeveralThreadsStayWholeAcrossARotation) {
  // About 1.6 MB in all: one rotation lands in the middle of the writing.
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  chain_testing::TempDir dir;
  ManualClock clock(1'700'000'000);
  DiagLog log(dir.path(), clock);
  std::vector<std::string> want;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      // Lengths differ from line to line, so a torn or mixed line shows.
      want.push_back(fmt::format("t{} l{} {}", t, i,
                                 std::string(500 + (i * 37 + t * 11) % 900, 'a' + t)));
    }
  }
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) log.write(want[t * kLines + i]);
      });
    }
  }
  std::multiset<std::string> got;
  for (const auto& file : {log.rotated_path(), log.path()}) {
    for (const std::string& line : lines_of(file)) got.insert(line);
  }
  std::multiset<std::string> expected;
  for (const std::string& text : want) expected.insert("1700000000 0.2.4 " + text);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "a line was torn, mixed with another or lost";
  EXPECT_LE(std::filesystem::file_size(log.path()), kRotateLimit);
  EXPECT_LE(std::filesystem::file_size(log.rotated_path()), kRotateLimit);
}

}  // namespace
}  // namespace solvenby::diag
