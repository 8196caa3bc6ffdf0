// The chat commands through the dispatcher over light-mode app cores on
// regtest: argument refusals that name the key and never reach the chat,
// the answers with no wallet or no chat, values handed on exactly as read,
// and two people who connect by invite, talk and make a group, all through
// the commands. What the relays would carry is handed from one chat
// store's outbox to the other's receive here, under each core's chat lock.
// The official channels are read through loopback ports nothing listens
// on; bringing a chat back and starting fresh go through relays kept in
// memory, handed to each core as its relay opener.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/chat/channels.h"
#include "app_core/chat/chat.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/chat_state.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/group_ops.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/chat_delivery.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/qr_pictures.h"
#include "chat_sync/testing/memory_relay.h"
#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/command_request.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "commands/picture_upload.h"
#include "commands/record_bindings.h"
#include "commands/testing/call_command.h"
#include "contract/catalog.h"
#include "contract/json_document.h"
#include "contract/payload.h"
#include "contract/reply.h"
#include "contract/value_reader.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

namespace chat = app::chat;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::vector<std::string> kRelays = {"a.example:1", "b.example:2"};

// A reply as the page gets it: a failure with the phrase it is worded by,
// whether the chat gave it with the sentence or the sentence finds it.
Reply as_sent(Reply r) {
  if (!r.ok()) r.phrase = r.failure_phrase();
  return r;
}
Reply failure(std::string_view text) {
  return as_sent(Reply::failure(std::string(text)));
}
// A failure worded by the chat's own phrase `key`.
Reply failure(std::string_view text, std::string_view key) {
  return Reply::failure(std::string(text), Phrase(std::string(key)));
}

// A reply's value read back as `T` through the contract's reader.
template <class T>
T read_reply(const Reply& r) {
  T out{};
  EXPECT_TRUE(r.ok()) << r.text;
  if (!r.ok()) return out;
  auto doc = contract::JsonDocument::parse(r.text);
  EXPECT_TRUE(doc.has_value()) << r.text;
  if (!doc) return out;
  auto read = contract::read_value(doc->root(), out);
  EXPECT_TRUE(read.has_value()) << r.text;
  return out;
}

