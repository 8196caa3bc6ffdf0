/*
 * Adapts the light client to the reads, choices and wallet lookups the app core asks for. Calls go
 * to the client, or for the wallet's block and transaction lookups to its chain interface, and the
 * answers are reshaped into port types with errors turned into text. The adapters keep no results
 * of their own, so two calls may describe different moments. Optional answers separate "nothing
 * found" from a failed read, though a few simple figures fold both into 0 or empty.
 */
#include "light/source/light_reads.h"

#include <utility>

#include "transport/noise_handshake.h"

namespace solvenby {

// ---- LightChainReads ----

Result<ports::TipStatus, std::string> LightChainReads::view_tip() {
  auto tip = client_.active_tip();
  if (!tip) return fail(LightClient::error_text(std::move(tip).error()));
  const auto [height, id] = *tip;
  auto header = client_.header(id);
  if (!header) return fail(LightClient::error_text(std::move(header).error()));
  // The tip id and its header come from two separate reads. If the header is not found, the tip is
  // still reported, with time 0 and empty work, where LightPorts::tip reports corruption.
  if (!*header) return ports::TipStatus{id, height, 0, {}};
  return ports::TipStatus{id, height, (*header)->header.time, (*header)->work};
}

Result<std::optional<ports::StakeFigures>, std::string> LightChainReads::stake_figures() {
  // Uses the cached status, so a page can call this without a request to the nodes. Without a
  // cached reply the answer is empty, which is not an error.
  const std::optional<StatusReply> reply = client_.cached_network_status();
  if (!reply) return std::optional<ports::StakeFigures>();
  ports::StakeFigures s;
  s.tip = reply->tip;
  s.height = reply->height;
  s.dev_fund = reply->amount_a;
  s.liquidity_pool = reply->amount_b;
  s.apr_bp = reply->yield_bps;
  s.voting_stake = reply->total_stake;
  s.rewards_live = reply->rewards_live;
  // The issued and staked totals are an optional part of the reply; without them both fields keep
  // their defaults.
  if (reply->extra) {
    s.issued = reply->extra->first;
    s.staked = reply->extra->second;
  }
  // These figures are what the nodes reported, not values computed here from blocks, so they are
  // marked as unverified.
  s.verified = false;
  return std::optional<ports::StakeFigures>(std::move(s));
}

Result<std::optional<ports::StakeHolders>, std::string> LightChainReads::stake_holders(
    const std::vector<OutPoint>& stakes) {
  auto held = client_.stake_holders(stakes);
  if (!held) return fail(LightClient::error_text(std::move(held).error()));
  return std::move(*held);
}

std::uint64_t LightChainReads::view_peer_count() { return client_.connected_addresses().size(); }

ports::NetworkNotes LightChainReads::network_notes(std::uint64_t) {
  ports::NetworkNotes out;
  out.known_nodes = client_.listed_nodes();
  return out;
}

std::uint64_t LightChainReads::view_final_height() {
  auto h = client_.final_height();
  // A failed read looks the same as a final height of 0 to the caller.
  return h ? *h : 0;
}

Result<std::set<std::uint64_t>, std::string> LightChainReads::uncertain_heights() {
  auto blocks = client_.uncertain_blocks();
  if (!blocks) return fail(LightClient::error_text(std::move(blocks).error()));
  std::set<std::uint64_t> heights;
  // The set holds heights, not blocks: two uncertain blocks at height 50 give one entry here,
  // while peer_details counts them as two.
  for (const auto& [height, id] : *blocks) heights.insert(height);
  return heights;
}

// Walks back from the given tip by parent id, so the samples run from newest to oldest and follow
// that tip's own branch even if the active chain changes meanwhile. From a tip at height 3 with a
// max of 10 it returns blocks 3, 2 and 1, as the genesis block is left out. A header that is not
// stored ends the walk early with the samples so far, whereas a failed read discards them.
Result<std::vector<ports::LaneSample>, std::string> LightChainReads::lane_samples(
    const Hash256& tip, std::size_t max) {
  std::vector<ports::LaneSample> samples;
  Hash256 id = tip;
  while (samples.size() < max) {
    auto record = client_.header(id);
    if (!record) return fail(LightClient::error_text(std::move(record).error()));
    if (!*record) break;
    const BlockHeader& h = (*record)->header;
    if (h.prev_id.is_zero()) break;  // the genesis block
    samples.push_back({h.time, h.bits, h.algo});
    // Copies the parent id before the next pass replaces the record that h refers to.
    id = h.prev_id;
  }
  return samples;
}

Result<ports::PeerDetails, std::string> LightChainReads::peer_details() {
  ports::PeerDetails out;
  std::uint64_t id = 0;
  // The ids are numbered from 1 afresh on each call, so they identify a row in this answer and not
  // a connection over time.
  for (const auto& [address, key] : client_.connected_nodes()) {
    out.peers.push_back(ports::PeerDetail{++id, address.to_string(), false, false, std::nullopt,
                                          transport::key_fingerprint(key)});
  }
  for (const NodeEndpoint& a : client_.banned_addresses()) out.banned_nodes.push_back(a.to_string());
  for (const auto& [node, key] : client_.key_mismatches()) {
    const auto trusted = client_.trusted_node_key(node);
    // An empty second fingerprint means the client gave no earlier key to compare with.
    out.key_changed_nodes.push_back(ports::KeyChange{
        node, transport::key_fingerprint(key), trusted ? transport::key_fingerprint(*trusted) : ""});
  }
  auto uncertain = client_.uncertain_blocks();
  if (!uncertain) return fail(LightClient::error_text(std::move(uncertain).error()));
  out.uncertain_blocks = uncertain->size();
  out.queue_incomplete = client_.mempool_list_capped();
  return out;
}

std::uint64_t LightChainReads::key_change_count() { return client_.key_mismatches().size(); }

// The ChainView interface has no room for an error, so a failed read and a height without an
// active block both come back as empty. version_of does the same for headers.
std::optional<Hash256> LightChainReads::ActiveHeaders::id_at(std::uint64_t height) const {
  auto id = client_.active_hash_at(height);
  if (!id) return std::nullopt;
  return *id;
}

std::optional<std::uint32_t> LightChainReads::ActiveHeaders::version_of(const Hash256& id) const {
  auto record = client_.header(id);
  if (!record || !*record) return std::nullopt;
  return (*record)->header.version;
}

// ---- LightChoices ----

Result<ports::BranchCheck, std::string> LightChoices::branch_check(std::uint64_t now) {
  ports::BranchCheck check;
  auto work_only = client_.work_only_from();
  if (!work_only) return fail(LightClient::error_text(std::move(work_only).error()));
  // Whether the stored height lies above the release checkpoint, and the
  // stored height.
  check.work_only = work_only->first;
  // The height is passed on only when the flag holds; otherwise the field stays unset, so the
  // checkpoint case cannot be mistaken for a work-only start.
  if (work_only->first) check.work_only_from = work_only->second;

  // One copy of the status serves the whole switch, so the tag and the fork and tip fields belong
  // together.
  const SyncStatus status = client_.sync_status();
  switch (status.tag) {
    case SyncStatus::HeavierPending:
      check.branch = ports::BranchCheck::Branch::heavier_pending;
      check.pending_height = status.count;
      break;
    case SyncStatus::TooDeep:
    // Both tags need the user's approval and fill the same fields; too_deep tells them apart.
    case SyncStatus::TooFarPastFork:
      check.branch = ports::BranchCheck::Branch::needs_approval;
      check.fork_id = status.fork_id;
      check.fork_height = status.fork_height;
      check.tip_id = status.tip_id;
      check.tip_height = status.tip_height;
      check.too_deep = status.tag == SyncStatus::TooDeep;
      check.blocks = status.count;
      break;
    // Other states need no choice from the user and leave the branch at its default.
    default:
      break;
  }
  check.upgrade_from = client_.upgrade_height();
  auto outdated = client_.anchor_is_stale(now);
  if (!outdated) return fail(LightClient::error_text(std::move(outdated).error()));
  check.checkpoint_outdated = *outdated;
  auto started = client_.started_from();
  if (!started) return fail(LightClient::error_text(std::move(started).error()));
  check.started_from = *started;
  return check;
}

Result<bool, std::string> LightChoices::accept_node_key(const std::string& node,
                                                        const std::array<std::uint8_t, 32>& key) {
  auto accepted = client_.accept_node_key(node, key);
  if (!accepted) return fail(LightClient::error_text(std::move(accepted).error()));
  return *accepted;
}

std::optional<Hash256> LightChoices::waiting_fork() {
  const SyncStatus status = client_.sync_status();
  // These are the same two tags that branch_check reports as needs_approval. Keep the two in step,
  // or a branch would be shown as waiting with no fork id to approve.
  if (status.tag != SyncStatus::TooDeep && status.tag != SyncStatus::TooFarPastFork) {
    return std::nullopt;
  }
  return status.fork_id;
}

// ---- LightChainDoor ----

// The chain interface holds the client by a shared handle; this one owns
// nothing, as the client outlives the door.
LightChainDoor::LightChainDoor(LightClient& client)
    : client_(client), api_(std::shared_ptr<LightClient>(std::shared_ptr<void>(), &client)) {}

Result<std::optional<Transaction>, std::string> LightChainDoor::block_transaction(
    std::uint64_t height, const Hash256& txid) {
  const std::optional<Hash256> id = SOLVENBY_TRY(api_.block_id_at(height));
  if (!id) return std::optional<Transaction>{};
  std::optional<Block> found = SOLVENBY_TRY(api_.block(*id));
  if (!found) return std::optional<Transaction>{};
  // The block is a local copy, so the matching transaction can be moved out of it. The search
  // compares computed txids and ends at the first match.
  for (Transaction& tx : found->transactions)
    if (tx.txid() == txid) return std::optional<Transaction>{std::move(tx)};
  return std::optional<Transaction>{};
}

Result<std::optional<Transaction>, std::string> LightChainDoor::pending_transaction(
    const Hash256& txid) {
  auto pending = api_.pending_summaries();
  if (!pending) return fail(std::move(pending).error());
  for (Transaction& tx : *pending) {
    if (tx.txid() == txid) return std::optional<Transaction>(std::move(tx));
  }
  return std::optional<Transaction>();
}

void LightChainDoor::reconnect(const std::vector<std::pair<std::string, SocketAddress>>& nodes) {
  // An empty list would otherwise replace the configured nodes with none.
  if (nodes.empty()) return;
  std::vector<NodeAddress> list;
  for (const auto& [text, address] : nodes) list.push_back(NodeAddress{text, address});
  client_.replace_nodes(std::move(list));
}

}  // namespace solvenby
