// The node's chain writes reach the disk after the chain lock is let go:
// while a block's write is being synced, readers of the chain go on (they
// see the new tip), the block is announced only once the sync is done, and
// a sync that fails is the block's error and makes the chain refuse every
// later write. While the write itself runs, readers go on too, and see the
// old tip whole.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "chain/chain_view.h"
#include "chain/store/chain_store.h"
#include "node/testing/sync_nodes.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;

// What the gated store saw, and the gate its syncs wait at.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int waiting = 0;  // syncs waiting at the closed gate
  // Unsynced writes wait while this is false.
  bool writes_open = true;
  int writes_waiting = 0;
  int syncs = 0;
  int synced_writes = 0;
  int unsynced_writes = 0;
  std::optional<std::string> fail_with;  // what the next syncs answer

  template <class P>
  bool wait_until(P done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 120s, [&] { return done(); });
  }
  int read(int Gate::*field) {
    std::lock_guard lock(mutex);
    return this->*field;
  }
  void set_open(bool o) {
    std::lock_guard lock(mutex);
    open = o;
    changed.notify_all();
  }
  void set_writes_open(bool o) {
    std::lock_guard lock(mutex);
    writes_open = o;
    changed.notify_all();
  }
};

// A RocksDB store whose syncs wait at the gate.
class GatedStore final : public ChainStore {
 public:
  GatedStore(std::unique_ptr<ChainStore> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override {
    return inner_->get(cf, key);
  }
  Result<void, std::string> write(StoreBatch batch) override {
    count(&Gate::synced_writes);
    return inner_->write(std::move(batch));
  }
  Result<void, std::string> write_unsynced(StoreBatch batch) override {
    count(&Gate::unsynced_writes);
    {
      std::unique_lock lock(gate_->mutex);
      ++gate_->writes_waiting;
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return gate_->writes_open; });
      --gate_->writes_waiting;
    }
    return inner_->write_unsynced(std::move(batch));
  }
  bool pin_reads() override { return inner_->pin_reads(); }
  void unpin_reads() override { inner_->unpin_reads(); }
  Syncer syncer() const override {
    return [sync = inner_->syncer(), gate = gate_]() -> Result<void, std::string> {
      std::unique_lock lock(gate->mutex);
      ++gate->waiting;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
      --gate->waiting;
      ++gate->syncs;
      gate->changed.notify_all();
      if (gate->fail_with) return fail(*gate->fail_with);
      return sync();
    };
  }
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override {
    return inner_->scan(cf);
  }
  Result<void, std::string> visit(ColumnFamily cf, const PairVisitor& fn) const override {
    return inner_->visit(cf, fn);
  }
  std::shared_ptr<BlockReader> block_reader() const override { return inner_->block_reader(); }

 private:
  void count(int Gate::*field) {
    std::lock_guard lock(gate_->mutex);
    ++(gate_.get()->*field);
  }
  std::unique_ptr<ChainStore> inner_;
  std::shared_ptr<Gate> gate_;
};

class DurableWrites : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlocks = 6;

  static const std::vector<Block>& chain() {
    static chain_testing::AcceptChain maker(node_testing::regtest());
    return node_testing::shared_chain(maker, kBlocks);
  }

  void SetUp() override {
    const auto folder = dir_.path() / "chain";
    ASSERT_TRUE(ChainState::create(folder, node_testing::regtest(), TipMoveHooks{}));
    auto rocks = RocksChainStore::open(folder);
    ASSERT_TRUE(rocks) << rocks.error();
    auto state = ChainState::load(
        std::make_unique<GatedStore>(std::make_unique<RocksChainStore>(std::move(*rocks)), gate_),
        node_testing::regtest(), TipMoveHooks{});
    ASSERT_TRUE(state) << state.error().message();
    std::array<std::uint8_t, 32> secret{};
    secret[0] = 7;
    auto n = Node::create(std::move(*state), StaticKeypair::from_secret(secret),
                          node_testing::sync_options());
    ASSERT_TRUE(n);
    node_ = std::move(*n);
  }
  void TearDown() override {
    gate_->set_open(true);
    if (node_) node_->stop();
  }

  std::uint64_t height() {
    return node_->read_chain([](const ChainView& c) { return c.tip_height(); });
  }

  chain_testing::TempDir dir_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<Node> node_;
};

