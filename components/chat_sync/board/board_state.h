// The swap board's state: offers, their withdrawals and "taken" notices,
// accepts, the makers' heartbeats and the team's posting-fee settings, read
// from the three board rooms of the chat relays and kept in memory.
//
// Every index is ordered and each limit drops from the front of one set,
// passing over offers the owner keeps. A withdrawal or "taken" notice and a
// heartbeat count only when the offer's maker signed them; accepts may come
// from any key. The wallet's own messages enter without a relay number, so
// they never count against a relay's share.
//
// The owner serialises every call; nothing here locks, blocks or reads a
// clock: the current time is always an argument.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat_sync/link/relay_link.h"
#include "chat_sync/rooms/room_state.h"
#include "common/codec.h"
#include "common/hash256.h"
#include "wire/swap_board.h"

namespace solvenby::chat_sync::swap_board {

inline constexpr std::size_t kMaxOffers = 2'000;
inline constexpr std::size_t kMaxSingleRelayOffers = 666;
inline constexpr std::size_t kMaxPendingStatuses = 10'000;
inline constexpr std::size_t kMaxAcceptsPerOffer = 20;
inline constexpr std::uint64_t kAcceptLifetimeSecs = 600;
inline constexpr std::size_t kMaxFeeSettings = 100;
inline constexpr std::uint64_t kPendingStatusAgeSecs = 608'400;
// How old a message may be, by board room: offers and notices, accepts,
// heartbeats.
inline constexpr std::uint64_t kRoomAgeSecs[3] = {608'400, 86'400, 900};

struct OfferOutcome {
  enum class Kind : std::uint8_t { Withdrawn = 0, Taken = 1 };
  Kind kind = Kind::Withdrawn;
  Hash256 accept;  // Taken: the chosen accept
  bool operator==(const OfferOutcome&) const = default;
};

struct OfferEntry {
  Hash256 maker;
  std::uint64_t time = 0;
  std::uint64_t seq = 0;
  std::set<std::uint16_t> relays;
  SwapOffer offer;
};

struct BoardAccept {
  Hash256 id;
  Hash256 signer;
  std::uint64_t time = 0;  // capped at the time it was received
  SwapAccept accept;
  bool operator==(const BoardAccept&) const = default;
};

struct BoardOffer {
  Hash256 id;
  Hash256 maker;
  std::uint64_t time = 0;
  std::uint64_t last_seen = 0;  // the later of time and the latest heartbeat
  SwapOffer offer;
  bool operator==(const BoardOffer&) const = default;
};

class BoardState {
 public:
  BoardState(Network network, LookupSettings lookup) : network_(network), lookup_(lookup) {}

  Network network() const { return network_; }
  const LookupSettings& lookup() const { return lookup_; }

  // Checks the bytes received in board room `room` (0 to 2) of this board's
  // network, with that room's age window, and applies them: the message's
  // id when it changed the board.
  std::optional<Hash256> apply_signed(std::uint8_t room, ByteView bytes, std::uint64_t now,
                                      std::uint16_t relay);
  // Applies a verified message; `relay` is none for the wallet's own.
  std::optional<Hash256> apply(const SwapBoardMessage& message, std::optional<std::uint16_t> relay,
                               std::uint64_t now);

  // Drops expired offers and pending statuses older than their age.
  void prune(std::uint64_t now);

  // The open offers (not expired, no status), in arrival order.
  std::vector<BoardOffer> offers(std::uint64_t now) const;
  // One held offer, whatever its expiry and status.
  std::optional<BoardOffer> offer(const Hash256& offer_id) const;
  std::optional<OfferOutcome> outcome(const Hash256& offer_id) const;
  std::vector<BoardAccept> accept_for(const Hash256& offer_id) const;
  std::uint64_t posting_fee(std::uint64_t default_fee) const;
  // The fee of the last setting dated at or before `time`.
  std::uint64_t fee_at(std::uint64_t time, std::uint64_t default_fee) const;
  // The offer's posting fee was found paid: it is never pushed out by
  // the limits.
  void note_fee_found(const Hash256& offer_id);

  // The number a relay address goes by (as the channels' state numbers
  // them) and the fetch cursor of each relay.
  std::uint16_t relay_number(const std::string& address) {
    return rooms::number_relay(relay_numbers_, address);
  }
  std::uint64_t cursor(const std::string& address) const;
  void set_cursor(const std::string& address, std::uint64_t seq) { cursors_[address] = seq; }

  // Counts, for diagnostics and tests.
  std::size_t offer_count() const { return offers_.size(); }
  std::size_t pending_count() const { return pending_statuses_.size(); }
  std::size_t fee_count() const { return fees_.size(); }
  std::size_t single_relay_count(std::uint16_t relay) const;
  const OfferEntry* entry(const Hash256& offer_id) const;

 private:
  using SeqId = std::pair<std::uint64_t, Hash256>;
  struct Pending {
    OfferOutcome status;
    std::uint64_t received = 0;
  };

  std::optional<Hash256> apply_offer(const Hash256& id, const SwapBoardMessage& message,
                                     const SwapOffer& offer, std::optional<std::uint16_t> relay);
  bool check_entry(const Hash256& offer_id, const Hash256& signer, OfferOutcome status,
                   std::uint64_t now);
  bool apply_accept(const Hash256& id, const SwapBoardMessage& message, const SwapAccept& accept,
                    std::uint64_t now);
  void remove_offer(const Hash256& offer_id);
  // The first offer of `set` not kept, if any.
  std::optional<Hash256> first_unkept(const std::set<SeqId>& set) const;
  BoardOffer board_offer(const Hash256& id, const OfferEntry& entry) const;

  std::map<Hash256, OfferEntry> offers_;
  std::set<SeqId> by_seq_;
  std::map<std::uint16_t, std::set<SeqId>> single_relay_;
  std::map<Hash256, Hash256> makers_;
  std::set<Hash256> kept_;
  std::map<Hash256, OfferOutcome> statuses_;
  std::map<std::pair<Hash256, Hash256>, Pending> pending_statuses_;  // (offer, signer)
  // The pending statuses by the time received: the earliest is dropped first.
  std::set<std::pair<std::uint64_t, std::pair<Hash256, Hash256>>> pending_by_time_;
  std::map<Hash256, std::uint64_t> online_;
  std::map<Hash256, std::vector<BoardAccept>> accepts_;
  std::map<std::pair<std::uint64_t, Hash256>, std::uint64_t> fees_;
  std::uint64_t next_seq_ = 0;
  std::map<std::string, std::uint64_t> cursors_;
  std::map<std::string, std::uint16_t> relay_numbers_;
  Network network_;
  LookupSettings lookup_;
};

}  // namespace solvenby::chat_sync::swap_board
