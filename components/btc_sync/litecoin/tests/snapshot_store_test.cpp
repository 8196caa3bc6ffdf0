// Loading and saving a Litecoin source's snapshot: the bound on a stored
// header window, which unreadable snapshots are set aside and which are
// kept, the save spacing and re-anchoring of a long chain, and the file
// store replacing its file whole even when its writer is killed mid-write.
#include "btc_sync/litecoin/snapshot_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/testing/header_miner.h"
#include "common/testing/temp_template.h"

namespace solvenby {
namespace {

using btc_sync_test::easy_params;
using btc_sync_test::extend;
using btc_sync_test::made_checkpoint;

// The clock value handed to the header rules, fixed so that no result depends on the day the tests
// run.
constexpr std::uint64_t kNow = 2'000'000'000;

// A store in memory that counts what was done to it.
struct MemoryStore final : LtcSnapshotStore {
  // Empty means nothing is stored. An engaged value of zero length is a stored but empty snapshot,
  // which is a different case below.
  std::optional<Bytes> bytes;
  int saves = 0;
  int set_asides = 0;
  std::optional<Bytes> load() override { return bytes; }
  void save(ByteView b) override {
    bytes = Bytes(b.begin(), b.end());
    ++saves;
  }
  // Drops the bytes, so a later load finds nothing; tests tell a kept snapshot from a set-aside
  // one by whether bytes still holds a value.
  void set_aside() override {
    bytes.reset();
    ++set_asides;
  }
};

struct Regtest {
  LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  LtcCheckpoint builtin = ltc_chain::checkpoints(LtcNetwork::Regtest);

