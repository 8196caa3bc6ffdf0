// The snapshot files: header windows written from a chain and read back
// through the header rules, sync snapshots round-tripped, and each damage a
// stored file can carry read as its code.
#include "btc_sync/litecoin/snapshot.h"

#include <gtest/gtest.h>

#include <limits>

#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/testing/header_miner.h"

namespace solvenby {
namespace {

using btc_sync_test::easy_params;
using btc_sync_test::extend;
using btc_sync_test::made_checkpoint;

// A fixed clock for the header rules; the late-header checks in the damage table pass their own.
constexpr std::uint64_t kNow = 2'000'000'000;

// A chain and its filter-header list starting at the built-in block and grown together. Tests
// write a window from the pair and read it back against the same parameters and built-in block.
struct Regtest {
  LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  LtcCheckpoint builtin = ltc_chain::checkpoints(LtcNetwork::Regtest);
  HeaderChain chain = HeaderChain::from_checkpoint(params, builtin);
  FilterHeaderList list{0, builtin.filter_header};

  void grow(std::size_t n) {
    for (std::size_t done = 0; done < n;) {
      // At most 2,000 headers per connect_headers call: 2,100 go in as 2,000 and 100.
      const std::size_t k = std::min<std::size_t>(2000, n - done);
      ASSERT_TRUE(chain.connect_headers(extend(chain, k), kNow));
      done += k;
    }
    std::vector<Hash256> more(chain.tip_height() - list.tip_height());
    // Grown once from height 0, the entry for height h carries h - 1 in its first byte, so height
    // 84 holds 83. Values repeat after 256 entries, which the one lookup made here does not mind.
    for (std::size_t i = 0; i < more.size(); ++i) more[i].bytes[0] = static_cast<std::uint8_t>(i);
    list.append(more);
  }
  Result<HeaderChain, SnapshotError> read(ByteView b, std::uint64_t now = kNow) const {
    return ltc_store::apply_header_window(b, params, builtin, now);
  }
};

TEST(HeaderWindow, OneEntryChain) {
  Regtest r;
  const Bytes w = *ltc_store::write_header_window(r.chain, r.list, r.builtin);
  // 45 bytes of prefix, a start record of 164 and a header count of 4 make 213; no headers follow,
  // since the only block is the start record itself.
  EXPECT_EQ(w.size(), 213u);
  auto back = r.read(w);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->size(), 1u);
  EXPECT_EQ(back->tip().hash, r.chain.tip().hash);
}

TEST(HeaderWindow, FullWindowOfTheNewest2016) {
  Regtest r;
  r.grow(2100);
  const Bytes w = *ltc_store::write_header_window(r.chain, r.list, r.builtin);
  // 213 + 2,016 x 80 = 161,493: the start block is a record of its own and not one of the 2,016
  // headers.
  EXPECT_EQ(w.size(), 161'493u);
  auto back = r.read(w);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->first_height(), 2100u - 2016);
  EXPECT_EQ(back->tip_height(), 2100u);
  EXPECT_EQ(back->tip().hash, r.chain.tip().hash);
  // The start record takes its filter header from the list, so a chain read back can go on
  // checking filters from height 84.
  EXPECT_EQ(back->checkpoint().filter_header, *r.list.at(84));

  // The filter-header list must reach the window's start.
  FilterHeaderList late(85, Hash256{});
  // A list starting at 85 has no filter header for the window's start at 84, so nothing is
  // written.
  EXPECT_EQ(ltc_store::write_header_window(r.chain, late, r.builtin), std::nullopt);

  // A start record above the built-in block must carry its work.
  Bytes no_work = w;
  // 45 for the prefix, 4 for the record's height and 72 into the 80-byte header, after version,
  // previous hash, merkle root and time. The length stays right, so the failure comes from the
  // work check.
  codec::store_u32(no_work.data() + 45 + 4 + 72, 0x1d800001);  // the record header's bits
  EXPECT_EQ(r.read(no_work).error().code, SnapshotError::kBadStartWork);
}

// A chain may end at the last height a u32 holds; its window still writes
// and reads back, and nothing connects above it.
TEST(HeaderWindow, ChainEndingAtTheLastHeight) {
  const LtcPowParams params = easy_params(false, false);
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  // Three headers above kTop - 3 land exactly on the last height, where arithmetic such as tip + 1
  // would wrap to 0.
  const LtcCheckpoint start =
      made_checkpoint(params, kTop - 3, 1'600'000'000, 0x207fffff, 1'599'000'000);
  HeaderChain chain = HeaderChain::from_checkpoint(params, start);
  ASSERT_TRUE(chain.connect_headers(extend(chain, 3), kNow));
  ASSERT_EQ(chain.tip_height(), kTop);
  // The next block has no height that fits in 32 bits, so it is refused.
  EXPECT_FALSE(chain.connect_headers(extend(chain, 1), kNow));

  // The start's filter header alone is enough: the chain is shorter than a full window, so the
  // window begins at the chain's own start.
  const FilterHeaderList list(kTop - 3, start.filter_header);
  const auto w = ltc_store::write_header_window(chain, list, start);
  ASSERT_TRUE(w);
  auto back = ltc_store::apply_header_window(*w, params, start, kNow);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->tip_height(), kTop);
  EXPECT_EQ(back->tip().hash, chain.tip().hash);
}

