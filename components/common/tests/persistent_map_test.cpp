/*
 * Tests PersistentMap, an ordered map whose copies share nodes, by applying the same changes to it
 * and to a std::map and comparing the two. expect_same does the full comparison and checks the
 * tree structure; the random, monotone and threaded tests all end in it. Other tests cover what a
 * plain comparison would miss: independence of copies, equality across different shapes, the empty
 * map, and the freeing of nodes once the last handle is gone. Random seeds are fixed, so a failing
 * sequence of operations can be repeated.
 */
#include "common/persistent_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace solvenby {
namespace {

using Map = PersistentMap<std::uint32_t, std::uint64_t>;
using Ref = std::map<std::uint32_t, std::uint64_t>;

// Compares member by member because the ranges hold different pair types: a std::map entry has a
// const key, the pairs collected in vectors do not.
constexpr auto same_entry = [](const auto& a, const auto& b) {
  return a.first == b.first && a.second == b.second;
};

// Full comparison through every read path: iteration, for_each, find of every
// key in the range (present or not), lower_bound and upper_bound.
void expect_same(const Map& m, const Ref& ref, std::uint32_t key_range) {
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(m.size(), ref.size());
  ASSERT_EQ(m.empty(), ref.empty());
  ASSERT_TRUE(m.check_structure());
  auto it = m.begin();
  for (const auto& [k, v] : ref) {
    // Checked before the iterator is read, so a map that ends too early fails here instead of
    // being read past its end.
    ASSERT_NE(it, m.end());
    ASSERT_EQ(it->first, k);
    ASSERT_EQ(it->second, v);
    ++it;
  }
  ASSERT_EQ(it, m.end());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> walked;
  m.for_each([&](std::uint32_t k, std::uint64_t v) { walked.emplace_back(k, v); });
  ASSERT_TRUE(std::equal(walked.begin(), walked.end(), ref.begin(), ref.end(), same_entry));
  // The upper end is included. With keys drawn below 3000 and a range of 3000, the last probe is
  // an absent key above all others, where both bounds must be end().
  for (std::uint32_t k = 0; k <= key_range; ++k) {
    auto r = ref.find(k);
    const std::uint64_t* p = m.find(k);
    ASSERT_EQ(p != nullptr, r != ref.end()) << k;
    if (p) {
      ASSERT_EQ(*p, r->second);
    }
    ASSERT_EQ(m.contains(k), r != ref.end());
    auto lb = m.lower_bound(k);
    auto rlb = ref.lower_bound(k);
    ASSERT_EQ(lb == m.end(), rlb == ref.end()) << k;
    if (rlb != ref.end()) {
      ASSERT_EQ(lb->first, rlb->first);
    }
    auto ub = m.upper_bound(k);
    auto rub = ref.upper_bound(k);
    ASSERT_EQ(ub == m.end(), rub == ref.end()) << k;
    if (rub != ref.end()) {
      ASSERT_EQ(ub->first, rub->first);
    }
  }
}

// Random updates applied to many forked versions at once, as per-block chain
// states are: a head is forked by copying, heads are changed independently,
// and frozen snapshots taken along the way must never change.
TEST(PersistentMap, RandomForksMatchStdMapAndSnapshotsNeverChange) {
  constexpr std::uint32_t kKeys = 3000;
  std::mt19937_64 rng(0x5eed);
  // Starts with a single head, an empty map.
  std::vector<std::pair<Map, Ref>> heads(1);
  std::vector<std::pair<Map, Ref>> frozen;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> frozen_contents;

  for (int step = 0; step < 200000; ++step) {
    // These are references into heads. The branches below that add or erase a head can leave them
    // dangling, so nothing after those branches may use m or ref.
    auto& [m, ref] = heads[rng() % heads.size()];
    const std::uint32_t k = static_cast<std::uint32_t>(rng() % kKeys);
    // Out of 100 draws about 55 insert, 42 erase, 1 freezes a snapshot and 2 change the set of
    // heads.
    const unsigned op = rng() % 100;
    if (op < 55) {
      const std::uint64_t v = rng();
      const bool added = m.insert_or_assign(k, v);
      ASSERT_EQ(added, ref.insert_or_assign(k, v).second);
    } else if (op < 97) {
      ASSERT_EQ(m.erase(k), ref.erase(k) == 1);
    } else if (op < 98) {
      frozen.emplace_back(m, ref);
      // A flat third copy, so that the std::map kept beside the snapshot is itself checked at the
      // end.
      frozen_contents.emplace_back(ref.begin(), ref.end());
    } else if (heads.size() < 16) {
      auto copy = heads[rng() % heads.size()];
      heads.push_back(std::move(copy));
    } else {
      // Reached only with 16 heads, so at least 15 remain and the modulo by heads.size() never
      // divides by zero.
      heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(rng() % heads.size()));
    }
    if (step % 20000 == 0) {
      for (const auto& [hm, href] : heads) expect_same(hm, href, kKeys);
    }
  }
  for (const auto& [hm, href] : heads) expect_same(hm, href, kKeys);
  // About 2000 snapshots are expected from 200000 steps; this makes sure the loop below has plenty
  // to check.
  ASSERT_GT(frozen.size(), 1000u);
  for (std::size_t i = 0; i < frozen.size(); ++i) {
    // The std::map copy taken at the time and the contents listed then agree.
    ASSERT_TRUE(std::equal(frozen[i].second.begin(), frozen[i].second.end(),
                           frozen_contents[i].begin(), frozen_contents[i].end(), same_entry));
    // The full comparison probes 3001 keys in several ways, so it runs on every 50th snapshot and
    // the others get a plain walk.
    if (i % 50 == 0) {
      expect_same(frozen[i].first, frozen[i].second, kKeys);
    } else {
      ASSERT_EQ(frozen[i].first.size(), frozen_contents[i].size());
      ASSERT_TRUE(std::equal(frozen[i].first.begin(), frozen[i].first.end(),
                             frozen_contents[i].begin(), frozen_contents[i].end(), same_entry));
    }
  }
}

