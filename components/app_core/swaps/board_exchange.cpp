// The swaps service's copy of the swap board and its own messages' way
// out to the chat relays.
#include <memory>
#include <string>
#include <vector>

#include "app_core/chat/chat_restore.h"
#include "app_core/chat/chat.h"
#include "app_core/context/app_context.h"
#include "app_core/swaps/board_cache.h"
#include "app_core/swaps/swaps.h"
#include "contract/message.h"

namespace solvenby::app {

offers::SwapBoardCache& Swaps::board_locked() {
  if (!board_) {
    board_ = std::make_unique<offers::SwapBoardCache>(context_.params().network,
                                                      chat::relay_lookup_settings(context_.params()));
  }
  return *board_;
}

MessageOr<void> Swaps::send_board_message(const SwapBoardMessage& message) {
  // Posting runs with no lock held; the board lock is taken only to apply
  // what a relay took.
  const std::vector<std::string> relays = peers_.chat.chat_relays();
  const chat::RelayOpener open = peers_.chat.unlocked_relay_opener();
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const Network network = context_.params().network;
  const offers::BoardPostReport report =
      offers::post_offer_to_relays(network == Network::regtest, network, open, relays, message, now);
  if (report.relays.empty()) return fail(contract::Message(offers::kRelaysDidntTakeSaid));
  MutexLock lock(board_mu_);
  (void)board_locked().board().apply(message, std::nullopt, now);
  return {};
}

}  // namespace solvenby::app
