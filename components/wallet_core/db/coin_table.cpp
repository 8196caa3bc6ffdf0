// The coins and dropped tables as the sync, spend, stake and inheritance
// code change and look them up.
#include "wallet_core/db/coin_table.h"

#include <algorithm>
#include <string>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby {

// Prepares the four statements a block scan repeats, so each coin costs a reset, a bind and a step
// instead of a new parse of the SQL. If one fails to prepare, the error is returned and no scan is
// handed out.
Result<CoinTable::BlockScan, WalletError> CoinTable::block_scan() {
  sqlite3* db = wallet_detail::db_of(p_);
  BlockScan s;
  s.find_coin_ = WALLET_DB(
      sql::prepare(db, "SELECT amount, kind, lock FROM coins WHERE txid = ?1 AND vout = ?2"));
  s.spend_coin_ = WALLET_DB(sql::prepare(
      db, "UPDATE coins SET spent_txid = ?1, spent_height = ?2 WHERE txid = ?3 AND vout = ?4"));
  // REPLACE deletes a row already stored for the same coin, so its spent_txid and spent_height are
  // lost along with it. A coin paid and spent in one block therefore has to be put first and spent
  // afterwards; the other way round, the spend would match no row or be wiped again.
  s.put_coin_ = WALLET_DB(sql::prepare(
      db,
      "INSERT OR REPLACE INTO coins (txid, vout, amount, lock, height, coinbase, kind, output, "
      "spent_txid, spent_height, reward) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL, ?9)"));
  s.stake_of_ =
      WALLET_DB(sql::prepare(db, "SELECT output FROM coins WHERE txid = ?1 AND vout = ?2"));
  return s;
}

Result<std::optional<ScannedCoin>, WalletError> CoinTable::BlockScan::find(const OutPoint& op) {
  // The previous lookup may have left the statement standing on a row, and SQLite refuses new
  // bindings until it is reset.
  find_coin_.reset();
  SOLVENBY_TRY(rows::bind(find_coin_, {op.txid.view(), op.index}));
  if (!SOLVENBY_TRY(rows::step(find_coin_))) return std::optional<ScannedCoin>{};
  const rows::Row coin_row(find_coin_);
  ScannedCoin c;
  c.amount = SOLVENBY_TRY(coin_row.i64(0));
  c.kind = SOLVENBY_TRY(coin_row.i64(1));
  c.lock = SOLVENBY_TRY(wallet::lock_from_blob(SOLVENBY_TRY(coin_row.bytes(2))));
  return std::optional<ScannedCoin>{c};
}

// A block's spend overrides whatever pending spender the row held. If another transaction of ours
// had marked the coin, inputs_state() then answers Conflict for that one. An outpoint that is not
// in the table updates no row and is still a success.
Result<void, WalletError> CoinTable::BlockScan::spend(const OutPoint& op, const Hash256& txid,
                                                      std::int64_t height) {
  spend_coin_.reset();
  WALLET_DB(spend_coin_.bind(1, txid.view()));
  WALLET_DB(spend_coin_.bind(2, height));
  WALLET_DB(spend_coin_.bind(3, op.txid.view()));
  WALLET_DB(spend_coin_.bind(4, std::int64_t{op.index}));
  WALLET_DB(spend_coin_.run());
  return {};
}

Result<void, WalletError> CoinTable::BlockScan::put(const Hash256& txid, const Hash256& lock,
                                                    const NewCoin& c) {
  put_coin_.reset();
  WALLET_DB(put_coin_.bind(1, txid.view()));
  WALLET_DB(put_coin_.bind(2, c.vout));
  WALLET_DB(put_coin_.bind(3, c.amount));
  WALLET_DB(put_coin_.bind(4, lock.view()));
  WALLET_DB(put_coin_.bind(5, c.height));
  WALLET_DB(put_coin_.bind(6, std::int64_t{c.coinbase ? 1 : 0}));
  WALLET_DB(put_coin_.bind(7, c.kind));
  WALLET_DB(put_coin_.bind(8, c.output));
  // The enum's number is what the reward column holds. reward_sum() and unspent_rewards() look for
  // 1 and commission_sum() for 2 as literals in their SQL, so renumbering CoinbasePay would break
  // them and the rows already stored.
  WALLET_DB(put_coin_.bind(9, static_cast<std::int64_t>(c.pay)));
  WALLET_DB(put_coin_.run());
  return {};
}

