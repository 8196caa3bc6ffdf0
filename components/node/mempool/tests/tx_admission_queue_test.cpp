// The admission queue over a scripted batch function: what a batch holds
// (several sources, the count bound, the gather time on a clock the test
// moves, sources that hold for their answers), each ticket's own outcome in
// order, a flooding source sharing the next batch with another and held to
// its bound, a source cut off at its last strike, and a stop while
// transactions wait.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/testing/eventually.h"
#include "node/mempool/tx_admission_queue.h"

namespace solvenby {
namespace {

using common_testing::eventually;

// A transaction told apart by its lock time.
Transaction tx(std::uint32_t label) {
  Transaction t;
  t.lock_time = label;
  return t;
}

Hash256 id_of(std::uint32_t label) {
  Hash256 h;
  h.bytes[0] = static_cast<std::uint8_t>(label);
  h.bytes[1] = static_cast<std::uint8_t>(label >> 8);
  return h;
}

// Admits every even label (answering id_of(label)) and refuses every odd
// one as conflicting, each through the batch's admit gate in order as the
// pool's batch does; records each batch's labels and the labels admitted.
// While `gate` is closed a batch waits in the function.
struct ScriptedBatches {
  Mutex mutex;
  std::vector<std::vector<std::uint32_t>> seen GUARDED_BY(mutex);
  std::vector<std::uint32_t> admitted_labels GUARDED_BY(mutex);
  std::shared_future<void> gate;

  TxAdmissionQueue::AdmitBatch function() {
    return [this](std::vector<Transaction> txs, const AdmitGate& admit_gate) {
      {
        MutexLock lock(mutex);
        std::vector<std::uint32_t> labels;
        for (const Transaction& t : txs) labels.push_back(t.lock_time);
        seen.push_back(std::move(labels));
      }
      if (gate.valid()) gate.wait();
      std::vector<AdmitOutcome> out;
      for (std::size_t i = 0; i < txs.size(); ++i) {
        const std::uint32_t label = txs[i].lock_time;
        if (auto r = admit_gate.refusal(i)) {
          out.push_back(fail(std::move(*r)));
        } else if (label % 2 == 0) {
          out.push_back(id_of(label));
          MutexLock lock(mutex);
          admitted_labels.push_back(label);
        } else {
          out.push_back(fail(MempoolError::conflicting_spend()));
        }
        admit_gate.note(i, out.back());
      }
      return out;
    };
  }
  std::vector<std::uint32_t> admitted() {
    MutexLock lock(mutex);
    return admitted_labels;
  }
  std::vector<std::vector<std::uint32_t>> batches() {
    MutexLock lock(mutex);
    return seen;
  }
  std::size_t count() {
    MutexLock lock(mutex);
    return seen.size();
  }
};

struct QueueFixture : ::testing::Test {
  ManualClock clock;
  ScriptedBatches script;
  std::promise<void> open;

