// HeaderStore: the light client's header store "headers.db", a plain SQLite
// database (no key, WAL mode) holding every header accepted on any branch,
// the active chain, the tips of all known branches, and what the client has
// proven or been told about blocks, voter periods, votes and nodes.
//
// Storing a batch of headers and switching the active chain each run in one
// transaction ("BEGIN DEFERRED" ... "COMMIT", rolled back on any failure),
// as does a run of vote checks saved together;
// seeding a new store runs in one transaction too, so a cut part-way leaves
// no store that passes the opening checks without its first rows. Every
// other statement commits on its own. Commits do not wait for the disk
// (WAL, synchronous NORMAL): a power cut may take back the last ones, whole.
//
// Not thread-safe: one caller at a time, the holder of the light client's
// store lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/generation_signal.h"
#include "common/hash256.h"
#include "common/uint256.h"
#include "common/version.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/pow/retarget.h"
#include "consensus/rules/branch_headers.h"
#include "light/headers/header_record.h"
#include "light/headers/pow_engines.h"
#include "light/light_error.h"
#include "light/stakes/period_state.h"
#include "sqlite/sqlite_db.h"

namespace solvenby {

// What storing or weighing a batch of headers did.
struct HeaderBatchOutcome {
  std::optional<std::uint64_t> reorg_from;  // the fork height when the best moved off its branch
  std::uint64_t stored = 0;                 // headers written by this call
  std::uint64_t pending = 0;                // headers held on a lighter fork
  bool best_changed = false;
  bool operator==(const HeaderBatchOutcome&) const = default;
};

// One block's tail as stored: the block, its height and the tail.
struct TailRow {
  Hash256 id{};
  std::uint64_t height = 0;
  BlockTail tail;
};

// One block's vote check as stored: the child block, its height and the
// outcome.
struct VoteCheckRow {
  Hash256 child{};
  std::uint64_t height = 0;
  std::uint8_t outcome = 0;
};

// A competing fork being weighed in memory, never written.
struct PendingFork {
  static constexpr std::size_t kMaxHeaders = 50'000;
  static constexpr std::uint64_t kMaxBytes = 67'108'864;

  BranchView view;
  std::vector<HeaderWithProof> headers;
  U512 fork_work{};
  std::uint64_t encoded_size = 0;
};

// One RandomX check put off to the end of a stored batch.
struct BatchRandomxCheck {
  Bytes input;
  Hash256 seed{};
  U256 target{};
  BlockHeader header;
  Hash256 id{};
};

// The proof checker a stored batch hands to the consensus proof check: it
// answers KawPoW and RandomX machines from the store's engines and records
// every RandomX check instead of hashing it.
class DeferredProofs final : public PowHooks {
 public:
  explicit DeferredProofs(LightPowEngines& engines) : engines_(engines) {}

  // The header whose check comes next, and its id.
  void set_current(const BlockHeader& header, const Hash256& id) {
    header_ = header;
    id_ = id;
  }
  // True when the last recorded check is that of `id`.
  bool deferred(const Hash256& id) const { return !checks_.empty() && checks_.back().id == id; }
  std::vector<BatchRandomxCheck> take() { return std::exchange(checks_, {}); }
  std::vector<BatchRandomxCheck>& checks() { return checks_; }

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    return engines_.hooks().randomx_machine(seed);
  }
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override;
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    return engines_.hooks().kawpow_context(epoch);
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override {
    return engines_.hooks().kawpow_hash_from_mix(height, header_hash, mix, nonce);
  }

  LightPowEngines& engines() { return engines_; }

 private:
  LightPowEngines& engines_;
  std::vector<BatchRandomxCheck> checks_;
  BlockHeader header_;
  Hash256 id_{};
};

// A derivation verdict of a voter period.
struct DerivationVerdict {
  std::uint8_t status = 0;  // 2: a proven rule broken; 3: the root differs with every proof
  std::string detail;
  bool operator==(const DerivationVerdict&) const = default;
};

class HeaderStore {
 public:
  static constexpr std::uint32_t kFormat = 14;
  static constexpr std::string_view kVersion = kProgramVersion;
  static constexpr std::size_t kStatementCache = 16;

  // Opens or creates the file and runs init; a missing folder for it is
  // made first, owner-only (mode 0700) with any missing parents, and a
  // folder already there is used as it is. `engines` defaults to this
  // computer's. When `seeding_failed` is given it is set when the failure
  // came from seeding a store that had no "genesis" row.
  static LightResult<HeaderStore> open(const std::filesystem::path& path,
                                       const NetworkParams& params,
                                       std::unique_ptr<LightPowEngines> engines = nullptr,
                                       bool* seeding_failed = nullptr);

  HeaderStore(HeaderStore&&) noexcept;
  HeaderStore& operator=(HeaderStore&&) noexcept;
  ~HeaderStore();

