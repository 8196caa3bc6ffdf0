/*
 * Runs a market held in one value: balances, pools, open orders, prices and a clock. Deposits,
 * liquidity, orders and trades pass through transact, which copies the market, steps the clock,
 * does the work and replaces the live value if all succeeded. Trades are first quoted as a list of
 * hops and then replayed by run_hops on held-back changes. Placing an order, trading and
 * refreshing prices end with settle_orders on the committed market, because each may let waiting
 * orders fill.
 */
#include "market/market.h"

#include <algorithm>

namespace solvenby::market {
namespace {

using K = MarketError::Kind;

// Declared ahead of its body because transact calls it with arguments that do not depend on the
// template parameter, so the name must be known there.
MarketResult<void> clock_step(Market& market, std::uint64_t height, std::uint64_t now);

// Copy, clock step, work, commit: the live market changes only when the
// whole operation succeeds.
template <class Work>
auto transact(Market& live, std::uint64_t height, std::uint64_t now, Work work) -> decltype(work(live)) {
  Market copy = live;
  // The step comes first so that the work sees expired orders refunded and due pools opened. When
  // the work fails, the step is dropped along with it, clock included.
  SOLVENBY_TRY(clock_step(copy, height, now));
  auto r = work(copy);
  if (r) live = std::move(copy);
  return r;
}

// A trade's changes held back until every step has passed: the pools it
// touches as working copies and the balances it moves, over a market that
// stays as it is until commit.
class TradeChanges {
 public:
  // Holds a reference, so the market must outlive this object and must not change before commit,
  // or the copies and balances held here no longer match it.
  explicit TradeChanges(const Market& market) : market_(market) {}

  // The working copy of the pair's pool; none when the market has no such
  // pool.
  MarketPool* pool(Pair pair) {
    // A second request for the same pair returns the same copy, so a later hop sees what an
    // earlier one did. The pointer stays valid while other pools are added, because map nodes do
    // not move.
    auto it = pools_.find(pair);
    if (it != pools_.end()) return &it->second;
    const MarketPool* live = market_.pool(pair);
    if (!live) return nullptr;
    return &pools_.emplace(pair, *live).first->second;
  }
  U128 balance(const MarketAccount& account, MarketAsset asset) const {
    // A balance already touched by this trade hides the market's own, so an account that is both
    // debited and credited sees one running figure.
    auto it = balances_.find({account, asset});
    return it == balances_.end() ? market_.balance(account, asset) : it->second;
  }
  // As the market's own credit and debit.
  MarketResult<void> credit(const MarketAccount& account, MarketAsset asset, U128 amount) {
    if (amount == 0) return {};
    balances_[{account, asset}] = SOLVENBY_TRY(add(balance(account, asset), amount));
    return {};
  }
  MarketResult<void> debit(const MarketAccount& account, MarketAsset asset, U128 amount) {
    if (amount == 0) return {};
    const U128 have = balance(account, asset);
    if (have < amount) return fail(MarketError::not_enough(asset, amount, have));
    balances_[{account, asset}] = have - amount;
    return {};
  }
  // Writes the changes into `market`, the market they were made over.
  void commit(Market& market) && {
    for (auto& [pair, pool] : pools_) market.pools.at(pair) = std::move(pool);
    for (const auto& [key, amount] : balances_) {
      // A zero balance is erased rather than stored, which keeps the rule that credit and debit
      // follow: an account without an asset has no row for it.
      if (amount == 0)
        market.balances.erase(key);
      else
        market.balances[key] = amount;
    }
  }

