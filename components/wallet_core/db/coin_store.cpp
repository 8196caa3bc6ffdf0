// Coins, their states and the balances at the synced tip; the stake,
// finality and plan bookkeeping that decides some of those states.
#include "wallet_core/db/coin_store.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "common/checked_math.h"
#include "wallet_core/db/coin_totals.h"
#include "wallet_core/db/collectors.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {
namespace {

using checked::sat_add;
using checked::sat_mul;
using wallet_detail::add_or_keep;
using wallet_detail::clamp0;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

Result<bool, WalletError> key_burned(sqlite3* db, ByteView key) {
  return rows::exists(db, "SELECT 1 FROM burned_keys WHERE key = ?1", {key});
}

Result<std::optional<std::int64_t>, WalletError> withdrawable_row(sqlite3* db, const Hash256& txid,
                                                                  std::uint32_t vout) {
  return rows::optional(db, "SELECT epoch FROM withdrawable WHERE txid = ?1 AND vout = ?2",
                        {txid.view(), vout}, rows::i64_0);
}

Result<TxOutput, WalletError> decode_output(ByteView bytes) {
  auto decoded = codec::decode_whole(bytes, [](codec::Reader& r) { return TxOutput::decode(r); });
  if (!decoded) return fail(WalletError::damaged(decoded.error()));
  return std::move(*decoded);
}

// The amount column comes last, and only when it is an amount the balance
// sums may read (an integer below the cap, kPlainPayment's range).
constexpr const char* kCoinColumns =
    "SELECT txid, vout, output, height, coinbase, CASE WHEN typeof(amount) = 'integer' AND"
    " amount BETWEEN 0 AND 9223372036854775806 THEN amount END FROM coins";

// A coin from the columns of kCoinColumns: txid (32 bytes), vout (u32),
// output (bytes that decode), height (signed), coinbase (bool), and an
// amount column the sums could read that is the output's own amount.
Result<WalletCoin, WalletError> coin_row(const rows::Row& r) {
  WalletCoin c;
  // Read in place: no copy of the stored bytes per coin.
  c.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.blob(0))));
  c.vout = SOLVENBY_TRY(r.u32(1));
  c.output = SOLVENBY_TRY(decode_output(SOLVENBY_TRY(r.blob(2))));
  c.height = SOLVENBY_TRY(r.i64(3));
  c.coinbase = SOLVENBY_TRY(r.boolean(4));
  // Summed one way and decoded another, the balances would depend on the
  // path that read them.
  const std::optional<std::int64_t> amount = SOLVENBY_TRY(r.opt_i64(5));
  if (amount && static_cast<std::uint64_t>(*amount) != c.output.amount)
    return fail(WalletError::damaged("a stored coin's amount differs from its output"));
  return c;
}

constexpr const char* kBurnKey =
    "INSERT INTO burned_keys (key, height) VALUES (?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET height = MIN(height, excluded.height)";

using BalanceField = std::uint64_t Balances::*;

// The balance a coin in state `s` counts in; nothing for Unusable. Coins of
// a claim's lock count as waiting until the claim is ready.
BalanceField field_of(const WalletCoin& c, CoinState s,
                      const std::vector<InheritanceClaim>& claims) {
  if (s == CoinState::Unusable) return nullptr;
  const bool claim_lock = std::any_of(claims.begin(), claims.end(),
                                      [&](const auto& cl) { return cl.lock == c.output.lock; });
  if (claim_lock && s != CoinState::ClaimReady && s != CoinState::BurnedStake)
    return &Balances::claim_waiting;
  switch (s) {
    case CoinState::Spendable:
      return &Balances::spendable;
    case CoinState::Maturing:
      return &Balances::maturing;
    case CoinState::Staked:
      return &Balances::staked;
    case CoinState::Unlocking:
      return &Balances::unlocking;
    case CoinState::ClaimWaiting:
      return &Balances::claim_waiting;
    case CoinState::ClaimReady:
      return &Balances::claim_ready;
    case CoinState::BurnedStake:
      return &Balances::burned_stake;
    case CoinState::Unusable:
      break;
  }
  return nullptr;
}

}  // namespace

Result<std::vector<WalletCoin>, WalletError> CoinStore::unspent() const {
  return read_unspent(CoinOrder::Listed);
}

