// Runs the engine over a sequence of operations read from stdin, one a line,
// and prints each call's result and then the whole market state, one line
// each, for the independent model in model_cross_check.py to compare base
// unit by base unit. A test program, never installed.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/uint256_text.h"
#include "market/market.h"

namespace solvenby::market {
namespace {

using A = MarketAsset;

// Reads plain decimal digits only, with no sign, space or separator; an empty string gives 0.
// "205" runs through 2, 20 and 205.
U128 parse_u128(const std::string& s) {
  U128 v = 0;
  for (char c : s) v = v * 10 + static_cast<U128>(c - '0');
  return v;
}
std::uint64_t parse_u64(const std::string& s) { return static_cast<std::uint64_t>(parse_u128(s)); }
// Assets travel as their enum number, the same form ai prints. The cast does not check that the
// number names an asset.
A parse_asset(const std::string& s) { return static_cast<A>(std::stoi(s)); }

// Anything but "dev" and "lp" is a user: the first letter is skipped unread and the rest is the
// id, so "u17" is user 17. acc writes the same form back.
MarketAccount parse_account(const std::string& s) {
  if (s == "dev") return MarketAccount::dev_fund();
  if (s == "lp") return MarketAccount::lp_fund();
  return MarketAccount::of_user(parse_u64(s.substr(1)));
}

std::string acc(const MarketAccount& a) {
  if (a.kind == MarketAccount::Kind::DevFund) return "dev";
  if (a.kind == MarketAccount::Kind::LpFund) return "lp";
  return "u" + std::to_string(a.user.value);
}
// One name for three widths, so the printers below need not know which width a field has.
std::string d(U128 v) { return decimal_text(v); }
std::string d(const U256& v) { return solvenby::decimal_text(v); }
std::string d(std::uint64_t v) { return std::to_string(v); }
std::string ai(A a) { return std::to_string(static_cast<int>(a)); }

// Reads every token from index from to the end as asset:price, so prices must come last on a line.
// A repeated asset keeps its last price, and no tokens give an empty map.
PriceMap parse_prices(const std::vector<std::string>& t, std::size_t from) {
  PriceMap p;
  for (std::size_t i = from; i < t.size(); ++i) {
    const auto colon = t[i].find(':');
    p[parse_asset(t[i].substr(0, colon))] = parse_u128(t[i].substr(colon + 1));
  }
  return p;
}

// The order of fields and the separators are the contract with the model: a field added, moved or
// dropped here has to change there too.
std::string dump(const Market& m) {
  std::ostringstream o;
  o << "clock=";
  // Before the first clock step nothing follows "clock=", which keeps an unset clock apart from
  // height 0 at time 0.
  if (m.clock) o << m.clock->height << "," << m.clock->now;
  o << " prices_at=" << (m.prices_at ? std::to_string(*m.prices_at) : "") << " pos=" << m.next_position_id
    << " ord=" << m.next_order << " bal=";
  for (const auto& [k, v] : m.balances) o << acc(k.first) << ":" << ai(k.second) << ":" << d(v) << ";";
  o << " dep=";
  for (const auto& [k, v] : m.deposited) o << ai(k) << ":" << d(v) << ";";
  o << " usd=";
  for (const auto& [k, v] : m.usd_prices) o << ai(k) << ":" << d(v) << ";";
  o << " ev=";
  // A Triggered event prints "-" where the others print their owner, so each event still has five
  // fields.
  for (const MarketEvent& e : m.events)
    o << static_cast<int>(e.kind) << ":" << e.id.value << ":" << d(e.amount) << ":" << d(e.got) << ":"
      << (e.kind == MarketEvent::Kind::Triggered ? "-" : acc(e.owner)) << ";";
  o << " pools=";
  // The three flags run together as digits: "010" is a pool that is open for trading and neither
  // direct nor paused.
  for (const auto& [pair, p] : m.pools) {
    o << "[" << ai(pair.lo) << "/" << ai(pair.hi) << " " << p.direct << p.open_for_trading << p.paused << " oh"
      << p.open_height << " x" << p.extensions << " r" << d(p.reserves[0]) << "," << d(p.reserves[1]) << " ts"
      << d(p.total_shares) << " wt" << d(p.window_totals[0]) << "," << d(p.window_totals[1]) << " fc"
      << d(p.fees_collected[0]) << "," << d(p.fees_collected[1]) << " fpw" << d(p.fee_per_weight[0]) << ","
      << d(p.fee_per_weight[1]) << " rem" << d(p.fee_remainder[0]) << "," << d(p.fee_remainder[1]) << " pend"
      << d(p.pending_fees[0]) << "," << d(p.pending_fees[1]) << " tw" << d(p.total_weight) << " ot";
    // "ot" stays bare until opening totals are recorded, so their absence differs from totals of
    // "0,0".
    if (p.opening_totals) o << d((*p.opening_totals)[0]) << "," << d((*p.opening_totals)[1]);
    o << " P";
    for (const auto& [id, q] : p.positions)
      o << id.value << ":" << acc(q.owner) << ":" << d(q.shares) << ":" << d(q.snapshot[0]) << ":"
        << d(q.snapshot[1]) << ":" << d(q.owed[0]) << ":" << d(q.owed[1]) << ":" << d(q.bonus[0]) << ":"
        << d(q.bonus[1]) << ":" << q.deposited_at << ":" << q.warm_until << ":" << q.earning << ";";
    o << " W";
    for (const auto& [a, w] : p.window)
      o << acc(a) << ":" << d(w.amounts[0]) << ":" << d(w.amounts[1]) << ":" << w.last_at << ";";
    o << "]";
  }
  o << " orders=";
  for (const auto& [id, x] : m.orders)
    o << id.value << ":" << static_cast<int>(x.kind.tag) << ":" << d(x.kind.first) << ":" << d(x.kind.second) << ":"
      << acc(x.owner) << ":" << d(x.amount) << ":" << x.created_at << ":" << x.expires_at << ":" << x.triggered
      << ":" << ai(x.sell) << ":" << ai(x.buy) << ";";
  return o.str();
}

// Serves quote, trade and best alike, so the same trade reads the same whichever operation
// produced it. Each route asset is followed by a comma, and each hop adds one group led by a
// space.
std::string quote_text(const TradeQuote& q) {
  std::ostringstream o;
  o << d(q.amount_in) << " " << d(q.amount_out) << " " << d(q.impact_bps) << " " << q.high_impact << " ";
  for (A a : q.route) o << ai(a) << ",";
  for (const TradeHop& h : q.hops)
    o << " " << d(h.fee.total) << ":" << d(h.fee.pool_part) << ":" << d(h.fee.dev_part) << ":"
      << d(h.fee.lp_fund_part) << ":" << d(h.reserves_before[0]) << ":" << d(h.reserves_before[1]) << ":"
      << d(h.gross_in) << ":" << d(h.net_in) << ":" << d(h.out) << ":" << d(h.price_move_bps) << ":" << ai(h.pair.lo)
      << ":" << ai(h.pair.hi) << ":" << ai(h.input) << ":" << ai(h.output);
  return o.str();
}

// Calls ok only on success, so the formatters passed in can use the value without checking for an
// error.
template <class T, class F>
std::string result(const MarketResult<T>& r, F ok) {
  if (!r) return "err " + r.error().text();
  return "ok " + ok(*r);
}

// Fields are taken by fixed position, so t must be non-empty, which main ensures, and must hold
// every field its operation reads.
std::string run(Market& m, const std::vector<std::string>& t) {
  const std::string& op = t[0];
  // Reads the height at i and the time right after it, so the next free field is i + 2.
  auto hn = [&](std::size_t i) { return std::pair{parse_u64(t[i]), parse_u64(t[i + 1])}; };
  if (op == "set") {
    const std::string& f = t[1];
    const U128 v = parse_u128(t[2]);
    if (f == "depositors_needed") m.depositors_needed = static_cast<std::uint64_t>(v);
    if (f == "opening_height") m.opening_height = static_cast<std::uint64_t>(v);
    if (f == "opening_min_slvb_total") m.opening_min_slvb_total = v;
    if (f == "opening_min_other_usd") m.opening_min_other_usd = v;
    if (f == "max_depositor_share_pct") m.max_depositor_share_pct = v;
    if (f == "min_slvb_deposit") m.min_slvb_deposit = v;
    if (f == "min_other_deposit_usd") m.min_other_deposit_usd = v;
    if (f == "user_cap_usd") m.user_cap_usd = v;
    if (f == "total_cap_usd") m.total_cap_usd = v;
    if (f == "deposit_caps_apply") m.deposit_caps_apply = v != 0;
    return "ok";
  }
  if (op == "create") {
    auto r = create_pool(m, parse_asset(t[1]), parse_asset(t[2]));
    return r ? "ok" : "err " + r.error().text();
  }
  // at() throws instead of adding a pool, so a create for the same pair has to come first.
  if (op == "opendirect") {
    // Test set-up only: the engine itself never opens a direct pool.
    MarketPool& p = m.pools.at({parse_asset(t[1]), parse_asset(t[2])});
    p.open_for_trading = true;
    p.reference.kind = static_cast<ReferencePrice::Kind>(std::stoi(t[3]));
    p.reference.price = parse_u128(t[4]);
    p.reference.band_bps = parse_u128(t[5]);
    return "ok";
  }
  if (op == "tick") {
    // A clock step alone, under the same copy-and-commit rule as the rest.
    auto [h, n] = hn(1);
    // If tick fails after changing part of the copy, the copy is dropped, and the state dumped
    // after the err line is the one from before the call.
    Market copy = m;
    auto r = tick(copy, h, n);
    if (!r) return "err " + r.error().text();
    m = std::move(copy);
    return "ok";
  }
  if (op == "refresh") {
    auto [h, n] = hn(1);
    auto r = refresh(m, parse_prices(t, 3), h, n);
    return r ? "ok" : "err " + r.error().text();
  }
  if (op == "deposit") {
    auto [h, n] = hn(4);
    return result(deposit(m, parse_account(t[1]), parse_asset(t[2]), parse_u128(t[3]), parse_prices(t, 6), h, n),
                  [](const CreditOutcome& c) { return d(c.credited) + " " + d(c.refused); });
  }
  if (op == "addliq") {
    auto [h, n] = hn(7);
    // "-" passes no reference price at all, which is not the same as a price of 0.
    std::optional<U128> ref;
    if (t[6] != "-") ref = parse_u128(t[6]);
    return result(add_liquidity(m, parse_account(t[1]), parse_asset(t[2]), parse_asset(t[3]),
                                {parse_u128(t[4]), parse_u128(t[5])}, ref, h, n),
                  [](const DepositOutcome& o) {
                    // A window deposit prints only the amounts taken; the other outcome also has a
                    // lot id and shares. The leading letter tells the model which form follows.
                    if (o.kind == DepositOutcome::Kind::Window) return "W " + d(o.taken[0]) + " " + d(o.taken[1]);
                    return "P " + std::to_string(o.lot.value) + " " + d(o.shares) + " " + d(o.taken[0]) + " " +
                           d(o.taken[1]);
                  });
  }
  if (op == "trade" || op == "quote") {
    const bool exact = t[2] == "1";
    std::vector<A> route;
    // A trade line has three more fields before its route than a quote line: t[4], the height and
    // the time. "quote u1 1 10000 0 1" therefore gives the route 0, 1.
    const std::size_t first = op == "trade" ? 7 : 4;
    for (std::size_t i = first; i < t.size(); ++i) route.push_back(parse_asset(t[i]));
    // Must return before hn(5), since a quote line has no clock and those positions hold route
    // assets or nothing.
    if (op == "quote") return result(quote_route(m, parse_account(t[1]), route, exact, parse_u128(t[3])), quote_text);
    auto [h, n] = hn(5);
    return result(execute_trade(m, parse_account(t[1]), route, exact, parse_u128(t[3]), parse_u128(t[4]), h, n),
                  quote_text);
  }
  if (op == "best") {
    // The line names only the two end assets. The route the engine picked is in the printed quote,
    // so the model checks the choice as well as the amounts.
    return result(
        best_route(m, parse_account(t[1]), parse_asset(t[2]), parse_asset(t[3]), t[4] == "1", parse_u128(t[5])),
        quote_text);
  }
  if (op == "place") {
    OrderRequest req;
    // A limit order uses t[3] alone, but t[4] must still be filled in, because the expiry and
    // later fields keep their places.
    req.kind = t[2] == "L" ? OrderKind::limit(parse_u128(t[3])) : OrderKind::stop_loss(parse_u128(t[3]), parse_u128(t[4]));
    if (t[5] != "-") req.expiry = parse_u64(t[5]);
    req.amount = parse_u128(t[6]);
    req.sell = parse_asset(t[7]);
    req.buy = parse_asset(t[8]);
    auto [h, n] = hn(9);
    return result(place_order(m, parse_account(t[1]), req, h, n),
                  [](OrderId id) { return std::to_string(id.value); });
  }
  if (op == "cancel") {
    auto [h, n] = hn(3);
    return result(cancel_order(m, parse_account(t[1]), OrderId{parse_u64(t[2])}, h, n),
                  [](U128 v) { return d(v); });
  }
  if (op == "status") {
    // Two kinds of absence: a refused call prints "err", while a call that succeeds without a
    // status prints "ok none".
    return result(opening_status(m, parse_asset(t[1]), parse_asset(t[2]), parse_u64(t[3])),
                  [](const std::optional<OpeningStatus>& s) -> std::string {
                    if (!s) return "none";
                    return d(s->totals[0]) + " " + d(s->totals[1]) + " " + d(s->reserves[0]) + " " +
                           d(s->reserves[1]) + " " + d(s->counted[0]) + " " + d(s->counted[1]);
                  });
  }
  if (op == "holdings") {
    // The user is a bare number here, "7" and not "u7", because the whole token goes to parse_u64.
    return result(holdings_usd(m, UserId{parse_u64(t[1])}, parse_prices(t, 2)),
                  [](const Holdings& h) { return d(h.mine) + " " + d(h.all); });
  }
  return "unknown operation " + op;
}

}  // namespace
}  // namespace solvenby::market

// One market lives through the whole input, so each operation acts on the state the earlier ones
// left.
int main() {
  solvenby::market::Market m;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    // A blank line prints nothing. The check also protects run, which reads t[0] at once.
    if (t.empty()) continue;
    // run must finish before dump reads the market; since C++17 the operands of chained << are
    // evaluated left to right, which this relies on. A refused operation also prints its two
    // lines, so output stays in step with input.
    std::cout << solvenby::market::run(m, t) << "\n" << solvenby::market::dump(m) << "\n";
  }
  return 0;
}
