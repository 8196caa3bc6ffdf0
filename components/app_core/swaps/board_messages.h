// The wallet's side of the swap board's messages: the keys that sign the
// own offer's messages and each accept, the ids that name offers and
// accepts, the checks an accept must pass against its offer, and whether
// the board can be used on this network at all.
//
// Every failure is one sentence for the front-end, an offer's problem or an
// accept's row. Decoded secret bytes are wiped after use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/approval_gate.h"
#include "app_core/swaps/offer_records.h"
#include "chat_sync/board/board_state.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"
#include "wire/swap_board.h"

namespace solvenby {
class Wallet;
}  // namespace solvenby

namespace solvenby::offers {

inline constexpr contract::FixedMessage kDamagedOfferSaid{"refusals.offerDamaged"};
inline constexpr contract::FixedMessage kKeyNotHexSaid{"refusals.offerKeyNotHex"};
inline constexpr contract::FixedMessage kNotOnBoardSaid{"refusals.offerNotOnBoard"};
// The accept refusals, each by its phrase's key.
inline constexpr contract::FixedMessage kLockTimesDifferSaid{"refusals.acceptLockTimesDiffer"};
inline constexpr contract::FixedMessage kLockTimesShortSaid{"refusals.acceptLockTimesShort"};
inline constexpr contract::FixedMessage kCopiedAcceptSaid{"refusals.acceptCopied"};

// An accept lapses this long after its time; a maker counts as online this
// long after it was last seen; presence goes out this often.
inline constexpr std::uint64_t kAcceptLapseSecs = 600;
inline constexpr std::uint64_t kOnlineSecs = 720;
inline constexpr std::uint64_t kPresenceSecs = 300;
// The posting fee while the board carries no fee setting (0.01 SLVB).
inline constexpr std::uint64_t kDefaultPostingFee = 1'000'000;

// The offer the page hands in (post_swap_offer's `draft`).
struct OfferDraft {
  bool sell_slvb = false;  // the user gives SLVB
  std::string coin;        // "btc" or "ltc"
  std::string slvb_amount;
  std::string coin_amount;
  std::uint32_t hours = 0;
  bool operator==(const OfferDraft&) const = default;
};

// What the user is asked before a draft is posted: `slvb` and `coin_units`
// (of the coin `ticker`) as the draft gives and gets them, the posting fee
// and the network fee of its payment.
ApprovalRequest post_request(const OfferDraft& draft, std::string_view ticker, std::uint64_t slvb,
                             std::uint64_t coin_units, std::uint64_t fee,
                             std::uint64_t network_fee);

// 32 bytes of the operating system's random source as 64 lower-case hex
// digits; the error says the random source failed.
MessageOr<Secret> new_board_key();
// The Ed25519 secret key of a stored offer or accept key: exactly 32 bytes
// of hex, else "damaged offer record" (text that isn't hex: "the offer key
// is not hexadecimal").
MessageOr<Secret> offer_signing_key(const Secret& key_text);
// The Ed25519 public key of a 32-byte seed.
Hash256 board_public_key(const Secret& seed);
// `body` stamped with `now` and the network and signed with the record's
// offer key.
MessageOr<SwapBoardMessage> sign_board_message(Network network, const swaps::OfferRecord& offer,
                                               SwapBoardMessage::Body body, std::uint64_t now);
// The same with any 32-byte seed (an accept's fresh key).
SwapBoardMessage sign_with_seed(Network network, const Secret& seed, SwapBoardMessage::Body body,
                                std::uint64_t time);
// A board id (offer or accept): trimmed, even-length hex of exactly 32
// bytes, any case; anything else "That offer isn't on the board."
MessageOr<Hash256> parse_board_id(std::string_view text);
// A trimmed decimal amount of `unit` ("SLVB", "BTC" or "LTC") between 1 and
// 2^48 - 1 base units, else "Enter the {unit} amount as a number above zero."
MessageOr<std::uint64_t> parse_slvb_amount(std::string_view text, std::string_view unit);
// Live: "paying" or "posted" and `now` before `expires` (OfferRecord::up).
bool is_live(const swaps::OfferRecord& offer, std::uint64_t now);
// The open wallet's swap public key and secret hash for `counter`.
struct OfferSwapKeys {
  CompressedKey key{};
  Hash256 secret_hash;
};
MessageOr<OfferSwapKeys> offer_swap_keys(Wallet& wallet, std::uint32_t counter);
// Why an accept's locks don't agree with its offer at the maker's height
// `h` of the coin's chain (3 blocks' leeway on Bitcoin, 12 on Litecoin), or
// no longer leave the second lock at most half the first, with its phrase;
// none when they do.
std::optional<contract::FixedMessage> accept_lock_times_refusal(const SwapOffer& offer, const SwapAccept& accept,
                                                                std::uint64_t h);
// The same as a result: nothing when they agree, else the sentence why not.
MessageOr<void> check_accept_lock_times(const SwapOffer& offer, const SwapAccept& accept, std::uint64_t h);
// Two or more of `accepts` carry `accept`'s taker key.
bool count_same_taker_key(const std::vector<chat_sync::swap_board::BoardAccept>& accepts,
                          const SwapAccept& accept);
// Why the board can't be used with `relays` chat relays on `params`'
// network, with its phrase; none when it can.
std::optional<contract::FixedMessage> board_unavailable(const NetworkParams& params, std::size_t relays);
// The same as a result: nothing when it can, else the sentence why not.
MessageOr<void> board_availability(const NetworkParams& params, std::size_t relays);

// The time `secs` left, rounded as every window rounds a span, as the
// page's text of its unit ("soon.selfSwap.inAbout.hours") with the count.
Phrase timing_phrase(std::int64_t secs);
// Its English as the catalog says it: "in about 2 minutes", "in about 36
// hours".
std::string timing_words(std::int64_t secs);
// The whole minutes timing_words counts in `secs` left (rounded up, at least
// one); it says them as minutes up to 119.
std::uint64_t minutes_left(std::int64_t secs);

}  // namespace solvenby::offers