// One person: a light-mode core with the page's dispatcher over it.
struct Side : app_core_testing::LightCore {
  Side() : LightCore({}, app_core_testing::loopback_services(), Network::regtest) {
    services.network_name = "regtest";
    services.core.register_core(core);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return as_sent(commands_testing::call_command(dispatcher, name, args));
  }
  Reply scan(const app_core_testing::Picture& p) {
    std::optional<Reply> got;
    std::vector<contract::Header> headers{{"x-width", std::to_string(p.width)},
                                          {"x-height", std::to_string(p.height)}};
    CommandRequest request{"scan_chat_invite", contract::Payload::bytes(p.pixels, std::move(headers)), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    dispatcher.run(*match_command("scan_chat_invite"), request);
    return got.value_or(Reply{});
  }
  template <class Fn>
  auto on_chat(Fn&& fn) {
    return app_core_testing::ChatAccess::with_open(core->chat(), std::forward<Fn>(fn));
  }
  // A new wallet, its words confirmed, whose chat has the test relays
  // (set through the command), pinned as a round would.
  void ready() {
    auto words = core->session().create_wallet(kPassword);
    ASSERT_TRUE(words) << words.error();
    auto quiz = core->session().backup_quiz();
    ASSERT_TRUE(quiz) << quiz.error();
    std::vector<std::string_view> answers;
    for (std::size_t i : *quiz) answers.push_back((*words)[i - 1]);
    auto confirmed = core->session().confirm_backup(answers);
    ASSERT_TRUE(confirmed && *confirmed);
    ASSERT_EQ(call("chat_set_relays", R"({"relays":["a.example:1","b.example:2"]})"), Reply::success("null"));
    auto pinned = on_chat([](chat::ChatState& s) -> MessageOr<void> {
      for (const std::string& name : kRelays)
        SOLVENBY_TRY(chat::pin_relay(s, name, Hash256::from(Bytes(32, 0xa1))));
      return {};
    });
    ASSERT_TRUE(pinned) << pinned.error();
  }

  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

// What the relays would carry: every ready outbox row of `from`, taken off
// it, read by `to`.
void pass(Side& from, Side& to) {
  auto passed = app_core_testing::pass_outbox(from.core->chat(), to.core->chat(), to.clock.unix_seconds());
  ASSERT_TRUE(passed) << passed.error();
}

// Each command with arguments that read.
struct Valid {
  const char* command;
  std::string args;
};
std::vector<Valid> valid_calls() {
  const std::string message(32, '0'), txid(64, 'a');
  return {
      {"chat_set_name", R"({"name":"Ann"})"},
      {"chat_set_relays", R"({"relays":["a.example:1"]})"},
      {"chat_contacts", "{}"},
      {"chat_messages", R"({"contact":1,"limit":10})"},
      {"chat_send_text", R"({"contact":1,"text":"hi"})"},
      {"chat_new_invite", "{}"},
      {"chat_accept_invite", R"({"link":"solvenby:chat?i=00"})"},
      {"chat_cancel_pending", R"({"contact":1})"},
      {"chat_mark_read", R"({"contact":1})"},
      {"chat_request_payment", R"({"contact":1,"amount":"1","note":""})"},
      {"chat_tell_paid", R"({"contact":1,"message":")" + message + R"(","txid":")" + txid + R"("})"},
      {"chat_groups", "{}"},
      {"chat_group_messages", R"({"group":1,"limit":10})"},
      {"chat_group_mark_read", R"({"group":1})"},
      {"chat_create_group", R"({"name":"G","contacts":[1]})"},
      {"chat_group_add", R"({"group":1,"contacts":[1]})"},
      {"chat_group_remove", R"({"group":1,"member":"x"})"},
      {"chat_group_confirm", R"({"group":1})"},
      {"chat_group_join", R"({"group":1})"},
      {"chat_group_leave", R"({"group":1})"},
      {"chat_group_send_text", R"({"group":1,"text":"hi"})"},
  };
}

TEST(ChatCommands, WithoutAWalletOrAChatEveryCommandSaysWhyAndTheStatusStillAnswers) {
  Side locked;
  Side unset;  // a restored wallet has no chat until it is brought back or started
  ASSERT_TRUE(unset.core->session().restore_wallet(kPassword, kWords));
  for (const Valid& v : valid_calls()) {
    EXPECT_EQ(locked.call(v.command, v.args), Reply::failure(contract::Message(kWalletLockedSaid))) << v.command;
    EXPECT_EQ(unset.call(v.command, v.args),
              Reply::failure(contract::Message(app::kChatNotSetUpSaid)))
        << v.command;
  }
  const auto status = read_reply<app::ChatStatus>(locked.call("chat_status"));
  EXPECT_FALSE(status.ready);
  // The amount and the note are checked before the wallet is looked at.
  EXPECT_EQ(locked.call("chat_request_payment", R"({"contact":1,"amount":"0","note":""})"),
            Reply::failure(contract::Message(chat::kAmountSaid)));
  EXPECT_EQ(locked.call("chat_request_payment", R"({"contact":1,"amount":"1","note":")" + std::string(81, 'n') + "\"}"),
            Reply::failure(contract::Message(chat::kNoteTooLongSaid)));
}

TEST(ChatCommands, ArgumentsThatDoNotReadNameTheirKeyAndReachNoChat) {
  Side locked;  // any call that reached the app core would answer the locked sentence
  const struct {
    const char* command;
    const char* args;
    const char* key;
  } cases[] = {
      {"chat_messages", R"({"limit":10})", "contact"},
      {"chat_messages", R"({"contact":"5","limit":10})", "contact"},
      {"chat_messages", R"({"contact":5.0,"limit":10})", "contact"},
      {"chat_messages", R"({"contact":null})", "contact"},
      {"chat_messages", R"({"contact":5,"limit":-1})", "limit"},
      {"chat_messages", R"({"contact":5,"limit":4294967296})", "limit"},
      {"chat_set_relays", R"({"relays":null})", "relays"},
      {"chat_set_relays", R"({"relays":"a.example:1"})", "relays"},
      {"chat_set_relays", R"({"relays":["a.example:1",1]})", "relays"},
      {"chat_tell_paid", R"({"contact":1.5,"message":"","txid":""})", "contact"},
      {"chat_tell_paid", R"({"contact":1,"txid":""})", "message"},
      {"chat_request_payment", R"({"contact":1,"amount":1,"note":""})", "amount"},
      {"chat_group_messages", R"({"group":5.0,"limit":1})", "group"},
      {"chat_group_messages", R"({"group":"5","limit":1})", "group"},
      {"chat_group_messages", R"({"group":9223372036854775808,"limit":1})", "group"},
      {"chat_group_messages", R"({"group":5,"limit":4294967296})", "limit"},
      {"chat_create_group", R"({"name":"G","contacts":"1"})", "contacts"},
      {"chat_create_group", R"({"name":"G","contacts":[1,"2"]})", "contacts"},
      {"chat_create_group", R"({"name":"G","contacts":[1.5]})", "contacts"},
      {"chat_create_group", R"({"contacts":[1]})", "name"},
      {"chat_group_remove", R"({"group":1,"member":7})", "member"},
  };
  for (const auto& c : cases) {
    const Reply r = locked.call(c.command, c.args);
    const std::string head = std::string("invalid args `") + c.key + "` for command `" + c.command + "`: ";
    EXPECT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_TRUE(r.text.starts_with(head)) << c.args << " -> " << r.text;
  }
  EXPECT_EQ(locked.call("chat_messages", R"({"contact":1})"),
            failure("invalid args `limit` for command `chat_messages`: command chat_messages missing required key "
                    "limit"));
  // The extremes of each kind read and reach the app core.
  EXPECT_EQ(locked.call("chat_messages", R"({"contact":-9223372036854775808,"limit":4294967295})"),
            Reply::failure(contract::Message(kWalletLockedSaid)));
  EXPECT_EQ(locked.call("chat_create_group", R"({"name":"","contacts":[]})"), Reply::failure(contract::Message(kWalletLockedSaid)));
  // A picture sent as JSON is not a picture.
  EXPECT_EQ(locked.call("scan_chat_invite", "{}"), failure(kNotRawBytes));
}

TEST(ChatCommands, ValuesReachTheChatAsReadAndItsSentencesComeBackUnchanged) {
  Side c;
  ASSERT_NO_FATAL_FAILURE(c.ready());
  const struct {
    const char* command;
    std::string args;
    Reply reply;
  } cases[] = {
      // Extra keys are ignored.
      {"chat_contacts", R"({"id":1})", Reply::success("[]")},
      {"chat_groups", R"({"id":1})", Reply::success("[]")},
      {"chat_send_text", R"({"contact":-1,"text":"hi"})", Reply::failure(contract::Message(chat::kContactGoneSaid))},
      {"chat_send_text", R"({"contact":1,"text":" \t\n "})", Reply::failure(contract::Message(chat::kWriteSomethingSaid))},
      {"chat_set_relays", R"({"relays":[]})",
       Reply::failure(contract::Message(chat::kRelayFormatSaid))},
      {"chat_group_messages", R"({"group":999,"limit":100000})",
       Reply::failure(contract::Message(chat::kGroupGoneSaid))},
      {"chat_create_group", R"({"name":"   ","contacts":[1]})",
       Reply::failure(contract::Message(chat::kGroupNameMissingSaid))},
      {"chat_create_group", R"({"name":"G","contacts":[]})",
       failure("Pick at least one contact.", "refusals.chatGroupPickContact")},
      {"chat_group_remove", R"({"group":999,"member":"x"})",
       Reply::failure(contract::Message(chat::kNotInThatGroupSaid))},
      {"chat_group_send_text", R"({"group":999,"text":"\n \n"})",
       Reply::failure(contract::Message(chat::kWriteSomethingFirstSaid))},
      {"chat_tell_paid", R"({"contact":-1,"message":"zz","txid":")" + std::string(64, 'a') + "\"}",
       Reply::failure(contract::Message(chat::kRequestNotHereSaid))},
  };
  for (const auto& k : cases) EXPECT_EQ(c.call(k.command, k.args), k.reply) << k.command << " " << k.args;
  EXPECT_EQ(c.call("chat_set_name", R"({"name":"  Ann  "})"), Reply::success("null"));
  const auto status = read_reply<app::ChatStatus>(c.call("chat_status", R"({"x":null})"));
  EXPECT_TRUE(status.ready);
  EXPECT_EQ(status.name, "Ann");
  EXPECT_EQ(status.relays, kRelays);
}

