// solvenby_restart_probe: the program's update and restart road in a small
// program of its own, for the restart's process test (the real program
// has updates off on every network in a test build, so it can't update
// itself there).
//
//   solvenby_restart_probe DATA_FOLDER UPDATE_HOST RELEASE_KEY CA_FILE
//
// At start it takes its own file from /proc/self/exe, names the crash log
// "crash.log" in DATA_FOLDER and writes the start records, as setup does.
// Then it answers console lines on standard input, one line each:
//   "who"      "updated" when its own file ends with kUpdatedMark (the
//              served release does), else "original"
//   "hold"     opens descriptors without close-on-exec (a file, a pipe and
//              a listening socket, standing for what the program holds)
//              and answers their numbers
//   "update"   one update check against UPDATE_HOST on a testnet app core
//              with RELEASE_KEY, then the install: "installed", or
//              "failed: {text}"
//   "restart"  answers "restarting", runs the exit steps ("closed" in the
//              crash log) and starts its own file again in its place with
//              the same arguments (restart.h)
//   "stop"     answers "ok" and ends with status 0
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/updates/updater.h"
#include "app_core/testing/core_fixture.h"
#include "miner/guards/machine_monitor.h"
#include "shell/start/crash_log.h"
#include "shell/start/restart.h"
#include "shell/start/setup.h"
#include "shell/testing/restart_probe.h"

namespace {

using namespace solvenby;

using shell_testing::kUpdatedMark;

void answer(const std::string& line) {
  const std::string l = line + "\n";
  (void)!::write(1, l.data(), l.size());
}

// One console line, read a byte at a time so that nothing past it is
// taken from the pipe (what follows a "restart" belongs to the new image).
std::optional<std::string> next_line() {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

bool ends_with_mark(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content.ends_with(kUpdatedMark);
}

std::string hold_descriptors() {
  const int file = ::open("/dev/null", O_RDONLY);
  int pipe_ends[2] = {-1, -1};
  (void)!::pipe(pipe_ends);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener >= 0 &&
      (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0)) {
    return "the listener couldn't be made";
  }
  return std::to_string(file) + " " + std::to_string(pipe_ends[0]) + " " + std::to_string(pipe_ends[1]) + " " +
         std::to_string(listener);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER UPDATE_HOST RELEASE_KEY CA_FILE\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> args(argv, argv + argc);
  const std::filesystem::path self = shell::own_program_path();
  const std::filesystem::path data = args[1];
  const std::filesystem::path log = data / shell::kCrashLogName;
  shell::set_crash_log_path(log);
  shell::write_start_records(log, std::chrono::system_clock::now());

  shell::ShellRuntime runtime;
  std::optional<updates::Updater> updater;
  while (const auto line = next_line()) {
    if (*line == "who") {
      answer(ends_with_mark(self) ? "updated" : "original");
    } else if (*line == "hold") {
      answer(hold_descriptors());
    } else if (*line == "update") {
      OutsideServices services = app_core_testing::loopback_services();
      services.update_host = args[2];
      services.release_key = args[3];
      services.ca_file = args[4];
      AppCoreParts parts;
      parts.params = &NetworkParams::of(Network::testnet);
      parts.wallet_folder = data / "wallet";
      parts.kdf = app_core_testing::fast_kdf();
      parts.machine_monitor = std::make_shared<guards::NullMonitor>();
      parts.clocks = AppClocks{&steady_clock(), &system_wall_clock()};
      parts.services = std::move(services);
      runtime.core = AppCore::create(std::move(parts));
      updates::UpdaterOptions o;
      o.ca_file = args[4];
      o.program = self;
      updater.emplace(system_wall_clock(), std::move(o));
      const updates::UpdateStatus status = updater->check(runtime.core->updates());
      if (!status.downloaded) {
        answer("failed: " + status.problem.value_or("nothing was downloaded"));
        continue;
      }
      const auto installed = updater->install(runtime.core->updates());
      answer(installed ? std::string("installed") : "failed: " + installed.error().english());
    } else if (*line == "restart") {
      answer("restarting");
      runtime.exit_steps();
      shell::exec_program(self, args);
    } else if (*line == "stop") {
      answer("ok");
      return 0;
    } else {
      answer("unknown line");
    }
  }
  return 0;
}
