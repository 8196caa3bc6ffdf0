// What the crash log holds of a crash and of a main loop that stopped
// answering: the threads' stacks.
//
// install_crash_records() puts handlers in for the signals a crash raises
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP): the first thread to
// crash writes "{thread}: crashed with {SIGNAME}" and its stack, then the
// signal goes on to the handler that was there before (the default one
// ends the process). Made before any library adds handlers of its own, so
// a library's handler that takes a signal it knows (a web engine's own
// faults) comes first and hands on the rest to these.
//
// It also puts in the handler of kStackSignal, on which a thread writes
// its own stack: write_thread_stacks() asks the main thread first, then
// every other thread of the process, each at most 200 ms (a thread that
// blocks the signal is skipped), within kStackBudget bytes of records.
//
// Each stack line is the record "{thread}: #{n} {module}+0x{offset}",
// with "({symbol}+0x{offset})" when the module names the place; {thread}
// is the name the program gave the thread, else the system's name of it,
// and its id. Frames of the program itself carry only the module's
// offset, which addr2line turns into a place. Records go to the crash
// log's set-once path (crash_log.h), with its size limit: a handler only
// appends, into the room the log's other writers keep free, and
// write_thread_stacks first makes room for all the stacks; nothing is
// written while the path is empty.
//
// Thread-safety: the handlers use only calls that are safe in a handler
// (the stack walk and the symbol lookup aside, which are prepared at
// install); write_thread_stacks runs one call at a time.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace solvenby::shell {

inline constexpr std::size_t kStackBudget = 16'384;
inline constexpr int kMaxFrames = 32;

// The signal a thread is asked to write its stack with.
int stack_signal();

// Once per process; later calls do nothing.
void install_crash_records();

// The stacks of every thread, the main thread's first, under the record
// `heading`; the number of threads that wrote theirs.
int write_thread_stacks(std::string_view heading);

}  // namespace solvenby::shell
