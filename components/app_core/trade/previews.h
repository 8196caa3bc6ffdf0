// Every change of the test market goes in two steps: a preview checks the
// request, works out what it would do and keeps it as the one pending
// preview; a confirmation names it by id within 120 seconds and only then
// lets the engine act. Here are both steps, the approval's texts and the
// cancelling of a waiting order. Each runs under the market's lock, on the
// holder, with the command's wall-clock reading `now`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_core/trade/records.h"
#include "app_core/trade/test_market.h"
#include "common/result.h"

namespace solvenby::trade {

inline constexpr contract::FixedMessage kPreviewGoneSaid{"refusals.marketPreviewGone"};
inline constexpr contract::FixedMessage kPreviewTooOldSaid{"refusals.marketPreviewTooOld"};
inline constexpr contract::FixedMessage kNothingTradedSaid{"refusals.marketNothingTraded"};
inline constexpr contract::FixedMessage kOrderNotWaitingSaid{"refusals.marketOrderNotWaiting"};

struct OrderArgs {
  std::string_view market;
  std::string_view side;  // "buy", "sell"
  std::string_view kind;  // "limit", "stop"
  std::string_view amount;
  std::string_view price;
  std::optional<std::string_view> trigger;
  std::uint64_t expires_days = 0;
};
struct TradeArgs {
  std::string_view from;
  std::string_view to;
  std::string_view amount;
  std::uint32_t max_slippage_bps = 0;
};

// Both drop the pending preview first, whether or not they succeed.
MessageOr<OrderPreview> preview_order(TestMarket& tm, std::uint64_t now, const OrderArgs& args);
MessageOr<TradePreview> preview_trade(TestMarket& tm, std::uint64_t now, const TradeArgs& args);
TradePreview preview_trade_text(std::uint64_t id, const market::TradeQuote& quote, U128 minimum);

// Takes the pending preview of that id out of the holder; an old one is
// dropped, another id leaves it.
MessageOr<PendingPreview> take_preview(TestMarket& tm, std::uint64_t id, std::uint64_t now);

struct ApprovalText {
  Phrase heading_phrase{};
  Phrase detail_phrase{};
};
// What the user is asked before preview `id` is confirmed; the preview stays.
MessageOr<ApprovalText> approval_text(const TestMarket& tm, std::uint64_t id);

// The new order's id in decimal.
MessageOr<std::string> confirm_order(TestMarket& tm, std::uint64_t id, std::uint64_t now);
MessageOr<TradeResult> confirm_trade(TestMarket& tm, std::uint64_t id, std::uint64_t now);
// "{amount} {ticker}" given back to the wallet's balance.
MessageOr<std::string> cancel_order(TestMarket& tm, std::string_view id, std::uint64_t now);

}  // namespace solvenby::trade