 private:
  const Market& market_;
  std::map<Pair, MarketPool> pools_;
  std::map<std::pair<MarketAccount, MarketAsset>, U128> balances_;
};

// Replays quoted hops and splits each gross input: net_in goes to the reserves, the pool part to
// the liquidity fees and the rest to the two funds. A gross of 1000 with a fee of 4 split 2, 0, 2
// adds 996 to the reserves. The trader's own balance is left to the caller.
MarketResult<void> run_hops(TradeChanges& changes, const std::vector<TradeHop>& hops) {
  for (const TradeHop& hop : hops) {
    MarketPool* pool = changes.pool(hop.pair);
    if (!pool) return fail(MarketError::with_pair(K::NoPool, hop.pair));
    // A hop is valid only for the reserves it was quoted on; if they have moved since, its output
    // no longer fits the price and the trade is refused.
    if (pool->reserves != hop.reserves_before) return fail(MarketError::plain(K::QuoteStale));
    const auto side = pool::side_of(*pool, hop.input);
    if (!side) return fail(MarketError::with_asset(K::AssetNotInPair, hop.input));
    const auto s = static_cast<std::size_t>(*side);
    const U128 in = SOLVENBY_TRY(add(pool->reserves[s], hop.net_in));
    const U128 out = SOLVENBY_TRY(sub(pool->reserves[1 - s], hop.out));
    pool->reserves[s] = in;
    pool->reserves[1 - s] = out;
    SOLVENBY_TRY(pool::accrue_fee(*pool, *side, hop.fee.pool_part, true));
    SOLVENBY_TRY(changes.credit(MarketAccount::dev_fund(), hop.input, hop.fee.dev_part));
    SOLVENBY_TRY(changes.credit(MarketAccount::lp_fund(), hop.input, hop.fee.lp_fund_part));
  }
  return {};
}

MarketResult<U128> price_entry(const PriceMap& prices, MarketAsset asset) {
  auto it = prices.find(asset);
  if (it == prices.end()) return fail(MarketError::with_asset(K::NoUsdPrice, asset));
  return it->second;
}

std::size_t open_orders_of(const Market& market, const MarketAccount& account) {
  std::size_t n = 0;
  for (const auto& [id, o] : market.orders)
    if (o.owner == account) ++n;
  return n;
}

// An order expires at the very second expires_at names. Its whole remaining amount is refunded,
// which is the amount locked when it was placed, since orders fill entirely or not at all.
MarketResult<void> expire_orders(Market& market, std::uint64_t now) {
  // Ids are collected first because erasing from the map inside the loop over it would invalidate
  // the iterator.
  std::vector<OrderId> due;
  for (const auto& [id, o] : market.orders)
    if (o.expires_at <= now) due.push_back(id);
  for (OrderId id : due) {
    const MarketOrder o = market.orders.at(id);
    market.orders.erase(id);
    SOLVENBY_TRY(credit(market, o.owner, o.sell, o.amount));
    market.events.push_back({MarketEvent::Kind::Expired, id, o.amount, 0, o.owner});
  }
  return {};
}

// The readiness minimums of a window pool (SLVB side first). The other
// side's comes from the market's own prices, so it needs them fresh; nothing
// (with the reason) when they are stale or missing.
std::optional<Amounts> window_minimums(const Market& market, const MarketPool& pool, std::uint64_t now,
                                       MarketError* why) {
  Amounts m{market.min_slvb_deposit, 0};
  // A USD minimum of zero needs no price, so such a market can measure its windows even with stale
  // prices.
  if (market.min_other_deposit_usd > 0) {
    if (!prices_fresh(market, now)) {
      if (why) *why = MarketError::with_asset(K::NoUsdPrice, pool.pair.hi);
      return std::nullopt;
    }
    // Rounded up, so a deposit that meets the minimum is worth at least the USD amount asked for.
    auto other = amount_for_usd_ceil(market.usd_prices, pool.pair.hi, market.min_other_deposit_usd);
    if (!other) {
      if (why) *why = other.error();
      return std::nullopt;
    }
    m[1] = *other;
  }
  return m;
}

}  // namespace

bool prices_fresh(const Market& market, std::uint64_t now) {
  if (!market.prices_at) return false;
  // Prices stamped later than now count as age zero instead of wrapping to a huge age. An age of
  // exactly kPricesFreshSeconds is still fresh.
  const std::uint64_t age = now > *market.prices_at ? now - *market.prices_at : 0;
  return age <= kPricesFreshSeconds;
}

MarketResult<void> credit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount) {
  // Returns before the lookup below could create an empty row for a zero amount.
  if (amount == 0) return {};
  U128& b = market.balances[{account, asset}];
  auto sum = add(b, amount);
  if (!sum) {
    if (b == 0) market.balances.erase({account, asset});
    return fail(sum.error());
  }
  b = *sum;
  return {};
}

MarketResult<void> debit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount) {
  if (amount == 0) return {};
  auto it = market.balances.find({account, asset});
  const U128 have = it == market.balances.end() ? 0 : it->second;
  if (have < amount) return fail(MarketError::not_enough(asset, amount, have));
  // Spending everything removes the row, so balances holds no zero entries.
  if (have == amount)
    market.balances.erase(it);
  else
    it->second = have - amount;
  return {};
}

