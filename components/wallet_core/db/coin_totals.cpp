// The kept total of the unspent plain payments: its triggers, its check on
// open and its reads.
#include "wallet_core/db/coin_totals.h"

#include <fmt/core.h>

#include <array>
#include <regex>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby::wallet {
namespace {

struct Trigger {
  const char* name;
  std::string text;  // the whole CREATE TRIGGER statement, as SQLite stores it
};

// The row a trigger moves: only a total to trust. One that is not an
// integer (damaged, or past the range) is left as it is, so SQLite's
// arithmetic never turns text or a blob back into a number that looks
// kept; the next open writes it again.
constexpr const char* kTrusted = "id = 1 AND typeof(plain) = 'integer'";

// The counted part of a coin row: unspent and a plain payment.
std::string counted(const char* row) {
  return fmt::format("{}.spent_txid IS NULL AND {} = 1", row, plain_payment_of(row));
}

std::array<Trigger, 3> triggers() {
  return {{
      {"coin_totals_insert",
       fmt::format("CREATE TRIGGER coin_totals_insert AFTER INSERT ON coins WHEN {} BEGIN "
                   "UPDATE coin_totals SET plain = plain + NEW.amount WHERE {}; END",
                   counted("NEW"), kTrusted)},
      {"coin_totals_delete",
       fmt::format("CREATE TRIGGER coin_totals_delete AFTER DELETE ON coins WHEN {} BEGIN "
                   "UPDATE coin_totals SET plain = plain - OLD.amount WHERE {}; END",
                   counted("OLD"), kTrusted)},
      // Every column kPlainPayment or the unspent test reads (not
      // spent_height or reward); a row spent before and after changes
      // nothing.
      {"coin_totals_update",
       fmt::format("CREATE TRIGGER coin_totals_update AFTER UPDATE OF txid, vout, amount, lock, "
                   "height, coinbase, kind, output, spent_txid ON coins WHEN OLD.spent_txid IS "
                   "NULL OR NEW.spent_txid IS NULL BEGIN UPDATE coin_totals SET plain = plain - "
                   "CASE WHEN {} THEN OLD.amount ELSE 0 END + CASE WHEN {} THEN NEW.amount ELSE 0 "
                   "END WHERE {}; END",
                   counted("OLD"), counted("NEW"), kTrusted)},
  }};
}

Result<void, WalletError> apply_triggers(sqlite3* db) {
  for (const Trigger& t : triggers()) {
    const auto stored = SOLVENBY_TRY(
        rows::optional(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1",
                       {std::string_view(t.name)}, [](const rows::Row& r) { return r.text(0); }));
    if (stored && *stored == t.text) continue;
    if (stored) WALLET_DB(sql::exec(db, fmt::format("DROP TRIGGER {}", t.name).c_str()));
    WALLET_DB(sql::exec(db, t.text.c_str()));
  }
  return {};
}

}  // namespace

std::string plain_payment_of(const char* row) {
  static const std::regex kColumn(R"(\b(kind|output|lock|txid|vout|height|coinbase|amount)\b)");
  return std::regex_replace(kPlainPayment, kColumn, fmt::format("{}.$1", row));
}

Result<std::optional<std::int64_t>, WalletError> kept_plain_total(sqlite3* db) {
  const auto row = SOLVENBY_TRY(rows::optional(
      db, "SELECT CASE WHEN typeof(plain) = 'integer' THEN plain END FROM coin_totals WHERE id = 1",
      {}, [](const rows::Row& r) { return r.opt_i64(0); }));
  if (!row) return std::optional<std::int64_t>{};
  return *row;
}

Result<std::optional<std::int64_t>, WalletError> summed_plain_total(sqlite3* db) {
  auto st = SOLVENBY_TRY(rows::prepare(
      db, fmt::format("SELECT SUM(amount) FROM coins INDEXED BY coins_unspent_plain_amounts WHERE "
                      "spent_txid IS NULL AND {} = 1",
                      kPlainPayment)));
  auto row = st.step();
  // SQLite's integer SUM fails past the signed 64-bit range.
  if (!row && row.error().text == "integer overflow") return std::optional<std::int64_t>{};
  if (!WALLET_DB(std::move(row))) return std::optional<std::int64_t>{std::int64_t{0}};
  return std::optional<std::int64_t>{SOLVENBY_TRY(rows::Row(st).opt_i64(0)).value_or(0)};
}

Result<void, WalletError> apply_coin_totals(sqlite3* db) {
  // One write transaction: no other handle changes a coin between the sum
  // and the total written from it.
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  WALLET_DB(sql::exec(db, "CREATE TABLE IF NOT EXISTS coin_totals (id INTEGER PRIMARY KEY, plain)"));
  SOLVENBY_TRY(apply_triggers(db));
  const std::optional<std::int64_t> summed = SOLVENBY_TRY(summed_plain_total(db));
  const auto kept = SOLVENBY_TRY(rows::optional(
      db, "SELECT typeof(plain) = 'integer', plain FROM coin_totals WHERE id = 1", {},
      [](const rows::Row& r) -> Result<std::optional<std::int64_t>, WalletError> {
        if (SOLVENBY_TRY(r.i64(0)) == 0) return std::optional<std::int64_t>{};
        return r.opt_i64(1);
      }));
  // A total past the range is kept as NULL: balances sum the coins.
  if (!kept || *kept != summed) {
    SOLVENBY_TRY(rows::run(db,
                           "INSERT INTO coin_totals (id, plain) VALUES (1, ?1) ON CONFLICT(id) DO "
                           "UPDATE SET plain = excluded.plain",
                           {summed ? rows::Param(*summed) : rows::Param(nullptr)}));
  }
  WALLET_DB(tx.commit());
  return {};
}

}  // namespace solvenby::wallet
