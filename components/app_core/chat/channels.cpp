/*
 * Runs the channel commands over one shared cache of the relays' posts. A command first reads the
 * key, the relays and the time, then takes the lock, refreshes the cache and works on it. Posts
 * and votes are checked locally, signed, sent to the relays and then fetched back, so success
 * means that the post was seen in the rooms again. Read marks live in the cache beside the posts
 * and decide the unread counts.
 */
#include "app_core/chat/channels.h"

#include <utility>

#include "app_core/chat/chat.h"
#include "app_core/chat/group_ops.h"
#include "app_core/session/wallet_session.h"
#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/stamp_post.h"
#include "chat_sync/rooms/fetch_room_posts.h"
#include "common/clock.h"
#include "common/hex.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app::channels {
namespace {

using chat_sync::RelayPostResult;
using chat_sync::rooms::RoomViewItem;

// Gives the order of the rows in the list, and names the channels whose posts the first fetch
// marks as read.
constexpr std::array<Channel, kChannelCount> kAll = {Channel::dev, Channel::general,
                                                     Channel::ideas, Channel::requests};

// Used as an index into `seen`, so the channel must be one of the kChannelCount known ones.
std::size_t index(Channel c) { return static_cast<std::size_t>(c); }

std::optional<Hash256> public_key(const std::optional<ed25519::SigningKey>& key) {
  if (!key) return std::nullopt;
  return key->public_key();
}

MessageOr<Channel> channel_of(std::string_view id) {
  if (auto c = channel_from_name(id)) return *c;
  return fail(contract::Message(kNoSuchChannelSaid));
}

}  // namespace

// The switch has no default; a value outside the named ones falls through to the last return and
// reads as "Failed".
std::string_view post_result_name(RelayPostResult r) {
  switch (r) {
    case RelayPostResult::Stored:
      return "Stored";
    case RelayPostResult::AlreadyHeld:
      return "AlreadyHeld";
    case RelayPostResult::MailboxFull:
      return "MailboxFull";
    case RelayPostResult::RelayFull:
      return "RelayFull";
    case RelayPostResult::BadStamp:
      return "BadStamp";
    case RelayPostResult::BadSize:
      return "BadSize";
    case RelayPostResult::RateLimited:
      return "RateLimited";
    case RelayPostResult::NotRelay:
      return "NotRelay";
    case RelayPostResult::Failed:
      return "Failed";
    case RelayPostResult::Refused:
      return "Refused";
  }
  return "Failed";
}

// Leaves `rooms` as it is: a post that a relay took shows up only after a later fetch. One relay's
// failure becomes a problem line and the loop goes on to the next.
PostedTo post_to_relays(const chat_sync::rooms::RoomState& rooms,
                        chat_sync::RelayResolver& resolver, std::span<const std::string> relays,
                        const RoomPost& post, std::uint64_t now) {
  PostedTo out;
  // Team posts and hides belong to the dev room whatever their `channel` says, and the room chosen
  // here also sets the age window and the room that is stamped for.
  const Channel room =
      post.is_team_post() || post.kind == RoomPostKind::Hide ? Channel::dev : post.channel;
  const std::uint64_t window =
      room == Channel::dev ? chat_sync::kDevRoomAgeSecs : chat_sync::kChannelRoomAgeSecs;
  // With a clock reading below the window the subtraction would wrap to a huge time and make every
  // post look too old, so the limit stops at 0.
  const std::uint64_t oldest = now > window ? now - window : 0;
  const Bytes bytes = post.encode();
  if (auto checked = room::verify_post(bytes, rooms.network(), room, now, oldest); !checked) {
    out.problems.push_back(std::string(kNotPostedPrefix) + checked.error().message());
    return out;
  }
  for (const std::string& name : relays) {
    auto link = chat_sync::lookup_relay(rooms.lookup(), resolver, name, false);
    if (!link) {
      out.problems.push_back(chat_sync::relay_line(name, link.error().text()));
      continue;
    }
    auto answer = chat_sync::rooms::stamp_post(**link, rooms.network(), room, bytes);
    // The link is dropped as soon as the answer is in, before the next relay is looked up.
    link->reset();
    if (!answer) {
      out.problems.push_back(chat_sync::relay_line(name, answer.error().text()));
    } else if (*answer == RelayPostResult::Stored || *answer == RelayPostResult::AlreadyHeld) {
      // AlreadyHeld counts as taken, since the relay has the post either way; sending the same
      // post again is therefore no failure.
      out.took.push_back(name);
    } else {
      out.problems.push_back(chat_sync::relay_line(name, post_result_name(*answer)));
    }
  }
  return out;
}

