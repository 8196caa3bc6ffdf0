/*
 * Turns an order or trade request into checked amounts and readable text, keeps the result in
 * tm.pending, and on confirmation hands those stored amounts to the engine. Orders and trades
 * share that one slot, so a new preview of either kind replaces whatever was waiting. Confirming
 * goes through take_preview, which empties the slot before the engine acts, so one preview is
 * carried out at most once. The market is advanced ahead of each quote, placement, trade and
 * cancellation, so the engine works on its present state.
 */
#include "app_core/trade/previews.h"

#include <algorithm>

#include "app_core/trade/rows.h"
#include "common/amount.h"

namespace solvenby::trade {
namespace {

using contract::FixedMessage;
using contract::Message;

constexpr FixedMessage kEnterAmount{"refusals.marketEnterAmount"};
constexpr FixedMessage kEnterPrice{"refusals.marketEnterPrice"};
constexpr FixedMessage kPriceNotFit{"refusals.marketPriceNotFit"};
constexpr FixedMessage kTooLarge{"refusals.marketTooLarge"};
constexpr FixedMessage kOrderDays{"refusals.marketOrderDays"};
constexpr FixedMessage kPriceAboveZero{"refusals.marketPriceAboveZero"};
constexpr FixedMessage kStopPrice{"refusals.marketStopPrice"};
constexpr FixedMessage kLowestAboveStop{"refusals.marketLowestAboveStop"};
constexpr FixedMessage kOrderKind{"refusals.marketOrderKind"};
constexpr FixedMessage kTooSmall{"refusals.marketTooSmall"};
constexpr FixedMessage kSlippage{"refusals.marketSlippage"};

// The test balance falls short of what is sold.
Message not_enough(MarketAsset sold) {
  return Message::of("refusals.marketNotEnough",
                     {std::string(ticker(sold))});
}
constexpr std::uint64_t kDay = 86'400;

std::string t(MarketAsset a) { return std::string(ticker(a)); }

// Refuses a price that rounds to zero as well as one that overflows. preview_order divides by the
// result when it turns a buy's price over, so callers can count on at least 1.
MessageOr<U128> engine_price(U128 price, MarketAsset base, MarketAsset quote, bool upward) {
  auto p = price_to_units(price, base, quote, upward);
  if (!p || *p == 0) return fail(Message(kPriceNotFit));
  return *p;
}

// Digits with an optional leading "+", within u64.
std::optional<std::uint64_t> order_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked, so 18446744073709551615 is read and 18446744073709551616 is refused
    // instead of wrapping to 0.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

}  // namespace

// The id is taken only after the market has advanced without error, so a refusal leaves no pending
// preview and uses up no id. Prices are quote per base on either side; `sold` is the coin set
// aside, the quote for a buy and the base for a sale.
MessageOr<OrderPreview> preview_order(TestMarket& tm, std::uint64_t now, const OrderArgs& args) {
  tm.pending.reset();
  const auto [base, quote] = SOLVENBY_TRY(parse_market(args.market));
  if (tm.market.pool(market::Pair{base, quote}) == nullptr) return fail(Message(kMarketUnknownSaid));
  // Checked before the multiplication by kDay, which keeps the expiry, a length and not a moment,
  // within 90 x 86,400 = 7,776,000 seconds.
  if (args.expires_days < 1 || args.expires_days > 90) return fail(Message(kOrderDays));
  const U128 amount = SOLVENBY_TRY(read_units(args.amount, decimals(base), kEnterAmount));
  const U128 price = SOLVENBY_TRY(read_units(args.price, 18, kEnterPrice));
  if (price == 0) return fail(Message(kPriceAboveZero));
  // A seller's lowest price is rounded up and a buyer's highest is rounded down, so dropped
  // decimals never loosen the limit that was typed. An unknown side is rounded down too, then
  // refused by the last branch below.
  const U128 p = SOLVENBY_TRY(engine_price(price, base, quote, args.side == "sell"));

  OrderBody body;
  body.request.expiry = args.expires_days * kDay;
  std::string kind;
  U128 set_aside = 0;
  MarketAsset sold = base;
  std::optional<U128> trigger_units;
  if (args.side == "buy" && args.kind == "limit") {
    // The hold is the amount at the full limit price, rounded up to cover a last fraction of a
    // unit. A buy sells the quote, so the engine wants base per quote: p is turned over, rounded
    // up so that the order never asks for less than the limit implies. With p at three times
    // kPriceScale, 5 base units hold 15 quote units and the asked price is a third of kPriceScale.
    auto hold = amount::mul_div_ceil_u128(amount, p, market::kPriceScale);
    auto asked = amount::mul_div_ceil_u128(market::kPriceScale, market::kPriceScale, p);
    if (!hold || !asked) return fail(Message(kTooLarge));
    set_aside = *hold;
    sold = quote;
    body.request.kind = market::OrderKind::limit(*asked);
    body.request.sell = quote;
    body.request.buy = base;
    kind = "limit-buy";
  } else if (args.side == "sell" && args.kind == "stop") {
    if (!args.trigger) return fail(Message(kStopPrice));
    const U128 trigger = SOLVENBY_TRY(read_units(*args.trigger, 18, kEnterPrice));
    // The trigger is rounded down while p was rounded up. Comparing them after rounding keeps the
    // engine from getting a lowest price above its trigger.
    const U128 tu = SOLVENBY_TRY(engine_price(trigger, base, quote, false));
    if (tu < p) return fail(Message(kLowestAboveStop));
    set_aside = amount;
    trigger_units = tu;
    body.request.kind = market::OrderKind::stop_loss(tu, p);
    body.request.sell = base;
    body.request.buy = quote;
    kind = "stop-loss";
  } else if (args.side == "sell" && args.kind == "limit") {
    set_aside = amount;
    body.request.kind = market::OrderKind::limit(p);
    body.request.sell = base;
    body.request.buy = quote;
    kind = "limit-sell";
  } else {
    return fail(Message(kOrderKind));
  }
  body.request.amount = set_aside;
  // read_units accepts zero, so an amount of 0 gets this far and is refused here.
  if (set_aside == 0) return fail(Message(kTooSmall));
  if (tm.market.balance(kWalletAccount, sold) < set_aside) {
    return fail(not_enough(sold));
  }
  SOLVENBY_TRY(advance_market(tm, now));
  const std::uint64_t id = tm.take_preview_id();

  const std::string holds = amount_text(set_aside, sold);
  const std::string price_text = format_amount(price);
  const std::string days = args.expires_days == 1 ? "1 day" : std::to_string(args.expires_days) + " days";
  std::optional<std::string> trigger_text;
  if (trigger_units) {
    if (auto whole = price_from_units(*trigger_units, base, quote)) trigger_text = format_amount(*whole);
  }
  const PhraseValue set_aside_value = PhraseValue::of_amount(holds, t(sold));
  const PhraseValue price_value = PhraseValue::of_amount(price_text, t(quote));
  const PhraseValue days_value = PhraseValue::of_count(args.expires_days);
  if (kind == "limit-buy") {
    body.phrase = Phrase("desktop.market.order.limit_buy", {set_aside_value, PhraseValue::of_amount(amount_text(amount, base), t(base)),
                                                    price_value, days_value});
  } else if (kind == "limit-sell") {
    body.phrase = Phrase("desktop.market.order.limit_sell", {set_aside_value, price_value, days_value});
  } else {
    body.phrase = Phrase("desktop.market.order.stop_loss", {set_aside_value, PhraseValue::of_amount(trigger_text.value_or(""), t(quote)),
                                                    price_value, days_value});
  }
  if (kind == "limit-buy") {
    body.sentence = "Sets aside " + holds + " " + t(quote) + " from your test balance to buy " +
                    amount_text(amount, base) + " " + t(base) + " at " + price_text + " " + t(quote) +
                    " or less, for up to " + days + ".";
  } else if (kind == "limit-sell") {
    body.sentence = "Sets aside " + holds + " " + t(base) + " from your test balance to sell at " + price_text + " " +
                    t(quote) + " or more, for up to " + days + ".";
  } else {
    body.sentence = "Sets aside " + holds + " " + t(base) + " from your test balance to sell if the price falls to " +
                    trigger_text.value_or("") + " " + t(quote) + ", at no less than " + price_text + " " + t(quote) +
                    ", for up to " + days + ".";
  }
  // Filled by position, so the values must follow the order of OrderPreview's members; swapped
  // strings would still compile. The sentence is copied before the next statement moves body away.
  OrderPreview out{id,         kind,         market_name(base, quote), holds, t(sold), price_text,
                   trigger_text, args.expires_days, body.sentence};
  tm.pending = PendingPreview{id, tm.time, std::move(body)};
  return out;
}

MessageOr<TradePreview> preview_trade(TestMarket& tm, std::uint64_t now, const TradeArgs& args) {
  tm.pending.reset();
  const MarketAsset from = SOLVENBY_TRY(parse_asset(args.from));
  const MarketAsset to = SOLVENBY_TRY(parse_asset(args.to));
  if (args.max_slippage_bps > 500) return fail(Message(kSlippage));
  const U128 amount = SOLVENBY_TRY(read_units(args.amount, decimals(from), kEnterAmount));
  if (tm.market.balance(kWalletAccount, from) < amount) {
    return fail(not_enough(from));
  }
  SOLVENBY_TRY(advance_market(tm, now));
  auto quote = market::best_route(tm.market, kWalletAccount, from, to, false, amount);
  if (!quote) return fail(error_text(quote.error()));
  // The slippage is rounded down, so the minimum errs upward: 999 at 50 basis points gives 49,950
  // / 10,000 = 4 and a minimum of 995. If the product overflows, the minimum stays at the whole
  // quoted output, the strictest value.
  U128 minimum = quote->amount_out;
  U128 product;
  if (!__builtin_mul_overflow(quote->amount_out, static_cast<U128>(args.max_slippage_bps), &product)) {
    minimum = quote->amount_out - product / 10'000;
  }
  const std::uint64_t id = tm.take_preview_id();
  // The route is copied, not moved, because preview_trade_text still reads the quote. Confirmation
  // follows this stored route and looks for no new one.
  tm.pending = PendingPreview{id, tm.time, TradeBody{amount, minimum, quote->route, from, to}};
  return preview_trade_text(id, *quote, minimum);
}

// Works from the quote alone and reads no market state. An empty route falls back to SLVB at both
// ends, since front() and back() need an element.
TradePreview preview_trade_text(std::uint64_t id, const market::TradeQuote& quote, U128 minimum) {
  TradePreview out;
  out.id = id;
  const MarketAsset first = quote.route.empty() ? MarketAsset::Slvb : quote.route.front();
  const MarketAsset last = quote.route.empty() ? MarketAsset::Slvb : quote.route.back();
  for (MarketAsset a : quote.route) out.route.push_back(t(a));
  out.pay = amount_text(quote.amount_in, first);
  out.pay_coin = t(first);
  out.receive = amount_text(quote.amount_out, last);
  out.receive_coin = t(last);
  out.minimum = amount_text(minimum, last);
  out.rate = "0";
  if (auto r = market::price_of(quote.amount_out, quote.amount_in)) {
    if (auto whole = price_from_units(*r, first, last)) out.rate = format_amount(*whole);
  }
  out.fees = fee_lines(quote.hops);
  // A basis point is a hundredth of a percent, so 2 decimals turn 250 into two and a half percent.
  // The cap shows as 10,000 percent.
  out.price_impact_pct = amount::format_units(std::min<U128>(quote.impact_bps, 1'000'000), 2);
  out.impact_warning = quote.high_impact;
  out.sentence = "You pay " + out.pay + " " + out.pay_coin + " from your test balance and get about " + out.receive +
                 " " + out.receive_coin + ", at least " + out.minimum + " " + out.receive_coin + ".";
  return out;
}

MessageOr<PendingPreview> take_preview(TestMarket& tm, std::uint64_t id, std::uint64_t now) {
  if (!tm.pending || tm.pending->id != id) return fail(Message(kPreviewGoneSaid));
  PendingPreview p = std::move(*tm.pending);
  // Moving the value out leaves the optional engaged, so without this reset the same id would
  // match a second time.
  tm.pending.reset();
  // made_at is the market's time, which can be ahead of `now` when the wall clock was set back;
  // the age is then 0 instead of a huge wrapped number. An age of 120 seconds passes and 121 does
  // not.
  const std::uint64_t age = now > p.made_at ? now - p.made_at : 0;
  if (age > kPreviewLifeSeconds) return fail(Message(kPreviewTooOldSaid));
  return p;
}

MessageOr<ApprovalText> approval_text(const TestMarket& tm, std::uint64_t id) {
  if (!tm.pending || tm.pending->id != id) return fail(Message(kPreviewGoneSaid));
  if (const auto* order = std::get_if<OrderBody>(&tm.pending->body)) {
    return ApprovalText{Phrase("desktop.market.order.title"), order->phrase};
  }
  const auto& trade = std::get<TradeBody>(tm.pending->body);
  return ApprovalText{Phrase("desktop.market.trade.title"),
                      Phrase("desktop.market.trade.detail", {PhraseValue::of_amount(amount_text(trade.pay, trade.from), t(trade.from)),
                                                     PhraseValue::of_amount(amount_text(trade.minimum, trade.to), t(trade.to))})};
}

MessageOr<std::string> confirm_order(TestMarket& tm, std::uint64_t id, std::uint64_t now) {
  const PendingPreview p = SOLVENBY_TRY(take_preview(tm, id, now));
  const auto* order = std::get_if<OrderBody>(&p.body);
  // The preview is already taken by now, so confirming a trade's id as an order uses it up.
  if (order == nullptr) return fail(Message(kPreviewGoneSaid));
  const MarketMoment at = SOLVENBY_TRY(advance_market(tm, now));
  auto placed = market::place_order(tm.market, kWalletAccount, order->request, at.height, at.time);
  if (!placed) return fail(error_text(placed.error()));
  return std::to_string(placed->value);
}

MessageOr<TradeResult> confirm_trade(TestMarket& tm, std::uint64_t id, std::uint64_t now) {
  const PendingPreview p = SOLVENBY_TRY(take_preview(tm, id, now));
  const auto* trade = std::get_if<TradeBody>(&p.body);
  if (trade == nullptr) return fail(Message(kPreviewGoneSaid));
  const MarketMoment at = SOLVENBY_TRY(advance_market(tm, now));
  // The pools may have moved since the preview, so the stored minimum goes along to bound the
  // result. The reply reports the amounts the engine returns, not the previewed ones.
  auto done = market::execute_trade(tm.market, kWalletAccount, trade->route, false, trade->pay, trade->minimum,
                                    at.height, at.time);
  if (!done) return fail(error_text(done.error()));
  return TradeResult{amount_text(done->amount_in, trade->from), t(trade->from), amount_text(done->amount_out, trade->to),
                     t(trade->to)};
}

MessageOr<std::string> cancel_order(TestMarket& tm, std::string_view id, std::uint64_t now) {
  const auto number = order_number(id);
  if (!number) return fail(Message(kOrderNotWaitingSaid));
  const market::MarketOrder* order = tm.market.order(market::OrderId{*number});
  if (order == nullptr || order->owner != kWalletAccount) return fail(Message(kOrderNotWaitingSaid));
  // Copied first because advance_market can fill or expire this very order, after which the
  // pointer may dangle. The engine is given the number again, and its own error reaches the user
  // if the cancelling fails.
  const MarketAsset sold = order->sell;
  const MarketMoment at = SOLVENBY_TRY(advance_market(tm, now));
  auto back = market::cancel_order(tm.market, kWalletAccount, market::OrderId{*number}, at.height, at.time);
  if (!back) return fail(error_text(back.error()));
  return amount_text(*back, sold) + " " + t(sold);
}

}  // namespace solvenby::trade
