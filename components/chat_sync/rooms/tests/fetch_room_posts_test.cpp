// Reading the channel rooms from relays kept in memory: the same posts from
// two relays, relays that are down or fail a page, cursors across fetches,
// the page and per-relay bounds, and the items that are counted as rejected
// (each room's age window at its edge, the future, another network or room,
// a bad signature, a room that is no channel's).
#include "chat_sync/rooms/fetch_room_posts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_sync/testing/memory_relay.h"

namespace solvenby::chat_sync {
namespace {

using testing::MemoryRelay;
using testing::MemoryRelays;

// Passed in as the clock, so the age edges below do not depend on the day the tests run.
constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";
const std::string kC = "c.example:3";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Posts signed with this key count as the team's on regtest.
const ed25519::SigningKey& team() {
  static const auto key = *ed25519::SigningKey::from_seed(room::regtest_team_seed().view());
  return key;
}

// Returned unsigned, so that a test can change a field before or after signing.
RoomPost text(Channel c, std::uint64_t time, const std::string& body) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = body;
  p.time = time;
  p.network = Network::regtest;
  p.channel = c;
  return p;
}

// Filed under the room id of `room` (by default the post's own channel).
void file(MemoryRelay& relay, const RoomPost& signed_post, std::optional<Channel> room = {}) {
  // Numbers rise by one per item and start at 1, so a cursor equals the count of items read when
  // nothing is skipped.
  relay.items.push_back({room::room_id(Network::regtest, room.value_or(signed_post.channel)),
                         relay.next_seq++, signed_post.encode()});
}

// Every test gets its own relays, state and author key. The state lasts through all fetches of one
// test, which is what the cursor checks rely on.
struct FetchTest : ::testing::Test {
  MemoryRelays relays;
  rooms::RoomState state{Network::regtest, LookupSettings{true, 0}};
  ed25519::SigningKey author = ed25519::SigningKey::generate();