TEST(ChatCommands, RelaysThatStillDoNotAnswerAfterOneMoreTryAreNamed) {
  Side c;
  ASSERT_TRUE(c.core->session().create_wallet(kPassword));
  EXPECT_EQ(c.call("chat_new_invite"), Reply::failure(contract::Message(chat::kNoRelaysSaid)));
  // Loopback ports nothing listens on: the retry's links are refused at once.
  ASSERT_EQ(c.call("chat_set_relays", R"({"relays":["127.0.0.1:1","127.0.0.1:9"]})"), Reply::success("null"));
  // Neither relay has a pinned key yet, so both are named.
  const std::string unanswered =
      "None of your chat relays has answered yet (127.0.0.1:1, 127.0.0.1:9), so chat has nowhere to tell people to "
      "reach you. Check they are typed correctly, or remove or replace them under Chat relays in Settings.";
  const Reply none_answered = c.call("chat_new_invite");
  EXPECT_EQ(none_answered.text, unanswered);
  ASSERT_TRUE(none_answered.phrase);
  EXPECT_EQ(none_answered.phrase->key, "refusals.chatRelaysUnanswered");
  // The retry ran: its failures are the status's problem lines.
  const auto status = read_reply<app::ChatStatus>(c.call("chat_status"));
  EXPECT_FALSE(status.problems.empty());
}

