// handle_message: one message of the page's command channel, from its text
// to its one reply, as both the window's bridge and the test bridge carry
// it.
//
// The envelope is read first (contract/envelope.h): a message that is not a
// request is answered with its one sentence and reaches neither the
// dispatcher nor the app core. A request with a name the dispatcher does not
// handle is answered "Command {name} not found". Every other request is the
// dispatcher's, which sends its reply through `responder`, on this thread
// for the inline commands and later from the pool for the others.
// Called on the thread that calls the dispatcher.
#pragma once

#include <string_view>

#include "commands/command_request.h"
#include "commands/dispatcher.h"

namespace solvenby::commands {

void handle_message(Dispatcher& dispatcher, std::string_view message, WindowId window,
                    Responder responder);

}  // namespace solvenby::commands