  // The state before anything is loaded or saved: a chain of one entry, the built-in block, and a
  // filter-header list starting at that same height.
  LtcHeaderWindow fresh(std::optional<std::uint32_t> bound) const {
    return LtcHeaderWindow{HeaderChain::from_checkpoint(params, builtin),
                           FilterHeaderList{builtin.height, builtin.filter_header}, bound,
                           std::nullopt};
  }
  // Grows the chain and its filter headers (made-up ones) by n.
  static void grow(LtcHeaderWindow& w, std::size_t n) {
    // Headers go in by batches of at most 2,000, each mined on the tip the batch before it left:
    // 4,032 become 2,000, 2,000 and 32.
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min<std::size_t>(2000, n - done);
      ASSERT_TRUE(w.chain.connect_headers(extend(w.chain, k), kNow));
      done += k;
    }
    // Only the heights the list lacks are made, so chain and list end at the same height after
    // each call, also when a window is grown repeatedly.
    std::vector<Hash256> more(w.chain.tip_height() - w.list.tip_height());
    for (std::size_t i = 0; i < more.size(); ++i) {
      // Two bytes of the index keep the entries of one call distinct past 256, so a list shifted
      // by some heights would show: i = 300 gives 0x2c, 0x01.
      more[i].bytes[0] = static_cast<std::uint8_t>(i);
      more[i].bytes[1] = static_cast<std::uint8_t>(i >> 8);
      more[i].bytes[2] = 0x5a;
    }
    w.list.append(more);
  }
};

TEST(LoadHeaderWindow, BoundDecidesWhetherTheStoredWindowIsTaken) {
  const Regtest r;
  LtcHeaderWindow stored = r.fresh(std::nullopt);
  // 2,100 headers exceed the 2,016 a window holds, so its start moves up to 2,100 - 2,016.
  Regtest::grow(stored, 2100);  // the window starts at 84
  const Bytes bytes = *ltc_store::write_header_window(stored.chain, stored.list, r.builtin);
  struct Case {
    std::optional<std::uint32_t> bound;
    bool taken;
  };
  // The bound is the highest start height accepted, itself included: a start of 84 passes with 84
  // and fails with 83. Having no bound refuses the window, it does not lift the limit.
  const Case cases[] = {{std::nullopt, false}, {0xffffffffu, true}, {84, true}, {83, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound ? std::to_string(*c.bound) : "none");
    MemoryStore store;
    store.bytes = bytes;
    LtcHeaderWindow w = r.fresh(c.bound);
    ltc_source::load_header_window(&store, w, r.builtin, kNow);
    EXPECT_FALSE(w.snapshot_bound) << "the bound is used once";
    // A window refused by the bound is not damaged, so it must stay in the store.
    EXPECT_EQ(store.set_asides, 0);
    if (c.taken) {
      EXPECT_EQ(w.chain.first_height(), 84u);
      EXPECT_EQ(w.chain.tip().hash, stored.chain.tip().hash);
      EXPECT_EQ(w.list.start_height(), 84u);
      // The window carries one filter header, that of its start block. The loaded list therefore
      // begins and ends at 84 while the chain reaches 2,100.
      EXPECT_EQ(w.list.tip_height(), 84u);
      EXPECT_EQ(w.list.at(84), stored.list.at(84));
      // Loading counts as a save at the loaded tip, so the save spacing goes on from 2,100.
      EXPECT_EQ(w.last_saved_window, 2100u);
    } else {
      // A refused window leaves the chain and the list exactly as fresh made them.
      EXPECT_EQ(w.chain.size(), 1u);
      EXPECT_EQ(w.list.tip_height(), 0u);
      EXPECT_FALSE(w.last_saved_window);
    }
  }
  // Without a store nothing is read, and the bound is still taken.
  LtcHeaderWindow w = r.fresh(5);
  ltc_source::load_header_window(nullptr, w, r.builtin, kNow);
  EXPECT_FALSE(w.snapshot_bound);
}

TEST(LoadHeaderWindow, DamagedIsSetAsideForeignIsKept) {
  const Regtest r;
  LtcHeaderWindow stored = r.fresh(std::nullopt);
  Regtest::grow(stored, 20);
  const Bytes good = *ltc_store::write_header_window(stored.chain, stored.list, r.builtin);
  Bytes cut = good;
  // One byte less no longer fits the number of headers the window states.
  cut.resize(cut.size() - 1);
  Bytes other_start = good;
  other_start[9] ^= 1;  // the prefix names another built-in height
  Bytes other_kind = good;
  other_kind[6] = 'X';  // the wallet-sync magic
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t now;
    bool kept;
  };
  // The last case reads intact bytes with a clock one second beyond the 7,200 s a header may be
  // ahead. The same bytes load under a later clock, which is why they are kept.
  const Case cases[] = {
      {"cut short", cut, kNow, false},
      {"garbage", Bytes{1, 2, 3}, kNow, false},
      {"empty", Bytes{}, kNow, false},
      {"other checkpoint", other_start, kNow, true},
      {"other kind", other_kind, kNow, true},
      {"dated far ahead of the clock", good, stored.chain.tip().header.time - 7201u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    store.bytes = c.bytes;
    // The widest bound, so the outcome rests on the bytes and the clock alone.
    LtcHeaderWindow w = r.fresh(0xffffffffu);
    ltc_source::load_header_window(&store, w, r.builtin, c.now);
    // Kept or set aside, an unreadable snapshot adds no header to the chain.
    EXPECT_EQ(w.chain.size(), 1u);
    EXPECT_EQ(store.set_asides, c.kept ? 0 : 1);
    EXPECT_EQ(store.bytes.has_value(), c.kept);
  }
}

TEST(KeepUnreadable, OnlyWhatBelongsElsewhere) {
  using K = HeaderError::Kind;
  // The header rules' kinds and the snapshot's own codes share one number space in
  // SnapshotError::code, so a single function judges both. True marks a snapshot that may be good
  // for another chain start, restore, kind or clock.
  const std::pair<std::uint32_t, bool> cases[] = {
      {static_cast<std::uint32_t>(K::TooManyHeaders), false},
      {static_cast<std::uint32_t>(K::UnknownParent), true},
      {static_cast<std::uint32_t>(K::NotLinked), false},
      {static_cast<std::uint32_t>(K::WrongBits), false},
      {static_cast<std::uint32_t>(K::TimeTooOld), false},
      {static_cast<std::uint32_t>(K::TimeTooNew), true},
      {static_cast<std::uint32_t>(K::BadProofOfWork), false},
      {SnapshotError::kDamaged, false},
      {SnapshotError::kOtherNetwork, false},
      {SnapshotError::kOtherCheckpoint, true},
      {SnapshotError::kBadStart, false},
      {SnapshotError::kBadStartWork, false},
      {SnapshotError::kOtherKind, true},
      {SnapshotError::kOtherRestore, true},
  };
  for (const auto& [code, kept] : cases)
    EXPECT_EQ(ltc_source::keep_unreadable(SnapshotError{code, 0}), kept) << code;
}

TEST(SaveHeaderWindow, SavedAtMostEverySixBlocks) {
  const Regtest r;
  MemoryStore store;
  LtcHeaderWindow w = r.fresh(std::nullopt);
  // With no earlier save the first call saves at once, at tip 10.
  Regtest::grow(w, 10);
  ltc_source::save_header_window(&store, w, false, false, 0, r.builtin);
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(w.last_saved_window, 10u);
  // Tips 11 to 15 each ask for a save and get none; the next is due at 10 + 6 = 16.
  for (int i = 0; i < 5; ++i) {
    Regtest::grow(w, 1);
    ltc_source::save_header_window(&store, w, false, false, 0, r.builtin);
  }
  EXPECT_EQ(store.saves, 1) << "tip 15 is below 10 + 6";
  Regtest::grow(w, 1);
  ltc_source::save_header_window(&store, w, false, false, 0, r.builtin);
  EXPECT_EQ(store.saves, 2);
  EXPECT_EQ(w.last_saved_window, 16u);
  // What was saved loads back as the chain.
  LtcHeaderWindow back = r.fresh(0xffffffffu);
  ltc_source::load_header_window(&store, back, r.builtin, kNow);
  EXPECT_EQ(back.chain.tip().hash, w.chain.tip().hash);
}

TEST(SaveHeaderWindow, NothingWhileRestoringOrDisagreeing) {
  const Regtest r;
  // Either flag alone is enough to hold the save back.
  for (auto [restoring, disagree] : {std::pair{true, false}, {false, true}, {true, true}}) {
    MemoryStore store;
    LtcHeaderWindow w = r.fresh(std::nullopt);
    Regtest::grow(w, 10);
    ltc_source::save_header_window(&store, w, restoring, disagree, 0, r.builtin);
    EXPECT_EQ(store.saves, 0);
    // The mark stays empty as well, so a suppressed save does not push back the next real one.
    EXPECT_FALSE(w.last_saved_window);
  }
}

TEST(SaveHeaderWindow, ReanchorsALongChainOnceTheScanPassedTheCut) {
  const Regtest r;
  LtcHeaderWindow grown = r.fresh(std::nullopt);
  Regtest::grow(grown, 4032);  // 4,033 headers
  const std::uint32_t t = grown.chain.tip_height();
  // 4,032 - 2,016 = 2,016: the start that leaves the newest 2,016 headers above it.
  const std::uint32_t cut = t - 2016;
  struct Case {
    std::uint32_t scan_from;
    bool reanchored;
  };
  // A scan height equal to the cut is enough; one block lower, at 2,015, the chain must keep its
  // old start.
  for (const Case c : {Case{cut, true}, Case{cut - 1, false}, Case{0, false}, Case{t, true}}) {
    SCOPED_TRACE(c.scan_from);
    // Re-anchoring changes the window in place, so each case works on a copy and grown stays the
    // reference.
    LtcHeaderWindow w = grown;
    // The null store shows that the chain is shortened even where there is nowhere to save it.
    ltc_source::save_header_window(nullptr, w, false, false, c.scan_from, r.builtin);
    if (!c.reanchored) {
      EXPECT_EQ(w.chain.first_height(), 0u);
      EXPECT_EQ(w.list.start_height(), 0u);
      continue;
    }
    EXPECT_EQ(w.chain.first_height(), cut);
    EXPECT_EQ(w.chain.tip_height(), t);
    EXPECT_EQ(w.list.start_height(), cut);
    EXPECT_EQ(w.list.tip_height(), t);
    // The filter headers that remain keep their heights; only those below the cut go.
    EXPECT_EQ(w.list.at(cut), grown.list.at(cut));
    EXPECT_EQ(w.list.at(t), grown.list.at(t));
  }
  // Exactly 4,032 headers stay as they are.
  LtcHeaderWindow shorter = r.fresh(std::nullopt);
  // 4,031 grown plus the built-in block make 4,032. The scan height is at its maximum, so only the
  // length can hold the cut back.
  Regtest::grow(shorter, 4031);
  ltc_source::save_header_window(nullptr, shorter, false, false, 0xffffffffu, r.builtin);
  EXPECT_EQ(shorter.chain.first_height(), 0u);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp writes the final name into the buffer it is given, so the template has to be a
    // modifiable string.
    std::string tmpl = solvenby::test_folders::temp_template("ltc-store-");
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(FileSnapshotStore, SavesLoadsAndSetsAside) {
  TempDir dir;
  FileSnapshotStore store(dir.path / "ltc-headers.sealed");
  EXPECT_FALSE(store.load());
  store.save(Bytes{1, 2, 3});
  EXPECT_EQ(store.load(), (Bytes{1, 2, 3}));
  // Shorter than the first save, so a file overwritten in place without truncation would still
  // show the old third byte.
  store.save(Bytes{4, 5});
  EXPECT_EQ(store.load(), (Bytes{4, 5}));
  store.set_aside();
  EXPECT_FALSE(store.load());
  std::size_t aside = 0;
  // Only the front of the name is compared; the test does not depend on what follows "damaged-".
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().starts_with("ltc-headers.sealed.damaged-")) ++aside;
  EXPECT_EQ(aside, 1u);
}

TEST(FileSnapshotStore, KilledWriterLeavesTheOldOrTheNewBytes) {
  TempDir dir;
  const auto path = dir.path / "ltc-headers.sealed";
  // The two contents differ in length and in every byte, so a partly written or mixed file equals
  // neither. Their size gives the kill a chance to land inside a write.
  const Bytes a(300'000, 0xa1);
  const Bytes b(200'000, 0xb2);
  // A fixed seed repeats the same numbers of started saves in each run; where in a save the kill
  // lands still depends on scheduling.
  std::mt19937 rng(7);
  for (int round = 0; round < 8; ++round) {
    // Each round begins from a complete file, saved next to whatever the writer killed in the
    // round before left behind.
    FileSnapshotStore(path).save(a);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never leave this block: returning would run the rest of the test and
    // TempDir's destructor in a second process. It ends by _exit or by the kill.
    if (child == 0) {
      ::close(ready[0]);
      FileSnapshotStore store(path);
      for (int i = 0;; ++i) {
        const char tick = 1;
        // The tick goes out before the save, so a tick read by the parent means that save is about
        // to start or already under way.
        if (::write(ready[1], &tick, 1) != 1) ::_exit(1);
        // The file holds a at first, so beginning with b makes the first save, like each later
        // one, a change of content.
        store.save(i % 2 == 0 ? b : a);
      }
    }
    ::close(ready[1]);
    // Kill the writer after a random number of started saves.
    const int started = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < started; ++i) {
      char tick = 0;
      // The parent has closed its own write end, so a child that died early gives end of file
      // here, not a wait without end.
      ASSERT_EQ(::read(ready[0], &tick, 1), 1);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure the writer is gone before the file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    const auto got = FileSnapshotStore(path).load();
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == a || *got == b) << "round " << round << ": " << got->size() << " bytes";
  }
}

}  // namespace
}  // namespace solvenby
