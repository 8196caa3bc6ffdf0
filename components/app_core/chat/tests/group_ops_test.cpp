// The group operations of a light-mode AppCore's chat, with two or three
// other chats beside it whose stores hand each other their outbox rows
// directly, as the relays would: the refusals and their sentences, a group
// made, a member added and removed, what each side shows of members and
// messages, and a join that first has to reach the relays.
#include "app_core/chat/group_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/relay_access.h"
#include "contract/catalog.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/two_stores.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
namespace mt = messaging::testing;
using app::chat::ChatState;

constexpr const char* kPassword = "correct horse battery";

// A failure as the message it came as ("ok" on success), and its English.
template <class T, class E>
contract::Message said_of(const Result<T, E>& r) {
  // The error is turned into a Message explicitly, so this serves both error types used here that
  // carry a phrase and plain ones such as ChatError, as long as a Message can be built from them.
  return r ? contract::Message("ok") : contract::Message(r.error());
}
template <class T, class E>
std::string text_of(const Result<T, E>& r) {
  return said_of(r).english();
}

// A chat outside the core, kept as the core keeps its own.
ChatState side_chat(const fs::path& path, std::uint8_t key, const std::string& name,
                    std::uint64_t now) {
  auto store = mt::make_chat(path, key, name);
  // Throws instead of using ASSERT_TRUE, because gtest's fatal assertions only work in functions
  // that return void.
  if (!store) throw std::runtime_error(store.error().message());
  ChatKeys keys;
  // The one `key` byte also fills the 64-byte backup key, so chats made with different bytes get
  // different backup keys.
  const Bytes backup(64, key);
  keys.backup = Secret(ByteView(backup));
  return ChatState::make(std::move(**store), keys, Network::regtest, 0, now, {});
}

// The core's chat, named "Alice", on the test relays (pinned), and three
// chats beside it: Bob and Carol connected with Alice only, Dave who made
// an invite that Alice accepted and has not answered yet.
class GroupOps : public ::testing::Test {
 protected:
  // Runs `fn` on the core's open chat.
  template <class Fn>
  auto alice(Fn&& fn) {
    // Whatever `fn` returns comes back through here, so callbacks report failure as a Result and
    // the test asserts on it outside.
    return app_core_testing::ChatAccess::with_open(c.core->chat(), std::forward<Fn>(fn));
  }

  void SetUp() override {
    // The wallet comes first: without one the chat refuses every operation, as GroupOpsNoChat
    // shows, and the alice() calls below need it open.
    ASSERT_TRUE(c.core->session().create_wallet(kPassword));
    // Read once and used for every side chat and every delivery. The tests compare next_round_at
    // with exactly this value, so the core's clock must still read the same when an operation
    // runs.
    now = c.clock.unix_seconds();
    bob.emplace(side_chat(dir.path() / "bob.db", 0x51, "Bob", now));
    carol.emplace(side_chat(dir.path() / "carol.db", 0x52, "Carol", now));
    dave.emplace(side_chat(dir.path() / "dave.db", 0x53, "Dave", now));
    // Setup inside the callback cannot assert, since the lambda returns a value. Each failing step
    // returns a short word instead, and the assertion after the call prints it.
    auto made = alice([&](ChatState& s) -> Result<int, std::string> {
      auto fine = [](const auto& r) { return r.has_value(); };
      if (!fine(s.store.meta().set_name("Alice")) || !fine(s.store.relays().set_relays(mt::test_relays(), now)) ||
          !fine(s.store.relays().pin_relay("a.example:1", Hash256::from(Bytes(32, 0xa1)))) ||
          !fine(s.store.relays().pin_relay("b.example:2", Hash256::from(Bytes(32, 0xb2)))))
        return fail(std::string("relays"));
      // connect() names its results from the first store's side, so for Carol the field
      // `alice_sees_bob` holds the id under which Alice knows Carol.
      auto b = mt::connect(s.store, bob->store, now);
      auto k = mt::connect(s.store, carol->store, now);
      if (!b || !k) return fail(std::string("connect"));
      alice_sees_bob = b->alice_sees_bob;
      bob_sees_alice = b->bob_sees_alice;
      alice_sees_carol = k->alice_sees_bob;
      auto invite = messaging::ChatMachine(dave->store).new_invite(now, 86400);
      if (!invite || !messaging::ChatMachine(s.store).accept_invite(*invite, now))
        return fail(std::string("dave"));
      // Dave's contact id is found by elimination: Alice has three contacts by now, and the one
      // that is neither Bob's nor Carol's id is his. This has to come after both connects and the
      // accepted invite.
      auto contacts = s.store.contacts().contacts();
      for (const auto& ct : *contacts)
        if (ct.id != alice_sees_bob && ct.id != alice_sees_carol) alice_sees_dave = ct.id;
      (void)s.store.outbox().ready_outbox();  // Dave's hello stays queued; Dave never reads it
      return 0;
    });
    ASSERT_TRUE(made) << made.error();
  }