Result<std::vector<WalletCoin>, WalletError> CoinStore::read_unspent(CoinOrder order) const {
  // Listed order is coins_unspent_by_amount's; sums take the table order.
  const std::string text =
      std::string(kCoinColumns) + " WHERE spent_txid IS NULL" +
      (order == CoinOrder::Listed ? " ORDER BY amount DESC, txid, vout" : "");
  return rows::list(wallet_detail::db_of(p_), text, {}, coin_row);
}

Result<std::uint64_t, WalletError> CoinStore::withdrawable_epoch(const WalletCoin& coin) const {
  const NetworkParams& p = p_.params();
  const std::uint64_t h = clamp0(coin.height);
  const std::uint64_t len = std::max<std::uint64_t>(p.epoch_length, 1);
  const auto row = SOLVENBY_TRY(withdrawable_row(wallet_detail::db_of(p_), coin.txid, coin.vout));
  std::uint64_t epoch = 0;
  if (!row) {
    epoch = sat_add(sat_add(sat_add(h, p.settle_depth) / len, p.withdrawal_delay), 2);
  } else if (*row < 0) {
    auto t = p_.meta.tip_height();
    const std::uint64_t base = t ? *t : h;
    epoch = sat_add(sat_add(base / len, p.withdrawal_delay), 2);
  } else {
    epoch = static_cast<std::uint64_t>(*row);
  }
  return std::max(sat_add(h, p.unlock_delay), sat_mul(epoch, len));
}

Result<CoinState, WalletError> CoinStore::state_of(const WalletCoin& coin,
                                                   std::uint64_t tip) const {
  const std::uint64_t h = clamp0(coin.height);
  const std::uint64_t conf = h > sat_add(tip, 1) ? 0 : sat_add(tip, 1) - h;
  const Hash256& lock = coin.output.lock;
  const std::vector<Hash256>& lost = p_.addresses.lost_plan_locks();
  if (std::find(lost.begin(), lost.end(), lock) != lost.end()) return CoinState::Unusable;

  auto output_state = [&]() -> Result<CoinState, WalletError> {
    const OutputKind& kind = coin.output.kind;
    if (kind.is<OutputKind::Payment>())
      return coin.coinbase && conf < p_.params().coinbase_maturity ? CoinState::Maturing
                                                                   : CoinState::Spendable;
    if (const auto* s = kind.get<OutputKind::Stake>())
      return SOLVENBY_TRY(key_burned(wallet_detail::db_of(p_), s->finality_key))
                 ? CoinState::BurnedStake
                 : CoinState::Staked;
    if (kind.is<OutputKind::Unbonding>()) {
      const auto row =
          SOLVENBY_TRY(withdrawable_row(wallet_detail::db_of(p_), coin.txid, coin.vout));
      if (row && *row == -2) {
        // The stakes the unbonding transaction spent: burned keys burn it too.
        const auto spent = SOLVENBY_TRY(rows::list(
            wallet_detail::db_of(p_), "SELECT output FROM coins WHERE spent_txid = ?1 AND kind = 1",
            {coin.txid.view()}, rows::bytes0));
        for (const Bytes& b : spent) {
          const TxOutput out = SOLVENBY_TRY(decode_output(b));
          if (const auto* s = out.kind.get<OutputKind::Stake>())
            if (SOLVENBY_TRY(key_burned(wallet_detail::db_of(p_), s->finality_key)))
              return CoinState::BurnedStake;
        }
      }
      const std::uint64_t from = SOLVENBY_TRY(withdrawable_epoch(coin));
      return sat_add(tip, 1) < from ? CoinState::Unlocking : CoinState::Spendable;
    }
    return CoinState::Unusable;
  };

  for (const auto& claim : p_.addresses.claims()) {
    if (claim.lock != lock) continue;
    // A burned coin is burned whether or not the claim's wait is over.
    const CoinState s = SOLVENBY_TRY(output_state());
    if (s == CoinState::BurnedStake) return s;
    if (conf < claim.wait) return CoinState::ClaimWaiting;
    return s == CoinState::Spendable ? CoinState::ClaimReady : s;
  }
  return output_state();
}

