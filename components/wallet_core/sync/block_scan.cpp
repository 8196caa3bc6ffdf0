// One block applied to the wallet's coins, spends, history, plan notes and
// burned keys, in one transaction.
#include <algorithm>
#include <limits>

#include "sqlite/sqlite_db.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/stake/stakes.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/swap/swap_watch.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::add_or_keep;
using wallet_detail::cap_i64;
using wallet_detail::clamp0;

struct Tally {
  std::uint64_t own_inputs = 0;
  std::uint64_t sent = 0;
  std::uint64_t unstaked = 0;
  std::uint64_t received = 0;
  std::uint64_t staked = 0;
  bool claim_touched = false;
  bool all_rewards = false;
};

// The scan's statements, prepared once per block.
struct Statements {
  sql::Statement find_coin, spend_coin, mark_used, put_coin, put_history, stake_of;
};

Result<Statements, WalletError> prepare_all(sqlite3* db) {
  Statements s;
  s.find_coin = WALLET_DB(
      sql::prepare(db, "SELECT amount, kind, lock FROM coins WHERE txid = ?1 AND vout = ?2"));
  s.spend_coin = WALLET_DB(sql::prepare(
      db, "UPDATE coins SET spent_txid = ?1, spent_height = ?2 WHERE txid = ?3 AND vout = ?4"));
  s.mark_used = WALLET_DB(sql::prepare(db, "UPDATE addresses SET used = 1 WHERE lock = ?1"));
  s.put_coin = WALLET_DB(sql::prepare(
      db,
      "INSERT OR REPLACE INTO coins (txid, vout, amount, lock, height, coinbase, kind, output, "
      "spent_txid, spent_height, reward) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL, ?9)"));
  s.put_history = WALLET_DB(sql::prepare(
      db,
      "INSERT INTO history (txid, height, time, received, sent, fee, change, label, moved) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8) ON CONFLICT(txid) DO UPDATE SET height = "
      "excluded.height, "
      "time = excluded.time, received = excluded.received, sent = excluded.sent, fee = "
      "excluded.fee, "
      "change = 0, label = excluded.label, moved = excluded.moved"));
  s.stake_of =
      WALLET_DB(sql::prepare(db, "SELECT output FROM coins WHERE txid = ?1 AND vout = ?2"));
  return s;
}

bool is_claim_lock(const std::vector<Hash256>& claim_locks, const Hash256& lock) {
  return std::find(claim_locks.begin(), claim_locks.end(), lock) != claim_locks.end();
}

Result<void, WalletError> store_plan_notes(Wallet& w, const Transaction& tx, const Hash256& txid,
                                           std::uint64_t height, ByteView note_key) {
  for (const auto& out : tx.outputs) {
    auto payload = DataOutput::payload(out);
    if (!payload) continue;
    auto note = plan_note::open(note_key, *payload);
    if (!note) continue;
    {
      auto st = WALLET_DB(sql::prepare(
          wallet_detail::connection(w),
          "INSERT INTO plan_notes (note, txid, height) VALUES (?1, ?2, ?3) ON CONFLICT(note) DO "
          "UPDATE SET txid = excluded.txid, height = excluded.height"));
      WALLET_DB(st.bind(1, *payload));
      WALLET_DB(st.bind(2, txid.view()));
      WALLET_DB(st.bind(3, cap_i64(height)));
      WALLET_DB(st.run());
    }
    InheritancePlan plan;
    plan.number = note->plan_number;
    plan.key_index = note->plan_number;
    plan.wait = note->wait;
    plan.heir_key = note->heir_key;
    auto lock = w.addresses().lock_for(plan);
    if (!lock) continue;  // a note whose keys make no valid plan registers no address
    auto st = WALLET_DB(
        sql::prepare(wallet_detail::connection(w),
                     "INSERT OR REPLACE INTO addresses (chain, idx, lock) VALUES (?1, ?2, ?3)"));
    WALLET_DB(st.bind(1, std::int64_t{3}));
    WALLET_DB(st.bind(2, std::int64_t{note->plan_number}));
    WALLET_DB(st.bind(3, lock->view()));
    WALLET_DB(st.run());
  }
  return {};
}