  // Runs `fn` on the core's open chat.
  std::pair<std::uint64_t, bool> round_and_backup() {
    // The two marks an operation leaves on the state: when the next relay round is due, and
    // whether a backup is owed. Both are read in one visit, so the pair belongs to one moment.
    auto r = alice([](ChatState& s) -> Result<std::pair<std::uint64_t, bool>, std::string> {
      return std::pair(s.next_round_at, s.backup_needed);
    });
    return *r;
  }
  // Sets both marks to values a successful operation does not leave. After quiet(), a pair of {1,
  // false} means nothing was asked for, and {now, true} means the operation asked for a round at
  // once and a backup.
  void quiet() {
    (void)alice([](ChatState& s) -> Result<int, std::string> {
      s.next_round_at = 1;
      s.backup_needed = false;
      return 0;
    });
  }

  // Every ready row of every chat to the chat that reads its mailbox, until
  // nothing moves. Dave reads nothing.
  void settle() {
    // One round offers each chat's rows once. An answer written during a round may only travel in
    // the next, so an invite, a join and the roster after it take several. The limit keeps the
    // loop finite even if rows kept producing new ones.
    for (int round = 0; round < 12; ++round) {
      bool moved = false;
      // Carries the ready rows of one store to whichever reader uses the row's mailbox. It enters
      // the core's open chat itself, so it must not be called from inside another alice()
      // callback.
      auto pass = [&](messaging::ChatStore& from) {
        std::vector<messaging::ChatStore*> readers = {&bob->store, &carol->store};
        (void)alice([&](ChatState& s) -> Result<int, std::string> {
          // The core's store joins the readers here, inside the callback, while the core's chat is
          // held open for the whole pass.
          readers.push_back(&s.store);
          auto ready = from.outbox().ready_outbox();
          // An outbox that cannot be read counts as one with nothing to send, so `moved` stays as
          // it was.
          if (!ready) return 0;
          for (const messaging::Delivery& d : *ready) {
            for (messaging::ChatStore* to : readers) {
              if (to == &from) continue;
              // The address alone decides who reads a row. A failed lookup is treated like a
              // mailbox that isn't this reader's.
              auto used = to->contacts().mailbox_in_use(d.address);
              if (!used || !*used) continue;
              auto got = messaging::ChatMachine(*to).receive(d.address, d.envelope, now);
              // A row leaves the outbox when it was received and also when it was refused for
              // good. Only ReadLater keeps it queued, so that a later round can offer it again
              // once the rows it depends on have arrived.
              if (got || !got.error().is(messaging::ChatError::Kind::ReadLater)) {
                (void)from.outbox().delete_outbox_item(d.id);
                moved = true;
              }
            }
          }
          return 0;
        });
      };
      (void)alice([&](ChatState& s) -> Result<int, std::string> {
        // The core's store is reached only under its lock; pass it outside.
        alice_store = &s.store;
        return 0;
      });
      // The passes start only after the callback that fetched the pointer has returned, because
      // each pass enters the open chat again.
      pass(*alice_store);
      pass(bob->store);
      pass(carol->store);
      // A full round without a delivery means no later round could differ, as `now` never moves.
      if (!moved) return;
    }
  }

  // Gives 0 both for a failed read and for a chat without groups. Each side chat holds at most one
  // group in these tests, so the last one listed is the one meant.
  std::int64_t last_group(ChatState& s) {
    auto groups = s.store.groups().groups();
    return groups && !groups->empty() ? groups->back().id : 0;
  }
  std::string own_member_id() {
    auto r = alice([](ChatState& s) -> Result<std::string, std::string> {
      // Member ids are derived from the curve25519 key, while safety codes below use the ed25519
      // key. The two must not be swapped.
      return app::chat::group_member_id(s.store.account().curve25519());
    });
    return *r;
  }

