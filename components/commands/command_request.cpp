/*
 * Ties a request's reply to the life of its callback: a non-empty send_ is a reply still owed,
 * which destruction or overwriting settles with a failure.
 */
#include "commands/command_request.h"

#include <fmt/format.h>

#include "contract/reasons.h"

namespace solvenby::commands {

Responder::~Responder() {
  if (send_) send_(contract::Reply::failure(contract::kSomethingWentWrong));
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (send_) send_(contract::Reply::failure(contract::kSomethingWentWrong));
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

void Responder::send(contract::Reply reply) {
  if (!send_) return;
  // Emptied before the call, so a send made from inside the callback finds nothing left to send.
  Send send = std::exchange(send_, nullptr);
  send(std::move(reply));
}

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace solvenby::commands
