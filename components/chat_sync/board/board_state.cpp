/*
 * Keeps a board of swap offers in memory and folds each incoming message into it. A message enters
 * through signature checking or directly, is dispatched on its body type, and yields its id when
 * it was taken up. The offer table is shared with indexes by arrival, by maker and by sole
 * delivering relay, and these must change together, which is why every removal goes through one
 * function. Statuses may arrive before their offer and wait in a bounded pending store until it
 * comes or they age out. Time is passed in by the caller, so expired entries stay until pruning
 * runs.
 */
#include "chat_sync/board/board_state.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace solvenby::chat_sync::swap_board {

namespace {

// Whether something dated `time` is `age` seconds or more old at `now`; a
// date after `now` is not.
bool aged(std::uint64_t time, std::uint64_t now, std::uint64_t age) {
  // The first test guards the unsigned subtraction: with now 160 and age 60, a time of 100 counts
  // as aged, while 170 stops before 160 - 170 could wrap.
  return now >= time && now - time >= age;
}

}  // namespace

std::optional<Hash256> BoardState::apply_signed(std::uint8_t room, ByteView bytes,
                                                std::uint64_t now, std::uint16_t relay) {
  // This must come before the room is used as an index into the age table.
  if (room >= kSwapBoardRooms) return std::nullopt;
  const std::uint64_t age = kRoomAgeSecs[room];
  // The floor stays at 0 when the clock is smaller than the room's age, since the unsigned
  // subtraction would otherwise wrap to a huge date and refuse everything.
  const std::uint64_t oldest = now > age ? now - age : 0;
  auto message = ::solvenby::swap_board::verify_message(bytes, network_, room, now, oldest);
  if (!message) return std::nullopt;
  return apply(*message, relay, now);
}

// An empty result means the message was not taken up, for instance a duplicate. A repeated offer
// can still change the board, because its relay is recorded. No relay number means that delivery
// counts toward no relay's limit.
std::optional<Hash256> BoardState::apply(const SwapBoardMessage& message,
                                         std::optional<std::uint16_t> relay, std::uint64_t now) {
  const Hash256 id = message.id();
  const bool applied = std::visit(
      [&](const auto& body) -> bool {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, SwapOffer>) {
          return apply_offer(id, message, body, relay).has_value();
        } else if constexpr (std::is_same_v<T, SwapWithdraw>) {
          return check_entry(body.offer_id, message.poster, {OfferOutcome::Kind::Withdrawn, {}},
                             now);
        } else if constexpr (std::is_same_v<T, SwapConfirm>) {
          return check_entry(body.offer_id, message.poster,
                             {OfferOutcome::Kind::Taken, body.accept_id}, now);
        } else if constexpr (std::is_same_v<T, SwapAccept>) {
          return apply_accept(id, message, body, now);
        } else if constexpr (std::is_same_v<T, SwapOfferNotice>) {
          const auto held = offers_.find(body.offer_id);
          if (held == offers_.end() || held->second.maker != message.poster) return false;
          // Capping at now keeps a future-dated notice from blocking the later, honest ones. A
          // first notice compares against the 0 that the lookup inserts, and only a strictly later
          // beat counts.
          const std::uint64_t beat = std::min(message.time, now);
          std::uint64_t& last = online_[body.offer_id];
          if (beat <= last) return false;
          last = beat;
          return true;
        } else {
          static_assert(std::is_same_v<T, SwapFeeSetting>);
          // Only the team sets the fee; the relays check it, and so does the
          // board for messages that reach it any other way.
          if (!message.is_team_message()) return false;
          // Keyed by date and then id, so the same setting delivered twice is refused and the
          // settings stay in date order whatever order they arrive in.
          if (!fees_.emplace(std::pair{message.time, id}, body.fee).second) return false;
          while (fees_.size() > kMaxFeeSettings) fees_.erase(fees_.begin());
          return true;
        }
      },
      message.body);
  return applied ? std::optional<Hash256>(id) : std::nullopt;
}