  app_core_testing::LightCore c;
  // Declared before the side chats on purpose: members are destroyed in reverse order, so the
  // stores opened in this directory are gone before the directory is.
  chain_testing::TempDir dir;
  std::uint64_t now = 0;
  // Optional because they can only be made in SetUp, once the directory and `now` are there.
  std::optional<ChatState> bob, carol, dave;
  // Null until the first settle() fills it in, so a test may use it only after settling.
  messaging::ChatStore* alice_store = nullptr;
  // Contact ids belong to the store that gave them out: `alice_sees_bob` means something only in
  // Alice's store, and `bob_sees_alice` only in Bob's.
  std::int64_t alice_sees_bob = 0, bob_sees_alice = 0, alice_sees_carol = 0, alice_sees_dave = 0;
};

TEST_F(GroupOps, RefusalsAnswerTheirSentenceAndLeaveTheChatAsItWas) {
  // The refusals need a group with a second, joined member, so Bob is invited, the invite
  // delivered, his join made and the join delivered back, in that order.
  auto made = c.core->chat().create_group("Friends", {alice_sees_bob});
  ASSERT_TRUE(made) << made.error();
  const std::int64_t g = *made;
  settle();
  ASSERT_TRUE(app::chat::join_group(*bob, last_group(*bob), now, {}));
  settle();
  std::string bob_upper;
  {
    auto views = c.core->chat().groups();
    ASSERT_TRUE(views);
    // With two members in the group, the one that isn't the user is Bob.
    for (const auto& m : views->front().members)
      if (!m.you) bob_upper = m.id;
    // std::toupper takes an int that must fit an unsigned char, hence the lambda's parameter type:
    // a negative char passed directly would be undefined behaviour.
    std::transform(bob_upper.begin(), bob_upper.end(), bob_upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  }
  const std::string own = own_member_id();
  AppCore& core = *c.core;

  struct Case {
    const char* what;
    // Held as a function and not run while the table is built, so that quiet() can reset the marks
    // right before each operation.
    std::function<contract::Message()> run;
    std::string sentence;
  };
  // The lengths sit one past the limit: 65 against 64, and 4001 against 4000. Two removals differ
  // on purpose: the user's own id in an unknown group gets the "not in that group" answer, while
  // the same id with spaces around it in a real group is recognised as the user, so the id is
  // trimmed before it is compared. The upper-case id shows that case still counts.
  const Case cases[] = {
      {"a name of spaces",
       [&] { return said_of(core.chat().create_group(" \t ", {alice_sees_bob})); },
       "Give the group a name."},
      {"nobody picked", [&] { return said_of(core.chat().create_group("Two", {})); },
       "Pick at least one contact."},
      {"a name of 65 characters",
       [&] { return said_of(core.chat().create_group(std::string(65, 'n'), {alice_sees_bob})); },
       "A message can have at most 4000 characters, and a group's name 64."},
      {"an unknown contact", [&] { return said_of(core.chat().create_group("Two", {987654})); },
       "That contact isn't here any more."},
      {"a member added again", [&] { return said_of(core.chat().group_add(g, {alice_sees_bob})); },
       "Someone you picked is already in the group, or invited."},
      {"a contact that has not answered",
       [&] { return said_of(core.chat().group_add(g, {alice_sees_dave})); },
       "Someone you picked hasn't answered your invite yet, so they can't be added."},
      {"adding to an unknown group",
       [&] { return said_of(core.chat().group_add(987654, {alice_sees_carol})); },
       "That group isn't here any more."},
      {"a member id in upper case", [&] { return said_of(core.chat().group_remove(g, bob_upper)); },
       "They aren't in that group."},
      {"removing from an unknown group",
       [&] { return said_of(core.chat().group_remove(987654, own)); },
       "They aren't in that group."},
      {"removing oneself", [&] { return said_of(core.chat().group_remove(g, " " + own + " ")); },
       "You can't remove yourself: leave the group instead."},
      {"joining one's own group", [&] { return said_of(core.chat().group_join(g, {})); },
       "That invite isn't waiting for an answer any more."},
      {"a text of spaces", [&] { return said_of(core.chat().group_send_text(g, "  \n ")); },
       "Write something first."},
      {"a text too long",
       [&] { return said_of(core.chat().group_send_text(g, std::string(4001, 'x'))); },
       "A message can have at most 4000 characters, and a group's name 64."},
      {"messages of an unknown group",
       [&] { return said_of(core.chat().group_messages(987654, 10)); },
       "That group isn't here any more."},
      {"leaving an unknown group", [&] { return said_of(core.chat().group_leave(987654)); },
       "That group isn't here any more."},
      {"confirming an unknown group", [&] { return said_of(core.chat().group_confirm(987654)); },
       "That group isn't here any more."},
  };
  for (const Case& cs : cases) {
    quiet();
    const contract::Message said = cs.run();
    EXPECT_EQ(said.english(), cs.sentence) << cs.what;
    // Each is the chat's own sentence, so the page words it by its phrase.
    EXPECT_TRUE(said.phrase()) << cs.what;
    // Still the values from quiet(): a refusal asks for neither a round nor a backup.
    EXPECT_EQ(round_and_backup(), std::pair(std::uint64_t{1}, false)) << cs.what;
  }
  auto views = core.chat().groups();
  ASSERT_TRUE(views);
  // After all the refusals there is still the one group with Alice and Bob, so no refused create,
  // add, remove or leave was half carried out.
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ(views->front().members.size(), 2u);
}

TEST(GroupOpsNoChat, EveryOperationAnswersWhyNoChatIsOpen) {
  app_core_testing::LightCore c;
  AppCore& core = *c.core;
  // The group, contact and member ids are made up. That no operation complains about them shows
  // the missing chat is reported before any argument is looked at.
  const std::function<std::string()> ops[] = {
      [&] { return text_of(core.chat().groups()); },
      [&] { return text_of(core.chat().group_messages(1, 10)); },
      [&] { return text_of(core.chat().group_mark_read(1)); },
      [&] { return text_of(core.chat().create_group("x", {1})); },
      [&] { return text_of(core.chat().group_add(1, {1})); },
      [&] { return text_of(core.chat().group_remove(1, "00")); },
      [&] { return text_of(core.chat().group_join(1, {})); },
      [&] { return text_of(core.chat().group_confirm(1)); },
      [&] { return text_of(core.chat().group_leave(1)); },
      [&] { return text_of(core.chat().group_send_text(1, "hi")); },
  };
  // The expected sentence is taken from the catalog by its key, so rewording it there does not
  // break this test.
  for (const auto& op : ops) EXPECT_EQ(op(), contract::english_of("refusals.walletLocked"));
}

// A group brought back from a backup, once confirmed, sends its roster, and
// the members' answers and the links on them are read in quick rounds; a
// confirm that sends nothing asks only for the next round.
TEST_F(GroupOps, ConfirmingABroughtBackGroupQuickensTheRounds) {
  auto made = c.core->chat().create_group("Friends", {alice_sees_bob});
  ASSERT_TRUE(made) << made.error();
  settle();
  ASSERT_TRUE(app::chat::join_group(*bob, last_group(*bob), now, {}));
  settle();
  // Reads when the next round is due and until when rounds stay quick.
  const auto pace = [&] {
    return *alice([](ChatState& s) -> Result<std::pair<std::uint64_t, std::uint64_t>, std::string> {
      return std::pair(s.next_round_at, s.lively_until);
    });
  };
  // Creating and joining the group touch the same two values, so they are cleared before each
  // confirm; otherwise an earlier operation's effect could pass for the confirm's.
  const auto calm = [&] {
    (void)alice([](ChatState& s) -> Result<int, std::string> {
      s.next_round_at = 1;
      s.lively_until = 0;
      return 0;
    });
  };

  calm();
  // This group was never restored, so the confirm succeeds with nothing to send: the next round
  // moves to `now`, and the quick period stays at 0.
  ASSERT_EQ(text_of(c.core->chat().group_confirm(*made)), "ok");
  EXPECT_EQ(pace(), std::pair(now, std::uint64_t{0}));

  auto marked = alice([&](ChatState& s) -> Result<int, std::string> {
    // Two checks are needed on the result: the outer one for a failed query, the inner one for no
    // row with that id. The flag is written straight to the store, which stands in for bringing
    // the group back from a real backup.
    auto g = s.store.groups().query_groups("id = ?1", *made);
    if (!g || !*g) return fail(std::string("no group"));
    (*g)->restored = true;
    if (!s.store.groups().update_group(**g)) return fail(std::string("not saved"));
    return 0;
  });
  ASSERT_TRUE(marked) << marked.error();
  // Cleared again, so that the values read next come from the second confirm alone.
  calm();
  ASSERT_EQ(text_of(c.core->chat().group_confirm(*made)), "ok");
  const auto [next, lively] = pace();
  EXPECT_EQ(next, now);
  // A lower bound is enough: what matters is that the quick period lasts at least kLivelyFor from
  // now.
  EXPECT_GE(lively, now + app::chat::kLivelyFor);
}

TEST_F(GroupOps, AGroupMadeGrownAndShrunkShowsItsMembersAndMessages) {
  quiet();
  // The spaces on both sides and the zero-width space after the name must all go; the view further
  // down is expected to say just "Friends".
  auto made = c.core->chat().create_group("  Friends\u200b  ", {alice_sees_bob});
  ASSERT_TRUE(made) << made.error();
  const std::int64_t g = *made;
  EXPECT_EQ(round_and_backup(), std::pair(now, true));
  {
    // Until Bob answers he is invited, not a member.
    auto views = c.core->chat().groups();
    ASSERT_TRUE(views);
    // Alice alone is a member, and Bob is counted in `invited`.
    EXPECT_EQ(views->front().members.size(), 1u);
    EXPECT_EQ(views->front().invited, 1u);
  }
  settle();
  const std::int64_t bob_g = last_group(*bob);
  // 0 is last_group's answer for no group, so this stops the test if the invite never reached Bob.
  ASSERT_NE(bob_g, 0);
  {
    auto views = app::chat::read_group_views(*bob);
    ASSERT_TRUE(views);
    // The invite alone already gives Bob a view of the group, with the admin named as his own
    // contact is.
    EXPECT_EQ(views->front().state, "invited");
    EXPECT_FALSE(views->front().admin);
    EXPECT_EQ(views->front().admin_name, "Alice");
  }
  // An empty connector is enough here because Bob's store already has relay pins. The last
  // GroupOps test clears them, and the same call is then refused.
  ASSERT_TRUE(app::chat::join_group(*bob, bob_g, now, {}));
  EXPECT_EQ(bob->next_round_at, now);
  EXPECT_TRUE(bob->backup_needed);
  settle();

  quiet();
  ASSERT_EQ(text_of(c.core->chat().group_add(g, {alice_sees_carol})), "ok");
  EXPECT_EQ(round_and_backup(), std::pair(now, true));
  settle();
  ASSERT_TRUE(app::chat::join_group(*carol, last_group(*carol), now, {}));
  settle();

  // The admin's side: every member by its id, its contact and safety code.
  auto views = c.core->chat().groups();
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 1u);
  const app::chat::ChatGroupView& v = views->front();
  EXPECT_EQ(v.id, g);
  EXPECT_EQ(v.name, "Friends");
  EXPECT_TRUE(v.admin);
  EXPECT_EQ(v.admin_name, "");  // the user is no contact of their own
  EXPECT_EQ(v.state, "joined");
  ASSERT_EQ(v.members.size(), 3u);
  const Hash256 alice_ed = alice_store->account().ed25519();
  // Any name but "Bob" is taken for Carol; a wrong entry would then fail on its contact or member
  // id below.
  for (const app::chat::GroupMemberView& m : v.members) {
    if (m.you) {
      EXPECT_EQ(m.id, own_member_id());
      EXPECT_TRUE(m.admin);
      continue;
    }
    const ChatState& other = m.name == "Bob" ? *bob : *carol;
    EXPECT_EQ(m.contact, m.name == "Bob" ? alice_sees_bob : alice_sees_carol) << m.name;
    EXPECT_EQ(m.id, app::chat::group_member_id(other.store.account().curve25519()));
    // Worked out here from the two ed25519 keys, Alice's and the member's, so the view must have
    // used the same pair.
    EXPECT_EQ(m.safety_code, messaging::safety_code(alice_ed, other.store.account().ed25519()));
  }

  // Texts: trimmed, line ends made uniform, each side naming the writer.
  ASSERT_EQ(text_of(c.core->chat().group_send_text(g, "  hello\r\nall  ")), "ok");
  settle();
  ASSERT_TRUE(app::chat::send_group_text(*carol, last_group(*carol), "from carol", now));
  settle();
  // Alice's own text comes first, since messages are listed oldest first and Carol's was sent
  // after it.
  auto mine = c.core->chat().group_messages(g, 10);
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_GE(mine->size(), 1u);
  EXPECT_TRUE(mine->front().outgoing);
  // An outgoing message has no writer's name, but it does carry the user's own member id.
  EXPECT_EQ(mine->front().from, "");
  EXPECT_EQ(mine->front().member, own_member_id());
  EXPECT_EQ(mine->front().text, "hello\nall");
  EXPECT_EQ(mine->front().id.size(), 32u);
  auto at_bob = app::chat::group_messages(*bob, bob_g, 10);
  ASSERT_TRUE(at_bob) << at_bob.error();
  ASSERT_EQ(at_bob->size(), 2u);
  EXPECT_EQ((*at_bob)[0].from, "Alice");
  EXPECT_EQ((*at_bob)[0].text, "hello\nall");
  // Bob has no contact for Carol, so her name comes with that remark, while Alice, whom he knows,
  // is named plainly.
  EXPECT_EQ((*at_bob)[1].from, "Carol (not a contact)");
  EXPECT_EQ((*at_bob)[1].member, app::chat::group_member_id(carol->store.account().curve25519()));
  // A limit of 0 is no error: it gives an empty list.
  EXPECT_TRUE(app::chat::group_messages(*bob, bob_g, 0)->empty());
  {
    auto bob_views = app::chat::read_group_views(*bob);
    ASSERT_TRUE(bob_views);
    std::vector<std::string> names;
    for (const auto& m : bob_views->front().members) names.push_back(m.name);
    // Sorted so the check does not depend on the order in which members are listed; the empty name
    // comes first.
    std::sort(names.begin(), names.end());
    // The store lists the user's own entry without a name.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Alice", "Carol (not a contact)"}));
  }
  ASSERT_EQ(text_of(c.core->chat().group_mark_read(g)), "ok");

  // Carol goes; the roster reaches Bob.
  quiet();
  const std::string carol_id = app::chat::group_member_id(carol->store.account().curve25519());
  ASSERT_EQ(text_of(c.core->chat().group_remove(g, carol_id)), "ok");
  EXPECT_EQ(round_and_backup(), std::pair(now, true));
  // Asked again before settle(), so this shows the removal takes effect in Alice's own store at
  // once, without waiting for any delivery.
  EXPECT_EQ(text_of(c.core->chat().group_remove(g, carol_id)),
            "They aren't in that group.");
  settle();
  EXPECT_EQ(c.core->chat().groups()->front().members.size(), 2u);
  // Bob's count falls from three to two only through the roster that settle() brought him.
  EXPECT_EQ(app::chat::read_group_views(*bob)->front().members.size(), 2u);

  quiet();
  ASSERT_EQ(text_of(c.core->chat().group_leave(g)), "ok");
  EXPECT_EQ(round_and_backup(), std::pair(now, true));
}