TEST(ChatCommands, TwoPeopleConnectByInviteTalkAndMakeAGroupThroughTheCommands) {
  Side alice, bob;
  ASSERT_NO_FATAL_FAILURE(alice.ready());
  ASSERT_NO_FATAL_FAILURE(bob.ready());
  ASSERT_EQ(alice.call("chat_set_name", R"({"name":"Alice"})"), Reply::success("null"));

  const auto invite = read_reply<chat::InviteLink>(alice.call("chat_new_invite"));
  ASSERT_FALSE(invite.link.empty());
  EXPECT_EQ(invite.expires, alice.clock.unix_seconds() + chat::kInviteLifetime);
  // Its QR code, scanned from a picture, gives the link back; a blank
  // picture gives nothing.
  EXPECT_EQ(bob.scan(app_core_testing::picture_of(invite.qr, 3)), Reply::success("\"" + invite.link + "\""));
  EXPECT_EQ(bob.scan(app_core_testing::Picture{10, 10, Bytes(100, 0xFF)}), Reply::success("null"));
  EXPECT_EQ(alice.call("chat_accept_invite", R"({"link":")" + invite.link + "\"}"),
            Reply::failure(contract::Message(chat::kOwnInviteSaid)));

  const auto accepted =
      read_reply<chat::InviteAccepted>(bob.call("chat_accept_invite", R"({"link":")" + invite.link + "\"}"));
  EXPECT_EQ(accepted.already, std::nullopt);
  pass(bob, alice);
  pass(alice, bob);
  pass(bob, alice);
  const auto at_alice = read_reply<std::vector<chat::ChatContactView>>(alice.call("chat_contacts"));
  ASSERT_EQ(at_alice.size(), 1u);
  EXPECT_TRUE(at_alice[0].confirmed);
  const std::string bob_id = std::to_string(at_alice[0].id);
  const std::string alice_id = std::to_string(accepted.contact);

  // A text, trimmed by the chat, read and marked read on the other side.
  EXPECT_EQ(alice.call("chat_send_text", R"({"contact":)" + bob_id + R"(,"text":"  hello  "})"),
            Reply::success("null"));
  pass(alice, bob);
  EXPECT_EQ(read_reply<std::vector<chat::ChatContactView>>(bob.call("chat_contacts"))[0].unread, 1u);
  const auto seen = read_reply<std::vector<chat::ChatMessageView>>(
      bob.call("chat_messages", R"({"contact":)" + alice_id + R"(,"limit":100000})"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "hello");
  EXPECT_FALSE(seen[0].outgoing);
  EXPECT_EQ(bob.call("chat_messages", R"({"contact":)" + alice_id + R"(,"limit":0})"), Reply::success("[]"));
  EXPECT_EQ(bob.call("chat_mark_read", R"({"contact":)" + alice_id + "}"), Reply::success("null"));
  EXPECT_EQ(read_reply<std::vector<chat::ChatContactView>>(bob.call("chat_contacts"))[0].unread, 0u);
  // A bare count, not an object.
  EXPECT_EQ(bob.call("chat_cancel_pending", R"({"contact":)" + alice_id + "}"), Reply::success("0"));

  // Alice asks Bob for money; he sees the request with its amount.
  EXPECT_EQ(alice.call("chat_request_payment", R"({"contact":)" + bob_id + R"(,"amount":"1.50","note":"lunch"})"),
            Reply::success("null"));
  pass(alice, bob);
  const auto asked = read_reply<std::vector<chat::ChatMessageView>>(
      bob.call("chat_messages", R"({"contact":)" + alice_id + R"(,"limit":10})"));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].kind, chat::kKindPaymentRequest);
  EXPECT_EQ(asked[1].amount, std::optional<std::string>("1.5"));
  EXPECT_EQ(bob.call("chat_tell_paid", R"({"contact":)" + alice_id + R"(,"message":")" + asked[1].id +
                                           R"(","txid":"nope"})"),
            Reply::failure(contract::Message(chat::kNotATxidSaid)));

  // A group: its id a bare integer, its name trimmed, and the member ids
  // found with white space around them.
  const Reply made = alice.call("chat_create_group", R"({"name":"  Friends ","contacts":[)" + bob_id + "]}");
  ASSERT_TRUE(made.ok()) << made.text;
  ASSERT_FALSE(made.text.empty());
  EXPECT_NE(made.text.front(), '{');
  const std::string group = made.text;
  const auto groups = read_reply<std::vector<chat::ChatGroupView>>(alice.call("chat_groups"));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(std::to_string(groups[0].id), group);
  EXPECT_EQ(groups[0].name, "Friends");
  EXPECT_TRUE(groups[0].admin);
  std::string own;
  for (const chat::GroupMemberView& m : groups[0].members)
    if (m.you) own = m.id;
  ASSERT_EQ(own.size(), 32u);
  EXPECT_EQ(
      alice.call("chat_group_remove", R"({"group":)" + group + R"(,"member":" )" + own + R"(\n"})"),
      failure("You can't remove yourself: leave the group instead.",
              "refusals.chatGroupLeaveInstead"));
  EXPECT_EQ(alice.call("chat_group_remove",
                       R"({"group":)" + group + R"(,"member":")" + std::string(32, '0') + "\"}"),
            Reply::failure(contract::Message(chat::kNotInThatGroupSaid)));
  EXPECT_EQ(
      alice.call("chat_group_add", R"({"group":)" + group + R"(,"contacts":[)" + bob_id + "]}"),
      failure("Someone you picked is already in the group, or invited.",
              "refusals.chatGroupAlreadyIn"));
  EXPECT_EQ(alice.call("chat_group_send_text", R"({"group":)" + group + R"(,"text":" all of you "})"),
            Reply::success("null"));
  const auto said = read_reply<std::vector<chat::GroupMessageView>>(
      alice.call("chat_group_messages", R"({"group":)" + group + R"(,"limit":100000})"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, "all of you");
  EXPECT_TRUE(said[0].outgoing);
  EXPECT_EQ(alice.call("chat_group_mark_read", R"({"group":)" + group + "}"), Reply::success("null"));

  // Bob is invited; he joins, and the group is his to leave.
  pass(alice, bob);
  const auto invited = read_reply<std::vector<chat::ChatGroupView>>(bob.call("chat_groups"));
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(invited[0].state, "invited");
  EXPECT_EQ(invited[0].name, "Friends");
  const std::string his = std::to_string(invited[0].id);
  EXPECT_EQ(bob.call("chat_group_join", R"({"group":)" + his + "}"), Reply::success("null"));
  EXPECT_EQ(bob.call("chat_group_leave", R"({"group":)" + his + "}"), Reply::success("null"));
}

