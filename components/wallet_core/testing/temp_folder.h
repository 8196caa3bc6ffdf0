// A fresh folder under /tmp for one test, removed with its contents after.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "common/testing/child_process.h"
#include "common/testing/temp_template.h"

namespace solvenby::test {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_h9_");
    if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// Runs `writer` (which replaces a file over and over) in a child process and
// kills it with SIGKILL at random moments, `rounds` times; after each kill,
// `check` inspects the target. The moments are spread over a few ms so that
// kills land inside writes, renames and syncs alike.
inline void kill_while_writing(int rounds, const std::function<void()>& writer,
                               const std::function<void(int)>& check) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(200, 30000);
  for (int round = 0; round < rounds; ++round) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      process_testing::die_with_parent(parent);  // a writer left alone would write on forever
      writer();
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    check(round);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace solvenby::test
