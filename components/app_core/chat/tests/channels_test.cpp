// The official channels: the channel, post and member rows over a small
// room state; the refusals that need no relay; and, against two regtest
// test nodes with relay stores on loopback, the app core's cache: the
// first fetch marks what is there as read, the 20-second rule on the
// manual clock, posting and voting with the wallet's channel key, unread
// counts that skip one's own posts, and relays that stop answering.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <ctime>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app_core/chat/channels.h"
#include "app_core/chat/chat_files.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/group_ops.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/resolver.h"
#include "chat_sync/link/stamp_post.h"
#include "chat_sync/rooms/fetch_room_posts.h"
#include "chat_sync/testing/relay_node.h"
#include "common/hex.h"
#include "contract/catalog.h"
#include "contract/json_writer.h"
#include "messaging/seal/seal.h"
#include "wallet_core/db/wallet.h"

namespace solvenby {
namespace {

namespace ch = app::channels;
using chat_sync::rooms::RoomState;
using chat_sync::rooms::RoomViewItem;

constexpr const char* kPassword = "correct horse battery";
// Fixed words, so that each core which restores them opens the same wallet.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// A fixed time for the row tests, which never meet a relay. Tests against relays take the app's
// clock instead, as the relays check post times.
constexpr std::uint64_t kTime = 1'800'000'000;

// The tag in the first byte makes keys differ and shows up at the front of their hex form. The
// last byte is 1, so even key_of(0) is not the all-zero hash.
Hash256 key_of(std::uint8_t tag) {
  Hash256 h;
  h.bytes[0] = tag;
  h.bytes[31] = 1;
  return h;
}

// Builds an unsigned regtest post with the author put in as given. That is enough for a room state
// fed by hand; posts meant for a relay are signed by the caller afterwards.
RoomPost text_post(Channel c, const Hash256& author, std::string text, std::uint64_t time = kTime) {
  RoomPost p;
  p.kind = RoomPostKind::Text;
  p.text = std::move(text);
  p.time = time;
  p.network = Network::regtest;
  p.channel = c;
  p.author = author;
  return p;
}

// The key is derived once and shared by all tests. It comes from the regtest team seed, so posts
// signed with it are shown as the team's on regtest.
const ed25519::SigningKey& team() {
  static const auto key = *ed25519::SigningKey::from_seed(room::regtest_team_seed().view());
  return key;
}

// ---- Rows ----

TEST(ChannelRows, UnreadSkipsOwnAndSeenPostsAndNotesCloseEveryRow) {
  // The rows are computed from a room state filled by hand, so no relay and no signature takes
  // part. General gets three posts, one of them the user's own, and ideas gets one.
  RoomState rooms{Network::regtest, chat_sync::LookupSettings{true, 0}};
  const Hash256 me = key_of(0x11);
  const Hash256 other = key_of(0x22);
  const RoomPost mine = text_post(Channel::general, me, "mine");
  const RoomPost seen = text_post(Channel::general, other, "seen", kTime + 1);
  const RoomPost fresh = text_post(Channel::general, other, "fresh", kTime + 2);
  for (const RoomPost* p : {&mine, &seen, &fresh}) ASSERT_TRUE(rooms.apply_post(*p, 0));
  ASSERT_TRUE(rooms.apply_post(text_post(Channel::ideas, other, "an idea"), 0));

  // Slots follow the channel order dev, general, ideas, requests, so index 1 is general. The other
  // slots stay without a set, which means nothing there was seen, and the one post in ideas counts
  // as unread.
  std::array<std::optional<std::set<Hash256>>, kChannelCount> seen_sets;
  seen_sets[1] = std::set<Hash256>{seen.id()};
  const ch::ChannelsSnapshot snap{rooms, seen_sets, std::string("trouble")};
  const std::vector<Channel> all = {Channel::dev, Channel::general, Channel::ideas,
                                    Channel::requests};

  // The arrays are in the order of `all`. For general with the own key, "mine" is skipped as own
  // and "seen" is in the set, which leaves 1; without a key "mine" counts again and gives 2. A
  // note closes posting and voting in every row but leaves the unread counts alone.
  struct Case {
    const char* what;
    std::optional<Hash256> own;
    std::optional<contract::Message> note;
    std::array<std::uint32_t, 4> unread;
    std::array<bool, 4> can_post;
    std::array<bool, 4> can_vote;
  };
  const Case cases[] = {
      {"own key, no note", me, std::nullopt, {0, 1, 1, 0}, {false, true, true, true},
       {false, false, true, true}},
      // Without a key the own post counts too; an unread channel without a
      // seen set counts every post.
      {"no key", std::nullopt, std::nullopt, {0, 2, 1, 0}, {false, true, true, true},
       {false, false, true, true}},
      {"a note", me, contract::Message(ch::kChooseRelaysFirstSaid), {0, 1, 1, 0},
       {false, false, false, false}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ch::ChannelView> rows = ch::channel_rows(all, snap, c.own, c.note);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // kChannels has the same order as `all`, so one index serves both.
      EXPECT_EQ(rows[i].id, ch::kChannels[i].id);
      EXPECT_EQ(rows[i].unread, c.unread[i]) << rows[i].id;
      EXPECT_EQ(rows[i].can_post, c.can_post[i]) << rows[i].id;
      EXPECT_EQ(rows[i].can_vote, c.can_vote[i]) << rows[i].id;
      // The note reaches the page in its words too.
      EXPECT_EQ(rows[i].note, c.note ? std::optional(c.note->english()) : std::nullopt);
      EXPECT_EQ(rows[i].note_phrase, c.note ? c.note->phrase() : std::nullopt);
      EXPECT_EQ(rows[i].problem, std::optional<std::string>("trouble"));
    }
  }
  // Rows come in the order asked for.
  const std::vector<Channel> two = {Channel::requests, Channel::dev};
  const auto rows = ch::channel_rows(two, snap, me, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "requests");
  EXPECT_EQ(rows[1].id, "dev");
  // Pins the exact field names and their order, which the page reads. problem_phrase is null
  // because this snapshot's problem was made from a plain string, which carries no phrase.
  EXPECT_EQ(*json::write(rows[1], json::Layout::Compact),
            R"({"id":"dev","name":"Solvenby Developers","sub":"Updates from the team",)"
            R"("kind":"team","can_post":false,"can_vote":false,"unread":0,"note":null,"note_phrase":null,)"
            R"("problem":"trouble","problem_phrase":null})");
  // The channels' own sentence comes with its phrase for the page.
  const ch::ChannelsSnapshot silent{rooms, seen_sets,
                                    contract::Message(ch::kRelaysNotAnsweringSaid)};
  // The same rows again, but with a problem that is a catalog message: now the sentence and its
  // phrase key must both arrive.
  const auto worded = ch::channel_rows(two, silent, me, std::nullopt);
  ASSERT_EQ(worded.size(), 2u);
  EXPECT_EQ(worded[0].problem, std::optional<std::string>(contract::english_of("chat.problem.channelsNotAnswering")));
  EXPECT_EQ(worded[0].problem_phrase, Phrase("chat.problem.channelsNotAnswering"));
}

TEST(ChannelRows, UnreadCountSaturates) {
  // A count above 32 bits is not reachable through a room state; the
  // saturation is the one arithmetic step of the count, shown on a view.
  std::vector<RoomViewItem> posts(3);
  // The ids must differ, because the seen set is matched by post id.
  for (std::size_t i = 0; i < posts.size(); ++i) posts[i].id = key_of(static_cast<std::uint8_t>(i));
  // No seen set and an empty one give the same count of 3. With keys 0 and 2 seen, only the post
  // with key 1 is left.
  EXPECT_EQ(ch::unread_count(posts, std::nullopt, std::nullopt), 3u);
  EXPECT_EQ(ch::unread_count(posts, std::set<Hash256>{}, std::nullopt), 3u);
  EXPECT_EQ(ch::unread_count(posts, std::set<Hash256>{key_of(0), key_of(2)}, std::nullopt), 1u);
}

TEST(ChannelRows, PostRowsLabelTheAuthor) {
  // Only the first six bytes are set, as the label of a member shows just those: 0a 1b 2c 3d 4e 5f
  // becomes "Member 0a1b2c3d4e5f".
  Hash256 member;
  const std::uint8_t start[] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  std::copy(std::begin(start), std::end(start), member.bytes.begin());
  const Hash256 me = key_of(0x77);
  RoomViewItem item;
  item.id = key_of(0xab);
  // Carries Windows line ends and a zero-width space, so that the text check further down proves
  // both are cleaned: the breaks become single \n and the invisible character goes.
  item.text = "one\r\ntwo\r\nthree\u200b";
  item.time = kTime;

  // The label and the `mine` flag are decided apart. The team label wins over "You", yet a team
  // post by the user's own key still has mine set. With no own key to compare, the user's post is
  // labelled like any member's: key_of(0x77) gives "Member 770000000000".
  struct Case {
    const char* what;
    Hash256 author;
    bool team;
    std::optional<Hash256> own;
    std::string author_text;
    bool mine;
  };
  const Case cases[] = {
      {"a member", member, false, me, "Member 0a1b2c3d4e5f", false},
      {"a member, no key", member, false, std::nullopt, "Member 0a1b2c3d4e5f", false},
      {"the user", me, false, me, "You", true},
      {"the user, locked", me, false, std::nullopt, "Member 770000000000", false},
      {"the team", member, true, me, "Solvenby team", false},
      {"the team is the user", me, true, me, "Solvenby team", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoomViewItem p = item;
    p.author = c.author;
    p.team = c.team;
    const ch::ChannelPostView v = ch::post_view(p, c.own);
    EXPECT_EQ(v.author, c.author_text);
    EXPECT_EQ(v.team, c.team);
    EXPECT_EQ(v.mine, c.mine);
  }

  // A missing count stays missing and is not turned into 0. Counts too large for 32 bits are held
  // at the top value: 4294967296 is one more than fits and becomes 4294967295.
  struct Votes {
    std::optional<std::uint64_t> in;
    std::optional<std::uint32_t> out;
  };
  for (const Votes& c : {Votes{std::nullopt, std::nullopt}, Votes{0, 0u}, Votes{7, 7u},
                         Votes{4'294'967'296ull, 4'294'967'295u},
                         Votes{UINT64_MAX, 4'294'967'295u}}) {
    RoomViewItem p = item;
    p.votes = c.in;
    EXPECT_EQ(ch::post_view(p, me).votes, c.out);
  }

  RoomViewItem p = item;
  p.author = member;
  p.votes = 3;
  p.my_vote = true;
  const ch::ChannelPostView v = ch::post_view(p, me);
  EXPECT_EQ(v.text, "one\ntwo\nthree");
  // The id is key_of(0xab) in hex, hence the leading ab and the closing 01. Time and votes are
  // written as numbers, not strings.
  EXPECT_EQ(*json::write(v, json::Layout::Compact),
            R"({"id":"ab00000000000000000000000000000000000000000000000000000000000001",)"
            R"("author":"Member 0a1b2c3d4e5f","team":false,"mine":false,"text":"one\ntwo\nthree",)"
            R"("time":1800000000,"votes":3,"my_vote":true})");
}

TEST(GroupMemberRows, NamesAndSafetyCodes) {
  // Three different keys, so that a mix-up shows: the row's id must come from the curve key, while
  // the safety code is made from the own key and the member's ed25519 key.
  const Hash256 own = key_of(0x01);
  messaging::GroupMemberEntry m;
  m.curve = key_of(0x02);
  m.ed25519 = key_of(0x03);
  struct Case {
    std::string name;
    std::optional<std::int64_t> contact;
    bool you;
    std::string shown;
  };
  // The suffix "(not a contact)" is added only to a name that is not empty, has no contact and is
  // not the user. An empty name stays empty, so no row consists of the suffix alone. The
  // zero-width space in "Eve" is dropped before the suffix is added.
  const Case cases[] = {
      {"Eve", std::nullopt, false, "Eve (not a contact)"},
      {"", std::nullopt, false, ""},
      {"Eve", 4, false, "Eve"},
      {"Me", std::nullopt, true, "Me"},
      {"Ev\u200be", std::nullopt, false, "Eve (not a contact)"},
      // The joiners an emoji family and a Persian name are written with
      // are part of the name; a direction override is not.
      {"\U0001F469\u200d\U0001F469\u200d\U0001F467", 4, false, "\U0001F469\u200d\U0001F469\u200d\U0001F467"},
      {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", 4, false, "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"},
      {"\u202eEve", 4, false, "Eve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.name = c.name;
    m.contact = c.contact;
    m.you = c.you;
    const app::chat::GroupMemberView v = app::chat::groups::member_row(m, own);
    EXPECT_EQ(v.name, c.shown);
    EXPECT_EQ(v.contact, c.contact);
    EXPECT_EQ(v.you, c.you);
    EXPECT_EQ(v.id, app::chat::group_member_id(m.curve));
    EXPECT_EQ(v.safety_code, messaging::safety_code(own, m.ed25519));
  }
}

// ---- Refusals without relays ----

struct Core : app_core_testing::LightCore {
  // A core on loopback services with no relays chosen. With `open` false no wallet is restored,
  // which gives the locked case.
  explicit Core(Network net = Network::regtest, bool open = true)
      : LightCore({}, app_core_testing::loopback_services(), net) {
    // Throws instead of asserting, because gtest's ASSERT macros return from the function and
    // can't be used in a constructor.
    if (open && !core->session().restore_wallet(kPassword, kWords))
      throw std::runtime_error("restore");
  }
};

TEST(ChannelRefusals, AnswersWithoutRelays) {
  // Three cores for three states: an open regtest wallet, a regtest core without an open wallet,
  // and an open mainnet wallet. None of them has relays, so each refusal below must come before
  // any relay is asked.
  Core open;
  Core locked(Network::regtest, false);
  Core main(Network::mainnet);
  const std::string hex32(64, 'a');

  struct Case {
    const char* what;
    Core* core;
    std::function<MessageOr<void>(AppCore&)> run;
    std::string_view sentence;
  };
  // These helpers give back calls that run later, so the returned lambdas copy their arguments
  // instead of referring to them.
  auto post = [](const char* id, const char* text) {
    return [=](AppCore& c) { return c.channels().post(id, text); };
  };
  auto vote = [](const char* id, std::string post_id) {
    return [=](AppCore& c) { return c.channels().vote(id, post_id); };
  };
  auto read = [](const char* id) {
    // Drops the posts and keeps only success or error, so that reading fits the same table as
    // posting and voting.
    return [=](AppCore& c) -> MessageOr<void> {
      auto r = c.channels().messages(id);
      if (!r) return fail(r.error());
      return {};
    };
  };
  // Many rows break two rules at once and so fix the order of the checks. An unknown channel is
  // named before the lock, and the lock before the relays. The team-only and no-votes rules come
  // before the closed mainnet. Missing relays are reported before an empty text or a malformed
  // post id such as "x" is looked at. Channel ids are case-sensitive: "Dev" is unknown.
  const Case cases[] = {
      {"read an unknown channel", &open, read("Dev"), contract::english_of("refusals.channelNone")},
      {"post to an unknown channel", &open, post("news", "hi"), contract::english_of("refusals.channelNone")},
      {"vote in an unknown channel", &locked, vote("", hex32), contract::english_of("refusals.channelNone")},
      {"post while locked", &locked, post("general", "hi"), contract::english_of("refusals.walletLocked")},
      {"vote while locked", &locked, vote("ideas", hex32), contract::english_of("refusals.walletLocked")},
      {"post to dev", &open, post("dev", "hi"), contract::english_of("refusals.channelOnlyTeam")},
      {"post to dev on main", &main, post("dev", "hi"), contract::english_of("refusals.channelOnlyTeam")},
      {"post on main", &main, post("general", "hi"), contract::english_of("refusals.channelMainnetClosed")},
      {"post without relays", &open, post("ideas", "hi"), contract::english_of("refusals.channelChooseRelays")},
      {"empty post without relays", &open, post("ideas", ""), contract::english_of("refusals.channelChooseRelays")},
      {"vote in dev", &open, vote("dev", hex32), contract::english_of("refusals.channelNoVotes")},
      {"vote in general", &main, vote("general", hex32), contract::english_of("refusals.channelNoVotes")},
      {"vote on main", &main, vote("requests", "x"), contract::english_of("refusals.channelMainnetClosed")},
      {"vote without relays", &open, vote("requests", "x"), contract::english_of("refusals.channelChooseRelays")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.run(*c.core->core);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().english(), c.sentence);
    EXPECT_TRUE(r.error().phrase());  // the page words each of them
  }

  // Reading needs no key and no relays: nothing to show.
  auto posts = locked.core->channels().messages("general");
  ASSERT_TRUE(posts) << posts.error();
  EXPECT_TRUE(posts->empty());

  struct Listing {
    Core* core;
    std::string_view note;
  };
  // The locked core gets the note about relays, not one about the lock: the list names what the
  // channels lack, whether or not a wallet is open.
  for (const Listing& l : {Listing{&open, contract::english_of("refusals.channelChooseRelays")},
                           Listing{&locked, contract::english_of("refusals.channelChooseRelays")},
                           Listing{&main, contract::english_of("refusals.channelMainnetClosed")}}) {
    const std::vector<ch::ChannelView> rows = l.core->core->channels().list();
    ASSERT_EQ(rows.size(), 4u);
    for (const ch::ChannelView& v : rows) {
      EXPECT_EQ(v.note, std::optional<std::string>(l.note));
      EXPECT_FALSE(v.can_post);
      EXPECT_FALSE(v.can_vote);
      EXPECT_EQ(v.unread, 0u);
      EXPECT_EQ(v.problem, std::nullopt);
    }
  }
}

TEST(ChannelKey, IsTheEd25519KeyOfTheRoomKey) {
  Core c;
  std::optional<ed25519::SigningKey> expected;
  // The wallet is reachable only inside the callback, so the expected key is copied out and
  // compared afterwards.
  ASSERT_TRUE(c.core->session().with_open<>([&](Wallet& w) {
    expected = ed25519::SigningKey::from_seed(w.chat_keys().room.view());
  }));
  const auto key = c.core->channels().channel_key();
  ASSERT_TRUE(key && expected);
  EXPECT_EQ(key->public_key(), expected->public_key());
  // Locking must take the channel key away at once, not only at the next restore.
  c.core->session().lock_wallet();
  EXPECT_FALSE(c.core->channels().channel_key());
}

// ---- Against relays ----

constexpr int kRelayBits = 2;

// Runs the app core against two relay nodes of its own. The app lives on a manual clock, which the
// tests move to pass the 20-second limit without waiting. `other` is a second member with a fresh
// key for each test.
class ChannelsRelays : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 2; ++i) {
      // Each node gets its own directory, so the two stores share nothing and a post is on both
      // only if it was sent to both.
      nodes.push_back(std::make_unique<chat_sync::testing::RelayNode>(
          dir.path() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
    // The relays check post times against their own clock.
    app.clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
    // `app` is built without a wallet, so that the clock is already set when the wallet is
    // restored and the chat starts.
    ASSERT_TRUE(app.core->session().restore_wallet(kPassword, kWords));
    auto fresh = app.core->chat().start_fresh(names,
        chat_sync::lookup_opener(app::chat::relay_lookup_settings(app.core->params()), resolver));
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_EQ(app.core->chat().chat_relays(), names);
  }
  void TearDown() override {
    // Stops the nodes that are still listed. A test that stops them itself must also clear
    // `nodes`, or they would be stopped a second time here.
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }
  std::uint64_t now() const { return app.clock.unix_seconds(); }
  // Moves the app's clock only; the relay processes keep their own.
  void advance(int secs) { app.clock.advance(std::chrono::seconds(secs)); }
  // Posts straight into one relay, as another wallet (or the team) would.
  void post_direct(std::size_t relay, Channel room, const RoomPost& p) {
    // Opens its own link and goes past the app core, so the app learns of the post only by its
    // next fetch. An ASSERT that fails here leaves this helper but not the test that called it.
    auto link = chat_sync::lookup_relay(app::chat::relay_lookup_settings(app.core->params()), resolver,
                                        names[relay], false);
    ASSERT_TRUE(link) << link.error().text();
    auto r = chat_sync::rooms::stamp_post(**link, Network::regtest, room, p.encode());
    ASSERT_TRUE(r) << r.error().text();
    // Stored is the one accepted answer, so each post sent through this helper must be new to the
    // relay.
    EXPECT_EQ(*r, chat_sync::RelayPostResult::Stored);
  }
  RoomPost signed_text(Channel c, const ed25519::SigningKey& by, std::string text) {
    RoomPost p = text_post(c, {}, std::move(text), now());
    return p.sign(by);
  }
  // Not a plain getter: list() fetches from the relays when 20 seconds have passed, so a call can
  // change the cache. An id that isn't listed gives UINT32_MAX, which can't be mistaken for a
  // count of 0.
  std::uint32_t unread(std::string_view id) {
    for (const ch::ChannelView& v : app.core->channels().list())
      if (v.id == id) return v.unread;
    return UINT32_MAX;
  }
  // Marks the channel's posts as read in the app, so take unread counts before calling it. On an
  // error the test is marked failed and goes on with an empty list.
  std::vector<ch::ChannelPostView> read(std::string_view id) {
    auto r = app.core->channels().messages(id);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<ch::ChannelPostView>{};
  }

  // Declared before `nodes` and so destroyed after them, as the nodes keep their stores inside
  // this directory.
  chain_testing::TempDir dir;
  chat_sync::SystemResolver resolver;
  std::vector<std::unique_ptr<chat_sync::testing::RelayNode>> nodes;
  std::vector<std::string> names;
  Core app{Network::regtest, false};
  const ed25519::SigningKey other = ed25519::SigningKey::generate();
};

TEST_F(ChannelsRelays, FirstFetchIsReadAndLaterPostsCountEveryTwentySeconds) {
  // One post on each relay, so a list that asked only one of them would miss a channel. Both are
  // there before the cache exists, which is what makes them old posts.
  post_direct(0, Channel::dev, signed_text(Channel::dev, team(), "release notes"));
  post_direct(1, Channel::general, signed_text(Channel::general, other, "hello"));
  EXPECT_FALSE(app.core->channels().made());

  // The first call to list() makes the cache and does the first fetch.
  const std::vector<ch::ChannelView> rows = app.core->channels().list();
  ASSERT_EQ(rows.size(), 4u);
  for (const ch::ChannelView& v : rows) {
    EXPECT_EQ(v.unread, 0u) << v.id;  // what the first fetch found counts as read
    EXPECT_EQ(v.note, std::nullopt);
    EXPECT_EQ(v.problem, std::nullopt);
  }
  EXPECT_TRUE(app.core->channels().made());
  // With relays chosen the notes are gone and general, ideas and requests are open, but dev stays
  // closed to a key that isn't the team's.
  EXPECT_EQ((std::vector<bool>{rows[0].can_post, rows[1].can_post, rows[2].can_post,
                               rows[3].can_post}),
            (std::vector<bool>{false, true, true, true}));

  const std::vector<ch::ChannelPostView> dev = read("dev");
  ASSERT_EQ(dev.size(), 1u);
  EXPECT_EQ(dev[0].author, "Solvenby team");
  EXPECT_TRUE(dev[0].team);
  EXPECT_EQ(dev[0].votes, std::nullopt);

  // A post arriving now shows only once 20 seconds passed since the fetch.
  post_direct(0, Channel::general, signed_text(Channel::general, other, "anyone?"));
  EXPECT_EQ(unread("general"), 0u);
  advance(19);
  EXPECT_EQ(unread("general"), 0u);
  // The limit is inclusive: at 19 seconds the old count stands, at exactly 20 the relays are
  // asked. The look at 19 seconds did not start the wait anew.
  advance(1);
  EXPECT_EQ(unread("general"), 1u);

  // A clock set back before the last fetch reads again at once.
  post_direct(1, Channel::requests, signed_text(Channel::requests, other, "add DOGE"));
  // The last fetch was at 20 seconds after the start and the clock now shows 15. Without this rule
  // a clock set back would hold off the next fetch until it had caught up.
  app.clock.set_unix_seconds(now() - 5);
  EXPECT_EQ(unread("requests"), 1u);

  // Reading a channel marks its posts read.
  const std::vector<ch::ChannelPostView> general = read("general");
  ASSERT_EQ(general.size(), 2u);
  EXPECT_EQ(general[1].text, "anyone?");
  EXPECT_EQ(general[1].author.rfind("Member ", 0), 0u);
  // "Member " is 7 characters, followed by 12 hex digits of the author's key.
  EXPECT_EQ(general[1].author.size(), 7u + 12u);
  EXPECT_FALSE(general[1].mine);
  EXPECT_EQ(unread("general"), 0u);
  // Reading general must leave the unread post in requests alone.
  EXPECT_EQ(unread("requests"), 1u);
}

TEST_F(ChannelsRelays, PostAndVoteWithTheChannelKey) {
  // This call does the first fetch while the relays are still empty. Without it the posts below
  // would fall under that fetch and count as read for the wrong reason.
  ASSERT_EQ(unread("ideas"), 0u);
  // The spaces at both ends and the Windows line end are there to be cleaned: the post must come
  // back as "hi\nall".
  ASSERT_TRUE(app.core->channels().post("general", "  hi\r\nall  "));
  ASSERT_TRUE(app.core->channels().post("ideas", "dark mode"));
  const Hash256 own = app.core->channels().channel_key()->public_key();

  // One's own posts never count as unread.
  EXPECT_EQ(unread("general"), 0u);
  EXPECT_EQ(unread("ideas"), 0u);
  std::vector<ch::ChannelPostView> general = read("general");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].author, "You");
  EXPECT_TRUE(general[0].mine);
  EXPECT_EQ(general[0].text, "hi\nall");
  EXPECT_EQ(general[0].time, now());
  EXPECT_EQ(general[0].votes, std::nullopt);

  // Both relays took the post.
  chat_sync::rooms::RoomState check{Network::regtest, app::chat::relay_lookup_settings(app.core->params())};
  // Looks at the relays through a separate room state, not the app's cache, and asks them one at a
  // time. The post found on both is a single entry in the channel, and its `relays` set of 2
  // proves that each relay holds it.
  for (const std::string& name : names) {
    const std::vector<std::string> one = {name};
    (void)chat_sync::fetch_room_posts(check, resolver, one, now());
  }
  ASSERT_EQ(check.channel_view(Channel::general).size(), 1u);
  EXPECT_EQ(check.channel_view(Channel::general)[0].author, own);
  EXPECT_EQ(check.post(*hashes::parse_hash_hex(general[0].id))->relays.size(), 2u);

  // Another member's idea, voted for.
  post_direct(1, Channel::ideas, signed_text(Channel::ideas, other, "more coins"));
  advance(20);
  EXPECT_EQ(unread("ideas"), 1u);
  std::vector<ch::ChannelPostView> ideas = read("ideas");
  ASSERT_EQ(ideas.size(), 2u);
  const std::string theirs = ideas[1].id;
  // Ideas takes votes, so a post without any shows 0, where one in general shows no count at all.
  EXPECT_EQ(ideas[1].votes, 0u);
  EXPECT_FALSE(ideas[1].my_vote);
  auto voted = app.core->channels().vote("ideas", theirs);
  ASSERT_TRUE(voted) << voted.error();
  // The clock has not moved since the vote, so the new count must reach the cache with the vote
  // itself and not with a later fetch.
  ideas = read("ideas");
  ASSERT_EQ(ideas.size(), 2u);
  EXPECT_EQ(ideas[1].votes, 1u);
  EXPECT_TRUE(ideas[1].my_vote);
  EXPECT_FALSE(ideas[0].my_vote);
  // Upper-case hex names the same post.
  std::string upper = theirs;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::function<MessageOr<void>()> run;
    std::string sentence;
  };
  AppCore& core = *app.core;
  // An id that is not 64 hex digits is "not here": the cases have 63 digits, 62 digits and the
  // letter g. A well-formed id is "gone" when the channel doesn't hold it, even if another channel
  // does. Text is measured after trimming, so white space alone is empty, and the two limits are
  // passed by exactly one: 21 line breaks and 501 characters.
  const Case cases[] = {
      {"voted already", [&] { return core.channels().vote("ideas", theirs); }, std::string(contract::english_of("refusals.channelAlreadyVoted"))},
      {"voted already, upper case", [&] { return core.channels().vote("ideas", upper); },
       std::string(contract::english_of("refusals.channelAlreadyVoted"))},
      {"odd hex", [&] { return core.channels().vote("ideas", theirs.substr(1)); },
       std::string(contract::english_of("refusals.channelPostNotHere"))},
      {"31 bytes", [&] { return core.channels().vote("ideas", theirs.substr(2)); },
       std::string(contract::english_of("refusals.channelPostNotHere"))},
      {"not hex", [&] { return core.channels().vote("ideas", std::string(64, 'g')); },
       std::string(contract::english_of("refusals.channelPostNotHere"))},
      {"a post of another channel", [&] { return core.channels().vote("requests", theirs); },
       std::string(contract::english_of("refusals.channelPostGone"))},
      {"no such post", [&] { return core.channels().vote("ideas", std::string(64, '0')); },
       std::string(contract::english_of("refusals.channelPostGone"))},
      {"empty text", [&] { return core.channels().post("general", " \n\t "); },
       std::string(contract::english_of("refusals.chatWriteSomething"))},
      {"21 line breaks", [&] { return core.channels().post("general", "a" + std::string(21, '\n') + "b"); },
       "posts can have at most 20 line breaks"},
      {"501 characters", [&] { return core.channels().post("general", std::string(501, 'x')); },
       std::string(contract::english_of("refusals.channelPostTooLong"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().english(), c.sentence);
  }
  // None of the refused posts left a trace: general still holds just the first one.
  EXPECT_EQ(read("general").size(), 1u);
  // Exactly 500 characters is still allowed.
  EXPECT_TRUE(core.channels().post("general", std::string(500, 'x')));

  // Locking the wallet keeps the cache; posting then needs the key again.
  core.session().lock_wallet();
  auto locked = core.channels().post("general", "hi");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().english(), contract::english_of("refusals.walletLocked"));
}

TEST_F(ChannelsRelays, RelaysThatStopAnswering) {
  // The first fetch succeeds here, so the trouble below is that of relays lost later, not of
  // relays never reached.
  ASSERT_EQ(unread("general"), 0u);
  for (auto& n : nodes) ASSERT_TRUE(n->process.stop().has_value());
  // Emptied so that TearDown doesn't stop the nodes again.
  nodes.clear();

  // Within 20 s nothing is asked, so nothing is noticed.
  EXPECT_EQ(app.core->channels().list()[1].problem, std::nullopt);
  advance(20);
  for (const ch::ChannelView& v : app.core->channels().list()) {
    EXPECT_EQ(v.problem, std::optional<std::string>(contract::english_of("chat.problem.channelsNotAnswering")));
    EXPECT_EQ(v.problem_phrase, Phrase("chat.problem.channelsNotAnswering"));
    // Silent relays are a problem, not a note: the relays are still chosen, so the channels are
    // not closed for that reason.
    EXPECT_EQ(v.note, std::nullopt);
  }
  auto posted = app.core->channels().post("general", "hello?");
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error(), contract::Message(ch::kRelaysDidntTakeSaid));
}

TEST_F(ChannelsRelays, RelaysDownAtTheFirstFetchDoNotMakeOldPostsUnread) {
  post_direct(1, Channel::general, signed_text(Channel::general, other, "from last week"));
  // A cache of the test's own, since the app's cache would ask the chat's relays; here each
  // refresh is told which relays to use.
  ch::ChannelsCache cache{Network::regtest, app::chat::relay_lookup_settings(app.core->params())};
  const std::vector<Channel> general = {Channel::general};
  // Passes no own key, so every post that isn't in the seen set counts. One channel is asked for,
  // hence row 0.
  const auto unread_now = [&] {
    return ch::channel_rows(general, cache.snapshot(), std::nullopt, std::nullopt)[0].unread;
  };
  // A loopback port on which this test starts no relay.
  const std::vector<std::string> down = {"127.0.0.1:1"};
  cache.refresh(resolver, down, now(), false);
  EXPECT_EQ(cache.problems, std::vector<contract::Message>{ch::kRelaysNotAnsweringSaid});
  // The failed fetch also sets last_fetch, which is why the clock moves on 20 seconds before the
  // next refresh.
  ASSERT_EQ(cache.last_fetch, now());

  // The relays answer later: what they held then is still read.
  advance(20);
  cache.refresh(resolver, names, now(), false);
  EXPECT_TRUE(cache.problems.empty());
  EXPECT_EQ(cache.rooms.channel_view(Channel::general).size(), 1u);
  // The post is in the cache but read. The first fetch that counts is the first one a relay
  // answered; had the failed one counted, this old post would show as unread.
  EXPECT_EQ(unread_now(), 0u);
  // From then on a new post counts.
  post_direct(0, Channel::general, signed_text(Channel::general, other, "new"));
  advance(20);
  cache.refresh(resolver, names, now(), false);
  EXPECT_EQ(unread_now(), 1u);
}

TEST_F(ChannelsRelays, PostToRelaysChecksFirstAndNamesEachRelaysTrouble) {
  RoomState rooms{Network::regtest, app::chat::relay_lookup_settings(app.core->params())};
  // The dead relay stands in the middle, to show that its failure doesn't keep the post from the
  // one after it.
  const std::vector<std::string> relays = {names[0], "127.0.0.1:1", names[1]};

  // A post that fails the reader's check goes to no relay.
  const RoomPost old = text_post(Channel::general, {}, "old", now() - 2'592'001).sign(other);
  ch::PostedTo out = ch::post_to_relays(rooms, resolver, relays, old, now());
  EXPECT_TRUE(out.took.empty());
  // One problem for three relays, and with no relay name in front: the check refused the post
  // once, before any relay was tried.
  ASSERT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.problems[0].rfind("not posted: ", 0), 0u) << out.problems[0];
  // The team's post into "ideas" goes through room 0, which keeps a year.
  const RoomPost team_old =
      text_post(Channel::ideas, {}, "from last month", now() - 2'592'001).sign(team());
  out = ch::post_to_relays(rooms, resolver, relays, team_old, now());
  // The two live relays are listed in the order they were given, and the dead one appears only
  // among the problems, with its name in front.
  EXPECT_EQ(out.took, (std::vector<std::string>{names[0], names[1]}));
  ASSERT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.problems[0].rfind("127.0.0.1:1: ", 0), 0u) << out.problems[0];
  // Posting again is no fault: the relays already hold it.
  out = ch::post_to_relays(rooms, resolver, std::span(relays).first(1), team_old, now());
  EXPECT_EQ(out.took, std::vector<std::string>{names[0]});
  EXPECT_TRUE(out.problems.empty());

  const auto ideas = [&] {
    (void)chat_sync::fetch_room_posts(rooms, resolver, relays, now());
    // Both live relays hold the team's post, yet the channel shows it once. It appears under
    // ideas, the channel it names, although it was kept in another room, and it is marked as the
    // team's.
    return rooms.channel_view(Channel::ideas);
  }();
  ASSERT_EQ(ideas.size(), 1u);
  EXPECT_TRUE(ideas[0].team);
}

}  // namespace
}  // namespace solvenby
