// The update and restart road as processes: a copy of the restart probe
// (restart_probe_main.cpp) in a temporary folder checks a loopback HTTPS
// update host, installs the served release over its own file, and
// restarts; the process that answers then runs the new file, holds no
// descriptor of the old image, and the crash log reads "started",
// "closed", "started".
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_core/testing/release_signer.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/console_process.h"
#include "http/testing/loopback_https.h"
#include "shell/testing/restart_probe.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> descriptors(pid_t pid) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    out.insert(e.path().filename().string());
  return out;
}

// The texts of the crash log's records ("{seconds} {version} {text}").
std::vector<std::string> record_texts(const fs::path& log) {
  std::vector<std::string> out;
  std::istringstream in(read(log));
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    out.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return out;
}

TEST(RestartProcessTest, ACopyUpdatesItselfAndRunsAsTheNewFileKeepingNoDescriptor) {
  http_testing::TestPki pki;
  ASSERT_TRUE(pki.ok());
  http_testing::TestServer server(http_testing::TestServer::Tls{pki.cert("a"), pki.key("a")});
  ASSERT_TRUE(server.ok());
  app_core_testing::ReleaseSigner signer;
  ASSERT_TRUE(signer.ok()) << "minisign missing";

  chain_testing::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path data = dir.path() / "data";
  fs::create_directories(bin);
  fs::create_directories(data / "wallet");
  const fs::path program = bin / "solvenby";
  fs::copy_file(SOLVENBY_RESTART_PROBE, program);
  ::chmod(program.c_str(), 0751);

  // The release: the probe's file with the mark after it, signed for 0.3.0.
  const std::string release = read(program) + std::string(shell_testing::kUpdatedMark);
  const fs::path served = dir.path() / "release.bin";
  std::ofstream(served, std::ios::binary) << release;
  ASSERT_TRUE(server.serve("/release.bin", served));
  ASSERT_TRUE(server.answer("/testnet/latest.json", 200,
                            "{\"version\":\"0.3.0\",\"url\":\"" + server.url("/release.bin") +
                                "\",\"signature\":\"" + signer.sign(release, "version:0.3.0") + "\"}"));

  process_testing::ConsoleProcess probe(program.string(),
                                        {data.string(), server.url(""), signer.key(), pki.ca("a")});
  ASSERT_TRUE(probe.ok());
  const pid_t pid = probe.pid();
  EXPECT_EQ(probe.ask("who", 60s), "original");
  // Descriptors without close-on-exec, as a listener or a file the program
  // holds: the old image has them.
  const auto held = probe.ask("hold", 60s);
  ASSERT_TRUE(held.has_value());
  std::istringstream numbers(*held);
  int held_count = 0;
  for (std::string fd; numbers >> fd; ++held_count) EXPECT_TRUE(descriptors(pid).contains(fd)) << fd;
  EXPECT_EQ(held_count, 4) << *held;

  ASSERT_EQ(probe.ask("update", 120s), "installed");
  EXPECT_EQ(read(program), release);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  ASSERT_EQ(probe.ask("restart", 60s), "restarting");
  // The same process, now the new file.
  EXPECT_EQ(probe.ask("who", 60s), "updated");
  EXPECT_EQ(probe.pid(), pid);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), fs::canonical(program));
  EXPECT_EQ(descriptors(pid), (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(record_texts(data / "crash.log"), (std::vector<std::string>{"started", "closed", "started"}));

  const auto status = probe.stop();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace solvenby