TEST(HeaderWindow, DamageTable) {
  Regtest r;
  r.grow(20);
  const Bytes w = *ltc_store::write_header_window(r.chain, r.list, r.builtin);
  const std::uint32_t tip_time = r.chain.tip().header.time;
  // Each case changes its own copy of the good window, so only the named damage can cause the
  // error.
  auto with = [&](auto change) {
    Bytes b = w;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t code;
  };
  // Offsets in a window: magic at 0, network at 8, built-in height at 9, built-in hash at 13,
  // start record at 45, header count at 209, headers from 213. Numbers are stored low byte first,
  // so raising byte 209 raises the count by one.
  const Case cases[] = {
      {"seven bytes", Bytes(w.begin(), w.begin() + 7), SnapshotError::kDamaged},
      {"the magic alone", Bytes(w.begin(), w.begin() + 8), SnapshotError::kDamaged},
      {"cut in the prefix", Bytes(w.begin(), w.begin() + 44), SnapshotError::kDamaged},
      {"cut in the record", Bytes(w.begin(), w.begin() + 100), SnapshotError::kDamaged},
      {"one byte appended", with([](Bytes& b) { b.push_back(0); }), SnapshotError::kDamaged},
      {"n raised by one", with([](Bytes& b) { ++b[209]; }), SnapshotError::kDamaged},
      {"n above 2,016", with([](Bytes& b) { codec::store_u32(b.data() + 209, 2017); }),
       SnapshotError::kDamaged},
      {"another magic", with([](Bytes& b) { b[0] = 'X'; }), SnapshotError::kDamaged},
      {"the other kind's magic", with([](Bytes& b) {
         // Byte 6 tells the kinds apart, 'H' for a header window and 'X' for a sync snapshot. With
         // 'T' there the magic matches neither, so it reads as damaged and not as another kind.
         b[7] = 'X';
         b[6] = 'T';
       }),
       SnapshotError::kDamaged},
      {"the sync snapshot's magic", with([](Bytes& b) { b[6] = 'X'; }), SnapshotError::kOtherKind},
      {"another network", with([](Bytes& b) { b[8] = 0; }), SnapshotError::kOtherNetwork},
      {"another checkpoint height", with([](Bytes& b) { b[9] = 1; }),
       SnapshotError::kOtherCheckpoint},
      {"another checkpoint hash", with([](Bytes& b) { b[13] ^= 1; }),
       SnapshotError::kOtherCheckpoint},
      {"the built-in record with another filter header", with([](Bytes& b) { b[45 + 132] ^= 1; }),
       SnapshotError::kBadStart},
      {"a header that does not link", with([](Bytes& b) { b[213 + 80 * 5 + 4] ^= 1; }),
       2},  // NotLinked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = r.read(c.bytes);
    // The error may only be looked at when there is one, so a case that reads successfully stops
    // the test here.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code) << got.error().message();
  }
  // The newest header dated 7,201 s after the clock: code 6 at its height.
  auto late = r.read(w, tip_time - 7201);
  ASSERT_FALSE(late);
  // The error names height 20, so the 19 headers below it passed the time rule under the same
  // clock.
  EXPECT_EQ(late.error(), (SnapshotError{6, 20}));
  // A lead of exactly 7,200 s is still allowed.
  EXPECT_TRUE(r.read(w, tip_time - 7200));
}