// ---- The official channels, and bringing the chat back ----

constexpr const char* kDown = R"({"relays":["127.0.0.1:1","127.0.0.1:9"]})";

TEST(ChannelCommands, TheListAlwaysAnswersWithTheFourChannelsAndWhyTheyAreClosed) {
  Side locked;
  Side open;
  ASSERT_TRUE(open.core->session().create_wallet(kPassword));
  ASSERT_EQ(open.call("chat_set_relays", kDown), Reply::success("null"));
  const std::vector<std::string> ids = {"dev", "general", "ideas", "requests"};

  // Without a wallet or relays the list still comes, every row closed with
  // the reason; arguments are ignored.
  const auto closed = read_reply<std::vector<app::channels::ChannelView>>(locked.call("channels", R"({"id":3})"));
  ASSERT_EQ(closed.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(closed[i].id, ids[i]);
    EXPECT_EQ(closed[i].note, std::optional<std::string>(contract::english_of("refusals.channelChooseRelays"))) << ids[i];
    EXPECT_FALSE(closed[i].can_post) << ids[i];
    EXPECT_FALSE(closed[i].can_vote) << ids[i];
  }

  // With relays that don't answer: open, with the relays' problem.
  const auto rows = read_reply<std::vector<app::channels::ChannelView>>(open.call("channels"));
  ASSERT_EQ(rows.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(rows[i].id, ids[i]);
    EXPECT_EQ(rows[i].note, std::nullopt) << ids[i];
    EXPECT_EQ(rows[i].problem, std::optional<std::string>(contract::english_of("chat.problem.channelsNotAnswering"))) << ids[i];
    EXPECT_EQ(rows[i].can_post, ids[i] != "dev") << ids[i];
    EXPECT_EQ(rows[i].can_vote, ids[i] == "ideas" || ids[i] == "requests") << ids[i];
  }
}