std::optional<Hash256> BoardState::apply_offer(const Hash256& id, const SwapBoardMessage& message,
                                               const SwapOffer& offer,
                                               std::optional<std::uint16_t> relay) {
  if (const auto held = offers_.find(id); held != offers_.end()) {
    OfferEntry& entry = held->second;
    // Acts just once, when a second distinct relay delivers the offer. It then no longer counts
    // against a single relay's limit and leaves whichever set holds it.
    if (relay && entry.relays.insert(*relay).second && entry.relays.size() == 2) {
      for (const std::uint16_t number : entry.relays) {
        const auto set = single_relay_.find(number);
        if (set == single_relay_.end()) continue;
        set->second.erase({entry.seq, id});
        if (set->second.empty()) single_relay_.erase(set);
      }
    }
    return std::nullopt;
  }
  // A maker holds one offer at a time. An expired one still occupies the place until it is
  // removed.
  if (makers_.contains(message.poster)) return std::nullopt;

  const std::uint64_t seq = next_seq_++;
  OfferEntry entry{message.poster, message.time, seq, {}, offer};
  if (relay) entry.relays.insert(*relay);
  offers_.emplace(id, std::move(entry));
  by_seq_.insert({seq, id});
  makers_.emplace(message.poster, id);
  if (relay) {
    single_relay_[*relay].insert({seq, id});
    for (;;) {
      // Looked up afresh on each pass, because remove_offer erases the relay's set once it becomes
      // empty. If every offer in the set is kept, the loop ends with the limit exceeded.
      const auto set = single_relay_.find(*relay);
      if (set == single_relay_.end() || set->second.size() <= kMaxSingleRelayOffers) break;
      const auto first = first_unkept(set->second);
      if (!first) break;
      remove_offer(*first);
    }
  }
  while (offers_.size() > kMaxOffers) {
    const auto first = first_unkept(by_seq_);
    if (!first) break;
    remove_offer(*first);
  }
  // The evictions above may have removed the new offer itself, for example when all the older ones
  // are kept.
  if (!offers_.contains(id)) return std::nullopt;

  // A status that came before the offer counts when the offer's own key
  // signed it; the others are dropped. An offer the limits pushed out at
  // once leaves them waiting.
  const auto pending_key = std::pair{id, message.poster};
  // Pending keys sort by offer id first, so the statuses from all signers of this offer lie next
  // to each other. The time index entry is erased first, while the iterator is still valid.
  for (auto it = pending_statuses_.lower_bound({id, Hash256{}});
       it != pending_statuses_.end() && it->first.first == id;) {
    if (it->first == pending_key) statuses_.emplace(id, it->second.status);
    pending_by_time_.erase({it->second.received, it->first});
    it = pending_statuses_.erase(it);
  }
  return id;
}

// Sets are ordered by sequence number, so this finds the longest-held offer that may be evicted.
std::optional<Hash256> BoardState::first_unkept(const std::set<SeqId>& set) const {
  for (const auto& [seq, id] : set)
    if (!kept_.contains(id)) return id;
  return std::nullopt;
}

// The first status accepted for an offer is final; a later withdrawal or confirmation changes
// nothing. For an unknown offer the signer cannot be checked yet, so the status waits under both
// offer and signer, and a stranger's status cannot take the maker's place.
bool BoardState::check_entry(const Hash256& offer_id, const Hash256& signer, OfferOutcome status,
                             std::uint64_t now) {
  if (statuses_.contains(offer_id)) return false;
  if (const auto held = offers_.find(offer_id); held != offers_.end()) {
    if (held->second.maker != signer) return false;
    statuses_.emplace(offer_id, status);
    return true;
  }
  const auto key = std::pair{offer_id, signer};
  if (pending_statuses_.contains(key)) return false;
  // When full, the status received earliest makes room. Both containers must lose the same entry,
  // or the time index would point at nothing.
  if (pending_statuses_.size() >= kMaxPendingStatuses) {
    const auto earliest = pending_by_time_.begin();
    pending_statuses_.erase(earliest->second);
    pending_by_time_.erase(earliest);
  }
  pending_statuses_.emplace(key, Pending{status, now});
  pending_by_time_.insert({now, key});
  return true;
}

bool BoardState::apply_accept(const Hash256& id, const SwapBoardMessage& message,
                              const SwapAccept& accept, std::uint64_t now) {
  if (!offers_.contains(accept.offer_id)) return false;
  // A future date is cut to now, so it cannot outlast the normal lifetime or win the comparison
  // below.
  const std::uint64_t time = std::min(message.time, now);
  if (aged(time, now, kAcceptLifetimeSecs)) return false;
  std::vector<BoardAccept>& list = accepts_[accept.offer_id];
  if (std::ranges::any_of(list, [&id](const BoardAccept& a) { return a.id == id; })) return false;
  std::erase_if(list,
                [now](const BoardAccept& a) { return aged(a.time, now, kAcceptLifetimeSecs); });
  if (list.size() >= kMaxAcceptsPerOffer) {
    const auto earliest = std::ranges::min_element(
        list, [](const BoardAccept& a, const BoardAccept& b) { return a.time < b.time; });
    // A full list gives up its earliest accept only for a strictly later one; on equal times the
    // newcomer is refused.
    if (earliest->time >= time) return false;
    list.erase(earliest);
  }
  list.push_back(BoardAccept{id, message.poster, time, accept});
  return true;
}

