/*
 * Loads and checks delegation state on a freshly created regtest chain. Each test gets its own
 * chain directory, so the registry starts empty; transactions built by the helpers are judged
 * against that state, and one test writes a raw record straight to the store to make loading fail.
 */
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/stake/delegation_records.h"

namespace solvenby {
namespace {

class ChainDelegation : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::regtest));
    // A fatal failure here ends SetUp before the dereference below, and gtest then skips the test
    // body.
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
  }
  // Declared before the chain state so that it is destroyed after it: the store closes while its
  // directory object still lives.
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
};

// Type 0 means no extension at all, and data is then ignored.
Transaction with_extension(std::uint32_t type, Bytes data, bool has_input) {
  Transaction tx;
  if (has_input) {
    TxInput in;
    in.prevout = OutPoint{Hash256{{5}}, 0};
    tx.inputs.push_back(in);
  }
  tx.outputs.push_back(TxOutput{10, Hash256{{1}}, OutputKind::Payment{}});
  if (type != 0) tx.extensions.push_back(ExtensionEntry{type, std::move(data)});
  return tx;
}

// A withdrawal of a stake that is no coin of this chain.
Bytes withdrawal() {
  DelegationList list;
  DelegationItem item;
  item.stake = OutPoint{Hash256{{9}}, 1};
  item.sequence = 1;
  list.items.push_back(item);
  return list.encode();
}

TEST_F(ChainDelegation, EmptyRegistryHasTheInitialTotals) {
  auto s = cs->load_delegation_state();
  ASSERT_TRUE(s) << s.error().debug();
  EXPECT_EQ(s->totals().min_self_stake, 10'000'000'000u);
  EXPECT_EQ(s->totals().node_count, 0u);
  EXPECT_EQ(s->nodes().size(), 0u);
  EXPECT_EQ(s->entries().size(), 0u);
  EXPECT_EQ(s->tombs().size(), 0u);
}

TEST_F(ChainDelegation, PendingRecordsAgainstTheTip) {
  struct Case {
    const char* name;
    Transaction tx;
    bool holds;
  };
  const Case cases[] = {
      {"no records", with_extension(0, {}, true), true},
      {"another extension type", with_extension(7, Bytes{1, 2}, true), true},
      {"records that do not decode", with_extension(3, Bytes{0xFF, 0xFF}, true), false},
      {"records without inputs", with_extension(3, withdrawal(), false), false},
      {"a withdrawal of an unknown stake", with_extension(3, withdrawal(), true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two layers: a refused record is a successful result holding false, while an error would mean
    // the check itself could not run.
    auto r = cs->delegation_state_with(c.tx);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*r, c.holds);
  }
}

TEST_F(ChainDelegation, UnreadableRegistryIsAnErrorWithNothingPartial) {
  StoreBatch b;
  // Gives 34 bytes: the letter n, then 33 bytes of value 2.
  Bytes key{'n'};
  key.resize(34, 2);
  b.put(ColumnFamily::Delegation, key, Bytes{1, 2, 3});
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  auto s = cs->load_delegation_state();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ChainError::Kind::Store);
}

}  // namespace
}  // namespace solvenby
