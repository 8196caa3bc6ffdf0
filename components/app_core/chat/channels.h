// The official channels: the four public rooms of the network on the chat
// relays, read into one in-memory cache for the whole app core and posted
// to with posts and votes signed by the wallet's channel key.
//
// The cache is made at the first channel command and kept (locking the
// wallet does not clear it); it is read from the relays at most every 20
// seconds unless a post forces it. The first fetch marks everything then
// present as read, and one's own posts never count as unread. The channels
// are closed on the main network.
//
// Thread-safety: the channels lock serialises the four operations and is
// held across their relay work; it is taken alone. The wallet lock (for the
// channel key) and the chat lock (for the relays) are each taken and
// released before it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/chat/channel_views.h"
#include "chat_sync/link/relay_link.h"
#include "chat_sync/link/resolver.h"
#include "chat_sync/rooms/room_state.h"
#include "common/mutex.h"
#include "common/result.h"
#include "wire/ed25519.h"
#include "wire/room_posts.h"

namespace solvenby {
class WallClock;
}
namespace solvenby::app {
class Chat;
class WalletSession;
}  // namespace solvenby::app

namespace solvenby::app::channels {

inline constexpr std::uint64_t kRefreshSecs = 20;

inline constexpr contract::FixedMessage kRelaysNotAnsweringSaid{"chat.problem.channelsNotAnswering"};
// The refusals as messages, each by its phrase's key.
inline constexpr contract::FixedMessage kNoSuchChannelSaid{"refusals.channelNone"};
inline constexpr contract::FixedMessage kMainNetworkClosedSaid{"refusals.channelMainnetClosed"};
inline constexpr contract::FixedMessage kChooseRelaysFirstSaid{"refusals.channelChooseRelays"};
inline constexpr contract::FixedMessage kOnlyTeamPostsSaid{"refusals.channelOnlyTeam"};
inline constexpr contract::FixedMessage kPostTooLongSaid{"refusals.channelPostTooLong"};
inline constexpr contract::FixedMessage kNoVotesHereSaid{"refusals.channelNoVotes"};
inline constexpr contract::FixedMessage kPostNotHereSaid{"refusals.channelPostNotHere"};
inline constexpr contract::FixedMessage kPostGoneSaid{"refusals.channelPostGone"};
inline constexpr contract::FixedMessage kAlreadyVotedSaid{"refusals.channelAlreadyVoted"};
inline constexpr contract::FixedMessage kRelaysDidntTakeSaid{"refusals.channelRelaysDidntTake"};
inline constexpr contract::FixedMessage kNotShownAfterPostSaid{"refusals.channelNotShown"};
inline constexpr std::string_view kNotPostedPrefix = "not posted: ";

// "Stored", "AlreadyHeld", "MailboxFull", ... : a relay's answer by name.
std::string_view post_result_name(chat_sync::RelayPostResult r);

// What posting one signed post to the relays came to: the relays that took
// it, in relay order, and a line for each that did not.
struct PostedTo {
  std::vector<std::string> took;
  std::vector<std::string> problems;
};

// Checks the post as a reader will (its room's age window applied) and
// posts it, stamped, to each relay in turn. A post the check refuses gives
// the one line "not posted: " and the refusal, and no relay is tried.
PostedTo post_to_relays(const chat_sync::rooms::RoomState& rooms,
                        chat_sync::RelayResolver& resolver, std::span<const std::string> relays,
                        const RoomPost& post, std::uint64_t now);

struct ChannelsCache {
  ChannelsCache(Network network, chat_sync::LookupSettings lookup) : rooms(network, lookup) {}

  std::optional<std::uint64_t> last_fetch;
  chat_sync::rooms::RoomState rooms;
  std::vector<contract::Message> problems;  // empty or kRelaysNotAnsweringSaid
  std::array<std::optional<std::set<Hash256>>, kChannelCount> seen;
  // Whether a fetch that a relay answered has been marked read yet.
  bool baseline = false;

  // Reads the relays into the rooms unless on the main network, without
  // relays, or (without `force`) within 20 s of the last fetch. The first
  // fetch marks every post then present as read; while no relay has
  // answered yet, so does every later one, so relays that are down at
  // start don't turn a month of posts into unread ones once they answer.
  void refresh(chat_sync::RelayResolver& resolver, std::span<const std::string> relays,
               std::uint64_t now, bool force);
  // Posts to the relays, then reads them again: fails when no relay took
  // the post, or when it is not in the rooms afterwards. An own text post
  // is marked read.
  MessageOr<void> send_post(chat_sync::RelayResolver& resolver, const RoomPost& post,
                            std::span<const std::string> relays, std::uint64_t now);
  // Adds every post of the channel's view to its seen set.
  void mark_read(Channel channel, std::span<const chat_sync::rooms::RoomViewItem> posts);
  // The rows' view of the cache.
  ChannelsSnapshot snapshot() const;
};

// The app core's channels: the cache behind the channels lock and the
// relay name lookup it reads through, and the operations behind the channel
// commands. They read the open wallet's channel key (the session), the
// chat's relays and the time before they take the channels lock.
class Channels {
 public:
  Channels(WalletSession& session, const Chat& chat, const WallClock& wall, Network network,
           chat_sync::LookupSettings lookup,
           std::unique_ptr<chat_sync::RelayResolver> resolver = nullptr);
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // The four channels with their unread counts; never fails.
  std::vector<ChannelView> list() EXCLUDES(mu_);
  // The posts of one channel, oldest first, which become read.
  MessageOr<std::vector<ChannelPostView>> messages(std::string_view id) EXCLUDES(mu_);
  MessageOr<void> post(std::string_view id, std::string_view text) EXCLUDES(mu_);
  MessageOr<void> vote(std::string_view id, std::string_view post_id) EXCLUDES(mu_);

  // The Ed25519 key whose seed is the open wallet's room key; none when no
  // wallet is open.
  std::optional<ed25519::SigningKey> channel_key() const;

  // Runs fn(cache, resolver) under the channels lock, making the cache
  // first when there is none.
  template <class Fn>
  decltype(auto) with_cache(Fn&& fn) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (!cache_) cache_.emplace(network_, lookup_);
    return fn(*cache_, *resolver_);
  }
  // Whether a channel command made the cache yet.
  bool made() const EXCLUDES(mu_);

 private:
  // What every channel command reads before it takes the channels lock.
  struct Start {
    std::optional<ed25519::SigningKey> key;
    std::vector<std::string> relays;
    std::uint64_t now = 0;
  };
  Start start() const;
  // Why posting or voting can't happen here, when it can't.
  std::optional<contract::FixedMessage> closed_reason(std::span<const std::string> relays) const;

  WalletSession& session_;
  const Chat& chat_;
  const WallClock& wall_;
  const Network network_;
  const chat_sync::LookupSettings lookup_;
  const std::unique_ptr<chat_sync::RelayResolver> resolver_;
  mutable Mutex mu_;
  std::optional<ChannelsCache> cache_ GUARDED_BY(mu_);
};

}  // namespace solvenby::app::channels
