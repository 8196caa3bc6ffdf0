// The swaps service's board view, the swap_board command and the own
// offer's snapshot, over the pieces of board_view.h.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/context/app_context.h"
#include "app_core/status/status.h"
#include "app_core/swaps/board_view.h"
#include "app_core/swaps/coin_legs.h"
#include "app_core/swaps/fee_checks.h"
#include "app_core/swaps/offer_steps.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swaps.h"
#include "common/amount.h"
#include "contract/message.h"

namespace solvenby::app {
namespace {

// The most differing offers one board view works out fee figures for.
constexpr std::size_t kFeeFigureRows = 40;

}  // namespace

offers::BoardView Swaps::board_view(bool force) {
  const std::vector<std::string> relays = peers_.chat.chat_relays();
  const bool available = offers::board_availability(context_.params(), relays.size()).has_value();
  const chat::RelayOpener open = available ? peers_.chat.unlocked_relay_opener() : chat::RelayOpener{};
  const std::uint64_t now = context_.wall_clock().unix_seconds();

  offers::FeeCheckReach reach;
  reach.network = context_.params().network;
  reach.dev_fund = context_.params().dev_fund_lock;
  if (auto summary = peers_.status.chain_summary()) reach.tip = summary->height;
  if (const auto& door = context_.chain().door) reach.chain = &door->chain_api();

  const offers::BoardAccess board = [&](bool first, const std::function<void(offers::SwapBoardCache&)>& f) {
    with_board([&](offers::SwapBoardCache& cache) {
      if (available) cache.refresh(open, relays, now, first && force);
      f(cache);
    });
  };
  return offers::check_board(board, reach, now);
}

void Swaps::request_board_fee_estimate(swaps::Asset coin) {
  const TwinCoin twin = offers::detail::twin_of(coin);
  std::atomic<bool>& asking = board_fee_asking_[swaps::coin_index(coin)];
  if (!peers_.coin_payments.fee_estimate_due(twin) || asking.exchange(true)) return;
  board_fee_requests_.start([this, twin, &asking] {
    (void)peers_.coin_payments.cached_fee_estimate(twin);
    asking = false;
  });
}

void Swaps::join_board_fee_requests() { board_fee_requests_.join_all(); }

offers::OwnOfferSnapshot Swaps::own_offer_snapshot() const {
  MutexLock lock(book_mu_);
  offers::OwnOfferSnapshot snap;
  if (!book_) return snap;
  // The copy carries the offer key in a Secret of its own, wiped when the
  // snapshot goes.
  if (book_->book.offer) snap.offer = book_->book.offer->clone();
  snap.accepts = book_->book.accepts;
  if (snap.offer && snap.offer->state == swaps::OfferState::started) {
    // The swap the offer started runs on the offer's counter.
    const auto& records = book_->book.records;
    snap.swap_over = std::none_of(records.begin(), records.end(), [&](const swaps::SwapRecord& r) {
      return r.counter == snap.offer->counter && r.open();
    });
  }
  return snap;
}

offers::SwapBoardInfo Swaps::swap_board() {
  const std::vector<std::string> relays = peers_.chat.chat_relays();
  const auto unavailable = offers::board_unavailable(context_.params(), relays.size());
  const bool available = !unavailable;

  offers::SwapBoardInfo info;
  info.available = available;
  offers::BoardView view;
  if (available) {
    view = board_view(false);
  } else {
    info.note = contract::Message(*unavailable).english();
    info.note_phrase = Phrase(std::string(unavailable->key));
  }
  info.problem = view.problem;
  info.problem_phrase = view.problem_phrase;
  info.fee = amount::format_amount(view.fee);

  const offers::OwnOfferSnapshot own = own_offer_snapshot();
  std::optional<Hash256> own_key;
  if (own.offer) {
    if (auto seed = offers::offer_signing_key(own.offer->key)) own_key = offers::board_public_key(*seed);
  }

  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const offers::RowCoinCheck coin_check = [&](SwapCoin coin, bool mine,
                                              bool we_give_coin) -> std::optional<offers::RowRefusal> {
    const swaps::Asset asset = offers::detail::asset_of(coin);
    const MessageOr<void> ok =
        mine ? swaps::check_pair(peers_.twins, asset)
             : swaps::check_swap_coin(context_, peers_.twins, asset, false,
                                      we_give_coin ? asset : swaps::Asset::slvb);
    if (ok) return std::nullopt;
    return offers::RowRefusal{ok.error().english(), ok.error().phrase()};
  };
  info.offers = offers::offer_rows(view.offers, own_key, now, coin_check);
  // What this wallet's side of a swap would cost in network fees, for its
  // own offer and the offers it can take, at each coin's last fee estimate
  // (a due one is asked in the background, so a slow client never holds
  // the board up; the next view has it). Each figure is a dry run of the
  // lock and the claim under the wallet's lock, and a board can hold
  // thousands of offers polled every few seconds, so at most
  // kFeeFigureRows differing offers get figures, the own one first; the
  // rest say which fees each side pays, and the start question gives the
  // figures whatever the row showed.
  std::vector<std::size_t> priced;
  for (std::size_t i = 0; i < info.offers.size() && i < view.offers.size(); ++i)
    if (info.offers[i].mine) priced.push_back(i);
  for (std::size_t i = 0; i < info.offers.size() && i < view.offers.size(); ++i)
    if (info.offers[i].can_accept && !info.offers[i].mine) priced.push_back(i);
  using Shape = std::tuple<swaps::Asset, swaps::Asset, std::uint64_t, std::uint64_t>;
  std::map<Shape, std::optional<swaps::SwapFeeFigures>> figured;
  std::array<bool, 2> asked{};
  for (const std::size_t i : priced) {
    offers::OfferView& row = info.offers[i];
    const auto& o = view.offers[i].offer;
    const swaps::Asset coin = offers::detail::asset_of(o.coin);
    // The maker gives SLVB when the offer says so, the taker the other.
    const bool gives_slvb = row.mine == o.maker_gives_slvb;
    const swaps::Asset give = gives_slvb ? swaps::Asset::slvb : coin;
    const std::uint64_t give_amount = gives_slvb ? o.slvb_amount : o.coin_amount;
    const std::uint64_t get_amount = gives_slvb ? o.coin_amount : o.slvb_amount;
    const Shape shape{give, coin, give_amount, get_amount};
    auto known = figured.find(shape);
    if (known == figured.end()) {
      if (figured.size() >= kFeeFigureRows) continue;
      if (!std::exchange(asked[swaps::coin_index(coin)], true)) request_board_fee_estimate(coin);
      const auto fees = SwapLocks(peers_, *this).open_coin(
          offers::detail::twin_of(coin),
          [&](Wallet& wallet, SwapCoinAccess* cw) -> MessageOr<std::optional<swaps::SwapFeeFigures>> {
            return swaps::offer_fee_figures(wallet, cw, give, coin, give_amount, get_amount, now);
          });
      known = figured.emplace(shape, fees ? *fees : std::nullopt).first;
    }
    if (!known->second) continue;
    row.lock_fee = amount::format_amount(known->second->lock);
    row.collect_fee = amount::format_amount(known->second->collect);
    row.refund_fee = amount::format_amount(known->second->refund);
  }

  if (own.offer && !own.swap_over) {
    const chat::RelayOpener open = available ? peers_.chat.unlocked_relay_opener() : chat::RelayOpener{};
    auto read_board = [&](auto&& f) {
      return with_board([&](offers::SwapBoardCache& cache) {
        if (available) cache.refresh(open, relays, now, false);
        return f(cache.board());
      });
    };
    const offers::AcceptsFor accepts_for = [&](const Hash256& id) -> std::optional<offers::OwnOfferBoard> {
      auto held = read_board([&](const chat_sync::swap_board::BoardState& b) { return b.offer(id); });
      if (!held) return std::nullopt;
      offers::OwnOfferBoard out;
      out.offer = held->offer;
      // The coin's slot is taken with the board lock let go.
      out.h = peers_.twins.with_swap_coin(
          offers::detail::twin_of(offers::detail::asset_of(held->offer.coin)),
          [](SwapCoinAccess* cw) -> std::optional<std::uint64_t> {
            if (cw == nullptr) return std::nullopt;
            return cw->tip_height();
          });
      out.accepts = read_board([&](const chat_sync::swap_board::BoardState& b) { return b.accept_for(id); });
      return out;
    };
    info.mine = offers::describe_offer_state(*own.offer, info.offers, now, accepts_for);
  }
  return info;
}

}  // namespace solvenby::app
