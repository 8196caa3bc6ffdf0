// The crash log: its line, the cut that keeps its newest records within
// its limit (with room for the stack dumps written in signal handlers),
// how a start reads the last run from it, the process's set-once slot, and
// the panic records written to it from the main thread, an unnamed thread
// and a catch.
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

// `count` records of `size` bytes each (the line feed included), numbered
// from `first`.
std::string records(int first, int count, std::size_t size) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string r = "r" + std::to_string(first + i) + " ";
    r.resize(size - 1, 'x');
    out += r + "\n";
  }
  return out;
}

// The last `bytes` bytes of `text`.
std::string last(const std::string& text, std::size_t bytes) {
  return text.substr(text.size() - bytes);
}

TEST(CrashLogTest, ARecordThatWouldReachIntoTheRoomCutsTheLogToItsNewestWholeRecords) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  const std::string closed = line(1'700'000'123, "closed");
  const std::size_t free_up_to = kCrashLogLimit - kCrashLogRoom;
  // What a cut keeps of 100-byte records: as many of the newest as fit
  // beside the new record.
  const std::size_t kept = (kCrashLogKeep - closed.size()) / 100 * 100;
  const std::string hundreds = records(0, 700, 100);  // 70,000 bytes, past the limit
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string fits = records(0, 1, free_up_to - closed.size());
  const std::string one_more = records(0, 1, free_up_to - closed.size() + 1);
  const std::string near = records(0, static_cast<int>(free_up_to / 100) + 1, 100);
  const Case cases[] = {
      {"small", records(0, 3, 100), records(0, 3, 100) + closed},
      {"up to the room", fits, fits + closed},
      // Its one record is longer than a cut keeps: only the new one stays.
      {"a byte into the room", one_more, closed},
      {"records near the room", near, last(near, kept) + closed},
      {"past the limit", hundreds, last(hundreds, kept) + closed},
      {"one line past the limit", std::string(70'000, 'x'), closed},
      // Text after the last line feed is the newest record.
      {"an unended last record", hundreds + "tail", last(hundreds, kept) + "tail" + closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(file, c.before);
    // Owner-only, as the program makes it; the cut one stays so.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    append_crash_record(file, "closed", kNow);
    EXPECT_EQ(read(file), c.after);
    EXPECT_LE(fs::file_size(file), free_up_to);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The cut leaves no file of its own behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Runs whose stalls each write a stack dump straight to the log, as the
// signal handlers do: every run still finds room for its start and its
// close, and the log stays within the limit.
TEST(CrashLogTest, StackDumpsNeverFillTheLogForGood) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  // What a handler does: append only while the file is below the limit.
  auto handler_append = [&](const std::string& text) {
    if (fs::exists(file) && fs::file_size(file) >= kCrashLogLimit) return;
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
  };
  const std::string dump = records(0, 160, 100) + records(0, 1, 512);  // past the stack budget
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    write_start_records(file, kNow);
    EXPECT_TRUE(read(file).ends_with(" started\n"));
    for (int stall = 0; stall < 2; ++stall) {
      make_crash_log_room(file, dump.size() + 512);
      const auto before = fs::file_size(file);
      handler_append(dump);
      EXPECT_EQ(fs::file_size(file), before + dump.size()) << "a stack dump was dropped";
      EXPECT_LE(fs::file_size(file), kCrashLogLimit - kCrashLogRoom);
    }
    // The second run on finds the last one closed.
    append_crash_record(file, "closed", kNow);
    EXPECT_TRUE(read(file).ends_with(dump + line(1'700'000'123, "closed")));
  }
  EXPECT_EQ(read(file).find(std::string(kLastRunRecord)), std::string::npos);
  // A run that ended without closing is still seen after many cuts.
  write_start_records(file, kNow);
  handler_append(dump);
  write(file, read(file) + records(0, 400, 100) + line(1'700'000'123, "started"));
  write_start_records(file, kNow);
  EXPECT_TRUE(
      read(file).ends_with(line(1'700'000'123, kLastRunRecord) + line(1'700'000'123, "started")));
  EXPECT_LE(fs::file_size(file), kCrashLogLimit);
}

TEST(CrashLogTest, AStartRemovesWhatACutLeftWhenItsRunEnded) {
  chain_testing::TempDir dir;
  const fs::path file = dir.path() / "crash.log";
  const fs::path leftover = dir.path() / "crash.log.cut-0123456789abcdef";
  const fs::path other = dir.path() / "crash.log.cut-not-a-temporary";
  write(leftover, "half a cut");
  write(other, "someone else's");
  for (const fs::path& p : {leftover, other})
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  write_start_records(file, kNow);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read(file), line(1'700'000'123, "started"));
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
