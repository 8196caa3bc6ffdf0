// A regtest test node with a relay store, run as a program of its own on
// loopback (its own folder, any free port, posts stamped to `bits`), for the
// tests against real relays; and the texts among a round's chat events.
// The test target defines SOLVENBY_TEST_NODE, the test node's program.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "common/testing/console_process.h"
#include "messaging/store/chat_types.h"

namespace solvenby::chat_sync::testing {

struct RelayNode {
  RelayNode(const std::filesystem::path& folder, int bits)
      : process(SOLVENBY_TEST_NODE, {folder.string(), "0", "relay", std::to_string(bits)}, {"SOLVENBY_CONNECT"}) {}
  // "127.0.0.1:<port>", as a relay list names it.
  std::string name() { return "127.0.0.1:" + process.result("getlisteningport"); }
  process_testing::ConsoleProcess process;
};

// The texts of the new messages among `events`, in their order.
inline std::vector<std::string> texts(const std::vector<messaging::ChatEvent>& events) {
  std::vector<std::string> out;
  for (const messaging::ChatEvent& e : events)
    if (const auto* m = std::get_if<messaging::ChatEvent::NewMessage>(&e.event))
      if (const auto* t = std::get_if<messaging::TextBody>(&m->message->payload.body)) out.push_back(t->text);
  return out;
}

}  // namespace solvenby::chat_sync::testing