// The price is per asset_unit of the asset and the result rounds down. With a unit of 1000, a
// price of 5 and an amount of 1500 the value is 7; usd_value_ceil gives 8.
MarketResult<U128> usd_value(const PriceMap& prices, MarketAsset asset, U128 amount) {
  const U128 p = SOLVENBY_TRY(price_entry(prices, asset));
  return mul_div(amount, p, asset_unit(asset));
}
MarketResult<U128> usd_value_ceil(const PriceMap& prices, MarketAsset asset, U128 amount) {
  const U128 p = SOLVENBY_TRY(price_entry(prices, asset));
  return mul_div_ceil(amount, p, asset_unit(asset));
}
MarketResult<U128> amount_for_usd(const PriceMap& prices, MarketAsset asset, U128 usd) {
  const U128 p = SOLVENBY_TRY(price_entry(prices, asset));
  // A price of zero means that no amount is ever worth the sum, so the answer is the largest one.
  // In deposit this lifts the cap for that asset; as a minimum in window_minimums it cannot
  // practically be met.
  if (p == 0) return kU128Max;
  return mul_div(usd, asset_unit(asset), p);
}
MarketResult<U128> amount_for_usd_ceil(const PriceMap& prices, MarketAsset asset, U128 usd) {
  const U128 p = SOLVENBY_TRY(price_entry(prices, asset));
  if (p == 0) return kU128Max;
  return mul_div_ceil(usd, asset_unit(asset), p);
}

// Decides whether a window pool may open now. The checks return early with ready unset, from the
// cheap ones on height and state to a trial settlement of the window, which works on a const pool
// and so changes nothing.
Readiness opening_ready(const Market& market, const MarketPool& pool, std::uint64_t height, std::uint64_t now) {
  Readiness r;
  if (pool.direct || pool.open_for_trading) return r;
  if (height < pool.open_height) return r;
  const auto minimums = window_minimums(market, pool, now, nullptr);
  if (!minimums) return r;
  // Stored before the remaining checks, so a pool that is not ready still hands its minimums to
  // pool_tick.
  r.minimums = *minimums;
  const auto settled = pool::settle_window(pool, *minimums, market.max_depositor_share_pct);
  // Two layers are tested: the settlement may fail, or it may succeed and yield nothing.
  if (!settled || !*settled) return r;
  const pool::OpeningSettlement& s = **settled;
  if (s.counted[0] < market.depositors_needed || s.counted[1] < market.depositors_needed) return r;
  if (s.reserves[0] == 0 || s.reserves[1] == 0) return r;
  if (s.reserves[0] < market.opening_min_slvb_total) return r;
  if (market.opening_min_other_usd > 0) {
    if (!prices_fresh(market, now)) return r;
    auto p = market.usd_prices.find(pool.pair.hi);
    if (p == market.usd_prices.end()) return r;
    auto value = amount::mul_div_u128(s.reserves[1], p->second, asset_unit(pool.pair.hi));
    // Only a value that could be computed and falls short holds the pool back.
    if (value && *value < market.opening_min_other_usd) return r;
  }
  r.ready = true;
  return r;
}

// An empty result means there is no opening to report: the pool is direct, already trading, or its
// window settles to nothing. A missing pool or a price needed for the minimums is an error
// instead. Height and depositor counts are not judged here, unlike in opening_ready.
MarketResult<std::optional<OpeningStatus>> opening_status(const Market& market, MarketAsset lo, MarketAsset hi,
                                                          std::uint64_t now) {
  const Pair pair{lo, hi};
  const MarketPool* pool = market.pool(pair);
  if (!pool) return fail(MarketError::with_pair(K::NoPool, pair));
  if (pool->direct || pool->open_for_trading) return std::optional<OpeningStatus>{};
  MarketError why;
  const auto minimums = window_minimums(market, *pool, now, &why);
  if (!minimums) return fail(why);
  const auto settled = SOLVENBY_TRY(pool::settle_window(*pool, *minimums, market.max_depositor_share_pct));
  if (!settled) return std::optional<OpeningStatus>{};
  return std::optional<OpeningStatus>(OpeningStatus{settled->totals, settled->reserves, settled->counted});
}