Result<Balances, WalletError> CoinStore::coin_balances_by_coin(std::uint64_t tip) const {
  const auto coins = SOLVENBY_TRY(read_unspent(CoinOrder::Any));
  Balances b;
  for (const auto& c : coins) {
    const CoinState s = SOLVENBY_TRY(state_of(c, tip));
    if (const BalanceField f = field_of(c, s, p_.addresses.claims()))
      add_or_keep(b.*f, c.output.amount);
  }
  return b;
}

Result<std::optional<Balances>, WalletError> CoinStore::coin_balances_summed(
    std::uint64_t tip) const {
  using wallet::kLockPrefix;
  using wallet::kPlainPayment;
  // Lost and claimed locks change a payment's state: the coins whose lock
  // starts like one of them are taken one by one with the others that need
  // more than the columns (a look-alike prefix only costs it a decode), and
  // their amounts are taken back out of the plain sums. They are found
  // through coins_unspent_plain_by_lock, so the cost follows their number.
  std::vector<Hash256> locks = p_.addresses.lost_plan_locks();
  for (const auto& cl : p_.addresses.claims()) locks.push_back(cl.lock);

  // SQLite's integer SUM fails past the signed 64-bit range; the coin by
  // coin path then keeps its own overflow rule.
  bool overflow = false;
  auto sum_plain = [&](const char* indexed_by, const std::string& more,
                       std::optional<std::int64_t> height_from) -> Result<__int128, WalletError> {
    auto st = SOLVENBY_TRY(rows::prepare(
        wallet_detail::db_of(p_),
        fmt::format("SELECT SUM(amount) FROM coins{} WHERE spent_txid IS NULL AND {} = 1{}",
                    indexed_by, kPlainPayment, more)));
    if (height_from) SOLVENBY_TRY(rows::bind(st, {*height_from}));
    auto row = st.step();
    if (!row && row.error().text == "integer overflow") {
      overflow = true;
      return __int128{0};
    }
    if (!WALLET_DB(std::move(row))) return __int128{0};
    return __int128{SOLVENBY_TRY(rows::Row(st).opt_i64(0)).value_or(0)};
  };

  // Maturing: a coinbase coin with fewer than coinbase_maturity
  // confirmations, i.e. from this height on (state_of's rule).
  const std::uint64_t maturity = p_.params().coinbase_maturity;
  const std::uint64_t next = sat_add(tip, 1);
  std::optional<std::int64_t> maturing_from;
  if (maturity > 0) {
    if (next < maturity)
      maturing_from = std::numeric_limits<std::int64_t>::min();
    else if (next - maturity < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      maturing_from = static_cast<std::int64_t>(next - maturity + 1);
  }
  // The sum over every plain payment, when it is summed, reads their narrow
  // amounts index (named, as the planner would take the wider
  // coins_unspent_sums for its equality term); the maturing few are a range
  // of coins_unspent_sums.
  // The kept total when there is one to trust (coin_totals.h), moved with
  // every coin in the same transaction; else the sum of every coin.
  const std::optional<std::int64_t> kept = SOLVENBY_TRY(wallet::kept_plain_total(wallet_detail::db_of(p_)));
  __int128 plain =
      kept ? __int128{*kept}
           : SOLVENBY_TRY(sum_plain(" INDEXED BY coins_unspent_plain_amounts", "", std::nullopt));
  __int128 maturing =
      maturing_from
          ? SOLVENBY_TRY(sum_plain("", " AND coinbase = 1 AND height >= ?1", maturing_from))
          : 0;
  if (overflow) return std::optional<Balances>{};

  // The other coins, decoded in table order as the coin by coin path reads
  // them, so a damaged one fails the same way.
  std::vector<std::int64_t> rowids;
  {
    auto st = SOLVENBY_TRY(rows::prepare(
        wallet_detail::db_of(p_),
        fmt::format("SELECT rowid FROM coins WHERE spent_txid IS NULL AND {} = 0", kPlainPayment)));
    while (SOLVENBY_TRY(rows::step(st))) rowids.push_back(SOLVENBY_TRY(rows::Row(st).i64(0)));
  }
  if (!locks.empty()) {
    std::string lock_list;
    std::vector<rows::Param> params;
    params.reserve(locks.size());
    for (std::size_t i = 0; i < locks.size(); ++i) {
      lock_list += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 1);
      params.emplace_back(locks[i].view().first(wallet::kLockPrefixSize));
    }
    auto st = SOLVENBY_TRY(rows::prepare(
        wallet_detail::db_of(p_),
        fmt::format("SELECT rowid, amount, coinbase, height FROM coins WHERE spent_txid "
                    "IS NULL AND {} = 1 AND {} IN ({})",
                    kPlainPayment, kLockPrefix, lock_list)));
    SOLVENBY_TRY(rows::bind(st, params));
    while (SOLVENBY_TRY(rows::step(st))) {
      const rows::Row r(st);
      rowids.push_back(SOLVENBY_TRY(r.i64(0)));
      // The same columns the sums read (a plain payment's are integers).
      const std::int64_t amount = SOLVENBY_TRY(r.i64(1));
      plain -= amount;
      if (maturing_from && SOLVENBY_TRY(r.i64(2)) == 1 && SOLVENBY_TRY(r.i64(3)) >= *maturing_from)
        maturing -= amount;
    }
  }
  std::sort(rowids.begin(), rowids.end());
  std::vector<WalletCoin> others;
  others.reserve(rowids.size());
  // One statement for all of them, reset between rows.
  auto row = SOLVENBY_TRY(
      rows::prepare(wallet_detail::db_of(p_), std::string(kCoinColumns) + " WHERE rowid = ?1"));
  for (std::int64_t id : rowids) {
    row.reset();
    SOLVENBY_TRY(rows::bind(row, {id}));
    if (!SOLVENBY_TRY(rows::step(row))) continue;
    others.push_back(SOLVENBY_TRY(coin_row(rows::Row(row))));
  }

  // Summed wide: when every field fits, the order of the additions does
  // not matter and the coin by coin result is the same.
  constexpr std::array<BalanceField, 7> kFields = {&Balances::spendable,     &Balances::maturing,
                                                   &Balances::staked,        &Balances::unlocking,
                                                   &Balances::claim_waiting, &Balances::claim_ready,
                                                   &Balances::burned_stake};
  std::array<__int128, kFields.size()> wide{};
  wide[0] = plain - maturing;
  wide[1] = maturing;
  for (const auto& c : others) {
    const CoinState s = SOLVENBY_TRY(state_of(c, tip));
    const BalanceField f = field_of(c, s, p_.addresses.claims());
    if (f == nullptr) continue;
    const auto at = std::find(kFields.begin(), kFields.end(), f) - kFields.begin();
    wide[static_cast<std::size_t>(at)] += c.output.amount;
  }
  Balances b;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // Below 0 only when the reads above saw different states (another
    // handle's commit between them outside a read transaction): the coin by
    // coin path then reads the coins once.
    if (wide[i] < 0 || wide[i] > static_cast<__int128>(kU64Max)) return std::optional<Balances>{};
    b.*kFields[i] = static_cast<std::uint64_t>(wide[i]);
  }
  return std::optional<Balances>{b};
}

