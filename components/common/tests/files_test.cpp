/*
 * Tests the file helpers on a real file system: replacing a file whole, creating one only where
 * none exists, setting damaged files aside, bounded reads and owner-only checks. Each test gets
 * its own temporary folder from the fixture, builds the starting state with plain system calls,
 * calls one helper and then looks at content, mode bits and the names left in the folder. Failures
 * are provoked with paths, file size limits, racing threads and killed child processes. The umask
 * belongs to the whole process, so tests that change it put it back before their first assertion.
 */
#include "common/files.h"
#include "common/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "common/testing/temp_template.h"

namespace solvenby {
namespace {
namespace fs = std::filesystem;

// Gives each test an empty folder and helpers that do not go through the code under test, so that
// a fault in files:: cannot hide itself in the checks.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = solvenby::test_folders::temp_template("solvenby-files-");
    // mkdtemp writes the final name into the string it is given, so dir_ may only be taken from
    // tmpl after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error_code remove_all reports trouble instead of throwing; a failed cleanup does not
    // fail the test. Links in the folder are removed, not followed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Creates or overwrites p with exactly this mode. A failing ASSERT_ here ends only this helper:
  // the test is marked as failed, but its next lines still run.
  static void write_plain(const fs::path& p, std::string_view text, mode_t mode = 0644) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // open applies the umask to the mode, and ignores the mode when the file is already there, so
    // the bits are set once more explicitly.
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  }
  // Follows links, and gives an empty string for a file that cannot be opened. A check for ""
  // therefore needs a second one that the file exists.
  static std::string read_plain(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st;
    // lstat looks at the name itself, so a link shows its own bits and not those of its target.
    // The mask keeps the setuid, setgid and sticky bits, so a match with 0600 rules these out too.
    // A missing file gives 0.
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  // Every name in the folder, sorted.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReplaceCreatesAndReplacesOwnerOnly) {
  const fs::path target = dir_ / "wallet.json";
  ASSERT_TRUE(files::replace_file(target, as_bytes("first")));
  EXPECT_EQ(read_plain(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  ASSERT_TRUE(files::replace_file(target, as_bytes("second, longer")));
  EXPECT_EQ(read_plain(target), "second, longer");
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_TRUE(files::replace_file(target, {}));
  EXPECT_EQ(read_plain(target), "");
  // Shows that the emptied file is still there, which the read above cannot tell, and that three
  // replacements left no temporary behind.
  EXPECT_EQ(names(), std::set<std::string>{"wallet.json"});
}

TEST_F(FilesTest, ReplacedFileIsExactly0600WhateverTheUmaskAndOldMode) {
  const fs::path target = dir_ / "peers.dat";
  write_plain(target, "old", 0644);
  // Under umask 0277 a file created with 0600 ends up as 0400. The mode can only come out right if
  // it is set again after the file is created.
  for (mode_t mask : {0000, 0022, 0277}) {
    mode_t old = ::umask(mask);
    auto r = files::replace_file(target, as_bytes("new"), ".new");
    ::umask(old);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(mode_of(target), 0600u) << "umask " << mask;
  }
  EXPECT_EQ(read_plain(target), "new");
}

TEST_F(FilesTest, SymlinkAtTargetIsReplacedNotFollowed) {
  const fs::path elsewhere = dir_ / "elsewhere";
  write_plain(elsewhere, "keep me");
  const fs::path target = dir_ / "link";
  ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
  ASSERT_TRUE(files::replace_file(target, as_bytes("data")));
  EXPECT_EQ(read_plain(elsewhere), "keep me");
  // symlink_status does not follow links, so this holds only if the link itself gave way to a
  // regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(read_plain(target), "data");
}

TEST_F(FilesTest, TempNameKeepsTheSuffixOnTheTargetsNameAndIsUnique) {
  std::string a = files::temp_file_name("wallet.json", ".new");
  std::string b = files::temp_file_name("wallet.json", ".new");
  // rfind with position 0 can match only at the start, so this asks whether a begins with the
  // prefix.
  EXPECT_EQ(a.rfind("wallet.json.new-", 0), 0u) << a;
  EXPECT_EQ(a.size(), std::string("wallet.json.new-").size() + 16);
  // The prefix "wallet.json.new-" is 16 characters long, so the search starts at the first random
  // digit. With 16 digits after it the whole name has 32 characters.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 16), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(FilesTest, FailedReplacementLeavesNoTempAndTargetUntouched) {
  // Tests may run as root, which no permission stops, so failures are made
  // with paths and limits instead.
  const fs::path plain = dir_ / "plain";
  write_plain(plain, "plain file");
  fs::create_directory(dir_ / "a-folder");
  struct Case {
    const char* name;
    fs::path target;
    int code;
  };
  // The 250-character name fits the usual limit of 255 by itself, but a dash and 16 digits already
  // bring a temporary's name to 267. The last path ends in a separator, so its file name is empty.
  const Case cases[] = {
      {"missing parent", dir_ / "no-such-dir" / "x", ENOENT},
      {"parent is a file", plain / "x", ENOTDIR},
      {"target is a folder", dir_ / "a-folder", EISDIR},
      {"name too long for the temp", dir_ / std::string(250, 'n'), ENAMETOOLONG},
      {"no file name", dir_ / "a-folder" / "", EINVAL},
  };
  // Taken once the file and the folder are in place, so a name that appears later can only be a
  // leftover of a failed replacement.
  const auto before = names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = files::replace_file(c.target, as_bytes("data"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code) << r.error().message();
    EXPECT_NE(r.error().message().find(dir_.string()), std::string::npos) << r.error().message();
    EXPECT_EQ(names(), before);
  }
  // names() does not look into subfolders, so a temporary left in this one has to be looked for
  // separately.
  EXPECT_TRUE(fs::is_empty(dir_ / "a-folder"));
  EXPECT_EQ(read_plain(plain), "plain file");
}

TEST_F(FilesTest, FailedWriteRemovesTempAndKeepsOldContent) {
  // A file size limit makes the write itself fail part-way (EFBIG), which the
  // child reports through its exit status.
  const fs::path target = dir_ / "state.dat";
  write_plain(target, "old content", 0600);
  // The limit is set in a child because it could not be raised again without privilege and would
  // hold for later tests as well.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far less than the 100000 to be written, so the data cannot all fit. SIGXFSZ is
    // ignored first, since its default action would kill the child before write could return
    // EFBIG.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // The child ends with 0 for the expected EFBIG, 10 if the replacement succeeded and 11 for
    // another error. It leaves by _exit, so it runs none of the parent's test cleanup, which would
    // delete the shared folder.
    auto r = files::replace_file(target, Bytes(100000, 'x'));
    ::_exit(r ? 10 : (r.error().code == EFBIG ? 0 : 11));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_plain(target), "old content");
  EXPECT_EQ(names(), std::set<std::string>{"state.dat"});
}

TEST_F(FilesTest, KilledWritersNeverLeaveAPartialFile) {
  // A child replaces the file over and over with two complete versions; it
  // is killed at random moments, and each time the file must read back as one
  // of them in full.
  const fs::path target = dir_ / "wallet.db";
  const Bytes a(192 * 1024, 'a');
  // The versions differ in length, 196608 against 327680 bytes, and in content, so a cut or mixed
  // file equals neither.
  Bytes b(320 * 1024);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  // The first kill may come before the child has replaced anything, so a complete version must
  // already be there.
  ASSERT_TRUE(files::replace_file(target, a));

  // The seed is shown with a failure so that the same delays can be drawn again; where a kill
  // lands still depends on scheduling.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 6000);
  const auto start = std::chrono::steady_clock::now();
  int kills = 0;
  for (int i = 0; i < 40 && std::chrono::steady_clock::now() - start < std::chrono::seconds(6);
       ++i) {
    // Read before the fork, because getpid() in the child would give the child's own number.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::solvenby::process_testing::die_with_parent(parent);  // it runs until killed
      for (unsigned n = 0;; ++n) {
        // Starts with b, as the file holds a at first, and then alternates. A failed replacement
        // ends the child with 3, which the WIFSIGNALED check reports as a failure of the writer
        // and not as a kill.
        if (!files::replace_file(target, n % 2 ? a : b)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // Waiting for the child first means that no writer is still running when the file is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed with status " << status;
    ++kills;
    // The limit of 1048576 bytes is above the larger version, so a refusal here is not about size.
    // Killed writers may leave temporaries, so this test does not compare names.
    auto now = files::read_file(target, 1 << 20);
    ASSERT_TRUE(now) << now.error().message();
    ASSERT_TRUE(*now == a || *now == b) << "partial content of " << now->size() << " bytes";
  }
  // The loop also stops after six seconds; with fewer than ten kills in that time the test would
  // show too little to pass.
  EXPECT_GE(kills, 10);
}

TEST_F(FilesTest, LeftoverTempsOfDeadWritersAreRemovedWhenOld) {
  const fs::path target = dir_ / "wallet.json";
  write_plain(target, "current", 0600);
  const std::string old1 = files::temp_file_name("wallet.json", ".new");
  const std::string old2 = files::temp_file_name("wallet.json", ".new");
  const std::string fresh = files::temp_file_name("wallet.json", ".new");
  const std::string other_suffix = files::temp_file_name("wallet.json", ".tmp");
  const std::string other_target = files::temp_file_name("wallet.jso", ".new");
  // Has the right prefix and length, but its last character, g, is no hex digit.
  const std::string not_ours = "wallet.json.new-0123456789abcdeg";
  for (const auto& n : {old1, old2, fresh, other_suffix, other_target, not_ours}) {
    write_plain(dir_ / n, "partial", 0600);
  }
  ASSERT_EQ(::mkdir((dir_ / files::temp_file_name("wallet.json", ".new")).c_str(), 0700), 0);
  // Two of them were last written an hour ago.
  const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  // fresh is left out, so it differs from old1 and old2 only in age: 3600 seconds is past the
  // limit of 60, a file written just now is not. The other names are aged as well, so it must be
  // their names that keep them.
  for (const auto& n : {old1, old2, other_suffix, other_target, not_ours}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / n).c_str(), hour_ago, 0), 0);
  }
  const auto before = names();
  EXPECT_EQ(files::remove_leftover_temps(target, ".new", std::chrono::seconds(60)), 2u);
  auto after = before;
  after.erase(old1);
  after.erase(old2);
  EXPECT_EQ(names(), after);
  EXPECT_EQ(read_plain(target), "current");
}

TEST_F(FilesTest, SetAsideNeverOverwrites) {
  const fs::path target = dir_ / "wallet.db";
  write_plain(target, "damaged 1");
  // Occupy the names the next seconds could give.
  const long long now = ::time(nullptr);
  // Takes the names for this second and the next two, so a set_aside that runs within them finds
  // its first choice occupied and has to find another with the same prefix.
  for (long long t = now; t <= now + 2; ++t) {
    write_plain(dir_ / ("wallet.db.damaged-" + std::to_string(t)), "older " + std::to_string(t));
  }
  auto moved = files::set_aside(target, "damaged");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(moved->parent_path(), dir_);
  EXPECT_EQ(moved->filename().string().rfind("wallet.db.damaged-", 0), 0u);
  EXPECT_EQ(read_plain(*moved), "damaged 1");
  // The older files must keep their text: rename would replace an existing file without an error,
  // so the new path alone proves nothing.
  for (long long t = now; t <= now + 2; ++t) {
    EXPECT_EQ(read_plain(dir_ / ("wallet.db.damaged-" + std::to_string(t))),
              "older " + std::to_string(t));
  }

  // A second damaged file gets yet another name.
  write_plain(target, "damaged 2");
  auto again = files::set_aside(target, "damaged");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *moved);
  EXPECT_EQ(read_plain(*again), "damaged 2");
  EXPECT_EQ(read_plain(*moved), "damaged 1");
}