  MemoryRelay& relay(const std::string& name, std::uint8_t id) {
    return *relays.add(name, fill(id));
  }
  // Reads the names in the given order, which also decides the relay numbers: the first address
  // read gets 0.
  RoomFetchReport fetch(std::vector<std::string> names, std::uint64_t now = kNow) {
    return fetch_room_posts(state, relays.opener(), names, now);
  }
};

TEST_F(FetchTest, PostsFromTwoRelaysAreNewOnceAndEachRelayKeepsItsNumber) {
  MemoryRelay& a = relay(kA, 1);
  MemoryRelay& b = relay(kB, 2);
  const RoomPost one = text(Channel::general, kNow, "one").sign(author);
  const RoomPost two = text(Channel::ideas, kNow, "two").sign(author);
  const RoomPost dev = text(Channel::dev, kNow, "from the team").sign(team());
  for (MemoryRelay* r : {&a, &b}) {
    file(*r, one);
    file(*r, two);
  }
  file(b, dev);
  const RoomFetchReport report = fetch({kA, kB});
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(report.answered, 2u);
  // Five text items and one team item are filed, or three on the second relay alone; the two that
  // both relays hold are new once.
  EXPECT_EQ(report.new_posts, 3u);
  EXPECT_EQ(report.rejected, 0u);
  EXPECT_EQ(state.post(one.id())->relays, (std::set<std::uint16_t>{0, 1}));
  // Only the second relay holds this post, so its set has number 1 and not 0.
  EXPECT_EQ(state.post(dev.id())->relays, (std::set<std::uint16_t>{1}));
  EXPECT_TRUE(state.post(dev.id())->team);
  EXPECT_EQ(state.relay_number(kB), 1);
  // The braces make a vector of one element with the value 4: a single page request, for the refs
  // of all four channels.
  EXPECT_EQ(a.fetches, std::vector<std::size_t>{4});
}

TEST_F(FetchTest, ARelayThatIsDownOrFailsAPageIsReportedAndTheNextIsRead) {
  relay(kA, 1).up = false;
  MemoryRelay& b = relay(kB, 2);
  // A result returned here takes the place of the relay's own page, so the link opens but its
  // first page fails.
  b.on_list = [](std::span<const MailboxRef>,
                 std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    return fail(SyncError::other("the page broke"));
  };
  MemoryRelay& c = relay(kC, 3);
  file(c, text(Channel::general, kNow, "hello").sign(author));
  const RoomFetchReport report = fetch({kA, kB, kC});
  EXPECT_EQ(report.errors, (std::vector<std::string>{kA + ": " + std::string(kNoAnswerText),
                                                     kB + ": the page broke"}));
  EXPECT_EQ(report.answered, 1u);
  EXPECT_EQ(report.new_posts, 1u);
  // No page was read, so the cursor stays where it began and the next fetch asks for the same
  // items again.
  EXPECT_EQ(state.cursor(kB), 0u);
  EXPECT_EQ(state.cursor(kC), 1u);
}

TEST_F(FetchTest, AFailingLaterPageKeepsWhatWasReadAndItsCursor) {
  MemoryRelay& a = relay(kA, 1);
  a.page_items = 2;
  // Five items at two a page make pages of 2, 2 and 1. The first is taken, the second fails, and
  // the next fetch goes on after item 2 with the last three.
  for (int n = 0; n < 5; ++n)
    file(a, text(Channel::general, kNow, "post " + std::to_string(n)).sign(author));
  int pages = 0;
  a.on_list = [&pages](std::span<const MailboxRef>,
                       std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    // The count runs on across fetches, so just the second request fails; nullopt leaves the
    // others to the relay itself.
    if (++pages == 2) return fail(SyncError::other("gone"));
    return std::nullopt;
  };
  const RoomFetchReport report = fetch({kA});
  // One good page is enough to count as answered, even though the same relay is also in the
  // errors.
  EXPECT_EQ(report.answered, 1u);
  EXPECT_EQ(report.new_posts, 2u);
  EXPECT_EQ(report.errors, std::vector<std::string>{kA + ": gone"});
  EXPECT_EQ(state.cursor(kA), 2u);
  const RoomFetchReport again = fetch({kA});
  EXPECT_EQ(again.new_posts, 3u);
  EXPECT_EQ(state.cursor(kA), 5u);
}

TEST_F(FetchTest, ARelayIsReadAtMostTenPagesPerFetchFromItsCursor) {
  MemoryRelay& a = relay(kA, 1);
  a.page_items = 1;
  // Twelve pages of one item each: the first fetch stops at page 10, the second takes items 11 and
  // 12, and the third finds nothing new.
  for (int n = 0; n < 12; ++n)
    file(a, text(Channel::general, kNow, "post " + std::to_string(n)).sign(author));
  EXPECT_EQ(fetch({kA}).new_posts, 10u);
  EXPECT_EQ(a.fetches.size(), 10u);
  EXPECT_EQ(state.cursor(kA), 10u);
  EXPECT_EQ(fetch({kA}).new_posts, 2u);
  EXPECT_EQ(fetch({kA}).new_posts, 0u);
  EXPECT_EQ(state.cursor(kA), 12u);
}

TEST_F(FetchTest, ARelayIsReadNoFurtherOnceItGaveTwoThousandNewMessages) {
  MemoryRelay& a = relay(kA, 1);
  a.page_items = 500;
  std::vector<ed25519::SigningKey> authors;
  for (int k = 0; k < 26; ++k) authors.push_back(ed25519::SigningKey::generate());
  // n / 100 gives each of the 26 keys 100 posts, exactly the state's limit per author, so that
  // limit drops none of them.
  for (int n = 0; n < 2'600; ++n)
    file(a, text(Channel::general, kNow, "post " + std::to_string(n)).sign(authors[n / 100]));
  const RoomFetchReport first = fetch({kA});
  // Counts what the state took, not what it still holds: all 2,000 come from one relay, so its
  // limit of 1,666 has already dropped the first 334.
  EXPECT_EQ(first.new_posts, 2'000u);
  // Four pages of 500 reach the bound exactly, so the fifth is left for the next fetch, which then
  // has 600 to take.
  EXPECT_EQ(a.fetches.size(), 4u);
  EXPECT_EQ(fetch({kA}).new_posts, 600u);
}

// The age and future limits are tested in pairs, the last second that passes and the first that
// does not, which fixes both edges as inclusive.
TEST_F(FetchTest, ItemsOutsideTheRulesAreCountedAsRejected) {
  MemoryRelay& a = relay(kA, 1);
  struct Case {
    const char* what;
    RoomPost post;
    std::optional<Channel> room;
    bool taken;
  };
  RoomPost other_network = text(Channel::general, kNow, "elsewhere");
  // Changed before signing, so this post is signed as it stands and differs from a good one in its
  // network.
  other_network.network = Network::testnet;
  RoomPost bad = text(Channel::general, kNow, "tampered").sign(author);
  // Changed after signing, so the signature belongs to the old text.
  bad.text = "changed";
  const std::vector<Case> cases = {
      {"room 0 at 365 days",
       text(Channel::dev, kNow - kDevRoomAgeSecs, "old news").sign(team()),
       {},
       true},
      {"room 0 past 365 days",
       text(Channel::dev, kNow - kDevRoomAgeSecs - 1, "older").sign(team()),
       {},
       false},
      {"room 1 at 30 days",
       text(Channel::general, kNow - kChannelRoomAgeSecs, "a").sign(author),
       {},
       true},
      {"room 3 past 30 days",
       text(Channel::requests, kNow - kChannelRoomAgeSecs - 1, "b").sign(author),
       {},
       false},
      {"an hour ahead", text(Channel::general, kNow + 3'600, "soon").sign(author), {}, true},
      {"past an hour ahead", text(Channel::general, kNow + 3'601, "later").sign(author), {}, false},
      {"another network", other_network.sign(author), {}, false},
      {"filed under another channel's room", text(Channel::ideas, kNow, "c").sign(author),
       Channel::general, false},
      {"not the team's, in room 0", text(Channel::dev, kNow, "d").sign(author), {}, false},
      {"a team post naming channel 2, in room 0", text(Channel::ideas, kNow, "e").sign(team()),
       Channel::dev, true},
      {"a bad signature", bad, {}, false},
  };
  std::uint64_t taken = 0;
  for (const Case& c : cases) {
    file(a, c.post, c.room);
    // Adds 1 for a case that should pass: 4 of the 11 do.
    taken += c.taken;
  }
  // An item filed under a room of no channel, which only a script shows.
  a.on_list = [&a](std::span<const MailboxRef>,
                   std::uint64_t after) -> std::optional<Result<RelayPage, SyncError>> {
    // The script builds the page itself, so it has to leave out items up to `after` on its own.
    RelayPage page;
    for (const MemoryRelay::Item& i : a.items)
      if (i.seq > after) page.items.push_back({i.id, i.seq, 0, i.envelope});
    // The envelope is a copy of the first case's, which passes under its own room, so the unknown
    // room id is the one reason to reject it here.
    page.items.push_back({fill(0x77), a.next_seq, 0, page.items.front().envelope});
    return page;
  };
  const RoomFetchReport report = fetch({kA});
  EXPECT_EQ(report.new_posts, taken);
  // The 7 refused cases and the extra item make 8.
  EXPECT_EQ(report.rejected, cases.size() - taken + 1);
  for (const Case& c : cases) EXPECT_EQ(state.post(c.post.id()) != nullptr, c.taken) << c.what;
  // The highest number belongs to the extra item, which was rejected, so this shows that rejected
  // items move the cursor too.
  EXPECT_EQ(state.cursor(kA), a.next_seq);
}

TEST_F(FetchTest, AStateStartsEveryRelayFromItsFirstItem) {
  MemoryRelay& a = relay(kA, 1);
  file(a, text(Channel::general, kNow, "one").sign(author));
  fetch({kA});
  // Cursors belong to the state and not to the relay, so a new state is given the item that the
  // first one has already read.
  rooms::RoomState fresh{Network::regtest, LookupSettings{true, 0}};
  EXPECT_EQ(fetch_room_posts(fresh, relays.opener(), std::vector<std::string>{kA}, kNow).new_posts,
            1u);
}

}  // namespace
}  // namespace solvenby::chat_sync
