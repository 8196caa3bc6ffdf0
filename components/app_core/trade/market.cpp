#include "app_core/trade/market.h"

#include <type_traits>
#include <utility>

#include "app_core/context/approval_gate.h"
#include "app_core/trade/views.h"

namespace solvenby::app {

Market::Market(bool test_network, const WallClock& wall) : test_network_(test_network), wall_(wall) {}

bool Market::filled() const {
  MutexLock lock(market_mu_);
  return market_ != nullptr;
}

template <class Work>
auto Market::in_frame(Work&& work) {
  using Out = std::invoke_result_t<Work, trade::TestMarket&, std::uint64_t>;
  const std::uint64_t now = wall_.unix_seconds();
  MutexLock lock(market_mu_);
  if (!market_) {
    auto built = trade::open_test_market(test_network_, now);
    if (!built) return Out(fail(std::move(built).error()));
    market_ = std::make_unique<trade::TestMarket>(std::move(*built));
  }
  return Out(work(*market_, now));
}

Result<trade::MarketInfo, std::string> Market::market_info() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t) -> Result<trade::MarketInfo, std::string> {
    return trade::market_info(tm);
  });
}

Result<std::vector<trade::MarketView>, std::string> Market::markets() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::markets(tm, now); });
}

Result<std::vector<trade::MarketBalance>, std::string> Market::market_balances() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::market_balances(tm, now); });
}

Result<trade::MarketBook, std::string> Market::market_book(std::string_view market) {
  return in_frame([market](trade::TestMarket& tm, std::uint64_t now) { return trade::market_book(tm, now, market); });
}

Result<std::vector<trade::MarketOpening>, std::string> Market::market_opening() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::market_opening(tm, now); });
}

Result<std::vector<trade::OrderView>, std::string> Market::my_orders() {
  return in_frame([](trade::TestMarket& tm, std::uint64_t now) { return trade::my_orders(tm, now); });
}

Result<trade::OrderPreview, std::string> Market::preview_order(std::string_view market, std::string_view side,
                                                               std::string_view kind, std::string_view amount,
                                                               std::string_view price,
                                                               std::optional<std::string_view> trigger,
                                                               std::uint64_t expires_days) {
  const trade::OrderArgs args{market, side, kind, amount, price, trigger, expires_days};
  return in_frame([&args](trade::TestMarket& tm, std::uint64_t now) { return trade::preview_order(tm, now, args); });
}

Result<trade::TradePreview, std::string> Market::preview_trade(std::string_view from, std::string_view to,
                                                               std::string_view amount,
                                                               std::uint32_t max_slippage_bps) {
  const trade::TradeArgs args{from, to, amount, max_slippage_bps};
  return in_frame([&args](trade::TestMarket& tm, std::uint64_t now) { return trade::preview_trade(tm, now, args); });
}

Result<void, std::string> Market::approve_preview(Approver& approver, std::uint64_t id, std::string_view label,
                                                  std::string_view button_key) {
  auto text = in_frame([id](trade::TestMarket& tm, std::uint64_t) { return trade::approval_text(tm, id); });
  if (!text) return fail(std::move(text).error());
  // Asked directly, not through the approval gate, and with the lock let go.
  ApprovalRequest request{text->heading, text->detail, std::string(label)};
  request.title_phrase = std::move(text->heading_phrase);
  request.paragraphs = {std::move(text->detail_phrase)};
  request.button_phrase = Phrase(std::string(button_key));
  auto answer = approver.approve(request);
  if (!answer) return fail(std::move(answer).error());
  if (!*answer) return fail(std::string(trade::kNothingTraded));
  return {};
}

Result<std::string, std::string> Market::confirm_order(Approver& approver, std::uint64_t id) {
  SOLVENBY_TRY(approve_preview(approver, id, "Place order", "market.order.button"));
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::confirm_order(tm, id, now); });
}

Result<trade::TradeResult, std::string> Market::confirm_trade(Approver& approver, std::uint64_t id) {
  SOLVENBY_TRY(approve_preview(approver, id, "Trade", "market.trade.button"));
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::confirm_trade(tm, id, now); });
}

Result<std::string, std::string> Market::cancel_order(std::string_view id) {
  return in_frame([id](trade::TestMarket& tm, std::uint64_t now) { return trade::cancel_order(tm, id, now); });
}

}  // namespace solvenby::app
