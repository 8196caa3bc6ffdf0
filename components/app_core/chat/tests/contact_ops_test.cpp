// The contact chat operations over light-mode AppCores: what each refuses
// and with which sentence, an invite made by one core and accepted by
// another, texts and payment requests between them, and a request told
// paid only once the payer's own history shows the payment to the
// request's lock. What the relays would carry is handed from one chat
// store's outbox to the other's receive here, under each core's chat lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app_core/addresses/addresses.h"
#include "app_core/chat/chat.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/chat_delivery.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/qr_pictures.h"
#include "chat_sync/link/relay_access.h"
#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/testing/store_access.h"
#include "wallet_core/testing/raw_db.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace chat = app::chat;
using messaging::ChatStore;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::vector<std::string> kRelays = {"a.example:1", "b.example:2"};

struct ChatCore : app_core_testing::LightCore {
  ChatCore() : LightCore({}, app_core_testing::loopback_services(), Network::regtest) {}

  template <class Fn>
  auto on_chat(Fn&& fn) {
    return app_core_testing::ChatAccess::with_open(core->chat(), std::forward<Fn>(fn));
  }
  // A new wallet (its words confirmed, so it may ask to be paid) whose
  // chat has the test relays, pinned as a round would.
  void ready() {
    auto words = core->session().create_wallet(kPassword);
    ASSERT_TRUE(words) << words.error();
    auto quiz = core->session().backup_quiz();
    ASSERT_TRUE(quiz) << quiz.error();
    std::vector<std::string_view> answers;
    for (std::size_t i : *quiz) answers.push_back((*words)[i - 1]);  // positions count from 1
    auto confirmed = core->session().confirm_backup(answers);
    ASSERT_TRUE(confirmed && *confirmed);
    ASSERT_TRUE(core->chat().set_relays(kRelays));
    pin_relays();
  }
  void pin_relays() {
    auto r = on_chat([](chat::ChatState& s) -> MessageOr<void> {
      for (const std::string& name : kRelays)
        SOLVENBY_TRY(chat::pin_relay(s, name, Hash256::from(Bytes(32, 0xa1))));
      return {};
    });
    ASSERT_TRUE(r) << r.error();
  }
  std::pair<bool, std::uint64_t> flags() {
    std::pair<bool, std::uint64_t> out;
    (void)on_chat([&](chat::ChatState& s) -> Result<void, std::string> {
      out = {s.backup_needed, s.next_round_at};
      return {};
    });
    return out;
  }
  void clear_flags() {
    (void)on_chat([](chat::ChatState& s) -> Result<void, std::string> {
      s.backup_needed = false;
      s.next_round_at = 0;
      return {};
    });
  }
  void sql(const std::string& text) {
    ASSERT_TRUE(core->session().with_open([&](Wallet& w) { test::run_sql(test::raw_db(w), text); }));
  }
};

// What the relays would carry: every ready outbox row of `from`, taken off
// it, read by `to`.
void pass(ChatCore& from, ChatCore& to) {
  auto passed = app_core_testing::pass_outbox(from.core->chat(), to.core->chat(), to.clock.unix_seconds());
  ASSERT_TRUE(passed) << passed.error();
}

// Two cores whose chats know each other: Alice's invite accepted by Bob,
// the hello and the welcome passed.
struct Pair {
  ChatCore alice, bob;
  std::int64_t bob_at_alice = 0;  // Bob as Alice's contact
  std::int64_t alice_at_bob = 0;

  void connect() {
    ASSERT_NO_FATAL_FAILURE(alice.ready());
    ASSERT_NO_FATAL_FAILURE(bob.ready());
    auto link = alice.core->chat().new_invite({});
    ASSERT_TRUE(link) << link.error();
    auto accepted = bob.core->chat().accept_invite(link->link, {});
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->already, std::nullopt);
    alice_at_bob = accepted->contact;
    pass(bob, alice);
    pass(alice, bob);
    pass(bob, alice);
    auto contacts = alice.core->chat().contacts();
    ASSERT_TRUE(contacts) << contacts.error();
    ASSERT_EQ(contacts->size(), 1u);
    bob_at_alice = (*contacts)[0].id;
  }
  std::vector<chat::ChatMessageView> seen_by_bob(std::uint32_t limit = 100) {
    auto v = bob.core->chat().messages(alice_at_bob, limit);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::vector<chat::ChatMessageView>{};
  }
};

// A failure as the message it came as ("ok" on success), and its English.
contract::Message said_of(const auto& r) {
  return r ? contract::Message("ok") : contract::Message(r.error());
}
std::string error_of(const auto& r) {
  return said_of(r).english();
}
// The phrase key a failure brings to the page's reply, or "" without one.
std::string key_of(const contract::Message& m) {
  const contract::Reply reply = contract::Reply::failure(m);
  return reply.phrase ? reply.phrase->key : "";
}

