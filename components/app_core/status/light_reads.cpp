// The light client's side of the app core's chain reads (source_reads.h).
#include "app_core/status/source_reads.h"

#include "app_core/explorer/light_source.h"
#include "app_core/text/wallet_lookups.h"
#include "light/source/light_chain_api.h"
#include "light/source/light_client.h"

namespace solvenby::app_core_detail {

// Serves the app core's chain reads from a light client, turning the client's answers into the app
// core's types and its errors into text. Nothing is kept here between calls: the functions given a
// shared pointer build a LightChainApi for that one call, and the others use the client directly.
// Failures reach the caller where the return type has room for them.
Result<ChainTipSummary, std::string> light_tip(LightClient& client) {
  auto tip = client.active_tip();
  if (!tip) return fail(LightClient::error_text(std::move(tip).error()));
  const auto [height, id] = *tip;
  auto header = client.header(id);
  if (!header) return fail(LightClient::error_text(std::move(header).error()));
  // A tip whose header is not found is still returned, with a time of 0.
  return ChainTipSummary{id, height, *header ? (*header)->header.time : 0};
}

std::optional<StakeSummary> light_stake_summary(LightClient& client) {
  const std::optional<StatusReply> reply = client.cached_network_status();
  // Having no cached status is not an error; there are just no figures to give.
  if (!reply) return std::nullopt;
  return StakeSummary::of(*reply, false);
}

std::uint64_t light_peer_count(LightClient& client) {
  return client.connected_addresses().size();
}

std::uint64_t light_final_height(LightClient& client) {
  auto h = client.final_height();
  // A failed read also gives 0, so callers cannot tell it from a final height of 0.
  return h ? *h : 0;
}

Result<std::set<std::uint64_t>, std::string> light_uncertain_heights(LightClient& client) {
  auto blocks = client.uncertain_blocks();
  if (!blocks) return fail(LightClient::error_text(std::move(blocks).error()));
  std::set<std::uint64_t> heights;
  // Only heights are kept, and the set merges repeats: blocks at 10, 10 and 12 give 10 and 12.
  for (const auto& [height, id] : *blocks) heights.insert(height);
  return heights;
}

void light_explore(LightClient& client, const ExplorerRead& f) {
  // Lives on this stack frame, so f must not keep a reference to it.
  const explorer::LightSource source(client);
  f(source);
}

Result<std::optional<Transaction>, std::string> light_block_transaction(
    const std::shared_ptr<LightClient>& client, std::uint64_t height, const Hash256& txid) {
  LightChainApi api(client);
  return app::find_block_transaction(
      height, txid, [&](std::uint64_t h) { return api.block_id_at(h); },
      [&](const Hash256& id) { return api.block(id); });
}

Result<std::optional<Transaction>, std::string> light_pending_transaction(
    const std::shared_ptr<LightClient>& client, const Hash256& txid) {
  LightChainApi api(client);
  auto pending = api.pending_summaries();
  if (!pending) return fail(std::move(pending).error());
  for (Transaction& tx : *pending) {
    // Moving out of the list is fine because the search ends here. Finding no match is an empty
    // result, not a failure.
    if (tx.txid() == txid) return std::optional<Transaction>(std::move(tx));
  }
  return std::optional<Transaction>();
}

Result<void, std::string> light_submit(const std::shared_ptr<LightClient>& client,
                                       const Transaction& tx) {
  LightChainApi api(client);
  auto sent = api.submit_transaction(tx);
  if (!sent) return fail(std::move(sent).error());
  return {};
}

}  // namespace solvenby::app_core_detail
