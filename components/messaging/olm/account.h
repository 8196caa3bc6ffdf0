// The chat's Olm layer: the account (Curve25519 and Ed25519 identity keys,
// one-time keys, a fallback key, signing), sessions both ways with binary
// message bodies, and pickles. The only code that calls the Olm library;
// everything crosses it as raw 32- and 64-byte values and bytes, never as
// the library's base64.
//
// Every random input comes from a RandomSource. Pickles are the library's
// pickles under a fixed all-zero pickle key (the store seals them); they are
// handed out and taken in as Secrets, and the copies the library destroys
// while reading are wiped. Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/hash256.h"
#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "messaging/seal/error.h"
#include "wire/relay_records.h"

struct OlmAccount;
struct OlmSession;

namespace solvenby::messaging::olm {

class Session;

class Account {
 public:
  static Result<Account, ChatError> create(const RandomSource& random = os_random_source());
  // Damaged "identity" when the text is not an account pickle.
  static Result<Account, ChatError> from_pickle(ByteView pickle);

  Account(Account&& o) noexcept;
  Account& operator=(Account&& o) noexcept;
  ~Account();

  // The pickle text (base64 of the library's encrypted form).
  Secret pickle() const;
  // A separate account with the same state.
  Result<Account, ChatError> copy() const;

  Hash256 curve25519() const;
  Hash256 ed25519() const;
  // Ed25519 signature of the identity key over the message.
  Ed25519Signature sign(ByteView message) const;

  // Makes `count` one-time keys; Random when the source fails.
  Result<void, ChatError> generate_one_time_keys(std::size_t count,
                                                 const RandomSource& random = os_random_source());
  // The one-time keys not yet marked published, oldest first.
  std::vector<Hash256> unpublished_one_time_keys() const;
  // Marks every one-time key and the fallback key published.
  void mark_keys_as_published();
  // The most one-time keys the account keeps; it drops the oldest past it.
  std::size_t max_one_time_keys() const;
  // Removes from this account the one-time key the session was made with;
  // Damaged "one-time key" when the account does not hold it.
  Result<void, ChatError> remove_one_time_keys(const Session& session);
  // Removes one given one-time key: a scratch account opens a session to
  // it, and this account takes that session in and drops the key it used.
  // Damaged "one-time key" when the account holds no such key. A fallback
  // key given here stays: the library keeps fallback keys until rotated.
  Result<void, ChatError> remove_one_time_key(const Hash256& key,
                                              const RandomSource& random = os_random_source());

  // A new fallback key (the current one becomes the previous one).
  Result<void, ChatError> generate_fallback_key(const RandomSource& random = os_random_source());
  // The current fallback key while unpublished.
  std::optional<Hash256> unpublished_fallback_key() const;
  void forget_old_fallback_key();

  ::OlmAccount* raw() const { return account_; }

 private:
  Account();
  Secret memory_;
  ::OlmAccount* account_ = nullptr;
};

// An Olm message as the chat carries it: the type (0 pre-key, 1 normal) and
// the binary body.
struct Message {
  std::uint8_t type = 0;
  Bytes body;
};

class Session {
 public:
  // Towards their identity key and one of their one-time (or fallback) keys.
  static Result<Session, ChatError> outbound(const Account& ours, const Hash256& their_identity,
                                             const Hash256& their_one_time_key,
                                             const RandomSource& random = os_random_source());
  // From a pre-key message body, which must come from `their_identity`;
  // Unreadable "olm" when it does not open a session. The account is not
  // changed: remove the used one-time key with remove_one_time_keys.
  static Result<Session, ChatError> inbound(Account& ours, const Hash256& their_identity,
                                            ByteView prekey_body);
  static Result<Session, ChatError> from_pickle(ByteView pickle);

  Session(Session&& o) noexcept;
  Session& operator=(Session&& o) noexcept;
  ~Session();

  Secret pickle() const;
  Bytes id() const;
  bool has_received_message() const;
  // Whether a pre-key message body belongs to this (inbound) session.
  bool matches_inbound(const Hash256& their_identity, ByteView prekey_body) const;

  // Decrypt when the library refuses, Random when the source fails.
  Result<Message, ChatError> encrypt(ByteView plaintext, const RandomSource& random = os_random_source());
  // Unreadable "decrypt" for a message that does not open.
  Result<Secret, ChatError> decrypt(const Message& message);

  ::OlmSession* raw() const { return session_; }

 private:
  Session();
  Secret memory_;
  ::OlmSession* session_ = nullptr;
};

}  // namespace solvenby::messaging::olm