// ---- Without an open chat ----

TEST(ContactOps, WithoutAnOpenChatEveryOperationSaysWhy) {
  const std::string message(32, '0'), txid(64, 'a');
  const std::string link = "solvenby:chat?i=00";
  using Op = std::function<std::string(AppCore&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"contacts", [](AppCore& c) { return error_of(c.chat().contacts()); }},
      {"messages", [](AppCore& c) { return error_of(c.chat().messages(1, 10)); }},
      {"mark_read", [](AppCore& c) { return error_of(c.chat().mark_read(1)); }},
      {"set_name", [](AppCore& c) { return error_of(c.chat().set_name("Ann")); }},
      {"send_text", [](AppCore& c) { return error_of(c.chat().send_text(1, "hi")); }},
      {"tell_paid",
       [&](AppCore& c) { return error_of(c.chat().tell_paid(1, message, txid)); }},
      {"new_invite", [](AppCore& c) { return error_of(c.chat().new_invite({})); }},
      {"accept_invite", [&](AppCore& c) { return error_of(c.chat().accept_invite(link, {})); }},
      {"cancel_pending", [](AppCore& c) { return error_of(c.chat().cancel_pending(1)); }},
      {"set_relays", [](AppCore& c) { return error_of(c.chat().set_relays({"a.example:1"})); }},
      // The wallet step comes first: locked, it answers so; open, the
      // address is taken and then the chat is found missing.
      {"request_payment",
       [](AppCore& c) { return error_of(c.chat().request_payment(1, "1", "")); }},
  };
  ChatCore locked;
  ChatCore unset;
  ASSERT_TRUE(unset.core->session().restore_wallet(kPassword, kWords));
  for (const auto& [name, op] : ops) {
    EXPECT_EQ(op(*locked.core), contract::english_of("refusals.walletLocked")) << name;
    EXPECT_EQ(op(*unset.core), contract::english_of("refusals.chatNotSetUp")) << name;
  }
}

// ---- Refusals on an open chat ----