TEST(ChannelCommands, ChannelValuesReachTheAppCoreAsReadAndItsSentencesComeBack) {
  Side locked;
  Side open;
  ASSERT_TRUE(open.core->session().create_wallet(kPassword));
  ASSERT_EQ(open.call("chat_set_relays", kDown), Reply::success("null"));
  const std::string unknown_post = R"(","post":")" + std::string(64, '0') + "\"}";
  const struct {
    Side* side;
    const char* command;
    std::string args;
    Reply reply;
  } cases[] = {
      // The id is the app core's to check, exactly as sent.
      {&locked, "channel_messages", R"({"id":"news"})",
       Reply::failure(contract::Message(app::channels::kNoSuchChannelSaid))},
      {&locked, "channel_messages", R"({"id":" dev"})",
       Reply::failure(contract::Message(app::channels::kNoSuchChannelSaid))},
      {&locked, "channel_post", R"({"id":"news","text":"hi"})",
       Reply::failure(contract::Message(app::channels::kNoSuchChannelSaid))},
      {&locked, "channel_vote", R"({"id":"DEV","post":"x"})",
       Reply::failure(contract::Message(app::channels::kNoSuchChannelSaid))},
      // Reading needs no wallet; posting and voting do.
      {&locked, "channel_messages", R"({"id":"dev"})", Reply::success("[]")},
      {&locked, "channel_post", R"({"id":"general","text":"hi"})", Reply::failure(contract::Message(kWalletLockedSaid))},
      {&locked, "channel_vote", R"({"id":"ideas","post":"x"})", Reply::failure(contract::Message(kWalletLockedSaid))},
      {&open, "channel_messages", R"({"id":"requests","x":1})", Reply::success("[]")},
      {&open, "channel_post", R"({"id":"dev","text":"hi"})",
       Reply::failure(contract::Message(app::channels::kOnlyTeamPostsSaid))},
      {&open, "channel_post", R"({"id":"general","text":" \n "})",
       Reply::failure(contract::Message(chat::kWriteSomethingFirstSaid))},
      {&open, "channel_post", R"({"id":"general","text":")" + std::string(501, 'w') + "\"}",
       Reply::failure(contract::Message(app::channels::kPostTooLongSaid))},
      {&open, "channel_post", R"({"id":"ideas","text":" a thought "})",
       Reply::failure(contract::Message(app::channels::kRelaysDidntTakeSaid))},
      {&open, "channel_vote", R"({"id":"dev","post":"x"})",
       Reply::failure(contract::Message(app::channels::kNoVotesHereSaid))},
      {&open, "channel_vote", R"({"id":"general","post":"x"})",
       Reply::failure(contract::Message(app::channels::kNoVotesHereSaid))},
      {&open, "channel_vote", R"({"id":"ideas","post":"x"})",
       Reply::failure(contract::Message(app::channels::kPostNotHereSaid))},
      {&open, "channel_vote", std::string(R"({"id":"requests)") + unknown_post,
       Reply::failure(contract::Message(app::channels::kPostGoneSaid))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.side->call(c.command, c.args), c.reply) << c.command << " " << c.args;
}

