// The channels' state: posts delivered by several relays, each limit at its
// edge (which post goes, and that it takes its votes along), votes waiting
// for their post, the vote store at its cap, hide markers and the view.
#include "chat_sync/rooms/room_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace solvenby::chat_sync::rooms {
namespace {

// Drives RoomState through apply_post and reads the result back through its counters, lookups and
// channel_view. Small builders make posts, votes and hide markers from a number, so a test can
// rebuild the same post or voter later and expect it to be recognised. An id returned by
// apply_post means the item was new and taken, while an empty result means a repeat or a refusal.
// Most limit tests fill a store exactly to its cap, check that nothing has left yet, then add one
// item and check what gave way. The order of calls matters throughout, since eviction follows
// arrival.
constexpr std::uint64_t kTime = 1'800'000'000;

// Puts the tag in byte 0 and n big-endian in the last eight bytes, so key_of(258) ends in 1, 2.
// Different tags keep groups of keys apart: voters under 0xb0 can't collide with authors under the
// default 0xa0, even for the same n.
Hash256 key_of(std::uint64_t n, std::uint8_t tag = 0xa0) {
  Hash256 h;
  h.bytes[0] = tag;
  for (int i = 0; i < 8; ++i) h.bytes[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return h;
}

// Both text and time depend on n, so one author can have many posts with different ids. Equal
// arguments give an equal post, which lets a test deliver it again or name its id before it has
// arrived.
RoomPost text_post(Channel channel, const Hash256& author, std::uint64_t n) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = "post " + std::to_string(n);
  p.time = kTime + n;
  p.network = Network::regtest;
  p.channel = channel;
  p.author = author;
  return p;
}

// The author key alone makes the state treat this as a team post, with its own limit and the team
// flag in the view.
RoomPost team_post(Channel channel, std::uint64_t n) {
  return text_post(channel, *room::team_key(Network::regtest), n);
}

// The time is fixed, so the same channel, target and voter always build an identical vote. Tests
// use this to send a duplicate or to ask knows() about a vote sent earlier.
RoomPost vote(Channel channel, const Hash256& post_id, const Hash256& voter) {
  RoomPost p;
  p.kind = RoomPostKind::Vote;
  p.target = post_id;
  p.time = kTime;
  p.network = Network::regtest;
  p.channel = channel;
  p.author = voter;
  return p;
}

// Shares the vote's layout, since both point at a target post, but carries the team's key as
// author.
RoomPost hide(Channel channel, const Hash256& post_id) {
  RoomPost p = vote(channel, post_id, *room::team_key(Network::regtest));
  p.kind = RoomPostKind::Hide;
  return p;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty state. Tests
// that loop over cases make their own RoomState for the same reason.
struct RoomStateTest : ::testing::Test {
  RoomState state{Network::regtest, LookupSettings{true, 0}};

  // Expects the post to be new, so it must not be used for a repeat delivery. The check doesn't
  // stop the test, and the id is returned even if the post was refused.
  Hash256 post(const RoomPost& p, std::uint16_t relay = 0) {
    EXPECT_TRUE(state.apply_post(p, relay).has_value());
    return p.id();
  }
  // True means the vote was taken, whether it was counted at once or is still waiting for its
  // post.
  bool voted(Channel c, const Hash256& id, const Hash256& voter) {
    return state.apply_post(vote(c, id, voter), 0).has_value();
  }
};

TEST_F(RoomStateTest, APostFromThreeRelaysIsNewOnceAndLeavesTheFirstRelaysSingleSet) {
  const RoomPost p = text_post(Channel::general, key_of(1), 1);
  EXPECT_EQ(state.apply_post(p, 4), p.id());
  EXPECT_EQ(state.single_relay_count(Channel::general, 4), 1u);
  // A repeat gives no id but still has an effect: relay 7 is added to the post's relays, which
  // takes the post out of relay 4's single-relay count without putting it in relay 7's.
  EXPECT_FALSE(state.apply_post(p, 7));
  EXPECT_EQ(state.single_relay_count(Channel::general, 4), 0u);
  EXPECT_EQ(state.single_relay_count(Channel::general, 7), 0u);
  EXPECT_FALSE(state.apply_post(p, 9));
  EXPECT_FALSE(state.apply_post(p, 4));
  EXPECT_EQ(state.post(p.id())->relays, (std::set<std::uint16_t>{4, 7, 9}));
  EXPECT_EQ(state.post_count(), 1u);
}

// Each limit of a set of posts: `limit` posts of that set fit; one more
// removes the first that arrived, with its votes.
struct PostLimit {
  const char* what;
  std::size_t limit;
  Channel channel;
  std::function<RoomPost(std::uint64_t)> nth;
  std::function<std::uint16_t(std::uint64_t)> relay;
};

TEST_F(RoomStateTest, EachPostLimitRemovesTheFirstArrivedWithItsVotes) {
  // Each row must reach its own limit before another one. Distinct authors keep the author limit
  // away, and spreading deliveries over five relays keeps the single-relay limit away. The last
  // row does the opposite and sends everything through relay 3. All rows use ideas or requests,
  // because votes count only there.
  const std::vector<PostLimit> cases = {
      {"team posts of a channel, named from room 0", kMaxTeamPostsPerChannel, Channel::ideas,
       [](std::uint64_t n) { return team_post(Channel::ideas, n); },
       [](std::uint64_t n) { return static_cast<std::uint16_t>(n % 3); }},
      {"other posts of a channel", kMaxPostsPerChannel, Channel::requests,
       [](std::uint64_t n) { return text_post(Channel::requests, key_of(n), n); },
       [](std::uint64_t n) { return static_cast<std::uint16_t>(n % 5); }},
      {"posts of one author", kMaxPostsPerAuthor, Channel::ideas,
       [](std::uint64_t n) { return text_post(Channel::ideas, key_of(77), n); },
       [](std::uint64_t n) { return static_cast<std::uint16_t>(n % 5); }},
      {"posts only one relay delivered", kMaxSingleRelayPosts, Channel::requests,
       [](std::uint64_t n) { return text_post(Channel::requests, key_of(n), n); },
       [](std::uint64_t) { return std::uint16_t{3}; }},
  };
  for (const PostLimit& c : cases) {
    SCOPED_TRACE(c.what);
    RoomState s{Network::regtest, LookupSettings{true, 0}};
    std::vector<Hash256> ids;
    for (std::uint64_t n = 0; n < c.limit; ++n) {
      const RoomPost p = c.nth(n);
      ASSERT_TRUE(s.apply_post(p, c.relay(n)));
      ids.push_back(p.id());
    }
    // One vote on each of the two oldest posts shows that eviction takes only the removed post's
    // votes: the total must fall from 2 to 1, not to 0.
    ASSERT_TRUE(s.apply_post(vote(c.channel, ids[0], key_of(1, 0xb0)), 0));
    ASSERT_TRUE(s.apply_post(vote(c.channel, ids[1], key_of(2, 0xb0)), 0));
    EXPECT_EQ(s.post_count(), c.limit);
    EXPECT_EQ(s.vote_total(), 2u);

    // Numbering began at 0, so c.nth(c.limit) is post number limit + 1. It is accepted and the
    // oldest makes room, which leaves the count unchanged.
    const RoomPost over = c.nth(c.limit);
    EXPECT_EQ(s.apply_post(over, c.relay(c.limit)), over.id());
    EXPECT_EQ(s.post_count(), c.limit);
    EXPECT_EQ(s.post(ids[0]), nullptr);
    EXPECT_NE(s.post(ids[1]), nullptr);
    EXPECT_EQ(s.voters(c.channel, ids[0]), 0u);
    EXPECT_EQ(s.vote_total(), 1u);
    EXPECT_EQ(s.channel_view(c.channel).front().id, ids[1]);
  }
}

TEST_F(RoomStateTest, TeamAndOtherPostsCountAgainstTheirOwnLimits) {
  for (std::uint64_t n = 0; n < kMaxTeamPostsPerChannel; ++n) post(team_post(Channel::ideas, n), 0);
  const Hash256 first_other = post(text_post(Channel::ideas, key_of(1), 0));
  // Evicts team post 0, not the other post, although both kinds share the channel. The view then
  // holds the remaining limit - 1 team posts, the other post at index limit - 1 and this one at
  // index limit.
  const Hash256 last_team = post(team_post(Channel::ideas, kMaxTeamPostsPerChannel));
  EXPECT_NE(state.post(first_other), nullptr);
  EXPECT_EQ(state.post_count(), kMaxTeamPostsPerChannel + 1);
  const auto view = state.channel_view(Channel::ideas);
  ASSERT_EQ(view.size(), kMaxTeamPostsPerChannel + 1);
  EXPECT_TRUE(view.back().team);
  EXPECT_EQ(view.back().id, last_team);
  EXPECT_EQ(view[kMaxTeamPostsPerChannel - 1].id, first_other);
  EXPECT_FALSE(view[kMaxTeamPostsPerChannel - 1].team);
  // Team posts are no relay's single-relay posts.
  EXPECT_EQ(state.single_relay_count(Channel::ideas, 0), 1u);
}

TEST_F(RoomStateTest, PostsASecondRelayDeliveredAreNotCountedAgainstTheFirst) {
  std::vector<Hash256> ids;
  for (std::uint64_t n = 0; n < kMaxSingleRelayPosts; ++n)
    ids.push_back(post(text_post(Channel::general, key_of(n), n), 1));
  // Not new, but this second delivery frees one of relay 1's places. Post 9000 then fills that
  // place without an eviction, and only post 9001 goes over. The oldest post still counted for
  // relay 1 is by then ids[1], so ids[0] stays.
  EXPECT_FALSE(state.apply_post(text_post(Channel::general, key_of(0), 0), 2));
  post(text_post(Channel::general, key_of(9000), 9000), 1);
  EXPECT_NE(state.post(ids[0]), nullptr);
  EXPECT_EQ(state.single_relay_count(Channel::general, 1), kMaxSingleRelayPosts);
  post(text_post(Channel::general, key_of(9001), 9001), 1);
  EXPECT_NE(state.post(ids[0]), nullptr);
  EXPECT_EQ(state.post(ids[1]), nullptr);
  EXPECT_EQ(state.single_relay_count(Channel::general, 1), kMaxSingleRelayPosts);
}

TEST_F(RoomStateTest, VotesCountOnlyInChannelsTwoAndThreeAndOncePerVoter) {
  const Hash256 general = post(text_post(Channel::general, key_of(1), 1));
  const Hash256 dev = post(team_post(Channel::dev, 2));
  const Hash256 ideas = post(text_post(Channel::ideas, key_of(1), 3));
  EXPECT_FALSE(voted(Channel::general, general, key_of(5)));
  EXPECT_FALSE(voted(Channel::dev, dev, key_of(5)));
  EXPECT_TRUE(voted(Channel::ideas, ideas, key_of(5)));
  EXPECT_FALSE(voted(Channel::ideas, ideas, key_of(5)));
  EXPECT_TRUE(state.has_voted(Channel::ideas, ideas, key_of(5)));
  EXPECT_TRUE(state.knows(vote(Channel::ideas, ideas, key_of(5))));
  EXPECT_FALSE(state.knows(vote(Channel::ideas, ideas, key_of(6))));

  // An empty optional marks a channel without voting. A post in a voting channel that has no votes
  // shows 0 instead.
  EXPECT_EQ(state.channel_view(Channel::general).at(0).votes, std::nullopt);
  EXPECT_EQ(state.channel_view(Channel::dev).at(0).votes, std::nullopt);
  // The optional key passed to channel_view is the viewer's; my_vote is set only when that key has
  // voted, and stays false when no key is given.
  const auto mine = state.channel_view(Channel::ideas, key_of(5)).at(0);
  EXPECT_EQ(mine.votes, 1u);
  EXPECT_TRUE(mine.my_vote);
  EXPECT_FALSE(state.channel_view(Channel::ideas, key_of(6)).at(0).my_vote);
  EXPECT_FALSE(state.channel_view(Channel::ideas).at(0).my_vote);
}

TEST_F(RoomStateTest, AVoteWaitsForItsPostAndCountsWhenItArrives) {
  const RoomPost later = text_post(Channel::requests, key_of(1), 1);
  EXPECT_TRUE(voted(Channel::requests, later.id(), key_of(5)));
  EXPECT_TRUE(voted(Channel::requests, later.id(), key_of(6)));
  // Duplicates are caught while the votes still wait, and again below once they have moved to the
  // post, so the voters' keys must survive that move.
  EXPECT_FALSE(voted(Channel::requests, later.id(), key_of(5)));
  EXPECT_EQ(state.pending_total(), 2u);
  EXPECT_EQ(state.vote_total(), 0u);

  post(later);
  EXPECT_EQ(state.pending_total(), 0u);
  EXPECT_EQ(state.voters(Channel::requests, later.id()), 2u);
  EXPECT_FALSE(voted(Channel::requests, later.id(), key_of(6)));
  EXPECT_EQ(state.channel_view(Channel::requests).at(0).votes, 2u);
}

// Votes are filed under channel and post id together. The id exists in ideas, but a vote naming
// requests finds no post there and waits under its own pair.
TEST_F(RoomStateTest, AVoteNamingAnotherChannelThanItsPostWaits) {
  const Hash256 id = post(text_post(Channel::ideas, key_of(1), 1));
  EXPECT_TRUE(voted(Channel::requests, id, key_of(5)));
  EXPECT_EQ(state.voters(Channel::ideas, id), 0u);
  EXPECT_EQ(state.voters(Channel::requests, id), 0u);
  EXPECT_EQ(state.pending_voters(Channel::requests, id), 1u);
}

TEST_F(RoomStateTest, VotersOfOnePostStopAtTheirLimitHeldOrWaiting) {
  const Hash256 held = post(text_post(Channel::ideas, key_of(1), 1));
  const Hash256 waiting = text_post(Channel::ideas, key_of(1), 2).id();
  // Fills a held post and a waiting key side by side with the same voters. The loop bound serves
  // both, so the test relies on the pending limit per post being equal to the limit for held
  // posts. Voter 99'999 lies outside the loop's range and is refused for the limit, not as a
  // duplicate.
  for (std::uint64_t n = 0; n < kMaxVotersPerPost; ++n) {
    ASSERT_TRUE(voted(Channel::ideas, held, key_of(n)));
    ASSERT_TRUE(voted(Channel::ideas, waiting, key_of(n)));
  }
  EXPECT_FALSE(voted(Channel::ideas, held, key_of(99'999)));
  EXPECT_FALSE(voted(Channel::ideas, waiting, key_of(99'999)));
  EXPECT_EQ(state.voters(Channel::ideas, held), kMaxVotersPerPost);
  EXPECT_EQ(state.pending_voters(Channel::ideas, waiting), kMaxPendingVotersPerPost);
}

// Pending votes over their cap drop the key that entered first, whichever
// key the new vote is for.
TEST_F(RoomStateTest, APendingVoteOverTheCapDropsTheOldestWaitingKey) {
  struct Case {
    const char* what;
    bool vote_on_oldest;
  };
  for (const Case c : {Case{"another key", false}, Case{"the oldest key itself", true}}) {
    SCOPED_TRACE(c.what);
    RoomState s{Network::regtest, LookupSettings{true, 0}};
    const Hash256 oldest = key_of(1, 0xc0);
    ASSERT_TRUE(s.apply_post(vote(Channel::ideas, oldest, key_of(0)), 0));
    ASSERT_TRUE(s.apply_post(vote(Channel::ideas, oldest, key_of(1)), 0));
    // Dividing by 4000 spreads the votes over several keys, so none reaches the 5,000 voters
    // allowed per post. The keys start at 2, which leaves key 1 with just its two votes as the
    // oldest.
    for (std::uint64_t n = 2; n < kMaxPendingVotes; ++n)
      ASSERT_TRUE(s.apply_post(vote(Channel::ideas, key_of(n / 4000 + 2, 0xc0), key_of(n)), 0));
    ASSERT_EQ(s.pending_total(), kMaxPendingVotes);
    const Hash256 target = c.vote_on_oldest ? oldest : key_of(50, 0xc0);
    EXPECT_TRUE(s.apply_post(vote(Channel::ideas, target, key_of(777'777)), 0));
    EXPECT_EQ(s.pending_voters(Channel::ideas, oldest), 0u);
    // Dropping the oldest key removes its two votes. With the new vote on another key the total is
    // cap - 2 + 1 = cap - 1. With the new vote on the oldest key it goes out with the rest,
    // leaving cap - 2, even though apply_post reported it as taken.
    EXPECT_EQ(s.pending_total(), c.vote_on_oldest ? kMaxPendingVotes - 2 : kMaxPendingVotes - 1);
  }
}

// A key whose votes were taken up by their post and that waits again later
// takes its place in the queue from its new entry, not its old one.
TEST_F(RoomStateTest, AKeyThatWaitsAgainQueuesFromItsNewEntry) {
  const RoomPost first = text_post(Channel::ideas, key_of(1), 1);
  ASSERT_TRUE(voted(Channel::ideas, first.id(), key_of(0)));
  const Hash256 second = key_of(2, 0xc0);
  for (std::uint64_t n = 1; n < kMaxPendingVotes; ++n)
    ASSERT_TRUE(voted(Channel::ideas, key_of(n / 4000 + 2, 0xc0), key_of(n)));
  // Takes up the one vote waiting for this post, so its key leaves the waiting set and the total
  // falls to cap - 1.
  post(first);
  ASSERT_EQ(state.pending_total(), kMaxPendingVotes - 1);
  // The post leaves again under its author's limit, and a vote for it waits.
  for (std::uint64_t n = 0; n < kMaxPostsPerAuthor; ++n)
    post(text_post(Channel::ideas, key_of(1), 100 + n));
  ASSERT_EQ(state.post(first.id()), nullptr);
  // Brings the total back to the cap, so the next vote forces a drop. A leftover queue place from
  // the first wait would make this key the oldest and lose its vote; the key to go must be second,
  // which has waited longest without a break.
  ASSERT_TRUE(voted(Channel::ideas, first.id(), key_of(888'888)));
  ASSERT_TRUE(voted(Channel::ideas, key_of(9, 0xc0), key_of(888'889)));
  EXPECT_EQ(state.pending_voters(Channel::ideas, second), 0u);
  EXPECT_EQ(state.pending_voters(Channel::ideas, first.id()), 1u);
}

TEST_F(RoomStateTest, WaitingKeysResolvedByTheirPostsLeaveNoBacklog) {
  // Many keys wait and are taken up in turn; then a flood of waiting votes
  // must still drop only the oldest live key.
  for (std::uint64_t n = 0; n < 20'000; ++n) {
    const RoomPost p = text_post(Channel::requests, key_of(n % 50), n);
    ASSERT_TRUE(voted(Channel::requests, p.id(), key_of(n, 0xd0)));
    post(p);
  }
  EXPECT_EQ(state.pending_total(), 0u);
  // 20,000 keys have passed through the queue by now. The bound allows a few used-up entries to
  // linger but not a queue that grows with every resolved key.
  EXPECT_LE(state.pending_queue_length(), 64u);
  const Hash256 oldest = key_of(1, 0xc0);
  ASSERT_TRUE(voted(Channel::requests, oldest, key_of(0)));
  // Runs up to and including the cap, so with the vote on oldest there are cap + 1 votes. Only the
  // last one goes over, and dropping the oldest key's single vote brings the total back to exactly
  // the cap.
  for (std::uint64_t n = 1; n <= kMaxPendingVotes; ++n)
    ASSERT_TRUE(voted(Channel::requests, key_of(n / 4000 + 2, 0xc0), key_of(n)));
  EXPECT_EQ(state.pending_voters(Channel::requests, oldest), 0u);
  EXPECT_EQ(state.pending_total(), kMaxPendingVotes);
}

// The vote store at its cap: the first-arrived post has 4,999 voters, the
// next nineteen 5,000 each and a last one a single voter. The first post's
// id is not the lowest, so an eviction by key order would pick another.
struct FullVotes : RoomStateTest {
  std::vector<Hash256> ids;
  void SetUp() override {
    for (std::uint64_t n = 0; n < 21; ++n) {
      ids.push_back(post(text_post(channel(n), key_of(n), n)));
      const std::uint64_t voters = n == 0 ? kMaxVotersPerPost - 1 : n == 20 ? 1 : kMaxVotersPerPost;
      for (std::uint64_t v = 0; v < voters; ++v)
        ASSERT_TRUE(voted(channel(n), ids.back(), key_of(v, 0xe0)));
    }
    // GoogleTest skips the test body after a fatal failure in SetUp, so the tests below can rely
    // on both conditions.
    ASSERT_EQ(state.vote_total(), kMaxVotes);
    ASSERT_NE(*std::min_element(ids.begin(), ids.end()), ids[0]);
  }
  // Neighbouring posts lie in different channels, so the tests also show that the eviction order
  // runs across channels.
  static Channel channel(std::size_t n) { return n % 2 ? Channel::requests : Channel::ideas; }
};

TEST_F(FullVotes, ANewVoteDropsTheVotesOfTheFirstArrivedVotedPost) {
  const Hash256 late = post(text_post(Channel::ideas, key_of(50), 50));
  EXPECT_TRUE(voted(Channel::ideas, late, key_of(1, 0xf0)));
  EXPECT_EQ(state.voters(Channel::ideas, ids[0]), 0u);
  EXPECT_NE(state.post(ids[0]), nullptr);
  // 100,000 - 4,999 + 1 = 95,002. Only the votes go; the post itself stays.
  EXPECT_EQ(state.vote_total(), kMaxVotes - (kMaxVotersPerPost - 1) + 1);
  for (std::size_t n = 1; n < ids.size(); ++n)
    EXPECT_EQ(state.voters(channel(n), ids[n]), n == 20 ? 1u : kMaxVotersPerPost);
  // The dropped post can be voted on again, and is then the last voted.
  EXPECT_TRUE(voted(Channel::ideas, ids[0], key_of(2, 0xf0)));
  EXPECT_EQ(state.voters(Channel::ideas, ids[0]), 1u);
}

TEST_F(FullVotes, AVoteOnTheFirstArrivedPostKeepsItsVotesAndDropsTheNext) {
  // The post being voted on is passed over when room is needed, so the second post loses its 5,000
  // votes and the total is 95,001. Waiting votes behave differently: there the key being voted on
  // can be dropped.
  EXPECT_TRUE(voted(Channel::ideas, ids[0], key_of(1, 0xf0)));
  EXPECT_EQ(state.voters(Channel::ideas, ids[0]), kMaxVotersPerPost);
  EXPECT_EQ(state.voters(channel(1), ids[1]), 0u);
  EXPECT_EQ(state.vote_total(), kMaxVotes - kMaxVotersPerPost + 1);
}

TEST_F(FullVotes, ARemovedPostTakesItsVotesOutOfTheEvictionOrder) {
  // The first post leaves under its author's limit; the next eviction is
  // then the second post's, not a stale place of the first.
  Hash256 last;
  for (std::uint64_t n = 0; n < kMaxPostsPerAuthor; ++n)
    last = post(text_post(Channel::ideas, key_of(0), 100 + n));
  ASSERT_EQ(state.post(ids[0]), nullptr);
  ASSERT_EQ(state.vote_total(), kMaxVotes - (kMaxVotersPerPost - 1));
  std::uint64_t v = 0;
  // The removed post took 4,999 votes with it, so the loop adds 4,999 to last and ends with v at
  // 4,999. The vote after it is the 5,000th on that post, still within its own limit, so only the
  // store's cap can force the eviction.
  while (state.vote_total() < kMaxVotes)
    ASSERT_TRUE(voted(Channel::ideas, last, key_of(v++, 0xf0)));
  EXPECT_TRUE(voted(Channel::ideas, last, key_of(v, 0xf0)));
  EXPECT_EQ(state.voters(channel(1), ids[1]), 0u);
  EXPECT_EQ(state.voters(channel(2), ids[2]), kMaxVotersPerPost);
}

TEST_F(RoomStateTest, HiddenPostsStayKnownButAreNotShown) {
  const RoomPost p = text_post(Channel::ideas, key_of(1), 1);
  post(p);
  const Hash256 other = post(text_post(Channel::ideas, key_of(2), 2));
  EXPECT_TRUE(state.is_shown(Channel::ideas, p.id()));
  EXPECT_FALSE(state.is_shown(Channel::general, p.id()));
  EXPECT_FALSE(state.knows(hide(Channel::ideas, p.id())));
  EXPECT_TRUE(state.apply_post(hide(Channel::ideas, p.id()), 0));
  // The same marker from another relay is not new, just like a repeated post.
  EXPECT_FALSE(state.apply_post(hide(Channel::ideas, p.id()), 1));
  EXPECT_TRUE(state.knows(p));
  EXPECT_TRUE(state.knows(hide(Channel::ideas, p.id())));
  EXPECT_FALSE(state.is_shown(Channel::ideas, p.id()));
  const auto view = state.channel_view(Channel::ideas);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].id, other);
}

TEST_F(RoomStateTest, HideMarkersStopAtTheirLimit) {
  // The markers name ids for which no post has arrived, and they are accepted all the same.
  for (std::uint64_t n = 0; n < kMaxHidden; ++n)
    ASSERT_TRUE(state.apply_post(hide(Channel::general, key_of(n)), 0));
  const Hash256 id = post(text_post(Channel::general, key_of(1), 1));
  // At the cap a new marker is refused instead of pushing out an old one, so this post stays
  // visible.
  EXPECT_FALSE(state.apply_post(hide(Channel::general, id), 0));
  EXPECT_TRUE(state.is_shown(Channel::general, id));
  EXPECT_EQ(state.hidden_count(), kMaxHidden);
}

TEST_F(RoomStateTest, TheViewMergesTeamAndOtherPostsInArrivalOrder) {
  const Hash256 a = post(text_post(Channel::requests, key_of(1), 1));
  const Hash256 b = post(team_post(Channel::requests, 2));
  const Hash256 c = post(text_post(Channel::requests, key_of(2), 3));
  const Hash256 d = post(team_post(Channel::requests, 4));
  // A post in another channel, which must not turn up in the view of requests.
  post(text_post(Channel::ideas, key_of(1), 5));
  std::vector<Hash256> order;
  for (const RoomViewItem& item : state.channel_view(Channel::requests)) order.push_back(item.id);
  EXPECT_EQ(order, (std::vector<Hash256>{a, b, c, d}));
  const RoomViewItem first = state.channel_view(Channel::requests).at(0);
  EXPECT_EQ(first.text, "post 1");
  EXPECT_EQ(first.author, key_of(1));
  EXPECT_EQ(first.time, kTime + 1);
  EXPECT_EQ(first.votes, 0u);
}

TEST_F(RoomStateTest, RelayNumbersAreGivenInTurnAndKept) {
  EXPECT_EQ(state.relay_number("a.example:1"), 0);
  EXPECT_EQ(state.relay_number("b.example:1"), 1);
  EXPECT_EQ(state.relay_number("a.example:1"), 0);
  // The two names above hold 0 and 1, so "r2" gets 2 and so on up to "r65535" with 65'535, the
  // highest 16-bit number. The names after it share that number instead of wrapping round to 0,
  // which would mix them up with the first relay.
  for (int n = 2; n < 65'540; ++n) state.relay_number("r" + std::to_string(n));
  EXPECT_EQ(state.relay_number("r65534"), 65'534);
  EXPECT_EQ(state.relay_number("r65535"), 65'535);
  EXPECT_EQ(state.relay_number("r65539"), 65'535);
  EXPECT_EQ(state.relay_number("b.example:1"), 1);
}

}  // namespace
}  // namespace solvenby::chat_sync::rooms
