/*
 * Checks how a store of format 25 becomes a new one. ChainState::open moves the old folder aside
 * under a name made of its format and the clock, then feeds the old blocks into a fresh state;
 * import_old_chain does the feeding alone. old_store builds the input on disk, and adder replaces
 * full block acceptance with a check of the parent link and a chosen height. The last test harms a
 * store in one way per case and compares the count imported or the exact error text.
 */
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using namespace chain_testing;

const NetworkParams& params() {
  return NetworkParams::of(Network::testnet);
}

// Builds a format-25 store of genesis and `count` blocks in `folder`.
std::vector<BuiltBlock> old_store(const std::filesystem::path& folder, std::size_t count) {
  {
    // This first load writes the genesis records. Its scope has to end before the folder is opened
    // again, as RocksDB lets only one handle at a time hold a database folder.
    auto s = RocksChainStore::open(folder);
    EXPECT_TRUE(s);
    auto state = ChainState::load(std::make_unique<RocksChainStore>(*s), params());
    EXPECT_TRUE(state);
  }
  auto s = RocksChainStore::open(folder);
  auto blocks = extend_from_genesis(*s, params(), count);
  // The format number is lowered last, because ChainState::load, needed above for the genesis,
  // turns such a store away.
  StoreBatch b;
  b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFormat), meta::encode_u32(25));
  EXPECT_TRUE(s->write(std::move(b)));
  return blocks;
}

// Accepts blocks into memory only, refusing the one with the given height.
BlockAdder adder(std::uint64_t refuse_height = UINT64_MAX) {
  // The default UINT64_MAX is a height no chain here reaches, so nothing is refused. Pushing the
  // id is what moves tip() and tip_height() on for the next call.
  return [refuse_height](ChainState& c, const Block& block,
                         std::optional<std::uint64_t>) -> Result<void, ChainError> {
    if (block.header.prev_id != c.tip()) return fail(ChainError::orphan());
    if (c.tip_height() + 1 == refuse_height) return fail(ChainError::invalid(BlockError::empty()));
    chain_testing::ChainStateAccess::active_chain(c).push_back(block.id());
    return {};
  };
}

TEST(ChainImport, OpenSetsTheOldStoreAsideAndKeepsThePrefixBeforeABrokenRule) {
  TempDir dir;
  auto blocks = old_store(dir / "chain", 2000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  ManualClock clock(1'700'000'123);
  auto opened = ChainState::open(
      dir / "chain", params(), [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); },
      adder(1500), clock);
  ASSERT_TRUE(opened) << opened.error().message();
  // blocks[0] has height 1, so the last block before the refused 1500 is blocks[1498] at height
  // 1499. The refusal ends the import but isn't an error of open.
  EXPECT_EQ(opened->state.tip_height(), 1499u);
  EXPECT_EQ(opened->state.tip(), blocks[1498].id);
  // One report comes at 1000 of 2000; the import stops at 1500, before the closing report is due.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<std::uint64_t, std::uint64_t>{1000, 2000}));
  ASSERT_TRUE(opened->set_aside);
  EXPECT_EQ(*opened->set_aside, dir / "chain.format-25-1700000123");
  EXPECT_TRUE(std::filesystem::is_directory(*opened->set_aside));
}

TEST(ChainImport, ClockBefore1970NamesTheFolderWithZero) {
  TempDir dir;
  old_store(dir / "chain", 2);
  ManualClock clock(0);
  // Two blocks are too few for a report at 1000, so this can become 2 only through the closing
  // one.
  std::uint64_t last = 0;
  auto opened = ChainState::open(
      dir / "chain", params(), [&](std::uint64_t d, std::uint64_t) { last = d; }, adder(), clock);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened->set_aside, dir / "chain.format-25-0");
  EXPECT_EQ(last, 2u);  // the last block is always reported
  EXPECT_EQ(opened->state.tip_height(), 2u);
}

