// A restore's bookkeeping on a made-up chain: progress marking the wallet's
// known blocks, dissent and going back to saved points, the third start-over
// failing, divergence moving the fork point, saved points capped at eight,
// and wallet-sync records saved, cut down when too long, and restored.
#include "btc_sync/litecoin/scan_state.h"

#include <gtest/gtest.h>

#include "btc_sync/litecoin/ltc_start.h"
#include "btc_sync/testing/header_miner.h"

namespace solvenby {
namespace {

using btc_sync_test::easy_params;
using btc_sync_test::extend;
using btc_sync_test::made_checkpoint;

// The current time given to connect_headers. It lies far above the times used for the made-up
// checkpoints, so no header counts as coming from the future.
constexpr std::uint64_t kNow = 2'000'000'000;
using SyncKind = BtcSyncError::Kind;

// Keeps only the last record. The save counter is separate, so a test can tell that nothing was
// written even when an older record is still there, and setting a record aside does not lower it.
struct MemoryStore final : LtcSnapshotStore {
  std::optional<Bytes> bytes;
  int saves = 0;
  std::optional<Bytes> load() override { return bytes; }
  void save(ByteView b) override {
    // The view does not own its bytes, so they are copied.
    bytes = Bytes(b.begin(), b.end());
    ++saves;
  }
  void set_aside() override { bytes.reset(); }
};

// A reset empties the recorded list, so the list shows just what was replayed to the views
// afterwards.
struct FakeViews final : LtcWalletViews {
  int resets = 0;
  std::vector<BlockIdEntry> recorded;  // since the last reset
  void reset() override {
    ++resets;
    recorded.clear();
  }
  void record_block(const BlockIdEntry& id) override { recorded.push_back(id); }
};

// A stand-out hash made of one repeated byte: equal bytes give equal hashes, and it will not match
// a mined header.
Hash256 other(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// The last octet tells the peers apart. The port can be varied alone, to test that one address on
// two ports still counts once.
SocketAddress peer(std::uint8_t last, std::uint16_t port = 9333) {
  return SocketAddress::v4(IpAddress::v4(10, 0, 0, last), port);
}

// A restore from a made-up block at 1,000 towards a built-in one at 5,000.
struct Restore {
  // The members are initialised in the order they are declared, and later ones use earlier ones:
  // the checkpoints need params, the window needs scan, and the context needs almost all of them.
  // Moving a member up or down can make one read another before it exists.
  LtcPowParams params = easy_params(false, false);
  LtcCheckpoint builtin = made_checkpoint(params, 5000, 1'600'500'000, 0x207fffff, 1'600'000'000);
  LtcCheckpoint scan = made_checkpoint(params, 1000, 1'500'000'000, 0x207fffff, 1'499'000'000);
  LtcHeaderWindow window{HeaderChain::from_checkpoint(params, scan),
                         FilterHeaderList{scan.height, scan.filter_header}, std::nullopt,
                         std::nullopt};
  std::atomic<std::uint32_t> progress{1000};
  FakeViews views;
  MemoryStore store;
  std::atomic<bool> disagree{false};
  ManualClock clock;
  // The context holds a pointer to this object's own store, so a copied Restore would still write
  // to the store of the first.
  LtcRestoreContext ctx{window, progress, views, &store, false, disagree, params.network,
                        builtin, false, clock};
  // The chain's headers above the scan checkpoint, mined once.
  std::vector<BtcBlockHeader> headers = extend(window.chain, 12);

  // Connects headers up to `tip` (from the chain's tip) with filter headers.
  void grow_to(std::uint32_t tip) {
    // headers[i] is the header at height 1001 + i. Growing from 1003 to 1010 therefore takes
    // indexes 3 to 9, heights 1004 to 1010. The target may not be below the current tip or above
    // 1012, the last header mined.
    const std::uint32_t from = window.chain.tip_height();
    // The heights are unsigned, so a tip below the scan height would wrap the subtraction below
    // into a huge offset.
    ASSERT_GE(from, scan.height);
    std::vector<BtcBlockHeader> part(headers.begin() + (from - scan.height),
                                  headers.begin() + (tip - scan.height));
    ASSERT_TRUE(window.chain.connect_headers(part, kNow));
    std::vector<Hash256> fh;
    // One filter header is made for each new block header, which keeps both lists at the same tip.
    for (std::uint32_t h = from + 1; h <= tip; ++h) fh.push_back(other(static_cast<std::uint8_t>(h)));
    window.list.append(fh);
  }
  // Valid for heights 1001 to 1012. The scan checkpoint itself is not in headers, so 1001 is index
  // 0.
  Hash256 hash_at(std::uint32_t h) const { return headers[h - scan.height - 1].hash(); }
  // The tests list known blocks from the highest height down. Unless given, the start height is
  // 1010 and there is no anchor.
  LtcScanState state(std::vector<KnownBlock> known, std::optional<Hash256> anchor = std::nullopt,
                     std::uint32_t s = 1010) {
    return LtcScanState(std::move(known), s, anchor, scan, clock.now());
  }
};

TEST(NoteHeaderProgress, KnownBlocksTakeTheChainsHashes) {
  Restore r;
  r.grow_to(1010);
  auto st = r.state({{1012, other(1), std::nullopt},
                     {1008, other(2), std::nullopt},
                     {1005, r.hash_at(1005), std::nullopt},
                     {1003, other(4), other(9)},
                     {1001, other(5), other(9)}});
  // Moving the clock makes the time of progress differ from the time the state was built, so the
  // check below cannot pass by accident.
  r.clock.advance(std::chrono::seconds(5));
  // F is 1002 and the tip is 1010, so just the heights 1003 to 1010 are filled in. The mark is the
  // chain's hash even where the wallet knows another one, as at 1008, and it replaces an older
  // mark, as at 1003.
  st.note_header_progress(r.ctx, peer(1), 1002);
  EXPECT_EQ(r.progress.load(), 1010u);
  EXPECT_EQ(st.last_progress(), r.clock.now());
  const auto& k = st.known_blocks();
  EXPECT_FALSE(k[0].found) << "above the tip";
  EXPECT_EQ(k[1].found, r.hash_at(1008)) << "found, with the chain's hash";
  EXPECT_EQ(k[2].found, r.hash_at(1005));
  EXPECT_EQ(k[3].found, r.hash_at(1003));
  EXPECT_EQ(k[4].found, other(9)) << "at or below F: untouched";
}

TEST(ReportFault, RewindsOnlyWhenDissentersAreMany) {
  struct Case {
    const char* name;
    std::vector<SocketAddress> connected;
    std::vector<SocketAddress> faults;
    std::uint32_t start_overs;
  };
  // The rows fix two conditions. Dissenters must be more than half of the connected groups: two of
  // three is enough, two of four is not. There must also be at least two, so one of one changes
  // nothing. Dissenters still count after they disconnect.
  const Case cases[] = {
      {"two of three groups", {peer(1), peer(2), peer(3)}, {peer(1), peer(2)}, 1},
      {"two of four groups", {peer(1), peer(2), peer(3), peer(4)}, {peer(1), peer(2)}, 0},
      {"one group, two ports", {peer(1), peer(2)}, {peer(1), peer(1, 9444)}, 0},
      {"one of one", {peer(1)}, {peer(1)}, 0},
      {"dissenters gone from the connected peers", {}, {peer(1), peer(2)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore r;
    auto st = r.state({});
    for (const SocketAddress& f : c.faults) {
      // The dissent builds up in the state from one fault to the next. The fault is handed back
      // with its peer whether or not it caused a rewind.
      auto got = st.report_fault(r.ctx, f, c.connected);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->peer, f);
    }
    EXPECT_EQ(st.start_overs(), c.start_overs);
  }
}

TEST(ReportFault, ProgressFromAnotherPeerClearsTheDissent) {
  Restore r;
  r.grow_to(1003);
  auto st = r.state({});
  st.note_header_progress(r.ctx, peer(1), 1000);
  // With four peers connected a single dissenter is too few to rewind, so the set survives to be
  // checked.
  ASSERT_TRUE(st.report_fault(r.ctx, peer(2), std::vector{peer(1), peer(2), peer(3), peer(4)}));
  EXPECT_EQ(st.dissent_set().size(), 1u);
  st.note_header_progress(r.ctx, peer(1), 1003);
  EXPECT_EQ(st.dissent_set().size(), 1u) << "the same peer's progress keeps it";
  st.note_header_progress(r.ctx, peer(3), 1003);
  EXPECT_TRUE(st.dissent_set().empty());
}

// Going back to a saved point and starting from the scan checkpoint share one counter. The first
// two are allowed and the third is an error, whichever kind they are.
TEST(Rewind, TheThirdStartOverFails) {
  for (bool to_saved_point : {false, true}) {
    SCOPED_TRACE(to_saved_point ? "to a saved point" : "starting over");
    Restore r;
    auto st = r.state({});
    // Peer 9 led to none of the saved points, so none is discarded and the newest can be used. A
    // null set instead asks for the full start over.
    const std::set<Bytes> dissenters = {ltc_source::future_time_key(peer(9), false)};
    for (int i = 0; i < 3; ++i) {
      if (to_saved_point) {
        // Each round adds one height, 1001 to 1003. It works because the rewind leaves the chain
        // at the point just saved, from where grow_to continues.
        r.grow_to(1001 + static_cast<std::uint32_t>(i));
        st.note_header_progress(r.ctx, peer(1), 1000);
        st.save_sync_state(r.ctx, r.window.chain.tip_height());
        ASSERT_FALSE(st.saved_points().empty());
      }
      auto got = st.rewind(r.ctx, to_saved_point ? &dissenters : nullptr);
      if (i < 2) {
        EXPECT_TRUE(got) << i;
      } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, SyncKind::LitecoinRestoreKeptFailing);
      }
    }
    // The failing third attempt is counted as well.
    EXPECT_EQ(st.start_overs(), 3u);
  }
}

TEST(Rewind, BackToTheNewestPointNoDissenterLedTo) {
  Restore r;
  auto st = r.state({});
  // Points led by peers 1, 2, 1 at heights 1001, 1002, 1003.
  for (std::uint8_t p : {1, 2, 1}) {
    r.grow_to(r.window.chain.tip_height() + 1);
    st.note_header_progress(r.ctx, peer(p), r.window.chain.tip_height() - 1);
    st.save_sync_state(r.ctx, r.window.chain.tip_height());
  }
  ASSERT_EQ(st.saved_points().size(), 3u);
  const int saves = r.store.saves;
  // Peer 1 led to 1003 and 1001. Both points go, including the older one below the point that is
  // kept, which leaves 1002 from peer 2.
  const std::set<Bytes> dissenters = {ltc_source::future_time_key(peer(1), false)};
  ASSERT_TRUE(st.rewind(r.ctx, &dissenters));
  ASSERT_EQ(st.saved_points().size(), 1u);
  EXPECT_EQ(st.saved_points()[0].record.checkpoint.height, 1002u);
  EXPECT_EQ(r.window.chain.first_height(), 1002u);
  // After a rewind the chain holds the checkpoint alone, and the headers above it have to be
  // fetched again.
  EXPECT_EQ(r.window.chain.size(), 1u);
  EXPECT_EQ(r.progress.load(), 1002u);
  EXPECT_EQ(st.scan_height(), 1010u) << "the larger of the record's height and the verified one";
  // The rewind writes the point it went back to, so that a restart does not load the abandoned
  // record.
  EXPECT_EQ(r.store.saves, saves + 1);
  // The progress peer is cleared, so nothing can be saved until a peer has made progress from the
  // restored point.
  EXPECT_FALSE(st.progress_peer());

  // Every point led by a dissenter: start over at the scan checkpoint.
  const std::set<Bytes> both = {ltc_source::future_time_key(peer(1), false),
                                ltc_source::future_time_key(peer(2), false)};
  ASSERT_TRUE(st.rewind(r.ctx, &both));
  EXPECT_TRUE(st.saved_points().empty());
  EXPECT_EQ(r.window.chain.first_height(), 1000u);
  EXPECT_EQ(r.progress.load(), 1000u);
}

TEST(SavedPoints, ANinthDropsTheOldest) {
  Restore r;
  auto st = r.state({});
  // Nine saves at 1001 to 1009 are one more than the eight that are kept. The point at 1001 is
  // dropped, leaving 1002 to 1009.
  for (std::uint32_t h = 1001; h <= 1009; ++h) {
    r.grow_to(h);
    st.note_header_progress(r.ctx, peer(1), h - 1);
    st.save_sync_state(r.ctx, h);
    EXPECT_EQ(r.window.chain.first_height(), h) << "re-anchored at the saved height";
    EXPECT_EQ(r.window.list.start_height(), h);
  }
  ASSERT_EQ(st.saved_points().size(), 8u);
  EXPECT_EQ(st.saved_points().front().record.checkpoint.height, 1002u);
  EXPECT_EQ(st.saved_points().back().record.checkpoint.height, 1009u);
  // Each save also went to the store, readable against this restore.
  auto back = ltc_store::read_snapshot(*r.store.bytes, r.params, r.builtin, r.scan, 1010,
                                       std::nullopt);
  // The record is read back with the start height and the missing anchor the state was built with.
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->checkpoint.height, 1009u);
}

TEST(SavedPoints, NoneWithoutProgressOrWithBlocksPending) {
  Restore r;
  auto st = r.state({});
  // The chain grows here without note_header_progress, so the state knows no peer to credit the
  // point to.
  r.grow_to(1001);
  st.save_sync_state(r.ctx, 1001);
  EXPECT_TRUE(st.saved_points().empty()) << "no progress peer yet";
  r.grow_to(1002);
  st.note_header_progress(r.ctx, peer(1), 1001);
  // A block still waiting to be fetched holds back both the saved point and the write to the
  // store.
  st.fetch_queue().push_back({1002, other(1)});
  const int saves = r.store.saves;
  st.save_sync_state(r.ctx, 1002);
  EXPECT_TRUE(st.saved_points().empty());
  EXPECT_EQ(r.store.saves, saves);
}

TEST(SavedPoints, NoWalletSyncSnapshotWhileWatchingOrDisagreeing) {
  for (bool watching : {true, false}) {
    Restore r;
    // Each round sets exactly one of the two conditions, to show that either alone is enough. The
    // point in memory is still kept for a rewind; only the store is left untouched.
    r.ctx.watching = watching;
    r.disagree = !watching;
    auto st = r.state({});
    r.grow_to(1001);
    st.note_header_progress(r.ctx, peer(1), 1000);
    st.save_sync_state(r.ctx, 1001);
    EXPECT_EQ(st.saved_points().size(), 1u);
    EXPECT_EQ(r.store.saves, 0);
  }
}

TEST(FindDivergence, AllMatchingLeavesEverythingAsItIs) {
  Restore r;
  r.grow_to(1010);
  auto st = r.state({{1008, r.hash_at(1008), std::nullopt}, {1004, r.hash_at(1004), std::nullopt}});
  // The search compares each known block with the mark set here, so header progress must be noted
  // first.
  st.note_header_progress(r.ctx, peer(1), 1000);
  const int resets = r.views.resets;
  EXPECT_FALSE(st.find_divergence(r.ctx));
  EXPECT_EQ(r.views.resets, resets);
  EXPECT_EQ(r.window.chain.tip_height(), 1010u);
  EXPECT_EQ(st.verified_height(), 1010u);
  EXPECT_TRUE(st.confirmed_blocks().empty());

  // Without known blocks there is nothing to differ, so this also reports no divergence.
  auto none = r.state({});
  EXPECT_FALSE(none.find_divergence(r.ctx));
}

TEST(FindDivergence, ForkPointBelowTheLowestMismatch) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, bool>> known;  // height, matches the chain
    std::uint32_t verified;
    std::optional<std::uint32_t> fork;                   // the fork block's height
    std::vector<std::uint32_t> confirmed;
    std::vector<std::uint32_t> kept;
  };
  // The lowest mismatch decides. With 1008 and 1004 differing and 1006 and 1001 matching, the
  // wallet is good up to 1001, which becomes the fork block and is kept. The match at 1006 lies
  // above the fork and is confirmed, while the two mismatches are dropped. When nothing matches
  // below the lowest mismatch, the verified height falls to the scan checkpoint at 1000 and there
  // is no fork block.
  const Case cases[] = {
      {"newest differs", {{1008, false}, {1005, true}, {1002, true}}, 1005, 1005, {}, {1005, 1002}},
      {"middle differs",
       {{1009, true}, {1007, false}, {1005, true}, {1002, true}},
       1005,
       1005,
       {1009},
       {1005, 1002}},
      {"lowest differs", {{1008, true}, {1002, false}}, 1000, std::nullopt, {1008}, {}},
      {"two differ", {{1008, false}, {1006, true}, {1004, false}, {1001, true}}, 1001, 1001,
       {1006}, {1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore r;
    r.grow_to(1010);
    std::vector<KnownBlock> known;
    for (auto [h, matches] : c.known)
      known.push_back({h, matches ? r.hash_at(h) : other(static_cast<std::uint8_t>(h)), std::nullopt});
    auto st = r.state(known);
    // Starting at 1000 marks each known block in the table, as the lowest is at 1001.
    st.note_header_progress(r.ctx, peer(1), 1000);
    ASSERT_TRUE(st.find_divergence(r.ctx));
    EXPECT_EQ(st.verified_height(), c.verified);
    EXPECT_EQ(st.fork_block(), c.fork ? std::optional(r.hash_at(*c.fork)) : std::nullopt);
    std::vector<std::uint32_t> confirmed, kept;
    for (const auto& b : st.confirmed_blocks()) confirmed.push_back(b.height);
    for (const auto& b : st.known_blocks()) {
      kept.push_back(b.height);
      EXPECT_FALSE(b.found) << "restarted: found flags cleared";
    }
    EXPECT_EQ(confirmed, c.confirmed);
    EXPECT_EQ(kept, c.kept);
    // The chain goes back to the scan checkpoint, while the block scan resumes from the verified
    // height.
    EXPECT_EQ(r.window.chain.size(), 1u);
    EXPECT_EQ(r.window.chain.first_height(), 1000u);
    EXPECT_EQ(st.scan_height(), c.verified);
    EXPECT_EQ(r.views.recorded.size(), c.confirmed.size()) << "confirmed blocks recorded again";
  }
}

// The result has two layers: the outer optional says whether the record needs an entry, and the
// inner one is the entry's hash, which may itself be absent.
TEST(AnchorEntry, TheRecordsFirstSyncPoint) {
  const Hash256 a = other(1);
  const Hash256 f = other(2);
  using Entry = std::optional<std::optional<Hash256>>;
  struct Case {
    std::uint32_t verified;
    std::optional<Hash256> anchor;
    std::optional<Hash256> fork;
    Entry want;
  };
  // A verified height other than 1000, the start height passed below, always gives an entry. At
  // the start height one is given only when anchor and fork block differ. The entry holds the
  // anchor, never the fork block. std::in_place is needed for an entry without a hash, since a
  // plain nullopt would empty the outer layer.
  const Case cases[] = {
      {900, a, f, Entry(std::in_place, a)},
      {900, std::nullopt, f, Entry(std::in_place, std::nullopt)},
      {900, std::nullopt, std::nullopt, Entry(std::in_place, std::nullopt)},
      {1000, a, a, std::nullopt},
      {1000, a, f, Entry(std::in_place, a)},
      {1000, a, std::nullopt, Entry(std::in_place, a)},
      {1000, std::nullopt, f, Entry(std::in_place, std::nullopt)},
      {1000, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ltc_source::anchor_entry(c.verified, 1000, c.anchor, c.fork), c.want)
        << c.verified << " " << c.anchor.has_value() << " " << c.fork.has_value();
}

TEST(SaveSnapshot, TooLongListsAreSavedWithoutThem) {
  Restore r;
  auto st = r.state({}, other(3));
  LtcSyncSnapshot big = *st.snapshot_lists(r.ctx);
  // One entry over the limit is the smallest list that must be left out.
  big.fetched_blocks.assign(LtcSyncSnapshot::kMaxFetched + 1, BlockIdEntry{1001, other(1)});
  big.checkpoint = r.window.chain.checkpoint();
  st.save_snapshot(r.ctx, big);
  ASSERT_TRUE(r.store.bytes);
  auto back = ltc_store::read_snapshot(*r.store.bytes, r.params, r.builtin, r.scan, 1010, other(3));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(back->fetched_blocks.empty());
  // The record is cut down and not refused: the checkpoint and the verified height are still there
  // when the list is gone.
  EXPECT_EQ(back->checkpoint, r.scan);
  EXPECT_EQ(back->verified_height, 1010u);
  // Restored, the chain starts at the scan checkpoint and the scan resumes
  // from the larger of that and the verified height.
  st.restore(r.ctx, *back);
  EXPECT_EQ(r.window.chain.first_height(), 1000u);
  // The larger of 1000 and 1010.
  EXPECT_EQ(st.scan_height(), 1010u);
  EXPECT_TRUE(st.fetch_queue().empty());
}

TEST(Restore, AnOlderRecordLowersTheVerifiedHeight) {
  Restore r;
  auto st = r.state({{1009, other(1), std::nullopt},
                     {1006, other(2), std::nullopt},
                     {1003, other(3), std::nullopt}});
  LtcSyncSnapshot rec;
  rec.start_height = 1010;
  rec.verified_height = 1006;
  rec.fork_block = other(2);
  rec.checkpoint = r.scan;
  // Marks are taken over only where both height and hash agree with the state's own block. 1006
  // agrees and gets its mark; 1003 has another hash in the record and stays without one.
  rec.known_blocks = {{1006, other(2), other(7)}, {1003, other(9), other(8)}};
  rec.confirmed_blocks = {{1004, other(4)}};
  // Both blocks go back into the queue, even 1007, which lies above the verified height of 1006.
  rec.fetched_blocks = {{1005, other(5)}, {1007, other(6)}};
  st.restore(r.ctx, rec);
  EXPECT_EQ(st.verified_height(), 1006u);
  EXPECT_EQ(st.fork_block(), other(2));
  ASSERT_EQ(st.known_blocks().size(), 2u) << "the block above the verified height went";
  EXPECT_EQ(st.known_blocks()[0].found, other(7));
  EXPECT_FALSE(st.known_blocks()[1].found) << "same height, other hash: not found";
  EXPECT_EQ(st.confirmed_blocks(), rec.confirmed_blocks);
  EXPECT_EQ(st.fetch_queue().size(), 2u);
  EXPECT_EQ(r.views.recorded, rec.confirmed_blocks);
  // The scan resumes at 1006, the larger of the checkpoint's 1000 and the verified height, while
  // header progress restarts at 1000.
  EXPECT_EQ(st.scan_height(), 1006u);
  EXPECT_EQ(r.progress.load(), 1000u);
}

}  // namespace
}  // namespace solvenby
