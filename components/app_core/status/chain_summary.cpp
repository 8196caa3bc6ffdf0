// The chain summaries over either chain source, and the explorer's
// run over it (the explorer commands are in explorer_commands.cpp).
#include "app_core/core/app_core.h"
#include "app_core/status/source_reads.h"
#include "app_core/explorer/explorer_views.h"
#include "wire/payload_records.h"

namespace solvenby {

StakeSummary StakeSummary::of(const StatusReply& reply, bool verified) {
  StakeSummary s;
  s.tip = reply.tip;
  s.height = reply.height;
  s.dev_fund = reply.amount_a;
  s.liquidity_pool = reply.amount_b;
  s.apr_bp = reply.yield_bps;
  s.voting_stake = reply.total_stake;
  s.rewards_live = reply.rewards_live;
  if (reply.extra) {
    s.issued = reply.extra->first;
    s.staked = reply.extra->second;
  }
  s.verified = verified;
  return s;
}

using namespace app_core_detail;

Result<ChainTipSummary, std::string> app::Status::chain_summary() const {
  if (core_.mode() == AppMode::light) {
    if (!chain_.light) return fail(std::string(kChainUnreadable));
    return light_tip(*chain_.light);
  }
  if (!chain_.node) return fail(std::string(kChainUnreadable));
  return node_tip(*chain_.node);
}

Result<std::optional<StakeSummary>, std::string> app::Status::stake_summary() const {
  if (core_.mode() == AppMode::light) {
    if (!chain_.light) return std::optional<StakeSummary>();
    return light_stake_summary(*chain_.light);
  }
  if (!chain_.node) return fail(std::string(kChainUnreadable));
  auto s = node_stake_summary(*chain_.node);
  if (!s) return fail(std::move(s).error());
  return std::optional<StakeSummary>(std::move(*s));
}

std::uint64_t app::Status::peer_count() const {
  if (core_.mode() == AppMode::light) return chain_.light ? light_peer_count(*chain_.light) : 0;
  return chain_.node ? node_peer_count(*chain_.node) : 0;
}

std::uint64_t app::Status::final_height() const {
  if (core_.mode() == AppMode::light) return chain_.light ? light_final_height(*chain_.light) : 0;
  return chain_.node ? node_final_height(*chain_.node) : 0;
}

Result<std::set<std::uint64_t>, std::string> app::Status::uncertain_blocks() const {
  if (core_.mode() == AppMode::full_node) return std::set<std::uint64_t>();
  if (!chain_.light) return fail(std::string(kChainUnreadable));
  return light_uncertain_heights(*chain_.light);
}

bool app::Status::explore(const std::function<void(const explorer::Source&)>& f) const {
  if (core_.mode() == AppMode::light) {
    if (!chain_.light) return false;
    light_explore(*chain_.light, f);
    return true;
  }
  if (!chain_.node) return false;
  node_explore(*chain_.node, f);
  return true;
}

}  // namespace solvenby