TEST(ChainImport, OtherFormatsAreNotMoved) {
  TempDir dir;
  old_store(dir / "chain", 1);
  {
    auto s = RocksChainStore::open(dir / "chain");
    StoreBatch b;
    b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFormat), meta::encode_u32(24));
    ASSERT_TRUE(s->write(std::move(b)));
  }
  auto opened = ChainState::open(dir / "chain", params(), {}, adder());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ChainError::Kind::OutdatedData);
  // The one entry left is chain itself: neither a renamed folder nor a new store has appeared
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ChainImport, BrokenOldChains) {
  struct Case {
    const char* name;
    std::function<void(ChainStore&, const std::vector<BuiltBlock>&)> harm;
    // Set when the import must succeed, with the count it returns; empty when it must fail with
    // `text`. A set 0 is a success, so the loop below tests presence, not value.
    std::optional<std::uint64_t> imported;
    const char* text;
  };
  const auto tip = [](Bytes v) {
    return [v](ChainStore& s, const std::vector<BuiltBlock>&) {
      StoreBatch b;
      b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), v);
      ASSERT_TRUE(s.write(std::move(b)));
    };
  };
  const Case cases[] = {
      {"tip is the genesis", tip(key_of(genesis::block(params()).id())), 0, ""},
      {"no tip",
       [](ChainStore& s, const std::vector<BuiltBlock>&) {
         StoreBatch b;
         b.del(ColumnFamily::Meta, meta_key::name(meta_key::kTip));
         ASSERT_TRUE(s.write(std::move(b)));
       },
       0, ""},
      {"tip of 31 bytes", tip(Bytes(31, 1)), std::nullopt, "the old chain: its tip"},
      {"a block missing",
       [](ChainStore& s, const std::vector<BuiltBlock>& bs) {
         // bs[1] is height 2, so the tip at 3 is found and the gap shows only on following its
         // prev_id.
         StoreBatch b;
         b.del(ColumnFamily::Blocks, key_of(bs[1].id));
         ASSERT_TRUE(s.write(std::move(b)));
       },
       std::nullopt, "the old chain: a block of its active chain is missing"},
      {"a block under another id",
       [](ChainStore& s, const std::vector<BuiltBlock>& bs) {
         // Block 1 stored under a made-up key that block 2 now names.
         BuiltBlock two = bs[1];
         // Changing prev_id changes the block's id, so the key and the tip below use the id
         // computed after the change. Only block 1, whose key isn't its hash, then breaks the
         // rule.
         two.block.header.prev_id = Hash256::from(Bytes(32, 7));
         StoreBatch b;
         b.put(ColumnFamily::Blocks, Bytes(32, 7), bs[0].block.encode());
         b.put(ColumnFamily::Blocks, key_of(two.block.id()), two.block.encode());
         b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), key_of(two.block.id()));
         ASSERT_TRUE(s.write(std::move(b)));
       },
       std::nullopt, "the old chain: a block isn't stored under its id"},
      {"a loop",
       [](ChainStore& s, const std::vector<BuiltBlock>&) {
         BuiltBlock b0;
         // The block names its own key as its parent, so following prev_id leads back to it
         // without end. The expected text shows that this is reported ahead of the key not being
         // the block's id.
         b0.block.header.prev_id = Hash256::from(Bytes(32, 5));
         StoreBatch b;
         b.put(ColumnFamily::Blocks, Bytes(32, 5), b0.block.encode());
         b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), Bytes(32, 5));
         ASSERT_TRUE(s.write(std::move(b)));
       },
       std::nullopt, "the old chain: its chain doesn't reach this network's genesis"},
      {"no genesis",
       [](ChainStore& s, const std::vector<BuiltBlock>&) {
         Block lone;
         StoreBatch b;
         b.put(ColumnFamily::Blocks, key_of(lone.id()), lone.encode());
         b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), key_of(lone.id()));
         ASSERT_TRUE(s.write(std::move(b)));
       },
       std::nullopt, "the old chain: its chain doesn't reach this network's genesis"},
      {"a cut block",
       [](ChainStore& s, const std::vector<BuiltBlock>& bs) {
         // The key and the links stay right but the value stops after 220 bytes, so the decoder's
         // own message comes back.
         Bytes v = bs[0].block.encode();
         v.resize(220);
         StoreBatch b;
         b.put(ColumnFamily::Blocks, key_of(bs[0].id), v);
         ASSERT_TRUE(s.write(std::move(b)));
       },
       std::nullopt, "unexpected end of input"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto blocks = old_store(dir / "old", 3);
    auto old = RocksChainStore::open(dir / "old");
    ASSERT_TRUE(old);
    c.harm(*old, blocks);
    auto fresh = ChainState::create(dir / "new", params());
    ASSERT_TRUE(fresh);
    auto n = ChainState::import_old_chain(*old, *fresh, {}, adder());
    if (c.imported) {
      ASSERT_TRUE(n) << c.name << ": " << n.error().message();
      EXPECT_EQ(*n, *c.imported) << c.name;
    } else {
      ASSERT_FALSE(n) << c.name;
      EXPECT_EQ(n.error().message(), std::string("chain data is corrupt: ") + c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace solvenby
