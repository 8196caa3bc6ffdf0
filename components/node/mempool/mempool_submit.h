// The admission protocol of one transaction (the node's submit operation
// and its per-peer handler): read the input coins under the chain lock, then
// resolve with them under the chain and pool locks (the pool lock is never
// held across a store read), verify signatures with no lock held, prove
// under the chain lock that the tip and the coins are unchanged (no commit
// since the resolve proves it without reading again; at most three
// attempts, the third going on with a stale verification that the last step
// then redoes), and insert under both locks. Chain lock first, pool lock
// second, always.
//
// `ChainHost` is anything with `with_chain(f)` running f(ChainState&) under
// the chain lock and answering f's result (Node, LockedChain).
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "common/hash256.h"
#include "common/mutex.h"
#include "consensus/crypto/signatures.h"
#include "node/mempool/admit_gate.h"
#include "node/mempool/mempool.h"

namespace solvenby {

// The pool behind its lock (after the chain lock, never before it).
struct LockedMempool {
  explicit LockedMempool(std::uint64_t byte_cap = Mempool::kByteCap) : pool(byte_cap) {}
  Mutex mutex;
  Mempool pool GUARDED_BY(mutex);

  template <class F>
  decltype(auto) with_pool(F&& f) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    return std::forward<F>(f)(pool);
  }
  // The pool for reading on other threads while the caller holds the lock
  // and waits for them to finish (a loop's threads under the caller's hold).
  const Mempool& held() const REQUIRES(mutex) { return pool; }
  // The pool's published size, read without the lock (an atomic of the pool).
  std::size_t published_size() const NO_THREAD_SAFETY_ANALYSIS { return pool.published_size(); }
};

// A chain state behind a lock of its own, for callers without a Node.
class LockedChain {
 public:
  explicit LockedChain(ChainState& chain) : chain_(chain) {}
  template <class F>
  decltype(auto) with_chain(F&& f) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return std::forward<F>(f)(chain_);
  }
  // Runs f(ChainState&) under the chain lock only if no one holds it, and
  // says whether it ran: for the body of a loop, which must never wait for
  // the lock (its holder may be waiting for the loop's threads). f must not
  // throw.
  template <class F>
  bool try_with_chain(F&& f) EXCLUDES(mutex_) {
    if (!mutex_.try_lock()) return false;
    std::forward<F>(f)(chain_);
    mutex_.unlock();
    return true;
  }

 private:
  Mutex mutex_;
  ChainState& chain_ GUARDED_BY(mutex_);
};

struct SubmitHooks {
  // Called after each verification, with no lock held, with the attempt
  // number (1 to 3); tests move the tip here.
  std::function<void(int attempt)> after_verify;
};

inline constexpr int kMaxSubmitAttempts = 3;

template <class ChainHost>
Result<Hash256, MempoolError> submit_transaction(ChainHost& chain, LockedMempool& pool,
                                                 Transaction tx, const SubmitHooks& hooks = {}) {
  const TxPrecheck precheck = TxPrecheck::of(tx);
  for (int attempt = 1;; ++attempt) {
    InputReads reads;
    std::uint64_t read_at = 0;
    auto resolved = chain.with_chain([&](ChainState& cs) {
      read_at = cs.coin_commits();
      reads = mempool::read_inputs(tx, cs);
      MutexLock lock(pool.mutex);
      return mempool::resolve_inputs(pool.pool, tx, cs, &precheck, &reads);
    });
    if (!resolved) return fail(std::move(resolved).error());
    VerifiedTx verified = mempool::verify_signatures(std::move(*resolved), tx, &precheck);
    if (hooks.after_verify) hooks.after_verify(attempt);
    // Answers the final result, or nothing to try again.
    auto step = chain.with_chain(
        [&](ChainState& cs) -> std::optional<Result<Hash256, MempoolError>> {
          // No commit since the resolve: the tip and every coin are as
          // verified, and the reads made then still hold.
          if (!verified.matched || cs.coin_commits() != read_at) {
            auto fresh = mempool::check_conflicts(verified, tx, cs);
            if (!fresh) return Result<Hash256, MempoolError>(fail(std::move(fresh).error()));
            if (!*fresh && attempt < kMaxSubmitAttempts) return std::nullopt;
            reads = mempool::read_inputs(tx, cs);
          }
          MutexLock lock(pool.mutex);
          return pool.pool.check_records_on_tip(std::move(tx), cs, &verified, &precheck, &reads);
        });
    if (step) return std::move(*step);
  }
}

