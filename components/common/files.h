// Whole-file helpers that every writer of the program's own files uses:
// crash-safe replacement, setting a damaged file aside, bounded reads, and
// owner-only checks (POSIX modes 0600 for files, 0700 for folders).
//
// Every function returns its failure as a FileError that carries the system's
// errno (or a fitting errno for the helper's own refusals) and a sentence
// that names the path. Nothing throws. The functions keep no state and may be
// called from any thread; writes of one file are the caller's to serialise
// (two concurrent replacements of the same file both succeed, the later
// rename wins, and the file always holds one complete version).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby {

struct FileError {
  int code = 0;  // an errno value
  std::filesystem::path path;
  std::string text;  // e.g. "could not write /x/wallet.json.new-1f..: No space left on device"

  const std::string& message() const { return text; }
};

namespace files {

// Replaces the file at `path` with `data` so that, whatever happens (crash,
// power loss, full disk), the path holds either its old content or all of
// `data`:
//  1. a new temporary file is created beside the target, named
//     temp_file_name(target name, suffix), with
//     O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and mode 0600 (exactly, whatever the
//     umask);
//  2. `data` is written fully (interrupted and short writes are resumed), and
//     the file flushed to disk (fsync) and closed;
//  3. it is renamed over the target (a symbolic link at the target is itself
//     replaced, never followed), and the folder is flushed to disk.
// On a failure in steps 1-3 the temporary file is removed and the target is
// untouched. A failure to flush the folder after the rename is still an
// error, although the new content is then in place (it may not survive a
// power loss). The replaced file has mode 0600.
Result<void, FileError> replace_file(const std::filesystem::path& path, ByteView data);
// The same with a named temporary suffix (".new", ".sealed.tmp", ...), kept on
// the target's own name: "wallet.json" with ".new" is written through
// "wallet.json.new-<random>".
Result<void, FileError> replace_file(const std::filesystem::path& path, ByteView data,
                                     std::string_view temp_suffix);

// The same steps for a file that must never replace another (a new key):
// the complete, flushed temporary is linked to `path` instead of renamed, so
// the file appears whole or not at all, and only if nothing was at `path` (a
// symbolic link, even a dangling one, counts): otherwise the error's code is
// EEXIST and nothing changed. Of two writers racing for one name exactly one
// succeeds.
Result<void, FileError> publish_new_file(const std::filesystem::path& path, ByteView data,
                                         std::string_view temp_suffix);

// The temporary name used for a target file name: the name, then the suffix,
// then "-" and 16 random hexadecimal digits (so every replacement has its own
// file, and a leftover of a crash never blocks the next write). The default
// suffix of replace_file is ".tmp".
std::string temp_file_name(std::string_view target_name, std::string_view suffix);

// Deletes the temporary files that replacements of `path` with `temp_suffix`
// left behind when their process died (names exactly of the temp_file_name
// form, regular files only), if last written more than `min_age` ago, so a
// replacement still in progress elsewhere is left alone. Returns how many
// were removed; failures to list or remove are skipped.
std::size_t remove_leftover_temps(const std::filesystem::path& path, std::string_view temp_suffix,
                                  std::chrono::seconds min_age);

// Moves a damaged (or otherwise unwanted) file out of the way by a rename
// within its folder, to its name followed by ".", `reason`, "-" and the
// current Unix time in seconds ("wallet.db.damaged-1767225600"); when that
// name is taken, "-1", "-2", ... are added. An existing file is never
// overwritten. Returns the new path. `reason` must be a non-empty word
// without "/". Fails when the path does not exist or cannot be moved.
Result<std::filesystem::path, FileError> set_aside(const std::filesystem::path& path,
                                                   std::string_view reason);

// The whole content of the regular file at `path`, refused (EFBIG) when it is
// larger than `max_size` bytes; at most max_size + 1 bytes are ever read or
// allocated, even when the file grows while being read. Anything other than a
// regular file (folder, pipe, device) is refused without blocking.
Result<Bytes, FileError> read_file(const std::filesystem::path& path, std::size_t max_size);

// Succeeds when `path` is a file or folder that is not a symbolic link, is
// owned by the effective user, and has no group or other permission bits.
// The check is made with fstat on the opened object itself (O_NOFOLLOW), so it
// describes what a following open of the same name finds unless the name is
// replaced in between. A refusal's message names the repair: "chmod 600"
// for files, "chmod 700" for folders.
Result<void, FileError> check_owner_only(const std::filesystem::path& path);

// Makes the folder `path` (and any missing parents) with mode 0700, then checks
// that it is owner-only as check_owner_only does. An existing folder is
// checked, never changed; a folder that others can enter is refused with the
// "chmod 700" hint.
Result<void, FileError> create_owner_only_dir(const std::filesystem::path& path);

// Creates the file at `path`, which must not exist (EEXIST otherwise, also for
// a symbolic link, which is never followed), with O_EXCL|O_NOFOLLOW and mode
// exactly 0600, writes all of `data`, flushes it to disk and closes it. On any
// failure after the creation the new file is removed, so the path never holds
// a partial file made here. The folder is not flushed: see sync_folder_of.
// For first creations that must never replace anything; replace_file is the
// writer of files that may already exist.
Result<void, FileError> create_new_file(const std::filesystem::path& path, ByteView data);

// Flushes the folder holding `path` to disk, so that a creation, rename, link
// or removal in it survives a power loss. A file system that cannot flush
// folders (EINVAL) counts as done.
Result<void, FileError> sync_folder_of(const std::filesystem::path& path);

// `path` with `suffix` appended to its file name ("wallet.json" + ".new" is
// "wallet.json.new"), in the same folder.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace files
}  // namespace solvenby
