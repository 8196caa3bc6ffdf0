// Strict column readers of the header store's queries: each column is read
// by position as exactly one SQLite type, with no conversion; anything else
// is the database layer's error (LightError::Db).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "light/light_error.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::headers {

// The error of a column that does not hold its kind.
SqliteError column_error(const sql::Statement& s, int col, const char* want);

LightResult<Bytes> col_blob(const sql::Statement& s, int col);
LightResult<std::optional<Bytes>> col_opt_blob(const sql::Statement& s, int col);
LightResult<std::string> col_text(const sql::Statement& s, int col);
// An INTEGER from 0 to 255.
LightResult<std::uint8_t> col_small(const sql::Statement& s, int col);
// An INTEGER from 0 to the largest signed 64-bit value.
LightResult<std::uint64_t> col_count(const sql::Statement& s, int col);

}  // namespace solvenby::headers
