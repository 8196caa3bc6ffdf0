// The wallet's address rows: gap top-up, plan and claim addresses, checks of
// stored locks against the keys, and the watch list for filter matching.
#include "wallet_core/db/address_store.h"

#include <algorithm>
#include <limits>

#include "common/hashes.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/spend_condition.h"
#include "wallet_core/db/collectors.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/keys/input_signing.h"

namespace solvenby {
namespace {

// Keeps the addresses table in step with three sources: keys derived on the Receive and Change
// chains, inheritance plans read through an installed reader, and claims held in memory. top_up
// fills the key chains up to the gap, and first_unused picks from the rows it leaves. rebuild
// rewrites the plan and claim rows, then drops coins left without an address. A stored receive or
// change lock is recomputed through derived_lock before first_unused returns it, while lock_for
// computes a plan's lock afresh. The watch lists join stored locks with coin and swap keys.
constexpr std::int64_t kClaimChain = 5;
constexpr std::int64_t kPlanChain = 3;
constexpr std::uint32_t kGap = 20;
// Receive and change keys are non-hardened BIP-32 children: nothing at or
// above 2^31 can be derived, so the top-up stops there.
constexpr std::uint64_t kIndexLimit = 0x80000000u;

// An (idx u32, lock bytes) row.
Result<std::pair<std::uint32_t, Bytes>, WalletError> index_and_lock(const rows::Row& r) {
  return std::pair<std::uint32_t, Bytes>{SOLVENBY_TRY(r.u32(0)), SOLVENBY_TRY(r.bytes(1))};
}

}  // namespace

// top_up stores what this returns and address_for_index compares against it, so a change to the
// formula would make the rows already stored count as damaged.
Result<Hash256, WalletError> AddressStore::derived_lock(KeyKind kind, std::uint32_t index) const {
  auto secret = hd::derive_key(p_.keys, kind, index);
  if (!secret) return fail(WalletError::key(secret.error()));
  const PublicKey pk = keys::public_key_33(*secret);
  // The public key is all the lock needs, so the secret is wiped before anything else runs.
  keys::erase_secret(*secret);
  return SpendCondition::single(pk).lock_v0();
}

Result<void, WalletError> AddressStore::top_up() {
  return wallet_detail::in_transaction(p_, [&]() -> Result<void, WalletError> {
    for (KeyKind kind : {KeyKind::Receive, KeyKind::Change}) {
      const std::int64_t chain = address_chain_of(kind);
      // Indexes are u32: a stored one out of range fails the top-up.
      const std::optional<std::uint64_t> highest = SOLVENBY_TRY(rows::one(
          wallet_detail::db_of(p_), "SELECT MAX(idx) FROM addresses WHERE chain = ?1 AND used = 1",
          {chain}, [](const rows::Row& r) -> Result<std::optional<std::uint64_t>, WalletError> {
            // MAX over no rows still yields one row, holding NULL; that is a chain with nothing
            // used, not an error. A value that is present is read again as u32 for the range
            // check.
            const auto v = SOLVENBY_TRY(r.opt_i64(0));
            if (!v) return std::optional<std::uint64_t>{};
            return std::optional<std::uint64_t>{SOLVENBY_TRY(r.u32(0))};
          }));
      // With nothing used the target is 20, so indexes 0 to 19 exist. With index 4 the highest
      // used it is 4 + 1 + 20 = 25, which leaves 5 to 24 unused ahead of it. The sum is 64-bit, so
      // a large u32 index cannot wrap.
      std::uint64_t target = highest ? *highest + 1 + kGap : kGap;
      target = std::min(target, kIndexLimit);
      // A chain can have holes (rows lost or removed by hand), so neither the
      // row count nor the highest stored index says which indexes exist:
      // every missing index below the target is derived, in one walk over
      // the stored ones, and a chain that is already whole costs one count.
      const auto limit = static_cast<std::int64_t>(target);
      // Rows outside 0 to target - 1 are not counted, so a stray high or negative index cannot
      // hide a hole.
      const std::uint64_t present = SOLVENBY_TRY(
          rows::one(wallet_detail::db_of(p_),
                    "SELECT COUNT(*) FROM addresses WHERE chain = ?1 AND idx >= 0 AND idx < ?2",
                    {chain, limit}, rows::u64_0));
      if (present >= target) continue;
      const std::vector<std::uint32_t> stored = SOLVENBY_TRY(rows::list(
          wallet_detail::db_of(p_),
          "SELECT idx FROM addresses WHERE chain = ?1 AND idx >= 0 AND idx < ?2 ORDER BY idx",
          {chain, limit}, rows::u32_0));
      // OR IGNORE passes over a row that would break a uniqueness rule, where a plain INSERT would
      // fail the whole top-up.
      auto ins = SOLVENBY_TRY(
          rows::prepare(wallet_detail::db_of(p_),
                        "INSERT OR IGNORE INTO addresses (chain, idx, lock) VALUES (?1, ?2, ?3)"));
      // The cursor only moves forward, which relies on the ORDER BY above. With 0, 1 and 3 stored
      // and a target of 20, the walk derives 2 and then 4 to 19.
      auto next_stored = stored.begin();
      for (std::uint64_t i = 0; i < target; ++i) {
        while (next_stored != stored.end() && *next_stored < i) ++next_stored;
        if (next_stored != stored.end() && *next_stored == i) continue;
        const Hash256 lock = SOLVENBY_TRY(derived_lock(kind, static_cast<std::uint32_t>(i)));
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        ins.reset();
        SOLVENBY_TRY(rows::bind(ins, {chain, static_cast<std::int64_t>(i), lock.view()}));
        SOLVENBY_TRY(rows::step(ins));
      }
    }
    return {};
  });
}

// Returns a copy of the cached list. When the reader fails nothing is cached, so the next call
// asks it again; with no reader installed, the empty list is cached.
Result<std::vector<InheritancePlan>, WalletError> AddressStore::inheritance_plans() {
  if (!plans_) {
    std::vector<InheritancePlan> plans;
    // Cleared before the reader runs, because the reader sets it through skip_plan_cache() during
    // the call. Its answer is then returned once and the cache stays empty.
    skip_cache_ = false;
    if (plan_reader_) plans = SOLVENBY_TRY(plan_reader_(*p_.owner));
    if (skip_cache_) return plans;
    plans_ = std::move(plans);
  }
  return *plans_;
}

// The cached list came from the previous reader, or from having none, so it goes with it.
void AddressStore::set_plan_reader(PlanReader reader) {
  plan_reader_ = std::move(reader);
  plans_.reset();
}

// The lock depends only on the plan's key_index, heir_key and wait, so the same plan gives the
// same address each time, whether or not its row is stored.
Result<Hash256, WalletError> AddressStore::lock_for(const InheritancePlan& plan) const {
  auto secret = hd::derive_key(p_.keys, KeyKind::Claim, plan.key_index);
  if (!secret) return fail(WalletError::key(secret.error()));
  const PublicKey owner = keys::public_key_33(*secret);
  keys::erase_secret(*secret);
  auto policy = keys::multisig_condition(SpendCondition::single(owner),
                                         SpendCondition::single(plan.heir_key), plan.wait);
  if (!policy) return fail(WalletError::key(policy.error()));
  return SpendCondition::lock_v1_of(*policy);
}

Result<void, WalletError> AddressStore::rebuild() {
  // Read before the transaction starts, so a failing reader leaves every row as it was.
  const auto plans = SOLVENBY_TRY(inheritance_plans());
  return wallet_detail::in_transaction(p_, [&]() -> Result<void, WalletError> {
    const std::vector<std::uint32_t> plan_rows = SOLVENBY_TRY(
        rows::list(wallet_detail::db_of(p_), "SELECT idx FROM addresses WHERE chain = ?1",
                   {kPlanChain}, rows::u32_0));
    // Gathered locally, so an error inside the loop leaves the earlier lost_plan_locks_ in place.
    std::vector<Hash256> lost;
    for (std::uint32_t idx : plan_rows) {
      bool planned = false;
      // A plan row belongs to a plan by key index alone. With rows 0 and 2 stored and one plan of
      // key_index 2, row 0 is kept and listed as lost if used, and deleted if not.
      for (const auto& p : plans) planned = planned || p.key_index == idx;
      if (planned) continue;
      const auto row = SOLVENBY_TRY(rows::optional(
          wallet_detail::db_of(p_),
          "SELECT lock, used FROM addresses WHERE chain = ?1 AND idx = ?2", {kPlanChain, idx},
          [](const rows::Row& r) -> Result<std::pair<Bytes, std::int64_t>, WalletError> {
            return std::pair{SOLVENBY_TRY(r.bytes(0)), SOLVENBY_TRY(r.i64(1))};
          }));
      if (!row) continue;
      if (row->second == 1) {
        lost.push_back(SOLVENBY_TRY(wallet::lock_from_blob(row->first)));
      } else {
        SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                               "DELETE FROM addresses WHERE chain = ?1 AND idx = ?2",
                               {kPlanChain, idx}));
      }
    }
    lost_plan_locks_ = std::move(lost);

    // A lock that has no row yet counts as unused.
    auto used_of = [&](const Hash256& lock) -> Result<std::int64_t, WalletError> {
      const auto used = SOLVENBY_TRY(rows::optional(wallet_detail::db_of(p_),
                                                    "SELECT used FROM addresses WHERE lock = ?1",
                                                    {lock.view()}, rows::i64_0));
      return used.value_or(0);
    };
    auto put = [&](std::int64_t chain, std::int64_t idx,
                   const Hash256& lock) -> Result<void, WalletError> {
      // Must be read before the write below: REPLACE deletes the old row, and its used mark would
      // go with it.
      const std::int64_t used = SOLVENBY_TRY(used_of(lock));
      // The lock is unique over the table: a row elsewhere holding it goes,
      // and the row at (chain, idx) is replaced.
      SOLVENBY_TRY(rows::run(
          wallet_detail::db_of(p_),
          "INSERT OR REPLACE INTO addresses (chain, idx, lock, used) VALUES (?1, ?2, ?3, ?4)",
          {chain, idx, lock.view(), used}));
      return {};
    };
    for (const auto& p : plans) {
      const Hash256 lock = SOLVENBY_TRY(lock_for(p));
      SOLVENBY_TRY(put(kPlanChain, p.key_index, lock));
    }

    const std::vector<InheritanceClaim> claims = claims_;
    const std::vector<Bytes> stored = SOLVENBY_TRY(
        rows::list(wallet_detail::db_of(p_), "SELECT lock FROM addresses WHERE chain = ?1",
                   {kClaimChain}, rows::bytes0));
    const std::vector<Bytes> stale = collect::unclaimed_claim_locks(stored, claims);
    if (!stale.empty()) {
      const std::uint8_t one = 1;
      // Set in the same transaction as the deletions it reports.
      SOLVENBY_TRY(p_.meta.set("claims_lost", ByteView(&one, 1)));
      for (const Bytes& lock : stale) {
        SOLVENBY_TRY(p_.coin_table.forget_unspent_at(lock));
        SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM addresses WHERE lock = ?1",
                               {ByteView(lock)}));
      }
    }
    // A claim's index is its position in the list, so rows move when the list shrinks. If A, B and
    // C sit at 0, 1 and 2 and A goes, B is written at 0, which removes its row at 1, then C at 1,
    // which removes its row at 2.
    for (std::size_t n = 0; n < claims.size(); ++n)
      SOLVENBY_TRY(put(kClaimChain, static_cast<std::int64_t>(n), claims[n].lock));

    // Runs last so that it judges coins against the finished set of addresses; earlier, the plan
    // and claim rows just written would not yet count.
    SOLVENBY_TRY(p_.coin_table.forget_unspent_off_addresses());
    return {};
  });
}

