// Small POSIX file steps shared by the keystore, the sealed files and the pin
// files: whole-file reads, exclusive owner-only creation, and replacement of
// a file through a temporary name beside it.
//
// Every created file is made with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so
// a planted symbolic link is never followed and nothing new is readable by
// group or others. Errors are the operating system's error codes. No state;
// safe on any thread (two writers of the same target are the caller's
// business).
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::durable {

// The whole content of a file; ENOENT (std::errc::no_such_file_or_directory)
// when it does not exist, EFBIG (std::errc::file_too_large) as soon as it
// proves longer than `limit` bytes, so a huge file is never loaded.
Result<Bytes, std::error_code> read_file(const std::filesystem::path& path,
                                         std::size_t limit = SIZE_MAX);

// Creates `path` (failing with EEXIST when anything is there), writes all
// bytes, fsyncs and closes it. A file whose writing failed is removed.
Result<void, std::error_code> write_new(const std::filesystem::path& path, ByteView data);

// Replaces `target` with `data` through `temp`: a stale `temp` is removed,
// `temp` is created as by write_new, renamed over `target`, and the folder
// is fsynced. On failure `temp` is removed and `target` is untouched.
Result<void, std::error_code> replace(const std::filesystem::path& target,
                                      const std::filesystem::path& temp, ByteView data);

// fsyncs the folder holding `path` so a rename or link in it is durable.
Result<void, std::error_code> sync_parent(const std::filesystem::path& path);

// `path` with `suffix` appended to its file name ("wallet.json" + ".new").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace solvenby::durable
