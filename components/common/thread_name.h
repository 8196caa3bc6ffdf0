// This thread's own name, as the program's crash records give it: "main"
// for the main thread, the names the program gives the threads it starts,
// kUnnamedThread for a thread left unnamed. It is the program's own
// (thread-local), apart from the system's thread name, which it does not
// change.
#pragma once

#include <string>
#include <string_view>

namespace solvenby {

inline constexpr std::string_view kUnnamedThread = "unnamed thread";

void set_thread_name(std::string name);
// The name, kUnnamedThread when none was set.
std::string thread_name();
// The same name (its first 47 bytes), empty when none was set; safe to call
// in a signal handler.
std::string_view plain_thread_name();

}  // namespace solvenby
