// Helpers shared by the wallet's own source files; not part of its interface.
#pragma once

#include <limits>

#include "common/result.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::wallet_detail {

template <class T>
Result<T, WalletError> lift(Result<T, SqliteError>&& r) {
  if (!r) return fail(WalletError::database(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

// Amounts read back from the database: negatives count as 0.
inline std::uint64_t clamp0(std::int64_t v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// Amounts written are capped at the largest signed 64-bit value.
inline std::int64_t cap_i64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

// An addition that would overflow keeps the previous value.
inline void add_or_keep(std::uint64_t& sum, std::uint64_t v) {
  if (sum <= std::numeric_limits<std::uint64_t>::max() - v) sum += v;
}

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace solvenby::wallet_detail

// Propagates a database failure as the wallet's Database error.
#define WALLET_DB(expr) SOLVENBY_TRY(::solvenby::wallet_detail::lift(expr))
