#include "shell/start/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "common/bytes.h"
#include "common/files.h"
#include "common/mutex.h"
#include "common/utf8.h"
#include "common/version.h"

namespace solvenby::shell {

std::string crash_record(std::chrono::system_clock::time_point now, std::string_view text) {
  const auto since = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string line = std::to_string(since < 0 ? 0 : since);
  line += ' ';
  line += kProgramVersion;
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

namespace {

// The writers outside signal handlers, one at a time: a cut and an append
// beside it would lose the append.
Mutex g_writing;

// Appends `line` with one write; silent.
void append_line(const std::filesystem::path& file, std::string_view line) {
  if (line.empty()) return;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// Reads `size` bytes at `offset` of `fd`, fewer when the file is shorter.
std::string read_at(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string out(size, '\0');
  std::uint64_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  out.resize(got);
  return out;
}

// Of the log's last bytes `tail` (the whole log when `whole`), the newest
// whole records that fit in `budget` bytes. Records end at line feeds;
// text after the last one is the newest record.
std::string_view newest_records(std::string_view tail, bool whole, std::uint64_t budget) {
  if (tail.size() <= budget) {
    if (whole) return tail;
    budget = tail.size();
  }
  std::string_view window = tail.substr(tail.size() - budget);
  // The window's first record is whole when a line feed comes before it.
  const bool first_whole =
      window.size() < tail.size() ? tail[tail.size() - window.size() - 1] == '\n' : whole;
  if (first_whole) return window;
  const auto lf = window.find('\n');
  return lf == std::string_view::npos ? std::string_view() : window.substr(lf + 1);
}

// Writes `line` (none: only makes the room) so that with `incoming` bytes
// more the log stays out of kCrashLogRoom, cutting it when needed.
void write_within_limit(const std::filesystem::path& file, std::string_view line,
                        std::uint64_t incoming) REQUIRES(g_writing) {
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  const std::uint64_t size = exists ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (!exists || !S_ISREG(st.st_mode) || size + incoming <= kCrashLogLimit - kCrashLogRoom) {
    // A missing file is made; what is not a file cannot be opened.
    append_line(file, line);
    return;
  }
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (size < kCrashLogLimit) append_line(file, line);
    return;
  }
  struct stat at_cut {};
  if (::fstat(in, &at_cut) != 0) {
    ::close(in);
    return;
  }
  const std::uint64_t seen = static_cast<std::uint64_t>(at_cut.st_size);
  const std::uint64_t budget = kCrashLogKeep > incoming ? kCrashLogKeep - incoming : 0;
  // One byte before the budget tells whether its first record is whole.
  const std::uint64_t take = std::min(seen, budget + 1);
  const std::string tail = read_at(in, seen - take, take);
  std::string cut(newest_records(tail, tail.size() == seen, budget));
  cut += line;
  const auto replaced = files::replace_file(file, as_bytes(cut), kCrashLogCutSuffix);
  if (replaced) {
    // What a signal handler appended to the old file meanwhile comes after.
    struct stat now {};
    if (::fstat(in, &now) == 0 && static_cast<std::uint64_t>(now.st_size) > seen) {
      const std::uint64_t more =
          std::min<std::uint64_t>(static_cast<std::uint64_t>(now.st_size) - seen, kCrashLogRoom);
      append_line(file, read_at(in, seen, more));
    }
  } else if (seen < kCrashLogLimit) {
    // The log can't be cut (a read-only folder): it only grows to the limit.
    append_line(file, line);
  }
  ::close(in);
}

}  // namespace

void append_crash_record(const std::filesystem::path& file, std::string_view text,
                         std::chrono::system_clock::time_point now) {
  // Nothing may escape a crash record: it is written while things fail.
  try {
    const std::string line = crash_record(now, text);
    MutexLock one_at_a_time(g_writing);
    write_within_limit(file, line, line.size());
  } catch (...) {
  }
}

void make_crash_log_room(const std::filesystem::path& file, std::uint64_t bytes) {
  try {
    MutexLock one_at_a_time(g_writing);
    write_within_limit(file, {}, bytes);
  } catch (...) {
  }
}

bool ended_without_closing(std::string_view content) {
  if (content.empty() || !utf8::is_valid(content)) return false;
  std::string_view rest = content;
  if (rest.back() == '\n') rest.remove_suffix(1);
  const auto lf = rest.rfind('\n');
  std::string_view last = lf == std::string_view::npos ? rest : rest.substr(lf + 1);
  if (content.back() == '\n' && last.ends_with('\r')) last.remove_suffix(1);
  return last.size() >= 8 && last.ends_with(" started");
}

void write_start_records(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  // A cut's temporary file of a run that ended during the cut; a cut of
  // another run on the same folder is kept from it by the folder's lock.
  try {
    MutexLock one_at_a_time(g_writing);
    files::remove_leftover_temps(file, kCrashLogCutSuffix, std::chrono::seconds(0));
  } catch (...) {
  }
  // Room for both records first, so what is read is within the limit.
  make_crash_log_room(
      file, crash_record(now, kLastRunRecord).size() + crash_record(now, kStartedRecord).size());
  if (auto content = files::read_file(file, kCrashLogLimit)) {
    const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
    if (ended_without_closing(text)) append_crash_record(file, kLastRunRecord, now);
  }
  append_crash_record(file, kStartedRecord, now);
}

namespace {

std::once_flag g_path_once;
std::filesystem::path g_path;
std::atomic<bool> g_path_set{false};

}  // namespace

bool set_crash_log_path(const std::filesystem::path& file) {
  bool set = false;
  std::call_once(g_path_once, [&] {
    g_path = file;
    g_path_set.store(true, std::memory_order_release);
    set = true;
  });
  return set;
}

std::optional<std::filesystem::path> crash_log_path() {
  if (!g_path_set.load(std::memory_order_acquire)) return std::nullopt;
  return g_path;
}

void crash_log_line(std::string_view text) {
  if (!g_path_set.load(std::memory_order_acquire)) return;
  append_crash_record(g_path, text, std::chrono::system_clock::now());
}

void make_crash_log_room(std::uint64_t bytes) {
  if (!g_path_set.load(std::memory_order_acquire)) return;
  make_crash_log_room(g_path, bytes);
}

}  // namespace solvenby::shell

namespace solvenby::shell {

const char* crash_log_path_text() {
  if (!g_path_set.load(std::memory_order_acquire)) return nullptr;
  return g_path.c_str();
}

}  // namespace solvenby::shell