Result<std::optional<Bytes>, WalletError> CoinTable::BlockScan::output_of(const OutPoint& op) {
  stake_of_.reset();
  SOLVENBY_TRY(rows::bind(stake_of_, {op.txid.view(), op.index}));
  if (!SOLVENBY_TRY(rows::step(stake_of_))) return std::optional<Bytes>{};
  return std::optional<Bytes>{SOLVENBY_TRY(rows::Row(stake_of_).bytes(0))};
}

// Undoing from height 100 with `whole_tail` deletes a coin received at 101, while a coin received
// at 90 and spent at 101 stays and loses only its spent_height. Its spent_txid is kept on purpose:
// the spender counts as pending again, so the coin does not become free to spend.
Result<void, WalletError> CoinTable::undo_blocks(std::int64_t h, bool whole_tail) {
  // Only these two fixed operators are joined into the SQL text; the height itself is bound.
  const std::string op = whole_tail ? ">=" : "=";
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM coins WHERE height " + op + " ?1", {h}));
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "UPDATE coins SET spent_height = NULL WHERE spent_height " + op + " ?1",
                         {h}));
  return {};
}

// With depth 100 and tip 1100, a coin spent at 1000 qualifies (1000 + 100 <= 1100) and one spent
// at 1001 does not yet. One such coin is enough to delete all rows of its dropped transaction,
// because the outer DELETE goes by dropped_txid and not by coin.
Result<void, WalletError> CoinTable::forget_old_dropped(std::int64_t depth, std::int64_t tip) {
  auto st = WALLET_DB(
      sql::prepare(wallet_detail::db_of(p_),
                   "DELETE FROM dropped WHERE dropped_txid IN (SELECT d.dropped_txid FROM "
                   "dropped d JOIN coins c "
                   "ON c.txid = d.txid AND c.vout = d.vout WHERE c.spent_height IS NOT NULL AND "
                   "c.spent_height + ?1 <= ?2)"));
  WALLET_DB(st.bind(1, depth));
  WALLET_DB(st.bind(2, tip));
  WALLET_DB(st.run());
  return {};
}

Result<void, WalletError> CoinTable::mark_spent_if_unspent(const Hash256& txid,
                                                           const std::vector<TxInput>& inputs) {
  // The test on spent_txid leaves a coin alone that any transaction, pending or confirmed, already
  // claims. Inputs that are not our coins match no row and are passed over without an error.
  auto st = WALLET_DB(sql::prepare(wallet_detail::db_of(p_),
                                   "UPDATE coins SET spent_txid = ?1 WHERE txid = ?2 AND "
                                   "vout = ?3 AND spent_txid IS NULL"));
  for (const auto& in : inputs) {
    st.reset();
    WALLET_DB(st.bind(1, txid.view()));
    WALLET_DB(st.bind(2, in.prevout.txid.view()));
    WALLET_DB(st.bind(3, std::int64_t{in.prevout.index}));
    WALLET_DB(st.run());
  }
  return {};
}

Result<void, WalletError> CoinTable::mark_spent(const Hash256& txid,
                                                const std::vector<TxInput>& inputs) {
  // Only spent_txid is written. A coin that was unspent is then pending: spender set, spent_height
  // null, the pair that drop_unconfirmed_spends() and release_unconfirmed_spends() search for.
  auto spend = WALLET_DB(sql::prepare(
      wallet_detail::db_of(p_), "UPDATE coins SET spent_txid = ?1 WHERE txid = ?2 AND vout = ?3"));
  for (const auto& in : inputs) {
    spend.reset();
    WALLET_DB(spend.bind(1, txid.view()));
    WALLET_DB(spend.bind(2, in.prevout.txid.view()));
    WALLET_DB(spend.bind(3, std::int64_t{in.prevout.index}));
    WALLET_DB(spend.run());
  }
  return {};
}

Result<void, WalletError> CoinTable::drop_unconfirmed_spends(const Hash256& txid) {
  // The listing has to come before the update below, which clears the very spent_txid this SELECT
  // finds the coins by. In the other order nothing would be listed and dropped_groups() would
  // never offer the coins. Spends with a height are confirmed and stay out of both steps.
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "INSERT OR IGNORE INTO dropped (dropped_txid, txid, vout) SELECT ?1, txid, "
                "vout FROM coins WHERE spent_txid = ?1 AND spent_height IS NULL",
                {txid.view()}));
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "UPDATE coins SET spent_txid = NULL WHERE spent_txid = ?1 AND spent_height IS NULL",
                {txid.view()}));
  return {};
}

