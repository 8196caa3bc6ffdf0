// A wallet in a fresh temporary folder, with cheap key stretching, and
// helpers that put rows into its tables the way the scan would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/codec.h"
#include "sqlite/sqlite_db.h"
#include "wallet_core/db/coin_totals.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/testing/raw_db.h"
#include "common/testing/temp_template.h"

namespace solvenby::test {

inline const KdfParams kFastKdf{64, 1, 1};
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

inline Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// The default gives one hash of 0x11 bytes and one of 0x12 bytes. The two differ for any b, since
// 0xFF + 1 wraps to 0x00.
inline GenesisRow test_genesis(std::uint8_t b = 0x11) {
  return GenesisRow{filled(b), filled(b + 1)};
}

class WalletDir {
 public:
  WalletDir() {
    std::string tmpl = solvenby::test_folders::temp_template("solvenby_h20_");
    // mkdtemp writes the folder's final name into tmpl itself and returns a pointer to it. On
    // failure it returns null and path_ stays empty.
    if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
  }
  // Declare a WalletDir before the wallet inside it: locals are destroyed in reverse order, so the
  // folder then goes last. With ec given, remove_all reports a failed removal there instead of
  // throwing.
  ~WalletDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline RecoveryPhrase test_words(const char* text = kWords) {
  auto p = recovery_phrase::parse(text);
  EXPECT_TRUE(p.has_value());
  return *p;
}

inline Wallet restored_wallet(const std::filesystem::path& folder, Network net = Network::regtest) {
  auto w = Wallet::restore(folder, net, test_genesis(), test_words(), kPassword, kFastKdf, nullptr);
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
  return std::move(*w);
}

// ASSERT_TRUE returns from the function it stands in, so it needs a void one; the helpers here
// that return a value use EXPECT_TRUE. A failure ends this helper, but the calling test runs on.
inline void run_sql(sqlite3* db, const std::string& text) {
  auto r = sql::exec(db, text.c_str());
  ASSERT_TRUE(r.has_value()) << r.error().text;
}

// Reads the first column of the first row, so the query must give a row even when nothing matches,
// as SELECT COUNT(*) does.
inline std::int64_t count(sqlite3* db, const std::string& query) {
  auto st = sql::prepare(db, query);
  EXPECT_TRUE(st.has_value());
  auto row = st->step();
  EXPECT_TRUE(row.has_value() && *row);
  return *st->int64(0);
}

struct CoinRow {
  Hash256 txid = filled(0xA0);
  std::uint32_t vout = 0;
  TxOutput output;
  std::int64_t height = 1;
  bool coinbase = false;
  std::optional<Hash256> spent_txid;
  std::optional<std::int64_t> spent_height;
};

// Writes the row; with `replace`, over any row of the same outpoint (INSERT
// OR REPLACE).
inline void insert_coin(sqlite3* db, const CoinRow& c, bool replace = false) {
  // The encoded output fills one column, while amount, lock and kind repeat parts of it in their
  // own. Taking them all from c.output keeps them in agreement.
  codec::Writer w;
  c.output.encode(w);
  const std::string text =
      std::string(replace ? "INSERT OR REPLACE" : "INSERT") +
      " INTO coins (txid, vout, amount, lock, height, coinbase, kind, "
      "output, spent_txid, spent_height) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
  auto st = sql::prepare(db, text);
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->bind(1, c.txid.view()));
  ASSERT_TRUE(st->bind(2, std::int64_t{c.vout}));
  ASSERT_TRUE(st->bind(3, static_cast<std::int64_t>(c.output.amount)));
  ASSERT_TRUE(st->bind(4, c.output.lock.view()));
  ASSERT_TRUE(st->bind(5, c.height));
  ASSERT_TRUE(st->bind(6, std::int64_t{c.coinbase ? 1 : 0}));
  ASSERT_TRUE(st->bind(7, std::int64_t{c.output.kind.tag()}));
  ASSERT_TRUE(st->bind(8, w.view()));
  // A parameter that is not bound is NULL in SQLite, so an unspent coin has NULL in both spent
  // columns. They are bound separately: a row can have a spending txid and no height.
  if (c.spent_txid) {
    ASSERT_TRUE(st->bind(9, c.spent_txid->view()));
  }
  if (c.spent_height) {
    ASSERT_TRUE(st->bind(10, *c.spent_height));
  }
  ASSERT_TRUE(st->run()) << sqlite3_errmsg(db);
}

inline CoinRow coin(const Hash256& txid, std::uint32_t vout, TxOutput output,
                    std::int64_t height = 1) {
  CoinRow c;
  c.txid = txid;
  c.vout = vout;
  c.output = std::move(output);
  c.height = height;
  return c;
}

// Writes or replaces only the row at this height. Rows already stored at greater heights stay, so
// a later call with a smaller height does not remove them.
inline void set_tip(sqlite3* db, std::int64_t height) {
  auto st = sql::prepare(
      db, "INSERT OR REPLACE INTO blocks (height, hash, filter_root) VALUES (?1, ?2, ?2)");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->bind(1, height));
  ASSERT_TRUE(st->bind(2, filled(0x55).view()));
  ASSERT_TRUE(st->run());
}

inline TxOutput payment(std::uint64_t amount, const Hash256& lock) {
  TxOutput o;
  o.amount = amount;
  o.lock = lock;
  o.kind = OutputKind::Payment{};
  return o;
}

// The coins' kept total (coin_totals.h) is one to trust and equals a full
// re-sum of the coins.
inline void expect_kept_total_is_the_sum(sqlite3* db) {
  auto kept = wallet::kept_plain_total(db);
  auto summed = wallet::summed_plain_total(db);
  // The read can fail, or it can work and find no kept total. Both cases are ruled out before the
  // two sums are compared.
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_TRUE(summed) << summed.error().message();
  ASSERT_TRUE(kept->has_value()) << "no kept total";
  EXPECT_EQ(*kept, *summed);
}

}  // namespace solvenby::test
