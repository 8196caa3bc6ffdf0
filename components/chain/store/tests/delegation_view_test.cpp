// The chain's delegation view over a real store: reads through the pending
// changes, the journal behind finish and rollback, undo sides, the batch a
// commit writes, and the whole-family snapshot with its damaged records.
#include <gtest/gtest.h>

#include "chain/store/delegation_view.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

PublicKey key_of(std::uint8_t b) {
  PublicKey k{};
  k.fill(b);
  k[0] = 2;
  return k;
}

ServiceNodeRecord node_with(std::uint32_t sequence) {
  ServiceNodeRecord r;
  r.sequence = sequence;
  r.name = Bytes{'n'};
  return r;
}

OutPoint op_of(std::uint8_t b, std::uint32_t n = 0) {
  OutPoint o;
  o.txid.bytes.fill(b);
  o.index = n;
  return o;
}

class DelegationViewTest : public ::testing::Test {
 protected:
  DelegationViewTest() : store(*RocksChainStore::open(dir.path() / "chain")) {}

  void put_raw(Bytes key, Bytes value) {
    StoreBatch b;
    b.put(ColumnFamily::Delegation, std::move(key), std::move(value));
    ASSERT_TRUE(store.write(std::move(b)));
  }
  void commit(DelegationChanges& c) {
    StoreBatch b;
    c.write_batch(b);
    ASSERT_TRUE(store.write(std::move(b)));
  }

  chain_testing::TempDir dir;
  RocksChainStore store;
  DelegationChanges changes;
};

TEST_F(DelegationViewTest, EmptyFamilyReadsAsTheInitialState) {
  ChainDelegationView v(store, changes);
  EXPECT_EQ(v.totals(), delegation::initial_totals());
  EXPECT_TRUE(v.nodes().empty());
  EXPECT_TRUE(v.entries().empty());
  EXPECT_TRUE(v.tombs().empty());
  auto u = v.finish();
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->empty());
}

TEST_F(DelegationViewTest, FinishRecordsOnlyWhatChanged) {
  {
    // A stored node, then a view that changes it, writes its prior value
    // back, creates and deletes a tomb, writes an equal meta and a new entry.
    DelegationChanges first;
    ChainDelegationView v(store, first);
    v.put_node(key_of(1), node_with(1));
    ASSERT_TRUE(v.finish());
    commit(first);
  }
  ChainDelegationView v(store, changes);
  v.put_node(key_of(1), node_with(2));
  v.put_node(key_of(1), node_with(1));
  v.put_tomb(key_of(3), 7);
  v.put_tomb(key_of(3), std::nullopt);
  v.put_totals(delegation::initial_totals());
  const DelegationRecord rec{5, key_of(1), PendingChange::none()};
  v.put_entry(op_of(9), rec);
  auto u = v.finish();
  ASSERT_TRUE(u) << u.error();
  EXPECT_TRUE(u->nodes.empty());
  EXPECT_TRUE(u->tombs.empty());
  EXPECT_FALSE(u->meta);
  ASSERT_EQ(u->entries.size(), 1u);
  EXPECT_EQ(u->entries[0].key, op_of(9));
  EXPECT_FALSE(u->entries[0].old_value);
  EXPECT_EQ(u->entries[0].new_value, rec);

  // Old then New of the same undo leaves every key at its new value.
  changes.apply_undo(*u, UndoSide::Old);
  EXPECT_EQ(changes.entries.at(op_of(9)), std::nullopt);
  changes.apply_undo(*u, UndoSide::New);
  EXPECT_EQ(changes.entries.at(op_of(9)), rec);
}

TEST_F(DelegationViewTest, RollbackLeavesDeletionsForCreatedRecords) {
  ChainDelegationView v(store, changes);
  v.put_node(key_of(4), node_with(1));
  v.put_totals(DelegationTotals{5, 1});
  ASSERT_TRUE(v.rollback());
  ASSERT_TRUE(changes.nodes.contains(key_of(4)));
  EXPECT_FALSE(changes.nodes.at(key_of(4)));
  EXPECT_EQ(changes.meta, delegation::initial_totals());
  StoreBatch b;
  changes.write_batch(b);
  ASSERT_EQ(b.ops.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<BatchOp::Delete>(b.ops[0].op));
  EXPECT_TRUE(changes.empty());
}