// Same release as in drop_unconfirmed_spends(), but without rows in "dropped", so dropped_groups()
// does not gain a group for this transaction.
Result<void, WalletError> CoinTable::release_unconfirmed_spends(const Hash256& txid) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "UPDATE coins SET spent_txid = NULL WHERE spent_txid = ?1 AND spent_height IS NULL",
                {txid.view()}));
  return {};
}

Result<CoinTable::InputsState, WalletError> CoinTable::inputs_state(
    const Hash256& txid, const std::vector<TxInput>& inputs) const {
  auto st = WALLET_DB(sql::prepare(
      wallet_detail::db_of(p_),
      "SELECT spent_txid, spent_height FROM coins WHERE txid = ?1 AND vout = ?2 UNION ALL "
      "SELECT spent_tx, spent_height FROM swap_coins WHERE txid = ?1 AND vout = ?2 LIMIT 1"));
  bool unknown = false;
  for (const auto& in : inputs) {
    st.reset();
    WALLET_DB(st.bind(1, in.prevout.txid.view()));
    WALLET_DB(st.bind(2, std::int64_t{in.prevout.index}));
    if (!WALLET_DB(st.step())) {
      // A missing input is only remembered, since a later one may still prove a conflict, which
      // outranks it. With input A in neither table and B spent by another transaction in a block,
      // the answer is Conflict; with A alone it is Unknown. An empty input list gives Open.
      unknown = true;
      continue;
    }
    const rows::Row r(st);
    const std::optional<std::int64_t> height = SOLVENBY_TRY(r.opt_i64(1));
    // Without a height no block has spent the coin, so even a different pending spender is no
    // conflict.
    if (!height) continue;
    const std::optional<Bytes> by = SOLVENBY_TRY(r.opt_bytes(0));
    // A confirmed spend by `txid` itself is fine. A height with no recorded spender counts as a
    // conflict, as it cannot be shown to be ours.
    if (!by || !std::ranges::equal(*by, txid.bytes)) return InputsState::Conflict;
  }
  return unknown ? InputsState::Unknown : InputsState::Open;
}

Result<std::vector<std::vector<OutPoint>>, WalletError> CoinTable::dropped_groups() const {
  // The NOT IN drops a whole group as soon as one of its coins is spent again, even by a pending
  // transaction. Sorting by dropped_txid first keeps each group's rows together, which the loop
  // below relies on to split them.
  auto st = SOLVENBY_TRY(rows::statement(
      wallet_detail::db_of(p_),
      "SELECT d.dropped_txid, d.txid, d.vout FROM dropped d JOIN coins c ON c.txid = d.txid AND "
      "c.vout = d.vout WHERE c.spent_txid IS NULL AND d.dropped_txid NOT IN (SELECT "
      "d2.dropped_txid "
      "FROM dropped d2 JOIN coins c2 ON c2.txid = d2.txid AND c2.vout = d2.vout WHERE "
      "c2.spent_txid IS NOT NULL) ORDER BY d.dropped_txid, c.amount DESC, d.txid, d.vout",
      {}));
  std::vector<std::vector<OutPoint>> groups;
  Bytes current;
  bool first = true;
  while (SOLVENBY_TRY(rows::step(st))) {
    const rows::Row r(st);
    Bytes dropped = SOLVENBY_TRY(r.bytes(0));
    OutPoint op;
    op.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(1))));
    op.index = SOLVENBY_TRY(r.u32(2));
    if (first || dropped != current) {
      groups.emplace_back();
      current = std::move(dropped);
      first = false;
    }
    groups.back().push_back(op);
  }
  return groups;
}

// A coin counts whether or not it is already spent, and also when its lock is no longer among the
// addresses; only locks listed under the claim chain are excluded.
Result<CoinTable::OwnSpendLookup, WalletError> CoinTable::own_spend_lookup() const {
  OwnSpendLookup l;
  l.st_ = WALLET_DB(sql::prepare(
      wallet_detail::db_of(p_),
      "SELECT 1 FROM coins WHERE txid = ?1 AND vout = ?2 AND lock NOT IN (SELECT lock FROM "
      "addresses WHERE chain = ?3)"));
  return l;
}

Result<bool, WalletError> CoinTable::OwnSpendLookup::spends_own(const OutPoint& op,
                                                                std::int64_t claim_chain) {
  st_.reset();
  WALLET_DB(st_.bind(1, op.txid.view()));
  WALLET_DB(st_.bind(2, std::int64_t{op.index}));
  WALLET_DB(st_.bind(3, claim_chain));
  return WALLET_DB(st_.step());
}

// The test is on spent_height, not spent_txid, so coins with a pending spend are included: the
// block that confirms that spend must still match the filter.
Result<std::vector<Bytes>, WalletError> CoinTable::unspent_outpoint_keys() const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT txid, vout FROM coins WHERE spent_height IS NULL", {},
                    rows::outpoint_key01);
}