TEST(ContactOps, RefusalsAnswerTheirSentenceAndChangeNothing) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.connect());
  AppCore& a = *p.alice.core;
  const std::int64_t bob = p.bob_at_alice;
  const std::string four_thousand_and_one(4001, 'x');
  const std::string note80(80, 'n'), note81(81, 'n');
  std::string wide80;
  for (int i = 0; i < 80; ++i) wide80 += "\xE2\x82\xAC";  // U+20AC, three bytes each
  const std::string request_id(32, '0');

  struct Case {
    const char* what;
    std::function<contract::Message()> run;
    std::string expected;
    std::string key;  // the phrase it carries; "" for the store's own words
  };
  const std::vector<Case> cases = {
      {"blank text", [&] { return said_of(a.chat().send_text(bob, " \t\n ")); },
       std::string(contract::english_of("refusals.chatWriteSomething")), "refusals.chatWriteSomething"},
      {"unknown contact", [&] { return said_of(a.chat().send_text(999, "hi")); },
       std::string(contract::english_of("refusals.chatContactGone")), "refusals.chatContactGone"},
      {"long text", [&] { return said_of(a.chat().send_text(bob, four_thousand_and_one)); },
       std::string(contract::english_of("refusals.chatMessageTooLong")), "refusals.chatMessageTooLong"},
      {"amount zero", [&] { return said_of(a.chat().request_payment(bob, "0", "")); },
       std::string(contract::english_of("refusals.chatAmount")), "refusals.chatAmount"},
      {"amount negative", [&] { return said_of(a.chat().request_payment(bob, "-1", "")); },
       std::string(contract::english_of("refusals.chatAmount")), "refusals.chatAmount"},
      {"amount words", [&] { return said_of(a.chat().request_payment(bob, "abc", "")); },
       std::string(contract::english_of("refusals.chatAmount")), "refusals.chatAmount"},
      {"nine decimals", [&] { return said_of(a.chat().request_payment(bob, "1.123456789", "")); },
       std::string(contract::english_of("refusals.chatAmount")), "refusals.chatAmount"},
      {"note of 81", [&] { return said_of(a.chat().request_payment(bob, "1", note81)); },
       std::string(contract::english_of("refusals.chatNoteTooLong")), "refusals.chatNoteTooLong"},
      {"request to nobody", [&] { return said_of(a.chat().request_payment(999, "1", "")); },
       std::string(contract::english_of("refusals.chatContactGone")), "refusals.chatContactGone"},
      {"name of 65", [&] { return said_of(a.chat().set_name(std::string(65, 'n'))); },
       std::string(contract::english_of("refusals.chatNameTooLong")), "refusals.chatNameTooLong"},
      {"message id not hex", [&] { return said_of(a.chat().tell_paid(bob, "xyz", "")); },
       std::string(contract::english_of("refusals.chatRequestNotHere")), "refusals.chatRequestNotHere"},
      {"message id short",
       [&] { return said_of(a.chat().tell_paid(bob, "0011", std::string(64, 'a'))); },
       std::string(contract::english_of("refusals.chatRequestNotHere")), "refusals.chatRequestNotHere"},
      {"bad txid after a good id",
       [&] { return said_of(a.chat().tell_paid(bob, request_id, "abc")); },
       std::string(contract::english_of("refusals.chatNotATxid")), "refusals.chatNotATxid"},
      {"no such request",
       [&] { return said_of(a.chat().tell_paid(bob, request_id, std::string(64, 'a'))); },
       std::string(contract::english_of("refusals.chatRequestNotHere")), "refusals.chatRequestNotHere"},
      {"messages of nobody", [&] { return said_of(a.chat().messages(999, 10)); }, "no such contact",
       ""},
      {"not an invite", [&] { return said_of(a.chat().accept_invite("hello", {})); },
       std::string(contract::english_of("refusals.chatNotAnInvite")), "refusals.chatNotAnInvite"},
      {"bad relays",
       [&] {
         return said_of(a.chat().set_relays({"a.example:1", "a.example:1"}));
       },
       std::string(contract::english_of("refusals.chatRelayFormat")), "refusals.chatRelayFormat"},
  };
  for (const Case& c : cases) {
    p.alice.clear_flags();
    const contract::Message said = c.run();
    EXPECT_EQ(said.english(), c.expected) << c.what;
    if (!c.key.empty()) {
      EXPECT_EQ(key_of(said), c.key) << c.what;
    }
    EXPECT_EQ(p.alice.flags(), (std::pair<bool, std::uint64_t>{false, 0})) << c.what;
  }
  // Nothing of the refused requests reached Bob.
  pass(p.alice, p.bob);
  EXPECT_TRUE(p.seen_by_bob().empty());

  // The limits themselves pass: 80 characters, whatever their bytes.
  EXPECT_TRUE(a.chat().request_payment(bob, "1", note80));
  EXPECT_TRUE(a.chat().request_payment(bob, "1", wide80));
  EXPECT_TRUE(a.chat().set_name(std::string(64, 'n')));
}

TEST(ContactOps, AFullOutboxIsToldAsSuch) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.connect());
  ASSERT_TRUE(p.alice.core->chat().send_text(p.bob_at_alice, "first"));
  // The contact's share of the outbox filled by copies of that row.
  auto filled = p.alice.on_chat([](chat::ChatState& s) -> Result<void, std::string> {
    char* err = nullptr;
    const int rc = sqlite3_exec(
        messaging::testing::StoreAccess::db(s.store),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO outbox (tag, session, contact, ready, sealed, control) "
        "SELECT randomblob(16), o.session, o.contact, o.ready, o.sealed, o.control "
        "FROM n, (SELECT * FROM outbox WHERE control = 0 LIMIT 1) o",
        nullptr, nullptr, &err);
    std::string text = err ? err : "";
    sqlite3_free(err);
    if (rc != SQLITE_OK) return fail(text);
    return {};
  });
  ASSERT_TRUE(filled) << filled.error();
  p.alice.clear_flags();
  EXPECT_EQ(said_of(p.alice.core->chat().send_text(p.bob_at_alice, "more")),
            contract::Message(chat::kOutboxFullSaid));
  EXPECT_EQ(p.alice.flags().second, 0u);
}

// ---- Invites ----