// Guards against handing out an address whose coins these keys could not spend, for example after
// a row was altered.
Result<Hash256, WalletError> AddressStore::address_for_index(KeyKind kind, std::uint32_t index,
                                                             ByteView stored_lock) const {
  const Hash256 stored = SOLVENBY_TRY(wallet::lock_from_blob(stored_lock));
  const Hash256 derived = SOLVENBY_TRY(derived_lock(kind, index));
  if (stored != derived)
    return fail(WalletError::damaged("a stored address does not match this wallet's keys"));
  return stored;
}

// Takes the lowest index, so gaps among the unused addresses are filled first. The key is derived
// again on each call.
Result<Hash256, WalletError> AddressStore::first_unused(KeyKind kind) const {
  const auto [idx, lock] = SOLVENBY_TRY(rows::one(
      wallet_detail::db_of(p_),
      "SELECT idx, lock FROM addresses WHERE chain = ?1 AND used = 0 ORDER BY idx LIMIT 1",
      {address_chain_of(kind)}, index_and_lock));
  return address_for_index(kind, idx, lock);
}

Result<std::optional<InheritancePlan>, WalletError> AddressStore::active_plan() {
  const auto plans = SOLVENBY_TRY(inheritance_plans());
  // Searched from the back: if several plans are on, the last one in the reader's order wins.
  for (auto it = plans.rbegin(); it != plans.rend(); ++it)
    if (it->is_on()) return std::optional<InheritancePlan>{*it};
  return std::optional<InheritancePlan>{};
}

