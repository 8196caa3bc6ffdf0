// The check every own-chain prepare step runs before it spends: the wallet
// synced to completion, then refused while offline, while the chain has
// not moved for longer than the longest vote wait and then some, or while
// the wallet (or its node) is still behind.
#include <string>
#include <utility>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/status/status.h"
#include "app_core/status/status_views.h"
#include "app_core/sync/chain_sync.h"
#include "app_core/text/error_text.h"

namespace solvenby::app {

MessageOr<void> Sends::ready_to_spend() {
  if (auto synced = sync_.sync_chain(app::ChainSync::kSyncToCompletion); !synced)
    return fail(std::move(synced).error());
  auto wallet_height =
      session_.with_open([](Wallet& w) -> MessageOr<std::uint64_t> {
        auto h = w.meta().tip_height();
        if (!h) return fail(app::wallet_error_message(std::move(h).error()));
        return *h;
      });
  if (!wallet_height) return fail(std::move(wallet_height).error());
  auto tip = status_.chain_summary();
  if (!tip) return fail(std::move(tip).error());
  // The overview's connection rule: offline before stale, stale before
  // catching up; a node behind a peer's longer chain is catching up.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  switch (app::connection_state(context_.params(), context_.chain_source().keeps_chain(),
                                status_.peer_count(), status_.peers_expected(), *wallet_height,
                                tip->height, tip->time, now,
                                status_.network_notes(now).best_peer_height)) {
    case NodeStatus::offline:
      return fail(contract::Message(kOfflineSaid));
    case NodeStatus::stuck:
      return fail(contract::Message(kStaleSaid));
    case NodeStatus::syncing:
      return fail(contract::Message(kCatchingUpSaid));
    case NodeStatus::ok:
      break;
  }
  return {};
}

}  // namespace solvenby::app
