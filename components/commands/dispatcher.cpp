#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>

#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "contract/reasons.h"

namespace solvenby::commands {
namespace {

void record(CommandServices& services, const std::string& line) {
  if (services.record_crash) {
    services.record_crash(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

constexpr Dispatcher::Bodies table_bodies() {
  Dispatcher::Bodies bodies{};
  for (std::size_t i = 0; i < kCommandCount; ++i) bodies[i] = kCommandNames[i].body;
  return bodies;
}
constexpr Dispatcher::Bodies kBodies = table_bodies();

}  // namespace

const std::array<Body, kCommandCount>& command_bodies() { return kBodies; }

bool Dispatcher::invoke(CommandRequest& request) {
  const std::optional<std::size_t> index = match_command(request.name);
  if (!index) return false;
  if (kCommandNames[*index].mode == RunMode::Inline) {
    run(*index, request);
    return true;
  }
  pool_.post([this, i = *index, req = std::move(request)]() mutable { run(i, req); });
  return true;
}

void Dispatcher::run(std::size_t index, CommandRequest& request) {
  contract::Reply reply;
  try {
    CommandFrame frame(services_, request, kCommandNames[index]);
    reply = bodies_[index](frame);
  } catch (const std::exception& e) {
    record(services_, fmt::format("command {} ended by an exception: {}", request.name, e.what()));
    reply = contract::Reply::failure(contract::kSomethingWentWrong);
  } catch (...) {
    record(services_, fmt::format("command {} ended by an exception", request.name));
    reply = contract::Reply::failure(contract::kSomethingWentWrong);
  }
  request.responder.send(std::move(reply));
}

}  // namespace solvenby::commands