TEST_F(GroupOps, AJoinReachesTheRelaysOnceWhenTheyHaveNotAnswered) {
  ASSERT_TRUE(c.core->chat().create_group("Friends", {alice_sees_bob}));
  settle();
  const std::int64_t bob_g = last_group(*bob);
  // Clears the pins but not the relay list, which leaves Bob with relays that have never answered;
  // the refusal below can therefore still name both.
  ASSERT_TRUE(bob->store.relays().write_relay_pins({}));

  int tries = 0;
  // A connector that runs without error yet finds no relay: it reports one line of trouble and no
  // pins. It counts its calls, to show that a join tries the relays once and does not repeat.
  const app::chat::ConnectRelaysNow nothing =
      [&](chat_sync::SyncState&, const chat_sync::OwnRelays&,
          std::uint64_t) -> MessageOr<app::chat::LinkedNow> {
    ++tries;
    return app::chat::LinkedNow{{std::string("a.example:1: no answer")}, {}};
  };
  const std::string unanswered =
      "None of your chat relays has answered yet (a.example:1, b.example:2), so chat has nowhere "
      "to "
      "tell people to reach you. Check they are typed correctly, or remove or replace them under "
      "Chat relays in Settings.";
  bob->next_round_at = 1;
  EXPECT_EQ(text_of(app::chat::join_group(*bob, bob_g, now, nothing)), unanswered);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(bob->problems, std::vector<app::chat::ProblemLine>{std::string("a.example:1: no answer")});
  // A refused join leaves the next round where it was, although the trouble line was kept.
  EXPECT_EQ(bob->next_round_at, 1u);
  EXPECT_EQ(text_of(app::chat::join_group(*bob, bob_g, now, {})), unanswered);

  // A linking that failed keeps nothing it found; one that went through
  // keeps its pins, and the join goes through.
  const auto pins = [&](bool failed) -> app::chat::ConnectRelaysNow {
    // `failed` is captured by value because the returned function is used after the call that made
    // it has ended.
    return [failed](chat_sync::SyncState&, const chat_sync::OwnRelays&,
                    std::uint64_t) -> MessageOr<app::chat::LinkedNow> {
      if (failed) return fail(contract::Message("dropped"));
      // A single pin, for one of the two relays, is enough for the join to go through.
      return app::chat::LinkedNow{
          {}, {chat_sync::NewPin{"a.example:1", Hash256::from(Bytes(32, 0xa1)), std::nullopt}}};
    };
  };
  EXPECT_EQ(text_of(app::chat::join_group(*bob, bob_g, now, pins(true))), unanswered);
  // The invite can still be answered after four refused joins, so a refusal does not use it up.
  EXPECT_EQ(text_of(app::chat::join_group(*bob, bob_g, now, pins(false))), "ok");
  // The one line is the one from the first try.
  EXPECT_EQ(bob->problems.size(), 1u);  // a linking without trouble adds no line
  EXPECT_EQ(bob->next_round_at, now);
  // "joining" and not "joined": nothing is settled after the join, so Alice has not heard of it.
  EXPECT_EQ(app::chat::read_group_views(*bob)->front().state, "joining");
}

