/*
 * Pins the sentence that message() returns for the ChatError kinds, and shows that an error owns
 * the phrase it was built with. One table pairs built errors with their expected text; a
 * compile-time size check and a set of kinds already met work together so that no kind is left out
 * or listed twice. A separate case changes the source string after building the error. Errors come
 * straight from the factories, so no store, key or file is involved.
 */
#include "messaging/seal/error.h"

#include <gtest/gtest.h>

#include <set>

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;

TEST(ChatError, EachVariantPrintsItsSentence) {
  // The file-error row depends on the C library's own wording for the error code, which follows
  // the fixed prefix; the other texts are spelled out by the chat code.
  const struct {
    ChatError error;
    const char* text;
  } cases[] = {
      {ChatError::from(SqliteError{5, "database is locked"}), "chat storage error: database is locked"},
      {ChatError::from(std::make_error_code(std::errc::permission_denied)),
       "chat file error: Permission denied"},
      {ChatError::of(K::AlreadyExists), "a chat store already exists there"},
      {ChatError::of(K::Locked), "chat is open in another window or program"},
      {ChatError::of(K::Decrypt), "chat data could not be decrypted (wrong key, or damaged)"},
      {ChatError::of(K::Random), "the system's random number source failed"},
      {ChatError::of(K::InvalidInvite), "that is not a valid Solvenby chat invite"},
      {ChatError::of(K::OldInvite),
       "that invite is from an older version of Solvenby; ask them to update and send a new one"},
      {ChatError::of(K::InviteExpired), "that invite has expired; ask for a new one"},
      {ChatError::of(K::InviteUsed), "that invite was already used"},
      {ChatError::of(K::OwnInvite), "this is your own invite"},
      {ChatError::of(K::TooManyInvites), "too many invites are open; wait for some to be used or expire"},
      {ChatError::of(K::UnansweredCodes),
       "earlier codes for this person haven't been answered yet; cancel them to use a new one"},
      {ChatError::of(K::IdentityChanged),
       "this contact's identity has changed; compare safety codes with them"},
      {ChatError::unreadable("payload"), "a message could not be read: payload"},
      {ChatError::of(K::NoSuchContact), "no such contact"},
      {ChatError::of(K::TooLong), "that message is too long"},
      {ChatError::of(K::OutboxFull),
       "too many messages are waiting to be sent; try again once some have gone"},
      {ChatError::of(K::ReadLater), "that message can be read later"},
      {ChatError::of(K::BadRelays), "relays must be at most 3 distinct host:port names"},
      {ChatError::of(K::NoSuchGroup), "no such group"},
      {ChatError::of(K::NotAdmin), "only the group's admin can do that"},
      {ChatError::of(K::GroupFull), "a group can have at most 32 people"},
      {ChatError::of(K::TooManyGroups), "you are in too many groups; leave one first"},
      {ChatError::of(K::NotInGroup), "you are no longer in that group"},
      {ChatError::of(K::RestoredGroup), "check who is in this group first: it came back from a backup"},
      {ChatError::of(K::RelaysNotAnswered), "your chat relays haven't answered yet; try again in a moment"},
      {ChatError::damage("group link"), "chat data is damaged: group link"},
  };
  // A row missing for a new kind stops the build, as long as kKinds grows with the enumeration.
  static_assert(std::size(cases) == ChatError::kKinds);
  std::set<K> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    // insert() reports false for a kind met before. With the table size fixed to kKinds, a
    // repeated kind would mean that another one has no row.
    EXPECT_TRUE(seen.insert(c.error.kind).second) << c.text;
  }
}

TEST(ChatError, DamagedOwnsItsPhrase) {
  // A std::string and not a literal, so that its characters can be overwritten below.
  std::string phrase = "short record";
  const ChatError e = ChatError::damage(phrase);
  // The new text is shorter and fits the room the string already has, so an error that kept a view
  // would now show altered characters.
  phrase.assign("changed");
  EXPECT_EQ(e.message(), "chat data is damaged: short record");
}

}  // namespace
}  // namespace solvenby::messaging
