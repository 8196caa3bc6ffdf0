/*
 * Reads and writes the single-value rows of the meta table, along with a few counts over other
 * tables that callers compare with those values. Secret values, the account and the name, are
 * sealed under their own labels, while counters and read markers are stored as plain 8-byte
 * numbers. The account and name rows are only updated here, so they must already exist; the others
 * are created on first write. The two raising counters read the current value and write the next
 * in separate statements.
 */
#include "messaging/store/chat_meta.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/utf8.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::kAccountLabel;
using detail::kNameLabel;
using detail::storage;

Result<void, ChatError> ChatMeta::put_meta(std::string_view key, ByteView value) {
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)", {key, value});
}

Result<void, ChatError> ChatMeta::save_account(const olm::Account& account) {
  const Secret json = SOLVENBY_TRY(account_to_json(account));
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kAccountLabel, json.view()));
  SOLVENBY_TRY(c_.exec("UPDATE meta SET value = ?1 WHERE key = 'account'", {ByteView(sealed)}));
  // An UPDATE that matches no row is no error to SQLite, so the change count is what shows that
  // the account row is missing. It has to be read before another statement changes rows on this
  // connection.
  if (sqlite3_changes(c_.db()) != 1) return fail(ChatError::damage("no chat identity"));
  return {};
}

Result<std::string, ChatError> ChatMeta::own_name() const {
  const Secret plain = SOLVENBY_TRY(c_.open_meta("name", kNameLabel));
  if (!utf8::is_valid(plain.text())) return fail(ChatError::damage("name"));
  return std::string(plain.text());
}

Result<std::uint64_t, ChatError> ChatMeta::identity_number() const {
  return c_.plain_u64("identity_number", 1);
}

// Picks a number above the other chat's without ever lowering ours: with ours at 3 and the other
// at 5 the result is 6, with ours at 9 it stays 9. At the largest u64 the addition is skipped, as
// it would wrap to 0.
Result<std::uint64_t, ChatError> ChatMeta::keep_this_chat(std::uint64_t other) {
  const std::uint64_t current = SOLVENBY_TRY(identity_number());
  const std::uint64_t above = other == std::numeric_limits<std::uint64_t>::max() ? other : other + 1;
  const std::uint64_t next = std::max(current, above);
  const Bytes v = u64_bytes(next);
  SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('identity_number', ?1)",
                          {ByteView(v)}));
  return next;
}

Result<std::uint64_t, ChatError> ChatMeta::generation() const {
  return c_.plain_u64("generation", 0);
}

// Goes up by at least one on each call, or straight to minimum if that is higher: from 4, a
// minimum of 2 gives 5 and a minimum of 10 gives 10. At the largest u64 it stays there.
Result<std::uint64_t, ChatError> ChatMeta::set_generation(std::uint64_t minimum) {
  const std::uint64_t current = SOLVENBY_TRY(generation());
  const std::uint64_t raised = current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
  const std::uint64_t next = std::max(raised, minimum);
  const Bytes v = u64_bytes(next);
  SOLVENBY_TRY(
      c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('generation', ?1)", {ByteView(v)}));
  return next;
}

Result<std::uint64_t, ChatError> ChatMeta::backup_counter() const {
  return c_.plain_u64("backup_counter", 0);
}

Result<void, ChatError> ChatMeta::set_backup_counter(std::uint64_t counter) {
  const Bytes v = u64_bytes(counter);
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('backup_counter', ?1)",
                    {ByteView(v)});
}

// A negative id is stored as 0. The marker is overwritten without a comparison, so a lower id
// moves it back.
Result<void, ChatError> ChatMeta::set_read_marker(std::int64_t contact, std::int64_t message_id) {
  const Bytes v = u64_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(message_id, 0)));
  return put_meta("read/" + std::to_string(contact), v);
}

Result<void, ChatError> ChatMeta::set_group_read_marker(std::int64_t group, std::int64_t message_id) {
  const Bytes v = u64_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(message_id, 0)));
  // The prefix keeps the two id spaces apart: contact 7 is under "read/7", group 7 under
  // "group-read/7".
  return put_meta("group-read/" + std::to_string(group), v);
}

Result<std::int64_t, ChatError> ChatMeta::read_marker(std::int64_t contact) const {
  return c_.marker("read/" + std::to_string(contact));
}

Result<std::int64_t, ChatError> ChatMeta::group_read_marker(std::int64_t group) const {
  return c_.marker("group-read/" + std::to_string(group));
}

// The presence of the row is the flag and its value is not looked at, so clearing it means
// deleting the row, not writing a 0.
Result<bool, ChatError> ChatMeta::announce_due() const {
  const auto value = SOLVENBY_TRY(c_.meta("announce_due"));
  return value.has_value();
}

Result<void, ChatError> ChatMeta::delete_announce_due() {
  return c_.exec("DELETE FROM meta WHERE key = 'announce_due'", {});
}

Result<std::int64_t, ChatError> ChatMeta::count_new_messages(std::int64_t contact, std::int64_t last_read) const {
  return c_.query_int("SELECT COUNT(*) FROM messages WHERE contact = ?1 AND id > ?2", {contact, last_read});
}

Result<bool, ChatError> ChatMeta::reconnect_seen_exists(const Hash256& tag) const {
  const auto n =
      SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM reconnect_seen WHERE tag = ?1)", {tag.view()}));
  return n != 0;
}

// The condition is pasted into the SQL as it stands, so it must be fixed text from the program and
// never user input. It must also mention ?1, because a value is bound in every case.
Result<std::int64_t, ChatError> ChatMeta::count_outbox(std::string_view condition, std::int64_t parameter) const {
  return c_.query_int("SELECT COUNT(*) FROM outbox WHERE " + std::string(condition), {parameter});
}

Result<void, ChatError> ChatMeta::set_name(std::string_view name) {
  // Validity is tested first, so the count runs on well-formed text; the limit is in characters,
  // not bytes.
  if (!utf8::is_valid(name) || utf8::count(name) > kMaxNameChars) return fail(ChatError::of(ChatError::Kind::TooLong));
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(kNameLabel), as_bytes(name)));
  return c_.exec("UPDATE meta SET value = ?1 WHERE key = 'name'", {ByteView(sealed)});
}

}  // namespace solvenby::messaging