namespace {

// The clock step in place; a failure leaves `market` part stepped, so every
// caller runs it on a copy.
MarketResult<void> clock_step(Market& market, std::uint64_t height, std::uint64_t now) {
  // Equal height and time are accepted, so several operations can share one block and second. A
  // market without a clock takes whatever comes first.
  if (market.clock && (height < market.clock->height || now < market.clock->now))
    return fail(MarketError::plain(K::TimeWentBackwards));
  market.clock = MarketClock{height, now};
  // Readiness is judged for all pools before any of them is ticked, since the tick below may
  // change a pool. The results are matched by position, which works because both loops walk the
  // same map and nothing is inserted or removed between them.
  std::vector<Readiness> readiness;
  readiness.reserve(market.pools.size());
  for (const auto& [pair, pool] : market.pools) readiness.push_back(opening_ready(market, pool, height, now));
  const pool::WindowRules rules{market.max_depositor_share_pct, market.depositors_needed};
  // Refunds are gathered while the pools are walked and credited once all have been ticked.
  std::vector<pool::Refund> refunds;
  std::size_t i = 0;
  for (auto& [pair, pool] : market.pools) {
    const Readiness& r = readiness[i++];
    auto part = SOLVENBY_TRY(pool::pool_tick(pool, height, now, market.next_position_id, r.ready, r.minimums, rules));
    refunds.insert(refunds.end(), part.begin(), part.end());
  }
  for (const pool::Refund& f : refunds) SOLVENBY_TRY(credit(market, f.account, f.asset, f.amount));
  return expire_orders(market, now);
}

}  // namespace

MarketResult<void> tick(Market& market, std::uint64_t height, std::uint64_t now) {
  Market copy = market;
  SOLVENBY_TRY(clock_step(copy, height, now));
  market = std::move(copy);
  return {};
}

// The new prices go in before the clock step, so the opening checks in that step already use them.
// They are committed together with the step, before orders are settled.
MarketResult<void> refresh(Market& market, const PriceMap& usd_prices, std::uint64_t height, std::uint64_t now) {
  Market copy = market;
  copy.usd_prices = usd_prices;
  copy.prices_at = now;
  SOLVENBY_TRY(clock_step(copy, height, now));
  market = std::move(copy);
  // The pairs are copied out because settle_orders may replace the whole market, which would
  // invalidate an iterator over its pools.
  std::vector<Pair> pairs;
  for (const auto& [pair, pool] : market.pools) pairs.push_back(pair);
  for (Pair p : pairs) SOLVENBY_TRY(settle_orders(market, p));
  return {};
}

// Counts what users own wherever it lies: free balances, amounts locked in orders, window
// deposits, and positions with their unpaid fees. Leaving one out would let a user get round the
// deposit caps by moving funds there.
MarketResult<Holdings> holdings_usd(const Market& market, UserId user, const PriceMap& prices) {
  // Amounts are added up per user and asset before pricing, so rounding up happens once per asset
  // and not once per place.
  std::map<UserId, std::map<MarketAsset, U128>> per_user;
  auto count = [&](const MarketAccount& a, MarketAsset asset, U128 amount) -> MarketResult<void> {
    // Accounts that are not users, such as the funds, count towards neither figure.
    if (!a.is_user()) return {};
    U128& t = per_user[a.user][asset];
    t = SOLVENBY_TRY(add(t, amount));
    return {};
  };
  for (const auto& [key, amount] : market.balances) SOLVENBY_TRY(count(key.first, key.second, amount));
  for (const auto& [id, o] : market.orders) SOLVENBY_TRY(count(o.owner, o.sell, o.amount));
  for (const auto& [pair, pool] : market.pools) {
    for (const auto& [account, d] : pool.window) {
      SOLVENBY_TRY(count(account, pair.lo, d.amounts[0]));
      SOLVENBY_TRY(count(account, pair.hi, d.amounts[1]));
    }
    for (const auto& [id, p] : pool.positions) {
      if (!p.owner.is_user()) continue;
      const Amounts fees = SOLVENBY_TRY(pool::position_fees(pool, id));
      const MarketAsset assets[2] = {pair.lo, pair.hi};
      for (std::size_t i = 0; i < 2; ++i) {
        // A position owns its share of the reserves: 25 of 100 shares in a reserve of 1000 is 250,
        // before its fees are added.
        const U128 part = SOLVENBY_TRY(mul_div(p.shares, pool.reserves[i], pool.total_shares));
        SOLVENBY_TRY(count(p.owner, assets[i], SOLVENBY_TRY(add(part, fees[i]))));
      }
    }
  }
  Holdings h;
  for (const auto& [who, assets] : per_user) {
    U128 sum = 0;
    for (const auto& [asset, amount] : assets) {
      // Skipping zero amounts means that an asset nobody holds needs no price.
      if (amount == 0) continue;
      sum = SOLVENBY_TRY(add(sum, SOLVENBY_TRY(usd_value_ceil(prices, asset, amount))));
    }
    if (who == user) h.mine = sum;
    h.all = SOLVENBY_TRY(add(h.all, sum));
  }
  return h;
}