TEST(ContactOps, InvitesNeedRelaysThatHaveAnsweredAndRetryOnceThroughTheLinks) {
  ChatCore c;
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  EXPECT_EQ(said_of(c.core->chat().new_invite({})), contract::Message(chat::kNoRelaysSaid));

  // Relays named but none answered yet: the links are tried once, their
  // lines kept, and the sentence names the relays that never answered.
  ASSERT_TRUE(c.core->chat().set_relays({" a.example:1 ", "b.example:2\t"}));
  int tries = 0;
  const chat::ConnectRelaysNow connect = [&](chat_sync::SyncState&, const chat_sync::OwnRelays& own,
                                             std::uint64_t now) {
    ++tries;
    EXPECT_EQ(now, c.clock.unix_seconds());
    EXPECT_EQ(own.names, (std::vector<std::string>{"a.example:1", "b.example:2"}));
    return MessageOr<chat::LinkedNow>(chat::LinkedNow{{std::string("a.example:1: no answer")}, {}});
  };
  c.clear_flags();
  const std::string expected =
      "None of your chat relays has answered yet (a.example:1, b.example:2), so chat has nowhere "
      "to tell people to reach you. Check they are typed correctly, or remove or replace them "
      "under Chat relays in Settings.";
  const contract::Message unanswered = said_of(c.core->chat().new_invite(connect));
  EXPECT_EQ(unanswered.english(), expected);
  // The page gets the relays' names inside its own sentence.
  EXPECT_EQ(unanswered.phrase(), Phrase("refusals.chatRelaysUnanswered",
                                        {PhraseValue::of_text("a.example:1, b.example:2")}));
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(error_of(c.core->chat().accept_invite("hello", connect)), contract::english_of("refusals.chatNotAnInvite"));
  EXPECT_EQ(tries, 1);  // a link that does not read never reaches the relays
  auto problems =
      c.on_chat([](chat::ChatState& s) -> Result<std::vector<std::string>, std::string> {
        return chat::problem_texts(s.problems);
      });
  ASSERT_TRUE(problems);
  EXPECT_EQ(*problems, std::vector<std::string>{"a.example:1: no answer"});
  EXPECT_EQ(c.flags(), (std::pair<bool, std::uint64_t>{false, 0}));

  // A round that pins one of them meanwhile: the other is named.
  (void)c.on_chat([](chat::ChatState& s) -> MessageOr<void> {
    return chat::pin_relay(s, "a.example:1", Hash256::from(Bytes(32, 1)));
  });
  const chat::ConnectRelaysNow nothing_new = [](chat_sync::SyncState&, const chat_sync::OwnRelays&,
                                                std::uint64_t) {
    return MessageOr<chat::LinkedNow>(fail(contract::Message("no links yet")));
  };
  // One pinned relay is enough for an invite.
  auto link = c.core->chat().new_invite(nothing_new);
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(link->expires, c.clock.unix_seconds() + chat::kInviteLifetime);
  EXPECT_EQ(link->link.rfind("solvenby:chat?i=", 0), 0u);
  EXPECT_FALSE(link->qr.empty());
  EXPECT_EQ(c.flags(), (std::pair<bool, std::uint64_t>{false, 0}));  // an invite changes neither
  const contract::Message own = said_of(c.core->chat().accept_invite(link->link, {}));
  EXPECT_EQ(own.english(), contract::english_of("refusals.chatOwnInvite"));
  EXPECT_EQ(key_of(own), "refusals.chatOwnInvite");
}

// A linking that waits until released, after which it gives `found`.
struct HeldLinking {
  chat::ConnectRelaysNow connect(MessageOr<chat::LinkedNow> found) {
    return [this, found](chat_sync::SyncState&, const chat_sync::OwnRelays&, std::uint64_t) {
      entered.set_value();
      go.wait();
      return found;
    };
  }
  // Whether the linking began; false (after releasing it) when it did not
  // within the deadline.
  bool reached() {
    if (entered.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready)
      return true;
    release();
    return false;
  }
  void release() {
    if (!released.exchange(true)) opened.set_value();
  }
  std::promise<void> entered;
  std::promise<void> opened;
  std::shared_future<void> go = opened.get_future().share();
  std::atomic<bool> released{false};
};