TEST_F(DurableWrites, ReadersGoOnWhileABlocksWriteIsSynced) {
  const auto before = [&] {
    std::lock_guard lock(gate_->mutex);
    return std::pair(gate_->synced_writes, gate_->syncs);
  }();
  node_testing::mine(*node_, std::span(chain()).first(2));
  {
    std::lock_guard lock(gate_->mutex);
    // Each block: one write, left unsynced under the lock, synced after.
    EXPECT_EQ(gate_->synced_writes, before.first);
    EXPECT_EQ(gate_->unsynced_writes, 2);
    EXPECT_EQ(gate_->syncs, before.second + 2);
  }
  // A hold of the chain that writes nothing owes no sync.
  node_->with_chain([](ChainState& c) { return c.tip_height(); });
  EXPECT_EQ(gate_->read(&Gate::syncs), before.second + 2);

  gate_->set_open(false);
  auto accepted = std::async(std::launch::async, [&] { return node_->accept_block(chain()[2]); });
  ASSERT_TRUE(gate_->wait_until([&] { return gate_->waiting == 1; }));
  // The block is written and the lock let go: a reader sees the new tip
  // while the sync still waits, and the block's acceptance has not returned.
  auto read = std::async(std::launch::async, [&] { return height(); });
  ASSERT_EQ(read.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(read.get(), 3u);
  EXPECT_EQ(accepted.wait_for(0s), std::future_status::timeout);

  gate_->set_open(true);
  auto outcome = accepted.get();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->kind, AddOutcome::Connected);
  EXPECT_EQ(gate_->read(&Gate::syncs), before.second + 3);
}

TEST_F(DurableWrites, ReadersGoOnWhileABlocksWriteRunsAndSeeTheOldTip) {
  node_testing::mine(*node_, std::span(chain()).first(2));
  const Block& next = chain()[2];
  const OutPoint created{next.transactions[0].txid(), 0};
  struct Seen {
    Hash256 tip{};
    std::uint64_t height = 0;
    bool created_coin = false;
    Hash256 published{};
  };
  const auto look = [&] {
    return node_->read_chain([&](const ChainView& c) {
      auto coin = c.read_coin(created);
      EXPECT_TRUE(coin);
      return Seen{c.tip(), c.tip_height(), coin && *coin, node_->tip_board()->read()->id};
    });
  };

  gate_->set_writes_open(false);
  auto accepted = std::async(std::launch::async, [&] { return node_->accept_block(next); });
  ASSERT_TRUE(gate_->wait_until([&] { return gate_->writes_waiting == 1; }));
  // The block's write is under way: readers get in, and see the old tip in
  // memory, in the store and in the published record.
  auto read = std::async(std::launch::async, look);
  ASSERT_EQ(read.wait_for(120s), std::future_status::ready);
  const Seen during = read.get();
  EXPECT_EQ(during.tip, chain()[1].id());
  EXPECT_EQ(during.height, 2u);
  EXPECT_FALSE(during.created_coin);
  EXPECT_EQ(during.published, chain()[1].id());
  EXPECT_EQ(accepted.wait_for(0s), std::future_status::timeout);

  gate_->set_writes_open(true);
  auto outcome = accepted.get();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->kind, AddOutcome::Connected);
  const Seen after = look();
  EXPECT_EQ(after.tip, next.id());
  EXPECT_EQ(after.height, 3u);
  EXPECT_TRUE(after.created_coin);
  EXPECT_EQ(after.published, next.id());
}

TEST_F(DurableWrites, AFailedSyncIsTheBlocksErrorAndLaterWritesAreRefused) {
  node_testing::mine(*node_, std::span(chain()).first(1));
  {
    std::lock_guard lock(gate_->mutex);
    gate_->fail_with = "the disk went away";
  }
  auto failed = node_->accept_block(chain()[1]);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ChainError::store("the disk went away"));
  // What the disk holds is no longer known: the next block is refused
  // before anything is written, and so is a write through with_chain.
  const int writes = gate_->read(&Gate::unsynced_writes);
  auto next = node_->accept_block(chain()[2]);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), ChainError::store("the chain store could not sync an earlier write (the "
                                            "disk went away); restart the node"));
  EXPECT_EQ(gate_->read(&Gate::unsynced_writes), writes);
  auto fed = node_->with_chain([&](ChainState& c) {
    c.chain_lock().assert_held();  // run by with_chain under the lock
    return c.add_block(chain()[2], chain_testing::kLateNow);
  });
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().kind, ChainError::Kind::Store);
  // Readers still answer from memory.
  EXPECT_EQ(height(), 2u);
}

}  // namespace
}  // namespace solvenby
