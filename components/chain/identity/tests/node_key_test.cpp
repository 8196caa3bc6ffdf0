/*
 * Runs the key file code against real files in a temporary directory, since the results depend on
 * modes, links and file times that the system keeps. Most cases plant something under the key's
 * name, call load_or_create, and then check both the answer and what is left on disk, because a
 * refused file must stay as it was.
 */
#include "chain/identity/node_key.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "chain/testing/temp_dir.h"
#include "common/files.h"

namespace solvenby {
namespace {

using chain_testing::TempDir;

void write(const std::filesystem::path& p, std::size_t n, mode_t mode = 0600) {
  { std::ofstream(p, std::ios::binary) << std::string(n, 'k'); }
  ::chmod(p.c_str(), mode);
}

std::size_t size_of(const std::filesystem::path& p) {
  return std::filesystem::file_size(p);
}

TEST(NodeKey, FirstStartMakesAnOwnerOnlyKeyThatLoadsBack) {
  TempDir dir;
  auto kp = node_key::load_or_create(dir.path());
  ASSERT_TRUE(kp) << kp.error().message();
  const auto path = dir / "node_key";
  EXPECT_EQ(size_of(path), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = node_key::load_or_create(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key(), kp->public_key());
  // A single entry means that the temporary file is gone and the second load added nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(NodeKey, EmptyFileIsReplacedDamagedOnesAreLeft) {
  struct Case {
    std::size_t size;
    bool ok;
  };
  // 31 and 33 sit on both sides of the valid size; 33 also shows that a long file isn't cut to its
  // first 32 bytes.
  for (Case c : {Case{0, true}, Case{31, false}, Case{33, false}}) {
    TempDir dir;
    write(dir / "node_key", c.size);
    auto kp = node_key::load_or_create(dir.path());
    EXPECT_EQ(kp.has_value(), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(size_of(dir / "node_key"), 32u);
    } else {
      EXPECT_EQ(kp.error().message(),
                (dir / "node_key").string() +
                    " is damaged (it should hold 32 bytes); move it aside to give this node a new "
                    "identity");
      EXPECT_EQ(size_of(dir / "node_key"), c.size);
    }
  }
}

TEST(NodeKey, KeyOthersCanReadIsRefusedWithTheRepairAndKept) {
  // Each mode sets at least one bit under 077: 040, 004 and 060. The size and owner are right, so
  // the mode alone causes the refusal.
  for (mode_t mode : {0640, 0604, 0660}) {
    TempDir dir;
    write(dir / "node_key", 32, mode);
    auto kp = node_key::load_or_create(dir.path());
    ASSERT_FALSE(kp) << mode;
    const std::string p = (dir / "node_key").string();
    EXPECT_EQ(kp.error().message(),
              p +
                  " can be read by other accounts on this computer; make it readable by this "
                  "account only (chmod 600 \"" +
                  p + "\")");
    EXPECT_EQ(kp.error().code, std::errc::permission_denied);
    struct stat st {};
    ::stat(p.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

TEST(NodeKey, NonRegularFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  // A blocking read-only open of a FIFO waits for a writer, and none exists here, so a lost
  // O_NONBLOCK would hang this test.
  ASSERT_EQ(::mkfifo((dir / "node_key").c_str(), 0600), 0);
  auto kp = node_key::load_or_create(dir.path());
  ASSERT_FALSE(kp);
  std::filesystem::remove(dir / "node_key");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "node_key");
  // The target would pass as a key by its size and mode, which leaves the link as the reason for
  // the refusal.
  write(dir / "elsewhere", 32);
  EXPECT_FALSE(node_key::load_or_create(dir.path()));  // a link is never followed
}

TEST(NodeKey, OldTemporaryFilesAreRemovedRecentOnesStay) {
  TempDir dir;
  ManualClock clock(2'000'000'000);
  // Dates a file by the manual clock. A plain write would carry the real time, which has no fixed
  // relation to the clock that load_or_create is given.
  const auto stamp = [&](const std::filesystem::path& p, std::uint64_t ago) {
    write(p, 32);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(clock.unix_seconds() - ago);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  stamp(dir / "node_key.new-old", 120);
  stamp(dir / "node_key.new-recent", 10);
  // Old enough to go, but without the full temporary prefix, so it must be left alone.
  stamp(dir / "node_key.other", 120);
  ASSERT_TRUE(node_key::load_or_create(dir.path(), clock));
  EXPECT_FALSE(std::filesystem::exists(dir / "node_key.new-old"));
  EXPECT_TRUE(std::filesystem::exists(dir / "node_key.new-recent"));
  EXPECT_TRUE(std::filesystem::exists(dir / "node_key.other"));
}

TEST(NodeKey, CreateOwnerOnlyNeverReplaces) {
  TempDir dir;
  write(dir / "k", 5, 0644);
  auto fd = node_key::create_owner_only(dir / "k");
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error().code, std::errc::file_exists);
  // The size still being 5 shows that the failed call didn't truncate the file either.
  EXPECT_EQ(size_of(dir / "k"), 5u);
}

}  // namespace
}  // namespace solvenby