Result<std::optional<CoinStore::BalanceKey>, WalletError> CoinStore::balance_key() const {
  sqlite3* db = wallet_detail::db_of(p_);
  if (sqlite3_get_autocommit(db) == 0 || !p_.balance_tables) return std::optional<BalanceKey>{};
  BalanceKey key;
  // Read before the balances: a commit landing while they are read moves
  // the version past this key, so the next call reads them again.
  key.data_version =
      SOLVENBY_TRY(rows::optional(db, "PRAGMA data_version", {}, rows::i64_0)).value_or(0);
  key.table_changes = p_.balance_tables->stamp();
  for (const auto& cl : p_.addresses.claims()) key.claims.emplace_back(cl.lock, cl.wait);
  key.lost_locks = p_.addresses.lost_plan_locks();
  return std::optional<BalanceKey>{std::move(key)};
}

Result<std::optional<sql::Transaction>, WalletError> CoinStore::read_snapshot() const {
  if (p_.in_open_transaction()) return std::optional<sql::Transaction>{};
  return std::optional<sql::Transaction>{
      WALLET_DB(sql::Transaction::begin_read(wallet_detail::db_of(p_)))};
}

Result<Balances, WalletError> CoinStore::balances() const {
  // The key first, outside the read transaction (balance_key() keeps
  // nothing inside one): a commit landing after it moves the data version,
  // so balances read from a later snapshot are read again next time.
  std::optional<BalanceKey> key = SOLVENBY_TRY(balance_key());
  if (key && cached_balances_ && cached_balances_->first == *key) return cached_balances_->second;
  Balances b;
  {
    const auto snapshot = SOLVENBY_TRY(read_snapshot());
    b = SOLVENBY_TRY(read_balances());
  }
  if (key) cached_balances_.emplace(std::move(*key), b);
  return b;
}

