// TxAdmissionQueue: the node's one road of transactions into the pool.
// Whoever has a transaction (a peer's session, the wallet, the console)
// queues it under a source number and gets a ticket; one thread gathers what
// is waiting from every source and admits it in one batch (the batch path of
// mempool_submit.h, spreading the signature checks over every core), then
// answers each ticket with its own outcome, as one submit of that
// transaction alone would have answered it.
//
// A batch starts once `batch` transactions wait, once the oldest has waited
// `gather` by the clock, or at once when every source with something waiting
// said it sends nothing more until it has its answers (`hold_for_answers`)
// and every source the last batch emptied has come back since or gone idle
// (`idle`): a session back first with its next transactions does not start
// a batch of its own while the others are still settling theirs.
// It takes round the sources in turn, one transaction each, so a source that
// floods shares every batch with the others: a transaction of any source is
// in the first batch that starts after it came, while fewer sources than
// `batch` wait. Each source keeps at most `per_source` transactions waiting;
// a further submit from it waits for room (so memory stays bounded by the
// sources, and a flood slows only its own sender). A source that submits
// tells the queue when it goes idle; until then (or its next submit) the
// others' batches wait for it, `gather` at most.
//
// A source may have strikes: outcomes the `strike` limit marks (a peer's
// broken signatures), of which it may collect so many before it is cut off.
// The batch function sees each answer become final in batch order through
// the batch's AdmitGate, which refuses unadmitted (admission_struck())
// whatever of a source comes after its last strike, in that batch or
// queued: with any number queued, nothing after the transaction that cuts
// it off is admitted, as when each waited for the last.
//
// Before start() every submit is admitted on the caller's thread through the
// same batch function; after stop() every waiting and later transaction is
// refused with "the node is stopping" (a chain error of kind Refused).
//
// Lock order: the queue's lock, then a ticket's lock; neither is held while
// the batch runs, so the batch function may take the chain and pool locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "consensus/primitives/transaction.h"
#include "node/mempool/admit_gate.h"
#include "node/mempool/mempool_error.h"

namespace solvenby {

using AdmitOutcome = Result<Hash256, MempoolError>;

// The refusal of a transaction the queue will never admit.
MempoolError admission_stopped();
// The refusal of a transaction queued after its source's last strike.
MempoolError admission_struck();

// One transaction's outcome, given once.
class AdmissionTicket {
 public:
  // Waits for the outcome and hands it over (once).
  AdmitOutcome take() EXCLUDES(mutex_);
  bool ready() EXCLUDES(mutex_);
  void give(AdmitOutcome outcome) EXCLUDES(mutex_);

  // A ticket answered already.
  static std::shared_ptr<AdmissionTicket> answered(AdmitOutcome outcome);

 private:
  Mutex mutex_;
  CondVar given_;
  std::optional<AdmitOutcome> outcome_ GUARDED_BY(mutex_);
};

class TxAdmissionQueue {
 public:
  // Admits the transactions in their order, one answer each in that order,
  // each settled through the gate as its answer becomes final.
  using AdmitBatch =
      std::function<std::vector<AdmitOutcome>(std::vector<Transaction>, const AdmitGate&)>;

  struct Limits {
    std::size_t batch = 4'096;
    std::size_t per_source = 256;
    std::chrono::steady_clock::duration gather = std::chrono::milliseconds(2);
    // Whether an outcome is a strike against its source; none: no strikes.
    std::function<bool(const AdmitOutcome&)> strike;
  };
  static constexpr std::uint64_t kNoStrikeLimit = ~std::uint64_t{0};

  TxAdmissionQueue(const Clock& clock, AdmitBatch admit, Limits limits);
  TxAdmissionQueue(const Clock& clock, AdmitBatch admit)
      : TxAdmissionQueue(clock, std::move(admit), Limits{}) {}
  // Stops.
  ~TxAdmissionQueue();
  TxAdmissionQueue(const TxAdmissionQueue&) = delete;
  TxAdmissionQueue& operator=(const TxAdmissionQueue&) = delete;