// A chain host that can also run f(ChainState&) under the chain lock only if
// the lock is free (`try_with_chain(f)`, true when f ran): the batch path
// then inserts while it still checks signatures.
template <class ChainHost>
concept TryChainHost = requires(ChainHost& host, void (*f)(ChainState&)) {
  { host.try_with_chain(f) } -> std::same_as<bool>;
};

// The transactions one of the batch's threads inserts in one hold of the
// chain and pool locks while the batch's signature checks go on.
inline constexpr std::size_t kInsertRun = 64;

// Many transactions at once (a peer's batch, a benchmark): their ids run
// through `parallel` before any lock; under the chain lock every input coin
// is read through `parallel`, then, under the pool lock too, every
// transaction is resolved through `parallel` against the pool as it
// stands; the rest of the context-free checks and all signatures are
// verified through `parallel` with no lock held,
// and meanwhile (for a TryChainHost) each run of kInsertRun verified
// transactions at the front is inserted in order by one of the loop's
// threads, in a hold of both locks it takes only when both are free, while
// no commit came since the reads (so the reads still hold). The caller
// inserts what is left in a last hold, reading the coins again
// through `parallel` if a commit came between (one whose verification went
// stale is checked again there). Inserts go in batch order, so of two
// spends of one coin the earlier wins. One answer per transaction, in
// order; `gate` sees each answer become final in that order, and may refuse
// a transaction in its place before it is inserted.
// With `prechecks` (TxPrecheck::ids_of or ::of of each transaction, in
// order) made already. The verdicts and keys of unfinished prechecks are
// made in the signature loop, and a verdict that fails takes the place of
// whatever the policy answered from the verdict's place on, so the answers
// are those of prechecks made first. The per-transaction state is freed
// through `parallel` before the answers go back.
template <class ChainHost>
std::vector<Result<Hash256, MempoolError>> submit_transactions(
    ChainHost& chain, LockedMempool& pool, std::vector<Transaction> txs,
    std::vector<TxPrecheck> prechecks, const signatures::ParallelFor& parallel,
    const AdmitGate& gate = {}) {
  const std::size_t n = txs.size();
  if (prechecks.size() != n) {
    prechecks.assign(n, TxPrecheck{});
    signatures::run_pieces(parallel, n, 4,
                           [&](std::size_t i) { prechecks[i] = TxPrecheck::ids_of(txs[i]); });
  }
  // Refusals made past the verdict's place while the verdict was not made.
  std::vector<char> past_verdict(n, 0);
  std::vector<std::optional<Result<Hash256, MempoolError>>> answers(n);
  std::vector<std::optional<ResolvedTx>> resolved(n);
  // Reads of one hold of the chain lock, good in a later hold only while no
  // commit came between.
  std::vector<InputReads> reads(n);
  std::uint64_t read_at = 0;
  chain.with_chain([&](ChainState& cs) {
    read_at = cs.coin_commits();
    signatures::run_pieces(parallel, n, 4,
                           [&](std::size_t i) { reads[i] = mempool::read_inputs(txs[i], cs); });
    MutexLock lock(pool.mutex);
    // The resolve only reads the pool: the loop's threads read it through
    // this reference while this thread holds the pool lock and waits for
    // the loop to end.
    const Mempool& held = pool.held();
    signatures::run_pieces(parallel, n, 8, [&](std::size_t i) {
      bool past = false;
      auto r = mempool::resolve_inputs(held, txs[i], cs, &prechecks[i], &reads[i], &past);
      if (r) {
        resolved[i] = std::move(*r);
      } else {
        answers[i] = Result<Hash256, MempoolError>(fail(std::move(r).error()));
        past_verdict[i] = past && !prechecks[i].checked;
      }
    });
  });
  std::vector<VerifiedTx> verified(n);
  // The front of the batch: items below `inserted` are answered. Whoever
  // holds `inserting` moves it over verified runs; `checked[i]` is set once
  // verified[i] is written.
  std::vector<std::atomic<bool>> checked(n);
  Mutex inserting;
  std::size_t inserted = 0;  // under `inserting`
  bool stale = false;        // under `inserting`: a commit came since the reads
  auto insert_ready = [&] {
    if constexpr (TryChainHost<ChainHost>) {
      while (inserting.try_lock()) {
        const std::size_t from = inserted;
        std::size_t to = from;
        while (to < n && to - from < kInsertRun && checked[to].load(std::memory_order_acquire)) {
          ++to;
        }
        bool done = false;
        if (!stale && to - from == kInsertRun) {
          // Neither lock is waited for here: a holder may be waiting for
          // this loop's threads to run a loop of its own on them. A busy
          // lock leaves the run to the next check or to the caller.
          chain.try_with_chain([&](ChainState& cs) {
            if (cs.coin_commits() != read_at) {
              stale = true;
              return;
            }
            if (!pool.mutex.try_lock()) return;
            for (std::size_t i = from; i < to; ++i) {
              if (auto r = gate.refusal(i)) {
                answers[i] = Result<Hash256, MempoolError>(fail(std::move(*r)));
              } else if (!answers[i]) {
                answers[i] = pool.pool.check_records_on_tip(std::move(txs[i]), cs, &verified[i],
                                                            &prechecks[i], &reads[i]);
              }
              gate.note(i, *answers[i]);
            }
            pool.mutex.unlock();
            done = true;
          });
          if (done) inserted = to;
        }
        inserting.unlock();
        // A run whose last item was checked while this thread held
        // `inserting` waits for the next item checked, or for the caller.
        if (!done) return;
        // The run's own state is this thread's alone now: freed here,
        // beside the checks still running, rather than after them.
        for (std::size_t i = from; i < to; ++i) {
          prechecks[i] = TxPrecheck{};
          reads[i] = InputReads{};
          verified[i] = VerifiedTx{};
        }
      }
    }
  };
  signatures::run_loop(parallel, n, [&](std::size_t i) {
    if (resolved[i] || past_verdict[i]) {
      prechecks[i].finish(txs[i]);
      if (!prechecks[i].verdict) {
        answers[i] = Result<Hash256, MempoolError>(
            fail(MempoolError::invalid(prechecks[i].verdict.error())));
      } else if (resolved[i]) {
        verified[i] = mempool::verify_signatures(std::move(*resolved[i]), txs[i], &prechecks[i]);
      }
    }
    checked[i].store(true, std::memory_order_release);
    insert_ready();
  });
  chain.with_chain([&](ChainState& cs) {
    if (cs.coin_commits() != read_at) {
      signatures::run_pieces(parallel, n - inserted, 4, [&](std::size_t k) {
        const std::size_t i = inserted + k;
        reads[i] = answers[i] ? InputReads{} : mempool::read_inputs(txs[i], cs);
      });
    }
    MutexLock lock(pool.mutex);
    for (std::size_t i = inserted; i < n; ++i) {
      if (auto r = gate.refusal(i)) {
        answers[i] = Result<Hash256, MempoolError>(fail(std::move(*r)));
      } else if (!answers[i]) {
        answers[i] = pool.pool.check_records_on_tip(std::move(txs[i]), cs, &verified[i],
                                                    &prechecks[i], &reads[i]);
      }
      gate.note(i, *answers[i]);
    }
  });
  // What is left of each transaction (the runs inserted during the checks
  // freed theirs already) goes on every thread rather than on this one.
  signatures::run_pieces(parallel, n - inserted, 16, [&](std::size_t k) {
    const std::size_t i = inserted + k;
    prechecks[i] = TxPrecheck{};
    resolved[i].reset();
    reads[i] = InputReads{};
    verified[i] = VerifiedTx{};
    txs[i] = Transaction{};
  });
  std::vector<Result<Hash256, MempoolError>> out;
  out.reserve(n);
  for (auto& a : answers) out.push_back(std::move(*a));
  return out;
}