TEST_F(FilesTest, SetAsideNamesTheReasonAndTime) {
  const fs::path target = dir_ / "swaps.sealed";
  write_plain(target, "x");
  // Read the clock the way set_aside does: time() may come from the coarse
  // clock, which can still show the last second when the precise one does not.
  const auto unix_now = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec);
  };
  const long long before = unix_now();
  auto moved = files::set_aside(target, "stale");
  const long long after = unix_now();
  ASSERT_TRUE(moved);
  const std::string name = moved->filename().string();
  ASSERT_EQ(name.rfind("swaps.sealed.stale-", 0), 0u) << name;
  // The digits after the prefix are Unix seconds. The name was free, so the time read from it must
  // lie between the two clock readings, both ends included, as all three may fall in one second.
  const long long t = std::stoll(name.substr(std::string("swaps.sealed.stale-").size()));
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

TEST_F(FilesTest, SetAsideRefusals) {
  auto missing = files::set_aside(dir_ / "nothing", "damaged");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_NE(missing.error().message().find("nothing"), std::string::npos);
  write_plain(dir_ / "f", "x");
  // An empty reason would leave the new name without its label, and one with a slash would turn it
  // into a path in another folder.
  for (const char* reason : {"", "a/b"}) {
    auto bad = files::set_aside(dir_ / "f", reason);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EINVAL);
  }
  EXPECT_EQ(read_plain(dir_ / "f"), "x");
}