Result<Balances, WalletError> CoinStore::read_balances() const {
  const std::uint64_t tip = SOLVENBY_TRY(p_.meta.tip_height());
  std::optional<Balances> summed = SOLVENBY_TRY(coin_balances_summed(tip));
  if (!summed) summed = SOLVENBY_TRY(coin_balances_by_coin(tip));
  Balances b = *summed;
  b.pending_change = SOLVENBY_TRY(p_.history_table.pending_change());
  b.incoming = SOLVENBY_TRY(p_.history_table.incoming_amount());
  std::uint64_t total = b.spendable;
  bool overflow = false;
  for (std::uint64_t v : {b.maturing, b.staked, b.unlocking, b.pending_change}) {
    if (total > kU64Max - v)
      overflow = true;
    else
      total += v;
  }
  b.total = overflow ? b.spendable : total;
  return b;
}

Result<BalanceOverview, WalletError> CoinStore::balance_overview() const {
  const auto snapshot = SOLVENBY_TRY(read_snapshot());
  const std::uint64_t tip = SOLVENBY_TRY(p_.meta.tip_height());
  const auto coins = SOLVENBY_TRY(read_unspent(CoinOrder::Any));
  BalanceOverview o;
  for (const auto& c : coins) {
    if (c.output.amount < 2'860) continue;
    if (SOLVENBY_TRY(state_of(c, tip)) == CoinState::Spendable) ++o.worth_combining;
  }
  o.combine_suggested = o.worth_combining > 500;
  return o;
}

Result<StatedCoin, WalletError> CoinStore::stated(WalletCoin c, std::uint64_t tip) const {
  StatedCoin out;
  out.state = SOLVENBY_TRY(state_of(c, tip));
  if (out.state == CoinState::Unlocking) out.withdrawable = SOLVENBY_TRY(withdrawable_epoch(c));
  out.coin = std::move(c);
  return out;
}

Result<std::vector<StatedCoin>, WalletError> CoinStore::unspent_stated() const {
  const auto snapshot = SOLVENBY_TRY(read_snapshot());
  const std::uint64_t tip = SOLVENBY_TRY(p_.meta.tip_height());
  std::vector<StatedCoin> out;
  for (WalletCoin& c : SOLVENBY_TRY(unspent())) out.push_back(SOLVENBY_TRY(stated(std::move(c), tip)));
  return out;
}

Result<std::vector<WalletCoinView>, WalletError> CoinStore::views() const {
  // One pass over the rows: no list of every decoded coin is kept. The
  // list is sized first: grown by doubling, a list of 100,000 coins would
  // copy itself and touch twice its size in new memory on every call.
  const auto snapshot = SOLVENBY_TRY(read_snapshot());
  const std::uint64_t unspent = SOLVENBY_TRY(
      rows::one(wallet_detail::db_of(p_), "SELECT COUNT(*) FROM coins WHERE spent_txid IS NULL", {},
                rows::u64_0));
  return read_views(std::nullopt, std::numeric_limits<std::uint32_t>::max(), unspent);
}

Result<std::vector<WalletCoinView>, WalletError> CoinStore::view_page(
    const std::optional<CoinListKey>& after, std::uint32_t limit) const {
  constexpr std::uint32_t kPageRoom = 1'000;
  const auto snapshot = SOLVENBY_TRY(read_snapshot());
  return read_views(after, limit, std::min(limit, kPageRoom));
}

Result<std::vector<WalletCoinView>, WalletError> CoinStore::read_views(
    const std::optional<CoinListKey>& after, std::uint32_t limit, std::uint64_t room) const {
  const std::uint64_t tip = SOLVENBY_TRY(p_.meta.tip_height());
  std::vector<WalletCoinView> out;
  if (limit == 0) return out;
  // A count the rows may no longer match (another handle may write
  // between the two reads) is only room: the walk decides the list.
  constexpr std::uint64_t kMostRoom = 1'000'000;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({room, limit, kMostRoom})));
  // Walks coins_unspent_by_amount from the key and stops at the page's
  // end; hidden coins are stepped over, so no LIMIT.
  std::string text = std::string(kCoinColumns) + " WHERE spent_txid IS NULL";
  if (after) text += " AND amount <= ?1 AND (amount < ?1 OR (txid, vout) > (?2, ?3))";
  text += " ORDER BY amount DESC, txid, vout";
  auto st = after ? SOLVENBY_TRY(rows::statement(
                        wallet_detail::db_of(p_), text,
                        {wallet_detail::cap_i64(after->amount), after->txid.view(), after->vout}))
                  : SOLVENBY_TRY(rows::statement(wallet_detail::db_of(p_), text, {}));
  while (out.size() < limit && SOLVENBY_TRY(rows::step(st))) {
    if (auto v = collect::coin_view(SOLVENBY_TRY(stated(SOLVENBY_TRY(coin_row(rows::Row(st))), tip))))
      out.push_back(*v);
  }
  return out;
}