void ChannelsCache::refresh(chat_sync::RelayResolver& resolver,
                            std::span<const std::string> relays, std::uint64_t now, bool force) {
  // Returns before last_fetch is touched, so choosing relays later leads to a fetch at once
  // instead of after a wait.
  if (rooms.network() == Network::mainnet || relays.empty()) return;
  if (last_fetch && !force) {
    const std::uint64_t t = *last_fetch;
    // A fetch at 100 holds for times 100 to 119, and 120 reads again. A clock set back to 99 also
    // reads again, as `t <= now` fails; otherwise a fetch stamped far ahead could block reading
    // for long. The sum is capped at UINT64_MAX so that it can't wrap.
    const std::uint64_t until = t > UINT64_MAX - kRefreshSecs ? UINT64_MAX : t + kRefreshSecs;
    if (t <= now && now < until) return;
  }
  const chat_sync::RoomFetchReport report = chat_sync::fetch_room_posts(rooms, resolver, relays, now);
  // Set even when no relay answered, so relays that are down are tried again after the wait and
  // not on every command.
  last_fetch = now;
  problems.clear();
  // One answering relay is enough to show no problem, even if others failed. The list was cleared
  // just before, so an old problem goes away with the next good fetch.
  if (report.answered == 0 && !report.errors.empty())
    problems.emplace_back(kRelaysNotAnsweringSaid);
  // This runs before `baseline` is set, so the first answered fetch is itself marked as read.
  // Setting the flag earlier would leave all those posts unread.
  if (!baseline)
    for (const Channel c : kAll) mark_read(c, rooms.channel_view(c));
  if (report.answered > 0) baseline = true;
}

void ChannelsCache::mark_read(Channel channel, std::span<const RoomViewItem> posts) {
  std::optional<std::set<Hash256>>& set = seen[index(channel)];
  // The set is made even for an empty view. Inserting an id again changes nothing, so marking the
  // same view twice is harmless.
  if (!set) set.emplace();
  for (const RoomViewItem& p : posts) set->insert(p.id);
}

MessageOr<void> ChannelsCache::send_post(chat_sync::RelayResolver& resolver, const RoomPost& post,
                                         std::span<const std::string> relays, std::uint64_t now) {
  // A single relay that took the post is enough; the problem lines of the others are dropped here.
  if (post_to_relays(rooms, resolver, relays, post, now).took.empty())
    return fail(contract::Message(kRelaysDidntTakeSaid));
  // The caller has usually refreshed moments ago, so without `force` the 20 second wait would skip
  // this fetch and the check below would miss the new post.
  refresh(resolver, relays, now, true);
  if (!rooms.knows(post)) return fail(contract::Message(kNotShownAfterPostSaid));
  // Votes are left out: only a text post's id is added to the channel's seen set.
  if (post.kind == RoomPostKind::Text) {
    std::optional<std::set<Hash256>>& set = seen[index(post.channel)];
    if (!set) set.emplace();
    set->insert(post.id());
  }
  return {};
}

// The snapshot refers to `rooms` and `seen` and copies only the problem. It must be used while the
// channels lock is held and must not outlive the cache.
ChannelsSnapshot ChannelsCache::snapshot() const {
  return ChannelsSnapshot{
      rooms, seen,
      problems.empty() ? std::nullopt : std::optional<contract::Message>(problems.front())};
}

// A null resolver is replaced by the system one, so resolver_ can be dereferenced in with_cache
// without a check.
Channels::Channels(WalletSession& session, const Chat& chat, const WallClock& wall,
                   Network network, chat_sync::LookupSettings lookup,
                   std::unique_ptr<chat_sync::RelayResolver> resolver)
    : session_(session),
      chat_(chat),
      wall_(wall),
      network_(network),
      lookup_(lookup),
      resolver_(resolver ? std::move(resolver) : std::make_unique<chat_sync::SystemResolver>()) {}

bool Channels::made() const {
  MutexLock lock(mu_);
  return cache_.has_value();
}

// Called before the channels lock is taken, because the key and the relays come from objects with
// locks of their own. The one time read here serves the refresh, the post's own time and its age
// check, so these can't disagree within a command.
Channels::Start Channels::start() const {
  Start s;
  s.key = channel_key();
  s.relays = chat_.chat_relays();
  s.now = wall_.unix_seconds();
  return s;
}

// The network is tested first: on the main network without relays the answer is that the channels
// are closed there, not that relays should be chosen.
std::optional<contract::FixedMessage> Channels::closed_reason(
    std::span<const std::string> relays) const {
  if (network_ == Network::mainnet) return kMainNetworkClosedSaid;
  if (relays.empty()) return kChooseRelaysFirstSaid;
  return std::nullopt;
}

// Any failure of with_open becomes "no key", so callers can't tell its causes apart. The signing
// key is made inside the callback, while the wallet is open, and only that key leaves it.
std::optional<ed25519::SigningKey> Channels::channel_key() const {
  auto key = session_.with_open<>(
      [](Wallet& w) -> MessageOr<std::optional<ed25519::SigningKey>> {
        // The copy of the keys is wiped as it goes out of scope.
        const ChatKeys keys = w.chat_keys();
        return ed25519::SigningKey::from_seed(keys.room.view());
      });
  if (!key) return std::nullopt;
  return std::move(*key);
}

