// The offer tick: the own offer posted once its fee is in a block, kept
// online with a presence message every 5 minutes and ended when its time
// ran out; a taker's swap ended when the maker went elsewhere; the accepts
// that are over forgotten.
//
// Posting is safe to repeat: the offer's time and fee height are saved
// before the message is built, its id before it is sent, and "posted" only
// once a relay took it, so a tick that stops part-way sends the same
// message, with the same id, on the next. The offer and the accepts are
// copied out of the book first; no lock is held while a relay is asked.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/context/app_context.h"
#include "app_core/settings/settings.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/swaps/offer_steps.h"
#include "app_core/swaps/swap_locks.h"
#include "app_core/swaps/swaps.h"
#include "app_core/text/error_text.h"
#include "common/hex.h"
#include "wallet_core/db/history_store.h"

namespace solvenby::app {

namespace {

using offers::detail::board_coin_of;
using offers::detail::save_slot;
using offers::detail::book_loaded;
using swaps::OfferRecord;
using swaps::OfferState;

constexpr std::uint32_t kHistoryLimit = 5'000;
constexpr std::uint64_t kAcceptKeptSecs = 86'400;
constexpr std::string_view kPostedLog = "Your swap offer is on the board";
constexpr contract::FixedMessage kWithdrawnReason{"soon.selfSwap.problems.offerWithdrawn"};
constexpr contract::FixedMessage kElsewhereReason{"soon.selfSwap.problems.wentElsewhere"};

std::string hex_of(const Hash256& h) {
  return hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
}

// Whether the book's offer is still the one the tick copied.
bool same_offer(const SwapBookSlot& slot, const OfferRecord& offer) {
  return slot.book.offer && slot.book.offer->counter == offer.counter && slot.book.offer->fee_txid == offer.fee_txid;
}

}  // namespace

void Swaps::note_refused_payment(const Hash256& txid, const contract::Message& why) {
  std::optional<std::string> not_saved;
  (void)SwapLocks(peers_, *this).open_book(book_loaded(
      [&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
        std::optional<OfferRecord>& offer = slot.book.offer;
        if (!offer || offer->state != OfferState::paying || offer->fee_txid != hex_of(txid))
          return {};
        offer->set_fee_refused(why);
        if (auto saved = save_slot(wallet, slot); !saved) not_saved = saved.error().english();
        return {};
      }));
  if (not_saved) context_.app_log().push("The swap records could not be saved: " + *not_saved);
}

std::vector<Notice> Swaps::offer_tick() {
  const Network network = context_.params().network;
  // 1. Nothing at all while the board can't be used.
  const std::vector<std::string> relays = peers_.chat.chat_relays();
  if (!offers::board_availability(context_.params(), relays.size())) return {};
  // 2. The copies, and now.
  std::optional<OfferRecord> offer;
  std::vector<swaps::AcceptRecord> accepts;
  with_book([&](SwapBookSlot* slot) {
    if (slot == nullptr) return;
    if (slot->book.offer) offer = slot->book.offer->clone();
    accepts = slot->book.accepts;
  });
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const chat_sync::RelayOpener open = peers_.chat.unlocked_relay_opener();
  SwapLocks locks(peers_, *this);

  // Edits the book's offer (still the copied one) and saves the book.
  auto edit_offer = [&](auto&& change) -> MessageOr<void> {
    return locks.open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
      if (!same_offer(slot, *offer)) return fail(contract::Message(offers::kDamagedOfferSaid));
      change(*slot.book.offer);
      return save_slot(wallet, slot);
    }));
  };
  // 7. A problem kept with the offer; dropped while no wallet or book is open.
  auto record_problem = [&](const contract::Message& text) {
    (void)locks.open_book([&](Wallet& wallet, SwapBookSlot* slot) {
      if (slot == nullptr || !same_offer(*slot, *offer)) return;
      slot->book.offer->set_problem(text);
      (void)save_slot(wallet, *slot);
    });
  };
  // 6. Expiry.
  auto expire = [&] {
    auto done = edit_offer([](OfferRecord& r) { r.state = OfferState::expired; });
    if (!done) record_problem(done.error());
  };

  // 3. A paying offer is posted once its fee is in a block.
  auto post = [&]() -> MessageOr<void> {
    // 3.2-3.5 under the wallet lock: the fee's block, the swap keys, the
    // offer's time fixed.
    struct Found {
      std::uint64_t height = 0;
      offers::OfferSwapKeys keys;
      std::uint64_t offer_time = 0;
    };
    std::optional<Found> found;
    SOLVENBY_TRY(locks.open([&](Wallet& wallet, SwapLocks::WalletHeld& held) -> MessageOr<void> {
      auto history = wallet.history().entries(kHistoryLimit);
      if (!history) return fail(wallet_error_text(std::move(history).error()));
      const auto entry = std::find_if(history->begin(), history->end(),
                                      [&](const HistoryEntry& e) { return hex_of(e.txid) == offer->fee_txid; });
      if (entry == history->end() || !entry->height) return {};
      Found f;
      f.height = *entry->height;
      const std::optional<Bytes> txid = hex::decode(offer->fee_txid);
      if (!txid || txid->size() != 32) return fail(contract::Message(offers::kDamagedOfferSaid));
      f.keys = SOLVENBY_TRY(offers::offer_swap_keys(wallet, offer->counter));
      if (offer->offer_time) {
        f.offer_time = *offer->offer_time;
      } else {
        f.offer_time = now;
        SOLVENBY_TRY(held.book([&](SwapBookSlot* slot) -> MessageOr<void> {
          if (slot == nullptr) return fail(contract::Message(swaps::kBookNotOpenSaid));
          if (!same_offer(*slot, *offer)) return fail(contract::Message(offers::kDamagedOfferSaid));
          slot->book.offer->offer_time = now;
          slot->book.offer->fee_height = f.height;
          return save_slot(wallet, *slot);
        }));
      }
      found = std::move(f);
      return {};
    }));
    if (!found) return {};
    // 3.6. The message, the same on every try.
    SwapOffer body;
    body.maker_gives_slvb = offer->maker_gives_slvb;
    body.coin = board_coin_of(offer->coin);
    body.slvb_amount = offer->slvb_amount;
    body.coin_amount = offer->coin_amount;
    body.maker_key = found->keys.key;
    body.secret_hash = found->keys.secret_hash;
    body.maker_window = offer->maker_window;
    body.taker_window = offer->taker_window;
    body.expires = offer->expires;
    body.fee_txid = Hash256::from(*hex::decode(offer->fee_txid));
    body.fee_height = found->height;
    const Secret seed = SOLVENBY_TRY(offers::offer_signing_key(offer->key));
    const SwapBoardMessage message =
        offers::sign_with_seed(network, seed, SwapBoardMessage::Body(body), found->offer_time);
    const std::string id = hex_of(message.id());
    // 3.7. Its id kept before it leaves.
    if (offer->id != id) SOLVENBY_TRY(edit_offer([&](OfferRecord& r) { r.id = id; }));
    // 3.8-3.9. Sent, then posted.
    SOLVENBY_TRY(send_board_message(message));
    SOLVENBY_TRY(edit_offer([&](OfferRecord& r) {
      r.fee_height = found->height;
      r.state = OfferState::posted;
      r.clear_problem();
    }));
    context_.app_log().push(kPostedLog);
    return {};
  };

  // 4. A posted offer says it is online every 5 minutes.
  auto keep_online = [&]() -> MessageOr<void> {
    if (!offer->id) return {};
    const Hash256 offer_id = SOLVENBY_TRY(offers::parse_board_id(*offer->id));
    const bool due = with_board([&](offers::SwapBoardCache& cache) {
      cache.refresh(open, relays, now, false);
      return now >= cache.last_presence() + offers::kPresenceSecs;
    });
    if (!due) return {};
    const SwapBoardMessage message = SOLVENBY_TRY(
        offers::sign_board_message(network, *offer, SwapBoardMessage::Body(SwapOfferNotice{offer_id}), now));
    SOLVENBY_TRY(send_board_message(message));
    with_board([&](offers::SwapBoardCache& cache) {
      cache.refresh(open, relays, now, false);
      cache.set_last_presence(now);
    });
    return {};
  };

  // 5. The accepts of the posted offer not told yet, each told at once:
  // it lapses unless the user confirms it in time.
  std::vector<NewNotice> fresh;
  auto tell_accepts = [&] {
    if (!offer->id) return;
    const auto offer_id = offers::parse_board_id(*offer->id);
    if (!offer_id) return;
    MutexLock lock(board_mu_);
    offers::SwapBoardCache& cache = board_locked();
    cache.refresh(open, relays, now, false);
    fresh = offers::accept_notices(cache.board().accept_for(*offer_id), now, accepts_told_);
  };

  if (offer && (offer->state == OfferState::paying || offer->state == OfferState::posted)) {
    if (now >= offer->expires) {
      expire();
    } else {
      auto done = offer->state == OfferState::paying ? post() : keep_online();
      if (!done) record_problem(done.error());
      if (offer->state == OfferState::posted) tell_accepts();
    }
  }

  // 8. What became of each offer this wallet accepted.
  for (const swaps::AcceptRecord& a : accepts) {
    auto offer_id = offers::parse_board_id(a.offer);
    auto accept_id = offers::parse_board_id(a.accept);
    if (!offer_id || !accept_id) continue;
    const std::optional<chat_sync::swap_board::OfferOutcome> status =
        with_board([&](offers::SwapBoardCache& cache) {
          cache.refresh(open, relays, now, false);
          return cache.board().outcome(*offer_id);
        });
    if (!status) continue;
    using Kind = chat_sync::swap_board::OfferOutcome::Kind;
    if (status->kind == Kind::Withdrawn) {
      end_swap_nothing_locked(a.counter, kWithdrawnReason);
    } else if (status->accept != *accept_id) {
      end_swap_nothing_locked(a.counter, kElsewhereReason);
    }
  }

  // 9. The accepts whose swap is still waiting, for at most a day.
  (void)SwapLocks(peers_, *this).open_book(book_loaded([&](Wallet& wallet, SwapBookSlot& slot) -> MessageOr<void> {
    const std::vector<std::uint32_t> open_counters = swaps::unlocked_open_counters(slot.book.records);
    const std::set<std::uint32_t> waiting(open_counters.begin(), open_counters.end());
    std::vector<swaps::AcceptRecord>& list = slot.book.accepts;
    const std::size_t before = list.size();
    std::erase_if(list, [&](const swaps::AcceptRecord& a) {
      return !waiting.contains(a.counter) || a.at + kAcceptKeptSecs <= now;
    });
    if (list.size() != before) (void)save_slot(wallet, slot);
    return {};
  }));
  if (fresh.empty()) return {};
  return peers_.settings.record_notices(std::move(fresh));
}

}  // namespace solvenby::app