// Two folders of the same wallet, and relays kept in memory that both
// reach.
struct TwoFolders : ::testing::Test {
  void SetUp() override {
    relays.add(kR1, Hash256::from(Bytes(32, 0xa1)));
    relays.add(kR2, Hash256::from(Bytes(32, 0xb2)));
    for (Side* s : {&first, &second}) {
      ASSERT_TRUE(s->core->session().restore_wallet(kPassword, kWords));
      s->core->chat().set_relay_opener(relays.opener());
    }
  }
  static inline const std::string kR1 = "r1.example:1", kR2 = "r2.example:2";
  chat_sync::testing::MemoryRelays relays;  // outlives the cores' openers
  Side first;
  Side second;
};

TEST_F(TwoFolders, ARestoreThatFindsNothingIsASuccessAndAFreshChatComesBackInTheOtherFolder) {
  EXPECT_EQ(first.call("chat_keep_this_chat"),
            Reply::failure(contract::Message(app::kChatNotSetUpSaid)));
  // The relay list reaches the app core as sent: it trims and checks it.
  const struct {
    const char* command;
    const char* args;
    contract::FixedMessage reply;
  } refused[] = {
      {"chat_restore", R"({"relays":[]})", chat::kRestoreRelayFormatSaid},
      {"chat_restore", R"({"relays":[" ",""]})", chat::kRestoreRelayFormatSaid},
      {"chat_restore", R"({"relays":["no port"]})", chat::kRestoreRelayFormatSaid},
      {"chat_start_fresh",
       R"({"relays":["a.example:1","b.example:2","c.example:3","d.example:4"]})",
       chat::kFreshRelayFormatSaid},
  };
  for (const auto& r : refused)
    EXPECT_EQ(first.call(r.command, r.args), Reply::failure(contract::Message(r.reply))) << r.args;

  // Nothing there yet: not an error, but a result that says so.
  const auto none =
      read_reply<chat::ChatRestoreResult>(second.call("chat_restore", R"({"relays":[" r1.example:1 ",""]})"));
  EXPECT_EQ(none, (chat::ChatRestoreResult{false,
                                           0,
                                           {std::string("No chat backup was found on those relays.")},
                                           {Phrase("chat.problem.restore.noBackup")}}));
  EXPECT_FALSE(second.core->chat().filled());

  ASSERT_EQ(first.call("chat_start_fresh", R"({"relays":["r1.example:1"," r2.example:2"]})"), Reply::success("null"));
  EXPECT_TRUE(read_reply<app::ChatStatus>(first.call("chat_status")).ready);
  EXPECT_EQ(first.call("chat_start_fresh", R"({"relays":["r1.example:1"]})"),
            Reply::failure(contract::Message(chat::kChatAlreadySetUpSaid)));
  EXPECT_EQ(first.call("chat_restore", R"({"relays":["r1.example:1"]})"),
            Reply::failure(contract::Message(chat::kChatAlreadySetUpSaid)));
  EXPECT_EQ(first.call("chat_keep_this_chat", R"({"x":1})"),
            Reply::failure(contract::Message(chat::kNoOtherChatSaid)));
  // The fresh chat's first round backs it up on its relays.
  (void)first.core->chat().tick();
  ASSERT_FALSE(relays.by_name[kR2]->items.empty());

  const auto back =
      read_reply<chat::ChatRestoreResult>(second.call("chat_restore", R"({"relays":["r2.example:2"]})"));
  EXPECT_EQ(back, (chat::ChatRestoreResult{true, 0, {}, {}}));
  EXPECT_EQ(read_reply<app::ChatStatus>(second.call("chat_status")).relays, (std::vector<std::string>{kR1, kR2}));

  // The other folder sees the chat that replaced its own and keeps its own.
  first.on_chat([](chat::ChatState& s) -> Result<void, std::string> {
    s.other_chat = 9;
    return {};
  });
  EXPECT_EQ(first.call("chat_keep_this_chat"), Reply::success("null"));
  EXPECT_EQ(first.call("chat_keep_this_chat"),
            Reply::failure(contract::Message(chat::kNoOtherChatSaid)));

  first.core->session().lock_wallet();
  for (const char* command : {"chat_restore", "chat_start_fresh"})
    EXPECT_EQ(first.call(command, R"({"relays":["r1.example:1"]})"), Reply::failure(contract::Message(kWalletLockedSaid))) << command;
  EXPECT_EQ(first.call("chat_keep_this_chat"), Reply::failure(contract::Message(kWalletLockedSaid)));
}

}  // namespace
}  // namespace solvenby::commands
