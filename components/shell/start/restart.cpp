/*
 * Replaces the running process with another program file, first keeping open descriptors and
 * blocked signals from passing through exec.
 */
#include "shell/start/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace solvenby::shell {
namespace {

void mark_descriptors_cloexec() {
  // Marking closes nothing until exec succeeds, so everything stays usable up to that moment.
  // Where the kernel lacks the call or its flag, the walk below does the marking.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Names that aren't numbers ("." and "..") are skipped, as is the walk's own descriptor, which
    // closedir ends.
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::filesystem::path own_program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

void exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  mark_descriptors_cloexec();
  // A signal mask survives exec, so signals blocked here would stay blocked in the new program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Exec discards unwritten stdio buffers.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  std::fflush(nullptr);
  ::_exit(1);
}

}  // namespace solvenby::shell