// A capped deposit is cut down rather than refused. The outcome carries the credited amount and
// the remainder, which the caller still has to deal with because it enters no balance here.
MarketResult<CreditOutcome> deposit(Market& market, const MarketAccount& account, MarketAsset asset, U128 amount,
                                    const PriceMap& prices, std::uint64_t height, std::uint64_t now) {
  return transact(market, height, now, [&](Market& m) -> MarketResult<CreditOutcome> {
    if (amount == 0) return fail(MarketError::plain(K::ZeroAmount));
    U128 credited = amount;
    if (account.is_user() && m.deposit_caps_apply) {
      const Holdings h = SOLVENBY_TRY(holdings_usd(m, account.user, prices));
      // The tighter cap decides, and a cap already passed leaves zero room. With a user cap of 100
      // and 70 held, and a total cap of 1000 and 990 held, the room is min(30, 10) = 10 USD.
      const U128 room = std::min(checked::sat_sub(m.user_cap_usd, h.mine), checked::sat_sub(m.total_cap_usd, h.all));
      const U128 allowed = SOLVENBY_TRY(amount_for_usd(prices, asset, room));
      credited = std::min(amount, allowed);
    }
    SOLVENBY_TRY(credit(m, account, asset, credited));
    U128& total = m.deposited[asset];
    total = SOLVENBY_TRY(add(total, credited));
    return CreditOutcome{credited, amount - credited};
  });
}

// Changes the market directly, since nothing can fail once the duplicate check has passed. The
// pair is not sorted here, whereas orders and quotes look pools up through sorted_pair.
MarketResult<void> create_pool(Market& market, MarketAsset lo, MarketAsset hi) {
  const Pair pair{lo, hi};
  if (market.pools.contains(pair)) return fail(MarketError::with_pair(K::PoolExists, pair));
  MarketPool pool;
  pool.pair = pair;
  // A pool without SLVB on either side is direct: add_liquidity gives positions in it at once,
  // with no opening window.
  pool.direct = lo != MarketAsset::Slvb && hi != MarketAsset::Slvb;
  pool.open_height = market.opening_height;
  market.pools.emplace(pair, std::move(pool));
  return {};
}

// Moves pool reserves and fund fees but no trader balance. settle_orders relies on this: the sold
// amount left the owner's balance when the order was placed, and the proceeds are credited
// separately.
MarketResult<void> apply_hops(Market& market, const std::vector<TradeHop>& hops) {
  TradeChanges changes(market);
  SOLVENBY_TRY(run_hops(changes, hops));
  std::move(changes).commit(market);
  return {};
}

MarketResult<DepositOutcome> add_liquidity(Market& market, const MarketAccount& account, MarketAsset lo,
                                           MarketAsset hi, Amounts amounts, std::optional<U128> reference,
                                           std::uint64_t height, std::uint64_t now) {
  return transact(market, height, now, [&](Market& m) -> MarketResult<DepositOutcome> {
    if (account.kind == MarketAccount::Kind::DevFund) return fail(MarketError::plain(K::DevFundNoLiquidity));
    if (lo != MarketAsset::Slvb && hi != MarketAsset::Slvb && m.deposit_caps_apply)
      return fail(MarketError::plain(K::NoSlvbDepositsUnderCaps));
    const Pair pair{lo, hi};
    auto it = m.pools.find(pair);
    if (it == m.pools.end()) return fail(MarketError::with_pair(K::NoPool, pair));
    MarketPool& pool = it->second;
    DepositOutcome out;
    // A direct pool, or one whose opening totals are set, gives a position at once; otherwise the
    // deposit waits in the window.
    if (pool.direct || pool.opening_totals) {
      if (m.next_position_id == kU64Max) return fail(MarketError::overflow());
      const LotId id{m.next_position_id++};
      // The debits follow because only this call tells how much of each side the pool uses. If a
      // debit then fails, the position and the id are dropped with the transaction's copy.
      const pool::AddedPosition added = SOLVENBY_TRY(pool::add_to_open_pool(pool, id, account, amounts, reference, now));
      SOLVENBY_TRY(debit(m, account, lo, added.used[0]));
      SOLVENBY_TRY(debit(m, account, hi, added.used[1]));
      out.kind = DepositOutcome::Kind::Position;
      out.lot = id;
      out.shares = added.shares;
      out.taken = added.used;
      return out;
    }
    // A window deposit takes both amounts in full, with no matching to a pool ratio.
    SOLVENBY_TRY(debit(m, account, lo, amounts[0]));
    SOLVENBY_TRY(debit(m, account, hi, amounts[1]));
    SOLVENBY_TRY(pool::add_window_deposit(pool, account, amounts, height, now));
    out.kind = DepositOutcome::Kind::Window;
    out.taken = amounts;
    return out;
  });
}

