#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/fd.h"
#include "common/hex.h"
#include "common/random.h"

namespace solvenby::files {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in buf.
  return ::strerror_r(code, buf, sizeof buf);
}

FileError error(int code, const fs::path& path, std::string what) {
  FileError e;
  e.code = code;
  e.path = path;
  e.text = std::move(what) + ": " + errno_text(code);
  return e;
}

// "could not <action> <path>: <system text>". Callers that build the path in
// the call pass the errno they saved before.
FileError sys_error(const fs::path& path, const char* action, int code = errno) {
  return error(code, path, std::string("could not ") + action + " " + path.string());
}

// The folder holding `path`, opened for *at() calls and for fsync.
Result<UniqueFd, std::error_code> open_parent(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return open_fd(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Eight bytes that make a temporary name unique.
std::array<std::uint8_t, 8> name_bytes() {
  std::array<std::uint8_t, 8> b{};
  if (os_random(b)) return b;
  // Uniqueness, not secrecy, is what the name needs, and O_EXCL guards
  // against a clash anyway; mix time, process and a counter.
  static std::atomic<std::uint64_t> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t v =
      static_cast<std::uint64_t>(ts.tv_nsec) ^ static_cast<std::uint64_t>(ts.tv_sec) << 30 ^
      static_cast<std::uint64_t>(::getpid()) << 40 ^ counter.fetch_add(0x9e3779b97f4a7c15ull);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  return b;
}

bool valid_reason(std::string_view reason) {
  return !reason.empty() && reason.find('/') == std::string_view::npos &&
         reason.find('\0') == std::string_view::npos;
}

// Renames `from` to `to` within `dirfd`, failing with EEXIST instead of
// replacing an existing `to`.
int rename_noreplace(int dirfd, const char* from, const char* to) {
  if (::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (::linkat(dirfd, from, dirfd, to, 0) != 0) return -1;
  ::unlinkat(dirfd, from, 0);
  return 0;
}

}  // namespace

std::string temp_file_name(std::string_view target_name, std::string_view suffix) {
  std::string name;
  name.reserve(target_name.size() + suffix.size() + 17);
  name.append(target_name).append(suffix).push_back('-');
  name += hex::encode(name_bytes());
  return name;
}

Result<void, FileError> replace_file(const fs::path& path, ByteView data) {
  return replace_file(path, data, ".tmp");
}

namespace {

enum class Publish { Replace, NoOverwrite };

// Writes `data` to a fresh temporary beside `path`, then puts it in place: by
// rename (replacing whatever was there) or by link (only where nothing was).
Result<void, FileError> write_and_publish(const fs::path& path, ByteView data,
                                          std::string_view temp_suffix, Publish how) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return fail(error(EINVAL, path, "could not replace " + path.string() + ": not a file name"));
  }
  auto dir = open_parent(path);
  if (!dir) return fail(sys_error(path, "open the folder of", dir.error().value()));

  std::string tmp;
  UniqueFd out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    tmp = temp_file_name(name, temp_suffix);
    auto fd = open_fd_at(dir->get(), tmp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd) {
      out = std::move(*fd);
    } else if (const int code = fd.error().value(); code != EEXIST || attempt == 15) {
      return fail(sys_error(path.parent_path() / tmp, "create the temporary file", code));
    }
  }
  const fs::path tmp_path = path.parent_path() / tmp;

  // From here on a failure removes the temporary file; the target is unchanged.
  auto abandon = [&](FileError e) {
    out.reset();
    ::unlinkat(dir->get(), tmp.c_str(), 0);
    return fail(std::move(e));
  };
  // The mode is exact whatever the umask removed.
  if (::fchmod(out.get(), 0600) != 0) return abandon(sys_error(tmp_path, "set the mode of"));
  if (auto w = write_all(out.get(), data); !w) {
    return abandon(sys_error(tmp_path, "write", w.error().value()));
  }
  if (auto f = fsync_fd(out.get()); !f) {
    return abandon(sys_error(tmp_path, "flush to disk", f.error().value()));
  }
  // Linux closes the descriptor even when close reports EINTR; the data is flushed.
  if (auto c = out.close(); !c) return abandon(sys_error(tmp_path, "close", c.error().value()));
  if (how == Publish::Replace) {
    if (::renameat(dir->get(), tmp.c_str(), dir->get(), name.c_str()) != 0) {
      return abandon(sys_error(path, "replace"));
    }
  } else {
    // link(2) fails with EEXIST on anything at the name, a dangling link
    // included, so of two writers racing for one name exactly one wins.
    if (::linkat(dir->get(), tmp.c_str(), dir->get(), name.c_str(), 0) != 0) {
      return abandon(sys_error(path, "create"));
    }
    // A temporary left by a failure here is a second name of the same
    // complete file; remove_leftover_temps clears it later.
    ::unlinkat(dir->get(), tmp.c_str(), 0);
  }
  // Some file systems cannot flush a folder (EINVAL); the new name stands there.
  if (auto f = fsync_fd(dir->get()); !f && f.error().value() != EINVAL) {
    const int code = f.error().value();
    return fail(error(code, path,
                      std::string(how == Publish::Replace ? "replaced " : "created ") +
                          path.string() + " but could not flush its folder to disk"));
  }
  return {};
}

}  // namespace

