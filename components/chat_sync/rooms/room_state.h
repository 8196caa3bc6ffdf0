// The public channels' state: the posts, votes and hide markers read from
// the chat relays, kept in memory for the app's channel pages.
//
// Room 0 carries the team's messages (a team post there may name any of the
// four channels); rooms 1 to 3 everybody's posts for their own channel.
// Every message given here has passed room::verify_post. Limits keep one
// author, one relay or a flood of votes from filling the state: each is
// enforced by dropping the first-arrived element of one ordered set, and a
// full vote store drops the votes of the voted post that arrived first,
// which the state finds through its voted posts kept in arrival order.
//
// The owner serialises every call; nothing here locks, blocks or reads a
// clock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat_sync/link/relay_link.h"
#include "common/hash256.h"
#include "wire/room_posts.h"

namespace solvenby::chat_sync::rooms {

inline constexpr std::size_t kMaxTeamPostsPerChannel = 1'000;
inline constexpr std::size_t kMaxPostsPerChannel = 5'000;
inline constexpr std::size_t kMaxPostsPerAuthor = 100;
inline constexpr std::size_t kMaxSingleRelayPosts = 1'666;
inline constexpr std::size_t kMaxVotersPerPost = 5'000;
inline constexpr std::uint64_t kMaxVotes = 100'000;
inline constexpr std::size_t kMaxPendingVotersPerPost = 5'000;
inline constexpr std::uint64_t kMaxPendingVotes = 10'000;
inline constexpr std::size_t kMaxHidden = 10'000;
inline constexpr std::uint16_t kLastRelayNumber = 65'535;

struct RoomPostEntry {
  std::string text;
  Hash256 author;
  std::uint64_t time = 0;
  std::uint64_t seq = 0;
  std::set<std::uint16_t> relays;
  bool team = false;
  std::uint8_t channel = 0;
};

struct RoomViewItem {
  std::optional<std::uint64_t> votes;  // channels 2 and 3 only
  std::string text;
  Hash256 id;
  Hash256 author;
  std::uint64_t time = 0;
  bool team = false;
  bool my_vote = false;
  bool operator==(const RoomViewItem&) const = default;
};

// The number of a relay address in `numbers`: the next free one the first
// time it is seen (65,535 for every relay past the first 65,535), recorded
// and kept from then on.
std::uint16_t number_relay(std::map<std::string, std::uint16_t>& numbers,
                           const std::string& address);

class RoomState {
 public:
  RoomState(Network network, LookupSettings lookup) : network_(network), lookup_(lookup) {}

  Network network() const { return network_; }
  const LookupSettings& lookup() const { return lookup_; }

  // Applies one verified post delivered by relay `relay`: the post's id when
  // it changed the state, nothing when it was known already, refused by a
  // limit, or a vote outside channels 2 and 3.
  std::optional<Hash256> apply_post(const RoomPost& post, std::uint16_t relay);

  // The channel's shown posts, oldest first; `voter` marks its own votes.
  std::vector<RoomViewItem> channel_view(Channel channel,
                                         const std::optional<Hash256>& voter = std::nullopt) const;
  // Whether the post is held: a text by its id, a vote by its author among
  // the voters, a hide by its marker.
  bool knows(const RoomPost& post) const;
  bool is_shown(Channel channel, const Hash256& post_id) const;
  bool has_voted(Channel channel, const Hash256& post_id, const Hash256& voter) const;

  // The number a relay address goes by in this state (number_relay).
  std::uint16_t relay_number(const std::string& address) {
    return number_relay(relay_numbers_, address);
  }
  // Where the last fetch stopped reading that relay (0 when never read).
  std::uint64_t cursor(const std::string& address) const;
  void set_cursor(const std::string& address, std::uint64_t seq) { cursors_[address] = seq; }

  // Counts, for the owner's diagnostics and for tests.
  std::size_t post_count() const { return posts_.size(); }
  const RoomPostEntry* post(const Hash256& id) const;
  std::uint64_t vote_total() const { return vote_total_; }
  std::uint64_t pending_total() const { return pending_total_; }
  std::size_t voters(Channel channel, const Hash256& post_id) const;
  std::size_t pending_voters(Channel channel, const Hash256& post_id) const;
  std::size_t hidden_count() const { return hidden_.size(); }
  // Elements of the waiting keys' queue, stale ones included.
  std::size_t pending_queue_length() const { return pending_order_.size(); }
  // Posts of (channel, relay) that no other relay delivered.
  std::size_t single_relay_count(Channel channel, std::uint16_t relay) const;

 private:
  using Key = std::pair<std::uint8_t, Hash256>;     // (channel, post id)
  using SeqId = std::pair<std::uint64_t, Hash256>;  // arrival order, then id

  bool add_vote(std::uint8_t channel, const Hash256& post_id, const Hash256& voter);
  bool add_pending(std::uint8_t channel, const Hash256& post_id, const Hash256& voter);
  // By value: callers pass ids that live in the indexes it erases from.
  void remove_post(Hash256 post_id);
  // Drops the votes of one post and its place in the arrival order.
  // Removes the oldest pending keys while more than 10,000 votes wait.
  void trim_pending();
  void sweep_pending_order();
  void drop_votes(std::uint8_t channel, const Hash256& post_id, std::uint64_t seq);
  // Removes first-arrived posts of `set_key`'s set in `index` while it holds
  // more than `limit`.
  template <class K>
  void trim(std::map<K, std::set<SeqId>>& index, const K& set_key, std::size_t limit);

  // A pending key's voters and the number it entered the queue under.
  struct Pending {
    std::set<Hash256> voters;
    std::uint64_t entered = 0;
  };
  // The pending keys in the order they entered, each with its number: an
  // element whose key is gone or entered again later is stale and skipped.
  // Stale elements are swept out once they outnumber the live keys, so the
  // queue stays within a small multiple of the pending keys.
  std::deque<std::pair<Key, std::uint64_t>> pending_order_;
  std::uint64_t next_entered_ = 0;
  std::map<Hash256, RoomPostEntry> posts_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::set<SeqId>> by_class_;
  std::map<Key, std::set<SeqId>> by_author_;
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::set<SeqId>> single_relay_;
  std::map<Key, std::set<Hash256>> votes_;
  // The posts that have a key in votes_, by their arrival: the vote
  // eviction's order.
  std::set<SeqId> voted_;
  std::uint64_t vote_total_ = 0;
  std::map<Key, Pending> pending_votes_;
  std::uint64_t pending_total_ = 0;
  std::set<Key> hidden_;
  std::uint64_t next_seq_ = 0;
  std::map<std::string, std::uint64_t> cursors_;
  std::map<std::string, std::uint16_t> relay_numbers_;
  Network network_;
  LookupSettings lookup_;
};

}  // namespace solvenby::chat_sync::rooms
