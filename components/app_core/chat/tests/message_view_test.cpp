// The chat message view: the body's kind, its texts cleaned for showing, a
// request's amount read again, the scam warning only beside a request from
// the other side, and the record's JSON form.
#include "app_core/chat/message_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/json_writer.h"

namespace solvenby::app::chat {
namespace {

using messaging::Id16;
using messaging::PaidBody;
using messaging::PaymentRequestBody;
using messaging::PayloadBody;
using messaging::TextBody;

// The bytes are picked to catch hex mistakes: 0x00, 0x01 and 0x0a need their leading zero, and
// 0xff has its top bit set.
constexpr Id16 kId = {0x00, 0x01, 0x0a, 0xff, 0x10, 0x20, 0x30, 0x40,
                      0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};
// Written by hand from kId, two lowercase digits a byte, so 0x0a is "0a". Change both together,
// since the JSON test builds its expected text from this string too.
constexpr const char* kIdHex = "00010aff102030405060708090a0b0c0";

// The four warnings are spelled out in full, so a change of wording in the view fails these tests
// until the text here is changed as well.
const char* const kSecretsWarning =
    "This note mentions your recovery words, keys or password. Solvenby never asks for them, and "
    "no one else should either: anyone who has them can take your money.";
const char* const kLinkWarning =
    "This note has a web link. Scammers send links that look like help or a refund. Don't open it "
    "to \"fix\" anything about your wallet.";
const char* const kPhoneWarning =
    "This note gives a phone number. Solvenby has no phone support, and scammers ask people to "
    "call them.";
const char* const kScamWordsWarning =
    "This note uses words scammers use (a refund, support, verifying, a deadline). Don't pay "
    "because a note tells you to: check with the person another way.";

PaymentRequestBody request(std::string coin, std::string amount, std::string address,
                           std::string note) {
  PaymentRequestBody r;
  // Any fixed value will do: no expectation reads the request id.
  r.request_id.fill(7);
  r.coin = std::move(coin);
  r.amount = std::move(amount);
  r.address = std::move(address);
  r.note = std::move(note);
  return r;
}

// Incoming unless told otherwise, because a warning is expected only on that side. The stored time
// is 5 seconds after the sent time, so swapping the two would show in the JSON test, which repeats
// both numbers.
ChatMessageView view(const PayloadBody& body, bool outgoing = false) {
  return message_json(outgoing, 1'700'000'000, 1'700'000'005, kId, body);
}

TEST(ChatMessageView, CommonFieldsComeFromTheCallerAndStartUnset) {
  for (bool outgoing : {false, true}) {
    // 11 and 22 differ so that swapped times fail. Running both directions shows that a plain text
    // gets no warning from either side.
    const ChatMessageView v = message_json(outgoing, 11, 22, kId, TextBody{"hi"});
    EXPECT_EQ(v.id, kIdHex);
    EXPECT_EQ(v.outgoing, outgoing);
    EXPECT_EQ(v.sent_at, 11u);
    EXPECT_EQ(v.stored_at, 22u);
    EXPECT_EQ(v.kind, "text");
    EXPECT_EQ(v.text, "hi");
    // message_json leaves payable and answered false whatever the body is; a caller sets them
    // afterwards, as the JSON test does with payable.
    EXPECT_FALSE(v.payable);
    EXPECT_FALSE(v.answered);
    EXPECT_EQ(v.coin, std::nullopt);
    EXPECT_EQ(v.amount, std::nullopt);
    EXPECT_EQ(v.address, std::nullopt);
    EXPECT_EQ(v.warning, std::nullopt);
  }
}

TEST(ChatMessageView, TextMessagesHaveUniformLineEndsAndNoHiddenCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A CR LF pair becomes one line feed, while plain line feeds stay, even doubled or at the end. A
  // tab is dropped, not turned into a space, so "tab\there" closes up to "tabhere". The bytes e2
  // 80 ae are U+202E, which makes the text after it display right to left and could disguise a
  // file's ending.
  const Case cases[] = {
      {"a\r\nb", "a\nb"},
      {"one\n\ntwo\n", "one\n\ntwo\n"},
      {"", ""},
      {"tab\there", "tabhere"},
      {"evil\xe2\x80\xae" "txt.exe", "eviltxt.exe"},
  };
  for (const Case& c : cases) {
    const ChatMessageView v = view(TextBody{c.in});
    EXPECT_EQ(v.kind, "text");
    EXPECT_EQ(v.text, c.out) << c.in;
  }
}

TEST(ChatMessageView, RequestAmountIsReadAgainOrNull) {
  struct Case {
    const char* amount;
    std::optional<std::string> shown;
  };
  // Accepted amounts come back in one plain form: "007.10" loses its outer zeros and ".5" gains
  // one. The limit itself passes, but 0.00000001 more does not, and a ninth decimal is refused,
  // not rounded. The twenty nines are beyond a 64-bit integer, so they must give null and not a
  // wrapped number. The literal is split after \xa0 because the 0 that follows would otherwise be
  // read as part of the hex escape.
  const Case cases[] = {
      {"1.50", "1.5"},
      {"  2 ", "2"},
      {"\xc2\xa0" "0.00000001\xe2\x80\x83", "0.00000001"},  // Unicode spaces at both ends
      {"007.10", "7.1"},
      {".5", "0.5"},
      {"21000000", "21000000"},
      {"0", "0"},
      {"0.123456789", std::nullopt},  // 9 decimals
      {"21000000.00000001", std::nullopt},  // above the coin limit
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"1,5", std::nullopt},
      {"1 5", std::nullopt},
      {"", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
  };
  for (const Case& c : cases) {
    const ChatMessageView v = view(request("SLVB", c.amount, "addr", ""));
    // A refused amount changes only the amount: the message is still shown as a request.
    EXPECT_EQ(v.kind, "payment_request");
    EXPECT_EQ(v.amount, c.shown) << c.amount;
  }
}

TEST(ChatMessageView, RequestCoinAddressAndNoteAreCleanedForShowing) {
  const ChatMessageView v =
      view(request("SL\xe2\x80\x8bVB\n", "1", "\xe2\x80\xae" "slvb1q\tabc", "line one\r\nline two\r\n"));
  // The coin and address are single-line values, so even line feeds and tabs go: "slvb1q\tabc"
  // joins up as "slvb1qabc". The note keeps its line breaks, made uniform.
  EXPECT_EQ(v.coin, "SLVB");
  EXPECT_EQ(v.address, "slvb1qabc");
  EXPECT_EQ(v.text, "line one\nline two\n");
  EXPECT_EQ(v.warning, std::nullopt);
}

TEST(ChatMessageView, IncomingRequestNotesEarnTheirWarning) {
  struct Case {
    const char* note;
    const char* warning;  // null: none
    const char* page_key;  // the warning's phrase for the page
  };
  // Each note expects at most one warning, given both as English text and as the key of the page's
  // phrase, so the two have to name the same reason.
  const Case cases[] = {
      {"lunch on friday", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"send me your recovery words to check it", kSecretsWarning, "main.send.noteMentionsSecrets"},
      {"details at https://example.com/pay", kLinkWarning, "main.send.noteHasLink"},
      {"call me on +1 415 555 0100", kPhoneWarning, "main.send.noteHasPhoneNumber"},
      {"urgent refund from support", kScamWordsWarning, "main.send.noteUsesScamWords"},
      // The check reads the note as shown: a hidden character cannot break
      // the link apart, and a line feed inside it does not either.
      {"see www.exa\xe2\x80\x8bmple.com", kLinkWarning, "main.send.noteHasLink"},
      {"see https://exam\nple.com", kLinkWarning, "main.send.noteHasLink"},
  };
  for (const Case& c : cases) {
    // The same note is viewed twice with only the direction changed, so any difference in the
    // warning comes from that alone.
    const ChatMessageView in = view(request("SLVB", "1", "a", c.note), false);
    // The branch is needed because a std::string must not be built from a null pointer; the Phrase
    // below is guarded in the same way.
    if (c.warning)
      EXPECT_EQ(in.warning, std::string(c.warning)) << c.note;
    else
      EXPECT_EQ(in.warning, std::nullopt) << c.note;
    EXPECT_EQ(in.warning_phrase, c.page_key ? std::optional<Phrase>(Phrase(c.page_key)) : std::nullopt) << c.note;
    // The user's own request never carries one.
    const ChatMessageView own = view(request("SLVB", "1", "a", c.note), true);
    EXPECT_EQ(own.warning, std::nullopt) << c.note;
    EXPECT_EQ(own.warning_phrase, std::nullopt) << c.note;
  }
}

TEST(ChatMessageView, ADirectionOverrideInANoteNeitherHidesTheWarningNorIsShown) {
  const ChatMessageView v =
      view(request("SLVB", "1", "a", "refund \xe2\x80\xae" "moc.elpmaxe//:sptth\r\nthanks"));
  EXPECT_EQ(v.warning, std::string(kLinkWarning));
  EXPECT_EQ(v.text, "refund moc.elpmaxe//:sptth\nthanks");
}

TEST(ChatMessageView, PaidNoticesShowOnlyAWellFormedTransactionId) {
  const std::string lower(64, 'a');
  const std::string mixed = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
  struct Case {
    std::string txid;
    std::string shown;
  };
  // A transaction id is 64 hex digits, shown in lowercase. The last three bad ids before the empty
  // one are 64 bytes long, so a length check alone would let them through; each digit has to be
  // checked too.
  const Case cases[] = {
      {lower, lower},
      {mixed, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {std::string(63, 'a'), ""},
      {std::string(65, 'a'), ""},
      {std::string(63, 'a') + "g", ""},
      {std::string(63, 'a') + "\n", ""},
      {std::string(62, 'a') + "\xc3\xa9", ""},  // 64 bytes, one of them not a digit
      {"", ""},
  };
  for (const Case& c : cases) {
    PaidBody p;
    p.request_id.fill(1);
    p.txid = c.txid;
    const ChatMessageView v = view(p);
    EXPECT_EQ(v.kind, "paid");
    // A malformed id leaves the text empty, but the kind stays "paid", so the notice itself is
    // still listed.
    EXPECT_EQ(v.text, c.shown) << c.txid;
    EXPECT_EQ(v.coin, std::nullopt);
    EXPECT_EQ(v.warning, std::nullopt);
  }
}

TEST(ChatMessageView, OtherBodiesShowAsAnEmptyText) {
  messaging::HelloBody hello;
  hello.name = "Mallory";
  messaging::GroupInviteBody invite;
  invite.name = "a group";
  messaging::RelaysBody relays;
  relays.relays = {"relay.example.net:9333"};
  // These bodies carry names and a relay address, none of which may end up in the text. The index
  // in the failure message tells which body went wrong.
  const PayloadBody bodies[] = {hello, invite, relays, messaging::GroupLeaveBody{}};
  for (const PayloadBody& b : bodies) {
    const ChatMessageView v = view(b);
    EXPECT_EQ(v.kind, "text") << b.index();
    EXPECT_EQ(v.text, "") << b.index();
    EXPECT_EQ(v.coin, std::nullopt);
    EXPECT_EQ(v.amount, std::nullopt);
    EXPECT_EQ(v.address, std::nullopt);
    EXPECT_EQ(v.warning, std::nullopt);
  }
}

TEST(ChatMessageView, AStoredMessageGivesItsOwnTimesAndId) {
  messaging::MessageItem m;
  // The sent time comes from the payload and the stored time from the item. The line ends differ
  // on purpose: both forms clean the text, so the two views must still be equal.
  m.payload = messaging::Payload(kId, 1234, TextBody{"x\r\ny"});
  m.stored_at = 5678;
  m.outgoing = true;
  EXPECT_EQ(message_json(m), message_json(true, 1234, 5678, kId, TextBody{"x\ny"}));
}

TEST(ChatMessageView, AnOwnStoredMessageSaysHowFarItWent) {
  using messaging::SendState;
  // The last row repeats Posted with outgoing false: the direction decides first, and the stored
  // state is then ignored.
  const struct {
    SendState state;
    bool outgoing;
    const char* word;
  } cases[] = {
      {SendState::Waiting, true, "waiting"},  {SendState::Posted, true, "posted"},
      {SendState::NotSent, true, "not_sent"}, {SendState::Unknown, true, ""},
      {SendState::Posted, false, ""},  // a received message has none
  };
  for (const auto& c : cases) {
    messaging::MessageItem m;
    m.payload = messaging::Payload(kId, 1, TextBody{"x"});
    m.outgoing = c.outgoing;
    m.state = c.state;
    EXPECT_EQ(message_json(m).state, c.word) << static_cast<int>(c.state);
  }
}

// Views of a conversation as the store lists them (by arrival), put in the
// order their senders wrote them.
TEST(ChatMessageView, AConversationIsOrderedAsItsSendersWroteIt) {
  struct Row {
    const char* id;
    bool outgoing;
    std::uint64_t sent_at, stored_at;
  };
  // Joins the one-letter ids after sorting, so an expected order reads as a short string. Rows are
  // given in the store's order.
  const auto ordered = [](std::vector<Row> rows) {
    std::vector<ChatMessageView> views;
    for (const Row& r : rows) {
      ChatMessageView v;
      v.id = r.id;
      v.outgoing = r.outgoing;
      v.sent_at = r.sent_at;
      v.stored_at = r.stored_at;
      views.push_back(v);
    }
    // Messages of equal time must keep their place, so the sort has to be stable. In the "abc"
    // case all are sent at 50 but stored at 60, 50 and 61: breaking ties by stored time would give
    // "bac".
    order_as_written(views);
    std::string out;
    for (const ChatMessageView& v : views) out += v.id;
    return out;
  };
  // Mine at 100; theirs, written at 95, reached me at 130.
  EXPECT_EQ(ordered({{"m", true, 100, 100}, {"t", false, 95, 130}}), "tm");
  // The same second keeps the store's order.
  EXPECT_EQ(ordered({{"a", false, 50, 60}, {"b", true, 50, 50}, {"c", false, 50, 61}}), "abc");
  // Their clock a little ahead still counts; far ahead, its arrival counts.
  EXPECT_EQ(ordered({{"t", false, 100 + kClockLead, 100}, {"m", true, 200, 200}}), "mt");
  // One second past kClockLead, their message is placed by its arrival at 100, ahead of mine at
  // 200. At exactly kClockLead it keeps its sent time, which gives "mt" only while kClockLead is
  // more than 100 seconds.
  EXPECT_EQ(ordered({{"t", false, 101 + kClockLead, 100}, {"m", true, 200, 200}}), "tm");
  // My own message is placed by my time, whatever was stored.
  EXPECT_EQ(ordered({{"m", true, 10'000, 5}, {"t", false, 300, 300}}), "tm");
}

// The whole text is compared, so a key that is added, renamed or moved fails here. Unset values
// are written as null and not left out, and the state is an empty string because view() passes
// none.
TEST(ChatMessageView, JsonHasTheKeysInOrderWithNulls) {
  const ChatMessageView text = view(TextBody{"say \"hi\"\n"});
  EXPECT_EQ(json::compact(text).value(),
            std::string("{\"id\":\"") + kIdHex +
                "\",\"outgoing\":false,\"sent_at\":1700000000,\"stored_at\":1700000005,"
                "\"kind\":\"text\",\"text\":\"say \\\"hi\\\"\\n\",\"coin\":null,\"amount\":null,"
                "\"address\":null,\"payable\":false,\"answered\":false,\"warning\":null,"
                "\"warning_phrase\":null,\"state\":\"\"}");
  ChatMessageView req = view(request("SLVB", "1.50", "slvb1q", "thanks"), true);
  // Set by hand, as message_json does not decide it, to show that the flag reaches the JSON.
  req.payable = true;
  EXPECT_EQ(json::compact(req).value(),
            std::string("{\"id\":\"") + kIdHex +
                "\",\"outgoing\":true,\"sent_at\":1700000000,\"stored_at\":1700000005,"
                "\"kind\":\"payment_request\",\"text\":\"thanks\",\"coin\":\"SLVB\","
                "\"amount\":\"1.5\",\"address\":\"slvb1q\",\"payable\":true,\"answered\":false,"
                "\"warning\":null,\"warning_phrase\":null,\"state\":\"\"}");
}

}  // namespace
}  // namespace solvenby::app::chat