Result<void, FileError> replace_file(const fs::path& path, ByteView data,
                                     std::string_view temp_suffix) {
  return write_and_publish(path, data, temp_suffix, Publish::Replace);
}

Result<void, FileError> publish_new_file(const fs::path& path, ByteView data,
                                         std::string_view temp_suffix) {
  return write_and_publish(path, data, temp_suffix, Publish::NoOverwrite);
}

std::size_t remove_leftover_temps(const fs::path& path, std::string_view temp_suffix,
                                  std::chrono::seconds min_age) {
  const std::string prefix = path.filename().string() + std::string(temp_suffix) + "-";
  auto dir = open_parent(path);
  if (!dir || path.filename().empty()) return 0;
  int listing_fd = ::dup(dir->get());
  if (listing_fd < 0) return 0;
  DIR* d = ::fdopendir(listing_fd);
  if (!d) {
    ::close(listing_fd);
    return 0;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() != prefix.size() + 16 || n.substr(0, prefix.size()) != prefix) continue;
    if (n.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
      continue;
    }
    struct stat st;
    if (::fstatat(dir->get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (now.tv_sec - st.st_mtim.tv_sec <= min_age.count()) continue;
    if (::unlinkat(dir->get(), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

Result<fs::path, FileError> set_aside(const fs::path& path, std::string_view reason) {
  const std::string name = path.filename().string();
  if (!valid_reason(reason) || name.empty() || name == "." || name == "..") {
    return fail(error(EINVAL, path, "could not set aside " + path.string() + ": invalid name"));
  }
  auto dir = open_parent(path);
  if (!dir) return fail(sys_error(path, "open the folder of", dir.error().value()));
  struct stat st;
  if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(sys_error(path, "set aside"));
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long secs = now.tv_sec > 0 ? static_cast<long long>(now.tv_sec) : 0;
  const std::string base = name + "." + std::string(reason) + "-" + std::to_string(secs);
  for (int n = 0; n < 1000; ++n) {
    std::string to = n == 0 ? base : base + "-" + std::to_string(n);
    if (rename_noreplace(dir->get(), name.c_str(), to.c_str()) == 0) {
      (void)fsync_fd(dir->get());  // best effort: the move is done either way
      return path.parent_path() / to;
    }
    if (errno != EEXIST) return fail(sys_error(path, "set aside"));
  }
  return fail(error(EEXIST, path,
                    "could not set aside " + path.string() +
                        ": too many files already set aside under that name"));
}

Result<Bytes, FileError> read_file(const fs::path& path, std::size_t max_size) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
  auto fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!fd) return fail(sys_error(path, "open", fd.error().value()));
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return fail(sys_error(path, "read"));
  if (!S_ISREG(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return fail(error(code, path, "could not read " + path.string() + ": not a regular file"));
  }
  auto too_large = [&] {
    return fail(error(EFBIG, path,
                      "could not read " + path.string() + ": larger than the limit of " +
                          std::to_string(max_size) + " bytes"));
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_size) return too_large();

  Bytes out(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // Grown since fstat, or at the end: look for one more byte within the limit.
      const std::size_t cap = max_size < SIZE_MAX ? max_size + 1 : max_size;
      if (out.size() >= cap) return too_large();
      out.resize(std::min(cap, std::max<std::size_t>(out.size() * 2, out.size() + 4096)));
    }
    auto n = read_full(fd->get(), std::span(out).subspan(got));
    if (!n) return fail(sys_error(path, "read", n.error().value()));
    got += *n;
    if (got < out.size()) break;  // the end of the file
  }
  if (got > max_size) return too_large();
  out.resize(got);
  return out;
}

Result<void, FileError> check_owner_only(const fs::path& path) {
  // O_PATH opens the name itself without reading it (so no device is touched and
  // no read permission is needed); with O_NOFOLLOW a symbolic link is the link.
  auto fd = open_fd(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (!fd) return fail(sys_error(path, "check the permissions of", fd.error().value()));
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return fail(sys_error(path, "check the permissions of"));
  if (S_ISLNK(st.st_mode)) {
    return fail(FileError{ELOOP, path,
                          path.string() +
                              " is a symbolic link; put the file itself there, readable by this "
                              "user only (chmod 600)"});
  }
  const std::string fix = (S_ISDIR(st.st_mode) ? "chmod 700 " : "chmod 600 ") + path.string();
  const std::string me = std::to_string(::geteuid());
  if (st.st_uid != ::geteuid()) {
    return fail(FileError{
        EPERM, path,
        path.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ", not " +
            me + "); to repair it run: chown " + me + " " + path.string() + " && " + fix});
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return fail(FileError{EACCES, path,
                          path.string() + " can be accessed by other users (mode " + mode +
                              "); to repair it run: " + fix});
  }
  return {};
}

Result<void, FileError> create_owner_only_dir(const fs::path& path) {
  if (path.empty()) return fail(error(EINVAL, path, "could not create the folder: empty path"));
  // Missing parents first, each owner-only like the folder itself.
  fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(sys_error(parent, "create the folder"));
      if (auto r = create_owner_only_dir(parent); !r) return r;
    }
  }
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have removed owner bits; the folder is ours to set.
    if (::chmod(path.c_str(), 0700) != 0) return fail(sys_error(path, "set the mode of"));
  } else if (errno != EEXIST) {
    return fail(sys_error(path, "create the folder"));
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(sys_error(path, "create the folder"));
  if (!S_ISDIR(st.st_mode)) {
    return fail(error(ENOTDIR, path, "could not create the folder " + path.string()));
  }
  return check_owner_only(path);
}

Result<void, FileError> create_new_file(const fs::path& path, ByteView data) {
  auto opened = open_fd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!opened) return fail(sys_error(path, "create", opened.error().value()));
  UniqueFd out = std::move(*opened);
  auto abandon = [&](const char* action, std::error_code ec) {
    out.reset();
    ::unlink(path.c_str());
    return fail(sys_error(path, action, ec.value()));
  };
  // The mode is exact whatever the umask removed.
  if (::fchmod(out.get(), 0600) != 0)
    return abandon("set the mode of", {errno, std::generic_category()});
  if (auto w = solvenby::write_all(out.get(), data); !w) return abandon("write", w.error());
  if (auto f = fsync_fd(out.get()); !f) return abandon("flush to disk", f.error());
  if (auto c = out.close(); !c) return abandon("close", c.error());
  return {};
}

Result<void, FileError> sync_folder_of(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto opened = open_fd(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!opened) return fail(sys_error(dir, "open the folder", opened.error().value()));
  if (auto f = fsync_fd(opened->get()); !f && f.error().value() != EINVAL) {
    return fail(
        error(f.error().value(), dir, "could not flush the folder " + dir.string() + " to disk"));
  }
  return {};
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

}  // namespace solvenby::files
