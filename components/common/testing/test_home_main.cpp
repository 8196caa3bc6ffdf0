// solvenby_test_home: runs one test program in a home of its own.
//
//   solvenby_test_home <program> [arguments...]
//
// Makes a fresh folder (mkdtemp under $TMPDIR, else /tmp) with a home and
// the XDG folders inside it (config, data, state and cache under the home,
// a 0700 runtime folder beside it), points HOME and XDG_* there, drops
// DBUS_SESSION_BUS_ADDRESS (so no test finds the desktop's real keyring),
// and runs the program as its child. The test's temporary files go in the
// folder too: TMPDIR and TEST_TMPDIR (GoogleTest's TempDir()) name a tmp
// folder inside it, so whatever a test leaves there, or a crashed test
// leaves, goes with the folder, and tests that use a fixed file name under
// it never meet another run's file. What tests running side by side share
// on purpose (the claims on loopback ports) stays under the machine's own
// temporary folder, named by SOLVENBY_SHARED_TMPDIR. SIGTERM, SIGINT and SIGHUP are passed
// on to the child; the child is killed when the launcher dies, and the
// launcher's parent going is a SIGTERM to the launcher. Afterwards
// the folder is removed and the launcher exits as the child did (a child
// killed by a signal: the same signal is raised again).
//
// Around the run, the places the program writes under the real home (the
// passwd entry's home and $HOME, or $SOLVENBY_REAL_HOME alone when set) are
// listed: names, kinds, sizes and modification times, recursively, in those
// few folders only. Any entry added, removed or changed there fails the run,
// with the entries named. The first level of each real home and of its XDG
// base folders (.config, .local, .local/share, .local/state, .cache) is
// listed too, by name: that is where a tool makes its own default folder
// (~/.shared-ringdb, ~/.config/<tool>), whatever data folder it was given.
// A name new there fails the run as well; what was there already may change,
// since the user's own programs go on writing their files. A folder there
// that is the machine's temporary folder (TMPDIR=$HOME) is left out: the
// homes of tests running beside this one come and go in it.
//
// The launcher is the subreaper of the test's processes: what the test
// started and left behind (a child of a process that ended, re-parented
// here) is killed when the test ends, and named on stderr.
//
// SOLVENBY_TEST_TIE names solvenby_test_tie beside the launcher (unless set
// already), through which harnesses in Node.js and Python start their
// children (testing/test_tie_main.cpp).
//
// A launcher killed outright (SIGKILL, as ctest's timeout does) cannot clean
// up itself: a small detached cleaner, started first, waits for the
// launcher's end and removes the folder then.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/testing/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "solvenby_test_home";

// The places under a home the program (and the desktop services it calls)
// writes: its state, data, config and cache folders, the keyring's files,
// and WebKit's default data folders (the program gives its web view a
// folder of its own; a write here means that setting was lost).
constexpr const char* kWatched[] = {
    ".local/state/Solvenby", ".local/share/Solvenby", ".config/Solvenby",       ".cache/Solvenby",
    ".local/share/keyrings", ".local/share/webkitgtk", ".cache/webkitgtk",
};

// The folders of a home whose first level is listed by name (the home
// itself, then its XDG base folders).
constexpr const char* kTopLevels[] = {"", ".config", ".local", ".local/share", ".local/state", ".cache"};

volatile sig_atomic_t g_child = 0;

void forward(int sig) {
  const int saved = errno;
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
  errno = saved;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  std::exit(2);
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// One entry of a listing; directories count by kind alone (their own times
// move with every file added inside, which the file's entry already says).
struct Entry {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Entry&) const = default;
};

using Listing = std::map<std::string, Entry>;

Entry entry_of(const struct stat& st) {
  Entry e;
  if (S_ISDIR(st.st_mode)) {
    e.kind = 'd';
    return e;
  }
  e.kind = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
  e.size = static_cast<std::uintmax_t>(st.st_size);
  e.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return e;
}

void list_into(const fs::path& root, Listing& out) {
  struct stat st{};
  if (::lstat(root.c_str(), &st) != 0) return;  // absent: nothing to list
  out[root.string()] = entry_of(st);
  if (!S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (::lstat(it->path().c_str(), &st) == 0) out[it->path().string()] = entry_of(st);
  }
}

