/*
 * Puts the place of a failure in the crash log and its text on stderr only. Both guarded() and the
 * terminate handler end in record_caught(), which keeps a Panic from being logged twice.
 */
#include "shell/start/panic.h"

#include <cstdio>
#include <cstdlib>

#include "shell/start/crash_log.h"

namespace solvenby::shell {

std::string panic_record(std::string_view thread, const std::source_location& where) {
  std::string out(thread);
  out += ": panicked at ";
  out += where.file_name();
  out += ':';
  out += std::to_string(where.line());
  out += ':';
  out += std::to_string(where.column());
  return out;
}

void panic(std::string_view message, std::source_location where) {
  crash_log_line(panic_record(thread_name(), where));
  std::fprintf(stderr, "%s panicked at %s:%u:%u: %.*s\n", thread_name().c_str(), where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
               static_cast<int>(message.size()), message.data());
  throw Panic(std::string(message));
}

void record_caught(const std::exception_ptr& caught, std::source_location where) {
  // An exception_ptr shows no type, so it is thrown again and sorted here, Panic ahead of its base
  // std::exception, which would otherwise take it.
  try {
    std::rethrow_exception(caught);
  } catch (const Panic&) {
    // Recorded where it was raised.
  } catch (const std::exception& e) {
    crash_log_line(panic_record(thread_name(), where));
    std::fprintf(stderr, "%s: uncaught exception: %s\n", thread_name().c_str(), e.what());
  } catch (...) {
    crash_log_line(panic_record(thread_name(), where));
    std::fprintf(stderr, "%s: uncaught exception\n", thread_name().c_str());
  }
}

namespace {

[[noreturn]] void on_terminate() {
  if (auto caught = std::current_exception()) {
    // The place defaults to this call, so the record names this line, not where the exception was
    // thrown.
    record_caught(caught);
  } else {
    crash_log_line(panic_record(thread_name(), std::source_location::current()));
    std::fprintf(stderr, "%s: terminated\n", thread_name().c_str());
  }
  // Raises SIGABRT, so once install_crash_records() has run, a first crash also logs this thread's
  // stack.
  std::abort();
}

}  // namespace

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace solvenby::shell
