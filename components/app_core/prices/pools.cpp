// The pool operations: the pool of this network, the miner's
// target, the pool row, the links to the pool and what it holds.
#include <algorithm>
#include <utility>

#include "app_core/prices/prices_and_pools.h"
#include "app_core/text/error_text.h"
#include "wallet_core/message/signed_message.h"

namespace solvenby {

app::PricesAndPools::PricesAndPools(AppContext& context, WalletSession& session, PricesPeers peers)
    : context_(context), session_(session), peers_(std::move(peers)) {}

pool::PoolEndpoint app::PricesAndPools::pool_endpoint() const {
  return pool::endpoints(context_.network(), context_.services().official_pool,
                         pool::pool_stats_variable());
}

MessageOr<pool::PoolTarget> app::PricesAndPools::pool_target(std::string_view text) const {
  return pool::miner_pool_config(pool_endpoint(), text);
}

MessageOr<std::vector<pool::MiningPoolView>> app::PricesAndPools::mining_pools() {
  pool::PoolDetails details = pool::pool_details(context_.http_client(), pool_endpoint(),
                                                 context_.network(), pool::last_disagreement());
  if (details.note) context_.app_log().push(*details.note);
  return std::move(details.rows);
}

MessageOr<std::optional<std::vector<pool::PoolCoinHolding>>> app::PricesAndPools::pool_holdings() {
  const pool::PoolLinks links = pool::PoolLinks::load(context_.wallet_folder());
  std::vector<pool::HoldingQuery> queries;
  const auto queried = [&](const std::string& address) {
    for (const pool::HoldingQuery& q : queries) {
      if (q.address == address) return true;
    }
    return false;
  };
  if (auto address = peers_.mining_address()) {
    const pool::PoolLink* link = links.find(*address);
    queries.push_back({*address, link ? std::optional<std::string>(link->token) : std::nullopt});
  }
  for (const pool::PoolLink& link : links.links) {
    if (!queried(link.address)) queries.push_back({link.address, link.token});
  }
  if (queries.size() > pool::kMaxHoldingQueries) queries.resize(pool::kMaxHoldingQueries);
  const auto holdings =
      pool::fetch_holdings(context_.http_client(), pool_endpoint(), context_.network(), queries);
  if (!holdings) return std::optional<std::vector<pool::PoolCoinHolding>>();
  return std::optional(pool::holding_rows(*holdings));
}

MessageOr<pool::PoolLinkState> app::PricesAndPools::pool_link() {
  const std::string address = SOLVENBY_TRY(peers_.mining_address());
  const pool::PoolLinks links = pool::PoolLinks::load(context_.wallet_folder());
  pool::PoolLinkState state;
  const pool::PoolLink* link = links.find(address);
  state.linked = link != nullptr;
  if (link) {
    state.linked_btc = link->btc;
    state.linked_ltc = link->ltc;
  }
  state.btc = peers_.receive_address(FeatureSlot::bitcoin);
  state.ltc = peers_.receive_address(FeatureSlot::litecoin);
  if (link) {
    state.confirmed = pool::fetch_link_state(context_.http_client(), pool_endpoint(),
                                             context_.network(), link->address, link->token);
  }
  return state;
}

MessageOr<pool::PoolLinkState> app::PricesAndPools::link_pool_addresses(Approver& approver) {
  const auto btc = peers_.receive_address(FeatureSlot::bitcoin);
  const auto ltc = peers_.receive_address(FeatureSlot::litecoin);
  if (!btc && !ltc) return fail(contract::Message(pool::kNoCoinSaid));
  const pool::PoolEndpoint endpoint = pool_endpoint();
  const std::string pool_address =
      SOLVENBY_TRY(pool::check_before_link(context_.http_client(), endpoint, context_.network()));
  const std::string address = SOLVENBY_TRY(peers_.mining_address());

  std::uint64_t time = context_.wall_clock().unix_seconds();
  const pool::PoolLinks kept = pool::PoolLinks::load(context_.wallet_folder());
  if (const pool::PoolLink* earlier = kept.find(address)) {
    if (earlier->time != UINT64_MAX) time = std::max(time, earlier->time + 1);
  }
  const std::string text = signed_message::pool_payout_text(pool::network_name(context_.network()),
                                                            pool_address, address, btc, ltc, time);

  const bool approved = SOLVENBY_TRY(
      context_.approval().run(approver, pool::link_request(text, pool::base_url(endpoint))));
  if (!approved) return fail(contract::Message(pool::kNotLinkedSaid));

  const std::string signature =
      SOLVENBY_TRY(session_.with_open([&](Wallet& w) -> MessageOr<std::string> {
        auto s = signed_message::sign_message(w, address, text);
        if (!s) return fail(app::wallet_error_message(std::move(s).error()));
        return std::move(*s);
      }));
  const std::string token = SOLVENBY_TRY(
      pool::post_link(context_.http_client(), endpoint, address, btc, ltc, time, signature));

  pool::PoolLinks links = pool::PoolLinks::load(context_.wallet_folder());
  links.upsert(pool::PoolLink{address, pool_address, token, btc, ltc, time});
  if (!pool::PoolLinks::save(links, context_.wallet_folder()))
    return fail(contract::Message(pool::kTakenNotSavedSaid));
  return pool_link();
}

}  // namespace solvenby
