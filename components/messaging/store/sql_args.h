// The store's statement helpers, shared by the files that make up
// ChatStore: binding a list of values in order (?1, ?2, ...), running a
// statement, reading one integer, and storage errors as ChatErrors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "common/bytes.h"
#include "common/result.h"
#include "messaging/seal/error.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging::detail {

using Arg = std::variant<std::int64_t, ByteView, std::string_view>;

// Fixed labels of the meta rows sealed outside any row.
inline constexpr std::string_view kNameLabel = "SLVB/chat/own-name";
inline constexpr std::string_view kAccountLabel = "SLVB/chat/account";
inline constexpr std::string_view kPinsLabel = "SLVB/chat/relay-pins";
inline constexpr std::string_view kKeyPinsLabel = "SLVB/chat/relay-key-pins";
inline constexpr std::string_view kRelaysLabel = "SLVB/chat/own-relays";

inline ChatError storage(SqliteError e) {
  return ChatError::from(std::move(e));
}

Result<void, ChatError> bind_all(sql::Statement& st, std::initializer_list<Arg> args);
Result<void, ChatError> run_bound(sql::Statement& st, std::initializer_list<Arg> args);
// The first column of the first row as an integer; 0 without a row.
Result<std::int64_t, ChatError> int_bound(sql::Statement& st, std::initializer_list<Arg> args);
// The next row: false at the end.
Result<bool, ChatError> next_row(sql::Statement& st);
Result<Bytes, ChatError> blob_at(const sql::Statement& st, int col);
// The column's bytes in place, valid until the statement steps or resets.
ByteView blob_view(const sql::Statement& st, int col);
Result<std::int64_t, ChatError> int_at(const sql::Statement& st, int col);

}  // namespace solvenby::messaging::detail
