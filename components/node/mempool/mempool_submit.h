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

#include <functional>
#include <span>
#include <vector>

#include "common/mutex.h"
#include "consensus/crypto/signatures.h"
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

// Many transactions at once (a peer's batch, a benchmark): the context-free
// checks run through `parallel` before any lock; under the chain lock every
// input coin is read through `parallel`, then each transaction is resolved
// with them under the pool lock too; all signatures are verified through
// `parallel` with no lock held; then, under the chain lock, the coins are
// read again through `parallel` if a commit came between (else the first
// reads still hold) and each transaction is inserted in order under the
// pool lock (one whose verification went stale is checked again there). One
// answer per transaction, in order.
template <class ChainHost>
std::vector<Result<Hash256, MempoolError>> submit_transactions(
    ChainHost& chain, LockedMempool& pool, std::vector<Transaction> txs,
    const signatures::ParallelFor& parallel) {
  std::vector<std::optional<Result<Hash256, MempoolError>>> answers(txs.size());
  std::vector<std::optional<ResolvedTx>> resolved(txs.size());
  std::vector<TxPrecheck> prechecks(txs.size());
  signatures::run_loop(parallel, txs.size(),
                       [&](std::size_t i) { prechecks[i] = TxPrecheck::of(txs[i]); });
  // Reads of one hold of the chain lock, good in a later hold only while no
  // commit came between.
  std::vector<InputReads> reads(txs.size());
  std::uint64_t read_at = 0;
  chain.with_chain([&](ChainState& cs) {
    read_at = cs.coin_commits();
    signatures::run_loop(parallel, txs.size(),
                         [&](std::size_t i) { reads[i] = mempool::read_inputs(txs[i], cs); });
    MutexLock lock(pool.mutex);
    for (std::size_t i = 0; i < txs.size(); ++i) {
      auto r = mempool::resolve_inputs(pool.pool, txs[i], cs, &prechecks[i], &reads[i]);
      if (r) {
        resolved[i] = std::move(*r);
      } else {
        answers[i] = Result<Hash256, MempoolError>(fail(std::move(r).error()));
      }
    }
  });
  std::vector<VerifiedTx> verified(txs.size());
  signatures::run_loop(parallel, txs.size(), [&](std::size_t i) {
    if (resolved[i]) {
      verified[i] = mempool::verify_signatures(std::move(*resolved[i]), txs[i], &prechecks[i]);
    }
  });
  chain.with_chain([&](ChainState& cs) {
    if (cs.coin_commits() != read_at) {
      signatures::run_loop(parallel, txs.size(), [&](std::size_t i) {
        reads[i] = answers[i] ? InputReads{} : mempool::read_inputs(txs[i], cs);
      });
    }
    MutexLock lock(pool.mutex);
    for (std::size_t i = 0; i < txs.size(); ++i) {
      if (answers[i]) continue;
      answers[i] = pool.pool.check_records_on_tip(std::move(txs[i]), cs, &verified[i],
                                                  &prechecks[i], &reads[i]);
    }
  });
  std::vector<Result<Hash256, MempoolError>> out;
  out.reserve(answers.size());
  for (auto& a : answers) out.push_back(std::move(*a));
  return out;
}

}  // namespace solvenby