TEST(ContactOps, AnInviteRetryLinksTheRelaysWithTheChatLockLetGo) {
  struct Case {
    const char* what;
    std::vector<std::string> relays_meanwhile;  // none: left as they were
    bool invited;                               // the pin found was kept
  };
  const Case cases[] = {
      {"relays as taken", {}, true},
      {"relays changed meanwhile", {"a.example:1", "c.example:3"}, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    ChatCore c;
    ASSERT_TRUE(c.core->session().create_wallet(kPassword));
    ASSERT_TRUE(c.core->chat().set_relays({"a.example:1", "b.example:2"}));
    HeldLinking held;
    const chat::LinkedNow found{
        {std::string("b.example:2: no answer")},
        {chat_sync::NewPin{"a.example:1", Hash256::from(Bytes(32, 1)), std::nullopt}}};
    auto invite = std::async(std::launch::async,
                             [&] { return c.core->chat().new_invite(held.connect(found)); });
    ASSERT_TRUE(held.reached());
    // The chat answers while the relays are linked.
    auto listed = std::async(std::launch::async, [&]() -> MessageOr<void> {
      SOLVENBY_TRY(c.core->chat().contacts());
      if (!cs.relays_meanwhile.empty())
        SOLVENBY_TRY(c.core->chat().set_relays(cs.relays_meanwhile));
      return {};
    });
    const bool answered = listed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.release();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(listed.get());
    auto link = invite.get();

    auto problems =
        c.on_chat([](chat::ChatState& s) -> Result<std::vector<std::string>, std::string> {
          return chat::problem_texts(s.problems);
        });
    ASSERT_TRUE(problems);
    if (cs.invited) {
      EXPECT_TRUE(link) << link.error();
      EXPECT_EQ(*problems, std::vector<std::string>{"b.example:2: no answer"});
    } else {
      // What was found for the relays before is not kept.
      ASSERT_FALSE(link);
      EXPECT_EQ(link.error().english().rfind("None of your chat relays has answered yet", 0), 0u)
          << link.error();
      EXPECT_TRUE(problems->empty());
    }
  }
}

TEST(ContactOps, AnInviteMadeByOneCoreIsAcceptedByAnotherAndTheyTalk) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(p.alice.ready());
  ASSERT_NO_FATAL_FAILURE(p.bob.ready());
  auto link = p.alice.core->chat().new_invite({});
  ASSERT_TRUE(link) << link.error();

  // The invite expires after a day.
  p.bob.clock.set_unix_seconds(link->expires);
  const contract::Message expired = said_of(p.bob.core->chat().accept_invite(link->link, {}));
  EXPECT_EQ(expired.english(), contract::english_of("refusals.chatInviteExpired"));
  EXPECT_EQ(key_of(expired), "refusals.chatInviteExpired");
  p.bob.clock.set_unix_seconds(link->expires - 1);

  p.alice.clear_flags();
  ASSERT_TRUE(p.alice.core->chat().set_name("  Alice\x07  "));
  EXPECT_EQ(p.alice.flags(), (std::pair<bool, std::uint64_t>{true, 0}));  // a backup, no round
  p.bob.clear_flags();
  auto accepted = p.bob.core->chat().accept_invite(link->link, {});
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(p.bob.flags(), (std::pair<bool, std::uint64_t>{true, p.bob.clock.unix_seconds()}));
  p.alice_at_bob = accepted->contact;
  pass(p.bob, p.alice);
  pass(p.alice, p.bob);
  pass(p.bob, p.alice);

  auto at_alice = p.alice.core->chat().contacts();
  auto at_bob = p.bob.core->chat().contacts();
  ASSERT_TRUE(at_alice && at_bob);
  ASSERT_EQ(at_alice->size(), 1u);
  ASSERT_EQ(at_bob->size(), 1u);
  const chat::ChatContactView& bob = (*at_alice)[0];
  const chat::ChatContactView& alice = (*at_bob)[0];
  EXPECT_TRUE(bob.confirmed);
  EXPECT_TRUE(alice.confirmed);
  EXPECT_EQ(alice.id, p.alice_at_bob);
  EXPECT_EQ(alice.name, "Alice");  // stored trimmed, shown cleaned
  EXPECT_FALSE(alice.reconnecting);
  EXPECT_EQ(alice.safety_code, bob.safety_code);  // the same code on both sides
  EXPECT_EQ(alice.safety_code.size(), 71u);
  p.bob_at_alice = bob.id;

  // A second invite of hers tells Bob who she already is.
  auto second = p.alice.core->chat().new_invite({});
  ASSERT_TRUE(second) << second.error();
  auto again = p.bob.core->chat().accept_invite(second->link, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->already, std::optional<std::string>("Alice"));
  EXPECT_EQ(again->contact, p.alice_at_bob);
  pass(p.bob, p.alice);
  pass(p.alice, p.bob);

  // A text: trimmed, line ends made uniform; the round is due at once and
  // no backup is asked for.
  p.alice.clear_flags();
  ASSERT_TRUE(p.alice.core->chat().send_text(p.bob_at_alice, "two\r\nwords\n"));
  EXPECT_EQ(p.alice.flags(), (std::pair<bool, std::uint64_t>{false, p.alice.clock.unix_seconds()}));
  ASSERT_TRUE(p.alice.core->chat().send_text(p.bob_at_alice, "third"));
  pass(p.alice, p.bob);
  auto unread = p.bob.core->chat().contacts();
  ASSERT_TRUE(unread);
  EXPECT_EQ((*unread)[0].unread, 2u);
  p.bob.clear_flags();
  ASSERT_TRUE(p.bob.core->chat().mark_read(p.alice_at_bob));
  EXPECT_EQ(p.bob.flags(), (std::pair<bool, std::uint64_t>{false, 0}));
  EXPECT_EQ((*p.bob.core->chat().contacts())[0].unread, 0u);

  const auto all = p.seen_by_bob();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "two\nwords");
  EXPECT_EQ(all[0].kind, chat::kKindText);
  EXPECT_FALSE(all[0].outgoing);
  EXPECT_EQ(all[1].text, "third");
  // The window: none, or the newest, oldest first.
  EXPECT_TRUE(p.seen_by_bob(0).empty());
  const auto newest = p.seen_by_bob(1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].text, "third");

  EXPECT_EQ(p.bob.core->chat().cancel_pending(p.alice_at_bob), 0u);
}

