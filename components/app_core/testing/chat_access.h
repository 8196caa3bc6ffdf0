// The open chat's state for tests and benchmarks that work on its store
// directly, under the chat lock as the chat's own operations do.
#pragma once

#include <utility>

#include "app_core/chat/chat.h"

namespace solvenby::app_core_testing {

struct ChatAccess {
  // Chat::with_open: `fn` on the open chat, or the sentence of
  // access_error() with none open.
  template <class Fn>
  static auto with_open(app::Chat& chat, Fn&& fn) {
    return chat.with_open(std::forward<Fn>(fn));
  }
};

}  // namespace solvenby::app_core_testing
