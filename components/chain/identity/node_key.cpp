/*
 * Loading is a read-then-create loop: each pass opens the key file, and when the name is absent or
 * the file is empty it publishes a new key and goes round to read it back. The pair handed out
 * therefore comes from the file on disk and not from the pair just generated, which is what makes
 * two racing processes end up with the same key. Creation goes through a temporary file that is
 * written, synced and closed before it gets the final name. The checks work on the open
 * descriptor, so they judge the same file whose bytes were read, even if the name is changed
 * meanwhile.
 */
#include "chain/identity/node_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/hex.h"
#include "common/secret.h"

namespace solvenby::node_key {

namespace {

constexpr int kAttempts = 4;
constexpr std::uint64_t kTempMaxAgeSecs = 60;

NodeKeyError sys_error(int err, const std::filesystem::path& path) {
  std::error_code ec(err, std::generic_category());
  return NodeKeyError{ec, path.string() + ": " + ec.message()};
}

NodeKeyError fixed(int err, std::string text) {
  return NodeKeyError{std::error_code(err, std::generic_category()), std::move(text)};
}

// Best effort: a directory that can't be listed or a file that can't be examined is skipped, and
// the start goes on. The age limit spares the temporary file of another process that is creating
// its key right now.
void remove_old_temps(const std::filesystem::path& dir, const WallClock& clock) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  const std::uint64_t now = clock.unix_seconds();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kTempPrefix, 0) != 0) continue;
    struct stat st {};
    // lstat takes the age of a link itself, not of its target, and unlink likewise removes just
    // the link.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    const auto mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec);
    // The first test keeps the unsigned subtraction from wrapping when the file's time lies ahead
    // of the clock. With the limit of 60, an age of 60 seconds stays and 61 goes.
    if (now > mtime && now - mtime > kTempMaxAgeSecs) ::unlink(entry.path().c_str());
  }
}

void fsync_dir(const std::filesystem::path& dir) {
  auto fd = open_fd(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd) (void)fsync_fd(fd->get());
}

// Writes a new key to a temporary file and publishes it as `key_path`
// unless a non-empty key file is already there. EEXIST means another key
// won; the caller reads that one.
Result<void, NodeKeyError> make_new_key(const std::filesystem::path& dir,
                                        const std::filesystem::path& key_path) {
  auto kp = StaticKeypair::generate();
  if (!kp) return fail(fixed(EIO, kp.error().message()));
  const auto& pub = kp->public_key();
  // The name carries the first 16 bytes of the public key as 32 hex digits, so two processes
  // creating at once write to different files, and nothing of the secret shows in the name.
  const std::filesystem::path tmp =
      dir / (std::string(kTempPrefix) + hex::encode(ByteView(pub.data(), 16)));
  {
    auto fd = SOLVENBY_TRY(create_owner_only(tmp));
    auto w = write_all(fd.get(), kp->secret().bytes);
    if (!w) {
      ::unlink(tmp.c_str());
      return fail(sys_error(w.error().value(), tmp));
    }
    // The bytes must reach the disk before the name is published; otherwise a crash could leave
    // the final name on an empty or partial file.
    auto s = fsync_fd(fd.get());
    if (!s) {
      ::unlink(tmp.c_str());
      return fail(sys_error(s.error().value(), tmp));
    }
  }
  kp->wipe();

  Result<void, NodeKeyError> out;
  // link fails with EEXIST when the name is taken, where rename would silently replace the file
  // there.
  if (::link(tmp.c_str(), key_path.c_str()) != 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    const bool exists = ::lstat(key_path.c_str(), &st) == 0;
    if (err == EEXIST && exists && S_ISREG(st.st_mode) && st.st_size == 0) {
      // The name is held by an empty regular file, which link can't replace, so rename puts the
      // new key over it.
      if (::rename(tmp.c_str(), key_path.c_str()) != 0) out = fail(sys_error(errno, key_path));
    } else if (err != EEXIST && !exists) {
      // link failed for another reason and nothing has the name, as on a file system without hard
      // links; rename publishes the key instead.
      if (::rename(tmp.c_str(), key_path.c_str()) != 0) out = fail(sys_error(errno, key_path));
    } else if (err == EEXIST) {
      out = fail(sys_error(EEXIST, key_path));
    } else {
      out = fail(sys_error(err, key_path));
    }
  }
  ::unlink(tmp.c_str());
  // Syncs the directory so that the new name itself survives a crash; a failure here is ignored.
  fsync_dir(dir);
  return out;
}

}  // namespace

