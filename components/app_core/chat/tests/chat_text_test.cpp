// The chat's text helpers: line ends made uniform with every line cleaned,
// and the sentences shown for chat-store and light-client failures.
#include "app_core/chat/chat_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app_core/text/error_text.h"
#include "app_core/text/signing_text.h"
#include "light/light_error.h"
#include "messaging/seal/error.h"

namespace solvenby::app {
namespace {

using messaging::ChatError;
using Kind = ChatError::Kind;

// Line feeds are the only control characters that survive. A carriage return is dropped wherever
// it stands, which turns CR LF into LF but also joins "a\rb" into "ab", because a lone CR doesn't
// count as a line break.
TEST(NormalizeNewlines, MakesLineEndsUniformAndCleansEachLine) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7fc" would
  // be read as one escape. The NUL row passes its length, 5, since the string would otherwise end
  // at the NUL. Characters are judged whole, not byte by byte: the C1 control c2 85 goes, while
  // Cyrillic letters holding bytes such as 80 and 9f stay.
  const Case cases[] = {
      {"CR LF between two lines", "a\r\nb", "a\nb"},
      {"lone CR", "a\rb", "ab"},
      {"CR LF at every end", "a\r\n\r\nb\r\n", "a\n\nb\n"},
      {"blank line and final LF kept", "one\n\ntwo\n", "one\n\ntwo\n"},
      {"empty", "", ""},
      {"only a line feed", "\n", "\n"},
      {"only line feeds", "\n\n\n", "\n\n\n"},
      {"no line feed", "plain", "plain"},
      {"tab dropped", "a\tb", "ab"},
      {"NUL and DEL dropped", std::string("a\0b\x7f" "c", 5), "abc"},
      {"C1 control dropped", "a\xc2\x85" "b", "ab"},
      {"zero-width space dropped", "a\xe2\x80\x8b" "b", "ab"},
      {"right-to-left override dropped", "pay \xe2\x80\xae" "gpj.exe", "pay gpj.exe"},
      {"byte-order mark dropped", "\xef\xbb\xbfhi", "hi"},
      {"scripts kept", "h\xc3\xa9llo \xd0\x9f\xd1\x80\xd0\xb8 \xe4\xbd\xa0\xe5\xa5\xbd \xd9\x85\xd8\xb1",
       "h\xc3\xa9llo \xd0\x9f\xd1\x80\xd0\xb8 \xe4\xbd\xa0\xe5\xa5\xbd \xd9\x85\xd8\xb1"},
      {"a line that is only controls becomes blank", "a\n\t\r\nb", "a\n\nb"},
  };
  // Cleaning never removes a line: "a\n\t\r\nb" loses its tab and CR, yet the blank line between a
  // and b remains.
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_newlines(c.in), c.out) << c.name;
    // The same lines for the chat and the signing dialog.
    EXPECT_EQ(signing_shown_text(c.in), c.out) << c.name;
  }
}

