/*
 * Turns a request's name into an index into the command table and runs the body at that index.
 * invoke picks the thread by the row's mode, and both ways end in run, which builds the frame,
 * calls the body and sends the reply. An exception becomes a record and a failure reply there, so
 * it does not reach the pool's thread or the caller of invoke.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "contract/reasons.h"

namespace solvenby::commands {
namespace {

// An exception that ended a command: the command's name on standard error,
// then the crash record of the catch (which keeps the message out of the
// crash log); without one, the message on standard error too.
void record(const CommandServices& services, std::string_view command,
            const std::exception_ptr& caught, const std::source_location& where) {
  if (services.record_crash) {
    std::fprintf(stderr, "%s\n", fmt::format("command {} ended by an exception", command).c_str());
    services.record_crash(caught, where);
    return;
  }
  // This text stands when the rethrown object is not a std::exception, as the catch-all below
  // leaves it unchanged.
  std::string what = "an exception that is not a std::exception";
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n",
               fmt::format("command {} ended by an exception: {}", command, what).c_str());
}

constexpr Dispatcher::Bodies table_bodies() {
  Dispatcher::Bodies bodies{};
  for (std::size_t i = 0; i < kCommandCount; ++i) bodies[i] = kCommandNames[i].body;
  return bodies;
}
constexpr Dispatcher::Bodies kBodies = table_bodies();

}  // namespace

// The table has static storage, which matters because the dispatcher keeps a reference to it. An
// array passed in its place must outlive the dispatcher.
const std::array<Body, kCommandCount>& command_bodies() { return kBodies; }

bool Dispatcher::invoke(CommandRequest& request) {
  const std::optional<std::size_t> index = match_command(request.name);
  if (!index) return false;
  if (kCommandNames[*index].mode == RunMode::Inline) {
    run(*index, request);
    return true;
  }
  // The index is copied and the request moved, so the task does not depend on the caller's locals.
  pool_.post([this, i = *index, req = std::move(request)]() mutable { run(i, req); });
  return true;
}

void Dispatcher::run(std::size_t index, CommandRequest& request) {
  contract::Reply reply;
  try {
    // The frame is built inside the try, so a failure to build it is also answered, and it is
    // destroyed before the reply is sent.
    CommandFrame frame(services_, request, kCommandNames[index]);
    reply = bodies_[index](frame);
  } catch (...) {
    record(services_, request.name, std::current_exception(), std::source_location::current());
    reply = contract::Reply::failure(contract::kSomethingWentWrong);
  }
  request.responder.send(std::move(reply));
}

}  // namespace solvenby::commands