// A restore from block 1,000 towards a built-in block at 5,000, its record
// at 3,000.
struct Restore {
  LtcPowParams params = easy_params(false, false);
  LtcCheckpoint builtin = made_checkpoint(params, 5000, 1'600'500'000, 0x207fffff, 1'600'000'000);
  LtcCheckpoint scan = made_checkpoint(params, 1000, 1'500'000'000, 0x207fffff, 1'499'000'000);
  // The record has to lie from the restore's start up to just below the built-in block; the damage
  // table tries 999 and 5,000, the nearest heights outside.
  LtcCheckpoint record = made_checkpoint(params, 3000, 1'550'000'000, 0x207fffff, 1'549'000'000);

  // Made-up block ids that differ in their first byte, so swapped fields show up in a comparison.
  static Hash256 h(std::uint8_t b) {
    Hash256 out;
    out.bytes[0] = b;
    out.bytes[31] = 1;
    return out;
  }
  // Two shapes that belong to the same restore. Straight on, the first sync point is height 2,500
  // with fork_block h(1). After going back, that same point is kept as start_height and anchor,
  // while verified_height and fork_block describe the second one at 2,000.
  LtcSyncSnapshot snapshot(bool went_back) const {
    LtcSyncSnapshot s;
    s.start_height = 2500;
    s.checkpoint = record;
    if (went_back) {
      s.anchor = h(1);
      s.verified_height = 2000;
      s.fork_block = h(2);
    } else {
      s.verified_height = 2500;
      s.fork_block = h(1);
    }
    const std::uint32_t v = s.verified_height;
    // The two ends of the range allowed for fetched blocks, V + 1 and the record's height: 2,501
    // and 3,000 straight on, 2,001 and 3,000 after going back.
    s.fetched_blocks = {{v + 1, h(3)}, {3000, h(4)}};
    // One entry without the optional third value and one with it, so both stored forms are
    // round-tripped.
    s.known_blocks = {{1001, h(5), std::nullopt}, {v, h(6), h(7)}};
    s.confirmed_blocks = {{1001, h(8)}, {5000, h(9)}};
    return s;
  }
  Bytes write(const LtcSyncSnapshot& s) const {
    return *ltc_store::write_sync_state(params.network, builtin, scan, s);
  }
  // verified and fork describe the restore doing the reading, not the snapshot. They must equal
  // its first sync point, and the defaults fit both shapes from snapshot().
  Result<LtcSyncSnapshot, SnapshotError> read(ByteView b, std::uint32_t verified = 2500,
                                              std::optional<Hash256> fork = h(1)) const {
    return ltc_store::read_snapshot(b, params, builtin, scan, verified, fork);
  }
};

