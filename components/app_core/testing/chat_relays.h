// The chat's relay operations over a whole core, for tests that hold one:
// the chat's own set_relays and start_fresh with the relays as a list.
#pragma once

#include <string>
#include <vector>

#include "app_core/core/app_core.h"

namespace solvenby::app::chat {

inline MessageOr<void> chat_set_relays(AppCore& core,
                                       const std::vector<std::string>& relays) {
  return core.chat().set_relays(relays);
}

inline MessageOr<void> chat_start_fresh(AppCore& core,
                                        const std::vector<std::string>& relays,
                                        const chat_sync::RelayOpener& open) {
  return core.chat().start_fresh(relays, open);
}

}  // namespace solvenby::app::chat