TEST_F(FilesTest, ReadFileIsBounded) {
  const fs::path p = dir_ / "data";
  write_plain(p, "0123456789");
  EXPECT_EQ(files::read_file(p, 10).value(), to_bytes("0123456789"));
  EXPECT_EQ(files::read_file(p, 1000).value(), to_bytes("0123456789"));
  // The limit itself is allowed: ten bytes pass with 10 and are refused with 9. The refusal is an
  // error, not a shortened result.
  auto big = files::read_file(p, 9);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code, EFBIG);
  EXPECT_NE(big.error().message().find(p.string()), std::string::npos);
  write_plain(dir_ / "empty", "");
  EXPECT_EQ(files::read_file(dir_ / "empty", 0).value(), Bytes{});

  EXPECT_EQ(files::read_file(dir_ / "missing", 10).error().code, ENOENT);
  EXPECT_EQ(files::read_file(dir_, 10).error().code, EISDIR);
  // A pipe is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test.
  EXPECT_FALSE(files::read_file(dir_ / "fifo", 10));
}

TEST_F(FilesTest, ReadFileOfAFileWhoseSizeIsNotKnownInAdvance) {
  // /proc files report size 0 yet have content; the read still respects the limit.
  auto self = files::read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_GT(self->size(), 0u);
  // As the reported size is 0, it passes any limit. The refusal can only come from counting the
  // bytes that are actually read.
  auto tiny = files::read_file("/proc/self/status", 8);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().code, EFBIG);
}