  void close_gate() { script.gate = open.get_future().share(); }
  std::unique_ptr<TxAdmissionQueue> queue(TxAdmissionQueue::Limits limits) {
    auto q = std::make_unique<TxAdmissionQueue>(clock, script.function(), limits);
    EXPECT_TRUE(q->start());
    return q;
  }
};

TxAdmissionQueue::Limits limits(std::size_t batch, std::size_t per_source) {
  TxAdmissionQueue::Limits l;
  l.batch = batch;
  l.per_source = per_source;
  l.gather = std::chrono::milliseconds(2);
  return l;
}

TEST_F(QueueFixture, GathersSeveralSourcesIntoOneBatch) {
  auto q = queue(limits(4, 16));
  // The count bound: four from four sources make one batch, the clock
  // standing still.
  std::vector<std::shared_ptr<AdmissionTicket>> tickets;
  for (std::uint32_t s = 1; s <= 4; ++s) tickets.push_back(q->submit(s, tx(2 * s)));
  for (std::uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(tickets[s - 1]->take(), id_of(2 * s));
  ASSERT_EQ(script.batches(), (std::vector<std::vector<std::uint32_t>>{{2, 4, 6, 8}}));

  // Below the bound, with a source still sending: the batch waits for the
  // gather time to pass on the clock.
  auto a = q->submit(1, tx(10));
  auto b = q->submit(2, tx(12));
  q->hold_for_answers(1);
  EXPECT_FALSE(a->ready());
  clock.advance(std::chrono::milliseconds(2));
  EXPECT_EQ(a->take(), id_of(10));
  EXPECT_EQ(b->take(), id_of(12));
  EXPECT_EQ(script.batches().back(), (std::vector<std::uint32_t>{10, 12}));

  // Every source with something waiting holds for its answers, but source
  // 2 of the last batch has not come back: the batch waits for it...
  auto c = q->submit(1, tx(14));
  q->hold_for_answers(1);
  EXPECT_FALSE(c->ready());
  // ...and once it is back and holds too, there is no reason to wait, and
  // no clock moves.
  auto d = q->submit(2, tx(16));
  q->hold_for_answers(2);
  EXPECT_EQ(c->take(), id_of(14));
  EXPECT_EQ(d->take(), id_of(16));
  EXPECT_EQ(script.batches().back(), (std::vector<std::uint32_t>{14, 16}));
  // A source that does not come back delays the next batch by the gather
  // time at most.
  auto e = q->submit(3, tx(18));
  q->hold_for_answers(3);
  EXPECT_FALSE(e->ready());
  clock.advance(std::chrono::milliseconds(2));
  EXPECT_EQ(e->take(), id_of(18));
  EXPECT_EQ(q->batches(), 4u);
}

TEST_F(QueueFixture, EachTicketAnswersItsOwnOutcomeInOrder) {
  auto q = queue(limits(64, 64));
  std::vector<std::shared_ptr<AdmissionTicket>> tickets;
  for (std::uint32_t i = 0; i < 7; ++i) tickets.push_back(q->submit(5, tx(100 + i)));
  q->hold_for_answers(5);
  for (std::uint32_t i = 0; i < 7; ++i) {
    AdmitOutcome got = tickets[i]->take();
    if ((100 + i) % 2 == 0) {
      EXPECT_EQ(got, id_of(100 + i)) << i;
    } else {
      ASSERT_FALSE(got) << i;
      EXPECT_EQ(got.error(), MempoolError::conflicting_spend()) << i;
    }
  }
  EXPECT_EQ(script.batches(),
            (std::vector<std::vector<std::uint32_t>>{{100, 101, 102, 103, 104, 105, 106}}));
  // The blocking form, the source alone.
  EXPECT_EQ(q->admit(5, tx(200)), id_of(200));
  EXPECT_FALSE(q->admit(5, tx(201)));
}

TEST_F(QueueFixture, AFloodingSourceSharesTheNextBatchAndStaysWithinItsBound) {
  close_gate();
  auto q = queue(limits(4, 8));
  // The first batch is under way (held in the batch function)...
  std::vector<std::shared_ptr<AdmissionTicket>> first;
  for (std::uint32_t i = 0; i < 4; ++i) first.push_back(q->submit(1, tx(i * 2)));
  ASSERT_TRUE(eventually([&] { return script.count() == 1; }));
  // ...while source 1 floods: its lane fills to its bound and the rest of
  // the flood waits in submit on the flooding thread.
  std::vector<std::shared_ptr<AdmissionTicket>> flood;
  std::thread flooder([&] {
    for (std::uint32_t i = 0; i < 20; ++i) flood.push_back(q->submit(1, tx(1000 + 2 * i)));
  });
  ASSERT_TRUE(eventually([&] { return q->waiting() == 8; }));
  // Another source's one transaction, after the flood.
  auto other = q->submit(2, tx(500));
  EXPECT_EQ(q->waiting(), 9u);
  open.set_value();
  EXPECT_EQ(other->take(), id_of(500));
  q->idle(2);
  const auto batches = script.batches();
  ASSERT_GE(batches.size(), 2u);
  EXPECT_EQ(batches[1], (std::vector<std::uint32_t>{1000, 500, 1002, 1004}));
  flooder.join();
  // The flood's last transactions go once the flooder waits for them.
  q->hold_for_answers(1);
  q->idle(1);
  for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(flood[i]->take(), id_of(1000 + 2 * i)) << i;
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(first[i]->take(), id_of(i * 2));
}

TEST_F(QueueFixture, NothingQueuedAfterASourcesLastStrikeIsAdmitted) {
  auto l = limits(64, 64);
  l.strike = [](const AdmitOutcome& a) { return !a; };  // every refusal (odd labels)
  auto q = queue(l);
  // Two strikes left: the second strike cuts source 1 off, and what comes
  // after it in the same batch is refused unadmitted. Source 2 beside it is
  // untouched.
  std::vector<std::shared_ptr<AdmissionTicket>> one;
  for (std::uint32_t label : {1, 2, 3, 4, 6}) one.push_back(q->submit(1, tx(label), 2));
  auto two = q->submit(2, tx(8), 2);
  q->hold_for_answers(1);
  q->hold_for_answers(2);
  EXPECT_FALSE(one[0]->take());
  EXPECT_EQ(one[1]->take(), id_of(2));
  EXPECT_EQ(two->take(), id_of(8));
  q->idle(2);
  EXPECT_FALSE(one[2]->take());
  for (std::size_t i : {3u, 4u}) {
    AdmitOutcome got = one[i]->take();
    ASSERT_FALSE(got) << i;
    EXPECT_EQ(got.error(), admission_struck()) << i;
  }
  EXPECT_EQ(script.batches(), (std::vector<std::vector<std::uint32_t>>{{1, 8, 2, 3, 4, 6}}));
  EXPECT_EQ(script.admitted(), (std::vector<std::uint32_t>{8, 2}));
}

TEST_F(QueueFixture, WhatASourceQueuesWhileItsLastStrikeIsUnderWayIsRefused) {
  auto l = limits(64, 64);
  l.strike = [](const AdmitOutcome& a) { return !a; };
  close_gate();
  auto q = queue(l);
  // One strike left, and it is in the batch under way: what the source
  // queues meanwhile is refused once that batch answers, never admitted,
  // and a later source's batch goes on.
  auto first = q->submit(1, tx(1), 1);
  q->hold_for_answers(1);
  ASSERT_TRUE(eventually([&] { return script.count() == 1; }));
  auto late = q->submit(1, tx(2));
  auto other = q->submit(2, tx(4), 1);
  q->hold_for_answers(1);
  q->hold_for_answers(2);
  open.set_value();
  EXPECT_FALSE(first->take());
  AdmitOutcome got = late->take();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), admission_struck());
  EXPECT_EQ(other->take(), id_of(4));
  EXPECT_EQ(script.admitted(), (std::vector<std::uint32_t>{4}));
}

// A source that comes with no strikes left is refused whatever it queues,
// and the queue keeps nothing of it: sessions of peers at their ban leave no
// trace however many come.
TEST_F(QueueFixture, ASourceWithNoStrikesLeftIsRefusedAndLeavesNothingBehind) {
  auto l = limits(64, 64);
  l.strike = [](const AdmitOutcome& a) { return !a; };
  auto q = queue(l);
  for (std::uint64_t source = 1; source <= 3; ++source) {
    AdmitOutcome got = q->submit(source, tx(2), 0)->take();
    ASSERT_FALSE(got) << source;
    EXPECT_EQ(got.error(), admission_struck()) << source;
  }
  EXPECT_EQ(q->sources(), 0u);
  EXPECT_EQ(q->waiting(), 0u);
  EXPECT_EQ(q->admit(4, tx(4)), id_of(4));
  EXPECT_EQ(script.admitted(), (std::vector<std::uint32_t>{4}));
}

TEST_F(QueueFixture, StopRefusesWhatWaitsAndLetsTheRunningBatchAnswer) {
  close_gate();
  auto q = queue(limits(2, 8));
  auto running_a = q->submit(1, tx(2));
  auto running_b = q->submit(2, tx(4));
  ASSERT_TRUE(eventually([&] { return script.count() == 1; }));
  auto waiting_a = q->submit(1, tx(6));
  auto waiting_b = q->submit(3, tx(8));
  std::thread stopper([&] { q->stop(); });
  for (auto* t : {&waiting_a, &waiting_b}) {
    AdmitOutcome got = (*t)->take();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), admission_stopped());
    EXPECT_EQ(got.error().message(), "the node is stopping");
  }
  open.set_value();
  stopper.join();
  EXPECT_EQ(running_a->take(), id_of(2));
  EXPECT_EQ(running_b->take(), id_of(4));
  // Later submits are refused at once; stop again changes nothing.
  AdmitOutcome late = q->admit(1, tx(10));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), admission_stopped());
  q->stop();
  EXPECT_EQ(script.count(), 1u);
}

TEST_F(QueueFixture, BeforeStartTheCallerAdmitsItself) {
  TxAdmissionQueue q(clock, script.function(), limits(8, 8));
  EXPECT_EQ(q.admit(1, tx(2)), id_of(2));
  EXPECT_FALSE(q.admit(1, tx(3)));
  EXPECT_EQ(script.batches(), (std::vector<std::vector<std::uint32_t>>{{2}, {3}}));
  EXPECT_EQ(q.batches(), 0u);
}

}  // namespace
}  // namespace solvenby