// ---- Payments in chat ----

// Alice asks Bob for money; Bob's wallet history is planted with what his
// wallet would have recorded of a payment.
struct PaymentPair : Pair {
  std::string address;  // Alice's request address, canonical
  Hash256 lock;
  std::string message;  // the request's message id as Bob sees it

  void ask(const char* amount = "1.50") {
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(alice.core->chat().request_payment(bob_at_alice, amount, "for lunch"));
    pass(alice, bob);
    const auto seen = seen_by_bob();
    ASSERT_FALSE(seen.empty());
    const chat::ChatMessageView& r = seen.back();
    ASSERT_EQ(r.kind, chat::kKindPaymentRequest);
    address = *r.address;
    message = r.id;
    auto decoded = address::decode(alice.core->params().address_prefix, address);
    ASSERT_TRUE(decoded);
    lock = *decoded;
  }
  // A transaction of Bob's paying `amount` base units to `to`.
  void bob_paid(const std::string& txid, std::uint64_t amount, const Hash256& to) {
    bob.sql("INSERT INTO history (txid, height, time, received, sent, fee, recipient) VALUES (x'" +
            txid + "', 5, 1700000000, 0, " + std::to_string(amount + 1000) + ", 1000, x'" +
            to.hex() + "')");
  }
  contract::Message tell(const std::string& txid, const std::string& id = {}) {
    return said_of(bob.core->chat().tell_paid(alice_at_bob, id.empty() ? message : id, txid));
  }
};

TEST(ContactOps, ARequestIsToldPaidOnlyOnceBobsHistoryShowsThePaymentToItsLock) {
  PaymentPair p;
  ASSERT_NO_FATAL_FAILURE(p.ask());
  {
    const auto seen = p.seen_by_bob();
    const chat::ChatMessageView& r = seen.back();
    EXPECT_EQ(r.amount, std::optional<std::string>("1.5"));
    EXPECT_EQ(r.coin, std::optional<std::string>("SLVB"));
    EXPECT_EQ(r.text, "for lunch");
    EXPECT_TRUE(r.payable);
    EXPECT_FALSE(r.answered);
  }
  // Alice's own view of her request is never payable.
  auto own = p.alice.core->chat().messages(p.bob_at_alice, 10);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->back().payable);
  EXPECT_TRUE(own->back().outgoing);

  const Hash256 elsewhere = Hash256::from(Bytes(32, 0x5e));
  const std::string unknown(64, '1'), short_paid(64, '2'), to_other(64, '3'), good(64, '4');
  p.bob_paid(short_paid, 149'999'999, p.lock);
  p.bob_paid(to_other, 150'000'000, elsewhere);
  p.bob_paid(good, 150'000'000, p.lock);
  const struct {
    const std::string& txid;
    const char* why;
  } mismatches[] = {
      {unknown, "not in the wallet's history"},
      {short_paid, "less than asked"},
      {to_other, "paid to another lock"},
  };
  for (const auto& m : mismatches) {
    p.bob.clear_flags();
    EXPECT_EQ(p.tell(m.txid), contract::Message(chat::kPaymentMismatchSaid)) << m.why;
    EXPECT_EQ(p.bob.flags().second, 0u) << m.why;
  }
  pass(p.bob, p.alice);
  EXPECT_EQ(p.alice.core->chat().messages(p.bob_at_alice, 10)->size(), 1u);  // no paid notice

  // The txid in upper case names the same transaction.
  std::string upper = good;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  p.bob.clear_flags();
  EXPECT_EQ(p.tell(" " + upper + " "), "ok");
  EXPECT_EQ(p.bob.flags().second, p.bob.clock.unix_seconds());
  {
    const auto seen = p.seen_by_bob();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].answered);
    EXPECT_FALSE(seen[0].payable);
    EXPECT_EQ(seen[1].kind, chat::kKindPaid);
    EXPECT_EQ(seen[1].text, good);
  }
  EXPECT_EQ(p.tell(good), contract::Message(chat::kAlreadyToldSaid));
  pass(p.bob, p.alice);
  const auto at_alice = p.alice.core->chat().messages(p.bob_at_alice, 10);
  ASSERT_TRUE(at_alice);
  ASSERT_EQ(at_alice->size(), 2u);
  EXPECT_EQ((*at_alice)[1].kind, chat::kKindPaid);
  EXPECT_FALSE((*at_alice)[1].outgoing);

  // A second request cannot be answered with the transaction told for the
  // first, in whatever case it is given.
  ASSERT_TRUE(p.alice.core->chat().request_payment(p.bob_at_alice, "1", ""));
  pass(p.alice, p.bob);
  const std::string second = p.seen_by_bob().back().id;
  EXPECT_EQ(p.tell(upper, second), contract::Message(chat::kTxidToldSaid));

  // Both request addresses are offered to Bob's send screen once each.
  auto requested = p.bob.on_chat([](chat::ChatState& s) {
    return chat::payment_requests_for_send(s.store);
  });
  ASSERT_TRUE(requested) << requested.error();
  const std::string second_address = *p.seen_by_bob().back().address;
  EXPECT_EQ(*requested, (second_address == p.address
                             ? std::vector<std::string>{p.address}
                             : std::vector<std::string>{p.address, second_address}));
  auto alices = p.alice.on_chat([](chat::ChatState& s) {
    return chat::payment_requests_for_send(s.store);
  });
  ASSERT_TRUE(alices);
  EXPECT_TRUE(alices->empty());  // her own requests are not addresses to pay
}