TEST(SyncSnapshot, RoundTripWithAndWithoutGoingBack) {
  const Restore r;
  for (bool went_back : {false, true}) {
    SCOPED_TRACE(went_back ? "went back" : "straight on");
    const LtcSyncSnapshot s = r.snapshot(went_back);
    auto back = r.read(r.write(s));
    ASSERT_TRUE(back) << back.error().message();
    // Compares whole snapshots, so a field lost in writing or reading fails here.
    EXPECT_EQ(*back, s);
  }
  // An anchor without a hash round-trips too.
  LtcSyncSnapshot s = r.snapshot(true);
  // An anchor that is present but holds no hash, which differs from no anchor at all: the outer
  // optional is set and the inner one empty.
  s.anchor = std::optional<Hash256>{};
  // The first sync point now has no hash, so the reading restore must have no fork block either.
  auto back = r.read(r.write(s), 2500, std::nullopt);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(SyncSnapshot, ListLimits) {
  const Restore r;
  LtcSyncSnapshot s = r.snapshot(false);
  // The same entry fills the whole list, so the writer's limit goes by length and not by distinct
  // blocks.
  s.fetched_blocks.assign(LtcSyncSnapshot::kMaxFetched, BlockIdEntry{2600, Restore::h(1)});
  EXPECT_TRUE(ltc_store::write_sync_state(2, r.builtin, r.scan, s));
  s.fetched_blocks.push_back(s.fetched_blocks.back());
  EXPECT_FALSE(ltc_store::write_sync_state(2, r.builtin, r.scan, s));
  s = r.snapshot(false);
  // One above the limit for known blocks; the fetched list is back to its two entries, so only
  // this list can be the reason.
  s.known_blocks.assign(LtcSyncSnapshot::kMaxKnown + 1, KnownBlock{1001, Restore::h(1), {}});
  EXPECT_FALSE(ltc_store::write_sync_state(2, r.builtin, r.scan, s));
}

TEST(SyncSnapshot, DamageTable) {
  const Restore r;
  const Bytes plain = r.write(r.snapshot(false));
  const Bytes back = r.write(r.snapshot(true));
  // Offsets: 45 prefix, 32 restore hash, then the first sync point.
  constexpr std::size_t kFirst = 77;
  // The bytes come in by value, so plain and back stay unchanged from case to case.
  auto with = [](Bytes b, auto change) {
    change(b);
    return b;
  };
  // A sync point takes 37 bytes: height 4, flag 1, hash 32. This offset and the next are used on
  // plain only.
  const std::size_t record_at = kFirst + 37;
  // Past the 164-byte record come the fetched count of 4 bytes and two entries of 36, height and
  // hash: 114 + 164 + 4 + 72 = 354.
  const std::size_t known_at = record_at + 164 + 4 + 2 * 36;  // the known list's count
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t code;
  };
  // A mismatch in the first sync point or the restore hash means another restore, while a flag or
  // count no writer produces means damage. The found flag sits behind the known count and the
  // first entry's height and hash, at 354 + 4 + 36 = 394.
  const Case cases[] = {
      {"a header window's magic", with(plain, [](Bytes& b) { b[6] = 'H'; }),
       SnapshotError::kOtherKind},
      {"another restore's block", with(plain, [](Bytes& b) { b[45] ^= 1; }),
       SnapshotError::kOtherRestore},
      {"another start height", with(plain, [](Bytes& b) { b[kFirst] ^= 1; }),
       SnapshotError::kOtherRestore},
      {"another anchor hash", with(plain, [](Bytes& b) { b[kFirst + 5] ^= 1; }),
       SnapshotError::kOtherRestore},
      {"a sync point flag of 2", with(plain, [](Bytes& b) { b[kFirst + 4] = 2; }),
       SnapshotError::kDamaged},
      {"a found flag of 2", with(plain, [&](Bytes& b) { b[known_at + 4 + 36] = 2; }),
       SnapshotError::kDamaged},
      {"a known-block count the bytes cannot hold",
       with(plain, [&](Bytes& b) { codec::store_u32(b.data() + known_at, 9999); }),
       SnapshotError::kDamaged},
      {"trailing bytes", with(back, [](Bytes& b) { b.push_back(0); }), SnapshotError::kDamaged},
      {"a record below the restore's start",
       with(plain, [&](Bytes& b) { codec::store_u32(b.data() + record_at, 999); }),
       SnapshotError::kBadStart},
      {"a record at the built-in height",
       with(plain, [&](Bytes& b) { codec::store_u32(b.data() + record_at, 5000); }),
       SnapshotError::kBadStart},
      {"a record without work",
       with(plain, [&](Bytes& b) { codec::store_u32(b.data() + record_at + 4 + 72, 0x1d800001); }),
       SnapshotError::kBadStartWork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = r.read(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code) << got.error().message();
  }
  // Read by a restore built with another start height or anchor.
  EXPECT_EQ(r.read(plain, 2400).error().code, SnapshotError::kOtherRestore);
  // The same snapshot with the right height but no fork block: the height alone does not identify
  // a restore.
  EXPECT_EQ(r.read(plain, 2500, std::nullopt).error().code, SnapshotError::kOtherRestore);

  // A second sync point at the restore's start with a fork block.
  LtcSyncSnapshot s = r.snapshot(true);
  // Height 1,000 is where the restore began. The lists were made for a verified height of 2,000,
  // so they are emptied to leave the sync point as the only thing judged.
  s.verified_height = 1000;
  s.fetched_blocks.clear();
  s.known_blocks.clear();
  EXPECT_EQ(r.read(r.write(s)).error().code, SnapshotError::kDamaged);
  s.fork_block.reset();  // at the start without one: fine
  EXPECT_TRUE(r.read(r.write(s)));
  // A fetched block outside V + 1 ... R.
  s = r.snapshot(false);
  // One above the record's height of 3,000, while the entries already there lie within 2,501 to
  // 3,000.
  s.fetched_blocks.push_back({3001, Restore::h(3)});
  EXPECT_EQ(r.read(r.write(s)).error().code, SnapshotError::kDamaged);
}

}  // namespace
}  // namespace solvenby
