// StoreCore: what every part of one chat store shares, beneath its faces:
// the connection to "chat.db", the Olm account, the store keys, the
// statement cache, the random source, the session memo and the fallback
// flag, with the statement helpers, the meta reads and the sealing under
// the store's key every face uses. It knows no face; each face holds a
// reference to the store's one core.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "messaging/formats/envelope.h"
#include "messaging/formats/invite.h"
#include "messaging/formats/payload.h"
#include "messaging/group/group_record.h"
#include "messaging/olm/account.h"
#include "messaging/olm/prekey.h"
#include "messaging/seal/seal.h"
#include "messaging/store/backup_chunks.h"
#include "messaging/store/chat_types.h"
#include "messaging/store/connection.h"
#include "messaging/store/records.h"
#include "messaging/store/statement_cache.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

inline constexpr std::uint64_t kForever = 9223372036854775807ull;

// What a new store starts with besides its account.
struct NewStore {
  std::uint64_t identity_number = 1;
  std::string name;  // at most 64 characters
  std::uint64_t relay_version = 0;
  RelayList relays;
};

// A contact session in use while one of its messages is handled: answers
// to that contact go out over it, and the caller saves it.
struct PreparedSession {
  SessionRecord* record = nullptr;
  olm::Session* session = nullptr;
};

// The sealed content of a backup and how many groups did not fit in it.
struct BackupContent {
  Bytes sealed;
  std::uint64_t groups_left_out = 0;
};

// The groups of a backup as their JSON array and how many did not fit;
// the text is wiped when released.
struct BackupGroupsText {
  std::string text;
  std::uint64_t left_out = 0;
  BackupGroupsText() = default;
  BackupGroupsText(BackupGroupsText&&) = default;
  BackupGroupsText& operator=(BackupGroupsText&&) = default;
  ~BackupGroupsText();
};

// One group read from a backup, ready to be made again; the inbox key is
// wiped when released.
struct BackupGroup {
  std::string name;
  std::vector<std::pair<Hash256, Hash256>> members;  // Curve25519 key, inbox address
  std::vector<Hash256> invited;
  Id16 group_id{};
  Hash256 admin;
  Hash256 admin_ed25519;
  Hash256 inbox_key;
  std::uint64_t epoch = 0;
  std::uint64_t created = 0;
  BackupGroup() = default;
  BackupGroup(const BackupGroup&) = default;
  BackupGroup(BackupGroup&&) = default;
  BackupGroup& operator=(const BackupGroup&) = default;
  BackupGroup& operator=(BackupGroup&&) = default;
  ~BackupGroup();
};
inline constexpr std::size_t kMaxBackupGroups = 100;
inline constexpr std::size_t kMaxBackupGroupBytes = 65536;

// One backup made, for the app core to post to the relays.
struct Backup {
  std::vector<Bytes> chunks;
  std::uint64_t identity_number = 1;
  Hash256 ed25519;
  backup::BackupId id{};
  std::uint64_t counter = 0;
  std::uint64_t groups_left_out = 0;
};

// How an outbox row is sent (ChatOutbox::enqueue_outbox).
enum class OutboxClass : std::uint8_t { Ordinary = 0, FirstMessage = 1, Group = 2, Control = 3 };

// A group made by ChatGroups::create_group and the invitations to post.
struct CreatedGroup {
  std::int64_t group = 0;
  std::vector<Delivery> deliveries;
};

class StoreCore {
 public:
  // A value bound to a statement's parameter.
  using Arg = std::variant<std::int64_t, ByteView, std::string_view>;

  StoreCore(olm::Account account, ChatDb db, StoreKeys keys);
  StoreCore(StoreCore&&) noexcept = default;
  StoreCore& operator=(StoreCore&&) noexcept = default;

  sqlite3* db() const { return db_.get(); }
  const StoreKeys& keys() const { return keys_; }
  const RandomSource& random() const { return *random_; }

  // A prepared statement lent from the cache, given back reset.
  Result<StatementCache::Lease, ChatError> statement(std::string_view text) const;
  Result<void, ChatError> exec(std::string_view text, std::initializer_list<Arg> args);
  Result<std::int64_t, ChatError> query_int(std::string_view text, std::initializer_list<Arg> args) const;

  // The meta value under `key`, if any.
  Result<std::optional<Bytes>, ChatError> meta(std::string_view key) const;
  // A plain number under `key` (`absent` when there is none).
  Result<std::uint64_t, ChatError> plain_u64(std::string_view key, std::uint64_t absent) const;
  // A read marker's value (see ChatMeta::read_marker).
  Result<std::int64_t, ChatError> marker(const std::string& key) const;
  // A meta value sealed under `label`, opened; Storage when it is absent.
  Result<Secret, ChatError> open_meta(std::string_view key, std::string_view label) const;

  // The blind index of `data` under `label`.
  Hash256 tag(std::string_view label, ByteView data) const { return seal::blind_index(keys_, label, data); }
  // `plain` sealed under the store's key and `label`.
  Result<Bytes, ChatError> seal_under(ByteView label, ByteView plain) const;

  // Runs `body` in one transaction (ChatStore::transaction).
  template <class F>
  auto transaction(F&& body) -> decltype(body());

  olm::Account account_;
  ChatDb db_;
  StoreKeys keys_;
  // Behind a pointer, so the statements lent out keep their cache when the
  // store moves.
  std::unique_ptr<StatementCache> cache_;
  const RandomSource* random_ = &os_random_source();
  // The session last written by ChatContacts::update_session with its
  // sealed value.
  struct SessionMemo {
    std::int64_t id = 0;
    Bytes sealed;
    std::optional<olm::Session> session;
  };
  mutable SessionMemo memo_;
  // Set once a fallback key is known to be committed.
  mutable bool fallback_made_ = false;
};

// Runs `body` in one transaction on the bare connection `db`, as
// StoreCore::transaction does on the store's: committed when it succeeds,
// rolled back whole when it fails, refused (Storage, `body` not run) inside
// another transaction. Also writes a new file's first rows before any store
// stands over it (ChatStore::create).
template <class F>
auto transaction_on(sqlite3* db, F&& body) -> decltype(body()) {
  // The one begin under every store transaction: a failed body drops `tx`, which rolls back.
  auto tx = sql::Transaction::begin(db);
  if (!tx) return fail(ChatError::from(std::move(tx).error()));
  auto out = body();
  if (!out) return out;
  auto committed = tx->commit();
  if (!committed) return fail(ChatError::from(std::move(committed).error()));
  return out;
}

template <class F>
auto StoreCore::transaction(F&& body) -> decltype(body()) {
  return transaction_on(db(), std::forward<F>(body));
}

}  // namespace solvenby::messaging
