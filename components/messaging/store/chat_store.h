// ChatStore: one chat's store, the file "chat.db" with the Olm account and
// the store keys. It holds the file exclusively from open to drop; dropping
// it checkpoints the write-ahead log into the file (emptying the log),
// closes the connection and wipes the keys. Its records are reached
// through its faces (contacts(), outbox(), relays(), invites(), groups(),
// backups(), meta()), which share its one connection, keys, statement
// cache and session memo (store_core.h).
//
// Nothing private lies in the clear: every secret column is sealed under a
// label, every lookup column is a blind index (seal/seal.h). Used by one
// thread at a time; it keeps no lock of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "common/random.h"
#include "common/result.h"
#include "messaging/store/store_core.h"

namespace solvenby::messaging {

namespace testing {
struct StoreAccess;
}
class ChatContacts;
class ChatOutbox;
class ChatRelays;
class ChatInvites;
class ChatGroups;
class ChatBackups;
class ChatMeta;

class ChatStore {
 public:
  // A value bound to a statement's parameter.
  using Arg = StoreCore::Arg;
  using OutboxClass = messaging::OutboxClass;
  using CreatedGroup = messaging::CreatedGroup;
  // A new chat: a fresh Olm account, no name and no relays.
  static Result<ChatStore, ChatError> create_new(const std::filesystem::path& path, ByteView chat_key,
                                                 std::uint64_t identity_number,
                                                 const RandomSource& random = os_random_source());
  // Builds the file under a temporary owner-only name, links it into place
  // only once finished, and opens it. AlreadyExists when the store, its
  // "-wal" or its "-journal" is there; TooLong for a long name, BadRelays
  // for a bad relay list; nothing is left behind on failure.
  static Result<ChatStore, ChatError> create(const std::filesystem::path& path, ByteView chat_key,
                                             const olm::Account& account, const NewStore& start,
                                             const RandomSource& random = os_random_source());
  // Opens an existing store: checks the schema and the account (a wrong key
  // is Decrypt before anything is changed), adds missing tables and
  // columns. A store from before the mailbox book is brought up to date
  // once (migrate_mailbox_book); if that fails the file stays as it was.
  static Result<ChatStore, ChatError> open(const std::filesystem::path& path, ByteView chat_key);
  // A new store at `path` from the sealed content of one backup: the
  // account, identity number, name, relays, counter, contacts with what
  // reconnecting to them needs, and our fallback key while the account
  // still answers to it. The whole content is checked before anything is
  // written, and the store is built beside `path` and linked into place
  // once complete, so a refusal leaves no file behind: Decrypt for content
  // or an account that does not open, Damaged "backup version" or "backup"
  // (or "bad key length") for content that does not read, and the errors of
  // create (AlreadyExists) as they are.
  static Result<ChatStore, ChatError> restore_from_backup(const std::filesystem::path& path, ByteView chat_key,
                                                          const BackupKeys& keys, ByteView sealed,
                                                          const RandomSource& random = os_random_source());

  ChatStore(ChatStore&&) noexcept = default;
  ChatStore& operator=(ChatStore&&) noexcept;
  ~ChatStore();

  const olm::Account& account() const { return core_.account_; }
  // Replaces the account in memory; call once its changes are saved.
  void replace_account(olm::Account account) { core_.account_ = std::move(account); }

  // Folds the write-ahead log into the file and truncates it; never fails.
  void checkpoint();

  // Runs `body` (returning a Result with a ChatError) in one transaction:
  // committed when it succeeds, every row it wrote rolled back when it
  // fails. Inside another transaction it is refused (Storage) and `body`
  // does not run; the outer transaction stays as it was.
  template <class F>
  auto transaction(F&& body) -> decltype(body());

  // The randomness of every draw after opening (payload ids, outbox tags,
  // mailbox secrets, seal nonces); the system's unless a test sets another.
  // The source must outlive the store.
  void use_random(const RandomSource& random) { core_.random_ = &random; }
  const RandomSource& random() const { return core_.random(); }

  // The record stores: each a face over this store holding only a
  // reference to its shared core, with the operations on its kind of record
  // (see its header). A face from a const store offers the const operations
  // only. The protocol steps over them are the chat machine's
  // (messaging/machine/chat_machine.h).
  ChatContacts contacts();
  const ChatContacts contacts() const;
  ChatOutbox outbox();
  const ChatOutbox outbox() const;
  ChatRelays relays();
  const ChatRelays relays() const;
  ChatInvites invites();
  const ChatInvites invites() const;
  ChatGroups groups();
  const ChatGroups groups() const;
  ChatBackups backups();
  const ChatBackups backups() const;
  ChatMeta meta();
  const ChatMeta meta() const;
 private:
  friend struct testing::StoreAccess;

  ChatStore(olm::Account account, ChatDb db, StoreKeys keys);
  sqlite3* db() const { return core_.db(); }
  const StoreKeys& keys() const { return core_.keys(); }
  Result<void, ChatError> migrate_mailbox_book();

  StoreCore core_;
};

template <class F>
auto ChatStore::transaction(F&& body) -> decltype(body()) {
  return core_.transaction(std::forward<F>(body));
}

// The account as meta "account" keeps it: its pickle as a JSON string,
// built in a wiped buffer. Damaged "identity" when it cannot be written or
// read back.
Result<Secret, ChatError> account_to_json(const olm::Account& account);
Result<olm::Account, ChatError> account_from_json(ByteView json);

// The record back when `account` still answers to its fallback key (a
// throwaway account opens a session to it on a copy), else none. The
// account itself is not changed.
std::optional<OwnFallback> fallback_key_works(const std::optional<OwnFallback>& record, const olm::Account& account,
                                              const RandomSource& random = os_random_source());

}  // namespace solvenby::messaging

