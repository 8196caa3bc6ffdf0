// What a catch that ends a piece of work hands the program's crash record:
// the exception it caught and the catching place. The shell's recorder
// writes the crash log's record of the place and this thread's name
// (thread_name.h), never the exception's message, which goes to standard
// error only; a failure it recorded when it was raised is not recorded
// again. Callable from any thread.
#pragma once

#include <exception>
#include <functional>
#include <source_location>

namespace solvenby {

using CrashRecorder =
    std::function<void(const std::exception_ptr& caught, const std::source_location& where)>;

}  // namespace solvenby
