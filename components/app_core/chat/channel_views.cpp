/*
 * Turns the channels' state into plain rows that can be written as JSON. The builders only read:
 * they take a snapshot and the user's own key, and marking posts as read is left to the caller.
 * Channel rows join the fixed table of names with counts and rights worked out per call, and post
 * rows pick an author label. Counts pass through one saturating conversion, so a large number
 * can't wrap to a small one.
 */
#include "app_core/chat/channel_views.h"

#include <algorithm>
#include <limits>

#include "app_core/chat/chat_text.h"
#include "common/hex.h"
#include "contract/catalog.h"

namespace solvenby::app::channels {

// The order must follow the numeric values of Channel, since channel_rows uses the channel number
// as the index here and in the snapshot's `seen`. A row out of place would give a channel
// another's name and kind.
const std::array<ChannelInfo, kChannelCount> kChannels = {{
    {Channel::dev, "dev", "chat.channels.dev.name", "chat.channels.dev.sub", "team"},
    {Channel::general, "general", "chat.channels.general.name", "chat.channels.general.sub", "open"},
    {Channel::ideas, "ideas", "chat.channels.ideas.name", "chat.channels.ideas.sub", "open"},
    {Channel::requests, "requests", "chat.channels.requests.name", "chat.channels.requests.sub", "open"},
}};

namespace {

// The minimum is taken in 64 bits before the cast: 4,294,967,296 becomes 4,294,967,295, where a
// bare cast would give 0.
std::uint32_t saturate(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxCount));
}

}  // namespace

void ChannelView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("name", name)
      .field("sub", sub)
      .field("kind", kind)
      .field("can_post", can_post)
      .field("can_vote", can_vote)
      .field("unread", unread)
      .field("note", note)
      .field("note_phrase", note_phrase)
      .field("problem", problem)
      .field("problem_phrase", problem_phrase)
      .end_object();
}

void ChannelPostView::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("author", author)
      .field("team", team)
      .field("mine", mine)
      .field("text", text)
      .field("time", time)
      .field("votes", votes)
      .field("my_vote", my_vote)
      .end_object();
}

// With three posts, one by `own` and one in `seen`, the result is 1. A post that is both own and
// seen is skipped once, by the first test.
std::uint32_t unread_count(std::span<const chat_sync::rooms::RoomViewItem> posts,
                           const std::optional<std::set<Hash256>>& seen,
                           const std::optional<Hash256>& own) {
  std::uint64_t n = 0;
  for (const chat_sync::rooms::RoomViewItem& p : posts) {
    if (own && p.author == *own) continue;
    if (seen && seen->contains(p.id)) continue;
    ++n;
  }
  return saturate(n);
}

std::vector<ChannelView> channel_rows(std::span<const Channel> numbers,
                                      const ChannelsSnapshot& state,
                                      const std::optional<Hash256>& own,
                                      const std::optional<contract::Message>& note) {
  std::vector<ChannelView> out;
  out.reserve(numbers.size());
  for (const Channel c : numbers) {
    const auto n = static_cast<std::size_t>(c);
    // A number outside the table gives no row, so the result can be shorter than `numbers`; the
    // check must stay ahead of both array reads.
    if (n >= kChannelCount) continue;
    const ChannelInfo& info = kChannels[n];
    ChannelView v;
    v.id = info.id;
    v.name = contract::english_of(info.name_key);
    v.sub = contract::english_of(info.sub_key);
    v.kind = info.kind;
    v.unread = unread_count(state.rooms.channel_view(c, own), state.seen[n], own);
    if (note) {
      v.note = note->english();
      v.note_phrase = note->phrase();
    }
    v.can_post = c != Channel::dev && !note;
    // Built on can_post, so a note or the dev channel closes voting too. Without a note, dev gets
    // neither right, general only posting, and ideas and requests both.
    v.can_vote = v.can_post && c != Channel::general;
    if (state.problem) {
      v.problem = state.problem->english();
      v.problem_phrase = state.problem->phrase();
    }
    out.push_back(std::move(v));
  }
  return out;
}

ChannelPostView post_view(const chat_sync::rooms::RoomViewItem& post,
                          const std::optional<Hash256>& own) {
  ChannelPostView v;
  v.id = hashes::write_hash_hex(post.id);
  v.mine = own && *own == post.author;
  v.team = post.team;
  // The team label wins over the user's own: a team post signed with the own key still has `mine`
  // set but is named as the team's.
  if (post.team) {
    v.author = kTeamAuthor;
  } else if (v.mine) {
    v.author = contract::english_of(kOwnAuthorKey);
  } else {
    // The first 6 bytes of the key give 12 hex digits. This is a short label, so two members could
    // share it; compare the full key to tell authors apart.
    v.author = std::string(kMemberPrefix) + hex::encode(post.author.view().first(6));
  }
  v.text = normalize_newlines(post.text);
  v.time = post.time;
  // A post without a vote count keeps `votes` unset, which is distinct from a count of 0.
  if (post.votes) v.votes = saturate(*post.votes);
  v.my_vote = post.my_vote;
  return v;
}

}  // namespace solvenby::app::channels