MarketResult<OrderId> place_order(Market& market, const MarketAccount& account, const OrderRequest& request,
                                  std::uint64_t height, std::uint64_t now) {
  if (request.sell == request.buy) return fail(MarketError::with_asset(K::SameAsset, request.sell));
  const Pair pair = sorted_pair(request.sell, request.buy);
  auto placed = transact(market, height, now, [&](Market& m) -> MarketResult<OrderId> {
    if (!m.pools.contains(pair)) return fail(MarketError::with_pair(K::NoPool, pair));
    if (request.amount == 0) return fail(MarketError::plain(K::ZeroAmount));
    const std::uint64_t expiry = request.expiry.value_or(kDefaultExpirySeconds);
    if (expiry < kMinExpirySeconds || expiry > kMaxExpirySeconds) return fail(MarketError::plain(K::BadExpiry));
    if (request.kind.price() == 0) return fail(MarketError::plain(K::ZeroPrice));
    if (open_orders_of(m, account) >= kMaxOpenOrders)
      return fail(MarketError::numbers(K::TooManyOrders, kMaxOpenOrders));
    const U128 have = m.balance(account, request.sell);
    if (have < request.amount) return fail(MarketError::not_enough(request.sell, request.amount, have));
    if (m.next_order == kU64Max) return fail(MarketError::overflow());
    // The whole amount leaves the balance now, so an open order is always covered and later fills
    // need no balance check. Cancelling or expiring credits it back.
    SOLVENBY_TRY(debit(m, account, request.sell, request.amount));
    MarketOrder o;
    o.kind = request.kind;
    o.owner = account;
    o.amount = request.amount;
    o.id = OrderId{m.next_order++};
    o.created_at = now;
    // Saturates, so a very late clock cannot wrap the expiry into the past.
    o.expires_at = checked::sat_add(now, expiry);
    o.pair = pair;
    o.sell = request.sell;
    o.buy = request.buy;
    m.orders.emplace(o.id, o);
    return o.id;
  });
  if (!placed) return placed;
  // The order is already committed here and may fill during this call, so the returned id can
  // belong to an order that is no longer open.
  SOLVENBY_TRY(settle_orders(market, pair));
  return placed;
}

MarketResult<U128> cancel_order(Market& market, const MarketAccount& account, OrderId id, std::uint64_t height,
                                std::uint64_t now) {
  return transact(market, height, now, [&](Market& m) -> MarketResult<U128> {
    auto it = m.orders.find(id);
    if (it == m.orders.end()) return fail(MarketError::with_id(K::UnknownOrder, id.value));
    if (!(it->second.owner == account)) return fail(MarketError::not_owner(account));
    // Copied before the erase, which destroys the entry that the iterator points to.
    const MarketOrder o = it->second;
    m.orders.erase(it);
    SOLVENBY_TRY(credit(m, account, o.sell, o.amount));
    return o.amount;
  });
}

