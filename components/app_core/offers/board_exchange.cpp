// The swaps service's copy of the swap board and its own messages' way
// out to the chat relays.
#include <memory>

#include "app_core/chat/chat_restore.h"
#include "app_core/core/app_core.h"
#include "app_core/offers/board_cache.h"
#include "app_core/swaps/swaps.h"

namespace solvenby::app {

offers::SwapBoardCache& Swaps::board_locked() {
  if (!board_) {
    board_ = std::make_unique<offers::SwapBoardCache>(core_->params().network,
                                                      chat::relay_lookup_settings(*core_));
  }
  return *board_;
}

}  // namespace solvenby::app