TEST_F(DelegationViewTest, WriteBatchOrderAndMeta) {
  StoreBatch none;
  changes.write_batch(none);
  EXPECT_TRUE(none.empty());
  changes.meta = DelegationTotals{3, 2};
  StoreBatch meta_only;
  changes.write_batch(meta_only);
  ASSERT_EQ(meta_only.ops.size(), 1u);
  const auto* put = std::get_if<BatchOp::Put>(&meta_only.ops[0].op);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->key, delegation_key::meta());
  EXPECT_EQ(put->value.size(), 12u);
  ASSERT_TRUE(store.write(std::move(meta_only)));
  ChainDelegationView v(store, changes);
  EXPECT_EQ(v.totals(), (DelegationTotals{3, 2}));
  // Entries of one txid sit in output-index order in memory.
  v.put_entry(op_of(1, 256), DelegationRecord{1, std::nullopt, PendingChange::withdraw()});
  v.put_entry(op_of(1, 1), DelegationRecord{2, std::nullopt, PendingChange::withdraw()});
  const auto all = v.entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first.index, 1u);
  EXPECT_EQ(all[1].first.index, 256u);
}

TEST_F(DelegationViewTest, DamagedRecordsOfTheSnapshot) {
  struct Case {
    const char* name;
    Bytes key;
    Bytes value;
    const char* error;  // none: skipped without error
  };
  Bytes short_node(33, 0);
  short_node[0] = 'n';
  Bytes long_entry(38, 1);
  long_entry[0] = 'e';
  Bytes tomb = delegation_key::tomb(key_of(5));
  Bytes unknown{'x', 1, 2};
  const std::vector<Case> cases{
      {"a node key one byte short", short_node, node_with(1).encode(),
       "corrupt delegation node key"},
      {"an entry key one byte long", long_entry, Bytes(71, 0), "corrupt delegation entry key"},
      {"a tomb of five bytes", tomb, Bytes(5, 0), "corrupt delegation tomb"},
      {"an unknown kind", unknown, Bytes{1}, nullptr},
      {"the meta record", delegation_key::meta(), Bytes(12, 0), nullptr},
  };
  for (const Case& c : cases) {
    chain_testing::TempDir d;
    RocksChainStore s = *RocksChainStore::open(d.path() / "chain");
    StoreBatch b;
    b.put(ColumnFamily::Delegation, c.key, c.value);
    b.put(ColumnFamily::Delegation, delegation_key::node(key_of(9)), node_with(9).encode());
    ASSERT_TRUE(s.write(std::move(b)));
    DelegationChanges ch;
    ChainDelegationView v(s, ch);
    v.put_tomb(key_of(8), 1);
    const auto nodes = v.nodes();
    const auto tombs = v.tombs();
    auto u = v.finish();
    if (!c.error) {
      ASSERT_TRUE(u) << c.name << ": " << u.error();
      EXPECT_EQ(nodes.size(), 1u) << c.name;
      continue;
    }
    ASSERT_FALSE(u) << c.name;
    EXPECT_EQ(u.error(), c.error) << c.name;
    // The snapshot is empty for the rest of the view: only the changes show.
    EXPECT_TRUE(nodes.empty()) << c.name;
    ASSERT_EQ(tombs.size(), 1u) << c.name;
    // The view's writes stay in the changes after the failed finish.
    EXPECT_TRUE(ch.tombs.contains(key_of(8))) << c.name;
  }
}

TEST_F(DelegationViewTest, FirstErrorIsKept) {
  put_raw(delegation_key::node(key_of(1)), Bytes{1, 2, 3});
  Bytes tomb_key = delegation_key::tomb(key_of(2));
  put_raw(tomb_key, Bytes(5, 0));
  ChainDelegationView v(store, changes);
  EXPECT_FALSE(v.node(key_of(1)));  // undecodable: absent
  EXPECT_FALSE(v.tomb(key_of(2)));
  auto u = v.finish();
  ASSERT_FALSE(u);
  // The short node record's text, not the long tomb's that came after.
  EXPECT_EQ(u.error(), "corrupt delegation state: unexpected end of input");
  // A view that met a failure can't take its writes back either.
  ChainDelegationView w(store, changes);
  w.put_node(key_of(1), node_with(3));
  EXPECT_FALSE(w.rollback());
  EXPECT_TRUE(changes.nodes.contains(key_of(1)));
}

}  // namespace
}  // namespace solvenby
