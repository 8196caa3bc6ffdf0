// The rows of the official channels: the list of the four channels with
// their posting rights and unread counts, and the rows of a channel's
// posts with the author label. None of these builders fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_sync/rooms/room_state.h"
#include "common/hash256.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "wire/room_posts.h"

namespace solvenby::app::channels {

// A post's author as the reply names it. The team's and the other members'
// labels are the reply's own (the page marks a team post with its own
// words); the user's own posts are named in the catalog's English of
// kOwnAuthorKey.
inline constexpr std::string_view kTeamAuthor = "Solvenby team";
inline constexpr std::string_view kOwnAuthorKey = "chat.you";
inline constexpr std::string_view kMemberPrefix = "Member ";
inline constexpr std::uint32_t kMaxCount = 4'294'967'295u;

// The fixed description of one channel. Its name and line are the page's
// words (the page names a channel it knows by its id in the user's
// language); the reply carries their English, the catalog's.
struct ChannelInfo {
  Channel channel;
  std::string_view id;
  std::string_view name_key;
  std::string_view sub_key;
  std::string_view kind;  // "team" or "open"
};
// The four channels, by channel number.
extern const std::array<ChannelInfo, kChannelCount> kChannels;

struct ChannelView {
  std::string id;
  std::string name;
  std::string sub;
  std::string kind;
  bool can_post = false;
  bool can_vote = false;
  std::uint32_t unread = 0;
  std::optional<std::string> note;
  // The note in the page's words.
  std::optional<Phrase> note_phrase;
  std::optional<std::string> problem;
  // The problem in the page's chat texts, when it is one of the channels'
  // own sentences.
  std::optional<Phrase> problem_phrase;
  bool operator==(const ChannelView&) const = default;
  void serialize(json::Writer& w) const;
};

struct ChannelPostView {
  std::string id;  // 64 lower-case hex digits
  std::string author;
  bool team = false;
  bool mine = false;
  std::string text;
  std::uint64_t time = 0;
  std::optional<std::uint32_t> votes;
  bool my_vote = false;
  bool operator==(const ChannelPostView&) const = default;
  void serialize(json::Writer& w) const;
};

// What the channel rows read of the channels' state: the posts, the ids
// already counted as read per channel (none: nothing read yet in that
// channel) and the one problem text.
struct ChannelsSnapshot {
  const chat_sync::rooms::RoomState& rooms;
  const std::array<std::optional<std::set<Hash256>>, kChannelCount>& seen;
  std::optional<contract::Message> problem;
};

// The posts of `posts` that are not by `own` and not in `seen`, saturating
// at 4,294,967,295. Without an own key no post is the user's; without a
// seen set every post counts.
std::uint32_t unread_count(std::span<const chat_sync::rooms::RoomViewItem> posts,
                           const std::optional<std::set<Hash256>>& seen,
                           const std::optional<Hash256>& own);

// The rows of `numbers`, in their order. Any note closes posting and voting
// in every row; "dev" never takes posts, "general" takes no votes.
std::vector<ChannelView> channel_rows(std::span<const Channel> numbers,
                                      const ChannelsSnapshot& state,
                                      const std::optional<Hash256>& own,
                                      const std::optional<contract::Message>& note);

// The row of one post of a channel's view.
ChannelPostView post_view(const chat_sync::rooms::RoomViewItem& post,
                          const std::optional<Hash256>& own);

}  // namespace solvenby::app::channels
