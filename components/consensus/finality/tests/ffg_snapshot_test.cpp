/*
 * Writes FfgState as a snapshot and reads it back by two routes: decode_snapshot takes the stored
 * bytes, while from_snapshot rebuilds a state from checkpoints and lists. Both have to reproduce
 * the state with its root and its lookup from key to validator index. The snapshot is a fixed
 * record of 188 bytes followed by five counted lists, and the tests edit bytes at those offsets or
 * spoil the lists to show what each route refuses.
 */
#include <gtest/gtest.h>

#include "consensus/finality/ffg_state.h"
#include "consensus/testing/alloc_probe.h"
#include "consensus/testing/ffg_fixtures.h"

namespace solvenby {
namespace {

using namespace ffg_test;

Bytes snapshot(const FfgState& s) {
  codec::Writer w;
  s.encode_snapshot(w);
  return w.take();
}

// Entries go in against their sorted order, for example index 4 before 2 under one txid and key 8
// before 7, so the tests see sorted lists that did not start out that way. Validators keep the
// order of their first stake: key_of(2) is index 0 and key_of(1) is index 1.
FfgState sample_state() {
  FfgState s;
  s.finality_on = true;
  s.first_on_epoch = 7;
  s.current_justified = {8, hash_of(3), 40};
  s.burned_total = 12;
  add_active_stake(s, op(2), key_of(2), 500, 3);
  add_active_stake(s, op(1, 4), key_of(1), 300, 2);
  add_active_stake(s, op(1, 2), key_of(1), 200, 2);
  FfgValidator v = *s.validator(1);
  v.marks = 0xFF;
  v.missed_epochs = 255;
  s.set_validator(1, v);
  s.unbonding.insert_or_assign(op(5), ffg::UnbondingEntry{hash_of(5), key_of(2), 9, 20});
  s.proven_keys.insert_or_assign(key_of(2), 1);
  s.proven_keys.insert_or_assign(key_of(1), 3);
  s.banned_keys.insert_or_assign(key_of(8), ffg::Unit{});
  s.banned_keys.insert_or_assign(key_of(7), ffg::Unit{});
  return s;
}

TEST(FfgSnapshot, GenesisSnapshotIs208Bytes) {
  const Bytes b = snapshot(FfgState{});
  // 188 bytes of record and five empty counts of 4 bytes: 188 + 20 = 208.
  ASSERT_EQ(b.size(), 208u);
  EXPECT_EQ(b, Bytes(208, 0));
  auto back = codec::decode_whole(b, FfgState::decode_snapshot);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->root(), FfgState{}.root());
}

TEST(FfgSnapshot, StatesRoundTrip) {
  const FfgState s = sample_state();
  const Bytes b = snapshot(s);
  auto back = codec::decode_whole(b, FfgState::decode_snapshot);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(back->root(), s.root());
  EXPECT_EQ(snapshot(*back), b);

  auto rebuilt = FfgState::from_snapshot(s.checkpoints(), s.snapshot_lists());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(*rebuilt, s);
  // The index is not a field of the validator record; it follows from the position in the list, so
  // validators must not be reordered.
  EXPECT_EQ(rebuilt->lookup_key(key_of(1)), 1u);
}

TEST(FfgSnapshot, CheckpointRecordFlags) {
  struct Case {
    std::size_t at;
    std::uint8_t value;
    bool ok;
  };
  // Bytes 0 and 2 are flags and refuse a 2. Byte 1 is the switch count and byte 91 the
  // justification bits, where 200 and 0xFF are ordinary values.
  const Case cases[] = {{0, 2, false}, {2, 2, false}, {1, 200, true}, {91, 0xFF, true}};
  for (const Case& c : cases) {
    Bytes b = snapshot(FfgState{});
    b[c.at] = c.value;
    auto r = codec::decode_whole(b, FfgState::decode_snapshot);
    if (c.ok) {
      ASSERT_TRUE(r) << c.at;
    } else {
      ASSERT_FALSE(r) << c.at;
      EXPECT_EQ(r.error(), DecodeError::invalid("flag"));
    }
  }
  Bytes b = snapshot(FfgState{});
  b[1] = 200;
  b[91] = 0xFF;  // justification bits follow two checkpoints
  auto r = codec::decode_whole(b, FfgState::decode_snapshot);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->switch_count, 200);
  EXPECT_EQ(r->justification_bits, 0xFF);
}

