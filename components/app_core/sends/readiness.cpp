// The check every own-chain prepare step runs before it spends: the wallet
// synced to completion, then refused while offline, while the chain has
// not moved for half an hour, or while the wallet is still behind it.
#include <string>
#include <utility>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/status/status.h"
#include "app_core/sync/chain_sync.h"
#include "app_core/text/error_text.h"

namespace solvenby::app {

Result<void, std::string> Sends::ready_to_spend() {
  if (auto synced = sync_.sync_chain(app::ChainSync::kSyncToCompletion); !synced)
    return synced;
  auto wallet_height =
      session_.with_open([](Wallet& w) -> Result<std::uint64_t, std::string> {
        auto h = w.meta().tip_height();
        if (!h) return fail(app::wallet_error_text(std::move(h).error()));
        return *h;
      });
  if (!wallet_height) return fail(std::move(wallet_height).error());
  auto tip = status_.chain_summary();
  if (!tip) return fail(std::move(tip).error());
  const std::uint64_t peers = status_.peer_count();
  // Offline before stale, stale before catching up.
  if (peers == 0 && context_.chain_source().through_nodes()) return fail(std::string(kOfflineText));
  if (context_.params().network != Network::regtest) {
    if (peers == 0) return fail(std::string(kOfflineText));
    const std::uint64_t now = context_.wall_clock().unix_seconds();
    const std::uint64_t age = now > tip->time ? now - tip->time : 0;
    if (age > kStaleAfter) return fail(std::string(kStaleText));
  }
  if (*wallet_height != tip->height) return fail(std::string(kCatchingUpText));
  return {};
}

}  // namespace solvenby::app