  const NetworkParams& params() const { return *params_; }
  const Hash256& genesis_id() const { return genesis_id_; }

  // ---- Header acceptance ----
  LightResult<HeaderBatchOutcome> accept_headers(const std::vector<HeaderWithProof>& batch,
                                                 std::uint64_t now);
  // Checks a run that follows one stored header and stores all of it.
  LightResult<HeaderBatchOutcome> insert_header(const std::vector<HeaderWithProof>& batch,
                                                std::uint64_t now);
  const std::optional<PendingFork>& pending_fork() const { return pending_; }
  void drop_pending_fork() { pending_.reset(); }

  // ---- Records and lookups ----
  LightResult<std::optional<HeaderRecord>> header(const Hash256& id);
  LightResult<std::optional<BlockHeader>> block_header(const Hash256& id);
  LightResult<std::optional<std::uint64_t>> height_of(const Hash256& id);
  LightResult<Hash256> best();
  LightResult<Hash256> best_hash() { return best(); }  // the same, by its other name
  LightResult<std::optional<BlockTail>> tail(const Hash256& id);
  LightResult<std::optional<PeriodState>> period_state(const Hash256& id);
  LightResult<std::optional<Hash256>> node_key(std::string_view address);
  // The highest height above `above` and at most `at_most`, a multiple of
  // `interval`, holding a block with a period state or a derivation verdict
  // of this version for which `keep(height, block)` is true; none when no
  // such row is stored. The rows of every branch are read from the top
  // down, and reading stops at the first that `keep` takes. Relies on the
  // rows' height being their block's height, as every writer gives it.
  LightResult<std::optional<std::uint64_t>> highest_marked_period_where(
      std::uint64_t above, std::uint64_t at_most, std::uint64_t interval,
      const std::function<bool(std::uint64_t, const Hash256&)>& keep);
  // The highest height at most `at_most`, a multiple of `interval`, whose
  // active block has a period state or a derivation verdict of this
  // version; none for an interval of 0. Relies on the rows' height being
  // their block's height, as every writer of those rows gives it.
  LightResult<std::optional<std::uint64_t>> highest_marked_period(std::uint64_t at_most,
                                                                  std::uint64_t interval);
  LightResult<SeedState> seed_state(const HeaderRecord& rec);

  // ---- Best tips and the active chain ----
  LightResult<std::vector<Hash256>> best_tips(std::uint64_t n);
  LightResult<std::pair<std::uint64_t, Hash256>> active_tip();
  LightResult<std::optional<Hash256>> active_hash_at(std::uint64_t height);
  LightResult<bool> is_active(const Hash256& id);
  LightResult<std::uint64_t> ancestors(const Hash256& a, const Hash256& b);
  // (replaced, fork_height)
  LightResult<std::pair<bool, std::uint64_t>> switch_active(const Hash256& tip);
  // Bumped once by every committed switch that changed the active chain,
  // after its commit; shared with readers, who wait on it without the
  // store's lock. A moved store keeps its signal.
  std::shared_ptr<const GenerationSignal> active_changes() const { return active_changes_; }
  LightResult<std::vector<Hash256>> locator();

  // ---- Fork-point context ----
  LightResult<MultiState> algo_context(const Hash256& id);
  LightResult<std::vector<LaneEntry>> recent_times(const Hash256& id);
  LightResult<Hash256> ancestor_at(const Hash256& id, std::uint64_t height);
  // Runs the deferred RandomX checks, grouped by seed: (id, draw seed) each.
  LightResult<std::vector<std::pair<Hash256, Hash256>>> check_proof_of_work(DeferredProofs& proofs);

  // ---- Bookkeeping ----
  LightResult<std::optional<DerivationVerdict>> derivation(const Hash256& id);
  LightResult<void> save_derivation(const Hash256& id, std::uint64_t height, std::uint8_t status,
                                    std::string_view detail);
  LightResult<void> clear_derivation(const Hash256& id);
  LightResult<bool> is_invalid(const Hash256& id);
  LightResult<void> mark_invalid(const Hash256& id);
  LightResult<void> save_tail(const Hash256& id, std::uint64_t height, const BlockTail& tail);
  // The same for every row, in one transaction: all of them land or none.
  LightResult<void> save_tails(std::span<const TailRow> rows);
  LightResult<std::optional<std::uint8_t>> vote_check(const Hash256& child);
  LightResult<void> save_vote_check(const Hash256& child, std::uint64_t height,
                                    std::uint8_t outcome);
  // The same for every row, in one transaction: all of them land or none.
  LightResult<void> save_vote_checks(std::span<const VoteCheckRow> rows);
  LightResult<void> save_period(const Hash256& id, std::uint64_t height, const PeriodState& state);
  LightResult<void> prune_below(std::uint64_t height);
  LightResult<void> save_uncertain(const Hash256& id, const Hash256& child, bool cancelled);
  LightResult<std::vector<std::pair<std::uint64_t, Hash256>>> uncertain_on_active();
  LightResult<bool> is_downloaded(const Hash256& id);
  LightResult<void> save_downloaded(const Hash256& id, const std::vector<Hash256>& txids);
  LightResult<bool> is_confirmed(const Hash256& txid);
  LightResult<void> save_node_key(std::string_view address, const Hash256& key);
  LightResult<void> retain_node_keys(const std::vector<std::string>& addresses);
  LightResult<std::optional<std::uint64_t>> meta(std::string_view key);
  LightResult<void> set_meta(std::string_view key, std::uint64_t value);
  LightResult<void> lower_work_only_from(std::uint64_t height);
  LightResult<std::optional<Hash256>> draw_seed(const Hash256& id);

