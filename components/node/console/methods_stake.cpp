// Console methods over stakes, balances and helper nodes.
#include <map>

#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/params.h"

namespace solvenby::rpc {
namespace {

// part x 10,000 / whole, the product saturating; 0 for no whole.
std::uint64_t basis_points(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  // Multiplying before dividing keeps the fraction: 1 of 3 gives 3,333, where dividing first would
  // give 0.
  return checked::sat_mul(part, 10'000) / whole;
}

// Adds with an overflow check; false on overflow.
bool add_to(std::uint64_t& sum, std::uint64_t v) {
  // Compares with the room left before adding, because the unsigned sum would wrap silently. On
  // failure the sum keeps its old value.
  if (sum > UINT64_MAX - v) return false;
  sum += v;
  return true;
}

}  // namespace

// Sums the coins of one address in a single locked read; getbalance and fund_info both use it. The
// total can exceed the three parts: with 50 spendable, 30 staked, 20 unlocking and a kind 0 coin
// of 10 that cannot be spent yet, it is 110 while the parts make 100.
MethodResult balance_json(ConsoleNode& node, const Hash256& payload) {
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    auto coins = chain.coins_of_address(payload);
    if (!coins) return fail(chain_error_text(coins.error()));
    const NetworkParams& p = chain.params();
    // The number of active blocks, not the tip's height, is what coin ages are measured against.
    const std::uint64_t blocks = chain.active_ids().size();
    std::uint64_t count = 0, spendable = 0, staked = 0, total = 0, unlocking = 0;
    for (const auto& [op, coin] : *coins) {
      const std::size_t cls = coin.output.kind.value.index();
      // The index of the output's kind in its variant: 1 counts as staked and 2 as unlocking until
      // spendable. Coins of later kinds are left out of the count and the total alike, so
      // reordering the variant would change these balances.
      if (cls > 2) continue;
      ++count;
      const std::uint64_t amount = coin.output.amount;
      const std::uint64_t age = coin_age(blocks, coin.height);
      bool ok = add_to(total, amount);
      // The order decides the class: a staked coin is never tested for spendability, and a kind 2
      // coin counts as unlocking only after that test has failed.
      if (cls == 1) {
        ok = ok && add_to(staked, amount);
      } else if (coin_spendable(coin, age, p)) {
        ok = ok && add_to(spendable, amount);
      } else if (cls == 2) {
        ok = ok && add_to(unlocking, amount);
      }
      // Each part is at most the total, so it is the sum for the total that can overflow. The call
      // then fails instead of reporting a wrapped amount.
      if (!ok) return fail(error_balance_overflow());
    }
    Json o = Json::object();
    o["coins"] = count;
    o["spendable_units"] = spendable;
    o["staked_units"] = staked;
    o["total_units"] = total;
    o["unlocking_units"] = unlocking;
    return o;
  });
}

MethodResult fund_info(ConsoleNode& node, const Hash256& lock) {
  Json o = SOLVENBY_TRY(balance_json(node, lock));
  o["address"] = address_json(node.params().address_prefix, lock);
  return o;
}

MethodResult getbalance(ConsoleNode& node, Params params) {
  const Hash256 payload = SOLVENBY_TRY(param_address(node.params().address_prefix, params, 0));
  return balance_json(node, payload);
}

// Each fund is read under a lock of its own, so the two balances may belong to different tips.
MethodResult getfundinfo(ConsoleNode& node, Params) {
  Json o = Json::object();
  o["dev_fund"] = SOLVENBY_TRY(fund_info(node, node.params().dev_fund_lock));
  o["liquidity_pool"] = SOLVENBY_TRY(fund_info(node, node.params().lp_fund_lock));
  return o;
}

MethodResult listunspent(ConsoleNode& node, Params params) {
  const Hash256 payload = SOLVENBY_TRY(param_address(node.params().address_prefix, params, 0));
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    auto coins = chain.coins_of_address(payload);
    if (!coins) return fail(chain_error_text(coins.error()));
    // Passes the block count, as balance_json does for coin ages, from the same locked read as the
    // coins.
    return listunspent_json(*coins, chain.active_ids().size(), chain.params());
  });
}