// A request whose request id repeats an earlier one is never payable and
// cannot be answered; the earlier one stays as it was.
TEST(ContactOps, ARepeatedRequestIdIsNeverPayable) {
  PaymentPair p;
  ASSERT_NO_FATAL_FAILURE(p.ask());
  auto resent = p.alice.on_chat([&](chat::ChatState& s) -> Result<void, std::string> {
    auto window = s.store.outbox().messages(p.bob_at_alice, 10);
    if (!window) return fail(window.error().message());
    const auto& first = std::get<messaging::PaymentRequestBody>(window->back().payload.body);
    messaging::PaymentRequestBody copy = first;
    copy.amount = "2";
    auto sent = messaging::ChatMachine(s.store).send(p.bob_at_alice, copy, p.alice.clock.unix_seconds());
    if (!sent) return fail(sent.error().message());
    return {};
  });
  ASSERT_TRUE(resent) << resent.error();
  pass(p.alice, p.bob);
  const auto seen = p.seen_by_bob();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].payable);
  EXPECT_FALSE(seen[1].payable);
  EXPECT_EQ(p.tell(std::string(64, 'a'), seen[1].id), contract::Message(chat::kRepeatedRequestSaid));
  p.bob_paid(std::string(64, 'b'), 150'000'000, p.lock);
  EXPECT_EQ(p.tell(std::string(64, 'b'), seen[0].id), "ok");
}

// Requests whose content this wallet cannot check are refused before any
// wallet look-up, and are not payable.
TEST(ContactOps, ARequestThatCannotBeCheckedIsNotPayableNorTold) {
  PaymentPair p;
  ASSERT_NO_FATAL_FAILURE(p.connect());
  const std::string other_net = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
  struct Case {
    const char* coin;
    const char* amount;
    std::string address;
  };
  const Hash256 somewhere = Hash256::from(Bytes(32, 0x42));
  const std::string ours = *address::encode(p.alice.core->params().address_prefix, somewhere);
  const Case cases[] = {
      {"BTC", "1", ours},
      {"SLVB", "0", ours},
      {"SLVB", "lots", ours},
      {"SLVB", "1", other_net},
  };
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    auto sent = p.alice.on_chat([&](chat::ChatState& s) -> Result<void, std::string> {
      messaging::PaymentRequestBody body;
      body.request_id.fill(++n);
      body.coin = c.coin;
      body.amount = c.amount;
      body.address = c.address;
      auto r = messaging::ChatMachine(s.store).send(p.bob_at_alice, body, p.alice.clock.unix_seconds());
      if (!r) return fail(r.error().message());
      return {};
    });
    ASSERT_TRUE(sent) << sent.error();
  }
  pass(p.alice, p.bob);
  p.bob_paid(std::string(64, 'c'), 500'000'000, somewhere);
  const auto seen = p.seen_by_bob();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].payable) << cases[i].coin << " " << cases[i].amount;
    EXPECT_EQ(p.tell(std::string(64, 'c'), seen[i].id), contract::Message(chat::kPaymentMismatchSaid)) << i;
  }
}

// ---- Pieces ----

