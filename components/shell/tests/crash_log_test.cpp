// The crash log: its line, its size limit, how a start reads the last run
// from it, the process's set-once slot, and the panic records written to
// it from the main thread, an unnamed thread and a catch.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/version.h"
#include "shell/start/crash_log.h"
#include "shell/start/panic.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNow{seconds(1'700'000'123)};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string line(std::uint64_t secs, std::string_view text) {
  return std::to_string(secs) + " " + std::string(kProgramVersion) + " " + std::string(text) + "\n";
}

TEST(CrashLogTest, ARecordIsSecondsVersionAndTextWithNoSecondsBefore1970) {
  const std::pair<system_clock::time_point, std::string> cases[] = {
      {kNow, line(1'700'000'123, "started")},
      {system_clock::time_point{}, line(0, "started")},
      {system_clock::time_point{std::chrono::milliseconds(1'999)}, line(1, "started")},
      {system_clock::time_point{seconds(-1)}, line(0, "started")},
      {system_clock::time_point{std::chrono::milliseconds(-1)}, line(0, "started")},
      {system_clock::time_point{seconds(-86'400 * 365)}, line(0, "started")},
  };
  for (const auto& [at, want] : cases) EXPECT_EQ(crash_record(at, "started"), want);
}

TEST(CrashLogTest, TheLimitDropsRecordsOnceTheFileHoldsItAndNeverShortensIt) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  struct Case {
    std::uint64_t size;
    bool appended;
  };
  const Case cases[] = {{0, true}, {65'535, true}, {65'536, false}, {70'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string before(c.size, 'x');
    write(file, before);
    append_crash_record(file, "closed", kNow);
    EXPECT_EQ(read(file), c.appended ? before + line(1'700'000'123, "closed") : before);
  }
  // The record that crossed the limit stays, and the next is dropped.
  write(file, std::string(65'535, 'x'));
  append_crash_record(file, "closed", kNow);
  append_crash_record(file, "started", kNow);
  EXPECT_EQ(read(file), std::string(65'535, 'x') + line(1'700'000'123, "closed"));
}

TEST(CrashLogTest, AMissingLogIsCreatedOwnerOnlyAndAnUnopenableOneIsSilentlySkipped) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  append_crash_record(file, "started", kNow);
  EXPECT_EQ(read(file), line(1'700'000'123, "started"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder where the log should be, and a folder that does not exist.
  fs::create_directory(dir.path() / "folder.log");
  append_crash_record(dir.path() / "folder.log", "started", kNow);
  append_crash_record(dir.path() / "no" / "crash.log", "started", kNow);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.log"));
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(CrashLogTest, TheLastRunEndedWithoutClosingWhenTheLastLineIsAStart) {
  const std::string v = " " + std::string(kProgramVersion) + " ";
  const std::pair<std::string, bool> cases[] = {
      {"1" + v + "started\n", true},
      {"1" + v + "started", true},
      {"1" + v + "started\r\n", true},
      {"1" + v + "closed\n2" + v + "started\n", true},
      {"1" + v + "started\n2" + v + "closed\n", false},
      {"1" + v + "started\n2" + v + "main: panicked at x:7:3\n", false},
      {"1" + v + "started\n\n", false},
      {"1" + v + "started\r", false},
      {"1" + v + "started \n", false},
      {"", false},
      {"started\n", false},
      {" started", true},
      {"\xff" + v + "started\n", false},
      {"1" + v + "closed\n\xc3(" + v + "started\n", false},
  };
  for (const auto& [content, ended] : cases) EXPECT_EQ(ended_without_closing(content), ended) << content;
}

TEST(CrashLogTest, StartRecordsAddTheLastRunLineOnlyAfterAnUnclosedStart) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  const std::string start = line(1'700'000'123, "started");
  const std::string last = line(1'700'000'123, kLastRunRecord);

  write_start_records(file, kNow);  // no log yet
  EXPECT_EQ(read(file), start);
  write_start_records(file, kNow);  // the run above never closed
  EXPECT_EQ(read(file), start + last + start);
  append_crash_record(file, "closed", kNow);
  write_start_records(file, kNow);
  EXPECT_EQ(read(file), start + last + start + line(1'700'000'123, "closed") + start);
}

// The slot is the process's; this test is the only one that fills it.
TEST(CrashLogSlotTest, NothingIsWrittenBeforeTheSlotIsSetAndPanicsAreRecordedAfter) {
  ASSERT_FALSE(crash_log_path().has_value());
  crash_log_line("started");
  EXPECT_THROW(panic("before the folder is known"), Panic);

  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  ASSERT_TRUE(set_crash_log_path(file));
  EXPECT_FALSE(set_crash_log_path(dir.path() / "other.log"));
  EXPECT_EQ(crash_log_path(), file);
  EXPECT_FALSE(fs::exists(file));

  auto texts = [&] {
    std::vector<std::string> out;
    std::istringstream in(read(file));
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find(' ', l.find(' ') + 1) + 1));
    return out;
  };

  set_thread_name("main");
  std::source_location where;
  try {
    where = std::source_location::current();
    panic("the message stays out of the log", where);
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "the message stays out of the log");
  }
  const std::string place = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                            std::to_string(where.column());
  ASSERT_EQ(texts(), std::vector<std::string>{"main: panicked at " + place});

  // A thread without a name; a panic caught by guarded is recorded once.
  std::thread([] { EXPECT_FALSE(guarded([] { panic("worker"); })); }).join();
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[1].rfind("unnamed thread: panicked at ", 0), 0u) << texts()[1];
  EXPECT_NE(texts()[1].find("crash_log_test.cpp:"), std::string::npos) << texts()[1];

  // Another exception is recorded at the catch, with the catch's place.
  set_thread_name("sync loop");
  const auto catch_place = std::source_location::current();
  EXPECT_FALSE(guarded([] { throw std::runtime_error("not a panic"); }, catch_place));
  EXPECT_TRUE(guarded([] {}));
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[2], panic_record("sync loop", catch_place));
}

}  // namespace
}  // namespace solvenby::shell