// Passes over the pair's orders in id order until a pass fills none, because each fill moves the
// price and may make another order fillable. It ends because a repeated pass has removed at least
// one order and none are added.
MarketResult<void> settle_orders(Market& market, Pair pair) {
  for (;;) {
    std::vector<OrderId> ids;
    for (const auto& [id, o] : market.orders)
      if (o.pair == pair) ids.push_back(id);
    bool filled = false;
    for (OrderId id : ids) {
      // Looked up anew for each id, as is the pool, because a fill replaces the whole market and
      // leaves older pointers and iterators dangling.
      auto oit = market.orders.find(id);
      if (oit == market.orders.end()) continue;
      const MarketPool* pool = market.pool(pair);
      if (!pool) return fail(MarketError::with_pair(K::NoPool, pair));
      MarketOrder& order = oit->second;
      // A stop-loss order waits until the pool price of the sold asset falls to its first price or
      // below. The trigger is remembered even when the order cannot fill yet, so a later recovery
      // does not disarm it.
      if (order.kind.tag == OrderKind::Tag::StopLoss && !order.triggered) {
        const auto side = pool::side_of(*pool, order.sell);
        if (!side) return fail(MarketError::with_asset(K::AssetNotInPair, order.sell));
        const auto s = static_cast<std::size_t>(*side);
        const auto price = price_of(pool->reserves[1 - s], pool->reserves[s]);
        if (!price || *price > order.kind.first) continue;
        order.triggered = true;
        market.events.push_back({MarketEvent::Kind::Triggered, id, 0, 0, {}});
      }
      // A copy, because the reference into the market does not survive the replacement below, and
      // the event still needs the owner and amount.
      const MarketOrder o = order;
      const auto threshold = pool::earning_liquidity_value(*pool, o.owner, o.sell);
      // An order that cannot be quoted now is passed over, not reported, so it does not block the
      // orders after it.
      if (!threshold) continue;
      const auto hop = fee::pool_fee(*pool, market.fee, o.sell, o.amount, *threshold);
      if (!hop) continue;
      // Compares out / amount with the price by cross multiplication, which avoids rounding; the
      // wide products cannot overflow. At a price of twice kPriceScale, an order for 100 fills
      // only if at least 200 comes out, after fees.
      const U512 got = mul_wide(amount::to_u256(hop->out), amount::to_u256(kPriceScale));
      const U512 want = mul_wide(amount::to_u256(o.amount), amount::to_u256(o.kind.price()));
      if (got < want) continue;
      // Hops and proceeds are applied to a copy, so a failure in either leaves the order open and
      // the pool untouched.
      Market copy = market;
      copy.orders.erase(id);
      if (!apply_hops(copy, {*hop}) || !credit(copy, o.owner, o.buy, hop->out)) continue;
      market = std::move(copy);
      market.events.push_back({MarketEvent::Kind::Filled, id, o.amount, hop->out, o.owner});
      filled = true;
    }
    if (!filled) return {};
  }
}

// Prices a route without changing the market. A fixed input runs forwards, each output feeding the
// next step; a fixed output runs backwards, each gross input being the output the step before must
// deliver. For A, B, C the backward run quotes B to C first.
MarketResult<TradeQuote> quote_route(const Market& market, const MarketAccount& account,
                                     const std::vector<MarketAsset>& route, bool exact_output, U128 amount) {
  if (route.size() < 2) {
    const MarketAsset first = route.empty() ? MarketAsset::Slvb : route[0];
    return fail(MarketError::no_route(first, first));
  }
  auto step_pool = [&](MarketAsset a, MarketAsset b) -> MarketResult<const MarketPool*> {
    if (a == b) return fail(MarketError::with_asset(K::SameAsset, a));
    const Pair pair = sorted_pair(a, b);
    const MarketPool* pool = market.pool(pair);
    if (!pool) return fail(MarketError::with_pair(K::NoPool, pair));
    return pool;
  };
  TradeQuote q;
  q.route = route;
  U128 running = amount;
  if (!exact_output) {
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
      const MarketPool* pool = SOLVENBY_TRY(step_pool(route[i], route[i + 1]));
      // The threshold comes from the account's own earning liquidity in this pool, so the part of
      // the input up to it pays the own-liquidity rate.
      const U128 threshold = SOLVENBY_TRY(pool::earning_liquidity_value(*pool, account, route[i]));
      const TradeHop hop = SOLVENBY_TRY(fee::pool_fee(*pool, market.fee, route[i], running, threshold));
      running = hop.out;
      q.hops.push_back(hop);
    }
  } else {
    for (std::size_t i = route.size() - 1; i > 0; --i) {
      const MarketPool* pool = SOLVENBY_TRY(step_pool(route[i - 1], route[i]));
      const U128 threshold = SOLVENBY_TRY(pool::earning_liquidity_value(*pool, account, route[i - 1]));
      const TradeHop hop = SOLVENBY_TRY(fee::trade_fee(*pool, market.fee, route[i], running, threshold));
      running = hop.gross_in;
      q.hops.push_back(hop);
    }
    // The backward run collected the last hop first; run_hops and the amounts below need them in
    // trading order.
    std::reverse(q.hops.begin(), q.hops.end());
  }
  q.amount_in = q.hops.front().gross_in;
  q.amount_out = q.hops.back().out;
  // The impact of a route is that of its worst hop, not the sum over hops.
  for (const TradeHop& h : q.hops) q.impact_bps = std::max(q.impact_bps, h.price_move_bps);
  q.high_impact = q.impact_bps > kHighImpactBps;
  return q;
}