// Combines totals summed here over all stakes with the chain's own voting state and staking
// figures, all under one lock so that they share a tip.
MethodResult getstakeinfo(ConsoleNode& node, Params) {
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    auto stakes = chain.all_stakes();
    if (!stakes) return fail(chain_error_text(stakes.error()));
    const NetworkParams& p = chain.params();
    const std::uint64_t blocks = chain.active_ids().size();
    std::uint64_t eligible = 0, eligible_units = 0, staked_units = 0;
    for (const StakeEntry& s : *stakes) {
      if (!add_to(staked_units, s.amount)) return fail(error_stake_total());
      // A stake made at height 100 with a stake age of 50 is eligible from 150 blocks on. The
      // saturating sum keeps a very large age from wrapping to a small number and making the stake
      // eligible at once.
      if (checked::sat_add(s.height, p.stake_age) <= blocks) {
        ++eligible;
        if (!add_to(eligible_units, s.amount)) return fail(error_stake_total());
      }
    }
    auto active = chain.snapshot_active_at(chain.tip());
    if (!active) return fail(chain_error_text(active.error()));
    auto info = chain.staking_info();
    if (!info) return fail(chain_error_text(info.error()));

    Json o = Json::object();
    o["eligible_stakes"] = eligible;
    o["eligible_units"] = eligible_units;
    // Counted from the number of blocks: 1,050 blocks with an epoch of 100 give 10. An epoch
    // length of 0 reports 0 and avoids a division by zero.
    o["epoch"] = p.stake_epoch == 0 ? 0 : blocks / p.stake_epoch;
    o["first_voting_height"] = stake::first_voting_height(p);
    o["min_stake_units"] = p.min_stake;
    o["min_voting_stakes"] = p.min_voting_stakes;
    o["stake_age_blocks"] = p.stake_age;
    o["staked_units"] = staked_units;
    o["stakes"] = stakes->size();
    o["staking_apr_basis_points"] = info->rate_bp;
    o["unlock_delay_blocks"] = p.unlock_delay;
    o["voting_active"] = *active;
    // Taken from staking_info, not from the loop above, so nothing here ties it to eligible_units.
    o["voting_stake_units"] = info->total_weight;
    o["voting_start_height"] = p.voting_start;
    return o;
  });
}

MethodResult getstakeroot(ConsoleNode& node, Params params) {
  const std::uint64_t height = SOLVENBY_TRY(param_number(params, 0, "height"));
  return node.node.read_chain([&](const ChainView& chain) -> MethodResult {
    auto record = chain.stake_root_record(height);
    if (!record) return fail(chain_error_text(record.error()));
    // An empty record is reported as a height beyond the tip, apart from a failed read, which
    // keeps the chain's own error text.
    if (!*record) return fail(error_beyond_tip());
    const StakeRootRecord& r = **record;
    Json o = Json::object();
    o["active"] = r.active == 1;
    o["count"] = r.voting_count;
    o["height"] = height;
    o["rest"] = hash_text(r.rest_root);
    o["rest_count"] = r.rest_count;
    o["root"] = hash_text(stake_root::root_v3(r));
    o["top"] = hash_text(r.voting_root);
    o["total_units"] = r.voting_total;
    return o;
  });
}

MethodResult getserviceinfo(ConsoleNode& node, Params) {
  std::optional<HelperNodeStatus> status =
      node.helper_status ? node.helper_status() : std::nullopt;
  // A node without the helper hook and a hook that returns no status get the same refusal.
  if (!status) return fail(error_node_not_helper());
  const std::uint64_t now = node.wall->unix_seconds();
  Json o = Json::object();
  o["carried_bp"] = basis_points(status->votes_carried, status->votes_signed);
  o["connected_bp"] = basis_points(status->connected, status->observed);
  o["node_key"] = hex::encode(status->node_key);
  o["started_at"] = status->started_at;
  // If the wall clock now reads earlier than the start time, the uptime is 0 and not a wrapped,
  // huge number.
  o["uptime_secs"] = now > status->started_at ? now - status->started_at : 0;
  o["votes_carried"] = status->votes_carried;
  o["votes_signed"] = status->votes_signed;
  return o;
}