Result<Hash256, WalletError> AddressStore::next_receive() {
  const auto plan = SOLVENBY_TRY(active_plan());
  if (plan) return lock_for(*plan);
  return first_unused(KeyKind::Receive);
}

Result<std::string, WalletError> AddressStore::receive_address() {
  // Checked before any lock is looked up or derived, so an unconfirmed backup gives this error
  // even if the table has no unused address.
  if (!SOLVENBY_TRY(p_.meta.backup_confirmed()))
    return fail(WalletError::of(WalletError::Kind::PhraseNotConfirmed));
  const Hash256 lock = SOLVENBY_TRY(next_receive());
  auto text = address::encode(p_.params().address_prefix, lock);
  if (!text) return fail(WalletError::address(text.error()));
  return *text;
}

// The 5 in the query is kClaimChain written out, and the two must stay equal. Plan rows, on chain
// 3, do count as own.
Result<bool, WalletError> AddressStore::is_own_lock(const Hash256& lock) const {
  return rows::exists(wallet_detail::db_of(p_),
                      "SELECT 1 FROM addresses WHERE lock = ?1 AND chain != 5 LIMIT 1",
                      {lock.view()});
}

// With 0, 1, 2 and 5 used and a coin row only at 1, the result is 2 and 5; index 0 is left out
// although it has no coin. When no receive address has a coin, the -1 lets every used one through.
Result<std::vector<ReusableAddress>, WalletError> AddressStore::reusable() const {
  return rows::list(
      wallet_detail::db_of(p_),
      "SELECT a.idx, a.lock FROM addresses a WHERE a.chain = 0 AND a.used = 1 "
      "AND NOT EXISTS (SELECT 1 FROM coins c WHERE c.lock = a.lock) "
      "AND a.idx > COALESCE((SELECT MAX(b.idx) FROM addresses b WHERE b.chain = 0 "
      "AND EXISTS (SELECT 1 FROM coins d WHERE d.lock = b.lock)), -1) ORDER BY a.idx",
      {}, [](const rows::Row& r) -> Result<ReusableAddress, WalletError> {
        const std::uint32_t idx = SOLVENBY_TRY(r.u32(0));
        return ReusableAddress{idx, SOLVENBY_TRY(wallet::lock_from_blob(SOLVENBY_TRY(r.bytes(1))))};
      });
}