TEST_F(FilesTest, OwnerOnlyCheck) {
  struct Case {
    const char* name;
    mode_t mode;
    bool dir;
    bool ok;
  };
  // A mode passes when it has no bit for group or others: 0600 and 0400 do, while 0640 has 040 and
  // 0601 has 001. Folders follow the same rule, so even 0710 is refused.
  const Case cases[] = {
      {"f600", 0600, false, true},  {"f400", 0400, false, true},  {"f644", 0644, false, false},
      {"f640", 0640, false, false}, {"f604", 0604, false, false}, {"f601", 0601, false, false},
      {"d700", 0700, true, true},   {"d755", 0755, true, false},  {"d710", 0710, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / c.name;
    if (c.dir) {
      ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    } else {
      write_plain(p, "secret", c.mode);
    }
    auto r = files::check_owner_only(p);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().code, EACCES);
      // The advice in the message has to fit the kind of entry, since 600 on a folder would take
      // away the owner's right to enter it.
      const std::string hint = std::string(c.dir ? "chmod 700 " : "chmod 600 ") + p.string();
      EXPECT_NE(r.error().message().find(hint), std::string::npos) << r.error().message();
    }
  }
}

TEST_F(FilesTest, OwnerOnlyCheckRefusesSymlinksStrangersAndMissingFiles) {
  const fs::path real = dir_ / "real";
  write_plain(real, "k", 0600);
  const fs::path link = dir_ / "link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The target is a 0600 file of the same user, so the link is the only ground for refusal.
  auto r = files::check_owner_only(link);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ELOOP);
  EXPECT_NE(r.error().message().find("chmod 600"), std::string::npos);
  // Even a dangling link is refused as a link.
  ASSERT_EQ(::symlink((dir_ / "gone").c_str(), (dir_ / "dangling").c_str()), 0);
  EXPECT_EQ(files::check_owner_only(dir_ / "dangling").error().code, ELOOP);

  EXPECT_EQ(files::check_owner_only(dir_ / "missing").error().code, ENOENT);

  // Giving a file to another user takes root, so the check of a foreign owner is skipped for other
  // users. EPERM marks the wrong owner, where wrong mode bits give EACCES.
  if (::geteuid() == 0) {
    const fs::path foreign = dir_ / "foreign";
    write_plain(foreign, "k", 0600);
    ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
    auto f = files::check_owner_only(foreign);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().code, EPERM);
    EXPECT_NE(f.error().message().find("chmod 600"), std::string::npos);
    EXPECT_NE(f.error().message().find("12345"), std::string::npos);
  }
}

