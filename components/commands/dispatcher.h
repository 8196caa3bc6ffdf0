// Dispatcher: where every request of the page enters the command layer.
//
// invoke() matches the request's name exactly against the 256 command names
// (command_names.h), allocating nothing while it does. The four inline
// commands are answered at once on the calling thread; every other command
// is moved, request and all, into a task on the command pool, where its
// body reads its arguments, runs its work in its run mode and sends one
// reply. An unknown name is not handled: invoke returns false and leaves the
// request untouched, for the channel to answer not_found(name).
//
// A body's exception is caught: a crash line is recorded and the reply is
// "Something went wrong. Please try again."; the in-flight entry is gone by
// then. Requests are independent: two of one command may run at once and
// replies come back in any order. The dispatcher keeps no state of its own
// and takes no lock; invoke is called by one thread (the shell's main
// thread or the test bridge's), the tasks run on the pool's threads. The
// pool is to be destroyed (its tasks ended) before the dispatcher and the
// services are.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/command_request.h"
#include "commands/command_services.h"

namespace solvenby::commands {

// The body of each command, in the order of kCommandNames: each row's own
// (commands whose work is not built answer kNotBuilt).
const std::array<Body, kCommandCount>& command_bodies();

inline constexpr std::string_view kNotBuilt = "This isn't built into this version yet.";
// set_dialog_language's answer to a code that isn't one of the page's.
inline constexpr std::string_view kUnknownDialogLanguage =
    "That language isn't one of Solvenby's: choose English, Español, Português (Brasil), Русский or 简体中文.";

class Dispatcher {
 public:
  using Bodies = std::array<Body, kCommandCount>;
  // With `bodies` in place of command_bodies() (tests put their own work
  // behind the real names).
  Dispatcher(CommandServices& services, CommandPool& pool, const Bodies& bodies = command_bodies())
      : services_(services), pool_(pool), bodies_(bodies) {}

  // True when handled (the request is moved from), false for an unknown name.
  bool invoke(CommandRequest& request);

  // Runs the body of command `index` for `request` on this thread and sends
  // its reply (what a task does; public for the benchmarks and tests).
  void run(std::size_t index, CommandRequest& request);

 private:
  CommandServices& services_;
  CommandPool& pool_;
  const Bodies& bodies_;
};

}  // namespace solvenby::commands
