/*
 * Checks a bounded set of refused ids that belongs to one chain tip: a lookup or an insert under
 * another tip empties it, and at capacity the oldest id makes way.
 */
#include "node/peer/recent_rejects.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

// Writes n into the first four bytes, so different numbers give different ids.
Hash256 id(std::uint32_t n) {
  Hash256 h{};
  for (int i = 0; i < 4; ++i) h.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return h;
}

TEST(RecentRejects, RefusalsHoldForTheirTipOnly) {
  RecentRejects r;
  const Hash256 a = id(1'000'001), b = id(1'000'002);
  EXPECT_FALSE(r.contains(a, id(1)));
  r.insert(a, id(1));
  r.insert(a, id(1));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_TRUE(r.contains(a, id(1)));
  // Asked under another tip the filter forgets everything.
  EXPECT_FALSE(r.contains(b, id(1)));
  // The lookup itself emptied the set, so going back to the first tip does not revive the refusal.
  EXPECT_EQ(r.size(), 0u);
  EXPECT_FALSE(r.contains(a, id(1)));
  // Inserting under another tip starts over as well.
  r.insert(a, id(2));
  r.insert(b, id(3));
  EXPECT_FALSE(r.contains(b, id(2)));
  EXPECT_TRUE(r.contains(b, id(3)));
}

TEST(RecentRejects, TheOldestIdLeavesAtCapacity) {
  RecentRejects r;
  const Hash256 tip = id(99'999'999);
  for (std::uint32_t n = 1; n <= RecentRejects::kNodeCapacity + 1; ++n) r.insert(tip, id(n));
  EXPECT_EQ(r.size(), RecentRejects::kNodeCapacity);
  EXPECT_FALSE(r.contains(tip, id(1)));
  EXPECT_TRUE(r.contains(tip, id(2)));
  EXPECT_TRUE(r.contains(tip, id(RecentRejects::kNodeCapacity + 1)));
}

}  // namespace
}  // namespace solvenby