// The sentences the store's refusals become, matched on whole reasons.
TEST(GroupErrorText, RefusalsAreMatchedOnTheWholeReason) {
  using messaging::ChatError;
  struct Case {
    ChatError error;
    std::string sentence;
  };
  // The second reason differs from the first by one character, and that is enough to fall through
  // to the general sentence about having no conversation. A full outbox is recognised by its kind,
  // and the last two kinds keep the error's own message.
  const Case cases[] = {
      {ChatError::unreadable("already in the group"),
       "Someone you picked is already in the group, or invited."},
      {ChatError::unreadable("already in the group!"),
       "There's no conversation with one of them yet: connect with a new invite."},
      {ChatError::unreadable("no session; reconnect first"),
       "There's no conversation with one of them yet: connect with a new invite."},
      {ChatError::of(ChatError::Kind::OutboxFull),
       "Too many messages are waiting to go out. Try again once some have gone."},
      {ChatError::of(ChatError::Kind::NotAdmin),
       ChatError::of(ChatError::Kind::NotAdmin).message()},
      {ChatError::of(ChatError::Kind::RestoredGroup),
       ChatError::of(ChatError::Kind::RestoredGroup).message()},
  };
  for (const Case& cs : cases)
    EXPECT_EQ(app::chat::group_error_message(cs.error).english(), cs.sentence);
}

