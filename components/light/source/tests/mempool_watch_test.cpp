// The mempool watch: the view's merge rules on their own, and refreshes
// from scripted nodes that list and hand out transactions.
#include "light/source/mempool_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "light/testing/client_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using test::NodeSession;
using test::ScriptedNode;

// `n` goes into both the lock time and the amount, so different numbers give transactions with
// different ids, and the same arguments rebuild an equal one. `outputs` only adds size.
Transaction make_tx(std::uint32_t n, std::size_t outputs = 1) {
  Transaction tx;
  tx.lock_time = n;
  for (std::size_t i = 0; i < outputs; ++i) {
    tx.outputs.push_back(TxOutput{n + 1, Hash256{}, OutputKind{}});
  }
  return tx;
}

std::vector<Transaction> make_txs(std::uint32_t from, std::uint32_t count) {
  std::vector<Transaction> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(make_tx(from + i));
  return out;
}

// Keeps the order: the id at index i belongs to `txs[i]`, which the tests rely on when they pick
// single ids out of a list.
std::vector<Hash256> ids_of(const std::vector<Transaction>& txs) {
  std::vector<Hash256> out;
  for (const Transaction& t : txs) out.push_back(t.txid());
  return out;
}

// ---- The merge on its own ----

TEST(MempoolView, UnlistedEntriesGoUnlessSentRecentlyOrVouchedForByACappedList) {
  const Clock::TimePoint t0{std::chrono::seconds(1000)};
  const Transaction listed = make_tx(1), mine = make_tx(2), gone = make_tx(3);
  MempoolView v;
  v.add_sent(mine, t0);
  // The arguments are the listed ids, the fetched transactions, the confirmed ids and the time.
  // `mine` is in neither list, so it is the third known entry only through `add_sent`.
  v.merge({listed.txid(), gone.txid()}, {listed, gone}, {}, t0);
  EXPECT_EQ(v.known.size(), 3u);
  EXPECT_FALSE(v.capped);

  // An empty list: only the sent one stays, and only for 600 s.
  v.merge({}, {}, {}, t0 + 599s + 999ms);
  EXPECT_EQ(v.known.size(), 1u);
  EXPECT_TRUE(v.known.contains(mine.txid()));
  // The limit is exclusive: at an age of 599.999 s the sent entry stays, at exactly 600 s it goes,
  // and its record in `sent` and its bytes must go with it.
  v.merge({}, {}, {}, t0 + 600s);
  EXPECT_TRUE(v.known.empty());
  EXPECT_TRUE(v.sent.empty());
  EXPECT_EQ(v.known_bytes, 0u);
}

TEST(MempoolView, ACappedListKeepsRecentlyListedEntriesForSixHundredSeconds) {
  const Clock::TimePoint t0{std::chrono::seconds(1000)};
  // A list of 5,000 ids counts as capped; the two ids merged in the test above do not.
  std::vector<Transaction> txs = make_txs(0, 5000);
  std::vector<Hash256> full = ids_of(txs);
  MempoolView v;
  v.merge(full, txs, {}, t0);
  EXPECT_TRUE(v.capped);
  ASSERT_EQ(v.known.size(), 5000u);

  // Another capped list that leaves the first id out: it stays while its
  // listing is recent, but a confirmed one goes at once.
  std::vector<Hash256> other(full.begin() + 1, full.end());
  // Leaving out the first id makes the list 4,999 long; this one brings it back to 5,000. A
  // shorter list would count as complete, and `full[0]` would be dropped at once instead of after
  // 600 s.
  const Transaction extra = make_tx(9999);
  other.push_back(extra.txid());
  // `other` still lists `full[1]`, so this also shows that a confirmation outweighs a listing.
  v.merge(other, {extra}, {full[1]}, t0 + 599s);
  EXPECT_TRUE(v.capped);
  EXPECT_TRUE(v.known.contains(full[0]));
  EXPECT_FALSE(v.known.contains(full[1]));
  EXPECT_TRUE(v.known.contains(extra.txid()));
  // `full[0]` was last listed at `t0`, so its age is now exactly 600 s and even a capped list no
  // longer keeps it.
  v.merge(other, {}, {}, t0 + 600s);
  EXPECT_FALSE(v.known.contains(full[0]));
  EXPECT_TRUE(v.known.contains(full[2]));  // listed again at 599 s
}