TEST(ContactOps, AContactHasNoAnswerAfterThreeDaysOfReconnecting) {
  const std::uint64_t now = 1'800'000'000;
  const struct {
    std::optional<std::uint64_t> since;
    bool reconnecting, no_answer;
  } cases[] = {
      {std::nullopt, false, false},
      {now - 259'199, true, false},
      {now - 259'200, true, true},
      {now + 10, true, false},  // a start ahead of the clock counts as none waited
  };
  const Hash256 own = Hash256::from(Bytes(32, 1)), theirs = Hash256::from(Bytes(32, 2));
  for (const auto& c : cases) {
    messaging::ContactSummary s;
    s.id = 4;
    s.name = "B\xE2\x80\x8B" "ob\n";  // a zero-width space and a line feed
    s.ed25519 = theirs;
    s.reconnecting_since = c.since;
    const chat::ChatContactView v = chat::contact_view(s, own, now);
    EXPECT_EQ(v.reconnecting, c.reconnecting);
    EXPECT_EQ(v.no_answer, c.no_answer);
    EXPECT_EQ(v.name, "Bob");
    EXPECT_EQ(v.safety_code, messaging::safety_code(theirs, own));
  }
  // The joiners a name is written with stay in its view.
  messaging::ContactSummary family;
  family.name = "\U0001F469\u200d\U0001F469\u200d\U0001F467\u202e";
  EXPECT_EQ(chat::contact_view(family, own, now).name, "\U0001F469\u200d\U0001F469\u200d\U0001F467");
}

TEST(ContactOps, APaidNoticeAnswersOnlyARequestBeforeIt) {
  auto item = [](std::uint8_t id, bool outgoing, messaging::PayloadBody body) {
    messaging::MessageItem m;
    m.payload.id.fill(id);
    m.outgoing = outgoing;
    m.payload.body = std::move(body);
    return m;
  };
  messaging::Id16 r1{}, r2{};
  r1.fill(0x11);
  r2.fill(0x22);
  const std::vector<messaging::MessageItem> window = {
      item(1, false, messaging::PaidBody{r2, std::string(64, 'F')}),  // from them: no mark
      item(2, true, messaging::PaidBody{r2, std::string(64, 'E')}),   // before its request
      item(3, false, messaging::PaymentRequestBody{r2, "SLVB", "1", "a", ""}),
      item(4, false, messaging::PaymentRequestBody{r1, "SLVB", "1", "a", ""}),
      item(5, true, messaging::PaymentRequestBody{r1, "SLVB", "1", "a", ""}),  // ours: no mark
      item(6, false, messaging::PaymentRequestBody{r1, "SLVB", "1", "a", ""}),
      item(7, true, messaging::PaidBody{r1, std::string(64, 'D')}),
  };
  const chat::PaymentMarks m = chat::payment_marks(window);
  auto id = [](std::uint8_t b) {
    messaging::Id16 i{};
    i.fill(b);
    return i;
  };
  EXPECT_EQ(m.repeats, std::set<messaging::Id16>{id(6)});
  EXPECT_EQ(m.answered, std::set<messaging::Id16>{id(4)});
  EXPECT_EQ(m.told_txids, (std::set<std::string>{std::string(64, 'e'), std::string(64, 'd')}));
}

TEST(ContactOps, ScanningFindsAnInviteAndNothingElse) {
  ChatCore c;
  ASSERT_NO_FATAL_FAILURE(c.ready());
  auto link = c.core->chat().new_invite({});
  ASSERT_TRUE(link) << link.error();
  c.core->session().lock_wallet();  // the scan needs no open wallet

  const auto invite = app_core_testing::picture_of(link->qr, 3);
  auto found = c.core->chat().scan_invite(invite.width, invite.height, invite.pixels);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::optional<std::string>(link->link));

  const auto address = app_core_testing::picture_of_text(
      *address::encode(c.core->params().address_prefix, Hash256::from(Bytes(32, 7))));
  const auto not_invite = c.core->chat().scan_invite(address.width, address.height, address.pixels);
  ASSERT_FALSE(not_invite);
  EXPECT_EQ(not_invite.error().english(), contract::english_of("refusals.chatQrNotAnInvite"));
  EXPECT_EQ(not_invite.error().phrase(), Phrase("refusals.chatQrNotAnInvite"));

  const Bytes blank(100, 0xFF);
  auto none = c.core->chat().scan_invite(10, 10, blank);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  // While another scan runs, the answer is nothing at once.
  auto turn = c.core->addresses().begin_scan();
  ASSERT_TRUE(turn);
  auto busy = c.core->chat().scan_invite(invite.width, invite.height, invite.pixels);
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, std::nullopt);
}

}  // namespace
}  // namespace solvenby
