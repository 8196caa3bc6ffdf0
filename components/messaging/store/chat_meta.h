// Meta values: the account, the own name, plain numbers, read markers,
// the announcement flag and the counts other parts use.
// A face over one ChatStore (store.meta()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

class ChatMeta {
 public:
  explicit ChatMeta(StoreCore& core) : c_(core) {}
  // Meta records.
  Result<void, ChatError> save_account(const olm::Account& account);
  Result<std::string, ChatError> own_name() const;
  Result<std::uint64_t, ChatError> identity_number() const;  // 1 when absent
  Result<std::uint64_t, ChatError> keep_this_chat(std::uint64_t other_identity_number);
  Result<std::uint64_t, ChatError> generation() const;  // 0 when absent
  Result<std::uint64_t, ChatError> set_generation(std::uint64_t minimum);
  Result<std::uint64_t, ChatError> backup_counter() const;  // 0 when absent
  Result<void, ChatError> set_backup_counter(std::uint64_t counter);

  // Read markers: a negative id is stored as 0; a stored value shorter than
  // 8 bytes reads as 0 and one above the largest signed value as that value.
  Result<void, ChatError> set_read_marker(std::int64_t contact, std::int64_t message_id);
  Result<std::int64_t, ChatError> read_marker(std::int64_t contact) const;
  Result<void, ChatError> set_group_read_marker(std::int64_t group, std::int64_t message_id);
  Result<std::int64_t, ChatError> group_read_marker(std::int64_t group) const;
  Result<bool, ChatError> announce_due() const;
  Result<void, ChatError> delete_announce_due();

  // Counts used by other parts of the store.
  Result<std::int64_t, ChatError> count_new_messages(std::int64_t contact, std::int64_t last_read) const;
  Result<bool, ChatError> reconnect_seen_exists(const Hash256& tag) const;
  Result<std::int64_t, ChatError> count_outbox(std::string_view condition, std::int64_t parameter) const;
  Result<void, ChatError> set_name(std::string_view name);

  // The meta value under `key`, if any.
  Result<std::optional<Bytes>, ChatError> meta(std::string_view key) const {
    return c_.meta(key);
  }
  Result<void, ChatError> put_meta(std::string_view key, ByteView value);

  // The blind index of `data` under `label` and the store's key.
  Hash256 tag(std::string_view label, ByteView data) const {
    return c_.tag(label, data);
  }

 private:
  StoreCore& c_;
};

}  // namespace solvenby::messaging