// Takes the locks of all chains, plan and claim rows included. Entries are not deduplicated.
Result<std::vector<Bytes>, WalletError> AddressStore::watch_list() const {
  std::vector<Bytes> out = SOLVENBY_TRY(
      rows::list(wallet_detail::db_of(p_), "SELECT lock FROM addresses", {}, rows::bytes0));
  auto coins = SOLVENBY_TRY(p_.coin_table.unspent_outpoint_keys());
  auto swaps = SOLVENBY_TRY(swap_watch_list());
  for (auto& c : coins) out.push_back(std::move(c));
  for (auto& s : swaps) out.push_back(std::move(s));
  return out;
}

Result<std::vector<Bytes>, WalletError> AddressStore::swap_watch_list() const {
  std::vector<Bytes> out = SOLVENBY_TRY(p_.swaps.watched_locks());
  auto coins = SOLVENBY_TRY(p_.swaps.unspent_outpoint_keys());
  for (auto& c : coins) out.push_back(std::move(c));
  return out;
}

namespace wallet {

bool looks_alike(std::string_view a, std::string_view b) {
  auto ascii = [](std::string_view s) {
    for (unsigned char c : s)
      if (c > 0x7F) return false;
    return true;
  };
  if (!ascii(a) || !ascii(b) || a == b) return false;
  // Splits at the last '1', the Bech32 separator. A text without one has an empty prefix and is
  // all data.
  auto split = [](std::string_view s) {
    const auto p = s.rfind('1');
    if (p == std::string_view::npos) return std::pair<std::string_view, std::string_view>{{}, s};
    return std::pair{s.substr(0, p), s.substr(p + 1)};
  };
  const auto [pa, da] = split(a);
  const auto [pb, db] = split(b);
  // 13 is the skipped first character plus two runs of six. At exactly 13 the runs cover positions
  // 1 to 6 and 7 to 12, so no character is compared twice.
  if (da.size() < 13 || db.size() < 13 || pa != pb) return false;
  auto pick = [](std::string_view d) {
    std::string s(d.substr(1, 6));
    s += d.substr(d.size() - 6);
    return s;
  };
  const std::string sa = pick(da), sb = pick(db);
  int same = 0;
  // Compared position by position: a shared last six with nothing else in common gives 6 and
  // counts as alike, while 5 does not.
  for (std::size_t i = 0; i < 12; ++i) same += sa[i] == sb[i] ? 1 : 0;
  return same >= 6;
}

}  // namespace wallet

// The filter and order match first_unused, so OFFSET 1 skips exactly the row that one picks. Fewer
// than two unused rows is an error, not an empty result.
Result<Bytes, WalletError> AddressStore::second_unused(KeyKind kind) const {
  return rows::one(wallet_detail::db_of(p_),
                   "SELECT lock FROM addresses WHERE chain = ?1 AND used = 0\n"
                   "                 ORDER BY idx LIMIT 1 OFFSET 1",
                   {address_chain_of(kind)}, rows::bytes0);
}

// With 3, 5 and 8 unused, the lock at 5 gives 8 and the lock at 8 gives nothing. For a lock not on
// the chain the subquery is NULL, and no index compares greater than NULL.
Result<std::optional<std::pair<std::uint32_t, Bytes>>, WalletError> AddressStore::next_unused_after(
    KeyKind kind, ByteView lock) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT idx, lock FROM addresses\n"
                        "                 WHERE chain = ?1 AND used = 0\n"
                        "                   AND idx > (SELECT idx FROM addresses WHERE chain = ?1 "
                        "AND lock = ?2)\n"
                        "                 ORDER BY idx LIMIT 1",
                        {address_chain_of(kind), lock}, index_and_lock);
}

}  // namespace solvenby
