/*
 * Filters one shared list of scheduled sends into display rows for each coin. The public functions
 * name their coin codes and how an amount is written, while rows_of does the walk, the code match
 * and the readiness test for all of them. Nothing is kept between calls, and the rows own their
 * strings, so they outlive the list they came from.
 */
#include "app_core/coins/scheduled_rows.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "common/amount.h"

namespace solvenby {

namespace {

using app::CoinScheduledSendView;
using safety::UsdScheduledSend;

// The later of the two clocks can't make up for the earlier one: with ready_at 1,000, a wall clock
// of 1,200 and a chain time of 990 the send is still waiting. An unread wall clock, given as 0,
// therefore holds back any send with a nonzero ready time.
bool is_ready(const UsdScheduledSend& s, std::uint64_t now, std::uint64_t chain_time) {
  return now >= s.ready_at && chain_time >= s.ready_at;
}

// The rows of the entries whose code is one of `codes`, in list order;
// `row` makes one from an entry and its ready flag.
template <class Row>
std::vector<CoinScheduledSendView> rows_of(const std::vector<UsdScheduledSend>& sends, std::uint64_t now,
                                           std::uint64_t chain_time, std::initializer_list<std::string_view> codes,
                                           Row&& row) {
  std::vector<CoinScheduledSendView> out;
  for (const UsdScheduledSend& s : sends) {
    bool wanted = false;
    // Codes match exactly, so a different case is skipped without an error.
    for (std::string_view c : codes) wanted = wanted || s.asset == c;
    if (!wanted) continue;
    out.push_back(row(s, is_ready(s, now, chain_time)));
  }
  return out;
}

// The empty last value is the price note, which these lists leave unset.
CoinScheduledSendView view(const UsdScheduledSend& s, std::string amount, bool ready) {
  return CoinScheduledSendView{s.id, s.address, std::move(amount), s.ready_at, ready, std::nullopt};
}

// Bitcoin and Litecoin share this because their amounts are written the same way; only the code
// differs.
std::vector<CoinScheduledSendView> twin_rows(const std::vector<UsdScheduledSend>& sends, std::uint64_t now,
                                             std::uint64_t chain_time, std::string_view code) {
  return rows_of(sends, now, chain_time, {code}, [](const UsdScheduledSend& s, bool ready) {
    return view(s, amount::format_amount(s.amount_units), ready);
  });
}

}  // namespace

namespace btc {
std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time) {
  return twin_rows(sends, now, chain_time, "BTC");
}
}  // namespace btc

namespace app::ltc {
std::vector<CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time) {
  return twin_rows(sends, now, chain_time, "LTC");
}
}  // namespace app::ltc

namespace eth {
std::optional<app::CoinScheduledSendView> scheduled_view(const safety::UsdScheduledSend& send, bool ready) {
  // The scale goes with the code: 1,500,000,000 units read "1.5 ETH" at nine decimals, and
  // 2,500,000 read "2.5 USDC" at six. Swapping the two would misstate the amount a thousandfold.
  if (send.asset == "ETH") return view(send, amount::format_units(send.amount_units, 9) + " ETH", ready);
  if (send.asset == "USDC") return view(send, amount::format_units(send.amount_units, 6) + " USDC", ready);
  return std::nullopt;
}

std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time) {
  // The dereference relies on rows_of passing only these two codes, both of which scheduled_view
  // answers. A code added here must be added there as well, or an empty optional would be read.
  return rows_of(sends, now, chain_time, {"ETH", "USDC"},
                 [](const UsdScheduledSend& s, bool ready) { return *scheduled_view(s, ready); });
}
}  // namespace eth

namespace sol {
std::string lamports_text(std::uint64_t lamports) { return amount::format_units(lamports, 9); }

std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time) {
  // The amount goes out without a unit, unlike the ETH and XMR rows, so whatever shows it has to
  // supply "SOL".
  return rows_of(sends, now, chain_time, {"SOL"}, [](const UsdScheduledSend& s, bool ready) {
    return view(s, lamports_text(s.amount_units), ready);
  });
}
}  // namespace sol

namespace xmr {
// Takes loose values rather than a list entry, so a row can be made without a UsdScheduledSend.
// 1,500,000,000,000 piconero read "1.5 XMR".
app::CoinScheduledSendView scheduled_row(std::uint64_t id, std::string address, std::uint64_t piconero,
                                         std::uint64_t ready_at, bool ready) {
  return app::CoinScheduledSendView{id, std::move(address), amount::format_units(piconero, 12) + " XMR",
                                    ready_at, ready, std::nullopt};
}

std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time) {
  // Goes through scheduled_row so that list rows and single rows are written alike.
  return rows_of(sends, now, chain_time, {"XMR"}, [](const UsdScheduledSend& s, bool ready) {
    return scheduled_row(s.id, s.address, s.amount_units, s.ready_at, ready);
  });
}
}  // namespace xmr

}  // namespace solvenby
