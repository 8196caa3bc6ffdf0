// ChatError: the one error of the chat store, its formats and its groups.
//
// Every variant prints one fixed lower-case sentence without a full stop;
// Storage and File add the wrapped error's own text, Unreadable and Damaged
// the short phrase naming what failed. Callers tell variants apart by kind
// alone and never compare the carried texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

struct ChatError {
  enum class Kind : std::uint8_t {
    Storage,
    File,
    AlreadyExists,
    Locked,
    Decrypt,
    Random,
    InvalidInvite,
    OldInvite,
    InviteExpired,
    InviteUsed,
    OwnInvite,
    TooManyInvites,
    UnansweredCodes,
    IdentityChanged,
    Unreadable,
    NoSuchContact,
    TooLong,
    OutboxFull,
    ReadLater,
    BadRelays,
    NoSuchGroup,
    NotAdmin,
    GroupFull,
    TooManyGroups,
    NotInGroup,
    RestoredGroup,
    RelaysNotAnswered,
    Damaged,
  };
  static constexpr int kKinds = 28;

  Kind kind = Kind::Damaged;
  SqliteError storage;        // Storage
  std::error_code file;       // File
  const char* what = "";      // Unreadable: a constant phrase
  std::string damaged;        // Damaged: its own copy of the phrase

  // A variant that carries nothing; use the named makers for the others.
  static ChatError of(Kind k) { return ChatError{k, {}, {}, "", {}}; }
  static ChatError from(SqliteError e) { return ChatError{Kind::Storage, std::move(e), {}, "", {}}; }
  static ChatError from(std::error_code e) { return ChatError{Kind::File, {}, e, "", {}}; }
  static ChatError unreadable(const char* phrase) { return ChatError{Kind::Unreadable, {}, {}, phrase, {}}; }
  static ChatError damage(std::string_view phrase) {
    return ChatError{Kind::Damaged, {}, {}, "", std::string(phrase)};
  }

  bool is(Kind k) const { return kind == k; }
  // The sentence shown to the user.
  std::string message() const;
};

}  // namespace solvenby::messaging
