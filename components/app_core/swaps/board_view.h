// The swap board as the Swap page sees it: the offers whose posting fee
// this wallet proved paid on its own chain source, one row each, and the
// own offer with the accepts it received.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/swaps/board_cache.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/records/notices.h"
#include "app_core/swaps/offer_records.h"
#include "chat_sync/board/board_state.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "contract/phrase.h"

namespace solvenby {
class NodeApi;
}  // namespace solvenby

namespace solvenby::offers {

inline constexpr contract::FixedMessage kMakerOfflineSaid{"refusals.makerOffline"};
inline constexpr contract::FixedMessage kOwnOfferSaid{"refusals.ownOffer"};
// An accept row's reason while the coin's wallet isn't open: the coin's
// name its value.
inline constexpr std::string_view kAcceptUncheckedKey = "refusals.acceptCoinNotOpen";
using swaps::kFeeRefusedKind;
using swaps::kFeeRefusedStart;
// Fee checks made per view at most.
inline constexpr std::size_t kFeeChecksPerView = 20;

// What board_view gives: the offers that may be shown (in board order),
// the cache's problem and the posting fee in force.
struct BoardView {
  std::vector<chat_sync::swap_board::BoardOffer> offers;
  std::optional<std::string> problem;
  std::uint64_t fee = kDefaultPostingFee;
  std::optional<Phrase> problem_phrase;
};

// The page's records, fields in the order of their JSON keys.
struct OfferView {
  std::string id;
  std::string coin;  // "BTC" or "LTC"
  bool maker_gives_slvb = false;
  std::string you_get;
  std::string you_get_amount;
  std::string you_pay;
  std::string you_pay_amount;
  std::string rate;
  std::string expires;
  std::uint64_t expires_at = 0;
  std::string maker;
  bool online = false;
  bool mine = false;
  bool can_accept = false;
  std::optional<std::string> why_not;
  // For an offer this wallet can take, or its own: about what locking
  // this wallet's side costs in network fees (in the coin it gives) and
  // what collecting the other side costs (in the coin it gets), and what
  // taking its own lock back would cost should the swap not finish (in the
  // coin it gives); none when that can't be reckoned now.
  std::optional<std::string> lock_fee;
  std::optional<std::string> collect_fee;
  std::optional<std::string> refund_fee;
  // `expires` in the page's texts.
  std::optional<Phrase> expires_phrase;
  // `why_not` in the page's texts; none for a reason passed on without one.
  std::optional<Phrase> why_not_phrase;
  bool operator==(const OfferView&) const = default;
};
struct OfferAcceptView {
  std::string id;
  std::uint64_t at = 0;
  std::string lapses;
  bool ok = false;
  std::optional<std::string> why_not;
  std::optional<Phrase> lapses_phrase;  // `lapses` in the page's texts
  std::optional<Phrase> why_not_phrase;  // `why_not` in the page's texts
  bool operator==(const OfferAcceptView&) const = default;
};
struct OfferPostResult {
  std::string state;
  std::string status;
  std::optional<OfferView> offer;
  std::vector<OfferAcceptView> accepts;
  std::optional<std::string> problem;
  // What kind of problem it is ("fee_refused": the network refused the
  // posting fee of a paying offer) and the reason given with it.
  std::optional<std::string> problem_kind;
  std::optional<std::string> problem_reason;
  std::optional<Phrase> status_phrase;  // `status` in the page's texts
  std::optional<Phrase> problem_phrase;  // `problem` in the page's texts, where it has them
  bool operator==(const OfferPostResult&) const = default;
};
struct SwapBoardInfo {
  bool available = false;
  std::optional<std::string> note;
  std::optional<Phrase> note_phrase;  // its words for the page
  std::optional<std::string> problem;
  std::string fee;
  std::vector<OfferView> offers;
  std::optional<OfferPostResult> mine;
  std::optional<Phrase> problem_phrase;  // the problem in the page's texts
  bool operator==(const SwapBoardInfo&) const = default;
};

// The own offer (a deep copy, its key wiped with it) and the accepts sent,
// as the swap book holds them; none and empty while no book is open.
struct OwnOfferSnapshot {
  std::optional<swaps::OfferRecord> offer;
  std::vector<swaps::AcceptRecord> accepts;
  // A started offer whose swap has ended or is no longer in the book: it
  // has nothing left to show.
  bool swap_over = false;
};

// Whether an offer's posting fee is in the block it names.
struct FeeFound {
  enum class Kind : std::uint8_t { found, not_found, unknown };
  Kind kind = Kind::unknown;
  std::optional<Transaction> tx;  // found
  std::uint64_t block_time = 0;   // found: the fee block's time
};
FeeFound find_fee_payment(NodeApi& chain, const chat_sync::swap_board::BoardOffer& offer);

// Why a row can't be taken: the sentence and, where it has one, its phrase.
struct RowRefusal {
  std::string text;
  std::optional<Phrase> phrase;
  bool operator==(const RowRefusal&) const = default;
};

// The coin check of one row: nothing when the coin can be swapped this
// way, else the refusal. `own` tells whether the row is this wallet's
// offer; `we_give_coin` whether this wallet would give the coin.
using RowCoinCheck = std::function<std::optional<RowRefusal>(SwapCoin coin, bool own, bool we_give_coin)>;

// One row per shown offer, in their order.
std::vector<OfferView> offer_rows(const std::vector<chat_sync::swap_board::BoardOffer>& offers,
                                  const std::optional<Hash256>& own_key, std::uint64_t now,
                                  const RowCoinCheck& coin_check);

// The accepts of the own offer that have not lapsed, newest first; `all`
// is every accept the board holds for the offer (for the copy check), h
// the maker's height of the coin's chain, none when its wallet isn't open.
std::vector<OfferAcceptView> accept_rows(const std::vector<chat_sync::swap_board::BoardAccept>& all,
                                         std::uint64_t now, const SwapOffer& offer,
                                         std::optional<std::uint64_t> h);

// One swap notice for each accept of the own offer that has not lapsed and
// isn't in `told` yet, oldest first, saying how long it has left; the ids
// told are added to `told`, and ids of accepts no longer listed or lapsed
// are dropped from it.
std::vector<NewNotice> accept_notices(const std::vector<chat_sync::swap_board::BoardAccept>& all,
                                      std::uint64_t now, std::set<Hash256>& told);

// The own offer's state, status sentence, row and accepts. `accepts_for`
// gives the board's accepts of the offer and the maker's height (none: the
// board doesn't hold the offer); it is asked only for a posted offer not
// past its end whose id reads.
struct OwnOfferBoard {
  SwapOffer offer;
  std::vector<chat_sync::swap_board::BoardAccept> accepts;
  std::optional<std::uint64_t> h;
};
using AcceptsFor = std::function<std::optional<OwnOfferBoard>(const Hash256& offer_id)>;
OfferPostResult describe_offer_state(const swaps::OfferRecord& offer, const std::vector<OfferView>& rows,
                                     std::uint64_t now, const AcceptsFor& accepts_for);

}  // namespace solvenby::offers
