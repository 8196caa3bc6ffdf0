/*
 * Turns a ChatError into the sentence shown to the user by indexing a fixed table with its kind
 * and appending the carried detail for the kinds that have one. The table and the enum must keep
 * the same order, since nothing ties a sentence to its kind except position.
 */
#include "messaging/seal/error.h"

namespace solvenby::messaging {

namespace {

// In the order of ChatError::Kind; the four that carry something are
// completed in message().
constexpr std::string_view kSentences[ChatError::kKinds] = {
    "chat storage error: ",
    "chat file error: ",
    "a chat store already exists there",
    "chat is open in another window or program",
    "chat data could not be decrypted (wrong key, or damaged)",
    "the system's random number source failed",
    "that is not a valid Solvenby chat invite",
    "that invite is from an older version of Solvenby; ask them to update and send a new one",
    "that invite has expired; ask for a new one",
    "that invite was already used",
    "this is your own invite",
    "too many invites are open; wait for some to be used or expire",
    "earlier codes for this person haven't been answered yet; cancel them to use a new one",
    "this contact's identity has changed; compare safety codes with them",
    "a message could not be read: ",
    "no such contact",
    "that message is too long",
    "too many messages are waiting to be sent; try again once some have gone",
    "that message can be read later",
    "relays must be at most 3 distinct host:port names",
    "no such group",
    "only the group's admin can do that",
    "a group can have at most 32 people",
    "you are in too many groups; leave one first",
    "you are no longer in that group",
    "check who is in this group first: it came back from a backup",
    "your chat relays haven't answered yet; try again in a moment",
    "chat data is damaged: ",
};

}  // namespace

// Damaged with "identity", for instance, gives "chat data is damaged: identity". The prefixes of
// the four completed kinds end in a colon and a space, so the detail is appended as it is.
std::string ChatError::message() const {
  std::string out(kSentences[static_cast<int>(kind)]);
  switch (kind) {
    case Kind::Storage: out += storage.message(); break;
    case Kind::File: out += file.message(); break;
    // A null phrase is treated as empty, because appending a null pointer to a string is
    // undefined.
    case Kind::Unreadable: out += what ? what : ""; break;
    case Kind::Damaged: out += damaged; break;
    // The other kinds are already whole sentences, so any detail left in their fields is not
    // shown.
    default: break;
  }
  return out;
}

}  // namespace solvenby::messaging