// Goes through the stakes once and credits each to the nodes it concerns. A stake of 100 now with
// node A and pending to node B adds 100 to the claimed units of both, one delegated stake to A and
// one pending stake to B, so claimed units summed over the rows can exceed the units staked.
std::map<PublicKey, ServiceStakeRow> service_stake_rows(const DelegationState& delegation,
                                                        std::span<const StakeEntry> stakes) {
  std::map<PublicKey, ServiceStakeRow> rows;
  const auto claim = [&](const PublicKey& key, std::uint64_t amount) -> ServiceStakeRow& {
    // Creates an empty row at the first claim for a key. The reference stays valid as rows are
    // added, since inserting into a std::map does not move its elements.
    ServiceStakeRow& row = rows[key];
    row.claimed_units = checked::sat_add(row.claimed_units, amount);
    return row;
  };
  for (const StakeEntry& s : stakes) {
    const DelegationRecord* entry = delegation.find(s.outpoint);
    std::optional<PublicKey> pending;
    if (entry != nullptr && entry->pending.kind == PendingChange::Kind::To) {
      pending = entry->pending.node;
    }
    const auto credit_pending = [&](std::optional<PublicKey> except) {
      // Skips a pending change that names the node already holding the stake, which would
      // otherwise be claimed twice for that node.
      if (!pending || (except && *except == *pending)) return;
      claim(*pending, s.amount).pending_stakes += 1;
    };
    if (entry != nullptr && entry->current_node) {
      claim(*entry->current_node, s.amount).delegated_stakes += 1;
      // A current delegation takes precedence: such a stake is not counted as self stake, even if
      // its voting key belongs to a registered node.
      credit_pending(entry->current_node);
    } else if (delegation.node(s.voting_key) != nullptr) {
      ServiceStakeRow& row = claim(s.voting_key, s.amount);
      row.self_stake_units = checked::sat_add(row.self_stake_units, s.amount);
      credit_pending(std::nullopt);
    } else {
      // Neither delegated nor a node's own: the stake shows up only through a pending change, if
      // it has one.
      credit_pending(std::nullopt);
    }
  }
  return rows;
}

// Copies the height, prefix, delegation state and stakes out under one lock, then does the
// matching and the JSON without holding it.
MethodResult getservicenodes(ConsoleNode& node, Params) {
  std::uint64_t height = 0;
  std::optional<DelegationState> delegation;
  std::vector<StakeEntry> stakes;
  std::string prefix;
  auto loaded = node.node.read_chain([&](const ChainView& chain) -> Result<void, ConsoleError> {
    height = chain.tip_height();
    prefix = chain.params().address_prefix;
    auto d = chain.load_delegation_state();
    if (!d) return fail(chain_error_text(d.error()));
    delegation = std::move(*d);
    auto s = chain.all_stakes();
    if (!s) return fail(chain_error_text(s.error()));
    stakes = std::move(*s);
    return {};
  });
  // Must precede the use of the delegation state, which is still empty when its load failed.
  if (!loaded) return fail(loaded.error());

  const std::map<PublicKey, ServiceStakeRow> rows = service_stake_rows(*delegation, stakes);
  Json nodes = Json::array();
  delegation->nodes().for_each([&](const PublicKey& key, const ServiceNodeRecord& record) {
    auto it = rows.find(key);
    // The registered nodes drive the list: a node without stakes appears with an empty row, and a
    // row whose key is not registered is left out.
    nodes.push_back(service_node_json(prefix, key, record,
                                      it != rows.end() ? it->second : ServiceStakeRow{}));
  });
  Json o = Json::object();
  o["active_count"] = delegation->totals().node_count;
  o["height"] = height;
  o["min_self_stake_units"] = delegation->totals().min_self_stake;
  o["nodes"] = std::move(nodes);
  return o;
}

}  // namespace solvenby::rpc