TEST(MempoolView, FetchedTransactionsPastTheByteCapAreDroppedSentOnesKept) {
  const Clock::TimePoint t0{std::chrono::seconds(1000)};
  // About 82 kB each: 250 of them pass 20,000,000 bytes.
  std::vector<Transaction> big;
  for (std::uint32_t i = 0; i < 250; ++i) big.push_back(make_tx(i, 2000));
  const Transaction mine = make_tx(7777, 2000);
  MempoolView v;
  v.merge(ids_of(big), big, {}, t0);
  EXPECT_LT(v.known.size(), big.size());
  EXPECT_LE(v.known_bytes, mempool_watch::kMaxKnownBytes);
  // The transactions are nearly equal in size, so the merge must have filled the view until one
  // more would not fit, not stopped early.
  EXPECT_GT(v.known_bytes + big[0].encoded_size(), mempool_watch::kMaxKnownBytes);
  // By the check above there is no room left for another of this size. A sent transaction is kept
  // all the same, so `known_bytes` may exceed the cap from here on.
  v.add_sent(mine, t0);
  EXPECT_TRUE(v.known.contains(mine.txid()));
  // A block download takes it out again, and the sum follows.
  std::uint64_t sum = 0;
  v.remove_confirmed({mine.txid(), big[0].txid()});
  // Adds the sizes up afresh, so a removal that forgot to lower `known_bytes` would show.
  for (const auto& [id, e] : v.known) sum += e.size;
  EXPECT_EQ(sum, v.known_bytes);
  EXPECT_FALSE(v.known.contains(mine.txid()));
  EXPECT_FALSE(v.sent.contains(mine.txid()));
}

// ---- Refreshes from nodes ----

// A node's pool: answers the id list and the transactions it holds, and
// the ping that closes a collecting request.
class PoolServer {
 public:
  // Replaces the pool's content but not `batches`, which keeps growing across calls. The listed
  // ids are separate from the transactions held, so the two may differ.
  void hold(std::vector<Transaction> txs, std::vector<Hash256> listed) {
    std::lock_guard lock(mutex_);
    txs_.clear();
    for (Transaction& t : txs) txs_.emplace(t.txid(), std::move(t));
    listed_ = std::move(listed);
  }

  ScriptedNode::Handler handler() {
    // The handler keeps a pointer to this object, so the pool must outlive the node; the tests
    // declare it first. The lock lets a test call `hold` while a node is running.
    return [this](const Message& m, NodeSession& s) {
      std::lock_guard lock(mutex_);
      if (m.get<Message::GetMempool>()) {
        s.send(Message::MempoolIds{listed_});
      } else if (auto* g = m.get<Message::GetTxs>()) {
        // Counts the ids asked for, whether or not the pool holds them.
        batches.push_back(g->txids.size());
        for (const Hash256& id : g->txids) {
          // An id the pool lacks gets no reply at all; the pong, sent after the transactions, is
          // what ends the answer.
          if (auto it = txs_.find(id); it != txs_.end()) s.send(Message::Transaction{it->second});
        }
      } else if (auto* p = m.get<Message::Ping>()) {
        s.send(Message::Pong{p->nonce});
      }
    };
  }

  std::vector<std::size_t> taken_batches() {
    std::lock_guard lock(mutex_);
    return batches;
  }

 private:
  std::mutex mutex_;
  std::map<Hash256, Transaction> txs_;
  std::vector<Hash256> listed_;
  std::vector<std::size_t> batches;
};

class MempoolWatchTest : public light_testing::ClientTest {};