Result<std::uint64_t, WalletError> CoinStore::sent_since(std::uint64_t chain_time) const {
  return sent_since_at(chain_time, p_.wall_clock->unix_seconds());
}

namespace {

std::uint64_t day_start(std::uint64_t chain_time, std::optional<std::uint64_t> now) {
  if (!now) return 0;
  const std::uint64_t reference = std::min(*now, sat_add(chain_time, 7'200));
  return reference < 86'400 ? 0 : reference - 86'400;
}

}  // namespace

Result<std::uint64_t, WalletError> CoinStore::sent_since_at(
    std::uint64_t chain_time, std::optional<std::uint64_t> now) const {
  return p_.history_table.sent_after(wallet_detail::cap_i64(day_start(chain_time, now)));
}

Result<std::uint64_t, WalletError> CoinStore::sent_since(
    std::uint64_t chain_time,
    const std::function<bool(const Hash256&, std::uint64_t)>& skip) const {
  const std::uint64_t start = day_start(chain_time, p_.wall_clock->unix_seconds());
  return p_.history_table.sent_after(wallet_detail::cap_i64(start),
                                     [&](const Hash256& txid) { return skip(txid, start); });
}

// --- Stake, finality and plan bookkeeping -----------------------------------

Result<void, WalletError> CoinStore::replace_withdrawable(NodeApi& source) {
  const auto coins = SOLVENBY_TRY(unspent());
  // Asked first, written after: one transaction replaces every row.
  std::vector<std::pair<const WalletCoin*, std::int64_t>> epochs;
  for (const auto& c : coins) {
    if (!c.output.kind.is<OutputKind::Unbonding>()) continue;
    auto status = source.coin(OutPoint{c.txid, c.vout});
    if (!status) return fail(WalletError::network(status.error()));
    std::int64_t epoch = 0;
    switch (status->kind) {
      case CoinStatus::Kind::NotUnbonding:
        epoch = 0;
        break;
      case CoinStatus::Kind::Withdrawable:
        epoch = wallet_detail::cap_i64(status->epoch);
        break;
      case CoinStatus::Kind::NoEpochYet:
        epoch = -1;
        break;
      case CoinStatus::Kind::NotUnspent:
        epoch = -2;
        break;
      case CoinStatus::Kind::Unknown: {
        // A source that can't tell (the light client) keeps an epoch the
        // chain fixed and another source told before, so the coin's
        // countdown stays the one that source gave; anything else is
        // left to the estimate from the coin's height.
        const auto kept = SOLVENBY_TRY(withdrawable_row(wallet_detail::db_of(p_), c.txid, c.vout));
        if (!kept || *kept < 0) continue;
        epoch = *kept;
        break;
      }
    }
    epochs.emplace_back(&c, epoch);
  }
  return wallet_detail::in_transaction(p_, [&]() -> Result<void, WalletError> {
    // Row by row (WHERE true), so the balance tables' count sees it.
    SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM withdrawable WHERE true"));
    auto ins = SOLVENBY_TRY(
        rows::prepare(wallet_detail::db_of(p_),
                      "INSERT INTO withdrawable (txid, vout, epoch) VALUES (?1, ?2, ?3)"));
    for (const auto& [c, epoch] : epochs) {
      ins.reset();
      SOLVENBY_TRY(rows::bind(ins, {c->txid.view(), c->vout, epoch}));
      SOLVENBY_TRY(rows::step(ins));
    }
    return {};
  });
}

Result<void, WalletError> CoinStore::record_burned_key(const FinalityKey& key,
                                                       std::uint64_t height) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), kBurnKey,
                         {ByteView(key), wallet_detail::cap_i64(height)}));
  return {};
}

