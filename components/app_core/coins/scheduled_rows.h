// The rows of the scheduled sends of the USD-limited coins (Bitcoin,
// Litecoin, Ethereum with USDC, Solana, Monero), one builder per coin's
// list. Each takes the safety state's one list of scheduled sends and two
// clocks, keeps the entries whose coin code is exactly one of its codes,
// in list order, and makes each a row: ready once both the wall clock
// (0 when it can't be read) and the safety state's chain time have
// reached the entry's ready time. The lists carry no price note.
//
// Pure: work on a snapshot the caller took; lock nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/phrase.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

struct CoinScheduledSendView {
  std::uint64_t id = 0;
  std::string address;
  std::string amount;
  std::uint64_t ready_at = 0;
  bool ready = false;
  std::optional<std::string> price_note;
  std::optional<Phrase> price_note_phrase{};  // price_note in the page's words
  bool operator==(const CoinScheduledSendView&) const = default;
};

}  // namespace solvenby::app

namespace solvenby::btc {
// "BTC" entries; the amount as format_amount writes it (8 decimals, no unit).
std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time);
}  // namespace solvenby::btc

// The app core's Litecoin helpers live in app::ltc.
namespace solvenby::app::ltc {
// "LTC" entries, written as Bitcoin's.
std::vector<CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                  std::uint64_t now, std::uint64_t chain_time);
}  // namespace solvenby::app::ltc

namespace solvenby::eth {
// One scheduled send's row: "ETH" amounts are held in units of 10^-9 ether
// and read "{} ETH"; "USDC" amounts are the token's base units (6 decimals)
// and read "{} USDC". Nothing for another coin code.
std::optional<app::CoinScheduledSendView> scheduled_view(const safety::UsdScheduledSend& send, bool ready);
// "ETH" and "USDC" entries, in one list.
std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time);
}  // namespace solvenby::eth

namespace solvenby::sol {
// Lamports as SOL: the integer part, and a point with the nine-digit
// fraction without its trailing zeros when there is one; no unit.
std::string lamports_text(std::uint64_t lamports);
// "SOL" entries.
std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time);
}  // namespace solvenby::sol

namespace solvenby::xmr {
// One scheduled send's row, its piconero amount read "{} XMR".
app::CoinScheduledSendView scheduled_row(std::uint64_t id, std::string address, std::uint64_t piconero,
                                         std::uint64_t ready_at, bool ready);
// "XMR" entries.
std::vector<app::CoinScheduledSendView> scheduled_rows(const std::vector<safety::UsdScheduledSend>& sends,
                                                       std::uint64_t now, std::uint64_t chain_time);
}  // namespace solvenby::xmr