// The records' keys in their order, an absent contact as null.
TEST(GroupViewsJson, RecordsWriteTheirKeysInOrder) {
  app::chat::ChatGroupView g;
  g.id = -3;
  g.name = "F";
  g.state = "joined";
  // The two members take opposite values for each flag, and one has a contact while the other has
  // none, so keys written with each other's values would show in the text.
  g.members.push_back(
      app::chat::GroupMemberView{"ab", "Bo", std::nullopt, false, false, true, "1 2"});
  g.members.push_back(app::chat::GroupMemberView{"cd", "", 7, true, true, false, ""});
  g.invited = 1;
  // needs_check, unread and waiting are not set above, so the text also fixes their defaults of
  // false and 0.
  EXPECT_EQ(
      *json::write(g, json::Layout::Compact),
      R"({"id":-3,"name":"F","admin":false,"admin_name":"","state":"joined","members":[)"
      R"({"id":"ab","name":"Bo","contact":null,"admin":false,"you":false,"linked":true,"safety_code":"1 2"},)"
      R"({"id":"cd","name":"","contact":7,"admin":true,"you":true,"linked":false,"safety_code":""}],)"
      R"("invited":1,"needs_check":false,"unread":0,"waiting":0})");
  // The two times differ, 5 and 6, so that swapping sent_at and stored_at would fail.
  const app::chat::GroupMessageView m{"00", true, "", "ab", 5, 6, "hi", "waiting"};
  EXPECT_EQ(*json::write(m, json::Layout::Compact),
            R"({"id":"00","outgoing":true,"from":"","member":"ab","sent_at":5,"stored_at":6,"text":"hi",)"
            R"("state":"waiting"})");
}

}  // namespace
}  // namespace solvenby
