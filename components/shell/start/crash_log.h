// The crash log, "crash.log" in the per-network data folder: one line per
// start, orderly exit and panic, "{seconds} {version} {text}" and a line
// feed, so that a start can tell whether the last run ended without
// closing.
//
// It keeps its newest records within kCrashLogLimit bytes. A writer in a
// signal handler (crash_signals.h) only appends, and drops its record once
// the file holds kCrashLogLimit bytes or more. Every other writer keeps
// kCrashLogRoom bytes free below the limit for those: when its record
// would use them, the log is first cut to its newest whole records (at
// most kCrashLogKeep bytes with the new record) by one atomic replacement,
// so a crash at any moment leaves the old log or the cut one, never a
// half-written file. Records a signal handler appended to the old file
// while it was cut are added to the new one after it.
//
// The process's log is the one in the set-once slot (set_crash_log_path,
// filled by setup as soon as the data folder exists); while the slot is
// empty, crash_log_line writes nothing anywhere.
//
// Thread-safety: any thread may write a record at any time. Writers outside
// signal handlers take one lock of the process; each record opens, appends
// with one write and closes (no open file kept). Every failure is silent:
// the record is lost, the caller never learns.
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
// Room left below the limit for a crash's record and stack, which are
// written in a signal handler and cannot cut the log.
inline constexpr std::uint64_t kCrashLogRoom = 17'408;
// What a cut keeps at most: the newest whole records and the one written.
inline constexpr std::uint64_t kCrashLogKeep = 32'768;
// The suffix of the cut's temporary file, beside the log.
inline constexpr std::string_view kCrashLogCutSuffix = ".cut";
inline constexpr std::string_view kStartedRecord = "started";
inline constexpr std::string_view kClosedRecord = "closed";
inline constexpr std::string_view kLastRunRecord =
    "the last run ended without closing (no panic recorded)";

// One record's line: the whole seconds since 1970 (0 for a time before
// 1970), the program version, the text, a line feed.
std::string crash_record(std::chrono::system_clock::time_point now, std::string_view text);

// Appends one record to `file` (a missing file is created, 0600), cutting
// the log first when the record would reach into kCrashLogRoom. Where the
// log cannot be cut, the record is dropped once the file holds
// kCrashLogLimit bytes or more. Silent on every failure.
void append_crash_record(const std::filesystem::path& file, std::string_view text,
                         std::chrono::system_clock::time_point now);

// Makes room in `file` for `bytes` that a signal handler is about to
// append, as a record would need it: the log is cut when they would reach
// into kCrashLogRoom. Not in a signal handler.
void make_crash_log_room(const std::filesystem::path& file, std::uint64_t bytes);

// Whether the log's content ends with a start that nothing followed: its
// last line (a carriage return before the line feed not counted; text after
// the last line feed is a line) is at least 8 bytes and ends with
// " started". Content that is not valid UTF-8 is never such a log.
bool ended_without_closing(std::string_view content);

// The start records of setup: "the last run ..." when the log (read whole,
// when it can be) ended without closing, then "started". A cut's temporary
// file left by a run that ended during the cut is removed first.
void write_start_records(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// The process's slot: the first path set stays; later ones are ignored.
// Whether this call set it.
bool set_crash_log_path(const std::filesystem::path& file);
std::optional<std::filesystem::path> crash_log_path();
// Appends a record to the slot's log now; nothing while the slot is empty.
void crash_log_line(std::string_view text);
// make_crash_log_room on the slot's log; nothing while the slot is empty.
void make_crash_log_room(std::uint64_t bytes);
// The slot's path as text, none while it is empty; safe in a signal
// handler (crash_signals.h writes its records with it).
const char* crash_log_path_text();

}  // namespace solvenby::shell
