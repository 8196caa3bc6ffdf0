// The JSON forms of the status, node, explorer, statistics and announcement
// replies: each record's keys are its members' names, in declared order.
#include "app_core/updates/announcements.h"
#include "app_core/status/network_stats.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/sync/sync_records.h"
#include "app_core/explorer/explorer_views.h"
#include "app_core/text/rows.h"
#include "contract/json_writer.h"

namespace solvenby {

// The calls form one chain on the caller's writer, so begin_object and end_object must stay paired
// around the fields. Leaving between them would put whatever the caller writes next inside this
// object.
void AnnouncementView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("level", level)
      .field("text", text)
      .field("issued", issued)
      .field("expires", expires)
      .field("dismissable", dismissable)
      .field("can_update_now", can_update_now)
      .end_object();
}

namespace app {

// Both members go out as stored. No ratio is formed here, so a zero `of` needs no special case.
void VoteTally::serialize(json::Writer& w) const {
  w.begin_object().field("approve", approve).field("of", of).end_object();
}

void LastSync::serialize(json::Writer& w) const {
  w.begin_object()
      .field("time", time)
      .field("height", height)
      .field("blocks_checked", blocks_checked)
      .field("blocks_downloaded", blocks_downloaded)
      .field("blocks_undone", blocks_undone)
      .end_object();
}

// `reachable` has three states: Status::reachability() leaves it empty when the node was not
// asked, which differs from a false found by the probes. On regtest, for example, `accepting` is
// false, `reachable` is empty and `port` is still set. The fields are listed by hand, so a member
// added to the struct joins its defaulted comparison at once but reaches the JSON only when it is
// added here too.
void Reachability::serialize(json::Writer& w) const {
  w.begin_object()
      .field("accepting", accepting)
      .field("reachable", reachable)
      .field("port", port)
      .field("firewall_rule", firewall_rule)
      .end_object();
}

// Status::approve_light_fork compares the split's text exactly, so `fork` and `tip` are passed on
// here without shortening or changing case.
void ForkApproval::serialize(json::Writer& w) const {
  w.begin_object()
      .field("fork", fork)
      .field("fork_height", fork_height)
      .field("tip", tip)
      .field("tip_height", tip_height)
      .field("reason", reason)
      .field("blocks", blocks)
      .end_object();
}

void ChainCheck::serialize(json::Writer& w) const {
  w.begin_object()
      .field("label", label)
      .field("work_only_from", work_only_from)
      .field("branch", branch)
      .field("pending_height", pending_height)
      .field("approval", approval)
      .field("upgrade_from", upgrade_from)
      .field("checkpoint_outdated", checkpoint_outdated)
      .field("started_from", started_from)
      .end_object();
}

void PeerView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("address", address)
      .field("inbound", inbound)
      .field("client", client)
      .field("height_at_connect", height_at_connect)
      .field("key", key)
      .end_object();
}

// The relay source given to Status pairs each relay with an optional pinned key, so a relay
// without a key is a normal case and not an error.
void RelayKeyView::serialize(json::Writer& w) const {
  w.begin_object().field("relay", relay).field("key", key).end_object();
}

// `key` is the newly shown key and `old_key` the one before it. Status::trust_node_key matches the
// fingerprint text exactly, so neither is reformatted for display here.
void NodeKeyChange::serialize(json::Writer& w) const {
  w.begin_object().field("node", node).field("key", key).field("old_key", old_key).end_object();
}

// Status::node_info() fails whole on the first read that fails, so a partly read record does not
// get here. `last_sync` and `last_sync_error` are passed independently: an error does not suppress
// the record of the last sync.
void NodeInfo::serialize(json::Writer& w) const {
  w.begin_object()
      .field("mode", mode)
      .field("network", network)
      .field("chain_height", chain_height)
      .field("best_block_hash", best_block_hash)
      .field("best_block_time", best_block_time)
      .field("wallet_height", wallet_height)
      .field("waiting_transactions", waiting_transactions)
      .field("peers", peers)
      .field("own_key", own_key)
      .field("relay_keys", relay_keys)
      .field("banned_nodes", banned_nodes)
      .field("key_changed_nodes", key_changed_nodes)
      .field("uncertain_blocks", uncertain_blocks)
      .field("queue_incomplete", queue_incomplete)
      .field("stake_check", stake_check)
      .field("last_sync", last_sync)
      .field("last_sync_error", last_sync_error)
      .field("last_sync_error_phrase", last_sync_error_phrase)
      .field("no_block_minutes", no_block_minutes)
      .end_object();
}

}  // namespace app

namespace explorer {

// The hash goes out beside the height because a height alone can name a different block after a
// reorganisation.
void BlockView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("height", height)
      .field("hash", hash)
      .field("lane", lane)
      .field("source", source)
      .field("votes", votes)
      .field("status", status)
      .end_object();
}

// The blocks keep the order they are held in. This method neither sorts nor limits them, so both
// must be settled before it runs.
void ExplorerBlocks::serialize(json::Writer& w) const {
  w.begin_object().field("light", light).field("blocks", blocks).end_object();
}

// There is no branch on whether a block was found: `block` and both message members are passed to
// the writer either way, so a reader has to go by their values.
void ExplorerLookup::serialize(json::Writer& w) const {
  w.begin_object()
      .field("light", light)
      .field("block", block)
      .field("message", message)
      .field("message_phrase", message_phrase)
      .end_object();
}

void LaneShare::serialize(json::Writer& w) const {
  w.begin_object().field("lane", lane).field("percent", percent).end_object();
}

// Status::explorer_summary() fails when the lanes' figures can't be read, so `lane_share` is not a
// best-effort part here, unlike the lanes' figures in the overview.
void ExplorerSummary::serialize(json::Writer& w) const {
  w.begin_object()
      .field("light", light)
      .field("final_height", final_height)
      .field("issued", issued)
      .field("cap", cap)
      .field("dev_fund", dev_fund)
      .field("figures", figures)
      .field("next_halving_height", next_halving_height)
      .field("next_halving_about", next_halving_about)
      .field("lane_share", lane_share)
      .end_object();
}

}  // namespace explorer

namespace netstats {

void CountryCount::serialize(json::Writer& w) const {
  w.begin_object().field("code", code).field("count", count).end_object();
}

void VersionShare::serialize(json::Writer& w) const {
  w.begin_object().field("version", version).field("share_bp", share_bp).end_object();
}

// Status::network_stats() gives no day at all on other networks or after a failure, so zeros in
// this object are not its way of reporting a failed request.
void NetworkStatsDay::serialize(json::Writer& w) const {
  w.begin_object()
      .field("day", day)
      .field("nodes", nodes)
      .field("founder", founder)
      .field("seeds", seeds)
      .field("countries", countries)
      .field("versions", versions)
      .field("active_addresses", active_addresses)
      .field("unspent_stakes", unspent_stakes)
      .end_object();
}

}  // namespace netstats
}  // namespace solvenby