template <class ChainHost>
std::vector<Result<Hash256, MempoolError>> submit_transactions(
    ChainHost& chain, LockedMempool& pool, std::vector<Transaction> txs,
    const signatures::ParallelFor& parallel, const AdmitGate& gate = {}) {
  return submit_transactions(chain, pool, std::move(txs), {}, parallel, gate);
}

namespace detail {

// The txids of a batch's prechecks in an open-addressed table of their
// indices, made in one allocation on the batch's own thread (a node-based
// set of a few thousand ids cost a quarter of a millisecond there, with
// every worker waiting).
class TxidTable {
 public:
  explicit TxidTable(const std::vector<TxPrecheck>& prechecks) : prechecks_(prechecks) {
    std::size_t size = 16;
    while (size < 2 * prechecks.size()) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < prechecks.size(); ++i) {
      std::size_t at = Hash256Hasher{}(prechecks[i].txid) & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = i + 1;
    }
  }
  bool contains(const Hash256& txid) const {
    for (std::size_t at = Hash256Hasher{}(txid) & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
      if (prechecks_[slots_[at] - 1].txid == txid) return true;
    }
    return false;
  }

 private:
  const std::vector<TxPrecheck>& prechecks_;
  std::vector<std::size_t> slots_;  // index + 1 of a precheck; 0: empty
  std::size_t mask_ = 0;
};

}  // namespace detail