  // Runs `read` (a run of lookups returning a LightResult) inside one read
  // transaction, so its statements share one snapshot and one file lock
  // instead of taking both each; inside the transaction already open, when
  // one is. `read` must not save anything (the saves that open a
  // transaction of their own fail inside it). A failure of `read` is
  // answered as it is, after the transaction is rolled back.
  template <class F>
  auto reading(F&& read) -> decltype(read()) {
    if (sqlite3_get_autocommit(db_) == 0) return read();
    SOLVENBY_TRY(begin());
    auto r = read();
    if (!r) {
      rollback();
      return r;
    }
    if (auto c = exec("COMMIT"); !c) {
      rollback();
      return fail(std::move(c).error());
    }
    return r;
  }

  // The connection, for tests that damage rows or cut a run short.
  sqlite3* raw_db() const { return db_; }

 private:
  class Stmt;
  friend class Stmt;
  friend struct HeaderStoreAccess;

  HeaderStore(sqlite3* db, const NetworkParams& params, std::unique_ptr<LightPowEngines> engines,
              const Hash256& genesis_id);

  // A cached prepared statement for `text`, reset when the handle goes.
  LightResult<Stmt> stmt(std::string_view text);
  LightResult<void> exec(const char* text);
  LightResult<void> begin();
  void rollback();
  // Runs `write` in one transaction, committed when it and the commit
  // succeed, rolled back otherwise.
  template <class F>
  LightResult<void> in_transaction(F&& write) {
    SOLVENBY_TRY(begin());
    LightResult<void> r = write();
    if (r) r = exec("COMMIT");
    if (!r) rollback();
    return r;
  }

  LightResult<HeaderBatchOutcome> insert_in_transaction(const std::vector<HeaderWithProof>& batch,
                                                        std::uint64_t now);
  LightResult<std::pair<bool, std::uint64_t>> switch_in_transaction(const Hash256& tip);
  LightResult<HeaderBatchOutcome> accept_header(const std::vector<HeaderWithProof>& batch,
                                                std::uint64_t now);
  LightResult<HeaderRecord> required(const Hash256& id, const char* missing);
  LightResult<std::optional<Bytes>> meta_blob(std::string_view key);

  sqlite3* db_ = nullptr;
  const NetworkParams* params_ = nullptr;
  std::unique_ptr<LightPowEngines> engines_;
  Hash256 genesis_id_{};
  struct Cached {
    std::string text;
    sql::Statement stmt;
    bool busy = false;
  };
  std::list<Cached> cache_;  // most recently used first
  std::optional<PendingFork> pending_;
  // Answers of ancestor_at by (height, from id): a header's ancestor never
  // changes, so a walk that reaches a header asked about before stops there.
  std::map<std::pair<std::uint64_t, Hash256>, Hash256> ancestor_memo_;
  std::shared_ptr<GenerationSignal> active_changes_ = std::make_shared<GenerationSignal>();
};

// The block-time error a header check gives while the computer's clock is
// behind, and the general mapping of the consensus header errors.
LightError header_check_error(const BlockError& e);

// Whether start-up may set a store that failed to open aside: other network,
// older format, not a database or damaged, or a failed seeding of a new store.
bool may_set_aside(const LightError& e, bool seeding_failed);

// Start-up of light mode: creates `folder` as HeaderStore::open makes a
// missing folder, opens "headers.db" in it; when
// that fails for a reason may_set_aside accepts, renames the file (and its
// "-wal" and "-shm" files) with ".unreadable-" and `unix_now` appended,
// writes the note to `note` and opens a fresh store. Any other failure is
// returned as it is.
LightResult<HeaderStore> open_light_store(const std::filesystem::path& folder,
                                          const NetworkParams& params, std::uint64_t unix_now,
                                          std::string* note = nullptr);

}  // namespace solvenby