// The chat keeps exactly three invisible characters here: U+200C, U+200D and U+FE0F. Their close
// neighbours U+200B, U+200E, U+200F and U+FE00 are still dropped, so a rule that kept or removed
// the whole range would fail one row or another.
TEST(NormalizeNewlines, KeepsTheJoinersWordsAndEmojiAreWrittenWith) {
  // The chat shows them as written; the signing dialog still drops them, as
  // every other invisible character.
  struct Case {
    const char* name;
    std::string in;
    // Expected from normalize_newlines, with the three joiners left in place.
    std::string chat;
    // Expected from signing_shown_text, with them gone: the family becomes three separate emoji,
    // and the rainbow flag a white flag followed by a rainbow.
    std::string signing;
  };
  const std::string zwnj = "\xe2\x80\x8c", zwj = "\xe2\x80\x8d", vs16 = "\xef\xb8\x8f";
  // Persian "mi-khaham" (I want), its prefix held apart by a non-joiner.
  const std::string persian =
      "\xd9\x85\xdb\x8c" + zwnj + "\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85";
  // Man, joiner, woman, joiner, girl: one family emoji.
  const std::string family =
      "\xf0\x9f\x91\xa8" + zwj + "\xf0\x9f\x91\xa9" + zwj + "\xf0\x9f\x91\xa7";
  // White flag, emoji selector, joiner, rainbow.
  const std::string rainbow = "\xf0\x9f\x8f\xb3" + vs16 + zwj + "\xf0\x9f\x8c\x88";
  // The joiner row shows that characters are judged one at a time: in a, U+200D, U+200B, b the
  // chat loses only the U+200B, and the joiner next to it stays. The tag row uses four-byte
  // characters, U+E0100 and U+E0021, which both functions drop.
  const Case cases[] = {
      {"Persian non-joiner", persian, persian,
       "\xd9\x85\xdb\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85"},
      {"emoji joined by joiners", family, family,
       "\xf0\x9f\x91\xa8\xf0\x9f\x91\xa9\xf0\x9f\x91\xa7"},
      {"emoji selector and joiner", rainbow, rainbow, "\xf0\x9f\x8f\xb3\xf0\x9f\x8c\x88"},
      {"on each line", persian + "\r\n" + family, persian + "\n" + family,
       "\xd9\x85\xdb\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85\n"
       "\xf0\x9f\x91\xa8\xf0\x9f\x91\xa9\xf0\x9f\x91\xa7"},
      // What still hides or turns text goes from the chat too.
      {"zero-width space beside a joiner",
       "a" + zwj +
           "\xe2\x80\x8b"
           "b",
       "a" + zwj + "b", "ab"},
      {"direction marks",
       "a\xe2\x80\x8e"
       "b\xe2\x80\x8f"
       "c",
       "abc", "abc"},
      {"isolates and overrides",
       "\xe2\x81\xa6"
       "x\xe2\x81\xa9\xe2\x80\xae"
       "y",
       "xy", "xy"},
      {"other variation selectors and tags",
       "a\xef\xb8\x80"
       "b\xf3\xa0\x84\x80"
       "c\xf3\xa0\x80\xa1",
       "abc", "abc"},
      {"word joiner",
       "a\xe2\x81\xa0"
       "b",
       "ab", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_newlines(c.in), c.chat) << c.name;
    EXPECT_EQ(signing_shown_text(c.in), c.signing) << c.name;
  }
}

