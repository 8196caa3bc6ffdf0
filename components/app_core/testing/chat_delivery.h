// What relays would carry between two open chats, for tests that leave
// the relay round out: every ready outbox row of one chat, taken off it,
// read by the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/testing/chat_access.h"
#include "common/result.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_store.h"

namespace solvenby::app_core_testing {

inline MessageOr<void> pass_outbox(app::Chat& from, app::Chat& to, std::uint64_t now) {
  std::vector<messaging::Delivery> rows;
  auto taken = app_core_testing::ChatAccess::with_open(from, [&](app::chat::ChatState& s) -> Result<void, std::string> {
    auto ready = s.store.outbox().ready_outbox();
    if (!ready) return fail(ready.error().message());
    for (const messaging::Delivery& d : *ready) {
      auto gone = s.store.outbox().delete_outbox_item(d.id);
      if (!gone) return fail(gone.error().message());
      rows.push_back(d);
    }
    return {};
  });
  if (!taken) return taken;
  return app_core_testing::ChatAccess::with_open(to, [&](app::chat::ChatState& s) -> Result<void, std::string> {
    for (const messaging::Delivery& d : rows) {
      auto event = messaging::ChatMachine(s.store).receive(d.address, d.envelope, now);
      if (!event) return fail(event.error().message());
    }
    return {};
  });
}

}  // namespace solvenby::app_core_testing
