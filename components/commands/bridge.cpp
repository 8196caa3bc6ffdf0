/*
 * Joins envelope parsing to dispatch, and sends a reply itself only for a message the dispatcher
 * did not take.
 */
#include "commands/bridge.h"

#include <utility>

#include "contract/envelope.h"

namespace solvenby::commands {

void handle_message(Dispatcher& dispatcher, std::string_view message, WindowId window,
                    Responder responder) {
  auto envelope = contract::read_envelope(message);
  if (!envelope) {
    responder.send(contract::Reply::failure(envelope.error()));
    return;
  }
  CommandRequest request{std::move(envelope->name), std::move(envelope->payload), window,
                         std::move(responder)};
  // After false, the name and responder are still used here, so invoke must not have moved them
  // out.
  if (!dispatcher.invoke(request))
    request.responder.send(contract::Reply::failure(not_found(request.name)));
}

}  // namespace solvenby::commands
