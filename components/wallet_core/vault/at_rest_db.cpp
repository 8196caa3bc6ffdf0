/*
 * Opens SQLite databases encrypted with SQLCipher and turns plain ones into sealed ones.
 * seal_database ties the steps together: is_plain_sqlite looks at the header, seal_plain converts
 * a plain file, and open_sealed_db keys the connection that is handed back. Conversion writes an
 * encrypted copy beside the plain file, reopens it, compares its table_digests with the original's
 * and only then renames it into place, so a failure before the rename leaves the plain database
 * there. The key depends on the file name, so a sealed file that is renamed no longer opens.
 */
#include "wallet_core/vault/at_rest_db.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/fd.h"
#include "common/files.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::at_rest {
namespace {

namespace fs = std::filesystem;

constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its terminating zero
constexpr std::string_view kCopySuffix = ".at-rest-new";

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// SQLite's failure: its text and whether it was a busy or locked database.
struct SqlFailure {
  std::string text;
  bool busy = false;
};

SqlFailure failure_of(sqlite3* db) {
  // The low byte drops the extended part of the code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff
  // is 5, SQLITE_BUSY.
  const int code = sqlite3_errcode(db) & 0xff;
  return {sqlite3_errmsg(db), code == SQLITE_BUSY || code == SQLITE_LOCKED};
}

std::string file_name_of(const fs::path& path) {
  return path.filename().string();
}

std::string io_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

Result<Stmt, SqlFailure> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(failure_of(db));
  }
  if (!raw) return fail(SqlFailure{"empty statement", false});
  return Stmt(raw);
}

Result<void, SqlFailure> exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    SqlFailure f = failure_of(db);
    if (err) {
      f.text = err;
      sqlite3_free(err);
    }
    return fail(std::move(f));
  }
  return {};
}

// The first column of the first row: none when there is no row or it is NULL.
Result<std::optional<std::string>, SqlFailure> query_text(sqlite3* db, std::string_view sql) {
  Stmt s = SOLVENBY_TRY(prepare(db, sql));
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return fail(failure_of(db));
  // The text is fetched before its byte count, since column_text may convert the value and the
  // count must describe the converted form.
  const unsigned char* t = sqlite3_column_text(s.get(), 0);
  if (!t) return std::optional<std::string>();
  return std::optional<std::string>(
      std::string(reinterpret_cast<const char*>(t),
                  static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0))));
}