uid_t current_user_sid() {
  return ::geteuid();
}

Result<UniqueFd, NodeKeyError> create_owner_only(const std::filesystem::path& path) {
  auto fd = open_fd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!fd) return fail(sys_error(fd.error().value(), path));
  return std::move(*fd);
}

Result<KeyFileRights, NodeKeyError> check_owner_and_acl(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(sys_error(errno, "node_key"));
  // The mask 077 covers the group and other bits: 0640 leaves 040 and counts as access by others,
  // 0600 leaves 0.
  return KeyFileRights{st.st_uid == current_user_sid(), (st.st_mode & 077) != 0};
}

// Looks at the permission bits alone; the caller must check the owner itself. The path serves just
// for the message.
Result<void, NodeKeyError> check_file_access(int fd, const std::filesystem::path& path) {
  auto rights = SOLVENBY_TRY(check_owner_and_acl(fd));
  if (!rights.others_have_access) return {};
  const std::string p = path.string();
  return fail(fixed(EACCES, p +
                                " can be read by other accounts on this computer; make it readable "
                                "by this account only (chmod 600 \"" +
                                p + "\")"));
}

Result<StaticKeypair, NodeKeyError> load_or_create(const std::filesystem::path& data_dir,
                                                   const WallClock& clock) {
  remove_old_temps(data_dir, clock);
  const std::filesystem::path key_path = data_dir / kFileName;
  const std::string shown = key_path.string();

  for (int attempt = 0;; ++attempt) {
    if (attempt == kAttempts) {
      return fail(
          fixed(EAGAIN, shown + " keeps changing; is another node using this data folder?"));
    }
    {
      // Non-blocking, so a FIFO planted under the name cannot hang the start.
      auto fd = open_fd(key_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      // ENOENT is the one open error that leads on to creating a key. A symbolic link fails the
      // open through O_NOFOLLOW and is reported, even when its target is missing.
      if (!fd && fd.error().value() != ENOENT) return fail(sys_error(fd.error().value(), key_path));
      if (fd) {
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) return fail(sys_error(errno, key_path));
        if (!S_ISREG(st.st_mode)) {
          return fail(fixed(EINVAL, shown +
                                        " is damaged (it should hold 32 bytes); move it aside to "
                                        "give this node a new identity"));
        }
        // One byte more than a key, so that a longer file shows itself: a file of 40 bytes reads
        // as 33 and is refused, not cut to 32.
        Secret buf(33);
        auto n = read_full(fd->get(), buf.span());
        if (!n) return fail(sys_error(n.error().value(), key_path));
        if (*n == 0) {
          // An empty file counts as absent and is replaced below.
        } else if (*n != 32) {
          return fail(fixed(EINVAL, shown +
                                        " is damaged (it should hold 32 bytes); move it aside to "
                                        "give this node a new identity"));
        } else {
          auto rights = SOLVENBY_TRY(check_owner_and_acl(fd->get()));
          if (!rights.owner_acceptable) {
            return fail(fixed(EACCES, shown +
                                          " is owned by another account, which could have put it "
                                          "there or can change who may read it; delete it (this "
                                          "account then makes a new one), or check who else uses "
                                          "this computer"));
          }
          SOLVENBY_TRY(check_file_access(fd->get(), key_path));
          std::array<std::uint8_t, 32> secret{};
          std::copy_n(buf.data(), 32, secret.begin());
          StaticKeypair kp = StaticKeypair::from_secret(secret);
          sodium_memzero(secret.data(), secret.size());
          return kp;
        }
      }
    }
    auto made = make_new_key(data_dir, key_path);
    // EEXIST means that another process published first, so the next pass reads its key; any other
    // error ends the loop.
    if (!made && made.error().code.value() != EEXIST) return fail(made.error());
  }
}

}  // namespace solvenby::node_key
