// The test launcher (testing/test_home_main.cpp) run as a program on small
// shell children: the home it makes, its removal, the exit status passed
// through, a write under the real home (here a made-up one, named by
// SOLVENBY_REAL_HOME) or a new folder at its top failing the run, signals
// passed on, and the child killed with the launcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A folder of the test's own: the launcher's TMPDIR, the made-up real home,
// the children's notes.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "test-home-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    tmp_ = dir_ / "tmp";
    real_ = dir_ / "real";
    notes_ = dir_ / "notes";
    for (const fs::path& p : {tmp_, real_, notes_}) fs::create_directories(p);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The launcher on `/bin/sh -c script`, with the test's folders in its
  // environment (and `extra` on top); started, not waited for.
  pid_t start(const std::string& script, const std::map<std::string, std::string>& extra = {}) {
    return start_program({"/bin/sh", "-c", script}, extra);
  }

  pid_t start_program(std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["TMPDIR"] = tmp_.string();
    env["SOLVENBY_REAL_HOME"] = real_.string();
    env["NOTES"] = notes_.string();
    env["REAL"] = real_.string();
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> kvs;
    for (const auto& [k, v] : env) kvs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& kv : kvs) envp.push_back(kv.data());
    envp.push_back(nullptr);

    std::string launcher = SOLVENBY_TEST_HOME;
    std::vector<char*> argv{launcher.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  int run(const std::string& script, const std::map<std::string, std::string>& extra = {}) {
    return wait_for(start(script, extra));
  }

  std::string launcher_errors() const { return slurp(dir_ / "stderr"); }

  // What the launcher left in its TMPDIR.
  std::vector<std::string> left_in_tmp() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
    return names;
  }

  // Waits until `file` holds a line.
  bool wait_for_file(const fs::path& file) const {
    for (int i = 0; i < 200; ++i) {
      if (slurp(file).find('\n') != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  fs::path dir_, tmp_, real_, notes_;
};

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Whether the process is gone (a zombie nobody reaps counts as gone).
// A process that ends between the open and the read makes the read fail
// with ESRCH (which the stream would throw as an exception): read it by hand
// and count a failed read as gone.
std::string proc_stat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = proc_stat(pid);
  const auto close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool wait_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool wait_tmp_empty(const fs::path& tmp) {
  for (int i = 0; i < 200; ++i) {
    if (fs::is_empty(tmp)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST_F(LauncherTest, ChildGetsAFreshHomeAndXdgFoldersThatAreGoneAfterwards) {
  const int status = run(
      "env > \"$NOTES/env\"; "
      "for d in \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_DATA_HOME\" \"$XDG_STATE_HOME\" \"$XDG_CACHE_HOME\"; do "
      "  test -d \"$d\" && test -w \"$d\" || echo \"missing $d\" >> \"$NOTES/problems\"; "
      "done; "
      "stat -c %a \"$XDG_RUNTIME_DIR\" > \"$NOTES/runtime_mode\"; "
      "test -z \"$(ls -A \"$HOME/.local/state\")\" || echo 'state not empty' >> \"$NOTES/problems\"",
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"HOME", real_.string()}});
  EXPECT_EQ(exit_code(status), 0) << launcher_errors();
  EXPECT_EQ(slurp(notes_ / "problems"), "");
  EXPECT_EQ(slurp(notes_ / "runtime_mode"), "700\n");

  std::map<std::string, std::string> seen;
  std::istringstream lines(slurp(notes_ / "env"));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_FALSE(seen.contains("DBUS_SESSION_BUS_ADDRESS"));
  const std::string home = seen["HOME"];
  ASSERT_EQ(home.rfind(tmp_.string() + "/solvenby-test-home-", 0), 0u) << home;
  EXPECT_NE(home, real_.string());
  EXPECT_EQ(seen["XDG_CONFIG_HOME"], home + "/.config");
  EXPECT_EQ(seen["XDG_DATA_HOME"], home + "/.local/share");
  EXPECT_EQ(seen["XDG_STATE_HOME"], home + "/.local/state");
  EXPECT_EQ(seen["XDG_CACHE_HOME"], home + "/.cache");
  const fs::path root = fs::path(home).parent_path();
  EXPECT_EQ(seen["XDG_RUNTIME_DIR"], (root / "run").string());

  // The whole folder is gone once the launcher has ended.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(left_in_tmp().empty());
}

// Temporary files go inside the test's own folder, and with it; what tests
// share on purpose is named apart, under the launcher's own TMPDIR.
TEST_F(LauncherTest, TemporaryFilesStayInsideTheFolder) {
  const int status = run(
      "echo \"$TMPDIR\" > \"$NOTES/tmp\"; echo \"$TEST_TMPDIR\" > \"$NOTES/test_tmp\"; "
      "echo \"$SOLVENBY_SHARED_TMPDIR\" > \"$NOTES/shared\"; echo \"$HOME\" > \"$NOTES/home\"; "
      "test -d \"$TMPDIR\" && test -w \"$TMPDIR\" || echo 'no tmp' >> \"$NOTES/problems\"; "
      "mkdir \"$TMPDIR/left-folder\" && echo x > \"$TMPDIR/left-folder/file\"",
      {{"SOLVENBY_SHARED_TMPDIR", ""}});
  ASSERT_EQ(exit_code(status), 0) << launcher_errors();
  EXPECT_EQ(slurp(notes_ / "problems"), "");
  const auto line = [&](const char* name) {
    std::string text = slurp(notes_ / name);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  const fs::path root = fs::path(line("home")).parent_path();
  EXPECT_EQ(line("tmp"), (root / "tmp").string());
  EXPECT_EQ(line("test_tmp"), (root / "tmp").string());
  EXPECT_EQ(line("shared"), tmp_.string());
  EXPECT_TRUE(left_in_tmp().empty());

  // A launcher inside another's test keeps the outer one's shared folder.
  ASSERT_EQ(exit_code(run("echo \"$SOLVENBY_SHARED_TMPDIR\" > \"$NOTES/shared\"",
                          {{"SOLVENBY_SHARED_TMPDIR", "/var/tmp/outer"}})),
            0);
  EXPECT_EQ(line("shared"), "/var/tmp/outer");
}

TEST_F(LauncherTest, EveryRunGetsAHomeOfItsOwn) {
  ASSERT_EQ(exit_code(run("echo \"$HOME\" > \"$NOTES/first\"")), 0) << launcher_errors();
  ASSERT_EQ(exit_code(run("echo \"$HOME\" > \"$NOTES/second\"; ls -A \"$HOME/.local/state\" > \"$NOTES/state\"; "
                          "touch \"$HOME/.local/state/left\"")),
            0)
      << launcher_errors();
  EXPECT_NE(slurp(notes_ / "first"), slurp(notes_ / "second"));
  EXPECT_EQ(slurp(notes_ / "state"), "");
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, ExitStatusPassesThrough) {
  EXPECT_EQ(exit_code(run("exit 0")), 0);
  EXPECT_EQ(exit_code(run("exit 3")), 3);
  EXPECT_EQ(exit_code(run("exit 77")), 77);
  // A child killed by a signal: the launcher ends by the same signal.
  const int status = run("kill -SEGV $$");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, AProgramThatCannotRunFails) {
  EXPECT_EQ(exit_code(wait_for(start_program({(dir_ / "no-such-program").string()}))), 127);
  EXPECT_NE(launcher_errors().find("no-such-program"), std::string::npos) << launcher_errors();
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, AFileAddedUnderTheRealHomesPinsFailsTheRun) {
  fs::create_directories(real_ / ".local/state/Solvenby/Pins");
  spill(real_ / ".local/state/Solvenby/Pins/install.pin", "kept");
  const int status = run("echo pin > \"$REAL/.local/state/Solvenby/Pins/wallet-regtest-1.pin\"");
  EXPECT_EQ(exit_code(status), 1);
  const std::string errors = launcher_errors();
  EXPECT_NE(errors.find("added " + (real_ / ".local/state/Solvenby/Pins/wallet-regtest-1.pin").string()),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("install.pin"), std::string::npos) << errors;
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, EveryWatchedFolderIsWatched) {
  for (const char* rel : {".local/state/Solvenby", ".local/share/Solvenby", ".config/Solvenby", ".cache/Solvenby",
                          ".local/share/keyrings"}) {
    SCOPED_TRACE(rel);
    // A folder made where there was none counts, as does a file inside.
    const int status = run(std::string("mkdir -p \"$REAL/") + rel + "/x\" && echo 1 > \"$REAL/" + rel + "/x/f\"");
    EXPECT_EQ(exit_code(status), 1);
    const std::string errors = launcher_errors();
    EXPECT_NE(errors.find("added " + (real_ / rel / "x" / "f").string()), std::string::npos) << errors;
    EXPECT_NE(errors.find("added " + (real_ / rel).string() + "\n"), std::string::npos) << errors;
    fs::remove_all(real_ / ".local");
    fs::remove_all(real_ / ".config");
    fs::remove_all(real_ / ".cache");
  }
}

TEST_F(LauncherTest, ChangedAndRemovedFilesFailTheRun) {
  const fs::path data = real_ / ".local/share/Solvenby";
  fs::create_directories(data);
  spill(data / "settings.json", "{}");
  spill(data / "wallet.db", "db");
  const int status = run(
      "echo '{\"a\":1}' > \"$REAL/.local/share/Solvenby/settings.json\"; rm \"$REAL/.local/share/Solvenby/wallet.db\"");
  EXPECT_EQ(exit_code(status), 1);
  const std::string errors = launcher_errors();
  EXPECT_NE(errors.find("changed " + (data / "settings.json").string()), std::string::npos) << errors;
  EXPECT_NE(errors.find("removed " + (data / "wallet.db").string()), std::string::npos) << errors;

  // A file rewritten with the same size is still a change (its time moved).
  const auto before = fs::last_write_time(data / "settings.json");
  ASSERT_EQ(exit_code(run("sleep 0.05; echo '{\"b\":2}' > \"$REAL/.local/share/Solvenby/settings.json\"")), 1);
  EXPECT_NE(fs::last_write_time(data / "settings.json"), before);
  EXPECT_NE(launcher_errors().find("changed " + (data / "settings.json").string()), std::string::npos)
      << launcher_errors();
}

TEST_F(LauncherTest, AFailingChildStaysFailedWhenTheHomeChanged) {
  const int status = run("mkdir -p \"$REAL/.config/Solvenby\"; exit 5");
  EXPECT_EQ(exit_code(status), 5);
  EXPECT_NE(launcher_errors().find("added " + (real_ / ".config/Solvenby").string()), std::string::npos);
}

TEST_F(LauncherTest, WritesElsewhereDoNotFailTheRun) {
  // The fresh home's own folders, whatever a tool makes there, and what the
  // real home had already outside the watched places (the user's programs
  // keep writing their files), are not the launcher's to judge.
  fs::create_directories(real_ / ".local/share/Solvenby");
  fs::create_directories(real_ / ".local/share/Other");
  spill(real_ / ".history", "ls\n");
  const int status = run(
      "mkdir -p \"$XDG_STATE_HOME/Solvenby/Pins\" \"$XDG_DATA_HOME/Solvenby\" \"$HOME/.local/share/keyrings\" && "
      "echo pin > \"$XDG_STATE_HOME/Solvenby/Pins/wallet.pin\" && "
      "mkdir -p \"$HOME/.shared-ringdb\" \"$XDG_CONFIG_HOME/hardhat-nodejs\" && "
      "echo x >> \"$REAL/.history\" && echo x > \"$REAL/.local/share/Other/file\"");
  EXPECT_EQ(exit_code(status), 0) << launcher_errors();
  EXPECT_EQ(launcher_errors(), "");
}

// A tool's default folder, made in the real home whatever data folder the
// tool was told of: a new name at the first level of the home or of one of
// its XDG base folders fails the run, named.
TEST_F(LauncherTest, ANewNameAtTheTopOfTheRealHomeFailsTheRun) {
  struct Case {
    const char* made;    // what the child makes under the real home
    const char* named;   // the entry the launcher names, under the real home
    const char* before;  // a folder the real home had, or empty
  };
  const Case cases[] = {
      {".shared-ringdb/data.mdb", ".shared-ringdb", ""},
      {".config/hardhat-nodejs/telemetry-consent.json", ".config/hardhat-nodejs", ".config"},
      {".cache/tool/blob", ".cache/tool", ".cache"},
      {".local/share/tool/db", ".local/share/tool", ".local/share"},
      {".local/state/tool/log", ".local/state/tool", ".local/state"},
      {".local/bin/tool", ".local/bin", ".local/share"},
      {".local/share/tool/db", ".local", ""},
      {".tool_history", ".tool_history", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    if (c.before[0] != '\0') fs::create_directories(real_ / c.before);
    const fs::path made = real_ / c.made;
    const int status = run("mkdir -p \"" + made.parent_path().string() + "\" && echo 1 > \"" + made.string() + "\"");
    EXPECT_EQ(exit_code(status), 1);
    const std::string errors = launcher_errors();
    const std::string line = "added " + (real_ / c.named).string() + "\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << "named twice: " << errors;
    for (const auto& e : fs::directory_iterator(real_)) fs::remove_all(e.path());
  }
}

// With the machine's temporary folder at the top of the real home, the
// launcher's own folder and those of tests beside it (here one made while
// the child runs, still there when it ends) come and go there.
TEST_F(LauncherTest, TheHomesOfRunsInTheRealHomesTemporaryFolderAreNotFlagged) {
  for (const fs::path& temp : {real_, real_ / ".cache"}) {
    SCOPED_TRACE(temp.string());
    fs::create_directories(temp);
    const int status = run(
        "echo \"$HOME\" > \"$NOTES/home\"; mkdir \"$SOLVENBY_SHARED_TMPDIR/solvenby-test-home-beside\"",
        {{"TMPDIR", temp.string()}, {"SOLVENBY_SHARED_TMPDIR", ""}});
    EXPECT_EQ(exit_code(status), 0) << launcher_errors();
    EXPECT_EQ(launcher_errors(), "");
    EXPECT_EQ(slurp(notes_ / "home").rfind(temp.string() + "/solvenby-test-home-", 0), 0u) << slurp(notes_ / "home");
    EXPECT_TRUE(fs::remove(temp / "solvenby-test-home-beside"));
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

TEST_F(LauncherTest, SignalsArePassedOnToTheChild) {
  const pid_t launcher = start(
      "trap 'echo got > \"$NOTES/term\"; exit 7' TERM; echo ready > \"$NOTES/ready\"; "
      "while :; do sleep 0.05; done");
  ASSERT_TRUE(wait_for_file(notes_ / "ready"));
  ASSERT_EQ(::kill(launcher, SIGTERM), 0);
  EXPECT_EQ(exit_code(wait_for(launcher)), 7);
  EXPECT_EQ(slurp(notes_ / "term"), "got\n");
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, AChildLeftRunningIsKilledWithTheLauncher) {
  // The child is the sleep (exec'd by the shell); the launcher dies as a
  // ctest timeout kills it, without a chance to clean up.
  const pid_t launcher = start("echo $$ > \"$NOTES/pid\"; exec sleep 300");
  ASSERT_TRUE(wait_for_file(notes_ / "pid"));
  const pid_t child = static_cast<pid_t>(std::stol(slurp(notes_ / "pid")));
  ASSERT_GT(child, 0);
  EXPECT_FALSE(process_gone(child));
  ASSERT_EQ(left_in_tmp().size(), 1u);

  ASSERT_EQ(::kill(launcher, SIGKILL), 0);
  const int status = wait_for(launcher);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(wait_gone(child)) << "the child " << child << " outlived its launcher";
  if (!process_gone(child)) ::kill(child, SIGKILL);
  // The launcher's cleaner removes its folder.
  EXPECT_TRUE(wait_tmp_empty(tmp_));
}

TEST_F(LauncherTest, WhatTheChildLeftRunningIsKilledWhenItEnds) {
  // The shell ends once its background sleep runs (a forked shell not yet
  // turned into sleep would be named sh); re-parented, it would run on.
  const int status = run(
      "sleep 300 & p=$!; while [ \"$(cat /proc/$p/comm 2>/dev/null)\" != sleep ]; do :; done; "
      "echo $p > \"$NOTES/pid\"; exit 0");
  EXPECT_EQ(exit_code(status), 0);
  const pid_t left = static_cast<pid_t>(std::stol("0" + slurp(notes_ / "pid")));
  ASSERT_GT(left, 0);
  EXPECT_TRUE(wait_gone(left)) << "the sleep " << left << " outlived the test";
  if (!process_gone(left)) ::kill(left, SIGKILL);
  EXPECT_NE(launcher_errors().find("left 1 process running, killed now: sleep ("), std::string::npos)
      << launcher_errors();
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(LauncherTest, TheLaunchersParentGoingEndsTheChild) {
  // ctest killed outright: the launcher's parent (here a shell between
  // this test and the launcher) dies, and the child must not run on.
  const std::string launcher = SOLVENBY_TEST_HOME;
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    ::setenv("SOLVENBY_REAL_HOME", real_.c_str(), 1);
    ::setenv("NOTES", notes_.c_str(), 1);
    const pid_t l = ::fork();
    if (l == 0) {
      ::execl(launcher.c_str(), launcher.c_str(), "/bin/sh", "-c", "echo $$ > \"$NOTES/pid\"; exec sleep 300",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (;;) ::pause();
  }
  ASSERT_TRUE(wait_for_file(notes_ / "pid"));
  const pid_t child = static_cast<pid_t>(std::stol(slurp(notes_ / "pid")));
  ASSERT_GT(child, 0);
  EXPECT_FALSE(process_gone(child));
  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  wait_for(parent);
  EXPECT_TRUE(wait_gone(child)) << "the child " << child << " outlived its launcher's parent";
  if (!process_gone(child)) ::kill(child, SIGKILL);
  EXPECT_TRUE(wait_tmp_empty(tmp_));
}

TEST_F(LauncherTest, RealHomeMustBeAnAbsolutePath) {
  const int status = run("exit 0", {{"SOLVENBY_REAL_HOME", "relative/home"}});
  EXPECT_EQ(exit_code(status), 2);
  EXPECT_NE(launcher_errors().find("SOLVENBY_REAL_HOME"), std::string::npos);
  EXPECT_TRUE(left_in_tmp().empty());
}

}  // namespace
