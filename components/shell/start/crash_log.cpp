#include "shell/start/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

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

void append_crash_record(const std::filesystem::path& file, std::string_view text,
                         std::chrono::system_clock::time_point now) {
  struct stat st{};
  const bool full = ::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kCrashLogLimit;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (!full) {
    const std::string line = crash_record(now, text);
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  }
  ::close(fd);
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
  std::ifstream in(file, std::ios::binary);
  if (in) {
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad() && ended_without_closing(content)) append_crash_record(file, kLastRunRecord, now);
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

}  // namespace solvenby::shell

namespace solvenby::shell {

const char* crash_log_path_text() {
  if (!g_path_set.load(std::memory_order_acquire)) return nullptr;
  return g_path.c_str();
}

}  // namespace solvenby::shell