Result<void, WalletError> CoinTable::forget_unspent_at(ByteView lock) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM coins WHERE lock = ?1 AND spent_txid IS NULL", {lock}));
  return {};
}

// With an empty addresses table, NOT IN holds for every lock and all unspent coins go. Coins with
// a pending or confirmed spender are kept.
Result<void, WalletError> CoinTable::forget_unspent_off_addresses() {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM coins WHERE spent_txid IS NULL AND lock NOT IN "
                         "(SELECT lock FROM addresses)"));
  return {};
}

// Spent coins are deleted too, unlike in the two methods above.
Result<void, WalletError> CoinTable::forget_coins_at(const Hash256& txid, const Hash256& lock) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM coins WHERE txid = ?1 AND lock = ?2",
                         {txid.view(), lock.view()}));
  return {};
}

Result<void, WalletError> CoinTable::mark_spent_at(const OutPoint& op, const Hash256& txid,
                                                   std::int64_t height) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "UPDATE coins SET spent_txid = ?1, spent_height = ?2 WHERE txid = ?3 AND vout = ?4",
                {txid.view(), height, op.txid.view(), op.index}));
  return {};
}

// IGNORE keeps a known row together with its spend marks, where BlockScan::put() would clear them.
// The reward column is 0 even for a coinbase, so these coins enter coinbase_sum_at() but not the
// reward or commission sums.
Result<void, WalletError> CoinTable::add_claim_coin(const Hash256& txid, std::uint32_t vout,
                                                    std::int64_t amount, const Hash256& lock,
                                                    std::int64_t height, bool coinbase,
                                                    std::uint8_t kind, ByteView output) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT OR IGNORE INTO coins (txid, vout, amount, lock, height, "
                         "coinbase, kind, output, spent_txid, spent_height, reward) VALUES "
                         "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL, 0)",
                         {txid.view(), vout, amount, lock.view(), height,
                          std::int64_t{coinbase ? 1 : 0}, kind, output}));
  return {};
}

Result<std::optional<std::int64_t>, WalletError> CoinTable::amount_of(const Hash256& txid,
                                                                      std::uint32_t vout) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT amount FROM coins WHERE txid = ?1 AND vout = ?2",
                        {txid.view(), vout}, rows::i64_0);
}

// SUM over no rows is NULL in SQL, and COALESCE turns it into 0, so coins of 5 and 7 give 12 and a
// lock without coins gives 0. Spent coins count as well.
Result<std::optional<std::int64_t>, WalletError> CoinTable::coinbase_sum_at(
    const Hash256& lock) const {
  return rows::optional(
      wallet_detail::db_of(p_),
      "SELECT COALESCE(SUM(amount), 0) FROM coins WHERE lock = ?1 AND coinbase = 1", {lock.view()},
      rows::i64_0);
}

Result<std::optional<std::int64_t>, WalletError> CoinTable::commission_sum() const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT COALESCE(SUM(amount), 0) FROM coins WHERE reward = 2", {},
                        rows::i64_0);
}

// A lock must be among the addresses to count here, so rewards at a forgotten address are left
// out. unspent_rewards() excludes by NOT IN instead and still lists them.
Result<std::optional<std::int64_t>, WalletError> CoinTable::reward_sum(
    std::int64_t skip_chain) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT COALESCE(SUM(amount), 0) FROM coins WHERE reward = 1 "
                        "AND lock IN (SELECT lock FROM addresses WHERE chain != ?1)",
                        {skip_chain}, rows::i64_0);
}

// Without `skip_chain` the subquery finds no lock, and NOT IN an empty set keeps every coin, so
// one statement serves both cases.
Result<std::vector<RewardCoinRow>, WalletError> CoinTable::unspent_rewards(
    std::optional<std::int64_t> skip_chain) const {
  // No address has chain -1.
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT txid, amount, height FROM coins WHERE reward = 1 "
                    "AND spent_txid IS NULL AND lock NOT IN "
                    "(SELECT lock FROM addresses WHERE chain = ?1) ORDER BY txid, vout",
                    {skip_chain.value_or(-1)}, [](const rows::Row& r) -> Result<RewardCoinRow, WalletError> {
                      RewardCoinRow c;
                      c.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.blob(0))));
                      c.amount = SOLVENBY_TRY(r.i64(1));
                      c.height = SOLVENBY_TRY(r.i64(2));
                      return c;
                    });
}

}  // namespace solvenby