// (output index, reward lock) for each vote of the block cast by one of
// the wallet's stakes: the coinbase pays the i-th voter at output i + 2.
Result<std::vector<std::pair<std::uint32_t, Hash256>>, WalletError> reward_list(
    Statements& s, const Block& block) {
  std::vector<std::pair<std::uint32_t, Hash256>> out;
  for (std::size_t i = 0; i < block.votes.size(); ++i) {
    const OutPoint& op = block.votes[i].stake;
    s.stake_of.reset();
    SOLVENBY_TRY(rows::bind(s.stake_of, {op.txid.view(), op.index}));
    if (!SOLVENBY_TRY(rows::step(s.stake_of))) continue;
    // The wallet's own coin: one that does not decode is damaged data, as
    // everywhere else the coin is read.
    const Bytes raw = SOLVENBY_TRY(rows::Row(s.stake_of).bytes(0));
    auto decoded =
        codec::decode_whole(raw, [](codec::Reader& r) { return TxOutput::decode(r); });
    if (!decoded) return fail(WalletError::damaged(decoded.error()));
    if (const auto* stake = decoded->kind.template get<OutputKind::Stake>())
      out.emplace_back(static_cast<std::uint32_t>(i + 2), stake->reward_lock);
  }
  return out;
}

Result<void, WalletError> scan_transaction(Wallet& w, Statements& s, const Block& block,
                                           const Transaction& tx, std::uint64_t height,
                                           std::int64_t time,
                                           const std::vector<Hash256>& claim_locks,
                                           ByteView note_key) {
  const Hash256 txid = tx.txid();
  Tally t;
  t.all_rewards = tx.inputs.empty();
  bool all_own = !tx.inputs.empty();
  for (const auto& in : tx.inputs) {
    s.find_coin.reset();
    SOLVENBY_TRY(rows::bind(s.find_coin, {in.prevout.txid.view(), in.prevout.index}));
    if (!SOLVENBY_TRY(rows::step(s.find_coin))) {
      all_own = false;
      continue;
    }
    const rows::Row coin_row(s.find_coin);
    const std::int64_t amount = SOLVENBY_TRY(coin_row.i64(0));
    const std::int64_t kind = SOLVENBY_TRY(coin_row.i64(1));
    const Hash256 lock = SOLVENBY_TRY(lock_from_blob(SOLVENBY_TRY(coin_row.bytes(2))));
    s.spend_coin.reset();
    WALLET_DB(s.spend_coin.bind(1, txid.view()));
    WALLET_DB(s.spend_coin.bind(2, cap_i64(height)));
    WALLET_DB(s.spend_coin.bind(3, in.prevout.txid.view()));
    WALLET_DB(s.spend_coin.bind(4, std::int64_t{in.prevout.index}));
    WALLET_DB(s.spend_coin.run());
    if (is_claim_lock(claim_locks, lock)) {
      t.claim_touched = true;
      all_own = false;
      continue;
    }
    ++t.own_inputs;
    add_or_keep(t.sent, clamp0(amount));
    if (kind == 1) add_or_keep(t.unstaked, clamp0(amount));
  }
  if (t.own_inputs > 0) SOLVENBY_TRY(store_plan_notes(w, tx, txid, height, note_key));

  std::vector<std::pair<std::uint32_t, Hash256>> rewards;
  if (tx.inputs.empty()) rewards = SOLVENBY_TRY(reward_list(s, block));

  for (std::size_t j = 0; j < tx.outputs.size(); ++j) {
    const TxOutput& out = tx.outputs[j];
    if (out.amount == 0 || out.kind.tag() == 4) continue;
    s.mark_used.reset();
    WALLET_DB(s.mark_used.bind(1, out.lock.view()));
    WALLET_DB(s.mark_used.run());
    if (sqlite3_changes(wallet_detail::connection(w)) == 0) continue;
    bool reward = false;
    if (j >= 2 && std::find(rewards.begin(), rewards.end(),
                            std::pair{static_cast<std::uint32_t>(j), out.lock}) != rewards.end()) {
      reward = true;
      for (std::size_t k = 2; k < j; ++k) reward = reward && tx.outputs[k].amount == out.amount;
    }
    codec::Writer enc;
    out.encode(enc);
    s.put_coin.reset();
    WALLET_DB(s.put_coin.bind(1, txid.view()));
    WALLET_DB(s.put_coin.bind(2, static_cast<std::int64_t>(j)));
    WALLET_DB(s.put_coin.bind(3, cap_i64(out.amount)));
    WALLET_DB(s.put_coin.bind(4, out.lock.view()));
    WALLET_DB(s.put_coin.bind(5, cap_i64(height)));
    WALLET_DB(s.put_coin.bind(6, std::int64_t{tx.inputs.empty() ? 1 : 0}));
    WALLET_DB(s.put_coin.bind(7, std::int64_t{out.kind.tag()}));
    WALLET_DB(s.put_coin.bind(8, enc.view()));
    WALLET_DB(s.put_coin.bind(9, std::int64_t{reward ? 1 : 0}));
    WALLET_DB(s.put_coin.run());
    if (is_claim_lock(claim_locks, out.lock)) {
      t.claim_touched = true;
      continue;
    }
    add_or_keep(t.received, out.amount);
    if (!reward) t.all_rewards = false;
    if (out.kind.tag() == 1) add_or_keep(t.staked, out.amount);
  }

  if (t.sent == 0 && t.received == 0 && !t.claim_touched) return {};
  std::optional<std::uint64_t> fee;
  if (t.own_inputs > 0 && all_own) {
    std::uint64_t outs = 0;
    bool overflow = false;
    for (const auto& o : tx.outputs) {
      if (outs > std::numeric_limits<std::uint64_t>::max() - o.amount)
        overflow = true;
      else
        outs += o.amount;
    }
    if (!overflow && outs <= t.sent) fee = t.sent - outs;
  }
  std::optional<std::string_view> label;
  std::optional<std::uint64_t> moved;
  if (t.sent == 0 && t.received == 0) {
    label = "inheritance";
  } else if (t.staked != 0) {
    label = "stake";
    moved = t.staked;
  } else if (t.unstaked != 0) {
    label = "unstake";
    moved = t.received;
  } else if (t.all_rewards) {
    label = "reward";
  }
  s.put_history.reset();
  WALLET_DB(s.put_history.bind(1, txid.view()));
  WALLET_DB(s.put_history.bind(2, cap_i64(height)));
  WALLET_DB(s.put_history.bind(3, time));
  WALLET_DB(s.put_history.bind(4, cap_i64(t.received)));
  WALLET_DB(s.put_history.bind(5, cap_i64(t.sent)));
  if (fee)
    WALLET_DB(s.put_history.bind(6, cap_i64(*fee)));
  else
    WALLET_DB(s.put_history.bind_null(6));
  if (label)
    WALLET_DB(s.put_history.bind_text(7, *label));
  else
    WALLET_DB(s.put_history.bind_null(7));
  if (moved)
    WALLET_DB(s.put_history.bind(8, cap_i64(*moved)));
  else
    WALLET_DB(s.put_history.bind_null(8));
  WALLET_DB(s.put_history.run());
  return {};
}

}  // namespace

