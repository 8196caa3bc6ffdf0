// Panics: a failure the program cannot go on from in the thread where it
// happens. panic() writes the crash log's record "{thread}: panicked at
// {file}:{line}:{column}" (the message never goes there), the message on
// stderr, and throws Panic. Loop steps, runners and thread entries run
// their work through guarded(), which catches everything: a Panic was
// recorded already; any other exception is recorded once, at the catch,
// with the catching place. std::terminate's handler (installed at start)
// records what nothing caught, then aborts.
//
// {thread} is this thread's own name (common/thread_name.h): "main" for
// the main thread, the names the program gives its threads, "unnamed
// thread" for a thread left unnamed.
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/thread_name.h"

namespace solvenby::shell {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "{thread}: panicked at {file}:{line}:{column}".
std::string panic_record(std::string_view thread, const std::source_location& where);

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Records an exception caught at `where` that was not a Panic (a Panic
// was recorded when it was raised) and writes its text on stderr.
void record_caught(const std::exception_ptr& caught,
                   std::source_location where = std::source_location::current());

// Runs `work`; whatever it throws is recorded (record_caught) and
// swallowed. Whether it returned normally.
template <class Work>
bool guarded(Work&& work, std::source_location where = std::source_location::current()) {
  try {
    work();
    return true;
  } catch (...) {
    record_caught(std::current_exception(), where);
    return false;
  }
}

// std::set_terminate with the recording handler.
void install_terminate_handler();

}  // namespace solvenby::shell
