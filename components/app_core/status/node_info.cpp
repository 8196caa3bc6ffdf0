// The node information for the Node tab: the followed tip and the
// wallet's height, the connections with their keys, what light mode set
// aside or doubts with its branch status, and the last sync. Fails whole on
// the first read that fails.
#include <utility>

#include "app_core/status/status.h"
#include "app_core/text/error_text.h"

namespace solvenby {

MessageOr<app::NodeInfo> app::Status::node_info() {
  const std::uint64_t wallet_height =
      SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<std::uint64_t> {
        auto height = w.meta().tip_height();
        if (!height) return fail(app::wallet_error_text(std::move(height).error()));
        return *height;
      }));
  const ChainTipSummary tip = SOLVENBY_TRY(chain_summary());

  app::NodeInfo info;
  info.network = app::network_name(context_.network());
  info.chain_height = tip.height;
  info.best_block_hash = tip.id.hex();
  info.best_block_time = tip.time;
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  info.no_block_minutes = app::no_block_minutes(context_.params(), peers_expected(), tip.height,
                                                tip.time, now,
                                                network_notes(now).best_peer_height);
  info.wallet_height = wallet_height;
  auto [last_sync, last_sync_error] = sync_.sync_report();
  info.last_sync = std::move(last_sync);
  if (last_sync_error) {
    info.last_sync_error = last_sync_error->english();
    info.last_sync_error_phrase = last_sync_error->phrase();
  }
  // The open chat's relays with their pinned server keys, as last
  // published (a relay round in progress is not waited for); none while the
  // chat is closed or its relays can't be read.
  for (auto& [relay, key] : relay_keys_())
    info.relay_keys.push_back(
        app::RelayKeyView{relay, key ? std::optional<std::string>(key->hex()) : std::nullopt});

  info.mode = chain_.kind_text();
  if (chain_.ports.reads == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  ports::PeerDetails peers = SOLVENBY_TRY(chain_.ports.reads->peer_details());
  for (ports::PeerDetail& p : peers.peers) {
    info.peers.push_back(app::PeerView{p.id, std::move(p.address), p.inbound, p.client,
                                       p.height_at_connect, std::move(p.key)});
  }
  if (chain_.keeps_peer_table()) {
    info.own_key = std::move(peers.own_key);
    info.waiting_transactions = peers.waiting_transactions;
    return info;
  }
  info.banned_nodes = std::move(peers.banned_nodes);
  for (ports::KeyChange& k : peers.key_changed_nodes) {
    info.key_changed_nodes.push_back(
        app::NodeKeyChange{std::move(k.node), std::move(k.key), std::move(k.old_key)});
  }
  info.uncertain_blocks = peers.uncertain_blocks;
  info.queue_incomplete = peers.queue_incomplete;
  info.stake_check = SOLVENBY_TRY(branch_status(context_.wall_clock().unix_seconds()));
  return info;
}

}  // namespace solvenby