Result<void, WalletError> scan_block(Wallet& w, const Block& block, std::uint64_t height, bool live,
                                     std::int64_t now) {
  Secret note_key = hd::plan_note_key(w.keys());  // wiped when it goes out of scope
  std::vector<Hash256> claim_locks;
  for (const auto& c : w.addresses().claims()) claim_locks.push_back(c.lock);
  const std::int64_t time = live ? now : cap_i64(block.header.time);
  {
    auto tx = WALLET_DB(sql::Transaction::begin(wallet_detail::connection(w)));
    Statements s = SOLVENBY_TRY(prepare_all(wallet_detail::connection(w)));
    for (const auto& t : block.transactions) {
      SOLVENBY_TRY(scan_transaction(w, s, block, t, height, time, claim_locks, note_key.view()));
      const Hash256 txid = t.txid();
      // A found note watches its lock first, so the lock's coin in the same
      // transaction is recorded too (what a restored wallet relies on).
      SOLVENBY_TRY(find_swap_note(w, t, txid, height));
      SOLVENBY_TRY(record_swap_coins(w, t, txid, height));
    }
    SOLVENBY_TRY(scan_vote_keys(w, block.transactions));
    std::vector<EvidenceKeys> burned;
    for (const auto& e : block.evidence) burned.push_back({e.vote1.keys, e.vote2.keys});
    if (!burned.empty()) SOLVENBY_TRY(w.coins().record_burned_keys(burned, height));
    s = Statements{};  // statements finish before the commit
    WALLET_DB(tx.commit());
  }
  w.addresses().forget_plans();
  (void)w.coins().apply_plan_changes();
  (void)w.addresses().rebuild();
  return {};
}

}  // namespace solvenby::wallet