// Transactions in the order they came, where one may spend the outputs of
// another before it (a parent and its child from one peer): cut into runs in
// which none spends an earlier one of its own run, each admitted after the
// one before, so every answer is the one the transactions submitted one by
// one in that order get. A run of one goes through submit_transaction; a
// batch in which no transaction spends another of the batch is one run.
// `gate` as for submit_transactions, over the whole batch's order.
template <class ChainHost>
std::vector<Result<Hash256, MempoolError>> submit_in_order(ChainHost& chain, LockedMempool& pool,
                                                           std::vector<Transaction> txs,
                                                           const signatures::ParallelFor& parallel,
                                                           const AdmitGate& gate = {}) {
  const std::size_t n = txs.size();
  // Every transaction's ids at once, on the batch's threads (the rest of
  // the context-free check comes beside the signatures); the txids find the
  // spends within the batch.
  std::vector<TxPrecheck> prechecks(n);
  signatures::run_pieces(parallel, n, 4,
                         [&](std::size_t i) { prechecks[i] = TxPrecheck::ids_of(txs[i]); });
  const detail::TxidTable batch_ids(prechecks);
  // Whether a transaction spends an output of one in the batch (the lookups
  // only read the table).
  std::vector<char> spends_batch(n, 0);
  std::atomic<bool> any{false};
  signatures::run_pieces(parallel, n, 64, [&](std::size_t i) {
    for (const TxInput& in : txs[i].inputs) {
      if (batch_ids.contains(in.prevout.txid)) {
        spends_batch[i] = 1;
        any.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  if (!any.load(std::memory_order_relaxed) && n > 1) {
    return submit_transactions(chain, pool, std::move(txs), std::move(prechecks), parallel, gate);
  }
  std::vector<Result<Hash256, MempoolError>> out;
  out.reserve(n);
  std::vector<Transaction> run;
  std::vector<TxPrecheck> run_prechecks;
  std::unordered_set<Hash256, Hash256Hasher> run_ids;
  const auto admit_run = [&] {
    const std::size_t at = out.size();
    if (run.size() == 1) {
      if (auto r = gate.refusal(at)) {
        out.push_back(fail(std::move(*r)));
      } else {
        out.push_back(submit_transaction(chain, pool, std::move(run.front())));
      }
      gate.note(at, out.back());
    } else if (!run.empty()) {
      for (auto& a : submit_transactions(chain, pool, std::move(run), std::move(run_prechecks),
                                         parallel, gate.shifted(at))) {
        out.push_back(std::move(a));
      }
    }
    run.clear();
    run_prechecks.clear();
    run_ids.clear();
  };
  for (std::size_t t = 0; t < n; ++t) {
    bool spends_run = false;
    if (spends_batch[t]) {
      for (const TxInput& in : txs[t].inputs) {
        spends_run = spends_run || run_ids.contains(in.prevout.txid);
      }
    }
    if (spends_run) admit_run();
    run_ids.insert(prechecks[t].txid);
    run.push_back(std::move(txs[t]));
    run_prechecks.push_back(std::move(prechecks[t]));
  }
  admit_run();
  return out;
}

}  // namespace solvenby