Result<std::int64_t, SqlFailure> query_int(sqlite3* db, std::string_view sql) {
  Stmt s = SOLVENBY_TRY(prepare(db, sql));
  const int rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE) return fail(SqlFailure{"query returned no rows", false});
    return fail(failure_of(db));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(s.get(), 0));
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Doubles the quote character inside the text: quoted with ' the text x'ab' becomes 'x''ab''', and
// with " it becomes "x'ab'".
std::string quote_literal(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

// Zeroes before clear(), which alone would set the length to 0 and leave the characters in memory.
void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

void put_u64(hashes::Sha256& h, std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  h.update(ByteView(b, 8));
}

void quiet_sqlcipher_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK)
      sqlite3_exec(db, "PRAGMA cipher_log_level = NONE;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
}

AtRestError encrypt_failed(const std::string& name, std::string detail) {
  return AtRestError::of(AtRestError::Kind::EncryptFailed, name, std::move(detail));
}
// For plain content that is itself refused: unreadable, holding triggers or views, or failing the
// integrity check. A busy database or a failed step gives encrypt_failed instead.
AtRestError cant_encrypt(const std::string& name, std::string detail) {
  return AtRestError::of(AtRestError::Kind::DamagedCantEncrypt, name, std::move(detail));
}

void remove_quietly(const fs::path& p) {
  ::unlink(p.c_str());
}

// Steps 5 to 23 of sealing: build the sealed copy beside the plain file,
// prove it, and move it over the plain file.
Result<void, AtRestError> seal_plain(const AtRestKey& key, const fs::path& path,
                                     const std::string& name) {
  const fs::path copy = files::with_suffix(path, kCopySuffix);
  // A copy left by an interrupted run would otherwise be attached with its old content, and its
  // journals applied to it.
  for (std::string_view s : {"", "-wal", "-shm", "-journal"})
    remove_quietly(files::with_suffix(copy, s));

  std::vector<TableDigest> plain_digests;
  {
    auto opened = open_connection(path);
    if (!opened) return fail(encrypt_failed(name, opened.error()));
    sqlite3* db = opened->get();
    if (auto r = exec(db, "PRAGMA trusted_schema = OFF;"); !r)
      return fail(encrypt_failed(name, r.error().text));
    auto extra =
        query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')");
    if (!extra) {
      if (extra.error().busy) return fail(encrypt_failed(name, "another program has it open"));
      return fail(cant_encrypt(name, "it can't be read"));
    }
    if (*extra >= 1)
      return fail(cant_encrypt(name, "it holds triggers or views no store of ours has"));
    // Moves the write-ahead log into the main file and empties it, so that deleting the -wal file
    // later loses nothing. The first column of the answer is 0 on success and 1 when another
    // connection blocked it.
    auto busy = query_int(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy) return fail(encrypt_failed(name, busy.error().text));
    if (*busy != 0) return fail(encrypt_failed(name, "another program has it open"));
    auto check = query_text(db, "PRAGMA integrity_check");
    if (!check) {
      if (check.error().busy) return fail(encrypt_failed(name, "another program has it open"));
      return fail(cant_encrypt(name, "it can't be read"));
    }
    if (*check != "ok") return fail(cant_encrypt(name, "its integrity check failed"));
    auto digests = table_digests(db);
    if (!digests) return fail(encrypt_failed(name, digests.error()));
    plain_digests = std::move(*digests);
    // sqlcipher_export does not carry user_version over, so it is read here and set on the copy
    // separately.
    auto user_version = query_int(db, "PRAGMA user_version");
    if (!user_version) return fail(encrypt_failed(name, user_version.error().text));

    Secret raw = sqlcipher_key(key, name);
    std::string attach = "ATTACH DATABASE " + quote_literal(copy.string(), '\'') +
                         " AS at_rest KEY " + quote_literal(raw.text(), '"') + ";";
    auto attached = exec(db, attach);
    // Ahead of the result check, so that this buffer with the key text is zeroed on failure as
    // well.
    wipe(attach);
    if (!attached) return fail(encrypt_failed(name, "the encrypted copy could not be made"));
    auto exported = exec(db, "SELECT sqlcipher_export('at_rest')");
    if (exported)
      exported = exec(db, fmt::format("PRAGMA at_rest.user_version = {};", *user_version));
    auto detached = exec(db, "DETACH DATABASE at_rest;");
    if (!exported) return fail(encrypt_failed(name, exported.error().text));
    if (!detached) return fail(encrypt_failed(name, detached.error().text));
  }  // the plain connection closes here

  {
    // A fresh connection reads the copy back with the key a later open will derive. The label is
    // the final file's name, not the copy's, or the key would not fit after the rename.
    auto opened = open_connection(copy);
    if (!opened) return fail(encrypt_failed(name, opened.error()));
    sqlite3* db = opened->get();
    if (auto r = open_sealed_db(key, db, name); !r)
      return fail(encrypt_failed(name, r.error().message()));
    auto check = query_text(db, "PRAGMA integrity_check");
    if (!check) return fail(encrypt_failed(name, check.error().text));
    if (*check != "ok") return fail(encrypt_failed(name, "the encrypted copy didn't check out"));
    auto digests = table_digests(db);
    if (!digests) return fail(encrypt_failed(name, digests.error()));
    if (*digests != plain_digests)
      return fail(encrypt_failed(name, "the encrypted copy didn't match the original"));
  }

  {
    auto fd = open_fd(copy.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) return fail(encrypt_failed(name, fd.error().message()));
    // The copy's data must be on disk before the rename, or a power loss could leave the name
    // pointing at an incomplete file.
    if (auto f = fsync_fd(fd->get()); !f) return fail(encrypt_failed(name, f.error().message()));
  }
  // Must come before the rename: SQLite would pair a leftover log or journal of the plain database
  // with the sealed file that takes its name.
  SOLVENBY_TRY(side_files(path));
  if (::rename(copy.c_str(), path.c_str()) != 0) return fail(encrypt_failed(name, io_text(errno)));
  (void)files::sync_folder_of(path);
  // A failure here comes after the rename, so the call reports an error although path already
  // holds the sealed file; the next seal_database finds it not plain and skips the conversion.
  SOLVENBY_TRY(side_files(copy));
  return {};
}

}  // namespace

// The network is only stored here, not mixed into this key. It enters in sqlcipher_key, which
// gives one seed separate file keys for each network.
AtRestKey derive_key(ByteView seed, std::string_view network) {
  return AtRestKey{std::string(network), hd::purpose_key(seed, "solvenby/at-rest/v1", 32)};
}

Secret sqlcipher_key(const AtRestKey& key, std::string_view label) {
  Secret bytes =
      hd::purpose_key(key.key.view(), fmt::format("sqlcipher|{}|{}", label, key.network), 32);
  // Holds x, a quote, 64 hex digits at indexes 2 to 65 and a quote at 66. SQLCipher takes this
  // form as the raw 32-byte key and skips its passphrase derivation.
  Secret text(67);
  text.data()[0] = 'x';
  text.data()[1] = '\'';
  (void)hex::encode_into(bytes.view(), text.span().subspan(2, 64));
  text.data()[66] = '\'';
  return text;
}

Result<bool, AtRestError> is_plain_sqlite(const fs::path& path) {
  const std::string name = file_name_of(path);
  // Without O_NONBLOCK a pipe put in the file's place would hold the open
  // (and the unlock) until something wrote to it.
  auto fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!fd) {
    if (fd.error().value() == ENOENT) return false;
    return fail(AtRestError::of(AtRestError::Kind::Io, name, fd.error().message()));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0)
    return fail(AtRestError::of(AtRestError::Kind::Io, name, io_text(errno)));
  if (!S_ISREG(st.st_mode))
    return fail(AtRestError::of(AtRestError::Kind::Io, name, "it is not a regular file"));
  std::uint8_t head[sizeof kSqliteHeader];
  auto got = read_full(fd->get(), head);
  if (!got) return fail(AtRestError::of(AtRestError::Kind::Io, name, got.error().message()));
  // A file shorter than 16 bytes, an empty one included, is not plain. SQLCipher by default starts
  // a file with a random salt, so a sealed one does not match either.
  return *got == sizeof head && std::memcmp(head, kSqliteHeader, sizeof head) == 0;
}

// Deletes the files SQLite keeps beside path; an absent one is no error. Connections to path must
// be closed first, as an open one still relies on them.
Result<void, AtRestError> side_files(const fs::path& path) {
  for (std::string_view s : {"-wal", "-shm", "-journal"}) {
    const fs::path side = files::with_suffix(path, s);
    if (::unlink(side.c_str()) != 0 && errno != ENOENT)
      return fail(AtRestError::of(AtRestError::Kind::Io, file_name_of(side), io_text(errno)));
  }
  return {};
}

Result<SqliteDb, std::string> open_connection(const fs::path& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before rc is tested, because a failed open can still give a handle that has to be
  // closed. raw is null only when SQLite had no memory for one.
  SqliteDb db(raw);
  if (rc != SQLITE_OK) return fail(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

Result<void, AtRestError> open_sealed_db(const AtRestKey& key, sqlite3* db,
                                         std::string_view label) {
  const std::string name(label);
  Secret raw = sqlcipher_key(key, label);
  std::string pragma = "PRAGMA key=" + quote_literal(raw.text(), '\'');
  // The key must be set before anything reads the database. Setting it proves nothing: the count
  // on sqlite_master below is the read that has to decrypt, and a wrong key fails there.
  auto keyed = exec(db, pragma);
  wipe(pragma);
  if (!keyed) return fail(AtRestError::of(AtRestError::Kind::Damaged, name));
  auto version = query_text(db, "PRAGMA cipher_version");
  if (!version || !*version || (*version)->empty())
    return fail(AtRestError::of(AtRestError::Kind::NoSqlCipher));
  if (!query_int(db, "SELECT COUNT(*) FROM sqlite_master"))
    return fail(AtRestError::of(AtRestError::Kind::Damaged, name));
  return {};
}

// Gives one entry per table, ordered by name so that two lists can be compared position by
// position. Values are hashed with a type tag, and text and blobs with their length too, so
// integer 1 and text 1 differ, and so do the rows (ab, c) and (a, bc).
Result<std::vector<TableDigest>, std::string> table_digests(sqlite3* db) {
  std::vector<std::string> names;
  {
    auto s =
        prepare(db,
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "ORDER BY name");
    if (!s) return fail(s.error().text);
    int rc;
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s->get(), 0);
      names.emplace_back(t ? reinterpret_cast<const char*>(t) : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(s->get(), 0)));
    }
    if (rc != SQLITE_DONE) return fail(std::string(sqlite3_errmsg(db)));
  }
  std::vector<TableDigest> out;
  for (const std::string& table : names) {
    const std::string quoted = quote_identifier(table);
    TableDigest d;
    d.name = table;
    auto count = query_int(db, "SELECT COUNT(*) FROM " + quoted);
    if (!count) return fail(count.error().text);
    d.rows = *count;
    auto shape = prepare(db, "SELECT * FROM " + quoted + " LIMIT 0");
    if (!shape) return fail(shape.error().text);
    const int n = sqlite3_column_count(shape->get());
    std::string order;
    // Sorts by each column's position, "1, 2, 3" for three columns, so the hash does not hang on
    // where the rows are stored in either file.
    for (int i = 1; i <= n; ++i) order += (i > 1 ? ", " : "") + std::to_string(i);
    auto rows = prepare(db, "SELECT * FROM " + quoted + " ORDER BY " + order);
    if (!rows) return fail(rows.error().text);
    hashes::Sha256 h;
    int rc;
    while ((rc = sqlite3_step(rows->get())) == SQLITE_ROW) {
      for (int c = 0; c < n; ++c) {
        sqlite3_stmt* s = rows->get();
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_NULL:
            h.update(ByteView(reinterpret_cast<const std::uint8_t*>("\0"), 1));
            break;
          case SQLITE_INTEGER: {
            const std::uint8_t tag = 1;
            h.update(ByteView(&tag, 1));
            put_u64(h, static_cast<std::uint64_t>(sqlite3_column_int64(s, c)));
            break;
          }
          case SQLITE_FLOAT: {
            const std::uint8_t tag = 2;
            h.update(ByteView(&tag, 1));
            const double v = sqlite3_column_double(s, c);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            put_u64(h, bits);
            break;
          }
          default: {
            const bool text = sqlite3_column_type(s, c) == SQLITE_TEXT;
            const std::uint8_t tag = text ? 3 : 4;
            const void* p = text ? static_cast<const void*>(sqlite3_column_text(s, c))
                                 : sqlite3_column_blob(s, c);
            const auto len = static_cast<std::size_t>(sqlite3_column_bytes(s, c));
            h.update(ByteView(&tag, 1));
            put_u64(h, len);
            // An empty blob comes back as a null pointer; its tag and zero length are already
            // hashed.
            if (len) h.update(ByteView(static_cast<const std::uint8_t*>(p), len));
          }
        }
      }
    }
    if (rc != SQLITE_DONE) return fail(std::string(sqlite3_errmsg(db)));
    d.digest = h.finish().bytes;
    out.push_back(std::move(d));
  }
  return out;
}

Result<SqliteDb, AtRestError> seal_database(const AtRestKey& key, const fs::path& path,
                                            bool history_sealed) {
  quiet_sqlcipher_once();
  const std::string name = file_name_of(path);
  if (SOLVENBY_TRY(is_plain_sqlite(path))) {
    // With history_sealed set, a plain file is refused and left as it is; otherwise it is
    // converted before the open below.
    if (history_sealed) return fail(AtRestError::of(AtRestError::Kind::NotEncrypted, name));
    SOLVENBY_TRY(seal_plain(key, path, name));
  }
  // Clears a copy left by a run that stopped before its rename. A missing path is no error here:
  // open_connection creates the file, and it is keyed before the caller can write to it.
  remove_quietly(files::with_suffix(path, kCopySuffix));
  auto db = open_connection(path);
  if (!db) return fail(AtRestError::of(AtRestError::Kind::Io, name, db.error()));
  SOLVENBY_TRY(open_sealed_db(key, db->get(), name));
  return std::move(*db);
}

}  // namespace solvenby::at_rest