TEST_F(FilesTest, CreateOwnerOnlyDir) {
  const fs::path nested = dir_ / "a" / "b" / "Solvenby";
  // The mask comes to 0277, which turns 0700 into 0500. An ordinary user could then not create b
  // inside a unless the mode of each new level is put right before the next.
  mode_t old = ::umask(0077 | 0200);  // even a umask that removes owner write
  auto r = files::create_owner_only_dir(nested);
  ::umask(old);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_TRUE(fs::is_directory(nested));
  // Existing and owner-only: fine again.
  EXPECT_TRUE(files::create_owner_only_dir(nested));

  // Existing but open to others: refused and left as it is.
  const fs::path open = dir_ / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  auto refused = files::create_owner_only_dir(open);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("chmod 700 " + open.string()), std::string::npos);
  // The mode is still 0755: a folder that was already there is reported, not quietly narrowed.
  EXPECT_EQ(mode_of(open), 0755u);

  // A file or a link in the way.
  write_plain(dir_ / "file", "x", 0600);
  EXPECT_EQ(files::create_owner_only_dir(dir_ / "file").error().code, ENOTDIR);
  ASSERT_EQ(::symlink(nested.c_str(), (dir_ / "dirlink").c_str()), 0);
  // The link leads to a folder that passed the check above, so it is refused for being a link.
  EXPECT_FALSE(files::create_owner_only_dir(dir_ / "dirlink"));
  EXPECT_EQ(files::create_owner_only_dir(dir_ / "file" / "sub").error().code, ENOTDIR);
}

TEST_F(FilesTest, CreateNewFileIsExclusiveOwnerOnlyAndWhole) {
  const fs::path target = dir_ / "wallet.json.creating";
  const mode_t old = ::umask(0277);  // even a umask that removes owner write
  auto made = files::create_new_file(target, as_bytes("first"));
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(read_plain(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  // Whatever is at the path, a dangling link included, is refused and kept.
  auto again = files::create_new_file(target, as_bytes("second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(read_plain(target), "first");
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "link").c_str()), 0);
  EXPECT_EQ(files::create_new_file(dir_ / "link", as_bytes("x")).error().code, EEXIST);
  // A create that followed the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));

  EXPECT_EQ(files::create_new_file(dir_ / "missing" / "x", as_bytes("x")).error().code, ENOENT);
  EXPECT_EQ(names(), (std::set<std::string>{"link", "wallet.json.creating"}));
}

TEST_F(FilesTest, CreateNewFileThatFailsPartWayIsRemoved) {
  const fs::path target = dir_ / "big.dat";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Here the target itself is the file being written, with no older content to fall back on. If
    // the partial file stayed, the next create_new_file would be refused with EEXIST.
    auto r = files::create_new_file(target, Bytes(100000, 'x'));
    ::_exit(r ? 10 : (r.error().code == EFBIG ? 0 : 11));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(names().empty());
}

TEST_F(FilesTest, PublishNewFileNeverReplacesAndOneRacerWins) {
  const fs::path target = dir_ / "helper.key";
  ASSERT_TRUE(files::publish_new_file(target, as_bytes("first"), ".tmp"));
  EXPECT_EQ(read_plain(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names(), (std::set<std::string>{"helper.key"}));  // no temporary left

  // Anything at the name, a dangling link included, is kept and reported.
  auto again = files::publish_new_file(target, as_bytes("second"), ".tmp");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(read_plain(target), "first");
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "link").c_str()), 0);
  EXPECT_EQ(files::publish_new_file(dir_ / "link", as_bytes("x"), ".tmp").error().code, EEXIST);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_EQ(names(), (std::set<std::string>{"helper.key", "link"}));

  // Writers racing for one new name: exactly one wins, and the file is its whole content.
  for (int round = 0; round < 20; ++round) {
    const fs::path raced = dir_ / ("raced-" + std::to_string(round));
    std::atomic<int> wins{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      // w is captured by value because the loop goes on changing it while the threads run. raced
      // and wins are captured by reference and outlive the threads, which are joined in the same
      // round.
      writers.emplace_back([&, w] {
        if (files::publish_new_file(raced, Bytes(5000, static_cast<std::uint8_t>('a' + w)), ".tmp"))
          ++wins;
      });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(wins.load(), 1);
    const std::string got = read_plain(raced);
    // The length is asserted first because the next line reads got[0]. Each writer fills its 5000
    // bytes with a letter of its own, from a to d, so a second letter would mean that two writers
    // mixed.
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos);
  }
}

TEST_F(FilesTest, SyncFolderOfAndSuffixedNames) {
  // Only the folder is synced, so the file named in the path need not exist; a missing folder is
  // an error.
  EXPECT_TRUE(files::sync_folder_of(dir_ / "not yet there"));
  auto missing = files::sync_folder_of(dir_ / "no such folder" / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_NE(missing.error().message().find((dir_ / "no such folder").string()), std::string::npos);

  // The suffix is added to the full name and does not replace the extension.
  EXPECT_EQ(files::with_suffix(dir_ / "wallet.json", ".new"), dir_ / "wallet.json.new");
  EXPECT_EQ(files::with_suffix("wallet.db", "-wal"), fs::path("wallet.db-wal"));
}

}  // namespace
}  // namespace solvenby
