// The app core's one copy of the swap board: read from the chat relays at
// most every 20 seconds unless a caller forces it, with what the board view
// found about each offer's posting fee and when the own offer last said it
// was online. Nothing of it is saved. The swaps service holds it behind the
// board lock, taken alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_sync/board/board_state.h"
#include "chat_sync/board/fetch_board.h"
#include "chat_sync/link/relay_access.h"
#include "contract/phrase.h"
#include "common/hash256.h"
#include "contract/message.h"
#include "wire/swap_board.h"

namespace solvenby::offers {

inline constexpr std::string_view kRelaysNotAnsweringKey = "soon.selfSwap.boardRelaysSilent";
inline constexpr contract::FixedMessage kRelaysDidntTakeSaid{"refusals.relaysDidntTake"};
inline constexpr std::uint64_t kBoardReadSecs = 20;

// What the board view found about one offer's posting fee.
struct FeeCheck {
  static constexpr std::uint8_t kUnchecked = 255;
  static constexpr std::uint8_t kFinal = 0;
  static constexpr std::uint8_t kShallow = 1;  // paid, the block not yet 2 deep
  static constexpr std::uint8_t kUnknown = 2;
  std::uint8_t status = kUnchecked;
  bool paid = false;        // with kFinal: found paid
  std::uint64_t due = 0;    // kShallow, kUnknown: checked again from here
  bool operator==(const FeeCheck&) const = default;
};

class SwapBoardCache {
 public:
  SwapBoardCache(Network network, chat_sync::LookupSettings lookup) : board_(network, lookup) {}

  // Reads the board unless that was done less than 20 seconds before `now`
  // (not forced); the problem is then "The swap board's relays aren't
  // answering right now." when no relay answered and one failed, else none.
  void refresh(const chat_sync::RelayOpener& open, std::span<const std::string> relays, std::uint64_t now,
               bool force);

  chat_sync::swap_board::BoardState& board() { return board_; }
  const chat_sync::swap_board::BoardState& board() const { return board_; }
  std::optional<std::uint64_t> last_fetch() const { return last_fetch_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // The problem in the page's texts.
  std::optional<Phrase> problem_phrase() const {
    return problem_ ? std::optional<Phrase>(Phrase(std::string(kRelaysNotAnsweringKey))) : std::nullopt;
  }
  std::map<Hash256, FeeCheck>& fee_checks() { return fee_checks_; }
  std::uint64_t last_presence() const { return last_presence_; }
  void set_last_presence(std::uint64_t at) { last_presence_ = at; }

 private:
  chat_sync::swap_board::BoardState board_;
  std::optional<std::uint64_t> last_fetch_;
  std::optional<std::string> problem_;
  std::map<Hash256, FeeCheck> fee_checks_;
  std::uint64_t last_presence_ = 0;
};

struct BoardPostReport {
  std::vector<std::string> relays;    // the relays that hold it
  std::vector<std::string> failures;  // "address: status or error", or "not posted: reason"
};

// Checks `message` as a received one would be, then posts it to every relay
// of `relays` in order; Stored and AlreadyHeld count as taken.
BoardPostReport post_offer_to_relays(bool regtest, Network network, const chat_sync::RelayOpener& open,
                                     std::span<const std::string> relays, const SwapBoardMessage& message,
                                     std::uint64_t now);

}  // namespace solvenby::offers