  // Starts the queue's thread; false when it cannot start (submits are
  // then still admitted, on the caller's thread). Once only.
  bool start() EXCLUDES(mutex_);
  // Refuses what waits, lets the batch under way finish and answer, and
  // joins the thread. Idempotent; not from within the batch function.
  void stop() EXCLUDES(mutex_);

  // Queues `tx` from `source`; the ticket answers its outcome. `strikes`:
  // how many strikes the source has left, taken when nothing of it is
  // queued or under way (the queue counts on from there).
  std::shared_ptr<AdmissionTicket> submit(std::uint64_t source, Transaction tx,
                                          std::uint64_t strikes = kNoStrikeLimit) EXCLUDES(mutex_);
  // `source` sends nothing more until its tickets are answered: a batch
  // need not wait for it. A later submit from it takes this back.
  void hold_for_answers(std::uint64_t source) EXCLUDES(mutex_);
  // `source` has nothing more to send for now: a batch need not wait for
  // it to come back.
  void idle(std::uint64_t source) EXCLUDES(mutex_);
  // submit, hold_for_answers, the outcome, then idle.
  AdmitOutcome admit(std::uint64_t source, Transaction tx);

  // Transactions waiting for a batch (not those under way).
  std::size_t waiting() EXCLUDES(mutex_);
  // Sources with something waiting or under way.
  std::size_t sources() EXCLUDES(mutex_);
  // Batches admitted so far.
  std::uint64_t batches() EXCLUDES(mutex_);

 private:
  struct Item {
    Transaction tx;
    std::shared_ptr<AdmissionTicket> ticket;
    Clock::TimePoint at;
    std::uint64_t source = 0;
  };
  // A source's queue, kept while anything of it waits or is under way.
  struct Lane {
    std::deque<Item> items;
    bool holding = false;           // its source waits for answers
    std::uint64_t under_way = 0;    // taken into a batch, not yet answered
    std::uint64_t strikes_left = kNoStrikeLimit;
  };

  void run() EXCLUDES(mutex_);
  // Whether the batch may start now, and until when it may wait if not.
  bool due(Clock::TimePoint now, Clock::TimePoint& until) REQUIRES(mutex_);
  std::vector<Item> take_batch() REQUIRES(mutex_);
  std::vector<AdmitOutcome> run_batch(std::vector<Transaction> txs, const AdmitGate& gate);
  // The gate of a batch: each source's strikes counted in batch order from
  // what it had left, and its transactions after the last one refused.
  AdmitGate strike_gate(const std::vector<Item>& batch) REQUIRES(mutex_);
  // Counts the batch's outcomes to their lanes (strikes included) and
  // answers them, and refuses what a source queued after its last strike.
  void answer(std::vector<Item> batch, std::vector<AdmitOutcome> outcomes) EXCLUDES(mutex_);

  const Clock& clock_;
  AdmitBatch admit_;
  const Limits limits_;

  Mutex mutex_;
  CondVar changed_;  // items came, a source holds, or stop
  CondVar room_;     // a lane was taken from, or stop
  enum class State { Idle, Running, Stopped };
  State state_ GUARDED_BY(mutex_) = State::Idle;
  std::map<std::uint64_t, Lane> lanes_ GUARDED_BY(mutex_);
  // Sources the last batch emptied that have neither submitted since nor
  // gone idle.
  std::set<std::uint64_t> returning_ GUARDED_BY(mutex_);
  std::size_t waiting_ GUARDED_BY(mutex_) = 0;
  std::uint64_t next_lane_ GUARDED_BY(mutex_) = 0;  // where the next batch's round starts
  std::uint64_t batches_ GUARDED_BY(mutex_) = 0;
  Mutex join_mutex_ ACQUIRED_BEFORE(mutex_);  // start and stop, one at a time
  std::thread thread_ GUARDED_BY(join_mutex_);
};

}  // namespace solvenby