// Sequential and reverse-sequential keys are the worst case for rotations.
TEST(PersistentMap, MonotoneInsertsAndErasesStayBalanced) {
  for (bool up : {true, false}) {
    Map m;
    Ref ref;
    for (std::uint32_t i = 0; i < 5000; ++i) {
      // Upwards the keys run from 0 to 4999, downwards from 5000 to 1.
      std::uint32_t k = up ? i : 5000 - i;
      m.insert_or_assign(k, k * 3);
      ref[k] = k * 3;
    }
    Map before = m;
    // Steps of two remove the even keys in either direction, 2500 of them, and leave the odd ones.
    for (std::uint32_t i = 0; i < 5000; i += 2) {
      std::uint32_t k = up ? i : 5000 - i;
      m.erase(k);
      ref.erase(k);
    }
    expect_same(m, ref, 5001);
    EXPECT_EQ(before.size(), 5000u);
    EXPECT_TRUE(before.check_structure());
  }
}

TEST(PersistentMap, CopyIsIndependentInBothDirections) {
  Map a{{1, 10}, {2, 20}, {3, 30}};
  Map b = a;
  // Copying takes over the root instead of duplicating entries; the changes below must then
  // separate the two maps.
  EXPECT_TRUE(a.same_root(b));
  const std::uint64_t* pa = a.find(2);
  b.insert_or_assign(2, 21);
  b.erase(1);
  b.insert_or_assign(4, 40);
  a.insert_or_assign(5, 50);
  // A pointer into a is untouched by changes made through b.
  EXPECT_EQ(*pa, 20u);
  EXPECT_EQ(a, (Map{{1, 10}, {2, 20}, {3, 30}, {5, 50}}));
  EXPECT_EQ(b, (Map{{2, 21}, {3, 30}, {4, 40}}));
  // Key 4 went into b alone and key 1 has already left b, so both erasures find nothing.
  EXPECT_FALSE(a.erase(4));
  EXPECT_FALSE(b.erase(1));
}

TEST(PersistentMap, EqualityComparesEntriesNotShape) {
  Map a, b;
  for (std::uint32_t i = 0; i < 300; ++i) a.insert_or_assign(i, i);
  // The test comes before the decrement, so the body sees 299 down to 0 and the unsigned counter
  // is never used after wrapping. Opposite insertion orders can give differently shaped trees with
  // the same entries.
  for (std::uint32_t i = 300; i-- > 0;) b.insert_or_assign(i, i);
  EXPECT_EQ(a, b);
  b.insert_or_assign(150, 7);
  EXPECT_NE(a, b);
  b.insert_or_assign(150, 150);
  EXPECT_EQ(a, b);
  b.erase(299);
  EXPECT_NE(a, b);
  EXPECT_EQ(Map{}, Map{});
  EXPECT_NE(Map{}, (Map{{0, 0}}));
}

