// AppCore's chain summaries and explorer views, over either chain source.
#include "app_core/core/app_core.h"
#include "app_core/core/source_reads.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/explorer/explorer_views.h"
#include "wire/payload_records.h"

namespace solvenby {

// The caller vouches for verified; nothing in the reply is checked here. Fields the reply does not
// carry keep StakeSummary's own defaults.
StakeSummary StakeSummary::of(const StatusReply& reply, bool verified) {
  StakeSummary s;
  s.tip = reply.tip;
  s.height = reply.height;
  s.dev_fund = reply.amount_a;
  s.liquidity_pool = reply.amount_b;
  s.apr_bp = reply.yield_bps;
  s.voting_stake = reply.total_stake;
  s.rewards_live = reply.rewards_live;
  // The pair has no names of its own: first is the issued amount, second the staked one. Without
  // it both fields stay as they were constructed, so a default there need not mean a real figure.
  if (reply.extra) {
    s.issued = reply.extra->first;
    s.staked = reply.extra->second;
  }
  s.verified = verified;
  return s;
}

using namespace app_core_detail;

// The mode alone picks the source; a set pointer of the other kind is not tried as a fallback.
Result<ChainTipSummary, std::string> AppCore::chain_summary() const {
  if (mode_ == AppMode::light) {
    if (!chain_.light) return fail(std::string(kChainUnreadable));
    return light_tip(*chain_.light);
  }
  if (!chain_.node) return fail(std::string(kChainUnreadable));
  return node_tip(*chain_.node);
}

// Callers have two things to test. A light core without its client succeeds with an empty
// optional, while a full node core without its node fails; a node's figures always come back
// filled.
Result<std::optional<StakeSummary>, std::string> AppCore::stake_summary() const {
  if (mode_ == AppMode::light) {
    if (!chain_.light) return std::optional<StakeSummary>();
    return light_stake_summary(*chain_.light);
  }
  if (!chain_.node) return fail(std::string(kChainUnreadable));
  auto s = node_stake_summary(*chain_.node);
  if (!s) return fail(std::move(s).error());
  return std::optional<StakeSummary>(std::move(*s));
}

// 0 stands for a missing source as well as for no peers.
std::uint64_t AppCore::peer_count() const {
  if (mode_ == AppMode::light) return chain_.light ? light_peer_count(*chain_.light) : 0;
  return chain_.node ? node_peer_count(*chain_.node) : 0;
}

std::uint64_t AppCore::final_height() const {
  if (mode_ == AppMode::light) return chain_.light ? light_final_height(*chain_.light) : 0;
  return chain_.node ? node_final_height(*chain_.node) : 0;
}

// In full node mode the set is empty by definition, answered before the node pointer is looked at,
// so this succeeds even without a node.
Result<std::set<std::uint64_t>, std::string> AppCore::uncertain_blocks() const {
  if (mode_ == AppMode::full_node) return std::set<std::uint64_t>();
  if (!chain_.light) return fail(std::string(kChainUnreadable));
  return light_uncertain_heights(*chain_.light);
}

// False means there was no source and f was not passed on. The explorer calls below hand in
// lambdas that write to their locals by reference, so f must have run by the time this returns.
bool AppCore::explore(const std::function<void(const explorer::Source&)>& f) const {
  if (mode_ == AppMode::light) {
    if (!chain_.light) return false;
    light_explore(*chain_.light, f);
    return true;
  }
  if (!chain_.node) return false;
  node_explore(*chain_.node, f);
  return true;
}

namespace {

// A view's failure goes to the diagnostics log; the user reads the one
// sentence.
template <class T>
Result<T, std::string> explorer_reply(Result<T, std::string> r) {
  if (r) return r;
  diag::log("explorer: " + r.error());
  return fail(std::string(AppCore::kExplorerUnreadableText));
}

}  // namespace

Result<explorer::ExplorerBlocks, std::string> AppCore::explorer_blocks(
    std::optional<std::uint64_t> before, std::uint32_t limit) const {
  // Starts as a failure, so explore's result can be ignored: if the lambda never runs, this error
  // is what gets logged.
  Result<explorer::ExplorerBlocks, std::string> out = fail(std::string(kChainUnreadable));
  explore([&](const explorer::Source& s) { out = explorer::blocks_page(s, before, limit); });
  return explorer_reply(std::move(out));
}

Result<explorer::ExplorerLookup, std::string> AppCore::explorer_lookup(
    std::string_view query) const {
  Result<explorer::ExplorerLookup, std::string> out = fail(std::string(kChainUnreadable));
  explore([&](const explorer::Source& s) { out = explorer::lookup(s, query); });
  return explorer_reply(std::move(out));
}

Result<explorer::ExplorerSummary, std::string> AppCore::explorer_summary(
    const std::vector<explorer::LaneRate>& rates) const {
  // The figures are read before the chain lock is taken: the node's status
  // answer takes that lock itself.
  auto stakes = stake_summary();
  // The type is spelled out because fail() alone does not let the compiler deduce T.
  if (!stakes) return explorer_reply<explorer::ExplorerSummary>(fail(std::move(stakes).error()));
  Result<explorer::ExplorerSummary, std::string> out = fail(std::string(kChainUnreadable));
  explore([&](const explorer::Source& s) { out = explorer::summary(s, *params_, *stakes, rates); });
  return explorer_reply(std::move(out));
}

}  // namespace solvenby