TEST_F(MempoolWatchTest, OnlyUnknownIdsAreFetchedInBatchesOfFiveHundred) {
  PoolServer pool;
  std::vector<Transaction> txs = make_txs(0, 1201);
  pool.hold(txs, ids_of(txs));
  ScriptedNode node(pool.handler(), on_network());
  auto client = client_for({&node});
  EXPECT_TRUE(client->mempool_stale());

  ASSERT_TRUE(client->sync_mempool()) << client->sync_mempool().error().message();
  // 1,201 ids split into 500 + 500 + 201, so the last batch is a partial one.
  EXPECT_EQ(pool.taken_batches(), (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(client->mempool_transactions().size(), 1201u);
  EXPECT_FALSE(client->mempool_list_capped());
  EXPECT_FALSE(client->mempool_stale());
  // The list turns stale at an age of exactly 30 s.
  clock.advance(30s);
  EXPECT_TRUE(client->mempool_stale());

  // An unchanged pool costs the id list alone; a confirmed id is neither
  // fetched nor kept.
  const Transaction fresh = make_tx(5000), mined = make_tx(5001);
  txs.push_back(fresh);
  txs.push_back(mined);
  pool.hold(txs, ids_of(txs));
  // Marks two ids as confirmed through a block download: `mined`, which the client has never
  // fetched, and `txs[0]`, which it already holds.
  client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.save_downloaded(s.genesis_id(), {mined.txid(), txs[0].txid()}));
  });
  ASSERT_TRUE(client->sync_mempool());
  // Of the 1,203 listed ids, 1,201 are known and `mined` is confirmed, which leaves a single fetch
  // for `fresh`.
  EXPECT_EQ(pool.taken_batches(), (std::vector<std::size_t>{500, 500, 201, 1}));
  const auto held = client->mempool_transactions();
  EXPECT_EQ(held.size(), 1201u);  // 1,201 - the mined one + the fresh one
  EXPECT_EQ(std::count(held.begin(), held.end(), txs[0]), 0);
}

TEST_F(MempoolWatchTest, AnEmptyListKeepsOnlyWhatThisClientSent) {
  PoolServer pool;
  const std::vector<Transaction> txs = make_txs(0, 3);
  pool.hold(txs, ids_of(txs));
  ScriptedNode node(pool.handler(), on_network());
  auto client = client_for({&node});
  ASSERT_TRUE(client->sync_mempool());
  const Transaction mine = make_tx(100);
  client->note_sent_transaction(mine);

  // No time has passed since the first refresh, so the three listed entries go because the list is
  // short, not because of their age.
  pool.hold({}, {});
  ASSERT_TRUE(client->sync_mempool());
  EXPECT_EQ(client->mempool_transactions(), std::vector<Transaction>{mine});
  clock.advance(600s);
  ASSERT_TRUE(client->sync_mempool());
  EXPECT_TRUE(client->mempool_transactions().empty());
}

TEST_F(MempoolWatchTest, FailingNodesAreDroppedAndTheLastErrorReturned) {
  PoolServer pool;
  pool.hold(make_txs(0, 2), ids_of(make_txs(0, 2)));
  // Hangs up only on the mempool request, so the node can be connected first and then fail during
  // the refresh.
  const auto hang_up = [](const Message& m, NodeSession& s) {
    if (m.get<Message::GetMempool>()) s.close();
  };
  ScriptedNode bad1(hang_up, on_network()), bad2(hang_up, on_network());
  {
    auto client = client_for({&bad1, &bad2});
    auto r = client->sync_mempool();
    ASSERT_FALSE(r);
    // Nodes are tried in the order given, so the last error is the second node's.
    EXPECT_EQ(r.error().message(), bad2.endpoint().to_string() + " disconnected");
    EXPECT_TRUE(client->connected_addresses().empty());
    // A refresh that failed on every node leaves no refresh time behind.
    EXPECT_FALSE(client->mempool_refreshed_at());
  }
  // A good node after a failing one answers.
  ScriptedNode good(pool.handler(), on_network());
  auto client = client_for({&bad1, &good});
  ASSERT_TRUE(client->sync_mempool());
  EXPECT_EQ(client->mempool_transactions().size(), 2u);
  EXPECT_EQ(client->connected_addresses(), std::vector<NodeEndpoint>{good.endpoint()});
}

}  // namespace
}  // namespace solvenby
