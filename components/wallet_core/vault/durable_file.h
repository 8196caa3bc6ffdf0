// File steps that the common replacement helpers (common/files.h) do not
// cover: exclusive owner-only creation of a new file (first creation of the
// keystore), flushing a folder, and suffixed names.
//
// Created files are made with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so a
// planted symbolic link is never followed and nothing new is readable by
// group or others. Errors are the operating system's error codes. No state;
// safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::durable {

// Creates `path` (failing with EEXIST when anything is there), writes all
// bytes, fsyncs and closes it. A file whose writing failed is removed.
Result<void, std::error_code> write_new(const std::filesystem::path& path, ByteView data);

// fsyncs the folder holding `path` so a rename or link in it is durable.
Result<void, std::error_code> sync_parent(const std::filesystem::path& path);

// `path` with `suffix` appended to its file name ("wallet.json" + ".new").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace solvenby::durable