// Tries the direct pool, then SLVB in the middle, then the other assets, so a route has at most
// two hops. Candidates that cannot be quoted are passed over.
MarketResult<TradeQuote> best_route(const Market& market, const MarketAccount& account, MarketAsset from,
                                    MarketAsset to, bool exact_output, U128 amount) {
  if (from == to) return fail(MarketError::with_asset(K::SameAsset, from));
  std::vector<std::vector<MarketAsset>> candidates;
  candidates.push_back({from, to});
  if (from != MarketAsset::Slvb && to != MarketAsset::Slvb) candidates.push_back({from, MarketAsset::Slvb, to});
  for (MarketAsset x : kAssets)
    if (x != MarketAsset::Slvb && x != from && x != to) candidates.push_back({from, x, to});
  std::optional<TradeQuote> best;
  std::optional<MarketError> direct_error;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto q = quote_route(market, account, candidates[i], exact_output, amount);
    if (!q) {
      if (i == 0) direct_error = q.error();
      continue;
    }
    // The comparison is strict, so on a tie the earlier candidate stays: with a direct output of
    // 90 and 90 through SLVB, the direct route wins.
    const bool better = !best || (exact_output ? q->amount_in < best->amount_in : q->amount_out > best->amount_out);
    if (better) best = std::move(*q);
  }
  if (best) return std::move(*best);
  // Without a best quote the direct candidate must have failed too, so direct_error is set. A
  // missing direct pool is reported as no route; another refusal, such as a paused pool, is passed
  // on as it is.
  if (direct_error->kind == K::NoPool) return fail(MarketError::no_route(from, to));
  return fail(*direct_error);
}

MarketResult<void> apply_quote(Market& market, const MarketAccount& account, const TradeQuote& quote) {
  TradeChanges changes(market);
  // The payer must hold the full input before the first hop runs, so a trade cannot be paid from
  // its own proceeds.
  SOLVENBY_TRY(changes.debit(account, quote.route.front(), quote.amount_in));
  SOLVENBY_TRY(run_hops(changes, quote.hops));
  SOLVENBY_TRY(changes.credit(account, quote.route.back(), quote.amount_out));
  std::move(changes).commit(market);
  return {};
}

// The limit is the least output for a fixed input and the greatest input for a fixed output. With
// a fixed input and a limit of 95, an output of 94 is refused and 95 passes.
MarketResult<TradeQuote> execute_trade(Market& market, const MarketAccount& account,
                                       const std::vector<MarketAsset>& route, bool exact_output, U128 amount,
                                       U128 limit, std::uint64_t height, std::uint64_t now) {
  auto done = transact(market, height, now, [&](Market& m) -> MarketResult<TradeQuote> {
    // Quoted on the copy after its clock step, so the reserves in the hops are the ones
    // apply_quote meets.
    TradeQuote q = SOLVENBY_TRY(quote_route(m, account, route, exact_output, amount));
    if (!exact_output && q.amount_out < limit)
      return fail(MarketError::numbers(K::SlippageLimit, q.amount_out, limit));
    if (exact_output && q.amount_in > limit) return fail(MarketError::numbers(K::SlippageLimit, q.amount_in, limit));
    SOLVENBY_TRY(apply_quote(m, account, q));
    return q;
  });
  if (!done) return done;
  // Works on the live market after the trade is committed: the moved prices may fill waiting
  // orders in each pool passed, and an error here does not undo the trade.
  for (const TradeHop& hop : done->hops) SOLVENBY_TRY(settle_orders(market, hop.pair));
  return done;
}

}  // namespace solvenby::market
