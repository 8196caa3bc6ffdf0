// The crash log, "crash.log" in the per-network data folder: one line per
// start, orderly exit and panic, "{seconds} {version} {text}" and a line
// feed, so that a start can tell whether the last run ended without
// closing. It is never shortened or rotated: once it holds kCrashLogLimit
// bytes or more, further records are dropped and the file keeps its
// content.
//
// The process's log is the one in the set-once slot (set_crash_log_path,
// filled by setup as soon as the data folder exists); while the slot is
// empty, crash_log_line writes nothing anywhere.
//
// Thread-safety: any thread may write a record at any time; each record
// opens, appends with one write and closes (no lock, no open file kept).
// Every failure is silent: the record is lost, the caller never learns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby::shell {

inline constexpr std::string_view kCrashLogName = "crash.log";
inline constexpr std::uint64_t kCrashLogLimit = 65'536;
inline constexpr std::string_view kStartedRecord = "started";
inline constexpr std::string_view kClosedRecord = "closed";
inline constexpr std::string_view kLastRunRecord =
    "the last run ended without closing (no panic recorded)";

// One record's line: the whole seconds since 1970 (0 for a time before
// 1970), the program version, the text, a line feed.
std::string crash_record(std::chrono::system_clock::time_point now, std::string_view text);

// Appends one record to `file` unless it already holds kCrashLogLimit bytes
// or more (a missing file is created, 0600). Silent on every failure.
void append_crash_record(const std::filesystem::path& file, std::string_view text,
                         std::chrono::system_clock::time_point now);

// Whether the log's content ends with a start that nothing followed: its
// last line (a carriage return before the line feed not counted; text after
// the last line feed is a line) is at least 8 bytes and ends with
// " started". Content that is not valid UTF-8 is never such a log.
bool ended_without_closing(std::string_view content);

// The start records of setup: "the last run ..." when the log (read whole,
// when it can be) ended without closing, then "started".
void write_start_records(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// The process's slot: the first path set stays; later ones are ignored.
// Whether this call set it.
bool set_crash_log_path(const std::filesystem::path& file);
std::optional<std::filesystem::path> crash_log_path();
// Appends a record to the slot's log now; nothing while the slot is empty.
void crash_log_line(std::string_view text);
// The slot's path as text, none while it is empty; safe in a signal
// handler (crash_signals.h writes its records with it).
const char* crash_log_path_text();

}  // namespace solvenby::shell