Listing list_homes(const std::vector<fs::path>& homes) {
  Listing out;
  for (const fs::path& home : homes) {
    for (const char* rel : kWatched) list_into(home / rel, out);
  }
  return out;
}

// The names in the first level of each home's kTopLevels, but in a folder
// that is `temp` (the machine's temporary folder).
std::set<std::string> list_top_levels(const std::vector<fs::path>& homes, const fs::path& temp) {
  std::set<std::string> out;
  for (const fs::path& home : homes) {
    for (const char* rel : kTopLevels) {
      const fs::path folder = rel[0] == '\0' ? home : home / rel;
      std::error_code ec;
      if (fs::equivalent(folder, temp, ec)) continue;
      for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        out.insert(it->path().string());
      }
    }
  }
  return out;
}

// What changed between two listings, one line per entry.
std::vector<std::string> changes(const Listing& before, const Listing& after) {
  std::vector<std::string> lines;
  for (const auto& [path, entry] : before) {
    const auto it = after.find(path);
    if (it == after.end()) {
      lines.push_back("removed " + path);
    } else if (!(it->second == entry)) {
      lines.push_back("changed " + path);
    }
  }
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) lines.push_back("added " + path);
  }
  return lines;
}

// Adds a line for each name new in `after` that `lines` does not say yet.
void add_new_names(const std::set<std::string>& before, const std::set<std::string>& after,
                   std::vector<std::string>& lines) {
  for (const std::string& path : after) {
    if (before.contains(path)) continue;
    std::string line = "added " + path;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
}

// The real homes to watch: $SOLVENBY_REAL_HOME alone when set, else the
// passwd entry's home and $HOME (when it differs).
std::vector<fs::path> real_homes() {
  if (const char* given = std::getenv("SOLVENBY_REAL_HOME"); given && given[0] != '\0') {
    if (given[0] != '/') die("SOLVENBY_REAL_HOME is not an absolute path: " + std::string(given));
    return {fs::path(given)};
  }
  std::vector<fs::path> homes;
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    homes.emplace_back(pw->pw_dir);
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    std::error_code ec;
    const bool same = !homes.empty() && fs::equivalent(homes.front(), home, ec);
    if (!same) homes.emplace_back(home);
  }
  return homes;
}

void make_folder(const fs::path& p, mode_t mode) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) die("cannot make " + p.string() + ": " + ec.message());
  if (::chmod(p.c_str(), mode) != 0) die(errno_text("cannot set the mode of " + p.string()));
}

// Removes the folder, making folders a test left unwritable writable first;
// a few tries, for a process of the test still finishing inside it.
bool remove_folder(const fs::path& root) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ec && !fs::exists(root, ec)) return true;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root.c_str(), 0700);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The detached cleaner: a grandchild in a session of its own (so killing the
// launcher's process tree misses it), holding the read end of a pipe whose
// write end only the launcher has. At end of file the launcher is gone; the
// folder, if it is still there, goes too.
void start_cleaner(const fs::path& root, int& keep_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) die(errno_text("pipe"));
  const pid_t first = ::fork();
  if (first < 0) die(errno_text("fork"));
  if (first == 0) {
    ::close(fds[1]);
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::prctl(PR_SET_NAME, "test_home_clean");  // in ps, apart from its launcher
    // Off ctest's pipes, or ctest would wait for this process too.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    char byte;
    while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // The child dies with the launcher; give it and what it started a
    // moment to go before the folder is taken away.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    remove_folder(root);
    ::_exit(0);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  keep_fd = fds[1];
}

// The launcher's children but `child` (already reaped): processes the test
// left, re-parented here. Their pids and names.
std::vector<std::pair<pid_t, std::string>> own_children() {
  std::vector<std::pair<pid_t, std::string>> found;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* f = std::fopen((e.path() / "stat").c_str(), "r");
    if (!f) continue;
    char buf[512];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const std::string stat(buf);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != self) continue;
    found.emplace_back(static_cast<pid_t>(std::stol(name)), stat.substr(open + 1, close - open - 1));
  }
  return found;
}

