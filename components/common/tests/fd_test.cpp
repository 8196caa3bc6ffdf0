#include "common/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include "common/testing/temp_template.h"

namespace solvenby {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

TEST(UniqueFd, MoveResetReleaseAndClose) {
  Pipe p;
  const int r = p.read.get(), w = p.write.get();

  UniqueFd moved(std::move(p.read));
  EXPECT_FALSE(p.read);
  EXPECT_EQ(moved.get(), r);

  // Move-assigning closes the descriptor the target held.
  UniqueFd target(std::move(p.write));
  target = std::move(moved);
  EXPECT_FALSE(is_open(w));
  EXPECT_TRUE(is_open(r));
  EXPECT_FALSE(moved);

  // Assigning a handle to itself keeps the descriptor open.
  UniqueFd& same = target;
  target = std::move(same);
  EXPECT_EQ(target.get(), r);
  EXPECT_TRUE(is_open(r));

  // Resetting to the descriptor already held keeps it open.
  target.reset(r);
  EXPECT_TRUE(is_open(r));

  const int raw = target.release();
  EXPECT_FALSE(target);
  EXPECT_TRUE(is_open(raw));
  target.reset(raw);
  target.reset();
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, CloseReportsItsResult) {
  Pipe p;
  const int fd = p.read.get();
  EXPECT_TRUE(p.read.close());
  EXPECT_FALSE(p.read);
  EXPECT_FALSE(is_open(fd));
  EXPECT_TRUE(p.read.close());  // an empty handle has nothing to close

  // A descriptor closed behind the handle's back is reported, not hidden.
  const int w = p.write.get();
  ASSERT_EQ(::close(w), 0);
  auto r = p.write.close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EBADF);
  EXPECT_FALSE(p.write);
}

TEST(FdLoops, PipeLargerThanItsBufferArrivesWhole) {
  Pipe p;
  // Four times the pipe's buffer: the writer blocks and the reader gets the
  // data in short reads, which read_full must join.
  const Bytes sent = pattern(4 * static_cast<std::size_t>(::fcntl(p.write.get(), F_GETPIPE_SZ)));
  std::thread writer([&] {
    EXPECT_TRUE(write_all(p.write.get(), sent));
    p.write.reset();
  });
  Bytes got(sent.size());
  auto n = read_full(p.read.get(), got);
  writer.join();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, sent.size());
  EXPECT_EQ(got, sent);
  // At the end of the stream a read gives what is left: nothing.
  std::uint8_t more[4];
  auto end = read_full(p.read.get(), more);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

TEST(FdLoops, ShortStreamStopsAtItsEnd) {
  Pipe p;
  ASSERT_TRUE(write_all(p.write.get(), pattern(3)));
  ASSERT_TRUE(write_all(p.write.get(), {}));
  p.write.reset();
  Bytes got(10, 0xee);
  auto n = read_full(p.read.get(), got);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), pattern(3));
  EXPECT_EQ(got[3], 0xee);  // nothing past what was read is touched
}

TEST(FdLoops, ErrorsAreTheSystemCodes) {
  Pipe p;
  std::uint8_t buf[4];
  // The wrong end of the pipe for each direction.
  auto w = write_all(p.read.get(), pattern(4));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().value(), EBADF);
  auto r = read_full(p.write.get(), buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EBADF);

  // No reader left: EPIPE (with SIGPIPE ignored, as the program runs).
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  p.read.reset();
  auto broken = write_all(p.write.get(), pattern(4));
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().value(), EPIPE);

  auto fs = fsync_fd(-1);
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().value(), EBADF);
}

class FdFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = solvenby::test_folders::temp_template("solvenby-fd-");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(FdFileTest, WriteFlushAndReadBack) {
  const auto path = dir_ / "data";
  const Bytes data = pattern(100'000);
  {
    auto out = open_fd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_TRUE(out);
    ASSERT_TRUE(write_all(out->get(), data));
    ASSERT_TRUE(fsync_fd(out->get()));
    ASSERT_TRUE(out->close());
  }
  auto dir = open_fd(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_TRUE(dir);
  auto in = open_fd_at(dir->get(), "data", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(in);
  Bytes got(data.size() + 10);
  auto n = read_full(in->get(), got);
  ASSERT_TRUE(n);
  ASSERT_EQ(*n, data.size());
  got.resize(*n);
  EXPECT_EQ(got, data);
}

TEST_F(FdFileTest, OpenErrorsAreTheSystemCodes) {
  const auto path = dir_ / "data";
  auto missing = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
  ASSERT_TRUE(open_fd(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  auto exists = open_fd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().value(), EEXIST);
  auto bad_dir = open_fd_at(-1, "data", O_RDONLY | O_CLOEXEC);
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().value(), EBADF);
}

}  // namespace
}  // namespace solvenby