TEST(FfgSnapshot, OverlongListsAreRefusedBeforeAllocating) {
  Bytes b = snapshot(FfgState{});
  // The stake count sits after the record and the validator count.
  const std::size_t at = 188 + 4;
  const std::uint32_t over = 50'000'001;
  // Stores the count in little-endian order, the form the decoder reads. 50,000,001 ends in byte
  // 0x81, so changing that one byte to 0x80 later gives exactly the cap.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(over >> (8 * i));
  {
    alloc_probe::Scope probe;
    auto r = codec::decode_whole(b, FfgState::decode_snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::too_long(over, 50'000'000));
    EXPECT_LT(probe.max(), 4096u);
  }
  // Just 12 bytes follow this count, the three remaining empty counts, so not even one stake can
  // be read.
  b[at] = 0x80;  // 50,000,000: within the cap but far beyond the input
  {
    alloc_probe::Scope probe;
    auto r = codec::decode_whole(b, FfgState::decode_snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::unexpected_end());
    EXPECT_LT(probe.max(), 4096u);
  }
  Bytes full = snapshot(sample_state());
  // Banned keys come last in the snapshot, so the cut falls inside the final key.
  full.pop_back();
  auto cut = codec::decode_whole(full, FfgState::decode_snapshot);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), DecodeError::unexpected_end());
}

// The rebuild from served pages insists on the committed order; the stored
// snapshot reader does not.
TEST(FfgSnapshot, RebuildChecksOrder) {
  const FfgState s = sample_state();
  const ffg::SnapshotLists good = s.snapshot_lists();
  struct Case {
    const char* name;
    void (*spoil)(ffg::SnapshotLists&);
  };
  // Each row breaks one rule on a new copy of the good lists. Stakes must rise strictly by txid
  // and then index, so a repeated neighbour is refused like a swapped pair. Validators follow no
  // key order and just have to be distinct.
  const Case cases[] = {
      {"repeated outpoint", [](ffg::SnapshotLists& l) { l.stakes.push_back(l.stakes.back()); }},
      {"equal txids out of index order",
       [](ffg::SnapshotLists& l) { std::swap(l.stakes[0], l.stakes[1]); }},
      {"unsorted unbonding",
       [](ffg::SnapshotLists& l) {
         l.unbonding.insert(l.unbonding.begin(), FfgUnbonding{op(9), {}});
       }},
      {"unsorted proven keys",
       [](ffg::SnapshotLists& l) { std::swap(l.proven_keys[0], l.proven_keys[1]); }},
      {"unsorted banned keys",
       [](ffg::SnapshotLists& l) { std::swap(l.banned_keys[0], l.banned_keys[1]); }},
      {"validator key twice",
       [](ffg::SnapshotLists& l) { l.validators.push_back(l.validators[0]); }},
  };
  for (const Case& c : cases) {
    ffg::SnapshotLists l = good;
    c.spoil(l);
    EXPECT_FALSE(FfgState::from_snapshot(s.checkpoints(), l)) << c.name;

    // The same lists written as a snapshot decode without complaint.
    codec::Writer w;
    s.checkpoints().encode(w);
    codec::write_len(w, l.validators.size());
    for (const auto& v : l.validators) v.encode(w);
    codec::write_len(w, l.stakes.size());
    for (const auto& x : l.stakes) x.encode(w);
    codec::write_len(w, l.unbonding.size());
    for (const auto& x : l.unbonding) x.encode(w);
    codec::write_len(w, l.proven_keys.size());
    for (const auto& x : l.proven_keys) x.encode(w);
    codec::write_len(w, l.banned_keys.size());
    for (const auto& x : l.banned_keys) codec::write_raw(w, x);
    auto r = codec::decode_whole(w.view(), FfgState::decode_snapshot);
    ASSERT_TRUE(r) << c.name;
  }
  // A repeated validator key in a stored snapshot: the later index wins.
  ffg::SnapshotLists l = good;
  l.validators.push_back(l.validators[0]);
  codec::Writer w;
  FfgState twice = s;
  // The state already has validators 0 and 1, so the copy of validator 0 takes index 2. After
  // decoding, its key leads to 2 and no longer to 0.
  twice.validators.insert_or_assign(2, l.validators[0]);
  twice.encode_snapshot(w);
  auto r = codec::decode_whole(w.view(), FfgState::decode_snapshot);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lookup_key(l.validators[0].key), 2u);
}

}  // namespace
}  // namespace solvenby