// Kills and reaps what the test left running; the names of those killed.
std::vector<std::string> end_leftovers() {
  std::vector<std::string> ended;
  // A killed process is listed until it is reaped, and a kill of it then
  // still succeeds: each is counted once.
  std::set<pid_t> killed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // Reap what ended by itself meanwhile.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const auto left = own_children();
    if (left.empty()) break;
    for (const auto& [pid, name] : left) {
      if (::kill(pid, SIGKILL) == 0 && killed.insert(pid).second)
        ended.push_back(name + " (" + std::to_string(pid) + ")");
    }
    // A killed process's own children come here next.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program> [arguments...]\n", kName);
    return 2;
  }
  // A ctest that went (killed itself) ends the test as a SIGTERM to the
  // launcher would: passed on to the child, then the usual clean-up.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  const std::vector<fs::path> homes = real_homes();
  const Listing before = list_homes(homes);

  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') base = tmp;
  const std::set<std::string> names_before = list_top_levels(homes, base);
  std::string pattern = base + "/solvenby-test-home-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die(errno_text("cannot make a folder under " + base));
  const fs::path root(pattern);
  int cleaner_fd = -1;
  start_cleaner(root, cleaner_fd);

  const fs::path home = root / "home";
  const fs::path runtime = root / "run";
  make_folder(home, 0700);
  make_folder(home / ".config", 0700);
  make_folder(home / ".local/share", 0700);
  make_folder(home / ".local/state", 0700);
  make_folder(home / ".cache", 0700);
  make_folder(runtime, 0700);
  const fs::path tmp = root / "tmp";
  make_folder(tmp, 0700);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Kept when a launcher runs inside another's test: the outer one's is the
  // machine's.
  if (const char* shared = std::getenv("SOLVENBY_SHARED_TMPDIR"); shared == nullptr || shared[0] == '\0') {
    ::setenv("SOLVENBY_SHARED_TMPDIR", base.c_str(), 1);
  }
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("TEST_TMPDIR", tmp.c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (const char* given = std::getenv("SOLVENBY_TEST_TIE"); given == nullptr || given[0] == '\0') {
    std::error_code ec;
    const fs::path tie = fs::read_symlink("/proc/self/exe", ec).parent_path() / "solvenby_test_tie";
    if (!ec && ::access(tie.c_str(), X_OK) == 0) ::setenv("SOLVENBY_TEST_TIE", tie.c_str(), 1);
  }

  // The passed-on signals wait until the child's pid is known.
  const sigset_t old_mask = solvenby::process_testing::hold_passed_signals(forward);

  // Set after the cleaner's start: the cleaner is not the test's.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) die(errno_text("fork"));
  if (child == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the launcher died before the line above
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", kName, argv[1], std::strerror(errno));
    ::_exit(127);
  }
  g_child = child;
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  // Orphans of the test that end meanwhile are reaped as they go.
  int status = 0;
  for (;;) {
    int any = 0;
    const pid_t done = ::waitpid(-1, &any, 0);
    if (done < 0) {
      if (errno != EINTR) die(errno_text("waitpid"));
      continue;
    }
    if (done == child) {
      status = any;
      break;
    }
  }
  g_child = 0;

  if (const std::vector<std::string> left = end_leftovers(); !left.empty()) {
    std::string names;
    for (const std::string& n : left) names += (names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "%s: %s left %zu process%s running, killed now: %s\n", kName, argv[1], left.size(),
                 left.size() == 1 ? "" : "es", names.c_str());
  }

  bool failed = false;
  if (!remove_folder(root)) {
    std::fprintf(stderr, "%s: could not remove %s (a process of the test still writing there?)\n", kName,
                 root.c_str());
    failed = true;
  }
  ::close(cleaner_fd);

  std::vector<std::string> changed = changes(before, list_homes(homes));
  add_new_names(names_before, list_top_levels(homes, base), changed);
  if (!changed.empty()) {
    std::fprintf(stderr, "%s: %s changed %zu entr%s under the real home, where no test may write:\n", kName,
                 argv[1], changed.size(), changed.size() == 1 ? "y" : "ies");
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < std::min(changed.size(), kShown); ++i) {
      std::fprintf(stderr, "  %s\n", changed[i].c_str());
    }
    if (changed.size() > kShown) std::fprintf(stderr, "  ... and %zu more\n", changed.size() - kShown);
    failed = true;
  }

  if (WIFSIGNALED(status)) {
    // The same end as the child's.
    return solvenby::process_testing::end_by_signal(WTERMSIG(status));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 0 && failed) return 1;
  return code;
}