Result<void, WalletError> CoinStore::apply_plan_changes() {
  const auto plans = SOLVENBY_TRY(p_.addresses.inheritance_plans());
  SafetyState state = SOLVENBY_TRY(p_.safety.state());
  bool added = false;
  for (const auto& p : plans) {
    if (!p.end_confirmed) continue;
    if (std::find(state.ended_plans.begin(), state.ended_plans.end(), p.number) !=
        state.ended_plans.end())
      continue;
    state.ended_plans.push_back(p.number);
    added = true;
  }
  if (!added) return {};
  SOLVENBY_TRY(p_.safety.save(std::move(state)));
  p_.addresses.forget_plans();
  return {};
}

Result<SigningGate, WalletError> CoinStore::signing_gate(std::uint64_t c) const {
  using State = SigningGate::State;
  const FfgSignerState signer = SOLVENBY_TRY(p_.meta.ffg_signer_state());
  if (!signer.enabled) return SigningGate{State::Off, 0};
  if (signer.stopped) return SigningGate{State::Stopped, 0};
  const std::uint64_t w = SOLVENBY_TRY(p_.meta.finality_watch_epochs());
  if (p_.network != Network::regtest && SOLVENBY_TRY(p_.meta.is_restored()) &&
      !SOLVENBY_TRY(p_.meta.restore_confirmed())) {
    if (!signer.watch_from) return SigningGate{State::Waiting, sat_add(c, w)};
    if (!SOLVENBY_TRY(p_.meta.ffg_long()))
      return SigningGate{State::Waiting, sat_add(*signer.watch_from, w)};
  }
  if (!signer.watch_from) return SigningGate{State::Waiting, sat_add(c, w)};
  const std::uint64_t d = sat_add(*signer.watch_from, w);
  const std::uint64_t n = SOLVENBY_TRY(p_.meta.ffg_duties()).first;
  if (c >= d && n >= w) return SigningGate{State::Active, kU64Max};
  return SigningGate{State::Waiting, std::max(d, sat_add(c, n >= w ? 0 : w - n))};
}

Result<void, WalletError> CoinStore::forget_burned_from(std::int64_t height) {
  auto st = WALLET_DB(
      sql::prepare(wallet_detail::db_of(p_), "DELETE FROM burned_keys WHERE height >= ?1"));
  WALLET_DB(st.bind(1, height));
  WALLET_DB(st.run());
  return {};
}

Result<bool, WalletError> CoinStore::is_burned(const FinalityKey& key) const {
  return key_burned(wallet_detail::db_of(p_), ByteView(key));
}

Result<void, WalletError> CoinStore::record_burned_keys(const std::vector<EvidenceKeys>& records,
                                                        std::uint64_t height) {
  return wallet_detail::in_transaction(p_, [&]() -> Result<void, WalletError> {
    auto st = SOLVENBY_TRY(rows::prepare(wallet_detail::db_of(p_), kBurnKey));
    for (const auto& rec : records) {
      for (const auto& key : rec.first) {
        if (std::find(rec.second.begin(), rec.second.end(), key) == rec.second.end()) continue;
        st.reset();
        SOLVENBY_TRY(rows::bind(st, {ByteView(key), wallet_detail::cap_i64(height)}));
        SOLVENBY_TRY(rows::step(st));
      }
    }
    return {};
  });
}

namespace inheritance {

std::optional<std::uint32_t> largest_plan_number(const std::vector<InheritancePlan>& plans,
                                                 const std::vector<std::uint32_t>& extra) {
  std::optional<std::uint32_t> best;
  for (const auto& p : plans) best = std::max(best.value_or(0), p.number);
  for (std::uint32_t n : extra) best = std::max(best.value_or(0), n);
  return best;
}

}  // namespace inheritance
}  // namespace solvenby
