/*
 * Checks ChainState::load against real RocksDB folders: what it writes into an empty one, what it
 * reads back, what it refuses, and what a killed writer leaves behind. The usual course is to load
 * once for the genesis, let that state go, change records through a raw store, then load again and
 * judge the result. RocksDB lets one handle at a time hold a folder, so helpers and inner scopes
 * keep each handle short-lived. CountingStore shows whether a load wrote anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "chain/chain_state.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/child_process.h"

namespace solvenby {
namespace {

using namespace chain_testing;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

std::unique_ptr<ChainStore> open_store(const std::filesystem::path& p) {
  auto s = RocksChainStore::open(p);
  EXPECT_TRUE(s) << (s ? "" : s.error());
  return std::make_unique<RocksChainStore>(std::move(*s));
}

Result<ChainState, ChainError> load_at(const std::filesystem::path& p,
                                       const NetworkParams& params = regtest()) {
  return ChainState::load(open_store(p), params);
}

// No value means delete. The store is opened and closed within the call, so no other handle on p
// may be open, a loaded ChainState included.
void put(const std::filesystem::path& p, ColumnFamily cf, Bytes key, std::optional<Bytes> value) {
  auto s = open_store(p);
  StoreBatch b;
  if (value) {
    b.put(cf, std::move(key), std::move(*value));
  } else {
    b.del(cf, std::move(key));
  }
  ASSERT_TRUE(s->write(std::move(b)));
}

Bytes meta(std::string_view name) {
  return meta_key::name(name);
}

TEST(ChainLoad, FreshStoreGetsGenesisAndReloadWritesNothing) {
  TempDir dir;
  const Hash256 g = genesis::block(regtest()).id();
  int writes = 0;
  {
    auto state = ChainState::load(
        std::make_unique<CountingStore>(open_store(dir / "chain"), &writes), regtest());
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(writes, 2);  // the genesis batch, then the recounted fund totals
    EXPECT_EQ(state->tip_height(), 0u);
    EXPECT_EQ(state->genesis_id(), g);
    EXPECT_EQ(state->totals(), ChainTotals{});
    EXPECT_EQ(state->fund_totals(), FundTotals{});
    EXPECT_EQ(state->final_epoch_floor(), 0u);
    EXPECT_FALSE(state->finality_conflict());
    auto fund = state->store().get(ColumnFamily::Meta, meta(meta_key::kFundTotals));
    ASSERT_TRUE(fund && fund->has_value());
    // The record holds the id of the block it was counted at, here genesis, along with the totals.
    EXPECT_EQ(**fund, FundTotals{}.encode(g));
    for (ColumnFamily cf : {ColumnFamily::Blocks, ColumnFamily::Index, ColumnFamily::Serve}) {
      auto v = state->store().get(cf, cf == ColumnFamily::Serve ? serve_key::votes(g) : key_of(g));
      ASSERT_TRUE(v && v->has_value());
    }
  }
  // The first state has let go of the folder by now. The stored fund totals were counted at this
  // very tip, so the second load has nothing to recount or write.
  writes = 0;
  auto again = ChainState::load(std::make_unique<CountingStore>(open_store(dir / "chain"), &writes),
                                regtest());
  ASSERT_TRUE(again);
  EXPECT_EQ(writes, 0);
}

TEST(ChainLoad, RebuildsTheActiveChainAndReadsMeta) {
  TempDir dir;
  ASSERT_TRUE(load_at(dir / "chain"));
  std::vector<BuiltBlock> blocks;
  {
    auto s = open_store(dir / "chain");
    blocks = extend_from_genesis(*s, regtest(), 5);
    StoreBatch b;
    // Made-up totals: getting 7 and 8 back shows that load reads this record instead of recounting
    // it, unlike the fund totals below.
    b.put(ColumnFamily::Meta, meta(meta_key::kTotals), meta::encode_totals({7, 8}));
    b.put(ColumnFamily::Meta, meta(meta_key::kFfgFinal), meta::encode_u64(3));
    b.put(ColumnFamily::Meta, meta(meta_key::kFfgConflict),
          meta::encode_ffg_conflict({1, blocks[0].id, 2, blocks[1].id, blocks[2].id, 4, true}));
    // A stale value (32 bytes naming the tip) is recounted, not decoded.
    b.put(ColumnFamily::Meta, meta(meta_key::kFundTotals), key_of(blocks.back().id));
    ASSERT_TRUE(s->write(std::move(b)));
  }
  auto state = load_at(dir / "chain");
  ASSERT_TRUE(state) << state.error().message();
  ASSERT_EQ(state->active_ids().size(), 6u);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(state->active_id_at(i + 1), blocks[i].id);
  EXPECT_EQ(state->totals(), (ChainTotals{7, 8}));
  EXPECT_EQ(state->final_epoch_floor(), 3u);
  ASSERT_TRUE(state->finality_conflict());
  EXPECT_TRUE(state->finality_conflict()->validated);
  auto fund = state->store().get(ColumnFamily::Meta, meta(meta_key::kFundTotals));
  EXPECT_EQ(fund->value().size(), 56u);
}

TEST(ChainLoad, RefusesOtherFormatsAndNetworks) {
  TempDir dir;
  ASSERT_TRUE(load_at(dir / "chain", NetworkParams::of(Network::testnet)));
  auto wrong = load_at(dir / "chain", NetworkParams::of(Network::mainnet));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ChainError::Kind::WrongChain);
  ASSERT_TRUE(load_at(dir / "chain", NetworkParams::of(Network::testnet)));  // left unchanged

  // The middle value is 8 bytes wide and the others 4. Each is answered with OutdatedData, so a
  // marker of another width is treated as another format and not as corruption.
  for (Bytes format : {meta::encode_u32(25), meta::encode_u64(26), meta::encode_u32(27)}) {
    put(dir / "chain", ColumnFamily::Meta, meta(meta_key::kFormat), format);
    auto old = load_at(dir / "chain", NetworkParams::of(Network::testnet));
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().kind, ChainError::Kind::OutdatedData);
  }
}

// A store of another format that has no tip yet is refused as it stands:
// no genesis records of this format are written into it.
TEST(ChainLoad, OldFormatStoreWithoutATipIsLeftAlone) {
  TempDir dir;
  put(dir / "chain", ColumnFamily::Meta, meta(meta_key::kFormat), meta::encode_u32(25));
  // Copies out every column family in turn and closes the store on return, so that the load
  // between the two calls can open it.
  const auto stored = [&] {
    auto s = open_store(dir / "chain");
    std::vector<std::vector<KeyValue>> out;
    for (std::size_t cf = 0; cf < kColumnFamilyCount; ++cf)
      out.push_back(*s->scan(static_cast<ColumnFamily>(cf)));
    return out;
  };
  const auto contents = stored();
  int writes = 0;
  auto old = ChainState::load(std::make_unique<CountingStore>(open_store(dir / "chain"), &writes),
                              regtest());
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().kind, ChainError::Kind::OutdatedData);
  // The count catches a write even if it put back the same bytes, which comparing the contents
  // would miss.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(stored(), contents);
}

// One damage done to a store of genesis and three blocks, and its error.
struct Damage {
  const char* name;
  // Runs while the folder is closed and opens it for itself. The block at height i + 1 is element
  // i of the vector.
  std::function<void(const std::filesystem::path&, const std::vector<BuiltBlock>&)> harm;
  const char* text;  // the Corrupt text
};

TEST(ChainLoad, DamagedStoresAreCorruptNeverACrash) {
  const auto set = [](ColumnFamily cf, Bytes key, std::optional<Bytes> value) {
    return [=](const std::filesystem::path& p, const std::vector<BuiltBlock>&) {
      put(p, cf, key, value);
    };
  };
  // The changed entry goes back under the block's old id even when its header has changed, so load
  // finds it by key and has to notice the wrong content.
  const auto entry = [](std::size_t i, std::function<void(IndexEntry&)> change) {
    return [=](const std::filesystem::path& p, const std::vector<BuiltBlock>& bs) {
      IndexEntry e = bs[i].entry;
      change(e);
      put(p, ColumnFamily::Index, key_of(bs[i].id), e.to_bytes());
    };
  };
  const Damage cases[] = {
      {"missing totals", set(ColumnFamily::Meta, meta(meta_key::kTotals), std::nullopt),
       "missing totals"},
      {"long totals", set(ColumnFamily::Meta, meta(meta_key::kTotals), Bytes(17, 0)),
       "trailing bytes after value"},
      {"long tip", set(ColumnFamily::Meta, meta(meta_key::kTip), Bytes(33, 0)),
       "trailing bytes after value"},
      {"tip not indexed", set(ColumnFamily::Meta, meta(meta_key::kTip), Bytes(32, 9)),
       "active chain has a gap"},
      {"short ffg-final", set(ColumnFamily::Meta, meta(meta_key::kFfgFinal), Bytes(7, 0)),
       "unexpected end of input"},
      {"short ffg-conflict", set(ColumnFamily::Meta, meta(meta_key::kFfgConflict), Bytes(120, 0)),
       "unexpected end of input"},
      {"index key of 31 bytes", set(ColumnFamily::Index, Bytes(31, 1), IndexEntry{}.to_bytes()),
       "unexpected end of input"},
      {"cut index entry",
       [](const std::filesystem::path& p, const std::vector<BuiltBlock>& bs) {
         Bytes v = bs[1].entry.to_bytes();
         v.resize(v.size() - 1);
         put(p, ColumnFamily::Index, key_of(bs[1].id), v);
       },
       "unexpected end of input"},
      {"middle entry missing",
       [](const std::filesystem::path& p, const std::vector<BuiltBlock>& bs) {
         put(p, ColumnFamily::Index, key_of(bs[1].id), std::nullopt);
       },
       "active chain has a gap"},
      {"height jumps", entry(1, [](IndexEntry& e) { e.height = 9; }), "block index has a gap"},
      {"first block cut off from genesis",
       entry(0, [](IndexEntry& e) { e.header.prev_id = Hash256{}; }), "active chain has a gap"},
      {"entry points at its descendant",
       [](const std::filesystem::path& p, const std::vector<BuiltBlock>& bs) {
         // Height 1 now names height 3 as its parent, which closes a ring. Heights must fall by
         // one at each step back, so the ring is refused instead of being followed round.
         IndexEntry e = bs[0].entry;
         e.header.prev_id = bs[2].id;
         put(p, ColumnFamily::Index, key_of(bs[0].id), e.to_bytes());
       },
       "block index has a gap"},
      {"tip height claims the whole range", entry(2, [](IndexEntry& e) { e.height = UINT64_MAX; }),
       "block index has a gap"},
      {"fund totals with bytes left over",
       [](const std::filesystem::path& p, const std::vector<BuiltBlock>& bs) {
         // The record is written for the current tip and is one byte longer than a full one, so it
         // is refused. A 32-byte value, by contrast, is recounted as stale.
         Bytes v = FundTotals{}.encode(bs[2].id);
         v.push_back(0);
         put(p, ColumnFamily::Meta, meta(meta_key::kFundTotals), v);
       },
       "trailing bytes after value"},
      {"coin that does not decode, when recounting",
       [](const std::filesystem::path& p, const std::vector<BuiltBlock>&) {
         // With no record stored, load has to recount from the coins and so meets the 2-byte
         // value, too short for a coin.
         put(p, ColumnFamily::Meta, meta(meta_key::kFundTotals), std::nullopt);
         put(p, ColumnFamily::Utxo, Bytes(36, 1), Bytes{1, 2});
       },
       "unexpected end of input"},
  };
  for (const Damage& c : cases) {
    TempDir dir;
    ASSERT_TRUE(load_at(dir / "chain"));
    std::vector<BuiltBlock> blocks;
    {
      auto s = open_store(dir / "chain");
      blocks = extend_from_genesis(*s, regtest(), 3);
    }
    c.harm(dir / "chain", blocks);
    auto state = load_at(dir / "chain");
    ASSERT_FALSE(state) << c.name;
    EXPECT_EQ(state.error().message(), std::string("chain data is corrupt: ") + c.text) << c.name;
  }
}

TEST(ChainLoad, FundTotalsRecount) {
  const NetworkParams& p = regtest();
  struct Coinage {
    std::uint64_t amount;
    Hash256 lock;
    OutputKind kind;
  };
  // The coins share one transaction id and differ in n, which keeps their keys apart; a repeated n
  // would overwrite a coin.
  const auto coin_kv = [](std::uint32_t n, const Coinage& c) {
    Coin coin{TxOutput{c.amount, c.lock, c.kind}, 1, false};
    return std::pair{codec::encode_to_bytes(OutPoint{block_fixtures::h(1), n}),
                     codec::encode_to_bytes(coin)};
  };
  OutputKind::Stake stake;
  TempDir dir;
  auto s = open_store(dir / "chain");
  StoreBatch b;
  const Coinage coins[] = {
      {5, p.dev_fund_lock, OutputKind::Payment{}},
      {7, p.dev_fund_lock, OutputKind::Data{}},  // data outputs count nowhere
      {11, p.lp_fund_lock, stake},               // both the pool and the stakes
      {13, block_fixtures::h(3), stake},
      {17, p.lp_fund_lock, OutputKind::Unbonding{}},
  };
  for (std::uint32_t i = 0; i < std::size(coins); ++i) {
    auto [k, v] = coin_kv(i, coins[i]);
    b.put(ColumnFamily::Utxo, k, v);
  }
  ASSERT_TRUE(s->write(std::move(b)));
  auto t = ChainState::recompute_fund_totals(*s, p);
  ASSERT_TRUE(t);
  // dev_fund_lock: 5. lp_fund_lock: 11 + 17 = 28. Stakes: 11 + 13 = 24. The 11 counts in two
  // totals, and the unbonding 17 counts for its lock but not as a stake.
  EXPECT_EQ(*t, (FundTotals{5, 28, 24}));

  StoreBatch over;
  // The stakes already stand at 24, so UINT64_MAX more can't fit in 64 bits, whatever order the
  // coins are read in. The recount must fail instead of wrapping to a small number.
  auto [k, v] = coin_kv(99, {UINT64_MAX, block_fixtures::h(4), stake});
  over.put(ColumnFamily::Utxo, k, v);
  ASSERT_TRUE(s->write(std::move(over)));
  auto overflow = ChainState::recompute_fund_totals(*s, p);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "chain data is corrupt: fund total overflow");
}

// A writer killed at random points always leaves a store that loads, at the
// last acknowledged tip or the one being written.
TEST(ChainLoad, KilledWriterLeavesAConsistentTip) {
  TempDir dir;
  ASSERT_TRUE(load_at(dir / "chain"));
  std::mt19937_64 rng(12345);
  std::uint64_t acknowledged = 0;
  for (int round = 0; round < 8; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Taken before the fork, so the child can be told which process it must not outlive. No store
    // may be open in the parent here: RocksDB's background threads wouldn't exist in the child.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::solvenby::process_testing::die_with_parent(parent);  // it runs until killed
      ::close(fds[0]);
      auto raw = RocksChainStore::open(dir / "chain");
      // _exit runs no destructors, so the child doesn't tear down its copies of the test's
      // objects, dir among them. Codes 2 to 5 tell the failed step apart.
      if (!raw) ::_exit(2);
      auto state = ChainState::load(std::make_unique<RocksChainStore>(*raw), regtest());
      if (!state) ::_exit(3);
      // Hides the outer parent, a process id. From here on it is the block to build on, and the
      // loop tracks it without going back to state.
      Hash256 parent = state->tip();
      IndexEntry entry = state->block_index().at(parent);
      for (;;) {
        BuiltBlock b = child_of(parent, entry, 0);
        StoreBatch batch;
        add_to_batch(batch, b, true);
        // The totals go into the same batch as the block, with the height as the issued amount, so
        // the parent can tell from the two whether a batch was split.
        batch.put(ColumnFamily::Meta, meta(meta_key::kTotals),
                  meta::encode_totals({b.entry.height, 0}));
        if (!raw->write(std::move(batch))) ::_exit(4);
        std::uint64_t h = b.entry.height;
        // Sent only once the store write has returned, so a height in the pipe is never ahead of
        // the store.
        if (::write(fds[1], &h, sizeof h) != sizeof h) ::_exit(5);
        parent = b.id;
        entry = b.entry;
      }
    }
    ::close(fds[1]);
    const int wait_for = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < wait_for; ++i) {
      std::uint64_t h = 0;
      // The parent's own write end is closed, so a dead child makes read return 0 and fails the
      // test; with it open, the read would block for ever.
      ASSERT_EQ(::read(fds[0], &h, sizeof h), static_cast<ssize_t>(sizeof h));
      acknowledged = h;
    }
    ::kill(pid, SIGKILL);
    // The wait has to come before the pipe is drained: with the child gone no write end is open,
    // and the draining loop ends when read returns 0.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The writer may have gone on past what was read before the kill: every
    // acknowledgement it wrote is still in the pipe.
    for (std::uint64_t h = 0; ::read(fds[0], &h, sizeof h) == static_cast<ssize_t>(sizeof h);)
      acknowledged = h;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended early with " << WEXITSTATUS(status);

    auto state = load_at(dir / "chain");
    ASSERT_TRUE(state) << state.error().message();
    // A kill can fall between the store write and the pipe write. If 12 was the last height in the
    // pipe, the tip is 12 or 13.
    EXPECT_GE(state->tip_height(), acknowledged);
    EXPECT_LE(state->tip_height(), acknowledged + 1);
    EXPECT_EQ(state->totals().issued, state->tip_height());  // tip and totals moved together
    auto block = state->store().get(ColumnFamily::Blocks, key_of(state->tip()));
    ASSERT_TRUE(block && block->has_value());
    acknowledged = state->tip_height();
  }
}

}  // namespace
}  // namespace solvenby