TEST(PersistentMap, EmptyMap) {
  Map m;
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(m.lower_bound(0), m.end());
  EXPECT_EQ(m.find(0), nullptr);
  EXPECT_FALSE(m.erase(0));
  m.insert_or_assign(0, 1);
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(m.check_structure());
}

// A value that counts its live instances, to show every node is freed exactly
// once whichever handle drops it last.
struct Counted {
  static inline std::atomic<long> live{0};
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) { ++live; }
  // Declaring a copy constructor suppresses the implicit move, so moving a Counted copies it and
  // is counted here too.
  Counted(const Counted& o) : text(o.text) { ++live; }
  // Leaves the count alone, since assignment neither creates nor destroys an object.
  Counted& operator=(const Counted&) = default;
  ~Counted() { --live; }
  bool operator==(const Counted& o) const { return text == o.text; }
};

TEST(PersistentMap, NonTrivialTypesCustomOrderAndNoLeaks) {
  {
    using SMap = PersistentMap<std::string, Counted, std::greater<>>;
    SMap a;
    std::vector<SMap> versions;
    for (int i = 0; i < 2000; ++i) {
      // Keys repeat after 700 steps, so later rounds overwrite values that saved versions may
      // still share.
      a.insert_or_assign(std::to_string(i % 700), Counted(std::to_string(i)));
      // Some erasures miss and some hit: step 3 asks for "21", not inserted yet, while step 102
      // removes "14", added at step 14.
      if (i % 3 == 0) a.erase(std::to_string((i * 7) % 700));
      if (i % 100 == 0) versions.push_back(a);
    }
    EXPECT_TRUE(a.check_structure());
    std::string prev;
    bool first = true;
    for (const auto& [k, v] : a) {
      if (!first) {
        EXPECT_GT(prev, k);
      }  // descending under std::greater
      prev = k;
      first = false;
    }
    // Dropping versions in an order unrelated to their creation.
    versions.erase(versions.begin() + 3);
    versions.erase(versions.begin() + 10);
    // Drops the current contents of a and makes it share the newest saved version.
    a = versions.back();
  }
  // Must stay outside the block above, whose end destroys a and the remaining versions.
  EXPECT_EQ(Counted::live.load(), 0);
}

// Handles that share nodes are changed from several threads at once while the
// shared base is read; each thread's result and the base stay exact.
TEST(PersistentMap, ThreadsChangeCopiesOfOneBase) {
  Map base;
  Ref base_ref;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // The base holds even keys only, so about half of the random keys below 40000 start out
    // absent.
    base.insert_or_assign(i * 2, i);
    base_ref[i * 2] = i;
  }
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own element without a lock and no
  // vector reallocates meanwhile.
  std::vector<Map> results(kThreads);
  std::vector<Ref> refs(kThreads);
  std::vector<std::uint64_t> base_sums(kThreads);
  {
    // Leaving the enclosing block joins the jthreads, which is why the results can be read after
    // it.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(static_cast<unsigned>(t));
        Map m = base;
        Ref ref = base_ref;
        for (int i = 0; i < 30000; ++i) {
          std::uint32_t k = rng() % 40000;
          if (rng() % 3) {
            m.insert_or_assign(k, static_cast<std::uint64_t>(t));
            ref[k] = static_cast<std::uint64_t>(t);
          } else {
            m.erase(k);
            ref.erase(k);
          }
          if (i % 1000 == 0) {
            // While drop lives, the next insertion works on nodes it shares with m; drop then goes
            // away at the end of this block.
            Map drop = m;  // a short-lived extra sharer
            m.insert_or_assign(k, 1);
            ref[k] = 1;
          }
        }
        std::uint64_t sum = 0;
        // Reads the base while other threads may still be changing their copies; a write leaking
        // into a shared node could alter the sum.
        base.for_each([&](std::uint32_t, std::uint64_t v) { sum += v; });
        base_sums[t] = sum;
        results[t] = std::move(m);
        refs[t] = std::move(ref);
      });
    }
  }
  // The values are 0 to 19999, so each thread should have found 199990000.
  std::uint64_t expect_sum = 0;
  for (const auto& [k, v] : base_ref) expect_sum += v;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(base_sums[t], expect_sum);
    expect_same(results[t], refs[t], 40000);
  }
  expect_same(base, base_ref, 40000);
}

}  // namespace
}  // namespace solvenby