// The id is still read after the offer is erased, so callers must pass one that does not live
// inside the board's containers. Both callers here pass copies.
void BoardState::remove_offer(const Hash256& offer_id) {
  const auto held = offers_.find(offer_id);
  if (held == offers_.end()) return;
  const OfferEntry entry = std::move(held->second);
  offers_.erase(held);
  const SeqId seq_id{entry.seq, offer_id};
  by_seq_.erase(seq_id);
  // An offer sits in a relay's set only while that relay alone delivered it.
  if (entry.relays.size() == 1) {
    const auto set = single_relay_.find(*entry.relays.begin());
    if (set != single_relay_.end()) {
      set->second.erase(seq_id);
      if (set->second.empty()) single_relay_.erase(set);
    }
  }
  // The maker's slot is freed only if it still names this offer.
  if (const auto maker = makers_.find(entry.maker);
      maker != makers_.end() && maker->second == offer_id)
    makers_.erase(maker);
  kept_.erase(offer_id);
  statuses_.erase(offer_id);
  online_.erase(offer_id);
  accepts_.erase(offer_id);
}

void BoardState::prune(std::uint64_t now) {
  // Ids are collected first because remove_offer erases from the map being walked. Kept offers
  // expire like the rest.
  std::vector<Hash256> expired;
  for (const auto& [id, entry] : offers_)
    if (entry.offer.expires <= now) expired.push_back(id);
  for (const Hash256& id : expired) remove_offer(id);
  const std::uint64_t oldest = now > kPendingStatusAgeSecs ? now - kPendingStatusAgeSecs : 0;
  // The index is ordered by arrival time, so the loop can stop at the first status young enough;
  // one exactly at the limit stays.
  while (!pending_by_time_.empty() && pending_by_time_.begin()->first < oldest) {
    pending_statuses_.erase(pending_by_time_.begin()->second);
    pending_by_time_.erase(pending_by_time_.begin());
  }
}

BoardOffer BoardState::board_offer(const Hash256& id, const OfferEntry& entry) const {
  const auto beat = online_.find(id);
  // Last seen is the later of the offer's own date and its newest notice: an offer dated 100 with
  // a beat of 160 shows 160.
  const std::uint64_t seen =
      beat == online_.end() ? entry.time : std::max(entry.time, beat->second);
  return BoardOffer{id, entry.maker, entry.time, seen, entry.offer};
}

std::vector<BoardOffer> BoardState::offers(std::uint64_t now) const {
  std::vector<BoardOffer> open;
  // Lists in arrival order. The lookup with at() relies on both containers holding the same ids.
  for (const auto& [seq, id] : by_seq_) {
    const OfferEntry& entry = offers_.at(id);
    if (entry.offer.expires > now && !statuses_.contains(id))
      open.push_back(board_offer(id, entry));
  }
  return open;
}

// Unlike the listing, this also answers for offers that are expired or already have an outcome, as
// long as they are held.
std::optional<BoardOffer> BoardState::offer(const Hash256& offer_id) const {
  const auto held = offers_.find(offer_id);
  if (held == offers_.end()) return std::nullopt;
  return board_offer(offer_id, held->second);
}

std::optional<OfferOutcome> BoardState::outcome(const Hash256& offer_id) const {
  const auto it = statuses_.find(offer_id);
  if (it == statuses_.end()) return std::nullopt;
  return it->second;
}

std::vector<BoardAccept> BoardState::accept_for(const Hash256& offer_id) const {
  const auto it = accepts_.find(offer_id);
  return it == accepts_.end() ? std::vector<BoardAccept>{} : it->second;
}

std::uint64_t BoardState::posting_fee(std::uint64_t default_fee) const {
  // The last key is the latest-dated setting; among equal dates the larger id wins.
  return fees_.empty() ? default_fee : fees_.rbegin()->second;
}

std::uint64_t BoardState::fee_at(std::uint64_t time, std::uint64_t default_fee) const {
  Hash256 last;
  // The highest id makes the bound fall after every setting dated exactly at the given time. With
  // settings at 100 and 200, time 150 steps back to the one at 100, and time 99 gets the default.
  last.bytes.fill(0xff);
  const auto after = fees_.upper_bound({time, last});
  return after == fees_.begin() ? default_fee : std::prev(after)->second;
}

void BoardState::note_fee_found(const Hash256& offer_id) {
  // Marks the offer as exempt from eviction by the size limits. Unknown ids are ignored, so no
  // mark exists without an offer to clear it.
  if (offers_.contains(offer_id)) kept_.insert(offer_id);
}

std::uint64_t BoardState::cursor(const std::string& address) const {
  const auto it = cursors_.find(address);
  return it == cursors_.end() ? 0 : it->second;
}

std::size_t BoardState::single_relay_count(std::uint16_t relay) const {
  const auto it = single_relay_.find(relay);
  return it == single_relay_.end() ? 0 : it->second.size();
}

// The pointer leads into the board's own storage and must not be used after the offer is removed.
const OfferEntry* BoardState::entry(const Hash256& offer_id) const {
  const auto it = offers_.find(offer_id);
  return it == offers_.end() ? nullptr : &it->second;
}

}  // namespace solvenby::chat_sync::swap_board