// Pins the exact wording for each kind, so changing a sentence means changing its row here too.
// Where an error carries a detail, the sentence is a fixed start followed by that detail; the
// other kinds have a fixed sentence.
TEST(ChatErrorText, EveryCaseGivesItsOwnSentenceUnchanged) {
  struct Case {
    ChatError error;
    const char* sentence;
  };
  // For an SQLite error only the text is shown: the code 10 doesn't appear in the sentence. For a
  // system error the detail is the error code's own message, here the one for ENOSPC.
  const Case cases[] = {
      {ChatError::from(SqliteError{10, "disk I/O error"}), "chat storage error: disk I/O error"},
      {ChatError::from(std::error_code(ENOSPC, std::generic_category())),
       "chat file error: No space left on device"},
      {ChatError::of(Kind::AlreadyExists), "a chat store already exists there"},
      {ChatError::of(Kind::Locked), "chat is open in another window or program"},
      {ChatError::of(Kind::Decrypt), "chat data could not be decrypted (wrong key, or damaged)"},
      {ChatError::of(Kind::Random), "the system's random number source failed"},
      {ChatError::of(Kind::InvalidInvite), "that is not a valid Solvenby chat invite"},
      {ChatError::of(Kind::OldInvite),
       "that invite is from an older version of Solvenby; ask them to update and send a new one"},
      {ChatError::of(Kind::InviteExpired), "that invite has expired; ask for a new one"},
      {ChatError::of(Kind::InviteUsed), "that invite was already used"},
      {ChatError::of(Kind::OwnInvite), "this is your own invite"},
      {ChatError::of(Kind::TooManyInvites),
       "too many invites are open; wait for some to be used or expire"},
      {ChatError::of(Kind::UnansweredCodes),
       "earlier codes for this person haven't been answered yet; cancel them to use a new one"},
      {ChatError::of(Kind::IdentityChanged),
       "this contact's identity has changed; compare safety codes with them"},
      {ChatError::unreadable("no session; reconnect first"),
       "a message could not be read: no session; reconnect first"},
      {ChatError::of(Kind::NoSuchContact), "no such contact"},
      {ChatError::of(Kind::TooLong), "that message is too long"},
      {ChatError::of(Kind::OutboxFull),
       "too many messages are waiting to be sent; try again once some have gone"},
      {ChatError::of(Kind::ReadLater), "that message can be read later"},
      {ChatError::of(Kind::BadRelays), "relays must be at most 3 distinct host:port names"},
      {ChatError::of(Kind::NoSuchGroup), "no such group"},
      {ChatError::of(Kind::NotAdmin), "only the group's admin can do that"},
      {ChatError::of(Kind::GroupFull), "a group can have at most 32 people"},
      {ChatError::of(Kind::TooManyGroups), "you are in too many groups; leave one first"},
      {ChatError::of(Kind::NotInGroup), "you are no longer in that group"},
      {ChatError::of(Kind::RestoredGroup),
       "check who is in this group first: it came back from a backup"},
      {ChatError::of(Kind::RelaysNotAnswered),
       "your chat relays haven't answered yet; try again in a moment"},
      {ChatError::damage("a contact row"), "chat data is damaged: a contact row"},
  };
  // Holds the distinct kinds met in the table, so two rows of one kind count once and can't hide a
  // kind that has none.
  std::set<Kind> seen;
  for (const Case& c : cases) {
    seen.insert(c.error.kind);
    EXPECT_EQ(chat_error_text(c.error), c.sentence) << static_cast<int>(c.error.kind);
  }
  // Fails when kKinds is raised for a new kind without a row being added above.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(ChatError::kKinds)) << "a case has no row";
}

TEST(ChatErrorText, AReasonTextIsCarriedWhole) {
  // A phrase kept by pointer and one kept as a copy both end the sentence.
  const std::string phrase = "a group needs someone in it";
  // A string literal lives as long as the program, so an error that holds only a pointer to it
  // stays valid.
  EXPECT_EQ(chat_error_text(ChatError::unreadable("a group needs someone in it")),
            "a message could not be read: " + phrase);
  // This text is changed once the error has been made. The error must hold its own copy: if it
  // only pointed at the string, the sentence would end in "changed after", or read freed memory
  // had the string been reallocated.
  std::string damaged = "the roster";
  const ChatError e = ChatError::damage(damaged);
  damaged.assign("changed after");
  EXPECT_EQ(chat_error_text(e), "chat data is damaged: the roster");
  // Unreadable with no phrase at all still gives its sentence's start.
  ChatError bare = ChatError::of(Kind::Unreadable);
  bare.what = nullptr;
  EXPECT_EQ(chat_error_text(bare), "a message could not be read: ");
}

// Three shapes of sentence are covered. A fixed start plus detail serves invalid data and database
// errors, with the SQLite code 11 left out; orphan and wrong network have fixed sentences; a
// network error's reason is the whole sentence, with nothing put before it.
TEST(LightErrorText, GivesTheLightClientsSentenceUnchanged) {
  struct Case {
    LightError error;
    const char* sentence;
  };
  const Case cases[] = {
      {LightError::invalid("bad header"), "a node sent invalid data: bad header"},
      {LightError::orphan(), "a header does not connect to any known header"},
      {LightError::database(SqliteError{11, "malformed"}), "header store error: malformed"},
      {LightError::wrong_network(), "the header store belongs to a different network"},
      {LightError::network("no node answered in time"), "no node answered in time"},
  };
  for (const Case& c : cases) EXPECT_EQ(light_error_text(c.error), c.sentence);
}

}  // namespace
}  // namespace solvenby::app