// A closed channel list still has its rows: the reason becomes the note, which turns off their
// rights. Listing marks nothing as read by itself, apart from the first-fetch rule in refresh.
std::vector<ChannelView> Channels::list() {
  const Start s = start();
  const std::optional<Hash256> own = public_key(s.key);
  std::optional<contract::Message> note;
  if (auto closed = closed_reason(s.relays)) note = contract::Message(*closed);
  return with_cache([&](ChannelsCache& cache, chat_sync::RelayResolver& resolver) {
    cache.refresh(resolver, s.relays, s.now, false);
    return channel_rows(kAll, cache.snapshot(), own, note);
  });
}

// An unknown id is refused before the wallet, the chat or the relays are touched. No key is needed
// to read; without one no post is labelled as the user's.
MessageOr<std::vector<ChannelPostView>> Channels::messages(std::string_view id) {
  auto channel = channel_of(id);
  if (!channel) return fail(std::move(channel).error());
  const Start s = start();
  const std::optional<Hash256> own = public_key(s.key);
  return with_cache(
      [&](ChannelsCache& cache,
          chat_sync::RelayResolver& resolver) -> MessageOr<std::vector<ChannelPostView>> {
        cache.refresh(resolver, s.relays, s.now, false);
        const std::vector<RoomViewItem> view = cache.rooms.channel_view(*channel, own);
        // The very view that is returned is marked, so a post that arrives in a later fetch stays
        // unread until messages is called again.
        cache.mark_read(*channel, view);
        std::vector<ChannelPostView> out;
        out.reserve(view.size());
        for (const RoomViewItem& p : view) out.push_back(post_view(p, own));
        return out;
      });
}

MessageOr<void> Channels::post(std::string_view id, std::string_view text) {
  auto channel = channel_of(id);
  if (!channel) return fail(std::move(channel).error());
  const Start s = start();
  // Checked before with_cache, so a post without an open wallet neither makes the cache nor
  // contacts a relay.
  if (!s.key) return fail(contract::Message(kWalletLockedSaid));
  return with_cache(
      [&](ChannelsCache& cache, chat_sync::RelayResolver& resolver) -> MessageOr<void> {
        cache.refresh(resolver, s.relays, s.now, false);
        // The dev refusal comes before the closed check, so posting to dev on the main network
        // still says that only the team posts there.
        if (*channel == Channel::dev) return fail(contract::Message(kOnlyTeamPostsSaid));
        if (auto closed = closed_reason(s.relays)) return fail(contract::Message(*closed));
        auto composed = room::compose_post(text);
        if (!composed) {
          // Too many lines keeps the composer's own message; each kind not named here is reported
          // as too long, so a new RoomError kind would need its own case.
          switch (composed.error().kind) {
            case RoomError::Kind::Empty:
              return fail(contract::Message(chat::kWriteSomethingFirstSaid));
            case RoomError::Kind::TooManyLines:
              return fail(composed.error().message());
            default:
              return fail(contract::Message(kPostTooLongSaid));
          }
        }
        RoomPost p;
        p.kind = RoomPostKind::Text;
        p.text = std::move(*composed);
        p.time = s.now;
        p.network = cache.rooms.network();
        p.channel = *channel;
        // Signing comes last, once the fields are filled in, and the post carries the same `now`
        // that its age is checked against.
        return cache.send_post(resolver, p.sign(*s.key), s.relays, s.now);
      });
}

MessageOr<void> Channels::vote(std::string_view id, std::string_view post_id) {
  auto channel = channel_of(id);
  if (!channel) return fail(std::move(channel).error());
  const Start s = start();
  if (!s.key) return fail(contract::Message(kWalletLockedSaid));
  return with_cache(
      [&](ChannelsCache& cache, chat_sync::RelayResolver& resolver) -> MessageOr<void> {
        cache.refresh(resolver, s.relays, s.now, false);
        if (*channel == Channel::dev || *channel == Channel::general)
          return fail(contract::Message(kNoVotesHereSaid));
        if (auto closed = closed_reason(s.relays)) return fail(contract::Message(*closed));
        const std::optional<Bytes> raw = hex::decode(post_id);
        // An id must decode to exactly 32 bytes, that is 64 hex digits, before it is made into a
        // hash. Bad hex and a wrong length get the same refusal.
        if (!raw || raw->size() != 32) return fail(contract::Message(kPostNotHereSaid));
        const Hash256 target = Hash256::from(*raw);
        // Asked after the refresh above, so a post that the latest fetch no longer shows can't be
        // voted on. Then a second vote by the same key is refused before anything is signed or
        // sent.
        if (!cache.rooms.is_shown(*channel, target)) return fail(contract::Message(kPostGoneSaid));
        if (cache.rooms.has_voted(*channel, target, s.key->public_key()))
          return fail(contract::Message(kAlreadyVotedSaid));
        RoomPost v;
        v.kind = RoomPostKind::Vote;
        v.target = target;
        v.time = s.now;
        v.network = cache.rooms.network();
        v.channel = *channel;
        return cache.send_post(resolver, v.sign(*s.key), s.relays, s.now);
      });
}

}  // namespace solvenby::app::channels
