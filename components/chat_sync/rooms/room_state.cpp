/*
 * Holds the channels' posts, votes and hide markers in memory and bounds them as posts arrive.
 * apply_post is the way in: a text enters posts_ and the ordered indexes that the limits trim, and
 * a vote goes to votes_ when its post is held or waits in pending_votes_ until it comes. The
 * indexes repeat what posts_ says, so a post leaves through remove_post, which clears them and its
 * votes together. channel_view builds the page from these sets on each call.
 */
#include "chat_sync/rooms/room_state.h"

#include <algorithm>
#include <iterator>

namespace solvenby::chat_sync::rooms {

namespace {

std::uint8_t byte_of(Channel c) {
  return static_cast<std::uint8_t>(c);
}

bool votes_shown(std::uint8_t channel) {
  return channel == byte_of(Channel::ideas) || channel == byte_of(Channel::requests);
}

std::uint8_t team_byte(bool team) {
  return team ? 1 : 0;
}

// Stops at 0: a wrapped total would look like a full store and set off eviction.
std::uint64_t less_floor(std::uint64_t total, std::size_t n) {
  return total > n ? total - n : 0;
}

}  // namespace

std::optional<Hash256> RoomState::apply_post(const RoomPost& post, std::uint16_t relay) {
  const Hash256 id = post.id();
  const std::uint8_t channel = byte_of(post.channel);
  switch (post.kind) {
    case RoomPostKind::Vote: {
      if (!votes_shown(channel)) return std::nullopt;
      // A target held under another channel counts as not arrived, so the vote waits under the
      // channel it names itself.
      const auto held = posts_.find(post.target);
      const bool ok = held != posts_.end() && held->second.channel == channel
                          ? add_vote(channel, post.target, post.author)
                          : add_pending(channel, post.target, post.author);
      return ok ? std::optional<Hash256>(id) : std::nullopt;
    }
    case RoomPostKind::Hide: {
      // A full set refuses new markers and keeps the old ones, since dropping one would show its
      // post again. The target need not be held: a marker may come before its post.
      if (hidden_.size() >= kMaxHidden) return std::nullopt;
      if (!hidden_.insert({channel, post.target}).second) return std::nullopt;
      return id;
    }
    case RoomPostKind::Text:
      break;
  }

  if (const auto known = posts_.find(id); known != posts_.end()) {
    RoomPostEntry& entry = known->second;
    if (!entry.relays.insert(relay).second) return std::nullopt;
    // With a second relay the post stops counting against the first one's limit. The set now has
    // two numbers, so the other one is at whichever end is not `relay`: for {3, 7} and relay 7 it
    // is 3. Left in that set, the post could still be dropped by the first relay's trim.
    if (!entry.team && entry.relays.size() == 2) {
      const std::uint16_t other =
          *entry.relays.begin() == relay ? *entry.relays.rbegin() : *entry.relays.begin();
      const auto set = single_relay_.find({channel, other});
      if (set != single_relay_.end()) {
        set->second.erase({entry.seq, id});
        if (set->second.empty()) single_relay_.erase(set);
      }
    }
    // Nothing is returned even when a new relay was noted, so callers do not count the post twice.
    return std::nullopt;
  }

  const bool team = post.is_team_post();
  // Arrival gives the order, not the post's own time, so a backdated post gains no place in the
  // view or in the trims.
  const std::uint64_t seq = next_seq_++;
  posts_.emplace(id, RoomPostEntry{post.text, post.author, post.time, seq, {relay}, team, channel});
  const std::pair<std::uint8_t, std::uint8_t> class_key{channel, team_byte(team)};
  by_class_[class_key].insert({seq, id});
  if (team) {
    trim(by_class_, class_key, kMaxTeamPostsPerChannel);
  } else {
    // All indexes get the post before the first trim, because remove_post clears an id from each
    // of them and a later insert could leave a dead id behind. The author's limit goes first: an
    // author's 101st post costs that author the oldest one, before the relay and channel limits
    // reach other people's posts.
    const Key author_key{channel, post.author};
    const std::pair<std::uint8_t, std::uint16_t> relay_key{channel, relay};
    by_author_[author_key].insert({seq, id});
    single_relay_[relay_key].insert({seq, id});
    trim(by_author_, author_key, kMaxPostsPerAuthor);
    trim(single_relay_, relay_key, kMaxSingleRelayPosts);
    trim(by_class_, class_key, kMaxPostsPerChannel);
  }

  if (const auto waiting = pending_votes_.find({channel, id}); waiting != pending_votes_.end()) {
    // The waiting votes leave the pending store and its total before add_vote counts them in the
    // other, so no vote is in both. add_vote needs the post in posts_, which is why this comes
    // last.
    const std::set<Hash256> voters = std::move(waiting->second.voters);
    pending_votes_.erase(waiting);
    pending_total_ = less_floor(pending_total_, voters.size());
    if (posts_.contains(id))
      for (const Hash256& voter : voters) add_vote(channel, id, voter);
  }
  return id;
}

template <class K>
void RoomState::trim(std::map<K, std::set<SeqId>>& index, const K& set_key, std::size_t limit) {
  for (;;) {
    // Looked up again on each pass, as remove_post erases a set it has emptied.
    const auto set = index.find(set_key);
    if (set == index.end() || set->second.size() <= limit) return;
    // remove_post takes the post out of this set, so the loop ends.
    remove_post(set->second.begin()->second);
  }
}

bool RoomState::add_vote(std::uint8_t channel, const Hash256& post_id, const Hash256& voter) {
  const Key key{channel, post_id};
  const auto held = votes_.find(key);
  if (held != votes_.end() &&
      (held->second.size() >= kMaxVotersPerPost || held->second.contains(voter)))
    return false;

  const auto post = posts_.find(post_id);
  if (post == posts_.end()) return false;
  const SeqId own{post->second.seq, post_id};
  // Makes room by dropping all votes of one post at a time; the posts themselves stay. The post
  // being voted on is passed over, or the new vote would wipe out the votes it joins.
  while (vote_total_ >= kMaxVotes) {
    // The voted post that arrived first, other than the one voted on; the
    // arrival order has one element per voted post.
    auto first = voted_.begin();
    if (first != voted_.end() && *first == own) ++first;
    if (first == voted_.end()) return false;
    // A copy, because drop_votes erases this element from voted_.
    const SeqId victim = *first;
    // The lookup finds the post, since remove_post drops a post's votes along with it.
    drop_votes(posts_.at(victim.second).channel, victim.second, victim.first);
  }

  // The key is made after the last refusal, so a refused vote leaves no empty set in votes_
  // without a place in voted_.
  auto& voters = votes_[key];
  if (voters.empty()) voted_.insert(own);
  voters.insert(voter);
  ++vote_total_;
  return true;
}

void RoomState::drop_votes(std::uint8_t channel, const Hash256& post_id, std::uint64_t seq) {
  const auto held = votes_.find({channel, post_id});
  if (held == votes_.end()) return;
  vote_total_ = less_floor(vote_total_, held->second.size());
  votes_.erase(held);
  voted_.erase({seq, post_id});
}

bool RoomState::add_pending(std::uint8_t channel, const Hash256& post_id, const Hash256& voter) {
  const Key key{channel, post_id};
  // One call adds one vote, so the total can pass the limit only when it was already reached: at
  // 10,000 the new vote makes 10,001, and trim_pending drops the oldest key with all its voters.
  const bool before_full = pending_total_ >= kMaxPendingVotes;
  auto [it, made] = pending_votes_.try_emplace(key);
  Pending& pending = it->second;
  if (!made &&
      (pending.voters.size() >= kMaxPendingVotersPerPost || pending.voters.contains(voter)))
    return false;
  pending.voters.insert(voter);
  ++pending_total_;
  if (made) {
    pending.entered = next_entered_++;
    pending_order_.emplace_back(key, pending.entered);
  }
  if (before_full) trim_pending();
  sweep_pending_order();
  return true;
}

void RoomState::trim_pending() {
  while (pending_total_ > kMaxPendingVotes && !pending_order_.empty()) {
    const auto [key, entered] = pending_order_.front();
    pending_order_.pop_front();
    const auto it = pending_votes_.find(key);
    // A stale element is thrown away without touching the key, which may have entered again and
    // hold a later place.
    if (it == pending_votes_.end() || it->second.entered != entered) continue;
    pending_total_ = less_floor(pending_total_, it->second.voters.size());
    pending_votes_.erase(it);
  }
}

void RoomState::sweep_pending_order() {
  // With 10 live keys the queue may hold 84 elements; the 85th starts a sweep. Each live key has
  // one live element, so a sweep removes more than half the queue and its cost is spread over many
  // inserts.
  if (pending_order_.size() <= 2 * pending_votes_.size() + 64) return;
  std::erase_if(pending_order_, [this](const std::pair<Key, std::uint64_t>& e) {
    const auto it = pending_votes_.find(e.first);
    return it == pending_votes_.end() || it->second.entered != e.second;
  });
}

void RoomState::remove_post(Hash256 post_id) {
  const auto it = posts_.find(post_id);
  if (it == posts_.end()) return;
  // Moved out before the erase, since the channel, author, relays and seq below say which sets
  // hold the post. Its hide marker stays, so the post is still hidden if a relay delivers it again
  // as new.
  const RoomPostEntry entry = std::move(it->second);
  posts_.erase(it);
  const SeqId seq_id{entry.seq, post_id};
  const auto erase_from = [&seq_id](auto& index, const auto& key) {
    const auto set = index.find(key);
    if (set == index.end()) return;
    set->second.erase(seq_id);
    if (set->second.empty()) index.erase(set);
  };
  erase_from(by_class_,
             std::pair<std::uint8_t, std::uint8_t>{entry.channel, team_byte(entry.team)});
  if (!entry.team) {
    erase_from(by_author_, Key{entry.channel, entry.author});
    // With two or more relays apply_post has already taken the post out of this index.
    if (entry.relays.size() == 1)
      erase_from(single_relay_,
                 std::pair<std::uint8_t, std::uint16_t>{entry.channel, *entry.relays.begin()});
  }
  drop_votes(entry.channel, post_id, entry.seq);
}

std::vector<RoomViewItem> RoomState::channel_view(Channel channel,
                                                  const std::optional<Hash256>& voter) const {
  const std::uint8_t c = byte_of(channel);
  std::vector<SeqId> order;
  // Static, so the reference returned for a missing set outlives the lambda.
  static const std::set<SeqId> kNone;
  const auto set_of = [&](std::uint8_t team) -> const std::set<SeqId>& {
    const auto it = by_class_.find({c, team});
    return it == by_class_.end() ? kNone : it->second;
  };
  const auto& others = set_of(0);
  const auto& team = set_of(1);
  order.reserve(others.size() + team.size());
  // Both sets are sorted by arrival, so merging them keeps that order: others 0 and 3 with team 1
  // give 0, 1, 3.
  std::merge(others.begin(), others.end(), team.begin(), team.end(), std::back_inserter(order));

  std::vector<RoomViewItem> view;
  view.reserve(order.size());
  for (const auto& [seq, id] : order) {
    if (hidden_.contains({c, id})) continue;
    const RoomPostEntry& entry = posts_.at(id);
    RoomViewItem item{std::nullopt, entry.text, id, entry.author, entry.time, entry.team, false};
    const auto voters = votes_.find({c, id});
    // Stays empty in channels without votes, which differs from the 0 of a post nobody voted for.
    if (votes_shown(c)) item.votes = voters == votes_.end() ? 0 : voters->second.size();
    item.my_vote = voter && voters != votes_.end() && voters->second.contains(*voter);
    view.push_back(std::move(item));
  }
  return view;
}

bool RoomState::knows(const RoomPost& post) const {
  const std::uint8_t c = byte_of(post.channel);
  switch (post.kind) {
    case RoomPostKind::Text:
      return posts_.contains(post.id());
    case RoomPostKind::Vote:
      // A vote still waiting for its post is not known yet, as this looks in votes_ alone.
      return has_voted(post.channel, post.target, post.author);
    case RoomPostKind::Hide:
      return hidden_.contains({c, post.target});
  }
  return false;
}

bool RoomState::is_shown(Channel channel, const Hash256& post_id) const {
  const auto it = posts_.find(post_id);
  return it != posts_.end() && it->second.channel == byte_of(channel) &&
         !hidden_.contains({byte_of(channel), post_id});
}

bool RoomState::has_voted(Channel channel, const Hash256& post_id, const Hash256& voter) const {
  const auto it = votes_.find({byte_of(channel), post_id});
  return it != votes_.end() && it->second.contains(voter);
}

std::uint16_t number_relay(std::map<std::string, std::uint16_t>& numbers,
                           const std::string& address) {
  const auto it = numbers.find(address);
  if (it != numbers.end()) return it->second;
  // The map's size is the next number: 0 for the first address, 1 for the second. Addresses that
  // share 65,535 count as one relay, so a post from two of them still has a single relay.
  const auto number =
      static_cast<std::uint16_t>(std::min<std::size_t>(numbers.size(), kLastRelayNumber));
  numbers.emplace(address, number);
  return number;
}

std::uint64_t RoomState::cursor(const std::string& address) const {
  const auto it = cursors_.find(address);
  return it == cursors_.end() ? 0 : it->second;
}

// The pointer is into posts_: later inserts leave it valid, but it dangles once a limit removes
// that post.
const RoomPostEntry* RoomState::post(const Hash256& id) const {
  const auto it = posts_.find(id);
  return it == posts_.end() ? nullptr : &it->second;
}

std::size_t RoomState::voters(Channel channel, const Hash256& post_id) const {
  const auto it = votes_.find({byte_of(channel), post_id});
  return it == votes_.end() ? 0 : it->second.size();
}

std::size_t RoomState::pending_voters(Channel channel, const Hash256& post_id) const {
  const auto it = pending_votes_.find({byte_of(channel), post_id});
  return it == pending_votes_.end() ? 0 : it->second.voters.size();
}

std::size_t RoomState::single_relay_count(Channel channel, std::uint16_t relay) const {
  const auto it = single_relay_.find({byte_of(channel), relay});
  return it == single_relay_.end() ? 0 : it->second.size();
}

}  // namespace solvenby::chat_sync::rooms
